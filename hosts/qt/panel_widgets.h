#pragma once

#include <string_view>

#include <QFont>
#include <QLineEdit>
#include <QString>

class Control;
class QWidget;

// An edit box of the panel. A digit-only box refuses keystrokes that the control does not
// take (letters, signs, points), the way its control decides; everything else, and any text
// the program sets, it takes as a plain line edit does.
class PanelEdit final : public QLineEdit {
    Q_OBJECT

public:
    PanelEdit(const Control& control, QWidget* parent);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;

private:
    // Whether typed `text` may go in; only a digit-only box ever says no.
    bool TakesTyped(const QString& text) const;

    const Control& m_control;
};

// Makes the widget of a control's kind and style, with its text, check state and rectangle.
// The canvas is not made here. Wiring the user's actions to the control is the caller's.
QWidget* MakePanelWidget(const Control& control, QWidget* parent);

// Copies the control's text, check state and rectangle onto its widget where they differ,
// without signals, so that nothing of this reaches a handler again.
void SyncPanelWidget(const Control& control, QWidget* widget);

// The panel's font: the one in which every text of the template fits its control.
QFont PanelFont();

// Text of the program (UTF-8) as Qt holds it.
QString ToQString(std::string_view text);
