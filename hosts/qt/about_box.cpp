#include "hosts/qt/about_box.h"

#include <QDialog>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>

#include "app/torvelle_app.h"
#include "hosts/qt/panel_widgets.h"
#include "res/resource.h"
#include "ui/rect.h"

namespace {

// Whether every text of the box fits its control in `font`.
bool TextsFit(const CAboutDlg& about, const QFont& font)
{
    const QFontMetrics metrics(font);
    for (const auto& control : about.Controls()) {
        const QStringList lines = QString::fromUtf8(control->GetText()).split(QLatin1Char('\n'));
        const Rect& rect = control->GetRect();
        if (metrics.lineSpacing() * (lines.size() - 1) + metrics.height() > rect.Height()) {
            return false;
        }
        for (const QString& line : lines) {
            if (metrics.horizontalAdvance(line) > rect.Width()) {
                return false;
            }
        }
    }
    return true;
}

// The panel's face at the largest size, up to the panel's, at which the box's texts fit:
// five lines of credits stand in 67 pixels.
QFont AboutFont(const CAboutDlg& about, QFont font)
{
    constexpr int kSmallest = 7;
    while (font.pixelSize() > kSmallest && !TextsFit(about, font)) {
        font.setPixelSize(font.pixelSize() - 1);
    }
    return font;
}

}  // namespace

void RunAboutBoxModal(QWidget* parent)
{
    const CAboutDlg about;
    const DialogTemplate& tmpl = about.Template();

    QDialog box(parent);
    box.setObjectName(QStringLiteral("AboutBox"));
    box.setWindowTitle(QString::fromUtf8(tmpl.caption));
    box.setFont(AboutFont(about, parent->font()));
    box.setFixedSize(DialogUnitsToPixelsX(tmpl.width), DialogUnitsToPixelsY(tmpl.height));
    for (const auto& control : about.Controls()) {
        QWidget* widget = MakePanelWidget(*control, &box);
        if (auto* label = qobject_cast<QLabel*>(widget)) {
            // The about box's texts are plain left- or right-aligned blocks from the top.
            label->setAlignment(control->Kind() == ControlKind::RightLabel
                                    ? Qt::AlignRight | Qt::AlignTop
                                    : Qt::AlignLeft | Qt::AlignTop);
        } else if (auto* button = qobject_cast<QPushButton*>(widget)) {
            if (control->Id() == IDOK) {
                button->setDefault(true);
                QObject::connect(button, &QPushButton::clicked, &box, &QDialog::accept);
            }
        }
    }
    // The version, right-aligned below OK in the space the template leaves free there.
    auto* version = new QLabel(QStringLiteral("version " TORVELLE_VERSION), &box);
    version->setObjectName(QStringLiteral("AboutVersion"));
    version->setAlignment(Qt::AlignRight | Qt::AlignTop);
    const Rect place{DialogUnitsToPixelsX(183), DialogUnitsToPixelsY(25), DialogUnitsToPixelsX(261),
                     DialogUnitsToPixelsY(37)};
    version->setGeometry(place.left, place.top, place.Width(), place.Height());
    box.exec();
}
