// The browser build against the desktop's: each case is a script of panel actions that
// `torvelle --script` runs and that the page in headless Chromium carries out with real
// keystrokes, clicks and pointer moves; the canvas's pixels must equal the script's PNG, pixel
// for pixel, and the controls must sit where the program puts them. Then presets: stored in
// the browser's storage, kept across a reload, and a file of any bytes loaded into a slot.
//
//   node web_test.mjs --torvelle BUILD/torvelle --site build-web [--chromium /usr/bin/chromium]
//   node web_test.mjs ... --measure   prints the frame times and their CPU time instead
//   node web_test.mjs ... --only TEXT runs the checks whose name holds TEXT
//
// Exit code 0 when every check passes, 1 on a failed check, 2 on bad usage.

import { spawn, spawnSync } from 'node:child_process';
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
// --only TEXT runs the checks whose name holds TEXT.
const only = option('--only', '');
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

// With isolated, the headers that let the page use threads: it loads the threaded program.
function serve(folder, isolated = false) {
  const dir = path.resolve(folder);
  const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css',
    '.wasm': 'application/wasm', '.svg': 'image/svg+xml' };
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

async function openPage(browser, origin, width, height, context, livePump = false,
    blank = null) {
  const page = blank || await (context || browser).newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.message));
  // Everything the page asks the server for is there, the tab's icon too.
  page.on('response', (response) => {
    if (response.status() >= 400) {
      errors.push(`${response.url()}: ${response.status()}`);
    }
  });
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
  // The reset about the centre leaves the middle cell without length, and a turn whose cosine
  // is negative makes its velX minus zero, which the cells' bits must show as on the desktop.
  { name: 'a field reset about its centre, the middle cell at minus zero', isolatedToo: true,
    script: ['type IDC_ROTOFF 3', 'click IDC_MODE_UP', 'frame 1'] },
  // Sticks of the greatest length turn a few vectors into infinities and then NaNs.
  { name: 'the longest sticks, a few vectors at infinity and NaN', script: [
    'type IDC_LEN 1e999', 'click IDC_MODE_UP', 'click IDC_MODE_UP', 'click IDC_RESET',
    'type IDC_ROTOFF 1.5707963', 'frame 30'] },
  // Threaded, the field is also drawn ahead as the live pump draws it (aheadToo): stepped and
  // drawn on the program's threads while the page copies the last frame into the canvas.
  { name: 'a 200 x 200 field with every glyph, the centre dragged', isolatedToo: true,
    aheadToo: true, script: [
    'type IDC_ACROSS 2x00', 'type IDC_DOWN 200', 'type IDC_LEN .9', 'click IDC_DOT',
    'click IDC_TAIL', 'click IDC_CROSS', 'click IDC_FAST_FORWARD', 'frame 10',
    'mouse move 300 200', 'mouse down 300 200', 'mouse move 340 260 l', 'mouse move 360 280',
    'frame 20'] },
  { name: 'a resized window with reversal', checkLayout: true, isolatedToo: true, script: [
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

// Runs `script` on the desktop in `dir`, then writes frame.png and prints every cell and the
// lines of `gets`; returns that output. The cells are asked for one by one, so the script runs
// twice: first to learn the grid's size.
function runDesktop(script, dir, gets = []) {
  const cellCount = Number(runScript([...script, 'get across', 'get down'], dir)
    .trim().split('\n').map((line) => line.split(' ')[1]).reduce((a, b) => a * b, 1));
  const cellGets = Array.from({ length: cellCount }, (_, k) => 'get cell ' + k);
  return runScript([...script, 'png frame.png', ...gets, ...cellGets], dir);
}

// The bits of the float a `get cell` number stands for. The desktop prints the shortest text
// that reads back as the same float, "inf" with its sign, and "nan" for every NaN: a NaN's sign
// and payload are the processor's, so "nan" stands for any NaN.
function floatBits(text) {
  const value = new Float32Array(1);
  const bits = new Uint32Array(value.buffer);
  const negative = text.startsWith('-');
  const magnitude = negative ? text.slice(1) : text;
  if (text === 'nan') {
    return { bits: 0x7F800000, nan: true };
  }
  value[0] = magnitude === 'inf' ? (negative ? -Infinity : Infinity) : Number(text);
  return { bits: bits[0], nan: false };
}

// Every cell's vector in the page against the desktop's `get cell` lines, bit for bit (a
// zero's sign too); a problem's text, or null.
async function compareCells(page, desktopOutput) {
  const cells = desktopOutput.split('\n').filter((line) => line.startsWith('cell '));
  const bits = await page.evaluate(() => window.torvelle.cellBits());
  const same = (text, actual) => {
    const expected = floatBits(text);
    if (expected.nan) {
      return (actual & 0x7F800000) >>> 0 === expected.bits && (actual & 0x7FFFFF) !== 0;
    }
    return actual === expected.bits;
  };
  const differing = cells.filter((line, k) => {
    const [velX, velY] = line.split(' ').slice(2, 4);
    return !same(velX, bits[2 * k]) || !same(velY, bits[2 * k + 1]);
  });
  if (cells.length !== bits.length / 2 || differing.length > 0) {
    return `cells: ${bits.length / 2} in the page, ${cells.length} on the desktop, ` +
      `${differing.length} vectors differ (${differing[0] || ''})`;
  }
  return null;
}

async function runCase(browser, origin, testCase, ahead = false) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'torvelle-web-'));
  try {
    const gets = testCase.checkLayout
      ? kControls.flatMap((name) => ['get rect ' + name, 'get tooltip ' + name]) : [];
    // Every cell's vector as well, bit for bit: the frames agree because the field does.
    const output = runDesktop(testCase.script, dir, gets);
    let expected = decodePng(fs.readFileSync(path.join(dir, 'frame.png')));
    if (ahead) {
      // Drawn ahead, the canvas shows the frame of the step before the last: the script's
      // last line paints one frame fewer on the desktop.
      const last = testCase.script[testCase.script.length - 1].split(' ');
      if (last[0] !== 'frame' || !(Number(last[1]) >= 2)) {
        throw new Error('a case drawn ahead ends with frame N, N at least 2');
      }
      runScript([...testCase.script.slice(0, -1), `frame ${Number(last[1]) - 1}`,
        'png shown.png'], dir);
      expected = decodePng(fs.readFileSync(path.join(dir, 'shown.png')));
    }
    const context = await browser.createBrowserContext();
    const page = await openPage(browser, origin, 608, 582, context);
    if (ahead) {
      await page.evaluate(() => window.torvelle.drawAhead(true));
    }
    for (const line of testCase.script) {
      await act(page, line);
    }
    const problems = [];
    const difference = compareFrames(expected, await canvasPixels(page));
    if (difference) {
      problems.push(difference);
    }
    const cellProblem = await compareCells(page, output);
    if (cellProblem) {
      problems.push(cellProblem);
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
  // ... and a value that is not UTF-8 ("Reverse \xDE0"), which a box shows as the desktop's does.
  const odd = [0, 255, 10, 76, 101, 110, 32, 46, 52, 10, 13, 10, 0x80, 0x41, 10,
    82, 101, 118, 101, 114, 115, 101, 32, 0xDE, 48, 10, 86, 101, 108];
  const context = await browser.createBrowserContext();
  try {
    const boxes = ['get text IDC_SLOT', 'get text IDC_LEN', 'get text IDC_ACROSS',
      'get text IDC_REVERSE'];
    // A text longer than a stored word is kept as its value: the shortest text of the double.
    const longRadius = 'type IDC_ROTRAD 0.25' + '0'.repeat(70);
    runScript(['type IDC_LEN .3', 'type IDC_ACROSS 7', longRadius, 'click IDC_STORE_NEW'], dir);
    const desktopStored = fs.readFileSync(path.join(dir, '1.torvelle'), 'latin1');
    const desktopLoaded = runScript(['click IDC_NEXT_SLOT', ...boxes], dir);
    fs.writeFileSync(path.join(dir, '2.torvelle'), Buffer.from(odd));
    const desktopOdd = runScript(['click IDC_NEXT_SLOT', 'click IDC_NEXT_SLOT', ...boxes], dir);

    const readBoxes = (page) => page.evaluate(
      () => ['IDC_SLOT', 'IDC_LEN', 'IDC_ACROSS', 'IDC_REVERSE'].map(
        (name) => `text ${name} ${document.getElementById(name).value}`).join('\n') + '\n');
    let page = await openPage(browser, origin, 608, 582, context);
    for (const line of ['type IDC_LEN .3', 'type IDC_ACROSS 7', longRadius, 'click IDC_STORE_NEW']) {
      await act(page, line);
    }
    await page.evaluate(() => window.torvelle.flushStorage());
    await page.close();
    // A new page of the same browser profile: the storage is read back at start.
    page = await openPage(browser, origin, 608, 582, context);
    const stored = await page.evaluate(
      () => new TextDecoder('latin1').decode(Module.FS.readFile('/presets/1.torvelle')));
    if (stored !== desktopStored || !/^ +RotRad +0\.25$/m.test(stored)) {
      problems.push(`stored preset differs from the desktop's:\n${stored}\n---\n${desktopStored}`);
    }
    await act(page, 'click IDC_NEXT_SLOT');
    // The context menu hands the slot's preset out as a file of the same bytes.
    const downloads = fs.mkdtempSync(path.join(os.tmpdir(), 'torvelle-web-'));
    try {
      const session = await browser.target().createCDPSession();
      await session.send('Browser.setDownloadBehavior',
        { behavior: 'allow', downloadPath: downloads, browserContextId: context.id });
      await (await menuEntry(page, 'Download preset')).click();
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
      const load = await menuEntry(page, 'Load preset file');
      const [chooser] = await Promise.all([page.waitForFileChooser(), load.click()]);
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
    // A file that cannot be read (a folder dropped or chosen) loads nothing and says so.
    const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'torvelle-web-'));
    try {
      fs.mkdirSync(path.join(folder, '4.torvelle'));
      await (await page.$('input[type=file]')).uploadFile(path.join(folder, '4.torvelle'));
      const said = await page.waitForFunction(() => {
        const toast = document.getElementById('toast');
        return !toast.hidden && toast.textContent.includes('could not be read') &&
          toast.textContent;
      }, { timeout: 5000 }).then((handle) => handle.jsonValue(), () => 'no note');
      if (!/^'4\.torvelle' could not be read \(\w+\); nothing was loaded\.$/.test(said) ||
          await readBoxes(page) !== oddLoaded) {
        problems.push(`a folder chosen as a preset file: ${said}`);
      }
    } finally {
      fs.rmSync(folder, { recursive: true, force: true });
    }
    // A browser whose storage is full (IndexedDB refuses every write, as a full quota makes it
    // do): a store says on the page that it will not last.
    await page.evaluate(() => {
      IDBObjectStore.prototype.put = () => {
        throw new DOMException('The quota has been exceeded.', 'QuotaExceededError');
      };
    });
    await act(page, 'click IDC_STORE_NEW');
    const full = await page.waitForFunction(() => {
      const toast = document.getElementById('toast');
      return !toast.hidden && toast.textContent.includes('browser\'s storage') && toast.textContent;
    }, { timeout: 10000 }).then((handle) => handle.jsonValue(), () => 'no note');
    if (full !== 'The presets could not be kept in the browser\'s storage (QuotaExceededError): ' +
        'those stored now last only until the page is closed.') {
      problems.push(`a store into full storage: ${full}`);
    }
    problems.push(...page.torvelleErrors);
    await page.close();
    // A storage that cannot be read at start is said so and left alone: a store then must not
    // write the page's empty folder over the presets kept there.
    const unread = await (context || browser).newPage();
    await unread.evaluateOnNewDocument(() => {
      // Only the first time, as a storage that was busy at start.
      const open = IDBFactory.prototype.open;
      IDBFactory.prototype.open = function (...args) {
        IDBFactory.prototype.open = open;
        throw new DOMException('The storage is not available.', 'UnknownError');
      };
    });
    page = await openPage(browser, origin, 608, 582, context, false, unread);
    const unreadNote = await page.evaluate(() => document.getElementById('toast').textContent);
    if (!unreadNote.startsWith('The presets in the browser\'s storage could not be read ' +
        '(UnknownError)')) {
      problems.push(`a storage that cannot be read: ${unreadNote}`);
    }
    await act(page, 'click IDC_STORE_NEW');
    await new Promise((resolve) => setTimeout(resolve, 500));
    problems.push(...page.torvelleErrors);
    await page.close();
    page = await openPage(browser, origin, 608, 582, context);
    const kept = await page.evaluate(() => Module.FS.readdir('/presets').sort().join(' '));
    if (kept !== '. .. 1.torvelle 2.torvelle') {
      problems.push(`the presets kept after a start that could not read them: ${kept}`);
    }
    problems.push(...page.torvelleErrors);
  } finally {
    await context.close();
    fs.rmSync(dir, { recursive: true, force: true });
  }
  return problems;
}

// Two tabs of one browser profile share the presets: what one stores, the other takes in, and
// neither's clicks remove or replace what the other stored, even when both store into the same
// slot before they hear of each other.
async function runTwoTabs(browser, origin) {
  const problems = [];
  const context = await browser.createBrowserContext();
  const names = (page) => page.evaluate(
    () => Module.FS.readdir('/presets').filter((name) => !name.startsWith('.')).sort().join(' '));
  const across = (page, name) => page.evaluate((file) => {
    const text = new TextDecoder('latin1').decode(Module.FS.readFile('/presets/' + file));
    return /^ *W +(\S+)$/m.exec(text)[1];
  }, name);
  try {
    const first = await openPage(browser, origin, 608, 582, context);
    // The second tab does not hear the first's news, as when both store at once.
    const deafTab = await context.newPage();
    await deafTab.evaluateOnNewDocument(() => { delete self.BroadcastChannel; });
    const second = await openPage(browser, origin, 608, 582, context, false, deafTab);
    const third = await openPage(browser, origin, 608, 582, context);
    // A page takes clicks and keys while it is the tab in front, as for a user.
    await first.bringToFront();
    for (const line of ['type IDC_ACROSS 5', 'click IDC_STORE_NEW', 'click IDC_STORE_NEW']) {
      await act(first, line);
    }
    await first.evaluate(() => window.torvelle.flushStorage());
    // The third tab hears of them and takes them in.
    const heard = await third.waitForFunction(
      () => Module.FS.analyzePath('/presets/2.torvelle').exists, { timeout: 5000 })
      .then(() => true, () => false);
    if (!heard) {
      problems.push(`the other tab did not take in the stored presets: ${await names(third)}`);
    }
    // A click in the second tab (which stores nothing) takes them in too and removes nothing.
    await second.bringToFront();
    await act(second, 'click IDC_NEXT_SLOT');
    await second.evaluate(() => window.torvelle.flushStorage());
    if (await names(second) !== '1.torvelle 2.torvelle') {
      problems.push(`the second tab after a click: ${await names(second)}`);
    }
    // Both store a new preset before the second hears of the first's: both pick slot 3.
    // (The first tab, behind, takes its click from the page itself.)
    await act(second, 'type IDC_ACROSS 7');
    await first.evaluate(() => {
      document.getElementById('IDC_STORE_NEW').click();
      return window.torvelle.flushStorage();
    });
    await act(second, 'click IDC_STORE_NEW');
    await second.evaluate(() => window.torvelle.flushStorage());
    const slot = await second.evaluate(() => document.getElementById('IDC_SLOT').value);
    const told = await second.evaluate(() => document.getElementById('toast').textContent);
    if (slot !== '4' || told !== '3.torvelle was stored in another tab meanwhile: this ' +
        'tab\'s preset is now in slot 4.') {
      problems.push(`two stores into slot 3: the second tab shows slot ${slot}, says "${told}"`);
    }
    await Promise.all([first, second, third].map((page) => page.close()));
    const fresh = await openPage(browser, origin, 608, 582, context);
    const kept = await names(fresh);
    if (kept !== '1.torvelle 2.torvelle 3.torvelle 4.torvelle') {
      problems.push(`kept after both tabs: ${kept}`);
    } else if (await across(fresh, '3.torvelle') !== '5' ||
        await across(fresh, '4.torvelle') !== '7') {
      problems.push(`slots 3 and 4 hold W ${await across(fresh, '3.torvelle')} and ` +
        `${await across(fresh, '4.torvelle')}, not 5 and 7`);
    }
    problems.push(...fresh.torvelleErrors);
  } finally {
    await context.close();
  }
  return problems;
}

// The whole paint per frame (step, drawing and, in the browser, the copy to the canvas) for
// the start-up field and for 1000 x 1000 on a 1920 x 1080 canvas, in the browser and in the
// script host on this machine; each the median of three runs.
// Also the CPU time of a frame on all the script host's threads.
function nativeFrameMs(script, frames) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'torvelle-web-'));
  try {
    const run = (count) => {
      const start = process.hrtime.bigint();
      const cpu = childCpuMs();
      runScript([...script, 'frame 20', `frame ${count}`], dir);
      return [Number(process.hrtime.bigint() - start) / 1e6, childCpuMs() - cpu];
    };
    const [wall, cpu] = run(frames);
    const [wallNone, cpuNone] = run(0);
    return { ms: (wall - wallNone) / frames, cpuMs: (cpu - cpuNone) / frames };
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

// Linux counts CPU time in clock ticks of 10 ms (USER_HZ).
const kTickMs = 10;

// The fields of a /proc stat file after the command's name (which is in parentheses and may
// hold blanks): the process's state first.
function statFields(file) {
  const text = fs.readFileSync(file, 'utf8');
  return text.slice(text.lastIndexOf(')') + 2).split(' ');
}

// The user and system CPU milliseconds of this process's children that have ended.
function childCpuMs() {
  const fields = statFields('/proc/self/stat');
  return (Number(fields[13]) + Number(fields[14])) * kTickMs;
}

// The user and system CPU milliseconds of the worker threads (the program's threads) of the
// browser's renderer processes.
function workerCpuMs(browser) {
  const parentOf = (pid) => {
    try {
      return Number(statFields(`/proc/${pid}/stat`)[1]);
    } catch {
      return 0;
    }
  };
  const ours = (pid) => {
    for (let at = pid; at > 1; at = parentOf(at)) {
      if (at === browser.process().pid) {
        return true;
      }
    }
    return false;
  };
  let total = 0;
  for (const pid of fs.readdirSync('/proc').filter((name) => /^[0-9]+$/.test(name))) {
    try {
      if (!ours(Number(pid)) ||
          !fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8').includes('--type=renderer')) {
        continue;
      }
      for (const task of fs.readdirSync(`/proc/${pid}/task`)) {
        const thread = `/proc/${pid}/task/${task}`;
        if (fs.readFileSync(`${thread}/comm`, 'utf8').startsWith('DedicatedWorker')) {
          const fields = statFields(`${thread}/stat`);
          total += (Number(fields[11]) + Number(fields[12])) * kTickMs;
        }
      }
    } catch {
      // A process or a thread that ended meanwhile.
    }
  }
  return total;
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

// ---- The menu's files, links and responsiveness ----

// Downloads of the context's pages go to a new folder, which is returned.
async function downloadsTo(browser, context) {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'torvelle-web-'));
  const session = await browser.target().createCDPSession();
  await session.send('Browser.setDownloadBehavior',
    { behavior: 'allow', downloadPath: folder, browserContextId: context.id });
  return folder;
}

// The one finished file in `folder` whose name matches `pattern`, waiting up to `ms`; null if
// none came.
async function downloaded(folder, pattern, ms = 10000) {
  for (let waited = 0; waited <= ms; waited += 100) {
    const names = fs.readdirSync(folder).filter((name) => pattern.test(name));
    if (names.length === 1) {
      return path.join(folder, names[0]);
    }
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  return null;
}

// The context menu's entry whose text starts with `text`, the menu opened over the canvas.
async function menuEntry(page, text) {
  if (page.torvelleHeld) {
    await page.mouse.up();
    page.torvelleHeld = false;
  }
  await page.click('#IDC_CANVAS', { button: 'right' });
  const entries = await page.$$('#menu div');
  for (const entry of entries) {
    if ((await entry.evaluate((e) => e.firstChild.textContent)).startsWith(text)) {
      return entry;
    }
  }
  throw new Error(`no menu entry "${text}"`);
}

const kPattern = ['type IDC_ACROSS 23', 'type IDC_DOWN 19', 'type IDC_LEN .83', 'click IDC_TAIL',
  'click IDC_CROSS', 'click IDC_MODE_UP', 'click IDC_RESET', 'type IDC_ROTFAC -2.5', 'frame 17',
  'mouse down 200 150', 'frame 4'];

// Save Frame (Ctrl+S) downloads the bytes that the script's `png` writes for the same frame.
async function runSaveFrame(browser, origin) {
  const problems = [];
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'torvelle-web-'));
  const context = await browser.createBrowserContext();
  const folder = await downloadsTo(browser, context);
  try {
    runScript([...kPattern, 'png frame.png'], dir);
    const page = await openPage(browser, origin, 608, 582, context);
    for (const line of kPattern) {
      await act(page, line);
    }
    await page.keyboard.down('Control');
    await page.keyboard.press('s');
    await page.keyboard.up('Control');
    const file = await downloaded(folder, /^torvelle-\d{8}-\d{6}\.png$/);
    if (!file) {
      problems.push(`no torvelle-YYYYMMDD-HHMMSS.png downloaded: ${fs.readdirSync(folder).join(', ')}`);
    } else if (!fs.readFileSync(file).equals(fs.readFileSync(path.join(dir, 'frame.png')))) {
      problems.push(`${path.basename(file)} is not the desktop's frame.png, byte for byte`);
    }
    problems.push(...page.torvelleErrors);
  } finally {
    await context.close();
    fs.rmSync(dir, { recursive: true, force: true });
    fs.rmSync(folder, { recursive: true, force: true });
  }
  return problems;
}

// Copy Link on one page, the link opened in another: the link carries the preset file the
// desktop stores for the same settings, and the page it opens has every cell and pixel the
// desktop has after loading that preset.
async function runShareLink(browser, origin) {
  const problems = [];
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'torvelle-web-'));
  const context = await browser.createBrowserContext();
  try {
    runScript([...kPattern, 'click IDC_STORE_NEW'], dir);
    const stored = fs.readFileSync(path.join(dir, '1.torvelle'));
    const page = await openPage(browser, origin, 608, 582, context);
    for (const line of kPattern) {
      await act(page, line);
    }
    await (await menuEntry(page, 'Copy Link')).click();
    await page.waitForFunction(() => location.hash.startsWith('#preset='), { timeout: 5000 })
      .catch(() => {});
    const link = page.url();
    const fragment = new URL(link).hash.slice('#preset='.length);
    const carried = fragment ? zlib.inflateRawSync(Buffer.from(fragment, 'base64url')) : Buffer.alloc(0);
    if (!carried.equals(stored)) {
      problems.push(`the link carries:\n${carried.toString('latin1').slice(0, 300)}\n` +
        `where the desktop stores:\n${stored.toString('latin1').slice(0, 300)}`);
    }
    const after = ['frame 9'];
    const output = runDesktop(['click IDC_NEXT_SLOT', ...after], dir);
    const opened = await context.newPage();
    opened.torvelleErrors = [];
    opened.on('pageerror', (error) => opened.torvelleErrors.push(error.message));
    await opened.setViewport({ width: 608, height: 582 });
    await opened.goto(link);
    await opened.evaluate(() => window.torvelle.ready);
    for (const line of after) {
      await act(opened, line);
    }
    const difference = compareFrames(decodePng(fs.readFileSync(path.join(dir, 'frame.png'))),
                                     await canvasPixels(opened));
    const cellProblem = await compareCells(opened, output);
    problems.push(...[difference, cellProblem].filter(Boolean));
    const note = await opened.$eval('#toast', (t) => (t.hidden ? '' : t.textContent));
    if (note) {
      problems.push(`the link's page says: ${note}`);
    }
    problems.push(...page.torvelleErrors, ...opened.torvelleErrors);
  } finally {
    await context.close();
    fs.rmSync(dir, { recursive: true, force: true });
  }
  return problems;
}

// Links that are not what Copy Link makes: the page starts from its defaults, says so in a
// short note, and runs. A well-made link to settings no memory holds is used, as the desktop
// uses such a preset: the grid it cannot have stays empty, and the page runs.
async function runBadLinks(browser, origin) {
  const problems = [];
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'torvelle-web-'));
  const packed = (text) => zlib.deflateRawSync(Buffer.from(text)).toString('base64url');
  const links = [
    { name: 'too long', fragment: 'preset=' + 'A'.repeat(40000), says: 'longer than' },
    { name: 'not base64', fragment: 'preset=%3Cscript%3Ealert(1)%3C/script%3E', says: 'not one' },
    { name: 'damaged', fragment: 'preset=' + packed('Len .5\nW 30\n').slice(0, 8), says: 'damaged' },
    { name: 'not deflate', fragment: 'preset=' + Buffer.from('W 30 H 30').toString('base64url'),
      says: 'damaged' },
    // A few hundred bytes that unpack to 16 MiB.
    { name: 'unpacks too large', fragment: 'preset=' + zlib.deflateRawSync(Buffer.alloc(16 << 20, 32), { level: 9 }).toString('base64url'),
      says: 'unpack to more than' },
    { name: 'a grid of 10^10 cells with endless sticks', preset: 'W 100000\nH 100000\nLen 1e999\n' },
  ];
  const context = await browser.createBrowserContext();
  try {
    const defaults = runDesktop(['frame 3'], dir);
    for (const link of links) {
      let output = defaults;
      if (link.preset) {
        link.fragment = 'preset=' + packed(link.preset);
        fs.writeFileSync(path.join(dir, '1.torvelle'), link.preset);
        output = runDesktop(['click IDC_NEXT_SLOT', 'frame 3'], dir);
      }
      const page = await context.newPage();
      const errors = [];
      page.on('pageerror', (error) => errors.push(error.message));
      await page.setViewport({ width: 608, height: 582 });
      await page.goto(`${origin}/index.html?pump=manual#${link.fragment}`);
      const ready = await Promise.race([page.evaluate(() => window.torvelle.ready),
        new Promise((resolve) => setTimeout(() => resolve('timed out'), 10000))]);
      if (ready !== true) {
        problems.push(`${link.name}: the page is not ready (${ready})`);
        await page.close();
        continue;
      }
      await act(page, 'frame 3');
      const note = await page.$eval('#toast', (t) => (t.hidden ? '' : t.textContent));
      if (link.preset ? note !== '' : !note.includes('not used') || !note.includes(link.says)) {
        problems.push(`${link.name}: the note says "${note}"`);
      }
      const cellProblem = await compareCells(page, output);
      if (cellProblem) {
        problems.push(`${link.name}: not the desktop's field: ${cellProblem}`);
      }
      problems.push(...errors.map((error) => `${link.name}: ${error}`));
      await page.close();
    }
    // Two links in quick succession (Back and Forward, or a second paste): the later one's
    // settings are used, however much longer the earlier one takes to unpack.
    const page = await openPage(browser, origin, 608, 582, context);
    await page.evaluate((slow, quick) => {
      location.hash = slow;
      setTimeout(() => { location.hash = quick; }, 0);
    }, 'preset=' + packed('W 5\n#' + ' '.repeat((1 << 20) - 10) + '\n'), 'preset=' + packed('W 7\n'));
    await new Promise((resolve) => setTimeout(resolve, 2000));
    const across = await page.$eval('#IDC_ACROSS', (input) => input.value);
    if (across !== '7') {
      problems.push(`after a slow link and then a quick one, W is ${across}, not the later 7`);
    }
    // A link that comes while a box is open waits for it: a box takes all input until it
    // closes.
    await (await menuEntry(page, 'About')).click();
    await page.waitForSelector('.box');
    await page.evaluate((link) => { location.hash = link; }, 'preset=' + packed('W 9\n'));
    await new Promise((resolve) => setTimeout(resolve, 500));
    const behindBox = await page.$eval('#IDC_ACROSS', (input) => input.value);
    await page.keyboard.press('Escape');
    await page.waitForFunction(() => document.getElementById('IDC_ACROSS').value === '9',
      { timeout: 3000 }).catch(() => {});
    const afterBox = await page.$eval('#IDC_ACROSS', (input) => input.value);
    if (behindBox !== '7' || afterBox !== '9') {
      problems.push(`a link while the about box was open: W ${behindBox} behind it, ` +
        `${afterBox} once it closed (7, then 9)`);
    }
    problems.push(...page.torvelleErrors);
  } finally {
    await context.close();
    fs.rmSync(dir, { recursive: true, force: true });
  }
  return problems;
}

// A GIF recording started and stopped with Ctrl+R: its frames decode to the desktop's PNGs of
// the same frames. A WebM recording of the running page: a file that ffprobe reads as VP8 or
// VP9 video at the canvas's size.
async function runRecordings(browser, origin) {
  const problems = [];
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'torvelle-web-'));
  const context = await browser.createBrowserContext();
  const folder = await downloadsTo(browser, context);
  const ctrlR = async (page) => {
    await page.keyboard.down('Control');
    await page.keyboard.press('r');
    await page.keyboard.up('Control');
  };
  const record = async (page, format) => {
    await ctrlR(page);
    await page.waitForSelector('.box .buttons button', { timeout: 5000 });
    const offered = await page.$$eval('.box .buttons button', (buttons, wanted) => {
      const button = buttons.find((b) => b.textContent === wanted);
      button?.click();
      return buttons.map((b) => b.textContent);
    }, format);
    if (!offered.includes(format)) {
      throw new Error(`Ctrl+R offers ${offered.join(', ')}, not ${format}`);
    }
    await page.waitForFunction(() => window.torvelle.recording() !== null, { timeout: 5000 });
  };
  try {
    const setup = ['type IDC_ACROSS 14', 'click IDC_DOT', 'click IDC_CROSS', 'frame 5'];
    // The window is made smaller before the last two frames, which the recording keeps at its
    // first size, filled out with white.
    const frames = 8;
    const resizedAt = 6;
    const resize = 'resize 500 450';
    const pngs = Array.from({ length: frames }, (_, k) =>
      [...(k === resizedAt ? [resize] : []), 'frame', `png f${k}.png`]).flat();
    runScript([...setup, ...pngs], dir);
    const page = await openPage(browser, origin, 608, 582, context);
    for (const line of setup) {
      await act(page, line);
    }
    await record(page, 'GIF');
    for (let k = 0; k < frames; ++k) {
      if (k === resizedAt) {
        await act(page, resize);
      }
      // More than the 20 ms in which a recording keeps one frame.
      await new Promise((resolve) => setTimeout(resolve, 40));
      await act(page, 'frame');
    }
    await ctrlR(page);
    const gif = await downloaded(folder, /^torvelle-\d{8}-\d{6}\.gif$/);
    if (!gif) {
      problems.push('no GIF downloaded');
    } else {
      const decoded = spawnSync('ffmpeg', ['-v', 'error', '-i', gif, '-fps_mode', 'passthrough',
        '-f', 'rawvideo', '-pix_fmt', 'rgb24', '-'], { maxBuffer: 1 << 28 });
      const frameBytes = 546 * 572 * 3;
      const count = decoded.stdout.length / frameBytes;
      if (decoded.status !== 0 || count !== frames) {
        problems.push(`the GIF decodes to ${count} frames of 546 x 572, not ${frames}: ` +
          decoded.stderr.toString().slice(0, 300));
      } else {
        for (let k = 0; k < frames; ++k) {
          const png = decodePng(fs.readFileSync(path.join(dir, `f${k}.png`)));
          const expected = Buffer.alloc(frameBytes, 255);
          for (let y = 0; y < Math.min(png.height, 572); ++y) {
            png.rgb.copy(expected, y * 546 * 3, y * png.width * 3,
              y * png.width * 3 + Math.min(png.width, 546) * 3);
          }
          if (!decoded.stdout.subarray(k * frameBytes, (k + 1) * frameBytes).equals(expected)) {
            problems.push(`GIF frame ${k} (${png.width} x ${png.height}) differs from the ` +
              'desktop\'s frame');
          }
        }
      }
    }
    // The GIF worker itself, given frames 2 hundredths apart and a stop 1 hundredth after the
    // last: no delay under two hundredths, which many players show as ten, the last one's
    // neither.
    const workerGif = path.join(dir, 'worker.gif');
    fs.writeFileSync(workerGif, Buffer.from(await page.evaluate(() => new Promise((resolve) => {
      const worker = new Worker('gif_worker.js', { type: 'module' });
      worker.onerror = () => resolve([]);
      const frame = (cs) => ({ type: 'frame', rgba: new Uint8Array(4 * 2 * 4).fill(255),
                               width: 4, height: 2, cs });
      worker.onmessage = ({ data }) => {
        if (data.type === 'hello') {
          worker.postMessage(frame(0));
          worker.postMessage(frame(2));
          worker.postMessage({ type: 'finish', cs: 3 });
        } else if (data.type !== 'done') {
          worker.terminate();
          resolve(data.type === 'file' ? Array.from(data.bytes) : []);
        }
      };
      worker.postMessage({ type: 'hello' });
    }))));
    const delays = spawnSync('ffprobe', ['-v', 'error', '-select_streams', 'v:0',
      '-show_entries', 'packet=duration', '-of', 'csv=p=0', workerGif], { encoding: 'utf8' });
    if (delays.stdout.trim().split('\n').join(' ') !== '2 2') {
      problems.push(`the GIF worker's delays for frames at 0 and 2 hundredths and a stop at 3 ` +
        `are ${delays.stdout.trim().split('\n').join(' ')}, not 2 2: ${delays.stderr}`);
    }
    // A long recording: the worker hands the file on in parts as it writes it, before the stop,
    // and the parts with the rest are the whole file. Noise frames, which LZW hardly shrinks,
    // make megabytes in a few frames.
    const noiseFrames = 48;
    const streamed = await page.evaluate((count) => new Promise((resolve) => {
      const worker = new Worker('gif_worker.js', { type: 'module' });
      worker.onerror = () => resolve({ partsBeforeStop: 0, base64: '' });
      const side = 512;
      let seed = 1;
      const chunks = [];
      let partsBeforeStop = 0;
      let taken = 0;
      worker.onmessage = ({ data }) => {
        if (data.type === 'hello') {
          for (let k = 0; k < count; ++k) {
            const rgba = new Uint8Array(side * side * 4);
            const words = new Uint32Array(rgba.buffer);
            for (let i = 0; i < words.length; ++i) {
              seed = (Math.imul(seed, 214013) + 2531011) >>> 0;
              words[i] = (seed >>> 16) & 1 ? 0xffffffff : 0xff000000;
            }
            worker.postMessage({ type: 'frame', rgba, width: side, height: side, cs: 2 * k },
                               [rgba.buffer]);
          }
        } else if (data.type === 'part') {
          chunks.push(data.bytes);
        } else if (data.type === 'done') {
          if (++taken === count) {
            partsBeforeStop = chunks.length;
            worker.postMessage({ type: 'finish', cs: 2 * count });
          }
        } else {
          worker.terminate();
          chunks.push(data.type === 'file' ? data.bytes : new Uint8Array(0));
          let text = '';
          for (const chunk of chunks) {
            for (let i = 0; i < chunk.length; i += 0x8000) {
              text += String.fromCharCode.apply(null, chunk.subarray(i, i + 0x8000));
            }
          }
          resolve({ partsBeforeStop, base64: btoa(text) });
        }
      };
      worker.postMessage({ type: 'hello' });
    }), noiseFrames);
    const streamedGif = path.join(dir, 'streamed.gif');
    const streamedBytes = Buffer.from(streamed.base64, 'base64');
    fs.writeFileSync(streamedGif, streamedBytes);
    const streamedProbe = spawnSync('ffprobe', ['-v', 'error', '-count_frames', '-select_streams',
      'v:0', '-show_entries', 'stream=nb_read_frames', '-of', 'csv=p=0', streamedGif],
    { encoding: 'utf8' });
    if (streamed.partsBeforeStop === 0 || streamedProbe.stdout.trim() !== String(noiseFrames)) {
      problems.push(`a GIF of ${noiseFrames} noise frames of 512 x 512 (${streamedBytes.length} ` +
        `bytes): ${streamed.partsBeforeStop} parts handed on before the stop, ` +
        `${streamedProbe.stdout.trim() || 'no'} frames decoded ${streamedProbe.stderr}`);
    }
    // A canvas whose frame is more than the queue's 64 MiB (4138 x 4090 pixels): the recording
    // ends at its first frame and says why, as the window's does.
    const huge = await openPage(browser, origin, 4200, 4100, context);
    await record(huge, 'GIF');
    await act(huge, 'frame');
    const hugeNote = await huge.waitForFunction(() => {
      const toast = document.getElementById('toast');
      return window.torvelle.recording() === null && !toast.hidden &&
        toast.textContent.includes('cannot be recorded') && toast.textContent;
    }, { timeout: 5000 }).then((handle) => handle.jsonValue(), () => null);
    if (!hugeNote?.includes('frames of 4138 x 4090 pixels cannot be recorded: a frame may take ' +
        'at most 64 MiB')) {
      problems.push(`a GIF of a 4138 x 4090 canvas: ${hugeNote ?? 'still recording, no note'}`);
    }
    problems.push(...huge.torvelleErrors);
    await huge.close();
    const live = await openPage(browser, origin, 608, 582, context, true);
    await record(live, 'WebM');
    await new Promise((resolve) => setTimeout(resolve, 1500));
    await ctrlR(live);
    const webm = await downloaded(folder, /^torvelle-\d{8}-\d{6}\.webm$/);
    const probe = webm ? spawnSync('ffprobe', ['-v', 'error', '-select_streams', 'v:0',
      '-show_entries', 'stream=codec_name,width,height', '-of', 'csv=p=0', webm],
    { encoding: 'utf8' }) : { status: 1, stdout: 'no WebM downloaded' };
    if (probe.status !== 0 || !/^vp[89],546,572$/.test(probe.stdout.trim())) {
      problems.push(`ffprobe on the WebM: ${probe.stdout.trim()} ${probe.stderr || ''}`);
    }
    problems.push(...page.torvelleErrors, ...live.torvelleErrors);
  } finally {
    await context.close();
    fs.rmSync(dir, { recursive: true, force: true });
    fs.rmSync(folder, { recursive: true, force: true });
  }
  return problems;
}

// What a user may do to the boxes and the keyboard, and a program that fails: a paste far
// longer than a box holds is cut as the desktop's boxes cut it (it used to overrun the
// program's stack and corrupt its memory); while a box is open and after the end no key reaches
// the panel; a field too big for a link is refused before its text is made; a program that
// cannot start says so on the page.
async function runInputAndFaults(browser, origin, site) {
  const problems = [];
  const context = await browser.createBrowserContext();
  const copy = fs.mkdtempSync(path.join(os.tmpdir(), 'torvelle-web-'));
  let broken = null;
  try {
    const page = await openPage(browser, origin, 608, 582, context);
    await page.focus('#IDC_LEN');
    const length = await page.$eval('#IDC_LEN', (input) => {
      input.select();
      document.execCommand('insertText', false, '1'.repeat(1400000));
      return input.value.length;
    });
    await act(page, 'frame 2');
    const painted = await page.evaluate(() => window.torvelle.frames());
    if (length !== 32767 || painted < 2) {
      problems.push(`after a paste of 1,400,000 characters the box holds ${length} and ` +
        `${painted} frames were painted`);
    }
    // Opened near the page's lower right corner, the menu opens to the left and upwards and
    // stays on the page.
    await page.mouse.click(600, 575, { button: 'right' });
    const menuBox = await page.$eval('#menu', (menu) => {
      const box = menu.getBoundingClientRect();
      return [box.left, box.top, box.right, box.bottom].map(Math.round);
    });
    if (menuBox[0] < 0 || menuBox[1] < 0 || menuBox[2] > 608 || menuBox[3] > 582 ||
        menuBox[2] > 600 || menuBox[3] > 575) {
      problems.push(`the menu opened at the corner (600, 575) of a 608 x 582 page spans ` +
        `${menuBox.join(', ')}`);
    }
    await page.keyboard.press('Escape');
    // Ctrl+R in W opens the box that asks for the recording's format.
    await act(page, 'type IDC_ACROSS 12');
    await page.keyboard.down('Control');
    await page.keyboard.press('r');
    await page.keyboard.up('Control');
    await page.waitForSelector('.box .buttons button');
    // Behind the box the page's shortcuts do nothing, and the browser's own (reload, save the
    // page) must not run in their place.
    await page.evaluate(() => {
      window.torvelleUnprevented = [];
      window.addEventListener('keydown', (event) => {
        if (!event.defaultPrevented) {
          window.torvelleUnprevented.push(event.key);
        }
      });
    });
    for (const key of ['r', 's', 'F11']) {
      if (key !== 'F11') {
        await page.keyboard.down('Control');
      }
      await page.keyboard.press(key);
      await page.keyboard.up('Control');
    }
    const shortcutsBehind = await page.evaluate(() => [window.torvelleUnprevented.join(' '),
      document.querySelectorAll('.box').length]);
    if (shortcutsBehind[0] !== 'Control Control' || shortcutsBehind[1] !== 1) {
      problems.push(`behind a box the keys left to the browser: "${shortcutsBehind[0]}", ` +
        `${shortcutsBehind[1]} boxes open`);
    }
    await page.keyboard.type('9');
    await page.keyboard.down('Shift');
    await page.keyboard.press('Tab');
    await page.keyboard.up('Shift');
    await page.keyboard.type('9');
    const behindBox = await page.$eval('#IDC_ACROSS', (input) => input.value);
    await page.keyboard.press('Escape');
    const focused = await page.evaluate(() => document.activeElement.id);
    if (behindBox !== '12' || focused !== 'IDC_ACROSS') {
      problems.push(`with a box open the keys made W "${behindBox}"; the focus went ` +
        `back to "${focused}"`);
    }
    await act(page, 'type IDC_ACROSS 2000');
    await act(page, 'type IDC_DOWN 2000');
    const start = Date.now();
    await (await menuEntry(page, 'Copy Link')).click();
    const said = await page.waitForSelector('.box', { timeout: 5000 })
      .then((box) => box.evaluate((b) => b.innerText)).catch(() => 'no box');
    if (!said.includes('too large for a link') || Date.now() - start > 1500) {
      problems.push(`Copy Link on 2000 x 2000 cells with Phase: "${said}" after ` +
        `${Date.now() - start} ms`);
    }
    await page.keyboard.press('Escape');
    await act(page, 'type IDC_ACROSS 11');
    await page.keyboard.press('Escape');
    await page.keyboard.type('7');
    const afterEnd = await page.$eval('#IDC_ACROSS', (input) => input.value);
    if (afterEnd !== '11') {
      problems.push(`after the end the keys made W "${afterEnd}"`);
    }
    problems.push(...page.torvelleErrors);

    // A program cut short in its download.
    // The page's files, without the build trees beside them.
    const root = path.resolve(site);
    fs.cpSync(root, copy, { recursive: true,
      filter: (from) => !/^[/\\]cmake(-mt)?([/\\]|$)/.test(from.slice(root.length)) });
    fs.truncateSync(path.join(copy, 'torvelle.wasm'), 1000);
    broken = await serve(copy);
    const failing = await context.newPage();
    await failing.goto(`http://127.0.0.1:${broken.address().port}/index.html?pump=manual`);
    const readyAs = await failing.evaluate(() => window.torvelle.ready);
    const note = await failing.$eval('.ended', (n) => n.innerText).catch(() => '');
    if (readyAs !== false || !note.includes('Torvelle has stopped after an error')) {
      problems.push(`a broken program: ready ${readyAs}, the page says "${note}"`);
    }
  } finally {
    await context.close();
    broken?.close();
    fs.rmSync(copy, { recursive: true, force: true });
  }
  return problems;
}

// The page opened as a file says how to serve it; served by `make serve`'s server it is
// cross-origin isolated and runs. Full Screen (F11) and the frame rate from the menu, over the
// canvas and never in it.
async function runServedAndMenu(browser, site) {
  const problems = [];
  const context = await browser.createBrowserContext();
  const server = spawn('python3', [path.join(path.dirname(new URL(import.meta.url).pathname),
    '../../hosts/web/serve.py'), '--dir', site, '--port', '0']);
  try {
    const fromFile = await context.newPage();
    const errors = [];
    fromFile.on('pageerror', (error) => errors.push(error.message));
    await fromFile.goto('file://' + path.resolve(site, 'index.html'));
    const notice = await fromFile.$eval('#served-notice', (n) => (n.hidden ? '' : n.innerText));
    if (!notice.includes('make serve')) {
      problems.push(`opened as a file, the page says: "${notice}"`);
    }
    problems.push(...errors);

    const address = await new Promise((resolve, reject) => {
      server.stdout.once('data', (data) => resolve(data.toString().trim()));
      server.once('exit', (code) => reject(new Error(`serve.py ended (${code})`)));
    });
    const page = await openPage(browser, address.replace(/\/$/, ''), 608, 582, context, true);
    if (!(await page.evaluate(() => window.crossOriginIsolated))) {
      problems.push('the page served by serve.py is not cross-origin isolated');
    }
    await (await menuEntry(page, 'Frame Rate')).click();
    await new Promise((resolve) => setTimeout(resolve, 1300));
    const readout = await page.$eval('.readout', (r) => (r.hidden ? '' : r.textContent));
    if (!/^fps \d+\.\d frame \d+\.\d\d ms$/.test(readout)) {
      problems.push(`frame rate readout: "${readout}"`);
    }
    const before = await canvasPixels(page);
    await page.evaluate(() => { window.torvelleFull = []; document.addEventListener(
      'fullscreenchange', () => window.torvelleFull.push(Boolean(document.fullscreenElement))); });
    await page.keyboard.press('F11');
    await page.waitForFunction(() => window.torvelleFull.length === 1, { timeout: 3000 }).catch(() => {});
    await page.keyboard.press('Escape');
    await page.waitForFunction(() => window.torvelleFull.length === 2, { timeout: 3000 }).catch(() => {});
    const changes = await page.evaluate(() => window.torvelleFull);
    if (changes.join() !== 'true,false') {
      problems.push(`F11 then Esc: full screen went ${changes.join(', ') || 'nowhere'}`);
    }
    if (await page.$('.ended')) {
      problems.push('Esc in full screen ended the program');
    }
    if (before.width !== 546) {
      problems.push(`the canvas is ${before.width} wide with the readout on`);
    }
    problems.push(...page.torvelleErrors);
  } catch (error) {
    problems.push(error.message);
  } finally {
    server.kill();
    await context.close();
  }
  return problems;
}

// A field whose frame takes far longer than the browser's frame: the menu still opens, its
// file chooser too, and Esc still reaches the page.
async function runSlowField(browser, origin) {
  const problems = [];
  const context = await browser.createBrowserContext();
  try {
    const page = await openPage(browser, origin, 1200, 900, context, true);
    await makeSlow(page);
    const frameMs = await page.evaluate(() => {
      const start = performance.now();
      window.torvelle.paint(1);
      return performance.now() - start;
    });
    const started = Date.now();
    await page.click('#IDC_CANVAS', { button: 'right' });
    await page.waitForSelector('#menu:not([hidden])', { timeout: 2 * frameMs + 1000 });
    const [chooser] = await Promise.all([
      page.waitForFileChooser({ timeout: 2 * frameMs + 2000 }),
      page.$$('#menu div').then((entries) => entries.at(-1).click())]);
    await chooser.cancel();
    const answered = Date.now() - started;
    const before = await page.evaluate(() => window.torvelle.frames());
    await new Promise((resolve) => setTimeout(resolve, 4 * frameMs + 500));
    if ((await page.evaluate(() => window.torvelle.frames())) === before) {
      problems.push('the field stopped');
    }
    await page.keyboard.press('Escape');
    await page.waitForSelector('.ended', { timeout: 2 * frameMs + 1000 });
    console.log(`     a frame of ${frameMs.toFixed(0)} ms; menu and file chooser within ${answered} ms`);
    problems.push(...page.torvelleErrors);
  } catch (error) {
    problems.push(error.message);
  } finally {
    await context.close();
  }
  return problems;
}

async function makeSlow(page) {
  for (const line of ['type IDC_ACROSS 1000', 'type IDC_DOWN 1000', 'type IDC_LEN 1e999',
    'click IDC_TAIL', 'click IDC_CROSS']) {
    await act(page, line);
  }
}

// The isolated page runs the threaded program: the slow field's frames are drawn on its
// helper thread, so the page answers within 200 ms however long a frame takes, Esc included,
// and the frames it shows keep coming.
async function runIsolatedSlowField(browser, origin) {
  const problems = [];
  const context = await browser.createBrowserContext();
  try {
    const page = await openPage(browser, origin, 1200, 900, context, true);
    const program = await page.evaluate(() => ({
      isolated: window.crossOriginIsolated,
      wasm: performance.getEntriesByType('resource').map((e) => e.name.split('/').pop())
        .filter((name) => name.endsWith('.wasm')),
    }));
    if (!program.isolated || program.wasm.join() !== 'torvelle-mt.wasm') {
      problems.push(`isolated page: crossOriginIsolated ${program.isolated}, loaded ${program.wasm}`);
    }
    if (page.workers().length < 2) {
      problems.push(`the threaded program runs ${page.workers().length} workers`);
    }
    await makeSlow(page);
    // How late the page's main thread answers, measured in the page (a timer every 20 ms, and
    // the context menu's and Esc's events from their arrival to their handling), so that the
    // test's own round trips do not count.
    const framesBefore = await page.evaluate(() => window.torvelle.frames());
    await page.evaluate(() => {
      window.torvelleLate = { timer: 0, menu: -1, esc: -1, escAt: 0 };
      let due = performance.now() + 20;
      window.torvelleTicks = setInterval(() => {
        const now = performance.now();
        window.torvelleLate.timer = Math.max(window.torvelleLate.timer, now - due);
        due = now + 20;
      }, 20);
      document.addEventListener('contextmenu', (event) => {
        window.torvelleLate.menu = performance.now() - event.timeStamp;
      }, true);
      document.addEventListener('keydown', (event) => {
        if (event.key === 'Escape') {
          window.torvelleLate.escAt = event.timeStamp;
        }
      }, true);
      // Esc's time runs until the program has ended and says so.
      new MutationObserver(() => {
        if (window.torvelleLate.esc < 0 && document.querySelector('.ended')) {
          window.torvelleLate.esc = performance.now() - window.torvelleLate.escAt;
        }
      }).observe(document.body, { childList: true, subtree: true });
    });
    await new Promise((resolve) => setTimeout(resolve, 3000));
    const frames = await page.evaluate(() => window.torvelle.frames()) - framesBefore;
    await page.click('#IDC_CANVAS', { button: 'right' });
    await page.waitForSelector('#menu:not([hidden])', { timeout: 2000 });
    await page.keyboard.press('Escape');  // closes the menu
    await page.keyboard.press('Escape');
    await page.waitForSelector('.ended', { timeout: 2000 });
    const late = await page.evaluate(() => window.torvelleLate);
    const [timer, menu, esc] = [late.timer, late.menu, late.esc].map((ms) => Math.round(ms));
    console.log(`     the page answered at most ${timer} ms late, the menu ${menu} ms after its ` +
      `input, and Esc ended the program in ${esc} ms; ${frames} frames painted in the 3 s`);
    if (!(timer <= 200 && menu >= 0 && menu <= 200 && esc >= 0 && esc <= 200)) {
      problems.push(`answers: timer ${timer} ms late, menu ${menu} ms, Esc ${esc} ms`);
    }
    if (frames < 1) {
      problems.push('no frame painted in 3 s');
    }
    problems.push(...page.torvelleErrors);
  } catch (error) {
    problems.push(error.message);
  } finally {
    await context.close();
  }
  return problems;
}

// The frame time of the page on one thread and, isolated, on its threads, beside the script
// host's in the same run (medians of three), the CPU time of those frames on all their threads,
// and the live pump's frames a second for the big case.
async function measure(browser, origin, isolatedOrigin) {
  const rows = [
    { name: 'start-up field (11 x 11), 546 x 572 canvas', width: 608, height: 582, script: [],
      nativeFrames: 5000 },
    { name: '1000 x 1000, 1920 x 1080 canvas', width: 1982, height: 1090,
      script: ['type IDC_ACROSS 1000', 'type IDC_DOWN 1000'], nativeFrames: 100 },
  ];
  for (const row of rows) {
    const pages = [];
    for (const at of [origin, isolatedOrigin]) {
      const context = await browser.createBrowserContext();
      const page = await openPage(browser, at, row.width, row.height, context);
      for (const line of row.script) {
        await act(page, line);
      }
      pages.push({ page, context, runs: [] });
    }
    const native = [];
    for (let i = 0; i < 3; ++i) {
      for (const p of pages) {
        // A few frames first, so that the law's tables and the buffers are made.
        const own = await p.page.evaluate(() => {
          window.torvelle.measure(10);
          const result = window.torvelle.measure(100);
          window.torvelle.measure(10, true);
          return result;
        });
        const cpu = workerCpuMs(browser);
        const aheadMs = await p.page.evaluate(() => window.torvelle.measure(100, true).frameMs);
        p.runs.push({ ...own, aheadMs, aheadCpuMs: (workerCpuMs(browser) - cpu) / 100 });
      }
      native.push(nativeFrameMs([`resize ${row.width} ${row.height}`,
        ...row.script.map((line) => line.replace(/^type/, 'text'))], row.nativeFrames));
    }
    const nativeMs = median(native.map((n) => n.ms));
    const nativeCpuMs = median(native.map((n) => n.cpuMs));
    const figures = pages.map((p) => {
      const frame = median(p.runs.map((r) => r.frameMs));
      const copy = median(p.runs.map((r) => r.showMs));
      return `${frame.toFixed(2)} ms a frame (${(frame / nativeMs).toFixed(2)}x; copy to the ` +
        `canvas ${copy.toFixed(2)} ms)`;
    });
    // Isolated, the live pump draws each frame ahead on the helper thread while the page puts
    // the last one into the canvas.
    const ahead = median(pages[1].runs.map((r) => r.aheadMs));
    // And what those frames cost in CPU time, on all the program's threads.
    const aheadCpu = median(pages[1].runs.map((r) => r.aheadCpuMs));
    console.log(`${row.name}: script host ${nativeMs.toFixed(2)} ms; page on one thread ` +
      `${figures[0]}; isolated, threaded ${figures[1]}, drawn ahead as the live pump ` +
      `draws ${ahead.toFixed(2)} ms a frame (${(ahead / nativeMs).toFixed(2)}x); CPU time a ` +
      `frame: the script host's threads ${nativeCpuMs.toFixed(2)} ms, the isolated page's ` +
      `workers ${aheadCpu.toFixed(2)} ms drawn ahead`);
    for (const p of pages) {
      await p.context.close();
    }
  }
  // The big case live: Dash, Dot and Cross, the pump as the browser drives it.
  for (const [at, name] of [[origin, 'one thread'], [isolatedOrigin, 'isolated, threaded']]) {
    const context = await browser.createBrowserContext();
    const page = await openPage(browser, at, 1982, 1090, context, true);
    for (const line of ['type IDC_ACROSS 1000', 'type IDC_DOWN 1000', 'click IDC_DOT',
      'click IDC_CROSS']) {
      await act(page, line);
    }
    await new Promise((resolve) => setTimeout(resolve, 1000));
    const before = await page.evaluate(() => [window.torvelle.frames(), performance.now()]);
    await new Promise((resolve) => setTimeout(resolve, 4000));
    const after = await page.evaluate(() => [window.torvelle.frames(), performance.now()]);
    console.log(`big case live (1000 x 1000, Dash + Dot + Cross, 1920 x 1080), ${name}: ` +
      `${((after[0] - before[0]) * 1000 / (after[1] - before[1])).toFixed(1)} fps`);
    await context.close();
  }
}

const server = await serve(site);
const origin = `http://127.0.0.1:${server.address().port}`;
const isolatedServer = await serve(site, true);
const isolatedOrigin = `http://127.0.0.1:${isolatedServer.address().port}`;
// Chromium will not start as root with its sandbox; anyone else keeps it.
const asRoot = process.getuid?.() === 0;
const browser = await puppeteer.launch({ executablePath: chromium, headless: true,
  args: [...(asRoot ? ['--no-sandbox'] : []), '--force-device-scale-factor=1', '--disable-gpu'] });
let failed = 0;
try {
  if (args.includes('--measure')) {
    await measure(browser, origin, isolatedOrigin);
  } else {
    const runs = cases.flatMap((c) => [[c, origin, c.name],
      ...(c.isolatedToo ? [[c, isolatedOrigin, c.name + ', threaded (isolated)']] : []),
      ...(c.aheadToo ? [[c, isolatedOrigin, c.name + ', threaded, drawn ahead', true]] : [])]);
    for (const [testCase, at, name, ahead] of runs.filter(([, , name]) => name.includes(only))) {
      const problems = await runCase(browser, at, testCase, ahead);
      console.log(`${problems.length === 0 ? 'ok  ' : 'FAIL'} ${name}`);
      problems.forEach((problem) => console.log('     ' + problem));
      failed += problems.length > 0 ? 1 : 0;
    }
    for (const [name, check] of [['presets in the browser\'s storage', runPresets],
      ['two tabs share the presets and lose none', runTwoTabs],
      ['about box, help page, Esc', runWaysOut],
      ['Save Frame downloads the desktop\'s PNG bytes', runSaveFrame],
      ['Copy Link and the page it opens', runShareLink],
      ['bad links start from the defaults with a note', runBadLinks],
      ['GIF and WebM recordings', runRecordings],
      ['long pastes, keys behind a box and after the end, a program that fails',
        (b) => runInputAndFaults(b, origin, site)],
      ['served isolated or opened as a file; full screen and frame rate', (b) => runServedAndMenu(b, site)],
      ['a slow field keeps the page answering', runSlowField],
      ['isolated, threaded: a slow field, answers within 200 ms',
        (b) => runIsolatedSlowField(b, isolatedOrigin)]].filter(([name]) => name.includes(only))) {
      // A check that throws fails, and the others still run.
      const problems = await check(browser, origin).catch((error) => [`${error.message}`]);
      console.log(`${problems.length === 0 ? 'ok  ' : 'FAIL'} ${name}`);
      problems.forEach((problem) => console.log('     ' + problem));
      failed += problems.length > 0 ? 1 : 0;
    }
  }
} finally {
  await browser.close();
  server.close();
  isolatedServer.close();
}
process.exit(failed > 0 ? 1 : 0);
