// The browser's entry: the program starts in main() once the page has mounted the browser's
// storage as the current directory; from then on the page calls the functions below.

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <emscripten.h>

#include "app/torvelle_app.h"
#include "hosts/common/frame_rate.h"
#include "media/png_file.h"
#include "hosts/web/web_host.h"
#include "res/resource.h"
#include "ui/control.h"
#include "ui/window_input.h"

namespace {

WebHost g_host;
CTorvelleApp g_app;
bool g_started = false;
FrameRateMeter g_frameRate;
// What tv_png and tv_preset_text hand out, kept until their next call.
std::string g_png;
std::string g_presetText;

const Control* ControlOf(int id) { return g_started ? g_app.Window().FindControl(id) : nullptr; }

bool Send(const Input& input) { return g_started && g_app.Window().Send(input); }

// A link's preset goes through a folder of its own, in memory, so that no stored preset is
// written or read; the program's current directory is that folder only for the one save or
// load.
constexpr const char* kLinkDir = "/tmp/torvelle-link";
constexpr int kLinkSlot = 0;
constexpr const char* kLinkFile = "0.torvelle";

// Runs `work` with the link's folder as the current directory, and the slot box's text as it
// was: the store and the load below go through the slot box.
template <class Work>
bool InLinkDir(Work work)
{
    const Control* slot = g_app.Window().FindControl(IDC_SLOT);
    char* previous = getcwd(nullptr, 0);
    if (slot == nullptr || previous == nullptr) {
        free(previous);
        return false;
    }
    const std::string slotText = slot->GetText();
    mkdir(kLinkDir, 0700);
    bool done = false;
    if (chdir(kLinkDir) == 0) {
        unlink(kLinkFile);
        done = work();
        unlink(kLinkFile);
        Send(input::SetText{IDC_SLOT, slotText});
        done = chdir(previous) == 0 && done;
    }
    free(previous);
    return done;
}

}  // namespace

int main()
{
    g_app.InitInstance(&g_host);
    g_host.BuildPage(g_app.Window());
    g_started = true;
    return 0;
}

extern "C" {

// One turn of the pump: one step and one drawn frame. With skip, a turn that finds the last
// frame still being drawn ahead (the threaded program) paints nothing and is not counted, so
// the page stays free for input however long a frame takes; without it, it waits for that
// frame. Returns 1 when a new frame-rate summary is ready (tv_frame_rate_text), about once a
// second.
EMSCRIPTEN_KEEPALIVE int tv_paint(int skip)
{
    const double start = emscripten_get_now();
    if (!Send(input::Paint{skip != 0 ? input::WhileDrawing::Skip : input::WhileDrawing::Wait})) {
        return 0;
    }
    const double end = emscripten_get_now();
    return g_frameRate.AddFrame(static_cast<int64_t>(end * 1e6),
                                static_cast<int64_t>((end - start) * 1e6))
               ? 1
               : 0;
}

// The last frame-rate summary: "fps 59.9 frame 3.12 ms". Valid until the next call.
EMSCRIPTEN_KEEPALIVE const char* tv_frame_rate_text()
{
    static std::string line;
    line = g_frameRate.Line();
    return line.c_str();
}

// The last frame shown as a PNG file, the bytes the script's `png` writes for it; null when
// there is none. Valid until the next call; tv_png_size says how many bytes.
EMSCRIPTEN_KEEPALIVE const char* tv_png()
{
    const WebHost::Frame& frame = g_host.LastFrame();
    g_png = EncodePng(frame.pixels, frame.width, frame.height);
    return g_png.empty() ? nullptr : g_png.data();
}

EMSCRIPTEN_KEEPALIVE double tv_png_size() { return static_cast<double>(g_png.size()); }

// Milliseconds the last frame's copy to the canvas took.
EMSCRIPTEN_KEEPALIVE double tv_last_show_ms() { return g_host.LastShowMs(); }

// type: 0 restored, 1 minimized.
EMSCRIPTEN_KEEPALIVE void tv_size(int type, int width, int height)
{
    Send(input::Size{type == 1 ? SizeType::Minimized : SizeType::Restored, width, height});
}

EMSCRIPTEN_KEEPALIVE void tv_pointer(int leftDown, int x, int y)
{
    Send(input::Pointer{leftDown != 0 ? MK_LBUTTON : 0, x, y});
}

EMSCRIPTEN_KEEPALIVE void tv_pixel_scale(double scale)
{
    if (std::isfinite(scale) && scale > 0) {
        Send(input::PixelScale{scale});
    }
}

// key: 0 Enter, 1 Esc.
EMSCRIPTEN_KEEPALIVE void tv_key(int key)
{
    Send(input::Key{key == 1 ? WindowKey::Escape : WindowKey::Enter});
}

EMSCRIPTEN_KEEPALIVE void tv_system_command(unsigned int id)
{
    Send(input::SystemCommand{id});
}

EMSCRIPTEN_KEEPALIVE void tv_click(int id)
{
    Send(input::Click{id});
}

// Whether the box takes a keystroke of the character `c` (a byte; 0 for any other character).
EMSCRIPTEN_KEEPALIVE int tv_accepts(int id, int c)
{
    const Control* control = ControlOf(id);
    return control != nullptr && control->AcceptsKeystroke(static_cast<char>(c)) ? 1 : 0;
}

// The user's edit left the box holding `text` (UTF-8).
EMSCRIPTEN_KEEPALIVE void tv_user_edited(int id, const char* text)
{
    Send(input::Edit{id, text});
}

// Loads a stored preset as < and > do; 0 when the slot holds none.
EMSCRIPTEN_KEEPALIVE int tv_load_preset(int slot)
{
    return Send(input::LoadPreset{slot}) ? 1 : 0;
}

// The settings as a preset file's text, as Store Over would write it; tv_preset_text_size says
// how many bytes. Null when it could not be made. Valid until the next call.
EMSCRIPTEN_KEEPALIVE const char* tv_preset_text()
{
    g_presetText.clear();
    const bool made = g_started && InLinkDir([] {
        Send(input::SetText{IDC_SLOT, std::to_string(kLinkSlot)});
        Send(input::Click{IDC_STORE_OVER});
        std::ifstream file(kLinkFile, std::ios::binary);
        g_presetText.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
        return file.good() || file.eof();
    });
    return made ? g_presetText.c_str() : nullptr;
}

EMSCRIPTEN_KEEPALIVE double tv_preset_text_size() { return static_cast<double>(g_presetText.size()); }

// Loads `length` bytes of a preset file's text as < and > load a stored one; the slot box keeps
// its number. 0 when it could not be loaded.
EMSCRIPTEN_KEEPALIVE int tv_load_preset_text(const char* bytes, int length)
{
    if (!g_started || bytes == nullptr || length < 0) {
        return 0;
    }
    return InLinkDir([&] {
        {
            std::ofstream file(kLinkFile, std::ios::binary);
            file.write(bytes, length);
            if (!file.flush()) {
                return false;
            }
        }
        return Send(input::LoadPreset{kLinkSlot});
    }) ? 1 : 0;
}

// Every cell's vector, velX then velY, in storage order, for the page's tests; the count of
// floats is 2 x tv_cell_count(). Valid until the next call.
EMSCRIPTEN_KEEPALIVE double tv_cell_count()
{
    return g_started ? static_cast<double>(g_app.State().CellCount()) : 0;
}

EMSCRIPTEN_KEEPALIVE const float* tv_cell_vectors()
{
    static std::vector<float> vectors;
    const int64_t count = g_started ? g_app.State().CellCount() : 0;
    vectors.resize(static_cast<size_t>(count) * 2);
    for (int64_t k = 0; k < count; ++k) {
        const CellState cell = g_app.State().Cell(k);
        vectors[static_cast<size_t>(k) * 2] = cell.velX;
        vectors[static_cast<size_t>(k) * 2 + 1] = cell.velY;
    }
    return vectors.data();
}

// on 1: a big field's frame is drawn by the program's threads between the browser's paints, as
// in the desktop window, and shown by the next paint; the live pump wants that. A program
// without threads draws every frame in its paint whatever this says.
EMSCRIPTEN_KEEPALIVE void tv_draw_ahead(int on)
{
    // The page copies a frame into its canvas on its own thread, beside the next frame's step.
    Send(input::DrawAhead{on != 0, input::DrawAhead::kDefaultPatience, true});
}

// Paints so far, for the page's tests.
EMSCRIPTEN_KEEPALIVE double tv_frames()
{
    return g_started ? static_cast<double>(g_app.State().Frames()) : 0;
}

}  // extern "C"
