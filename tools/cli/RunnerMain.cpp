// kestrel-cli's command runner: what kestrel-cli hands a command to. It reads
// the command line again and runs the command, on the same libraries as the
// window and without widgets. Installed in libexec under the name kestrel-cli,
// the name a lock it holds shows.

#include "CommandLine.h"
#include "Commands.h"
#include "ExitCodes.h"
#include "RunnerHandOver.h"
#include "StopSignals.h"
#include "core/ProgramDir.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>

using namespace kestrel::cli;

int main(int argc, char* argv[]) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    // --help and --version are answered before anything opens a socket.
    const ParsedCommandLine parsed = ParseCommandLine(arguments);
    if (const std::optional<int> answered = AnswerWithoutRunning(parsed))
        return *answered;
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kestrel-cli"));
    // The folder of the kestrel-cli the user started: its cfg folder and
    // helpers are found from there, not from libexec.
    if (const QByteArray dir = qgetenv(kCliDirVariable); !dir.isEmpty()) {
        kestrel::SetProgramDir(QFile::decodeName(dir));
        qunsetenv(kCliDirVariable);
    }
    StopSignals::Instance();
    const int code = RunnerOf(*parsed.command)(parsed.args);
    // However the command ended, an interrupt is what the caller learns.
    return StopSignals::Received() ? kExitInterrupted : code;
}
