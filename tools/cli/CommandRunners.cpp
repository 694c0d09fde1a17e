// Which function runs which command; only the command runner links it.

#include "Commands.h"

#include <string_view>

namespace kestrel::cli {

// The command is looked up by name in a fixed table. A name missing from the table returns a null
// CommandRun instead of a runner.
CommandRun RunnerOf(const CommandEntry& command) {
    const struct {
        std::string_view name;
        CommandRun run;
    } runners[] = {
        {"discover", RunDiscover}, {"monitor", RunMonitor},     {"watch", RunWatch},
        {"set", RunSet},           {"passwd", RunPasswd},       {"dhcp-refresh", RunDhcpRefresh},
        {"upgrade", RunUpgrade},   {"inventory", RunInventory}, {"serve", RunServe},
        {"doctor", RunDoctor},
    };
    for (const auto& r : runners)
        if (r.name == command.name)
            return r.run;
    return nullptr;
}

} // namespace kestrel::cli
