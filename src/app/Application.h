#pragma once

#include <QApplication>

namespace kestrel {

// The application object: runs the main window modally and ends with it.
class Application : public QApplication {
public:
    Application(int& argc, char** argv);
    int Run();
};

} // namespace kestrel
