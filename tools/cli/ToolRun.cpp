#include "ToolRun.h"

#include <QProcess>
#include <QStandardPaths>

namespace kestrel::cli {

ToolRun RunTool(const QString& program, const QStringList& arguments, int timeout_ms) {
    ToolRun run;
    // Administrators' tools live in sbin, which an ordinary PATH may lack.
    QString path = QStandardPaths::findExecutable(program);
    if (path.isEmpty())
        path = QStandardPaths::findExecutable(
            program, {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")});
    if (path.isEmpty())
        return run;
    QProcess p;
    p.start(path, arguments);
    if (!p.waitForStarted(timeout_ms))
        return run;
    run.started = true;
    p.closeWriteChannel();
    if (!p.waitForFinished(timeout_ms)) {
        p.kill();
        p.waitForFinished();
        run.err = "timed out";
        return run;
    }
    run.exit_code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    run.out = p.readAllStandardOutput().toStdString();
    run.err = p.readAllStandardError().toStdString();
    return run;
}

} // namespace kestrel::cli
