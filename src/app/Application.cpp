#include "Application.h"

#include "MainWindow.h"
#include "QtNotifier.h"
#include "core/CfgDirectory.h"

#include <QPushButton>
#include <QTimer>

namespace kestrel {

namespace {

// For screenshots: KESTREL_SCREENSHOT=file.png presses Discovery, grabs the
// window into the file once the agents have had time to answer, and closes
// it the ordinary way.
void ArrangeScreenshot(MainWindow& window) {
    const QString path = qEnvironmentVariable("KESTREL_SCREENSHOT");
    if (path.isEmpty())
        return;
    QTimer::singleShot(300, &window, [&window] {
        for (QPushButton* button : window.findChildren<QPushButton*>()) {
            if (button->text() == QStringLiteral("Discovery"))
                button->click();
        }
    });
    QTimer::singleShot(3000, &window, [&window, path] {
        window.grab().save(path);
        window.close();
    });
}

} // namespace

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {}

int Application::Run() {
    QtNotifier notifier;
    // Found once; the window and everything in it use this folder.
    const kestrel::CfgLocation cfg = kestrel::CurrentCfgLocation();
    // The window prepares the user's folder first.
    MainWindow window(notifier, cfg);
    ArrangeScreenshot(window);
    window.exec(); // the result does not matter: every way out ends the program
    return 0;
}

} // namespace kestrel
