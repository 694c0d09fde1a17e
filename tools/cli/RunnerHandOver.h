#pragma once
// kestrel-cli answers --help, --version and usage errors itself and hands a
// command to its runner, ../libexec/kestrel-utility/kestrel-cli from its own
// folder, telling it that folder.

#include <QDir>
#include <QString>

namespace kestrel::cli {

inline constexpr const char* kCliDirVariable = "KESTREL_CLI_DIR";

inline QString RunnerPath(const QString& cli_dir) {
    return QDir::cleanPath(cli_dir + QStringLiteral("/../libexec/kestrel-utility/kestrel-cli"));
}

} // namespace kestrel::cli
