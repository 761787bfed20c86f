#include "app/torvelle_app.h"

#include "panel/main_dlg.h"
#include "presets/preset_slots.h"
#include "res/dialog_template.h"

CAboutDlg::CAboutDlg() : Dialog(kAboutTemplate) { CreateControls(); }

CTorvelleApp::CTorvelleApp() = default;
CTorvelleApp::~CTorvelleApp() = default;

bool CTorvelleApp::InitInstance(Host* host)
{
    m_pMainDlg = std::make_unique<CTorvelleDlg>();
    m_state = std::make_unique<StateView>(*m_pMainDlg);
    m_pMainDlg->Create(host);
    return true;
}

bool CTorvelleApp::OnIdle(long /*idleCount*/)
{
    if (m_pMainDlg) {
        m_pMainDlg->Paint();
    }
    return true;
}

void CTorvelleApp::DrawAhead(bool on)
{
    if (m_pMainDlg) {
        m_pMainDlg->DrawAhead(on);
    }
}

WindowInput& CTorvelleApp::Window() const { return *m_pMainDlg; }

bool CTorvelleApp::LoadPreset(int slot)
{
    if (!m_pMainDlg || slot < kFirstSlot || slot > kLastSlot || !SlotStored(slot)) {
        return false;
    }
    const std::string name = SlotName(slot);
    // A way in beside the controls: a frame being drawn reads the grid the preset replaces.
    m_pMainDlg->FinishDrawing();
    m_pMainDlg->LoadSettings(name);
    m_pMainDlg->m_editSlot->SetText(name);
    return true;
}
