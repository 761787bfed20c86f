#include "hosts/web/web_host.h"

#include <emscripten.h>

#include "app/torvelle_app.h"
#include "res/dialog_template.h"
#include "ui/control.h"
#include "ui/rect.h"
#include "ui/window_input.h"

// The page's side (library_torvelle.js).
extern "C" {
void torvelle_make_control(int id, const char* name, int kind, const char* text, int check,
                           int left, int top, int right, int bottom, const char* tooltip);
void torvelle_menu_text(const char* aboutEntry);
void torvelle_sync_control(int id, const char* text, int check, int left, int top, int right,
                           int bottom);
void torvelle_show_frame(const uint8_t* rgba, int width, int height);
void torvelle_message_box(const char* caption, const char* text);
void torvelle_about_begin(const char* caption, int width, int height);
void torvelle_about_control(int id, int kind, const char* text, int left, int top, int right,
                            int bottom);
void torvelle_about_show();
void torvelle_open_page(const char* name);
void torvelle_quit(int exitCode);
}

void WebHost::BuildPage(const WindowInput& window)
{
    torvelle_menu_text(kAboutMenuText);
    for (const Control* control : window.ControlList()) {
        const Rect& r = control->GetRect();
        torvelle_make_control(control->Id(), control->Name(), static_cast<int>(control->Kind()),
                              control->GetText().c_str(), control->GetCheck(), r.left, r.top,
                              r.right, r.bottom, ToolTipText(control->Id()));
    }
}

void WebHost::ShowFrame(const uint32_t* pixels, int width, int height)
{
    m_lastShowMs = 0;
    if (pixels == nullptr || width <= 0 || height <= 0) {
        m_frame = {};
        torvelle_show_frame(nullptr, 0, 0);
        return;
    }
    m_frame = {pixels, width, height};
    const double start = emscripten_get_now();
    torvelle_show_frame(reinterpret_cast<const uint8_t*>(pixels), width, height);
    m_lastShowMs = emscripten_get_now() - start;
}

void WebHost::ControlChanged(const Control& control)
{
    const Rect& r = control.GetRect();
    torvelle_sync_control(control.Id(), control.GetText().c_str(), control.GetCheck(), r.left,
                          r.top, r.right, r.bottom);
}

void WebHost::ShowMessageBox(std::string_view caption, std::string_view text)
{
    torvelle_message_box(std::string(caption).c_str(), std::string(text).c_str());
}

void WebHost::RunAboutBox()
{
    const CAboutDlg about;
    const DialogTemplate& tmpl = about.Template();
    torvelle_about_begin(tmpl.caption, DialogUnitsToPixelsX(tmpl.width),
                         DialogUnitsToPixelsY(tmpl.height));
    for (const auto& control : about.Controls()) {
        const Rect& r = control->GetRect();
        torvelle_about_control(control->Id(), static_cast<int>(control->Kind()),
                               control->GetText().c_str(), r.left, r.top, r.right, r.bottom);
    }
    torvelle_about_show();
}

void WebHost::OpenFile(const std::string& absolutePath)
{
    // The program's current directory is the browser's storage, which holds no pages; the help
    // page of the same name is served beside the page, in docs/.
    const size_t slash = absolutePath.find_last_of('/');
    const std::string name =
        slash == std::string::npos ? absolutePath : absolutePath.substr(slash + 1);
    torvelle_open_page(("docs/" + name).c_str());
}

void WebHost::Quit(int exitCode) { torvelle_quit(exitCode); }
