// The least a Qt Core program does to answer --version: an application
// object and QCommandLineParser. scripts/bench-startup times kestrel-cli
// --version against it.

#include <QCommandLineParser>
#include <QCoreApplication>

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("bench_bare_version"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KESTREL_VERSION));
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addVersionOption();
    // Prints "bench_bare_version 1.6.0" and exits for --version.
    parser.process(app);
    return 0;
}
