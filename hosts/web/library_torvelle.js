// What the program asks of the page: each call goes to the page's object Module.torvellePage
// (torvelle_page.js). Texts arrive as UTF-8 pointers, the frame as a pointer into the memory.
mergeInto(LibraryManager.library, {
  torvelle_make_control: function(id, name, kind, text, check, left, top, right, bottom, tooltip) {
    Module.torvellePage.makeControl(id, UTF8ToString(name), kind, UTF8ToString(text), check,
                                    left, top, right, bottom, UTF8ToString(tooltip));
  },
  torvelle_menu_text: function(aboutEntry) {
    Module.torvellePage.menuText(UTF8ToString(aboutEntry));
  },
  torvelle_sync_control: function(id, text, check, left, top, right, bottom) {
    Module.torvellePage.syncControl(id, UTF8ToString(text), check, left, top, right, bottom);
  },
  torvelle_show_frame: function(rgba, width, height) {
    // The bytes are the program's until the next frame; putImageData copies them at once.
    var pixels = rgba ? new Uint8ClampedArray(HEAPU8.buffer, rgba, width * height * 4) : null;
    Module.torvellePage.showFrame(pixels, width, height);
  },
  torvelle_message_box: function(caption, text) {
    Module.torvellePage.messageBox(UTF8ToString(caption), UTF8ToString(text));
  },
  torvelle_about_begin: function(caption, width, height) {
    Module.torvellePage.aboutBegin(UTF8ToString(caption), width, height);
  },
  torvelle_about_control: function(id, kind, text, left, top, right, bottom) {
    Module.torvellePage.aboutControl(id, kind, UTF8ToString(text), left, top, right, bottom);
  },
  torvelle_about_show: function() {
    Module.torvellePage.aboutShow();
  },
  torvelle_open_page: function(name) {
    Module.torvellePage.openPage(UTF8ToString(name));
  },
  torvelle_quit: function(exitCode) {
    Module.torvellePage.quit(exitCode);
  },
});
