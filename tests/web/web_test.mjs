// The browser build against the desktop's: each case is a script of panel actions that
// `torvelle --script` runs and that the page in headless Chromium carries out with real
// keystrokes, clicks and pointer moves; the canvas's pixels must equal the script's PNG, pixel
// for pixel, and the controls must sit where the program puts them. Then presets: stored in
// the browser's storage, kept across a reload, and a file of any bytes loaded into a slot.
//
//   node web_test.mjs --torvelle BUILD/torvelle --site build-web [--chromium /usr/bin/chromium]
//   node web_test.mjs ... --measure   prints the step and draw per frame instead
//
// Exit code 0 when every check passes, 1 on a failed check, 2 on bad usage.

import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';
import puppeteer from 'puppeteer-core';

const args = process.argv.slice(2);
function option(name, fallback) {
  const at = args.indexOf(name);
  return at >= 0 && at + 1 < args.length ? args[at + 1] : fallback;
}
const torvelle = option('--torvelle');
const site = option('--site');
const chromium = option('--chromium', '/usr/bin/chromium');
if (!torvelle || !site) {
  console.error('usage: node web_test.mjs --torvelle PATH --site DIR [--chromium PATH] [--measure]');
  process.exit(2);
}

// ---- The desktop's side ----

function runScript(lines, dir) {
  const result = spawnSync(path.resolve(torvelle), ['--script', '-'], {
    cwd: dir, input: lines.join('\n') + '\n', encoding: 'utf8', maxBuffer: 1 << 28 });
  if (result.status !== 0) {
    throw new Error(`torvelle --script failed (${result.status}): ${result.stderr}`);
  }
  return result.stdout;
}

// An 8-bit, non-interlaced PNG of colour type 2 (RGB) or 6 (RGBA) as RGB triples.
function decodePng(bytes) {
  let at = 8;
  let width = 0;
  let height = 0;
  let channels = 0;
  const data = [];
  while (at < bytes.length) {
    const length = bytes.readUInt32BE(at);
    const type = bytes.toString('latin1', at + 4, at + 8);
    const body = bytes.subarray(at + 8, at + 8 + length);
    if (type === 'IHDR') {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      if (body[8] !== 8 || (body[9] !== 2 && body[9] !== 6) || body[12] !== 0) {
        throw new Error('unexpected PNG format');
      }
      channels = body[9] === 2 ? 3 : 4;
    } else if (type === 'IDAT') {
      data.push(body);
    }
    at += 12 + length;
  }
  const raw = zlib.inflateSync(Buffer.concat(data));
  const stride = width * channels;
  const rows = Buffer.alloc(stride * height);
  for (let y = 0; y < height; ++y) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let x = 0; x < stride; ++x) {
      const a = x >= channels ? rows[y * stride + x - channels] : 0;
      const b = y > 0 ? rows[(y - 1) * stride + x] : 0;
      const c = x >= channels && y > 0 ? rows[(y - 1) * stride + x - channels] : 0;
      let v = line[x];
      if (filter === 1) v += a;
      else if (filter === 2) v += b;
      else if (filter === 3) v += (a + b) >> 1;
      else if (filter === 4) {
        const p = a + b - c;
        const pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
        v += pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      rows[y * stride + x] = v & 255;
    }
  }
  const rgb = Buffer.alloc(width * height * 3);
  for (let i = 0; i < width * height; ++i) {
    rows.copy(rgb, i * 3, i * channels, i * channels + 3);
  }
  return { width, height, rgb };
}

// ---- The page's side ----

// With isolated, the headers that let the page use threads (the two-thread program).
function serve(folder, isolated = process.argv.includes('--isolated')) {
  const dir = path.resolve(folder);
  const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css',
    '.wasm': 'application/wasm' };
  const server = http.createServer((request, response) => {
    const name = decodeURIComponent(new URL(request.url, 'http://x').pathname);
    const file = path.join(dir, path.normalize(name === '/' ? '/index.html' : name));
    if (!file.startsWith(path.resolve(dir)) || !fs.existsSync(file) || fs.statSync(file).isDirectory()) {
      response.writeHead(404).end();
      return;
    }
    const headers = { 'Content-Type': types[path.extname(file)] || 'application/octet-stream' };
    if (isolated) {
      headers['Cross-Origin-Opener-Policy'] = 'same-origin';
      headers['Cross-Origin-Embedder-Policy'] = 'require-corp';
    }
    response.writeHead(200, headers);
    fs.createReadStream(file).pipe(response);
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

async function openPage(browser, origin, width, height, context, livePump = false) {
  const page = await (context || browser).newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.message));
  await page.setViewport({ width, height });
  await page.goto(`${origin}/index.html${livePump ? '' : '?pump=manual'}`);
  await page.evaluate(() => window.torvelle.ready);
  page.torvelleErrors = errors;
  return page;
}

// Carries out one script line on the page the way a user would.
async function act(page, line) {
  const words = line.split(' ');
  const [command, first] = words;
  if (command === 'type') {
    const selector = '#' + first;
    await page.focus(selector);
    await page.$eval(selector, (input) => input.select());
    await page.keyboard.type(line.slice(command.length + first.length + 2));
  } else if (command === 'click') {
    const isCheck = await page.$eval('#' + first, (element) => element.tagName === 'LABEL');
    await page.click('#' + first + (isCheck ? ' input' : ''));
  } else if (command === 'mouse') {
    // The script's press and moves; a move without `l` after a press releases the button
    // first, which the program does not hear of.
    const x = Number(words[2]);
    const y = Number(words[3]);
    if (first === 'down') {
      await page.mouse.move(x, y);
      await page.mouse.down();
      page.torvelleHeld = true;
    } else {
      if (page.torvelleHeld && words[4] !== 'l') {
        await page.mouse.up();
        page.torvelleHeld = false;
      }
      await page.mouse.move(x, y);
    }
  } else if (command === 'frame') {
    await page.evaluate((n) => window.torvelle.paint(n), Number(first || 1));
  } else if (command === 'resize') {
    await page.setViewport({ width: Number(words[1]), height: Number(words[2]) });
    await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(resolve)));
  } else {
    throw new Error('the test cannot carry out: ' + line);
  }
}

async function canvasPixels(page) {
  return page.evaluate(() => {
    const canvas = document.getElementById('IDC_CANVAS');
    const { width, height } = canvas;
    const data = canvas.getContext('2d').getImageData(0, 0, width, height).data;
    let text = '';
    for (let i = 0; i < data.length; i += 0x8000) {
      text += String.fromCharCode.apply(null, data.subarray(i, i + 0x8000));
    }
    return { width, height, rgba: btoa(text) };
  });
}

function compareFrames(expected, actual) {
  if (expected.width !== actual.width || expected.height !== actual.height) {
    return `canvas ${actual.width} x ${actual.height}, the desktop's ${expected.width} x ${expected.height}`;
  }
  const rgba = Buffer.from(actual.rgba, 'base64');
  let differing = 0;
  let first = null;
  for (let i = 0; i < expected.width * expected.height; ++i) {
    if (rgba[i * 4] !== expected.rgb[i * 3] || rgba[i * 4 + 1] !== expected.rgb[i * 3 + 1] ||
        rgba[i * 4 + 2] !== expected.rgb[i * 3 + 2] || rgba[i * 4 + 3] !== 255) {
      if (differing++ === 0) {
        first = `(${i % expected.width}, ${Math.floor(i / expected.width)})`;
      }
    }
  }
  return differing === 0 ? null : `${differing} pixels differ, the first at ${first}`;
}

// ---- The cases ----

const kControls = ['IDC_CANVAS', 'IDC_ACROSS', 'IDC_DOWN', 'IDC_LEN', 'IDC_ROTRAD', 'IDC_ROTOFF',
  'IDC_ROTFAC', 'IDC_REVERSE', 'IDC_RECENTER', 'IDC_SLOT', 'IDC_STORE_NEW', 'IDC_DELETE_SLOT',
  'IDC_STORE_OVER', 'IDC_PREV_SLOT', 'IDC_NEXT_SLOT', 'IDC_DOT', 'IDC_DASH', 'IDC_TAIL',
  'IDC_CROSS', 'IDC_FAST_FORWARD', 'IDC_PHASE', 'IDC_FAST_REWIND', 'IDC_FORWARD', 'IDC_REWIND',
  'IDC_PAUSE', 'IDC_MODE_DOWN', 'IDC_RESET', 'IDC_MODE_UP', 'IDC_HELP_BUTTON',
  'IDC_LABEL_ACROSS', 'IDC_LABEL_DOWN', 'IDC_LABEL_LEN', 'IDC_LABEL_ROTRAD', 'IDC_LABEL_ROTOFF',
  'IDC_LABEL_ROTFAC', 'IDC_LABEL_REVERSE', 'IDC_GROUP_PRESETS', 'IDC_LABEL_RECENTER'];

const cases = [
  { name: 'the default field', script: ['frame 60'] },
  { name: 'a field reset in mode 2', script: [
    'click IDC_MODE_UP', 'click IDC_MODE_UP', 'click IDC_RESET', 'frame 45'] },
  { name: 'a 200 x 200 field with every glyph, the centre dragged', script: [
    'type IDC_ACROSS 2x00', 'type IDC_DOWN 200', 'type IDC_LEN .9', 'click IDC_DOT',
    'click IDC_TAIL', 'click IDC_CROSS', 'click IDC_FAST_FORWARD', 'frame 10',
    'mouse move 300 200', 'mouse down 300 200', 'mouse move 340 260 l', 'mouse move 360 280',
    'frame 20'] },
  { name: 'a resized window with reversal', checkLayout: true, script: [
    'resize 900 640', 'type IDC_REVERSE 7', 'type IDC_ROTFAC -1.5', 'frame 25'] },
  // Both hosts turn the cells with the program's own correctly rounded sine and cosine, so
  // even a long run ends in the same bits.
  { name: 'a 200 x 200 field over 100,000 frames, the law changed along the way', script: [
    'type IDC_ACROSS 200', 'type IDC_DOWN 200', 'click IDC_FAST_FORWARD', 'frame 20000',
    'type IDC_ROTFAC 2.5', 'frame 20000', 'type IDC_ROTOFF .37', 'type IDC_ROTRAD -.0041',
    'frame 20000', 'mouse down 150 200', 'mouse move 160 210', 'frame 20000',
    'click IDC_MODE_UP', 'click IDC_MODE_UP', 'click IDC_RESET', 'type IDC_ROTFAC -1.5',
    'frame 20000'] },
];

async function runCase(browser, origin, testCase) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'torvelle-web-'));
  try {
    const gets = testCase.checkLayout
      ? kControls.flatMap((name) => ['get rect ' + name, 'get tooltip ' + name]) : [];
    // Every cell's vector as well, bit for bit: the frames agree because the field does.
    const cellCount = Number(runScript([...testCase.script, 'get across', 'get down'], dir)
      .trim().split('\n').map((line) => line.split(' ')[1]).reduce((a, b) => a * b, 1));
    const cellGets = Array.from({ length: cellCount }, (_, k) => 'get cell ' + k);
    const output = runScript([...testCase.script, 'png frame.png', ...gets, ...cellGets], dir);
    const expected = decodePng(fs.readFileSync(path.join(dir, 'frame.png')));
    const context = await browser.createBrowserContext();
    const page = await openPage(browser, origin, 608, 582, context);
    for (const line of testCase.script) {
      await act(page, line);
    }
    const problems = [];
    const difference = compareFrames(expected, await canvasPixels(page));
    if (difference) {
      problems.push(difference);
    }
    const cells = output.split('\n').filter((line) => line.startsWith('cell '));
    const vectors = await page.evaluate(() => window.torvelle.cellVectors());
    const differing = cells.filter((line, k) => {
      const [velX, velY] = line.split(' ').slice(2, 4).map((text) => Math.fround(Number(text)));
      return !Object.is(velX, vectors[2 * k]) || !Object.is(velY, vectors[2 * k + 1]);
    });
    if (cells.length !== vectors.length / 2 || differing.length > 0) {
      problems.push(`cells: ${vectors.length / 2} in the page, ${cells.length} on the desktop, ` +
        `${differing.length} vectors differ (${differing[0] || ''})`);
    }
    if (testCase.checkLayout) {
      // Each control where the program puts it, with its tooltip.
      const lines = output.split('\n').filter((line) => line.startsWith('rect ') || line.startsWith('tooltip '));
      const shown = await page.evaluate((names) => names.map((name) => {
        const element = document.getElementById(name);
        const r = element.getBoundingClientRect();
        return [[r.left, r.top, r.right, r.bottom].join(' '), element.title];
      }), kControls);
      kControls.forEach((name, i) => {
        const rect = lines[2 * i].split(' ').slice(2).join(' ');
        const tooltip = lines[2 * i + 1].slice(`tooltip ${name}`.length + 1);
        if (shown[i][0] !== rect || shown[i][1] !== tooltip) {
          problems.push(`${name} at ${shown[i][0]} with tooltip "${shown[i][1]}", ` +
            `the program's ${rect} "${tooltip}"`);
        }
      });
    }
    problems.push(...page.torvelleErrors);
    await context.close();
    return problems;
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

// Stores a preset, reloads the page and loads it back; then a file of arbitrary bytes goes into
// the next free slot and loads. Each step is compared with what the desktop does in a directory
// of its own: the stored file's bytes and the boxes' texts.
async function runPresets(browser, origin) {
  const problems = [];
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'torvelle-web-'));
  const odd = [0, 255, 10, 76, 101, 110, 32, 46, 52, 10, 13, 10, 0x80, 0x41, 10, 86, 101, 108];
  const context = await browser.createBrowserContext();
  try {
    const boxes = ['get text IDC_SLOT', 'get text IDC_LEN', 'get text IDC_ACROSS'];
    runScript(['type IDC_LEN .3', 'type IDC_ACROSS 7', 'click IDC_STORE_NEW'], dir);
    const desktopStored = fs.readFileSync(path.join(dir, '1.torvelle'), 'latin1');
    const desktopLoaded = runScript(['click IDC_NEXT_SLOT', ...boxes], dir);
    fs.writeFileSync(path.join(dir, '2.torvelle'), Buffer.from(odd));
    const desktopOdd = runScript(['click IDC_NEXT_SLOT', 'click IDC_NEXT_SLOT', ...boxes], dir);

    const readBoxes = (page) => page.evaluate(() => ['IDC_SLOT', 'IDC_LEN', 'IDC_ACROSS'].map(
      (name) => `text ${name} ${document.getElementById(name).value}`).join('\n') + '\n');
    let page = await openPage(browser, origin, 608, 582, context);
    for (const line of ['type IDC_LEN .3', 'type IDC_ACROSS 7', 'click IDC_STORE_NEW']) {
      await act(page, line);
    }
    await page.evaluate(() => window.torvelle.flushStorage());
    await page.close();
    // A new page of the same browser profile: the storage is read back at start.
    page = await openPage(browser, origin, 608, 582, context);
    const stored = await page.evaluate(
      () => new TextDecoder('latin1').decode(Module.FS.readFile('/presets/1.torvelle')));
    if (stored !== desktopStored) {
      problems.push(`stored preset differs from the desktop's:\n${stored}\n---\n${desktopStored}`);
    }
    await act(page, 'click IDC_NEXT_SLOT');
    // The context menu hands the slot's preset out as a file of the same bytes.
    const downloads = fs.mkdtempSync(path.join(os.tmpdir(), 'torvelle-web-'));
    try {
      const session = await browser.target().createCDPSession();
      await session.send('Browser.setDownloadBehavior',
        { behavior: 'allow', downloadPath: downloads, browserContextId: context.id });
      await page.click('#IDC_CANVAS', { button: 'right' });
      const [, entry] = await page.$$('#menu div');
      await entry.click();
      const file = path.join(downloads, '1.torvelle');
      for (let i = 0; i < 50 && !fs.existsSync(file); ++i) {
        await new Promise((resolve) => setTimeout(resolve, 100));
      }
      const downloaded = fs.existsSync(file) ? fs.readFileSync(file, 'latin1') : 'no file';
      if (downloaded !== desktopStored) {
        problems.push(`downloaded 1.torvelle: ${downloaded.slice(0, 200)}`);
      }
    } finally {
      fs.rmSync(downloads, { recursive: true, force: true });
    }
    const loaded = await readBoxes(page);
    if (loaded !== desktopLoaded.replace(/^get /gm, '')) {
      problems.push(`after a reload and >: ${loaded} where the desktop has ${desktopLoaded}`);
    }
    // The context menu's file chooser takes a file called 1.torvelle; slot 1 is taken, so it
    // goes to the lowest free slot, 2, and loads.
    const upload = fs.mkdtempSync(path.join(os.tmpdir(), 'torvelle-web-'));
    try {
      fs.writeFileSync(path.join(upload, '1.torvelle'), Buffer.from(odd));
      await page.click('#IDC_CANVAS', { button: 'right' });
      const [chooser] = await Promise.all([page.waitForFileChooser(),
        page.$$('#menu div').then((entries) => entries[2].click())]);
      await chooser.accept([path.join(upload, '1.torvelle')]);
      await page.waitForFunction(() => document.getElementById('IDC_SLOT').value === '2',
        { timeout: 5000 }).catch(() => {});
      await act(page, 'frame 3');
    } finally {
      fs.rmSync(upload, { recursive: true, force: true });
    }
    const oddLoaded = await readBoxes(page);
    if (oddLoaded !== desktopOdd.replace(/^get /gm, '')) {
      problems.push(`a file of any bytes loaded: ${oddLoaded} where the desktop has ${desktopOdd}`);
    }
    problems.push(...page.torvelleErrors);
  } finally {
    await context.close();
    fs.rmSync(dir, { recursive: true, force: true });
  }
  return problems;
}

// The whole paint per frame (step, drawing and, in the browser, the copy to the canvas) for
// the start-up field and for 1000 x 1000 on a 1920 x 1080 canvas, in the browser and in the
// script host on this machine; each the median of three runs.
function nativeFrameMs(script, frames) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'torvelle-web-'));
  try {
    const run = (count) => {
      const start = process.hrtime.bigint();
      runScript([...script, 'frame 20', `frame ${count}`], dir);
      return Number(process.hrtime.bigint() - start) / 1e6;
    };
    return (run(frames) - run(0)) / frames;
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

// The about box from the context menu, the help page from the help button, and Esc, which
// ends the program: the pump stops and the page says so. The page's own pump runs here: it
// paints while the page shows, stands still while the about box is open, and stops for good
// after Esc.
async function runWaysOut(browser, origin) {
  const problems = [];
  const context = await browser.createBrowserContext();
  const framesOver = async (page, ms) => {
    const before = await page.evaluate(() => window.torvelle.frames());
    await new Promise((resolve) => setTimeout(resolve, ms));
    return (await page.evaluate(() => window.torvelle.frames())) - before;
  };
  try {
    const page = await openPage(browser, origin, 608, 582, context, true);
    if (await framesOver(page, 300) === 0) {
      problems.push('the pump paints nothing');
    }
    await page.click('#IDC_CANVAS', { button: 'right' });
    const entries = await page.$$eval('#menu div', (divs) => divs.map((d) => d.textContent));
    if (entries[0] !== 'About Torvelle !') {
      problems.push(`context menu: ${entries.join(' | ')}`);
    }
    await page.click('#menu div');
    const about = await page.$eval('.about', (box) => box.innerText).catch(() => 'no about box');
    if (!about.includes('a bunch of sticks spinning in circles at different speeds!') ||
        !about.startsWith('Torvelle')) {
      problems.push(`about box: ${about}`);
    }
    if (await framesOver(page, 300) !== 0) {
      problems.push('the field moves while the about box is open');
    }
    await page.click('.about button');
    if (await framesOver(page, 300) === 0) {
      problems.push('the pump does not paint again after the about box');
    }
    const popup = new Promise((resolve) => context.once('targetcreated', resolve));
    await page.click('#IDC_HELP_BUTTON');
    const help = await (await popup).page();
    await help.waitForFunction(() => document.readyState === 'complete');
    if (!help.url().endsWith('/docs/torvelle.html') || (await help.title()) === '') {
      problems.push(`help button opened ${help.url()}`);
    }
    await help.close();
    await page.bringToFront();
    await page.focus('#IDC_LEN');
    await page.keyboard.press('Escape');
    const ended = await page.$eval('.ended', (note) => note.innerText).catch(() => '');
    if (!ended.includes('Torvelle has ended') || await framesOver(page, 300) !== 0) {
      problems.push(`after Esc: "${ended}"`);
    }
    problems.push(...page.torvelleErrors);
  } finally {
    await context.close();
  }
  return problems;
}

async function measure(browser, origin) {
  const rows = [
    { name: 'start-up field (11 x 11), 546 x 572 canvas', width: 608, height: 582, script: [],
      nativeFrames: 5000 },
    { name: '1000 x 1000, 1920 x 1080 canvas', width: 1982, height: 1090,
      script: ['type IDC_ACROSS 1000', 'type IDC_DOWN 1000'], nativeFrames: 100 },
  ];
  for (const row of rows) {
    const context = await browser.createBrowserContext();
    const page = await openPage(browser, origin, row.width, row.height, context);
    for (const line of row.script) {
      await act(page, line);
    }
    const runs = [];
    const native = [];
    for (let i = 0; i < 3; ++i) {
      // A few frames first, so that the law's tables and the buffers are made.
      runs.push(await page.evaluate(() => {
        window.torvelle.measure(10);
        return window.torvelle.measure(100);
      }));
      native.push(nativeFrameMs([`resize ${row.width} ${row.height}`,
        ...row.script.map((line) => line.replace(/^type/, 'text'))], row.nativeFrames));
    }
    const frame = median(runs.map((r) => r.frameMs));
    const copy = median(runs.map((r) => r.showMs));
    const put = median(runs.map((r) => r.putMs));
    console.log(`${row.name}: browser ${frame.toFixed(2)} ms a frame (step and drawing ` +
      `${(frame - copy).toFixed(2)} ms, copy to the canvas ${copy.toFixed(2)} ms of which ` +
      `putImageData ${put.toFixed(2)} ms); ` +
      `script host ${median(native).toFixed(2)} ms`);
    await context.close();
  }
}

const server = await serve(site);
const origin = `http://127.0.0.1:${server.address().port}`;
const browser = await puppeteer.launch({ executablePath: chromium, headless: true,
  args: ['--no-sandbox', '--force-device-scale-factor=1', '--disable-gpu'] });
let failed = 0;
try {
  if (args.includes('--measure')) {
    await measure(browser, origin);
  } else {
    for (const testCase of cases) {
      const problems = await runCase(browser, origin, testCase);
      console.log(`${problems.length === 0 ? 'ok  ' : 'FAIL'} ${testCase.name}`);
      problems.forEach((problem) => console.log('     ' + problem));
      failed += problems.length > 0 ? 1 : 0;
    }
    for (const [name, check] of [['presets in the browser\'s storage', runPresets],
      ['about box, help page, Esc', runWaysOut]]) {
      const problems = await check(browser, origin);
      console.log(`${problems.length === 0 ? 'ok  ' : 'FAIL'} ${name}`);
      problems.forEach((problem) => console.log('     ' + problem));
      failed += problems.length > 0 ? 1 : 0;
    }
  }
} finally {
  await browser.close();
  server.close();
}
process.exit(failed > 0 ? 1 : 0);
