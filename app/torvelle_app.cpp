#include "app/torvelle_app.h"

#include "panel/main_dlg.h"
#include "presets/preset_folder.h"
#include "res/dialog_template.h"

CAboutDlg::CAboutDlg() : Dialog(kAboutTemplate) { CreateControls(); }

CTorvelleApp::CTorvelleApp() = default;
CTorvelleApp::~CTorvelleApp() = default;

bool CTorvelleApp::InitInstance(Host* host, const AppPlaces& places)
{
    SetPresetFolder(places.presetFolder);
    m_pMainDlg = std::make_unique<CTorvelleDlg>();
    m_pMainDlg->SetHelpFolders(places.helpFolders);
    m_state = std::make_unique<StateView>(*m_pMainDlg);
    m_pMainDlg->Create(host);
    return true;
}

bool CTorvelleApp::OnIdle(long /*idleCount*/)
{
    if (m_pMainDlg) {
        m_pMainDlg->Send(input::Paint{});
    }
    return true;
}

WindowInput& CTorvelleApp::Window() const { return *m_pMainDlg; }
