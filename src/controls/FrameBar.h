#pragma once
// A static that draws itself as a solid frame-grey bar with white text; the
// main window outlines its areas with these.

#include <QLabel>

namespace kestrel {

class FrameBar : public QLabel {
    Q_OBJECT
public:
    explicit FrameBar(QWidget* parent = nullptr);
};

} // namespace kestrel
