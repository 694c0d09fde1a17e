#pragma once
// The About box: program icon, version lines and a notice, white face.

#include <QDialog>
#include <QLabel>
#include <QPushButton>

#include <array>

namespace kestrel {

class AboutDialog : public QDialog {
    Q_OBJECT
public:
    explicit AboutDialog(QWidget* parent = nullptr);

private:
    QLabel icon_;
    std::array<QLabel, 3> lines_;
    QPushButton ok_;
};

} // namespace kestrel
