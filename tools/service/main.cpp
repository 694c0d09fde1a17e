// kestrel-service: the headless service. Usually started as
// `kestrel-cli serve`, which checks the same options and runs this program
// in its own place (same process, same PID for systemd).

#include "Service.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <variant>

using namespace kestrel::serve;

namespace {

// Usage errors exit with 1, apart from RunService's 0, 2 and 130.
constexpr int kExitUsage = 1;

const char* const kUsage =
    "Usage: kestrel-service [--metrics ADDRESS:PORT] [--refresh SECONDS] [--state-dir DIR]\n"
    "                       [--config-dir DIR]\n"
    "The Kestrel Utility's monitoring service; see kestrel-cli serve --help.\n";

// "--name value" or "--name=value" of the four options; false on anything else.
bool ReadArguments(int argc, char* argv[], ServeArguments& out, std::string& error) {
    // Each option name is paired with a pointer to the ServeArguments member it fills, so one loop
    // handles all four.
    const struct {
        const char* name;
        std::optional<std::string> ServeArguments::*field;
    } options[] = {{"--metrics", &ServeArguments::metrics},
                   {"--refresh", &ServeArguments::refresh},
                   {"--state-dir", &ServeArguments::state_dir},
                   {"--config-dir", &ServeArguments::config_dir}};
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        bool known = false;
        for (const auto& o : options) {
            const std::string_view name = o.name;
            // A bare name takes the next argument as its value, even one starting with "--"; a
            // name at the end of the line is an error.
            if (arg == name) {
                if (i + 1 >= argc) {
                    error = std::string(name) + " needs a value";
                    return false;
                }
                out.*o.field = argv[++i];
            } else if (arg.starts_with(name) && arg.size() > name.size() &&
                       arg[name.size()] == '=') {
                // Only "--name=" counts as the joined form, so "--metricsX" is not taken for
                // --metrics. "--metrics=" gives an empty value, which ReadServeOptions refuses.
                out.*o.field = std::string(arg.substr(name.size() + 1));
            } else {
                continue;
            }
            known = true;
            break;
        }
        if (!known) {
            // Positional arguments are refused the same way as unknown options.
            error = "takes no " + std::string(arg);
            return false;
        }
    }
    return true;
}

} // namespace

int main(int argc, char* argv[]) {
    // --help and --version win anywhere on the line before any other argument is checked, so
    // "--refresh 0 --help" still prints the usage.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("kestrel-service %s\n", KESTREL_VERSION);
            return 0;
        }
    }
    ServeArguments arguments;
    std::string error;
    if (!ReadArguments(argc, argv, arguments, error)) {
        std::fprintf(stderr, "kestrel-service: %s\n%s", error.c_str(), kUsage);
        return kExitUsage;
    }
    const auto options = ReadServeOptions(arguments);
    if (const auto* refusal = std::get_if<UsageRefusal>(&options)) {
        std::fprintf(stderr, "kestrel-service: %s\n", refusal->text.c_str());
        return kExitUsage;
    }
    // Built only after the options pass, and lives until RunService returns.
    QCoreApplication app(argc, argv);
    return RunService(std::get<ServeOptions>(options));
}
