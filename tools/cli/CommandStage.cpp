/*
 * Prepares what a command runs on. The constructor sends informational notices to stderr and
 * applies --quiet. LoadMonitorList fills the session's monitor table. TimeoutOption and
 * MonitorFileOption turn --timeout and --file into values, and an empty result means the value was
 * rejected.
 */
#include "CommandStage.h"

#include "UserFiles.h"
#include "monitor/MonitorFile.h"
#include "station/StationWords.h"

#include <string>

namespace kestrel::cli {

CommandStage::CommandStage(const CommandArgs& args) : out(args) {
    notifier.InformationToStderr(true);
    notifier.Quiet(out.quiet());
}

bool CommandStage::LoadMonitorList(const std::filesystem::path& file) {
    return LoadMonitorAtStartUp(file, session.tables().monitor, session.lists(),
                                MonitorNotesShownOn(notifier));
}

std::optional<int> TimeoutOption(const CommandArgs& args, int default_ms) {
    const auto text = args.Value("timeout");
    if (!text)
        return default_ms;
    const auto ms = ParseTimeoutMs(*text);
    if (!ms)
        Output::Error("kestrel-cli: --timeout takes seconds, e.g. " +
                      std::to_string(default_ms / 1000) + " or 0.5");
    return ms;
}

std::optional<std::filesystem::path> MonitorFileOption(const CommandArgs& args) {
    const auto named = args.Value("file");
    // Without --file, the cfg folder's monitor file is used without checking that it can be read.
    if (!named)
        return MonitorFilePath(CfgDirectory());
    if (!CheckReadableFile(*named))
        return std::nullopt;
    return std::filesystem::path(*named);
}

} // namespace kestrel::cli
