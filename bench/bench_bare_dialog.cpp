// A bare Qt dialog about the size of the main window, with two lists and a
// row of buttons: what any widget program pays before its first frame.
// scripts/bench-startup times the window's first frame against this one's,
// both reported by the same FirstFrameReport.

#include "controls/FirstFrameReport.h"

#include <QApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

QTreeWidget* List(const QStringList& columns) {
    auto* list = new QTreeWidget;
    list->setHeaderLabels(columns);
    list->setRootIsDecorated(false);
    return list;
}

} // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    kestrel::FirstFrameReport::InstallIfAsked(app, "QDialog");

    QDialog dialog;
    dialog.setWindowTitle(QStringLiteral("Bare dialog"));
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QLabel(QStringLiteral("Discovered")));
    layout->addWidget(List({QStringLiteral("MAC"), QStringLiteral("IP"), QStringLiteral("Version"),
                            QStringLiteral("Name")}));
    layout->addWidget(new QLabel(QStringLiteral("Monitored")));
    layout->addWidget(List({QStringLiteral("Status"), QStringLiteral("MAC"), QStringLiteral("IP"),
                            QStringLiteral("Name")}));
    auto* buttons = new QHBoxLayout;
    for (const char* text : {"Discovery", "Add", "Delete", "Settings", "Exit"})
        buttons->addWidget(new QPushButton(QString::fromLatin1(text)));
    layout->addLayout(buttons);
    dialog.resize(702, 546);
    dialog.exec();
    return 0;
}
