// serve: checks its options and runs the service program in its place.

#include "ServeCommand.h"

#include "ExitCodes.h"
#include "ServiceProgram.h"

#include <cstdio>
#include <variant>

namespace kestrel::cli {

CommandEntry ServeCommand() {
    return {"serve",
            "[--metrics ADDRESS:PORT] [--refresh SECONDS] [--state-dir DIR] [--config-dir DIR]",
            "Runs the window's polling, alive check, traps, keep-alive and syslog.log as\n"
            "a service: metrics for Prometheus at http://ADDRESS:PORT/metrics (default\n"
            "127.0.0.1:19823), events to the systemd journal (standard error outside\n"
            "systemd). define.ecf from the configuration folder (default\n"
            "/etc/kestrel-utility; else the one installed with the program),\n"
            "monitor.cfg and syslog.log in the state folder\n"
            "(default /var/lib/kestrel-utility); KESTREL_CFG_DIR sets both. SIGHUP\n"
            "reloads monitor.cfg, SIGTERM ends it (status 0).\n",
            {},
            {{"metrics", 0, "ADDRESS:PORT", "Where to serve /metrics (default 127.0.0.1:19823)"},
             {"refresh", 0, "SECONDS", "Polling period in whole seconds (default 15)"},
             {"state-dir", 0, "DIR", "Folder of monitor.cfg and syslog.log"},
             {"config-dir", 0, "DIR", "Folder of define.ecf"}},
            RunServe};
}

int RunServe(const CommandArgs& args) {
    const serve::ServeArguments arguments{args.Value("metrics"), args.Value("refresh"),
                                          args.Value("state-dir"), args.Value("config-dir")};
    // Checked here too, so that a usage error names the command typed.
    const auto options = serve::ReadServeOptions(arguments);
    if (const auto* refusal = std::get_if<serve::UsageRefusal>(&options)) {
        std::fprintf(stderr, "kestrel-cli serve: %s\n", refusal->text.c_str());
        return kExitUsage;
    }
    if (!args.positional.empty()) {
        std::fprintf(stderr, "kestrel-cli serve: takes no %s\n", args.positional.front().c_str());
        return kExitUsage;
    }
    return RunServiceProgram(arguments);
}

} // namespace kestrel::cli
