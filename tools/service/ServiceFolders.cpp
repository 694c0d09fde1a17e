/*
 * Picks the state and configuration folders, trying the command-line options, KESTREL_CFG_DIR and
 * the systemd folder variables in that order. When none is given, each falls back to a fixed path.
 */
#include "ServiceFolders.h"

#include <cstdlib>

namespace kestrel::serve {

namespace {

// An empty variable counts as unset, so KESTREL_CFG_DIR= does not yield an empty folder path.
std::optional<std::string> Env(const char* name) {
    const char* value = std::getenv(name);
    if (!value || !*value)
        return std::nullopt;
    return std::string(value);
}

// systemd lists several folders separated by colons when the unit names
// several; ours names one.
std::optional<std::string> First(std::optional<std::string> list) {
    // Only the part before the first colon is kept: "/var/lib/a:/var/lib/b" gives "/var/lib/a"; a
    // list with no colon stays whole.
    if (list)
        list = list->substr(0, list->find(':'));
    return list;
}

} // namespace

ServiceFolders ResolveServiceFolders(const FolderInputs& in) {
    const auto pick = [&](const std::optional<std::string>& option,
                          const std::optional<std::string>& unit_env, const char* fallback) {
        if (option)
            return std::filesystem::path(*option);
        // KESTREL_CFG_DIR stands for both folders, so when it is set and no option is given, state
        // and configuration share one path.
        if (in.cfg_dir_env)
            return std::filesystem::path(*in.cfg_dir_env);
        if (const auto first = First(unit_env))
            return std::filesystem::path(*first);
        return std::filesystem::path(fallback);
    };
    return {pick(in.state_option, in.state_env, kDefaultStateDir),
            pick(in.config_option, in.config_env, kDefaultConfigDir)};
}

FolderInputs EnvironmentFolderInputs(std::optional<std::string> state_option,
                                     std::optional<std::string> config_option) {
    return {std::move(state_option), std::move(config_option), Env("KESTREL_CFG_DIR"),
            Env("STATE_DIRECTORY"), Env("CONFIGURATION_DIRECTORY")};
}

} // namespace kestrel::serve
