// What the program asks of the page: each call goes to the page's object Module.torvellePage
// (torvelle_page.js). Texts arrive as UTF-8 pointers, the frame as a pointer into the memory.
mergeInto(LibraryManager.library, {
  // A text's bytes, decoded as the desktop's toolkit decodes them: a byte that is not part of
  // UTF-8 (a preset file may hold any) shows as U+FFFD. UTF8ToString decodes short texts by
  // itself and would make "\xDE0" a letter.
  $torvelleText: function(pointer) {
    if (!pointer) {
      return '';
    }
    var end = pointer;
    while (HEAPU8[end]) {
      ++end;
    }
    var bytes = HEAPU8.subarray(pointer, end);
    // TextDecoder takes no view of shared memory: the threaded program's bytes are copied.
    return new TextDecoder('utf-8').decode(
        HEAPU8.buffer instanceof ArrayBuffer ? bytes : bytes.slice());
  },
  torvelle_make_control__deps: ['$torvelleText'],
  torvelle_make_control: function(id, name, kind, text, check, left, top, right, bottom, tooltip) {
    Module.torvellePage.makeControl(id, torvelleText(name), kind, torvelleText(text), check,
                                    left, top, right, bottom, torvelleText(tooltip));
  },
  torvelle_menu_text__deps: ['$torvelleText'],
  torvelle_menu_text: function(aboutEntry) {
    Module.torvellePage.menuText(torvelleText(aboutEntry));
  },
  torvelle_sync_control__deps: ['$torvelleText'],
  torvelle_sync_control: function(id, text, check, left, top, right, bottom) {
    Module.torvellePage.syncControl(id, torvelleText(text), check, left, top, right, bottom);
  },
  torvelle_show_frame: function(rgba, width, height) {
    // The bytes are the program's until the next frame; putImageData copies them at once.
    var pixels = rgba ? new Uint8ClampedArray(HEAPU8.buffer, rgba, width * height * 4) : null;
    Module.torvellePage.showFrame(pixels, width, height);
  },
  torvelle_message_box__deps: ['$torvelleText'],
  torvelle_message_box: function(caption, text) {
    Module.torvellePage.messageBox(torvelleText(caption), torvelleText(text));
  },
  torvelle_about_begin__deps: ['$torvelleText'],
  torvelle_about_begin: function(caption, width, height) {
    Module.torvellePage.aboutBegin(torvelleText(caption), width, height);
  },
  torvelle_about_control__deps: ['$torvelleText'],
  torvelle_about_control: function(id, kind, text, left, top, right, bottom) {
    Module.torvellePage.aboutControl(id, kind, torvelleText(text), left, top, right, bottom);
  },
  torvelle_about_show: function() {
    Module.torvellePage.aboutShow();
  },
  torvelle_open_page__deps: ['$torvelleText'],
  torvelle_open_page: function(name) {
    Module.torvellePage.openPage(torvelleText(name));
  },
  torvelle_quit: function(exitCode) {
    Module.torvellePage.quit(exitCode);
  },
});
