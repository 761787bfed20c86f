#include "hosts/qt/panel_widgets.h"

#include <algorithm>

#include <QCheckBox>
#include <QFontDatabase>
#include <QGroupBox>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>

#include "ui/control.h"

namespace {

// A check state as a box shows it: set when checked (1) or indeterminate (2), as the handlers
// read it; 2 shows as indeterminate.
Qt::CheckState ShownCheckState(int state)
{
    switch (state & kCheckStateMask) {
    case 0:
        return Qt::Unchecked;
    case 2:
        return Qt::PartiallyChecked;
    default:
        return Qt::Checked;
    }
}

QRect WidgetRect(const Rect& rect)
{
    // A window made much smaller than the template can leave a control with a negative
    // size; it then shows as empty.
    return QRect(rect.left, rect.top, std::max(0, rect.Width()), std::max(0, rect.Height()));
}

}  // namespace

QString ToQString(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QFont PanelFont()
{
    // The template's controls were laid out for a small font of about 6 x 13 pixels per
    // character cell; its narrowest label, "(r * ", has 15 pixels, "<<" 13 inside its
    // bevel. Narrow faces fit at a readable size; a wide face is drawn condensed.
    const struct {
        const char* family;
        int pixelSize;
    } choices[] = {
        {"Nimbus Sans Narrow", 11},
        {"Liberation Sans Narrow", 11},
        {"Arial Narrow", 11},
        {"DejaVu Sans Condensed", 8},
    };
    QFont font;
    for (const auto& choice : choices) {
        if (QFontDatabase::hasFamily(QString::fromLatin1(choice.family))) {
            font.setFamilies({QString::fromLatin1(choice.family)});
            font.setPixelSize(choice.pixelSize);
            return font;
        }
    }
    font.setFamilies({QStringLiteral("DejaVu Sans"), QStringLiteral("Sans Serif")});
    font.setPixelSize(8);
    font.setStretch(QFont::SemiCondensed);
    return font;
}

PanelEdit::PanelEdit(const Control& control, QWidget* parent)
    : QLineEdit(parent), m_control(control)
{
}

bool PanelEdit::TakesTyped(const QString& text) const
{
    if (m_control.Kind() != ControlKind::DigitEdit) {
        return true;
    }
    for (const QChar c : text) {
        // Keys such as Backspace or Ctrl+A come with control characters: they are editing,
        // not typing.
        if (!c.isPrint()) {
            continue;
        }
        const char typed = c.unicode() < 0x80 ? static_cast<char>(c.unicode()) : '\0';
        if (!m_control.AcceptsKeystroke(typed)) {
            return false;
        }
    }
    return true;
}

void PanelEdit::keyPressEvent(QKeyEvent* event)
{
    // Keys held with Ctrl or Meta are shortcuts (select all, paste), not typing.
    const bool shortcut = event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier);
    if (!shortcut && !TakesTyped(event->text())) {
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void PanelEdit::inputMethodEvent(QInputMethodEvent* event)
{
    if (!TakesTyped(event->commitString())) {
        event->accept();
        return;
    }
    QLineEdit::inputMethodEvent(event);
}

QWidget* MakePanelWidget(const Control& control, QWidget* parent)
{
    const QString text = ToQString(control.GetText());
    QWidget* widget = nullptr;
    switch (control.Kind()) {
    case ControlKind::Push:
    case ControlKind::MultiLinePush: {
        auto* button = new QPushButton(text, parent);
        button->setAutoDefault(false);
        button->setFocusPolicy(Qt::StrongFocus);
        widget = button;
        break;
    }
    case ControlKind::Check: {
        auto* box = new QCheckBox(text, parent);
        // The text stands at the left of the box, and both sit at the right edge.
        box->setLayoutDirection(Qt::RightToLeft);
        box->setFocusPolicy(Qt::StrongFocus);
        widget = box;
        break;
    }
    case ControlKind::Edit:
    case ControlKind::DigitEdit:
    case ControlKind::SlotEdit: {
        auto* edit = new PanelEdit(control, parent);
        edit->setText(text);
        edit->setFocusPolicy(Qt::StrongFocus);
        if (control.Kind() == ControlKind::SlotEdit) {
            // Read-only, no border of its own, a thin sunken edge instead.
            edit->setReadOnly(true);
            edit->setFrame(false);
            edit->setStyleSheet(
                "QLineEdit { border: 1px solid; padding: 0px 1px;"
                " border-color: palette(dark) palette(light) palette(light) palette(dark);"
                " background: palette(window); }");
        }
        widget = edit;
        break;
    }
    case ControlKind::Label:
    case ControlKind::RightLabel: {
        auto* label = new QLabel(parent);
        label->setTextFormat(Qt::PlainText);
        label->setText(text);
        label->setAlignment(control.Kind() == ControlKind::Label
                                ? Qt::AlignCenter
                                : Qt::AlignRight | Qt::AlignVCenter);
        widget = label;
        break;
    }
    case ControlKind::Group: {
        auto* group = new QGroupBox(text, parent);
        group->setFocusPolicy(Qt::NoFocus);
        // It frames controls that lie inside it; the pointer goes through to them.
        group->setAttribute(Qt::WA_TransparentForMouseEvents);
        widget = group;
        break;
    }
    case ControlKind::Frame:
        return nullptr;
    }
    widget->setObjectName(QString::fromLatin1(control.Name()));
    SyncPanelWidget(control, widget);
    return widget;
}

void SyncPanelWidget(const Control& control, QWidget* widget)
{
    const QSignalBlocker blocker(widget);
    const QRect rect = WidgetRect(control.GetRect());
    if (widget->geometry() != rect) {
        widget->setGeometry(rect);
    }
    if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
        const QString text = ToQString(control.GetText());
        // An unchanged text is left alone, so the cursor stays where the user put it. A text
        // the program sets shows from its start, as in a fresh box: a reversed factor keeps
        // its sign in view.
        if (edit->text() != text) {
            edit->setText(text);
            edit->setCursorPosition(0);
        }
    } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        const QString text = ToQString(control.GetText());
        if (button->text() != text) {
            button->setText(text);
        }
        if (auto* box = qobject_cast<QCheckBox*>(button)) {
            const Qt::CheckState state = ShownCheckState(control.GetCheck());
            box->setTristate(state == Qt::PartiallyChecked);
            if (box->checkState() != state) {
                box->setCheckState(state);
            }
        }
    } else if (auto* label = qobject_cast<QLabel*>(widget)) {
        const QString text = ToQString(control.GetText());
        if (label->text() != text) {
            label->setText(text);
        }
    } else if (auto* group = qobject_cast<QGroupBox*>(widget)) {
        const QString text = ToQString(control.GetText());
        if (group->title() != text) {
            group->setTitle(text);
        }
    }
}
