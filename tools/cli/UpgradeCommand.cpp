// upgrade: the Firmware Upgrade dialog's Start without the dialog, for one
// agent or a fleet: trigger, two-second wait, TFTP write with its progress,
// then the rediscovery's verdict. The agents' transfers run side by side on
// the one TFTP port (--parallel), each kept apart by its agent's address.

#include "CommandStage.h"
#include "Commands.h"
#include "ExitCodes.h"
#include "FleetUpgrade.h"
#include "Output.h"
#include "PasswordSource.h"
#include "TargetList.h"
#include "UserFiles.h"
#include "WorstExit.h"
#include "protocol/set/SetMessages.h"
#include "protocol/upgrade/UpgradeChecks.h"

#include <charconv>
#include <optional>
#include <vector>

namespace kestrel::cli {

namespace {

// --parallel N: agents on the link at once, 1 to the most a fleet can hold.
std::optional<int> ParallelOption(const CommandArgs& args) {
    const auto text = args.Value("parallel");
    if (!text)
        return kDefaultParallelUpgrades;
    int n = 0;
    const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), n);
    if (error != std::errc() || end != text->data() + text->size() || n < 1 ||
        n > kMaxParallelUpgrades) {
        Output::Error("kestrel-cli upgrade: --parallel takes a whole number from 1 to " +
                      std::to_string(kMaxParallelUpgrades));
        return std::nullopt;
    }
    return n;
}

} // namespace

int RunUpgrade(const CommandArgs& args) {
    if (args.positional.empty()) {
        Output::Error("kestrel-cli upgrade: FILE, the firmware image, is missing\n"
                      "Try 'kestrel-cli upgrade --help'.");
        return kExitUsage;
    }
    const std::string firmware = args.positional.back();
    const std::vector<std::string> target_words(args.positional.begin(), args.positional.end() - 1);
    const std::optional<int> timeout = TimeoutOption(args, 3000);
    if (!timeout)
        return kExitUsage;
    const int lookup_ms = *timeout;
    const std::optional<int> parallel = ParallelOption(args);
    if (!parallel)
        return kExitUsage;

    CommandStage stage(args);
    const Output& out = stage.out;
    CliNotifier& notifier = stage.notifier;
    CliSession& session = stage.session;
    DeviceTables& tables = session.tables();
    const std::optional<std::filesystem::path> monitor_file = MonitorFileOption(args);
    if (!monitor_file || !stage.LoadMonitorList(*monitor_file))
        return kExitLocalFailure;
    std::vector<NamedTarget> targets;
    if (const int code = CollectTargets(args, target_words, tables.monitor, targets))
        return code;
    if (targets.empty()) {
        out.Note("kestrel-cli upgrade: no agents to upgrade");
        return kExitOk;
    }
    int password_code = kExitOk;
    const auto password = NeedSecret(args, Secret::Current, kPasswordLength, password_code);
    if (!password)
        return password_code;
    // Start's checks first: a wrong file is said before anything is sent.
    if (const auto refusal = CheckUpgradeForm(*password, firmware)) {
        notifier.Show(*refusal);
        return kExitRefusedInput;
    }
    if (!session.Open({.monitor_file = std::nullopt,
                       .event_log = args.Has("no-log") ? std::filesystem::path()
                                                       : EventLogPath(CfgDirectory())}))
        return kExitLocalFailure;

    const std::vector<UpgradeVerdict> verdicts =
        RunFleetUpgrade(stage, targets,
                        {.password = *password,
                         .firmware = firmware,
                         .lookup_ms = lookup_ms,
                         .parallel = *parallel,
                         .stop_on_failure = args.Has("stop-on-failure")});
    const bool interrupted = session.signals().stopped() || StopSignals::Received();
    if (targets.size() > 1 || interrupted)
        out.Note(UpgradeSummary(verdicts));
    if (interrupted)
        return kExitInterrupted;
    WorstExit worst;
    for (const UpgradeVerdict& v : verdicts)
        if (v.exit_code >= 0)
            worst.Add(v.exit_code);
    return worst.code();
}

} // namespace kestrel::cli
