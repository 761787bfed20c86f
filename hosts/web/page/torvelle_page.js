'use strict';
// The page of the web host: it shows what the program sends (library_torvelle.js calls the
// functions of `page`) and hands the user's actions to the program (the tv_ functions of
// web_main.cpp). The program's current directory is /presets, kept in the browser's IndexedDB.
//
// ?pump=manual leaves the pump off: frames are painted only through window.torvelle.paint(n),
// for tests and measurements.
//
// Besides the window's controls the page has the window's context menu (the about box, full
// screen, the frame rate, Save Frame, Record), the same shortcuts (F11, Ctrl+S, Ctrl+R, Esc),
// and the settings shared as a link: "Copy Link" puts the preset's text, compressed, into the
// address's fragment (#preset=...), and a page opened at such an address starts from it.
(function () {
  const Kind = { Push: 0, MultiLinePush: 1, Check: 2, Edit: 3, DigitEdit: 4, SlotEdit: 5,
    Label: 6, RightLabel: 7, Group: 8, Frame: 9 };
  const IDC_SLOT = 1012;
  const IDM_ABOUTBOX = 16;
  // A link's fragment: at most this many characters after '#', and a preset text that unpacks
  // to at most this many bytes; a longer one is refused rather than read.
  const LINK_PREFIX = 'preset=';
  const MAX_LINK_CHARS = 32768;
  const MAX_LINK_PRESET_BYTES = 1 << 20;
  // With Phase checked a preset holds a line of at least this many bytes for every cell.
  const MIN_PHASE_LINE_BYTES = 20;
  // A box holds at most this many characters, as the desktop's line edits do; a longer paste is
  // cut there.
  const MAX_BOX_CHARS = 32767;
  // A frame that takes longer than this leaves the page as long again for input before the next
  // one, up to MAX_PAUSE_MS: however slow the field, the page keeps answering between frames.
  const SLOW_FRAME_MS = 20;
  const MAX_PAUSE_MS = 1000;
  // A recording keeps at most one frame in each 20 ms, as the window's does.
  const RECORD_FRAME_MS = 20;
  const PRESET_DIR = '/presets';
  const manualPump = new URLSearchParams(location.search).get('pump') === 'manual';

  const root = document.getElementById('window');
  const menu = document.getElementById('menu');
  const fileInput = document.getElementById('preset-file');
  const toast = document.getElementById('toast');
  const readout = document.createElement('div');
  readout.className = 'readout';
  readout.hidden = true;
  const recordDot = document.createElement('div');
  recordDot.className = 'record-dot';
  recordDot.hidden = true;
  const controls = new Map();  // id -> { kind, element, input }
  let canvas = null;
  let context = null;
  let aboutEntry = 'About Torvelle !';
  let tv = null;  // the program's functions, once it runs
  let modals = 0;
  // A link that came while a box was open, applied when the last box closes.
  let linkWaiting = false;
  let ended = false;
  let frameRequest = 0;
  let pauseTimer = 0;
  let putMs = 0;  // the last frame's putImageData
  let frameRateOn = false;
  let recording = null;  // { name, frame(pixels, width, height), finish() -> Promise<Blob> }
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
        input.maxLength = MAX_BOX_CHARS;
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
        input.addEventListener('input', () => {
          if (input.value.length > MAX_BOX_CHARS) {
            input.value = input.value.slice(0, MAX_BOX_CHARS);
          }
          tv.userEdited(id, input.value);
        });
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
    if (kind === Kind.Frame) {
      root.append(readout, recordDot);
      placeOverlays(left, top, right);
    }
  };

  // The frame-rate readout in the canvas's top left corner, the recording's dot in its top
  // right: over the canvas, never in its pixels.
  function placeOverlays(left, top, right) {
    readout.style.left = left + 'px';
    readout.style.top = top + 'px';
    recordDot.style.left = Math.max(left, right - 18) + 'px';
    recordDot.style.top = (top + 6) + 'px';
  }

  page.syncControl = function (id, text, check, left, top, right, bottom) {
    const control = controls.get(id);
    if (!control) {
      return;  // during the start-up, before the elements exist
    }
    const { kind, element, input } = control;
    place(element, left, top, right, bottom);
    if (kind === Kind.Frame) {
      placeOverlays(left, top, right);
    }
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

  let plainFrame = null;  // the threaded program's frames, copied out of shared memory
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
      // The threaded program's memory is shared, which ImageData refuses: copy the frame into
      // a plain buffer first, kept from frame to frame.
      if (!plainFrame || plainFrame.width !== width || plainFrame.height !== height) {
        plainFrame = new ImageData(width, height);
      }
      plainFrame.data.set(pixels);
      context.putImageData(plainFrame, 0, 0);
    }
    putMs = performance.now() - start;
    if (recording) {
      recording.frame(pixels, width, height);
    }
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
    // As in the window, a box takes all input until it closes, the keyboard's too; the focus
    // goes back where it was.
    const focused = document.activeElement;
    ++modals;
    root.inert = true;
    stopPump();
    let closed = false;
    const close = () => {
      if (closed) {
        return;
      }
      closed = true;
      modal.remove();
      if (--modals === 0 && !ended) {
        root.inert = false;
        if (focused && focused.isConnected) {
          focused.focus();
        }
        if (linkWaiting) {
          linkWaiting = false;
          applyLink();
        }
      }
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
    choiceBox(caption, text, { OK: null });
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
    root.inert = true;
    stopPump();
    // Esc ends a recording with its file, as in the window.
    stopRecording();
    endedNote('Torvelle has ended' + (exitCode ? ' (exit code ' + exitCode + ')' : '') +
        '. Reload the page to start it again.');
  };

  // The program has stopped by a fault of its own (a trap, an abort, a program that did not
  // load): nothing more goes into it, and the page says so.
  function stopped(reason) {
    if (ended) {
      return;
    }
    ended = true;
    root.inert = true;
    stopPump();
    console.error('Torvelle stopped:', reason);
    endedNote('Torvelle has stopped after an error (' + String(reason).slice(0, 200) +
        '). Reload the page to start it again.');
    resolveReady(false);
  }

  function endedNote(text) {
    const note = document.createElement('div');
    note.className = 'modal ended';
    const box = document.createElement('div');
    box.className = 'box';
    const message = document.createElement('div');
    message.className = 'message';
    message.textContent = text;
    box.append(message);
    note.append(box);
    document.body.append(note);
  }

  // ---- The pump: one step and one frame each time the browser paints ----

  function paintOnce() {
    tv.pixelScale(window.devicePixelRatio || 1);
    // The live pump never waits for a frame being drawn ahead; a test's pump paints every turn.
    if (tv.paint(manualPump ? 0 : 1) && frameRateOn) {
      readout.textContent = tv.frameRateText() +
          (window.crossOriginIsolated ? '' : ' (one thread: not isolated)');
    }
  }

  function onFrame() {
    frameRequest = 0;
    if (modals === 0 && !ended) {
      const start = performance.now();
      paintOnce();
      const spent = performance.now() - start;
      if (spent > SLOW_FRAME_MS) {
        pauseTimer = setTimeout(() => {
          pauseTimer = 0;
          startPump();
        }, Math.min(spent, MAX_PAUSE_MS));
      } else {
        startPump();
      }
    }
  }

  function startPump() {
    if (tv && !manualPump && modals === 0 && !ended && frameRequest === 0 && pauseTimer === 0) {
      frameRequest = requestAnimationFrame(onFrame);
    }
  }

  function stopPump() {
    if (frameRequest !== 0) {
      cancelAnimationFrame(frameRequest);
      frameRequest = 0;
    }
    if (pauseTimer !== 0) {
      clearTimeout(pauseTimer);
      pauseTimer = 0;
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
    const ctrl = event.ctrlKey && !event.altKey && !event.metaKey;
    const shortcut = event.key === 'F11' ||
        (ctrl && ['s', 'S', 'r', 'R'].includes(event.key));
    if (shortcut && modals > 0) {
      // A box takes all input until it closes; the page's own shortcuts do nothing meanwhile,
      // and the browser's (reload, save the page) must not run in their place.
      event.preventDefault();
    } else if (event.key === 'F11') {
      event.preventDefault();
      hideMenu();
      toggleFullScreen();
    } else if (ctrl && (event.key === 's' || event.key === 'S')) {
      event.preventDefault();
      hideMenu();
      saveFrame();
    } else if (ctrl && (event.key === 'r' || event.key === 'R')) {
      event.preventDefault();
      hideMenu();
      if (recording) {
        stopRecording();
      } else {
        chooseRecording();
      }
    } else if (event.key === 'Escape') {
      event.preventDefault();
      if (!closeTopBox() && !hideMenu()) {
        if (document.fullscreenElement) {
          document.exitFullscreen();
        } else {
          tv.key(1);
        }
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

  // The presets live in memory while the page runs and are kept in IndexedDB, which every page
  // of this address shares: other tabs may store and delete presets there at any time. So the
  // storage is never written over as a whole. A sync takes in what other pages changed since
  // the last one, hands on what this page changed, and leaves everything else as it is.
  const IDBFS_STORE = 'FILE_DATA';  // the object store of Emscripten's IDBFS
  // Each preset as the last sync left it, in memory and in the storage alike: path -> time of
  // its last change, in ms.
  let synced = new Map();
  let syncing = false;
  let syncAgain = false;
  let syncWaiters = [];
  // Set when the storage could not be read at start: writing it back then would remove every
  // preset it holds, so it is left alone.
  let storageUnread = false;
  // Tells the other pages of this address that the storage changed, so that they take it in.
  const presetNews = self.BroadcastChannel ? new BroadcastChannel('torvelle-presets') : null;

  function changeTimes(set) {
    const times = new Map();
    for (const [path, entry] of Object.entries(set.entries)) {
      times.set(path, entry.timestamp.getTime());
    }
    return times;
  }

  function presetsMount() {
    return Module.FS.lookupPath(PRESET_DIR).node.mount;
  }

  // The time of the last change of `path` in memory now; undefined when there is none.
  function localTime(path) {
    const found = Module.FS.analyzePath(path);
    return found.exists ? Module.FS.stat(path).mtime.getTime() : undefined;
  }

  // The lowest slot from 1 that nothing in memory has the name of, nor `alsoTaken` says is
  // taken (given the slot's path); null when every one to 999 is.
  function lowestFreeSlot(alsoTaken = () => false) {
    for (let slot = 1; slot <= 999; ++slot) {
      const path = PRESET_DIR + '/' + slot + '.torvelle';
      if (!Module.FS.analyzePath(path).exists && !alsoTaken(path)) {
        return slot;
      }
    }
    return null;
  }

  // One sync (see above). Calls back with an error, or null; `moved` lists the presets of this
  // page that went to another slot because another page stored one under the same name first.
  function syncOnce(callback) {
    const IDBFS = Module.FS.filesystems.IDBFS;
    const mount = presetsMount();
    IDBFS.getLocalSet(mount, (localError, localSet) => {
      if (localError) {
        callback(localError, []);
        return;
      }
      IDBFS.getRemoteSet(mount, (remoteError, remoteSet) => {
        if (remoteError) {
          callback(remoteError, []);
          return;
        }
        const local = changeTimes(localSet);
        const remote = changeTimes(remoteSet);
        const next = new Map();
        const push = [];         // changed here: into the storage
        const pull = [];         // changed elsewhere: into memory
        const dropRemote = [];   // deleted here, unchanged elsewhere
        const dropLocal = [];    // deleted elsewhere, unchanged here
        const moved = [];
        // What memory holds of each pulled path before the pull: a change since is kept.
        const expected = new Map(local);
        for (const [path, time] of local) {
          const was = synced.get(path);
          const there = remote.get(path);
          if (time === there) {
            next.set(path, time);
          } else if (time !== was) {
            const isDirectory = Module.FS.isDir(Module.FS.stat(path).mode);
            const slot = there !== undefined && there !== was && !isDirectory ?
              lowestFreeSlot((taken) => remote.has(taken)) : null;
            if (slot !== null) {
              // Stored here and elsewhere since the last sync: the other page's stays under
              // its name, this page's goes to a slot of its own, so that neither is lost.
              const to = PRESET_DIR + '/' + slot + '.torvelle';
              Module.FS.rename(path, to);
              moved.push([path, slot]);
              push.push(to);
              next.set(to, time);
              pull.push(path);
              expected.set(path, undefined);
              next.set(path, there);
            } else {
              push.push(path);
              next.set(path, time);
            }
          } else if (there === undefined) {
            dropLocal.push(path);
          } else {
            if (there !== time) {
              pull.push(path);
            }
            next.set(path, there);
          }
        }
        for (const [path, there] of remote) {
          if (!local.has(path)) {
            const was = synced.get(path);
            if (was === there) {
              dropRemote.push(path);
            } else {
              // New elsewhere, or changed elsewhere after this page deleted it: theirs stays.
              pull.push(path);
              next.set(path, there);
            }
          }
        }
        if (push.length + pull.length + dropRemote.length + dropLocal.length === 0) {
          synced = next;
          callback(null, moved);
          return;
        }
        let failure = null;
        let transaction;
        try {
          transaction = remoteSet.db.transaction([IDBFS_STORE], 'readwrite');
        } catch (error) {
          callback(error, moved);
          return;
        }
        const store = transaction.objectStore(IDBFS_STORE);
        const done = (error) => { failure = failure || error; };
        transaction.onerror = (event) => {
          failure = failure || transaction.error || event.target.error;
          event.preventDefault();
        };
        transaction.onabort = () => callback(failure || transaction.error, moved);
        transaction.oncomplete = () => {
          if (!failure) {
            synced = next;
          }
          callback(failure, moved);
          if (!failure && presetNews && push.length + dropRemote.length > 0) {
            presetNews.postMessage('changed');
          }
        };
        // Directories before the files in them, files before the directories they leave.
        for (const path of push.sort()) {
          IDBFS.loadLocalEntry(path, (error, entry) => {
            if (error) {
              done(error);
            } else {
              IDBFS.storeRemoteEntry(store, path, entry, done);
            }
          });
        }
        for (const path of dropRemote.sort().reverse()) {
          IDBFS.removeRemoteEntry(store, path, done);
        }
        for (const path of pull.sort()) {
          IDBFS.loadRemoteEntry(store, path, (error, entry) => {
            // A preset this page changed meanwhile stays as it is; the next sync hands it on.
            if (error || !entry || localTime(path) !== expected.get(path)) {
              next.delete(path);
              done(error);
            } else {
              IDBFS.storeLocalEntry(path, entry, done);
            }
          });
        }
        for (const path of dropLocal.sort().reverse()) {
          if (localTime(path) === expected.get(path)) {
            IDBFS.removeLocalEntry(path, done);
          }
        }
      });
    });
  }

  // Syncs the presets with the browser's storage; a request while a sync runs is run after it.
  // Returns a promise of the end of the sync that takes in this request.
  function persist() {
    const finished = new Promise((resolve) => syncWaiters.push(resolve));
    if (storageUnread) {
      syncWaiters.splice(0).forEach((resolve) => resolve(null));
      return finished;
    }
    if (syncing) {
      syncAgain = true;
      return finished;
    }
    syncing = true;
    const waiters = syncWaiters.splice(0);
    syncOnce((error, moved) => {
      syncing = false;
      if (error) {
        // Told on the page too: a preset stored now would be gone after a reload.
        console.warn('Torvelle: the presets could not be kept in the browser\'s storage', error);
        note(`The presets could not be kept in the browser's storage (${reasonOf(error)}): ` +
          'those stored now last only until the page is closed.', 10000);
      }
      for (const [path, slot] of moved) {
        const name = path.slice(PRESET_DIR.length + 1);
        note(`${name} was stored in another tab meanwhile: this tab's preset is now in slot ` +
          `${slot}.`, 10000);
        if (slotText().trim() === name.replace(/\.torvelle$/, '')) {
          tv.userEdited(IDC_SLOT, String(slot));
        }
      }
      waiters.forEach((resolve) => resolve(error));
      if (syncAgain) {
        syncAgain = false;
        persist();
      }
    });
    return finished;
  }

  function isFile(name) {
    const found = Module.FS.analyzePath(PRESET_DIR + '/' + name);
    return found.exists && Module.FS.isFile(found.object.mode);
  }

  function slotText() {
    return controls.get(IDC_SLOT).input.value;
  }

  // Hands `blob` to the browser as a download named `name`.
  function download(blob, name) {
    const link = document.createElement('a');
    link.href = URL.createObjectURL(blob);
    link.download = name;
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(link.href), 60000);
  }

  function downloadPreset() {
    const name = slotText() + '.torvelle';
    if (isFile(name)) {
      download(new Blob([Module.FS.readFile(PRESET_DIR + '/' + name)], { type: 'text/plain' }), name);
    }
  }

  // ---- Notes, boxes with a choice ----

  // A failure's short name for a note ("QuotaExceededError").
  function reasonOf(error) {
    return (error && (error.name || error.message)) || String(error);
  }

  let toastTimer = 0;
  // A short note at the bottom of the page that goes by itself; the pump runs on.
  function note(text, ms = 5000) {
    toast.textContent = text;
    toast.hidden = false;
    clearTimeout(toastTimer);
    toastTimer = ms > 0 ? setTimeout(() => { toast.hidden = true; }, ms) : 0;
  }

  // A box with a message and a button for each choice; `choices` maps a button's text to its
  // action. Esc or Enter closes it without a choice.
  function choiceBox(caption, text, choices) {
    const { body, close } = openBox(caption, 'notice');
    const message = document.createElement('div');
    message.className = 'message';
    message.textContent = text;
    const buttons = document.createElement('div');
    buttons.className = 'buttons';
    for (const [label, action] of Object.entries(choices)) {
      const button = document.createElement('button');
      button.type = 'button';
      button.textContent = label;
      button.addEventListener('click', () => {
        close();
        if (action) {
          action();
        }
      });
      buttons.append(button);
    }
    body.append(message, buttons);
    buttons.firstChild.focus();
  }

  // torvelle-YYYYMMDD-HHMMSS.EXT at the local time, as the window names its files.
  function timestampName(extension) {
    const now = new Date();
    const two = (n) => String(n).padStart(2, '0');
    return `torvelle-${now.getFullYear()}${two(now.getMonth() + 1)}${two(now.getDate())}-` +
        `${two(now.getHours())}${two(now.getMinutes())}${two(now.getSeconds())}.${extension}`;
  }

  // ---- Full screen, the frame rate, Save Frame ----

  function toggleFullScreen() {
    if (document.fullscreenElement) {
      document.exitFullscreen();
    } else if (document.documentElement.requestFullscreen) {
      document.documentElement.requestFullscreen().catch((error) =>
        note('Full screen is not allowed here: ' + error.message));
    }
  }

  function toggleFrameRate() {
    frameRateOn = !frameRateOn;
    readout.hidden = !frameRateOn;
    readout.textContent = frameRateOn ? 'fps ...' : '';
  }

  // The frame on the canvas as the PNG file the script's `png` writes for it.
  function saveFrame() {
    const at = tv.png();
    if (!at) {
      note('There is no frame to save: the canvas has no area.');
      return;
    }
    const bytes = Module.HEAPU8.slice(at, at + tv.pngSize());
    download(new Blob([bytes], { type: 'image/png' }), timestampName('png'));
  }

  // ---- Recording: GIF through gifenc (npm), WebM through the browser's MediaRecorder ----

  // A copy of a frame's RGBA bytes at the recording's size: cut, or filled out with white, as the
  // window's recordings are after a resize.
  function fittedFrame(pixels, width, height, toWidth, toHeight) {
    if (width === toWidth && height === toHeight) {
      return pixels.slice();
    }
    const fitted = new Uint8ClampedArray(toWidth * toHeight * 4).fill(255);
    const rowBytes = Math.min(width, toWidth) * 4;
    for (let y = 0; y < Math.min(height, toHeight); ++y) {
      fitted.set(pixels.subarray(y * width * 4, y * width * 4 + rowBytes), y * toWidth * 4);
    }
    return fitted;
  }

  // Each frame keeps the time it was shown, from the first frame, in hundredths of a second
  // (a GIF's unit), so the rounding never adds up; the last one shows until the stop. The
  // encoding runs in a worker (gif_worker.js), and the page never waits for it: a frame that
  // finds half a second of frames, or 64 MiB, still waiting is left out, and the one before
  // shows longer. The file comes back in parts as it is written, each kept as a Blob, which the
  // browser holds outside the page (as it does a WebM's chunks): neither the worker nor the
  // page keeps the whole file.
  async function gifRecording(name) {
    const worker = new Worker('gif_worker.js', { type: 'module' });
    await new Promise((resolve, reject) => {
      // The worker's first answer says that it and the encoder loaded.
      worker.onmessage = resolve;
      worker.onerror = (event) => reject(new Error(event.message || 'the GIF encoder did not load'));
      worker.postMessage({ type: 'hello' });
    });
    const maxWaiting = 500 / RECORD_FRAME_MS;
    const maxWaitingBytes = 64 << 20;
    let waiting = 0;
    let waitingBytes = 0;
    let start = null;
    let keptAt = -Infinity;
    let finished = null;
    let failure = null;
    let size = null;  // the first frame's, which the whole recording keeps
    const parts = [];
    worker.onerror = (event) => { failure = new Error(event.message || 'the GIF encoder failed'); };
    worker.onmessage = ({ data }) => {
      if (data.type === 'done') {
        --waiting;
        waitingBytes -= data.bytes;
      } else if (data.type === 'part') {
        parts.push(new Blob([data.bytes]));
      } else if (finished) {
        finished(data);
      }
    };
    return {
      name,
      frame(pixels, width, height) {
        if (size === null && !failure && pixels.length > maxWaitingBytes) {
          // As in the window: a first frame that the queue cannot take ends the recording with
          // the reason, rather than leaving out every frame until the stop.
          failure = new Error(`frames of ${width} x ${height} pixels cannot be recorded: ` +
                              'a frame may take at most 64 MiB');
          stopRecording();
          return;
        }
        const now = performance.now();
        if (now - keptAt < RECORD_FRAME_MS || failure || waiting >= maxWaiting ||
            waitingBytes + (size ? size.width * size.height * 4 : pixels.length) >
                maxWaitingBytes) {
          return;
        }
        start = start === null ? now : start;
        keptAt = now;
        size = size || { width, height };
        const rgba = fittedFrame(pixels, width, height, size.width, size.height);
        ++waiting;
        waitingBytes += rgba.length;
        worker.postMessage({ type: 'frame', rgba, width: size.width, height: size.height,
                             cs: Math.round((now - start) / 10) }, [rgba.buffer]);
      },
      async finish() {
        try {
          if (failure) {
            throw failure;
          }
          const answer = await new Promise((resolve) => {
            finished = resolve;
            worker.postMessage({ type: 'finish',
              cs: start === null ? 0 : Math.round((performance.now() - start) / 10) });
          });
          if (answer.type !== 'file') {
            throw new Error(answer.message);
          }
          if (answer.lossy) {
            note('Some frames had more than 256 colours; the GIF holds the nearest ones.');
          }
          return new Blob([...parts, answer.bytes], { type: 'image/gif' });
        } finally {
          worker.terminate();
        }
      },
    };
  }

  // The canvas as the browser shows it, each frame at the moment it was drawn.
  function webmRecording(name) {
    const type = ['video/webm;codecs=vp9', 'video/webm;codecs=vp8', 'video/webm']
      .find((t) => window.MediaRecorder && MediaRecorder.isTypeSupported(t));
    if (!type || !canvas.captureStream) {
      throw new Error('this browser cannot record WebM video');
    }
    const stream = canvas.captureStream();
    const recorder = new MediaRecorder(stream, { mimeType: type, videoBitsPerSecond: 8000000 });
    const chunks = [];
    let failure = null;
    recorder.ondataavailable = (event) => {
      if (event.data.size > 0) {
        chunks.push(event.data);
      }
    };
    recorder.onerror = (event) => { failure = event.error || new Error('the recorder failed'); };
    recorder.start(1000);
    return {
      name,
      frame() {},
      finish() {
        return new Promise((resolve, reject) => {
          recorder.onstop = () => {
            stream.getTracks().forEach((track) => track.stop());
            if (failure || chunks.length === 0) {
              reject(failure || new Error('no frame was painted while it recorded'));
            } else {
              resolve(new Blob(chunks, { type: 'video/webm' }));
            }
          };
          recorder.stop();
        });
      },
    };
  }

  function chooseRecording() {
    choiceBox('Record', 'Record the animation as it plays, until Stop Recording (Ctrl+R), into:', {
      'GIF': () => startRecording('gif'),
      'WebM': () => startRecording('webm'),
      'Cancel': null,
    });
  }

  async function startRecording(kind) {
    if (recording) {
      return;
    }
    const name = timestampName(kind);
    try {
      recording = kind === 'gif' ? await gifRecording(name) : webmRecording(name);
    } catch (error) {
      recording = null;
      page.messageBox('Record', `${name} cannot be recorded: ${error.message}.`);
      return;
    }
    recordDot.classList.remove('saving');
    recordDot.hidden = false;
  }

  // Stops at once and hands the file over as a download while the animation runs on.
  async function stopRecording() {
    if (!recording) {
      return;
    }
    const done = recording;
    recording = null;
    recordDot.classList.add('saving');
    note(`Saving ${done.name}...`, 0);
    try {
      download(await done.finish(), done.name);
      note(`Saved ${done.name}`);
    } catch (error) {
      note(`${done.name} was not saved: ${error.message}.`);
    }
    if (!recording) {
      recordDot.hidden = true;
      recordDot.classList.remove('saving');
    }
  }

  // ---- The settings as a link ----

  function base64url(bytes) {
    let text = '';
    for (let i = 0; i < bytes.length; i += 0x8000) {
      text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    }
    return btoa(text).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
  }

  async function pipeThrough(bytes, transform, limit) {
    const reader = new Blob([bytes]).stream().pipeThrough(transform).getReader();
    const parts = [];
    let total = 0;
    for (;;) {
      const { done, value } = await reader.read();
      if (done) {
        break;
      }
      total += value.length;
      if (total > limit) {
        reader.cancel();
        throw new RangeError('too large');
      }
      parts.push(value);
    }
    return new Uint8Array(await new Blob(parts).arrayBuffer());
  }

  function tooLargeForLink() {
    page.messageBox('Copy Link', 'These settings are too large for a link: with Phase ' +
        'checked every cell\'s vector goes into it. Uncheck Phase or use fewer cells, or ' +
        'store the preset and download it from this menu.');
  }

  async function copyLink() {
    // A text that would be refused for its size is not made at all: for a big field it would
    // take seconds and hundreds of megabytes.
    const phase = document.querySelector('#IDC_PHASE input');
    if (phase && phase.checked && tv.cellCount() * MIN_PHASE_LINE_BYTES > MAX_LINK_PRESET_BYTES) {
      tooLargeForLink();
      return;
    }
    const at = tv.presetText();
    if (!at) {
      page.messageBox('Copy Link', 'The settings could not be written for a link.');
      return;
    }
    const size = tv.presetTextSize();
    let encoded = null;
    if (size <= MAX_LINK_PRESET_BYTES) {
      const text = Module.HEAPU8.slice(at, at + size);
      encoded = base64url(await pipeThrough(text, new CompressionStream('deflate-raw'), Infinity));
    }
    if (encoded === null || LINK_PREFIX.length + encoded.length > MAX_LINK_CHARS) {
      tooLargeForLink();
      return;
    }
    const address = location.href.split('#')[0] + '#' + LINK_PREFIX + encoded;
    history.replaceState(null, '', address);
    try {
      await navigator.clipboard.writeText(address);
      note('Link copied: it opens Torvelle with these settings.');
    } catch (error) {
      note('The address now holds these settings: copy it from the address bar.');
    }
  }

  // The preset text a link's fragment carries: { bytes } or { error }, or null for a fragment
  // that is no link of ours.
  async function linkPreset(fragment) {
    if (!fragment.startsWith('#' + LINK_PREFIX)) {
      return null;
    }
    const encoded = fragment.slice(1 + LINK_PREFIX.length);
    if (fragment.length - 1 > MAX_LINK_CHARS) {
      return { error: `it is longer than ${MAX_LINK_CHARS} characters` };
    }
    if (!/^[A-Za-z0-9_-]*$/.test(encoded) || encoded.length % 4 === 1) {
      return { error: 'it is not one that Copy Link makes' };
    }
    try {
      const text = atob(encoded.replace(/-/g, '+').replace(/_/g, '/'));
      const packed = Uint8Array.from(text, (c) => c.charCodeAt(0));
      return { bytes: await pipeThrough(packed, new DecompressionStream('deflate-raw'),
                                        MAX_LINK_PRESET_BYTES) };
    } catch (error) {
      return { error: error instanceof RangeError
        ? `its settings unpack to more than ${MAX_LINK_PRESET_BYTES} bytes`
        : 'it is damaged (cut short or changed)' };
    }
  }

  // Loads the settings of the page's address, if it carries some; a link that cannot be read
  // leaves the settings as they are and says why.
  // Links applied so far: only the latest one's settings are used, however long an earlier
  // one takes to unpack.
  let linksApplied = 0;
  async function applyLink() {
    const applying = ++linksApplied;
    const preset = await linkPreset(location.hash);
    if (!preset || applying !== linksApplied) {
      return;
    }
    if (preset.bytes) {
      const at = Module._malloc(Math.max(1, preset.bytes.length));
      Module.HEAPU8.set(preset.bytes, at);
      const loaded = tv.loadPresetText(at, preset.bytes.length);
      Module._free(at);
      if (loaded) {
        return;
      }
      preset.error = 'its settings could not be loaded';
    }
    note(`This link's settings were not used: ${preset.error}. Torvelle starts as it would ` +
         'without them.', 8000);
  }

  // The slot a file goes to: N for a file named N.torvelle when slot N is free, otherwise the
  // lowest free slot from 1; a stored preset is never replaced. Null when every slot is taken.
  function slotForFile(fileName) {
    const match = /^(\d{1,3})\.torvelle$/i.exec(fileName);
    if (match && !Module.FS.analyzePath(PRESET_DIR + '/' + Number(match[1]) + '.torvelle').exists) {
      return Number(match[1]);
    }
    return lowestFreeSlot();
  }

  // Stores the file's bytes, as they are, in a slot and loads it as > would.
  async function loadPresetFile(file) {
    let bytes;
    try {
      bytes = new Uint8Array(await file.arrayBuffer());
    } catch (error) {
      // A folder dropped on the page, or a file changed or removed since it was chosen.
      note(`'${file.name}' could not be read (${reasonOf(error)}); nothing was loaded.`, 8000);
      return null;
    }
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
    // A box takes all input until it closes, a dropped file too.
    if (tv && !ended && file && modals === 0) {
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

  function menuEntry(text, action, { key = '', checked = false } = {}) {
    const entry = document.createElement('div');
    entry.textContent = text;
    if (key) {
      const shortcut = document.createElement('span');
      shortcut.className = 'key';
      shortcut.textContent = key;
      entry.append(shortcut);
    }
    if (checked) {
      entry.classList.add('checked');
    }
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
    menuEntry('Full Screen', toggleFullScreen,
              { key: 'F11', checked: Boolean(document.fullscreenElement) });
    menuEntry('Frame Rate', toggleFrameRate, { checked: frameRateOn });
    menuEntry('Save Frame', saveFrame, { key: 'Ctrl+S' });
    if (recording) {
      menuEntry('Stop Recording', stopRecording, { key: 'Ctrl+R' });
    } else {
      menuEntry('Record...', chooseRecording, { key: 'Ctrl+R' });
    }
    menu.append(document.createElement('hr'));
    menuEntry('Copy Link', copyLink);
    menu.append(document.createElement('hr'));
    const name = slotText() + '.torvelle';
    menuEntry(isFile(name) ? 'Download preset ' + name : 'Download preset (this slot is empty)',
              isFile(name) ? downloadPreset : null);
    menuEntry('Load preset file...', () => fileInput.click());
    // As a desktop's menus do, it opens to the left or upwards of the point where there is no
    // room to the right or below, and it never leaves the page (a page too small for it
    // scrolls it).
    menu.style.left = '0px';
    menu.style.top = '0px';
    menu.style.maxHeight = window.innerHeight + 'px';
    menu.hidden = false;
    const width = menu.offsetWidth;
    const height = menu.offsetHeight;
    const placed = (at, size, room) =>
      Math.max(0, at + size <= room ? at : Math.min(at - size, room - size));
    menu.style.left = placed(event.clientX, width, window.innerWidth) + 'px';
    menu.style.top = placed(event.clientY, height, window.innerHeight) + 'px';
  });
  document.addEventListener('pointerdown', (event) => {
    if (!menu.contains(event.target)) {
      hideMenu();
    }
  }, true);

  // ---- Start ----

  // From a file the browser fetches no WebAssembly: say how to serve the page instead.
  if (location.protocol === 'file:') {
    document.getElementById('served-notice').hidden = false;
    root.hidden = true;
    window.torvelle = { ready: Promise.resolve(false) };
    return;
  }

  // A trap in the program, or a program that cannot start, ends it with a note.
  const isProgramFault = (error) => error instanceof WebAssembly.RuntimeError ||
      error instanceof WebAssembly.CompileError || error instanceof WebAssembly.LinkError;
  window.addEventListener('error', (event) => {
    if (isProgramFault(event.error)) {
      stopped(event.error.message);
    }
  });
  window.addEventListener('unhandledrejection', (event) => {
    if (isProgramFault(event.reason)) {
      stopped(event.reason.message);
    }
  });

  window.Module = {
    torvellePage: page,
    onAbort: (what) => stopped(what),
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
          storageUnread = true;
          note(`The presets in the browser's storage could not be read (${reasonOf(error)}): ` +
            'those stored now last only until the page is closed, and the stored ones are ' +
            'left as they were.', 10000);
          Module.removeRunDependency('presets');
          return;
        }
        // What was read is what the storage held: the first sync starts from it.
        FS.filesystems.IDBFS.getLocalSet(presetsMount(), (localError, localSet) => {
          if (localError) {
            storageUnread = true;
          } else {
            synced = changeTimes(localSet);
          }
          Module.removeRunDependency('presets');
        });
      });
    }],
    postRun: [function () {
      const c = Module.cwrap;
      tv = {
        paint: c('tv_paint', 'number', ['number']),
        lastShowMs: c('tv_last_show_ms', 'number', []),
        size: c('tv_size', null, ['number', 'number', 'number']),
        pointer: c('tv_pointer', null, ['number', 'number', 'number']),
        pixelScale: c('tv_pixel_scale', null, ['number']),
        key: c('tv_key', null, ['number']),
        systemCommand: c('tv_system_command', null, ['number']),
        click: c('tv_click', null, ['number']),
        accepts: c('tv_accepts', 'number', ['number', 'number']),
        userEdited: c('tv_user_edited', null, ['number', 'string']),
        loadPreset: c('tv_load_preset', 'number', ['number']),
        frameRateText: c('tv_frame_rate_text', 'string', []),
        png: c('tv_png', 'number', []),
        pngSize: c('tv_png_size', 'number', []),
        presetText: c('tv_preset_text', 'number', []),
        presetTextSize: c('tv_preset_text_size', 'number', []),
        loadPresetText: c('tv_load_preset_text', 'number', ['number', 'number']),
        frames: c('tv_frames', 'number', []),
        drawAhead: c('tv_draw_ahead', null, ['number']),
        cellCount: c('tv_cell_count', 'number', []),
        cellVectors: c('tv_cell_vectors', 'number', []),
      };
      // Every click may have stored or deleted a preset: the storage follows. What other tabs
      // stored comes in when they say so, and whenever the page comes to the front.
      root.addEventListener('click', (event) => {
        if (event.target.tagName === 'BUTTON') {
          persist();
        }
      });
      if (presetNews) {
        presetNews.onmessage = () => persist();
      }
      window.addEventListener('focus', () => persist());
      document.addEventListener('visibilitychange', () => {
        if (document.visibilityState === 'visible') {
          persist();
        }
      });
      window.addEventListener('resize', sendSize);
      document.addEventListener('visibilitychange', sendSize);
      // A link pasted into the address of the open page starts from its settings too; the
      // address Copy Link sets fires no such event.
      window.addEventListener('hashchange', () => {
        if (ended) {
          return;
        }
        if (modals > 0) {
          // A box takes all input until it closes: the link is applied then.
          linkWaiting = true;
        } else {
          applyLink();
        }
      });
      // The live pump lets the threaded program draw ahead; a test's pump, which paints and
      // then reads the canvas, has every frame drawn in its own paint.
      tv.drawAhead(manualPump ? 0 : 1);
      sendSize();
      applyLink().finally(() => {
        startPump();
        resolveReady(true);
      });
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
    // (step, drawing and copy to the canvas), of the copy alone, and of its putImageData. With
    // `ahead`, frames are drawn ahead as the live pump draws them (in the threaded program),
    // and every turn waits for the last one.
    measure(count, ahead = false) {
      let total = 0;
      let show = 0;
      let put = 0;
      tv.drawAhead(ahead ? 1 : 0);
      for (let i = 0; i < count; ++i) {
        const start = performance.now();
        paintOnce();
        total += performance.now() - start;
        show += tv.lastShowMs();
        put += putMs;
      }
      tv.drawAhead(manualPump ? 0 : 1);
      return { frameMs: total / count, showMs: show / count, putMs: put / count };
    },
    frames: () => tv.frames(),
    // Whether the threaded program steps and draws a big field ahead, as the live pump has it.
    drawAhead: (on) => tv.drawAhead(on ? 1 : 0),
    // Every cell's velX and velY, in storage order, as the bits of the floats: numbers handed
    // out of the page as JSON would lose the sign of a zero, and NaN and infinity.
    cellBits() {
      const count = tv.cellCount();
      const at = tv.cellVectors() / 4;
      return Array.from(Module.HEAPU32.subarray(at, at + 2 * count));
    },
    flushStorage: () => persist().then((error) => { if (error) throw error; }),
    recording: () => (recording ? recording.name : null),
  };

  // The threaded program where the server isolates the page (make serve), one thread anywhere
  // else.
  const program = document.createElement('script');
  program.src = self.crossOriginIsolated ? 'torvelle-mt.js' : 'torvelle.js';
  document.body.append(program);
})();
