#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/state_view.h"
#include "ui/dialog.h"
#include "ui/window_input.h"

class CTorvelleDlg;

// The about box on its template; no members, no handlers of its own.
class CAboutDlg : public Dialog {
public:
    CAboutDlg();

protected:
    void OnCommand(NotifyCode /*code*/, int /*id*/) override {}
};

// Where the program keeps and finds its files; a host names them at start.
struct AppPlaces {
    // The folder of the presets, 0.torvelle among them; "" for the current directory.
    std::string presetFolder;
    // Where the help button looks for torvelle.html after docs/ below the current directory;
    // when the page is in none of them it says so in a message box. With none, the page below
    // the current directory is opened unchecked, for a host that serves it itself.
    std::vector<std::string> helpFolders;
};

// The application object: makes the one main window and drives the animation. A host makes
// one, starts it with itself as the display, then sends it every input through Window().Send,
// reads it through State(), and hears from it through Host.
class CTorvelleApp {
public:
    // The pause after each idle-driven frame, in milliseconds.
    static constexpr int kIdlePauseMs = 10;

    CTorvelleApp();
    ~CTorvelleApp();
    CTorvelleApp(const CTorvelleApp&) = delete;
    CTorvelleApp& operator=(const CTorvelleApp&) = delete;

    // Makes the main window for `host` with `places` and runs its start-up, which loads
    // 0.torvelle from the preset folder. The preset folder is the process's (one main window
    // at a time uses it). Always true.
    bool InitInstance(Host* host, const AppPlaces& places = {});

    // One turn of the pump while no input waits: one paint of the main window, that is one
    // step and one drawn frame (none while minimized). The host then pauses kIdlePauseMs,
    // handles any input, and calls again. Always true: keep calling.
    bool OnIdle(long idleCount);

    // The one way in, as a window system delivers input (Window().Send), and the state, read
    // only; both after InitInstance.
    WindowInput& Window() const;
    const StateView& State() const { return *m_state; }

    // The main window itself, for tests: it offers nothing beyond WindowInput.
    CTorvelleDlg* MainDialog() const { return m_pMainDlg.get(); }

private:
    std::unique_ptr<CTorvelleDlg> m_pMainDlg;
    std::unique_ptr<StateView> m_state;
};
