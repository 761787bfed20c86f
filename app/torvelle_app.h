#pragma once

#include <memory>

#include "panel/main_dlg.h"
#include "ui/dialog.h"

// The about box on its template; no members, no handlers of its own.
class CAboutDlg : public Dialog {
public:
    CAboutDlg();

protected:
    void OnCommand(NotifyCode /*code*/, int /*id*/) override {}
};

// The application object: makes the one main window and drives the animation.
class CTorvelleApp {
public:
    // The pause after each idle-driven frame, in milliseconds.
    static constexpr int kIdlePauseMs = 10;

    CTorvelleApp() = default;
    ~CTorvelleApp();
    CTorvelleApp(const CTorvelleApp&) = delete;
    CTorvelleApp& operator=(const CTorvelleApp&) = delete;

    // Makes the main window for `host` and runs its start-up. Always true.
    bool InitInstance(Host* host);

    // One turn of the pump while no input waits: one paint of the main window, that is one
    // step and one drawn frame (none while minimized). The host then pauses kIdlePauseMs,
    // handles any input, and calls again. Always true: keep calling.
    bool OnIdle(long idleCount);

    CTorvelleDlg* MainDialog() const { return m_pMainDlg.get(); }

private:
    std::unique_ptr<CTorvelleDlg> m_pMainDlg;
};
