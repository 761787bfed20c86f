#include "ui/dialog.h"

Dialog::Dialog(const DialogTemplate& tmpl) : m_template(tmpl) {}

void Dialog::CreateControls()
{
    m_controls.clear();
    m_controls.reserve(static_cast<size_t>(m_template.controlCount));
    for (int i = 0; i < m_template.controlCount; ++i) {
        m_controls.push_back(std::make_unique<Control>(m_template.controls[i], *this));
    }
}

Control* Dialog::GetDlgItem(int id) const
{
    for (const auto& control : m_controls) {
        if (control->Id() == id) {
            return control.get();
        }
    }
    return nullptr;
}

void Dialog::OnControlChanged(const Control& control) { m_host->ControlChanged(control); }
