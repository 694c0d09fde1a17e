#pragma once
// Runs a system tool (ip, nft, iptables) and keeps what it said, for the
// doctor's checks; a tool that is not installed is told apart from one that
// failed.

#include <QString>
#include <QStringList>

#include <string>

namespace kestrel::cli {

struct ToolRun {
    bool started = false; // false: not installed (or not runnable)
    int exit_code = -1;
    std::string out;
    std::string err;
    bool ok() const { return started && exit_code == 0; }
};

ToolRun RunTool(const QString& program, const QStringList& arguments, int timeout_ms = 5000);

} // namespace kestrel::cli
