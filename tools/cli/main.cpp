// kestrel-cli: the utility's protocol from the command line. This program
// only reads the command line: it answers --help, --version and usage errors
// at once, and hands a command, with the same words, to the command runner
// (RunnerMain.cpp), which holds the network code; the runner takes its place
// in the same process.

#include "CommandLine.h"
#include "Commands.h"
#include "ExitCodes.h"
#include "RunnerHandOver.h"

#include <QCoreApplication>
#include <QFile>

#include <cerrno>
#include <cstdio>
#include <cstring>

#if defined(Q_OS_UNIX)
#include <unistd.h>
#else
#include <QProcess>
#endif

using namespace kestrel::cli;

namespace {

int HandToRunner(int argc, char* argv[]) {
    // Where this program really is, whatever argv[0] says.
    const QCoreApplication app(argc, argv);
    const QString dir = QCoreApplication::applicationDirPath();
    const QByteArray runner = QFile::encodeName(RunnerPath(dir));
    qputenv(kCliDirVariable, QFile::encodeName(dir));
    std::fflush(stdout);
#if defined(Q_OS_UNIX)
    argv[0] = const_cast<char*>(runner.constData());
    execv(runner.constData(), argv);
    std::fprintf(stderr, "kestrel-cli: cannot run %s: %s\n", runner.constData(),
                 std::strerror(errno));
    return kExitLocalFailure;
#else
    QStringList rest;
    for (int i = 1; argv[i] != nullptr; ++i)
        rest << QString::fromLocal8Bit(argv[i]);
    const int code = QProcess::execute(QFile::decodeName(runner), rest);
    if (code < 0) {
        std::fprintf(stderr, "kestrel-cli: cannot run %s\n", runner.constData());
        return kExitLocalFailure;
    }
    return code;
#endif
}

} // namespace

int main(int argc, char* argv[]) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    // --help and --version are answered before anything opens a socket.
    const ParsedCommandLine parsed = ParseCommandLine(arguments);
    if (const std::optional<int> answered = AnswerWithoutRunning(parsed))
        return *answered;
    return HandToRunner(argc, argv);
}
