#pragma once

#include <memory>
#include <vector>

#include "ui/control.h"
#include "ui/host.h"

struct DialogTemplate {
    int id;
    const char* caption;
    int width;  // dialog units
    int height;
    const ControlTemplate* controls;
    int controlCount;
};

// A window made from a template: it owns its controls and hands their notifications on.
class Dialog : public ControlOwner {
public:
    explicit Dialog(const DialogTemplate& tmpl);
    virtual ~Dialog() = default;
    Dialog(const Dialog&) = delete;
    Dialog& operator=(const Dialog&) = delete;

    const DialogTemplate& Template() const { return m_template; }

    // Makes the controls of the template; the host, if any, hears of every later change.
    void CreateControls();
    bool HasControls() const { return !m_controls.empty(); }
    Control* GetDlgItem(int id) const;
    // Controls in template (tab) order.
    const std::vector<std::unique_ptr<Control>>& Controls() const { return m_controls; }

    // The display; a null host stands in until one is set.
    void SetHost(Host* host) { m_host = host != nullptr ? host : &m_nullHost; }
    Host& GetHost() const { return *m_host; }

    // ControlOwner
    void OnControlNotify(NotifyCode code, int id) override { OnCommand(code, id); }
    void OnControlChanged(const Control& control) override;

protected:
    // A control's notification; the main window dispatches it through its message map.
    virtual void OnCommand(NotifyCode code, int id) = 0;

private:
    const DialogTemplate& m_template;
    std::vector<std::unique_ptr<Control>> m_controls;
    NullHost m_nullHost;
    Host* m_host = &m_nullHost;
};
