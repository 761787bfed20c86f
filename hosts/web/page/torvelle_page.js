'use strict';
// The page of the web host: it shows what the program sends (library_torvelle.js calls the
// functions of `page`) and hands the user's actions to the program (the tv_ functions of
// web_main.cpp). The program's current directory is /presets, kept in the browser's IndexedDB.
//
// ?pump=manual leaves the pump off: frames are painted only through window.torvelle.paint(n),
// for tests and measurements.
(function () {
  const Kind = { Push: 0, MultiLinePush: 1, Check: 2, Edit: 3, DigitEdit: 4, SlotEdit: 5,
    Label: 6, RightLabel: 7, Group: 8, Frame: 9 };
  const IDC_SLOT = 1012;
  const IDM_ABOUTBOX = 16;
  const PRESET_DIR = '/presets';
  const manualPump = new URLSearchParams(location.search).get('pump') === 'manual';

  const root = document.getElementById('window');
  const menu = document.getElementById('menu');
  const fileInput = document.getElementById('preset-file');
  const controls = new Map();  // id -> { kind, element, input }
  let canvas = null;
  let context = null;
  let aboutEntry = 'About Torvelle !';
  let tv = null;  // the program's functions, once it runs
  let modals = 0;
  let ended = false;
  let frameRequest = 0;
  let putMs = 0;  // the last frame's putImageData
  let resolveReady;
  const ready = new Promise((resolve) => { resolveReady = resolve; });

  function place(element, left, top, right, bottom) {
    element.style.left = left + 'px';
    element.style.top = top + 'px';
    // A window made much smaller than the template can leave a control with a negative size.
    element.style.width = Math.max(0, right - left) + 'px';
    element.style.height = Math.max(0, bottom - top) + 'px';
  }

  function showCheck(input, state) {
    // Checked (1) or indeterminate (2) counts as set; 2 shows as indeterminate, 3 as checked.
    input.indeterminate = (state & 3) === 2;
    input.checked = (state & 3) !== 0;
  }

  // ---- What the program sends ----

  const page = {};

  page.menuText = function (text) {
    aboutEntry = text.replace('&', '');
  };

  page.makeControl = function (id, name, kind, text, check, left, top, right, bottom, tooltip) {
    let element;
    let input = null;
    switch (kind) {
      case Kind.Push:
      case Kind.MultiLinePush:
        element = document.createElement('button');
        element.type = 'button';
        element.textContent = text;
        element.addEventListener('click', () => tv.click(id));
        break;
      case Kind.Check: {
        element = document.createElement('label');
        element.className = 'check';
        const caption = document.createElement('span');
        caption.textContent = text;
        input = document.createElement('input');
        input.type = 'checkbox';
        showCheck(input, check);
        // The browser has toggled the box; the program toggles its own state and sends it back.
        input.addEventListener('change', () => tv.click(id));
        element.append(caption, input);
        break;
      }
      case Kind.Edit:
      case Kind.DigitEdit:
      case Kind.SlotEdit:
        element = input = document.createElement('input');
        input.type = 'text';
        input.value = text;
        input.spellcheck = false;
        input.autocomplete = 'off';
        if (kind === Kind.SlotEdit) {
          input.readOnly = true;
          input.classList.add('slot');
        }
        input.addEventListener('beforeinput', (event) => {
          // Typed characters the box refuses never reach it; pasting and deleting are editing.
          if (kind === Kind.SlotEdit || !event.data ||
              (event.inputType !== 'insertText' && event.inputType !== 'insertCompositionText')) {
            return;
          }
          for (const ch of event.data) {
            const code = ch.codePointAt(0);
            if (!tv.accepts(id, code < 0x80 ? code : 0)) {
              event.preventDefault();
              return;
            }
          }
        });
        // Every change of the text, one per keystroke, runs the box's handler.
        input.addEventListener('input', () => tv.userEdited(id, input.value));
        break;
      case Kind.Label:
      case Kind.RightLabel:
        element = document.createElement('div');
        element.className = kind === Kind.Label ? 'label' : 'rightlabel';
        element.textContent = text;
        break;
      case Kind.Group: {
        element = document.createElement('fieldset');
        element.className = 'group';
        const legend = document.createElement('legend');
        legend.textContent = text;
        element.append(legend);
        break;
      }
      case Kind.Frame:
        element = canvas = document.createElement('canvas');
        canvas.width = 0;
        canvas.height = 0;
        context = canvas.getContext('2d', { alpha: false });
        canvas.addEventListener('pointerdown', onPointerDown);
        canvas.addEventListener('pointermove', onPointerMove);
        break;
      default:
        return;
    }
    element.classList.add('control');
    element.id = name;
    if (tooltip) {
      element.title = tooltip;
    }
    // Earlier controls lie above later ones, so the group box stays beneath what it frames.
    element.style.zIndex = String(1000 - controls.size);
    place(element, left, top, right, bottom);
    controls.set(id, { kind, element, input });
    root.append(element);
  };

  page.syncControl = function (id, text, check, left, top, right, bottom) {
    const control = controls.get(id);
    if (!control) {
      return;  // during the start-up, before the elements exist
    }
    const { kind, element, input } = control;
    place(element, left, top, right, bottom);
    if (kind === Kind.Edit || kind === Kind.DigitEdit || kind === Kind.SlotEdit) {
      // An unchanged text keeps the caret where the user put it; a text the program sets shows
      // from its start.
      if (input.value !== text) {
        input.value = text;
        if (document.activeElement === input) {
          input.setSelectionRange(0, 0);
        }
        input.scrollLeft = 0;
      }
    } else if (kind === Kind.Check) {
      element.firstChild.textContent = text;
      showCheck(input, check);
    } else if (kind === Kind.Group) {
      element.firstChild.textContent = text;
    } else if (kind !== Kind.Frame && element.textContent !== text) {
      element.textContent = text;
    }
  };

  let plainFrame = null;  // the two-thread program's frames, copied out of shared memory
  page.showFrame = function (pixels, width, height) {
    if (!pixels) {
      // The frame is gone: the canvas shows empty.
      canvas.width = 0;
      canvas.height = 0;
      return;
    }
    const start = performance.now();
    if (canvas.width !== width || canvas.height !== height) {
      canvas.width = width;
      canvas.height = height;
    }
    if (pixels.buffer instanceof ArrayBuffer) {
      context.putImageData(new ImageData(pixels, width, height), 0, 0);
    } else {
      // The two-thread program's memory is shared, which ImageData refuses: copy the frame into
      // a plain buffer first, kept from frame to frame.
      if (!plainFrame || plainFrame.width !== width || plainFrame.height !== height) {
        plainFrame = new ImageData(width, height);
      }
      plainFrame.data.set(pixels);
      context.putImageData(plainFrame, 0, 0);
    }
    putMs = performance.now() - start;
  };

  // A box over the page; the pump stands still while one is open. Returns its parts.
  function openBox(caption, className) {
    const modal = document.createElement('div');
    modal.className = 'modal';
    const box = document.createElement('div');
    box.className = 'box ' + className;
    box.setAttribute('role', 'dialog');
    box.setAttribute('aria-modal', 'true');
    const title = document.createElement('div');
    title.className = 'caption';
    title.textContent = caption;
    const body = document.createElement('div');
    body.className = 'body';
    box.append(title, body);
    modal.append(box);
    document.body.append(modal);
    ++modals;
    stopPump();
    let closed = false;
    const close = () => {
      if (closed) {
        return;
      }
      closed = true;
      modal.remove();
      --modals;
      startPump();
    };
    modal.torvelleClose = close;
    return { box, body, close };
  }

  function closeTopBox() {
    const open = document.querySelectorAll('.modal');
    if (open.length === 0) {
      return false;
    }
    open[open.length - 1].torvelleClose();
    return true;
  }

  page.messageBox = function (caption, text) {
    const { body, close } = openBox(caption, 'notice');
    const message = document.createElement('div');
    message.className = 'message';
    message.textContent = text;
    const buttons = document.createElement('div');
    buttons.className = 'buttons';
    const ok = document.createElement('button');
    ok.type = 'button';
    ok.textContent = 'OK';
    ok.addEventListener('click', close);
    buttons.append(ok);
    body.append(message, buttons);
    ok.focus();
  };

  let about = null;
  page.aboutBegin = function (caption, width, height) {
    about = openBox(caption, 'about');
    about.body.style.width = width + 'px';
    about.body.style.height = height + 'px';
  };
  page.aboutControl = function (id, kind, text, left, top, right, bottom) {
    let element;
    if (kind === Kind.Push || kind === Kind.MultiLinePush) {
      element = document.createElement('button');
      element.type = 'button';
      element.textContent = text;
      element.addEventListener('click', about.close);
    } else {
      element = document.createElement('div');
      element.className = kind === Kind.RightLabel ? 'rightlabel' : 'label';
      element.textContent = text;
    }
    element.classList.add('control');
    place(element, left, top, right, bottom);
    about.body.append(element);
  };
  page.aboutShow = function () {
    const ok = about.body.querySelector('button');
    if (ok) {
      ok.focus();
    }
    about = null;
  };

  page.openPage = function (path) {
    window.open(path, '_blank', 'noopener');
  };

  page.quit = function (exitCode) {
    ended = true;
    stopPump();
    const note = document.createElement('div');
    note.className = 'modal ended';
    const box = document.createElement('div');
    box.className = 'box';
    const message = document.createElement('div');
    message.className = 'message';
    message.textContent = 'Torvelle has ended' + (exitCode ? ' (exit code ' + exitCode + ')' : '') +
        '. Reload the page to start it again.';
    box.append(message);
    note.append(box);
    document.body.append(note);
  };

  // ---- The pump: one step and one frame each time the browser paints ----

  function paintOnce() {
    tv.pixelScale(window.devicePixelRatio || 1);
    tv.paint();
  }

  function onFrame() {
    frameRequest = 0;
    if (modals === 0 && !ended) {
      paintOnce();
      startPump();
    }
  }

  function startPump() {
    if (tv && !manualPump && modals === 0 && !ended && frameRequest === 0) {
      frameRequest = requestAnimationFrame(onFrame);
    }
  }

  function stopPump() {
    if (frameRequest !== 0) {
      cancelAnimationFrame(frameRequest);
      frameRequest = 0;
    }
  }

  // ---- The user's actions on the window ----

  function clientPoint(event) {
    const bounds = root.getBoundingClientRect();
    return [Math.floor(event.clientX - bounds.left), Math.floor(event.clientY - bounds.top)];
  }

  function onPointerDown(event) {
    if (event.button !== 0) {
      return;
    }
    // A drag keeps the pointer until the button is released, also beyond the canvas.
    canvas.setPointerCapture(event.pointerId);
    const [x, y] = clientPoint(event);
    tv.pointer(1, x, y);
  }

  function onPointerMove(event) {
    const [x, y] = clientPoint(event);
    tv.pointer(event.buttons & 1, x, y);
  }

  function sendSize() {
    tv.size(document.visibilityState === 'hidden' ? 1 : 0, Math.max(1, window.innerWidth),
            Math.max(1, window.innerHeight));
  }

  document.addEventListener('keydown', (event) => {
    if (!tv || ended || event.isComposing) {
      return;
    }
    if (event.key === 'Escape') {
      event.preventDefault();
      if (!closeTopBox() && !hideMenu()) {
        tv.key(1);
      }
    } else if (event.key === 'Enter') {
      if (modals > 0) {
        event.preventDefault();
        closeTopBox();
      } else if (event.target.tagName !== 'BUTTON') {
        tv.key(0);
      }
    }
  });

  // ---- Presets in the browser's storage ----

  // Writes the storage back to IndexedDB; a second request while one runs is run after it.
  let persisting = false;
  let persistAgain = false;
  function persist() {
    if (persisting) {
      persistAgain = true;
      return;
    }
    persisting = true;
    Module.FS.syncfs(false, (error) => {
      persisting = false;
      if (error) {
        console.warn('Torvelle: the presets could not be kept in the browser\'s storage', error);
      }
      if (persistAgain) {
        persistAgain = false;
        persist();
      }
    });
  }

  function isFile(name) {
    const found = Module.FS.analyzePath(PRESET_DIR + '/' + name);
    return found.exists && Module.FS.isFile(found.object.mode);
  }

  function slotText() {
    return controls.get(IDC_SLOT).input.value;
  }

  function downloadPreset() {
    const name = slotText() + '.torvelle';
    if (!isFile(name)) {
      return;
    }
    const bytes = Module.FS.readFile(PRESET_DIR + '/' + name);
    const link = document.createElement('a');
    link.href = URL.createObjectURL(new Blob([bytes], { type: 'text/plain' }));
    link.download = name;
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(link.href), 10000);
  }

  // The slot a file goes to: N for a file named N.torvelle when slot N is free, otherwise the
  // lowest free slot from 1; a stored preset is never replaced. Null when every slot is taken.
  function slotForFile(fileName) {
    const match = /^(\d{1,3})\.torvelle$/i.exec(fileName);
    if (match && !Module.FS.analyzePath(PRESET_DIR + '/' + Number(match[1]) + '.torvelle').exists) {
      return Number(match[1]);
    }
    for (let slot = 1; slot <= 999; ++slot) {
      if (!Module.FS.analyzePath(PRESET_DIR + '/' + slot + '.torvelle').exists) {
        return slot;
      }
    }
    return null;
  }

  // Stores the file's bytes, as they are, in a slot and loads it as > would.
  async function loadPresetFile(file) {
    const bytes = new Uint8Array(await file.arrayBuffer());
    const slot = slotForFile(file.name);
    if (slot === null) {
      page.messageBox('Torvelle', 'Every slot from 1 to 999 holds a preset: delete one with X, ' +
          'then load the file again.');
      return null;
    }
    const name = slot + '.torvelle';
    const temporary = PRESET_DIR + '/.' + name + '.upload.tmp';
    Module.FS.writeFile(temporary, bytes);
    Module.FS.rename(temporary, PRESET_DIR + '/' + name);
    tv.loadPreset(slot);
    persist();
    return slot;
  }

  fileInput.addEventListener('change', () => {
    if (fileInput.files.length > 0) {
      loadPresetFile(fileInput.files[0]);
    }
    fileInput.value = '';
  });
  document.addEventListener('dragover', (event) => event.preventDefault());
  document.addEventListener('drop', (event) => {
    event.preventDefault();
    const file = event.dataTransfer.files[0];
    if (tv && !ended && file) {
      loadPresetFile(file);
    }
  });

  // ---- The context menu: about box, preset download and upload ----

  function hideMenu() {
    if (menu.hidden) {
      return false;
    }
    menu.hidden = true;
    return true;
  }

  function menuEntry(text, action) {
    const entry = document.createElement('div');
    entry.textContent = text;
    if (action) {
      entry.addEventListener('click', () => {
        hideMenu();
        action();
      });
    } else {
      entry.className = 'off';
    }
    menu.append(entry);
  }

  document.addEventListener('contextmenu', (event) => {
    if (!tv || ended || modals > 0) {
      return;
    }
    event.preventDefault();
    menu.replaceChildren();
    menuEntry(aboutEntry, () => tv.systemCommand(IDM_ABOUTBOX));
    menu.append(document.createElement('hr'));
    const name = slotText() + '.torvelle';
    menuEntry(isFile(name) ? 'Download preset ' + name : 'Download preset (this slot is empty)',
              isFile(name) ? downloadPreset : null);
    menuEntry('Load preset file...', () => fileInput.click());
    menu.style.left = event.clientX + 'px';
    menu.style.top = event.clientY + 'px';
    menu.hidden = false;
  });
  document.addEventListener('pointerdown', (event) => {
    if (!menu.contains(event.target)) {
      hideMenu();
    }
  }, true);

  // ---- Start ----

  window.Module = {
    torvellePage: page,
    preRun: [function () {
      // The program's current directory lives in IndexedDB: read it in before the start-up
      // looks for 0.torvelle.
      const FS = Module.FS;
      FS.mkdir(PRESET_DIR);
      FS.mount(FS.filesystems.IDBFS, {}, PRESET_DIR);
      FS.chdir(PRESET_DIR);
      Module.addRunDependency('presets');
      FS.syncfs(true, (error) => {
        if (error) {
          console.warn('Torvelle: no browser storage; presets last as long as the page', error);
        }
        Module.removeRunDependency('presets');
      });
    }],
    postRun: [function () {
      const c = Module.cwrap;
      tv = {
        paint: c('tv_paint', null, []),
        lastShowMs: c('tv_last_show_ms', 'number', []),
        size: c('tv_size', null, ['number', 'number', 'number']),
        pointer: c('tv_pointer', null, ['number', 'number', 'number']),
        pixelScale: c('tv_pixel_scale', null, ['number']),
        key: c('tv_key', null, ['number']),
        systemCommand: c('tv_system_command', null, ['number']),
        click: c('tv_click', null, ['number']),
        accepts: c('tv_accepts', 'number', ['number', 'number']),
        userEdited: c('tv_user_edited', null, ['number', 'string']),
        text: c('tv_text', 'string', ['number']),
        loadPreset: c('tv_load_preset', 'number', ['number']),
        frames: c('tv_frames', 'number', []),
        cellCount: c('tv_cell_count', 'number', []),
        cellVectors: c('tv_cell_vectors', 'number', []),
      };
      // Every click may have stored or deleted a preset: the storage follows.
      root.addEventListener('click', (event) => {
        if (event.target.tagName === 'BUTTON') {
          persist();
        }
      });
      window.addEventListener('resize', sendSize);
      document.addEventListener('visibilitychange', sendSize);
      sendSize();
      startPump();
      resolveReady();
    }],
  };

  // For tests and measurements.
  window.torvelle = {
    ready,
    paint(count) {
      for (let i = 0; i < count; ++i) {
        paintOnce();
      }
    },
    // Paints `count` frames back to back; the mean milliseconds per frame of the whole paint
    // (step, drawing and copy to the canvas), of the copy alone, and of its putImageData.
    measure(count) {
      let total = 0;
      let show = 0;
      let put = 0;
      for (let i = 0; i < count; ++i) {
        const start = performance.now();
        paintOnce();
        total += performance.now() - start;
        show += tv.lastShowMs();
        put += putMs;
      }
      return { frameMs: total / count, showMs: show / count, putMs: put / count };
    },
    frames: () => tv.frames(),
    // Every cell's velX and velY, in storage order.
    cellVectors() {
      const count = tv.cellCount();
      const at = tv.cellVectors() / 4;
      return Array.from(Module.HEAPF32.subarray(at, at + 2 * count));
    },
    text: (id) => tv.text(id),
    flushStorage: () => new Promise((resolve, reject) =>
      Module.FS.syncfs(false, (error) => (error ? reject(error) : resolve()))),
  };
})();
