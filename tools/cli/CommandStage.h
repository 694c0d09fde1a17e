#pragma once
// What every network command starts with: its output by the global
// options, the notifier that turns the window's boxes into lines (standard
// output carries the command's data, so information goes to standard
// error), the session on the running core, and the options they share.

#include "CliNotifier.h"
#include "CliSession.h"
#include "CommandArgs.h"
#include "Output.h"

#include <filesystem>
#include <optional>

namespace kestrel::cli {

struct CommandStage {
    explicit CommandStage(const CommandArgs& args);
    CommandStage(const CommandStage&) = delete;
    CommandStage& operator=(const CommandStage&) = delete;

    // The monitor list from the file, as the window loads it at start; false
    // after saying why.
    bool LoadMonitorList(const std::filesystem::path& file);

    Output out;
    CliNotifier notifier;
    CliSession session{notifier};
};

// --timeout in milliseconds, default_ms without it; none after saying the
// usage error.
std::optional<int> TimeoutOption(const CommandArgs& args, int default_ms);

// --file, which must be readable, else the cfg folder's monitor.cfg (which
// may be missing: an empty list, as in the window); none after saying why.
std::optional<std::filesystem::path> MonitorFileOption(const CommandArgs& args);

} // namespace kestrel::cli
