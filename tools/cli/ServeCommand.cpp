// serve: checks its options and runs the service program in its place.

#include "Commands.h"

#include "ExitCodes.h"
#include "ServiceProgram.h"

#include <cstdio>
#include <variant>

namespace kestrel::cli {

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
