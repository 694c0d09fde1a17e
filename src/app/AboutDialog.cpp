/*
 * Builds a fixed-size About box laid out in dialog units: a white face, the program icon, three
 * text labels taken from kLines and an OK button that accepts the dialog. The dialog units come
 * from the dialog's font, so every position and size depends on that font being set first.
 */
#include "AboutDialog.h"

#include "ProgramVersion.h"
#include "controls/ColourScheme.h"
#include "controls/DialogUnits.h"
#include "controls/Pictures.h"

namespace kestrel {

namespace {

struct Line {
    int id;
    const char* text;
    int x, y, width, height;
};

// A null text means the label shows AboutVersionText() instead; each entry's id becomes the object
// name "ctl" plus that id.
constexpr std::array<Line, 3> kLines = {{
    {1115, nullptr, 52, 8, 134, 8}, // the version, from the build
    {1116, "Protocol Version 2.001.003", 52, 24, 86, 8},
    {1117, "(C) 2026 the Kestrel Utility authors", 52, 40, 125, 8},
}};

} // namespace

AboutDialog::AboutDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("aboutDialog"));
    setWindowTitle(QStringLiteral("About"));
    QFont font(QStringLiteral("MS Sans Serif"), 8);
    font.setStyleHint(QFont::SansSerif);
    setFont(font);
    // Built from the font set just above; setting the font after this would leave the pixel sizes
    // computed from the wrong font.
    const DialogUnits units(font);
    setFixedSize(units.ToPixels(218, 72));

    QPalette face = palette();
    face.setColor(QPalette::Window, colours::kWhite);
    face.setColor(QPalette::WindowText, colours::kBlack);
    setPalette(face);
    setAutoFillBackground(true);

    icon_.setParent(this);
    PlaceAt(icon_, units, 15, 17, 20, 20);
    icon_.setObjectName(QStringLiteral("aboutIcon"));
    icon_.setAccessibleName(QStringLiteral("Kestrel Utility"));
    // Uses the shorter side so the icon is rendered square and is not stretched.
    const int side = std::min(icon_.width(), icon_.height());
    icon_.setPixmap(RenderPicture(Picture::ProgramIcon, QSize(side, side)));
    icon_.setAlignment(Qt::AlignCenter);

    // lines_ and kLines are paired by index, so lines_ must hold no more than the three entries
    // kLines has.
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        QLabel& label = lines_[i];
        label.setParent(this);
        PlaceAt(label, units, kLines[i].x, kLines[i].y, kLines[i].width, kLines[i].height);
        label.setObjectName(QStringLiteral("ctl%1").arg(kLines[i].id));
        label.setText(kLines[i].text ? QString::fromLatin1(kLines[i].text) : AboutVersionText());
        // Plain text keeps a version string from being read as rich text.
        label.setTextFormat(Qt::PlainText);
    }

    ok_.setParent(this);
    PlaceAt(ok_, units, 148, 53, 50, 14);
    ok_.setObjectName(QStringLiteral("ctl1"));
    ok_.setText(QStringLiteral("OK"));
    ok_.setDefault(true);
    connect(&ok_, &QPushButton::clicked, this, &QDialog::accept);
}

} // namespace kestrel
