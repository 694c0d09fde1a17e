/*
 * Builds the service program's argument list from the serve options that were given and runs it.
 * On Unix this process is replaced through execv; elsewhere the service runs as a child and its
 * exit code is returned.
 */
#include "ServiceProgram.h"

#include "ExitCodes.h"
#include "core/IgmpReportHelper.h"
#include "core/ProgramDir.h"

#include <QCoreApplication>
#include <QFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#if defined(Q_OS_UNIX)
#include <unistd.h>
#else
#include <QProcess>
#endif

namespace kestrel::cli {

QString ServiceProgramPath() {
    return HelperProgramPath(ProgramDir(), QStringLiteral("kestrel-service"));
}

int RunServiceProgram(const serve::ServeArguments& arguments) {
    const QString program = ServiceProgramPath();
    std::vector<std::string> words = {QFile::encodeName(program).toStdString()};
    // Only options that were given are passed on, each as its flag followed by its value.
    const auto add = [&words](const char* name, const std::optional<std::string>& value) {
        if (value) {
            words.emplace_back(name);
            words.push_back(*value);
        }
    };
    add("--metrics", arguments.metrics);
    add("--refresh", arguments.refresh);
    add("--state-dir", arguments.state_dir);
    add("--config-dir", arguments.config_dir);
    // Buffered output would be lost when execv replaces the process, so it is written first.
    std::fflush(stdout);
    std::fflush(stderr);
#if defined(Q_OS_UNIX)
    std::vector<char*> argv;
    // argv points into the strings of words, which must outlive the execv call.
    for (std::string& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    std::fprintf(stderr, "kestrel-cli serve: cannot run %s: %s\n", words[0].c_str(),
                 std::strerror(errno));
    return kExitLocalFailure;
#else
    QStringList rest;
    for (std::size_t i = 1; i < words.size(); ++i)
        rest << QString::fromStdString(words[i]);
    const int code = QProcess::execute(program, rest);
    // QProcess::execute gives a negative code when the program could not be started or crashed.
    if (code < 0) {
        std::fprintf(stderr, "kestrel-cli serve: cannot run %s\n", words[0].c_str());
        return kExitLocalFailure;
    }
    return code;
#endif
}

} // namespace kestrel::cli
