#include "app/torvelle_app.h"

#include "panel/dialog_template.h"

CAboutDlg::CAboutDlg() : Dialog(kAboutTemplate) { CreateControls(); }

CTorvelleApp::~CTorvelleApp() = default;

bool CTorvelleApp::InitInstance(Host* host)
{
    m_pMainDlg = std::make_unique<CTorvelleDlg>();
    m_pMainDlg->Create(host);
    return true;
}

bool CTorvelleApp::OnIdle(long /*idleCount*/)
{
    if (m_pMainDlg) {
        m_pMainDlg->OnPaint();
    }
    return true;
}
