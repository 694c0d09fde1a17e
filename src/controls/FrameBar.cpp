/*
 * Gives the label a copy of its palette with a frame-grey Window colour and white text. Auto-fill
 * is turned on so the label paints that grey over its whole area, not just behind the text.
 */
#include "FrameBar.h"

#include "ColourScheme.h"

namespace kestrel {

FrameBar::FrameBar(QWidget* parent) : QLabel(parent) {
    QPalette bar = palette();
    bar.setColor(QPalette::Window, kestrel::colours::kFrameGrey);
    bar.setColor(QPalette::WindowText, kestrel::colours::kWhite);
    setPalette(bar);
    setAutoFillBackground(true);
}

} // namespace kestrel
