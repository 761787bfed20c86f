#include "ui/control.h"

#include <atomic>

namespace {

uint64_t NewTextStamp()
{
    static std::atomic<uint64_t> last{0};
    return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

}  // namespace

Control::Control(const ControlTemplate& tmpl, ControlOwner& owner)
    : m_id(tmpl.id),
      m_name(tmpl.name),
      m_kind(tmpl.kind),
      m_owner(owner),
      m_text(tmpl.text ? tmpl.text : ""),
      m_textStamp(NewTextStamp()),
      m_rect(DialogUnitsToPixels(tmpl.x, tmpl.y, tmpl.width, tmpl.height))
{
}

bool Control::IsEdit() const
{
    return m_kind == ControlKind::Edit || m_kind == ControlKind::DigitEdit ||
           m_kind == ControlKind::SlotEdit;
}

bool Control::IsButton() const
{
    return m_kind == ControlKind::Push || m_kind == ControlKind::MultiLinePush ||
           m_kind == ControlKind::Check;
}

void Control::SetText(std::string_view text)
{
    ReplaceText(text);
    TextChanged();
}

void Control::ReplaceText(std::string_view text)
{
    m_text.assign(text);
    m_textStamp = NewTextStamp();
    m_allSelected = false;
}

void Control::TextChanged()
{
    m_owner.OnControlChanged(*this);
    if (IsEdit()) {
        m_owner.OnControlNotify(EN_CHANGE, m_id);
    }
}

void Control::SetCheck(int state)
{
    m_check = state;
    m_owner.OnControlChanged(*this);
}

void Control::SetRect(const Rect& rect)
{
    m_rect = rect;
    m_owner.OnControlChanged(*this);
}

bool Control::Click()
{
    if (!IsButton()) {
        return false;
    }
    if (m_kind == ControlKind::Check) {
        // An automatic check box goes from checked to clear and from anything else to checked.
        m_check = m_check == 1 ? 0 : 1;
        m_owner.OnControlChanged(*this);
    }
    m_owner.OnControlNotify(BN_CLICKED, m_id);
    return true;
}

bool Control::AcceptsKeystroke(char c) const
{
    switch (m_kind) {
    case ControlKind::Edit:
        return c != '\0';
    case ControlKind::DigitEdit:
        return c >= '0' && c <= '9';
    default:
        return false;
    }
}

bool Control::Type(char c)
{
    if (!AcceptsKeystroke(c)) {
        return false;
    }
    if (m_allSelected) {
        ReplaceText(std::string_view(&c, 1));
    } else {
        m_text.push_back(c);
    }
    TextChanged();
    return true;
}

void Control::UserEdited(std::string_view text)
{
    // An edit that only added at the end keeps the text's history.
    if (text.size() >= m_text.size() && text.substr(0, m_text.size()) == m_text) {
        m_text.append(text.substr(m_text.size()));
        m_allSelected = false;
    } else {
        ReplaceText(text);
    }
    TextChanged();
}
