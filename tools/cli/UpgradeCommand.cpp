// upgrade: the Firmware Upgrade dialog's Start without the dialog, agent by
// agent: trigger, two-second wait, TFTP write with its progress, then the
// rediscovery's verdict. The transfers go one after another (the TFTP
// ports are fixed, so one at a time); an agent's reboot wait and
// rediscovery run on while the next agent's transfer goes, so a fleet does
// not wait for every reboot in turn.

#include "CliSession.h"
#include "CommandStage.h"
#include "Commands.h"
#include "ExitCodes.h"
#include "Output.h"
#include "PasswordSource.h"
#include "Progress.h"
#include "TargetList.h"
#include "TargetLookup.h"
#include "TerminalText.h"
#include "UpgradeReport.h"
#include "UserFiles.h"
#include "Verdict.h"
#include "WorstExit.h"
#include "core/LocalNetworks.h"
#include "monitor/EventLog.h"
#include "monitor/MonitorFile.h"
#include "protocol/set/SetMessages.h"
#include "protocol/upgrade/UpgradeChecks.h"
#include "protocol/upgrade/UpgradeMessages.h"
#include "protocol/wire/Ipv4Text.h"
#include "protocol/wire/PacketHeader.h"
#include "protocol/words/OutcomeWords.h"
#include "station/StationWords.h"
#include "upgrade/RediscoveryTimer.h"
#include "upgrade/UpgradeRun.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

namespace kestrel::cli {

namespace {

constexpr int kSkipped = -1;

// The exit code and words of an upgrade that ended before the rediscovery,
// said as the window says them. send_failure: the last send that failed.
Verdict EndedBeforeRediscovery(const UpgradeEnd& end,
                               const std::optional<SendFailure>& send_failure,
                               CliNotifier& notifier) {
    switch (end.kind) {
    case UpgradeEndKind::Completed:
        break;
    case UpgradeEndKind::TriggerNotAnswered:
        notifier.Say(kStateTriggerFail);
        return {kExitNoAnswer, std::string(kStateTriggerFail)};
    case UpgradeEndKind::TriggerRefused:
        // The agent's status ("Device return : password error") was said
        // when it came.
        notifier.Say(kStateTriggerFail);
        return {kExitAgentRefused,
                ReplyStatusMessage(end.status) + " (" + std::string(kStateTriggerFail) + ")"};
    case UpgradeEndKind::Refused:
    case UpgradeEndKind::LocalFailure: {
        const int code =
            end.kind == UpgradeEndKind::Refused ? kExitRefusedInput : kExitLocalFailure;
        if (end.reason) {
            notifier.Show(*end.reason);
            return {code, std::string(end.reason->text)};
        }
        // The failed send was said when it happened.
        std::string storage;
        if (send_failure)
            return {code, std::string(SendFailureMessage(*send_failure, storage).text)};
        return {code, "local failure"};
    }
    case UpgradeEndKind::DeviceError: {
        // The device's own words, made safe; the hint is the program's.
        UpgradeEnd shown = end;
        shown.device_error = TerminalText(end.device_error);
        const std::string text = DeviceErrorBoxText(shown);
        notifier.Show(kDeviceError.WithText(text));
        return {kExitTransferFailed, text};
    }
    case UpgradeEndKind::DeviceNotFound:
    case UpgradeEndKind::TransferFailed: {
        const std::string state = UpgradeStateText(end).value_or("transfer failed");
        notifier.Say(state);
        return {kExitTransferFailed, state};
    }
    }
    return {kExitOk, {}};
}

int RediscoveryExit(Rediscovery::Outcome outcome) {
    return outcome == Rediscovery::Outcome::Succeeded ? kExitOk
           : outcome == Rediscovery::Outcome::Failed  ? kExitNotBack
                                                      : kExitLocalFailure;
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

    // The run writes each failure's log line and starts each rediscovery.
    UpgradeRun& upgrade = session.station().upgrade();
    const bool stop_on_failure = args.Has("stop-on-failure");
    const auto stopped = [&] { return session.signals().stopped() || StopSignals::Received(); };

    std::vector<UpgradeVerdict> verdicts(targets.size());
    std::optional<SendFailure> send_failure; // the current agent's
    std::vector<bool> decided(targets.size(), false);
    WorstExit worst;
    const auto decide = [&](std::size_t i, int code, std::string message) {
        UpgradeVerdict& v = verdicts[i];
        v.exit_code = code;
        std::replace(message.begin(), message.end(), '\n', ' ');
        v.message = std::move(message);
        decided[i] = true;
        if (code != kSkipped)
            worst.Add(code);
        PrintUpgradeVerdict(out, v);
        session.Wake();
    };

    Progress* progress = nullptr;
    std::optional<UpgradeEnd> ended;
    QObject::connect(&upgrade, &UpgradeRun::SendFailed, [&](const SendFailure& failure) {
        std::string storage;
        notifier.Show(SendFailureMessage(failure, storage));
        send_failure = failure;
    });
    QObject::connect(&upgrade, &UpgradeRun::Progress, [&](const TransferProgress& p) {
        if (progress)
            progress->Update(p.acknowledged, p.total);
    });
    QObject::connect(&upgrade, &UpgradeRun::Ended, [&](const UpgradeEnd& end) {
        ended = end;
        session.Wake();
    });

    // Agents whose image is stored and whose return is awaited.
    std::vector<std::unique_ptr<RediscoveryTimer>> rediscoveries;
    std::vector<std::size_t> awaited;
    std::size_t next = 0;
    for (; next < targets.size(); ++next) {
        if (stopped() || (stop_on_failure && worst.failed()))
            break;
        const std::size_t i = next;
        UpgradeVerdict& v = verdicts[i];
        v.target = targets[i].text;
        send_failure.reset();
        ChosenAgent agent;
        Verdict found = SelectTarget(session, targets[i].target, SetCommandKind::FirmwareUpgrade,
                                     lookup_ms, agent);
        if (stopped()) {
            decide(i, kExitInterrupted, "interrupted while looking for the agent; nothing sent");
            ++next;
            break;
        }
        if (!found.ok()) {
            decide(i, found.code, found.words.empty() ? "not found" : std::move(found.words));
            continue;
        }
        const DeviceRecord& record = agent.Record(tables);
        v.ip = std::string(FieldText(record.ip_text));
        v.mac = std::string(FieldText(record.mac_text));
        if (const auto refusal = CheckUpgradeTarget(tables, agent, ReadLocalNetworks())) {
            notifier.Show(*refusal);
            decide(i, kExitRefusedInput, std::string(refusal->text));
            continue;
        }
        upgrade.SetTarget(tables, agent);
        // Each agent's own rediscovery: an agent's reboot runs on while the
        // next agent's transfer goes.
        auto& rediscovery = rediscoveries.emplace_back(std::make_unique<RediscoveryTimer>(
            session.settings(), tables.discovery, session.network().sockets(), session.lists(),
            session.events()));
        QObject::connect(rediscovery.get(), &RediscoveryTimer::Finished,
                         [&, i](Rediscovery::Outcome outcome) {
                             const int code = RediscoveryExit(outcome);
                             decide(i, code, std::string(RediscoveryMessage(outcome).text));
                         });
        upgrade.FollowWith(&session.station().eventLog(), rediscovery.get());
        Progress shown(stderr, v.target, !out.quiet());
        progress = &shown;
        ended.reset();
        upgrade.Start(*password, firmware);
        session.WaitUntil([&] { return ended.has_value(); }, -1);
        progress = nullptr;
        if (!ended) { // interrupted
            const TftpTransfer& transfer = upgrade.transfer().transfer();
            v.image_stored = transfer.state() == TftpTransfer::State::Finishing;
            v.bytes = v.image_stored ? transfer.file_size() : 0;
            upgrade.Cancel();
            shown.Finish();
            decide(i, kExitInterrupted,
                   v.image_stored ? "interrupted after the last block was acknowledged: the image "
                                    "was stored; the agent may be rebooting"
                                  : "interrupted before the last block was acknowledged: the image "
                                    "was not stored whole");
            ++next;
            break;
        }
        if (ended->kind != UpgradeEndKind::Completed) {
            shown.Finish();
            Verdict verdict = EndedBeforeRediscovery(*ended, send_failure, notifier);
            decide(i, verdict.code, std::move(verdict.words));
            continue;
        }
        shown.Complete(ended->total);
        v.image_stored = true;
        v.bytes = ended->total;
        out.Note(v.target + ": " + UpgradeCompleteText(ended->total, ended->total) +
                 "; waiting for the agent to come back");
        awaited.push_back(i);
    }
    const auto all_back = [&] {
        return std::all_of(awaited.begin(), awaited.end(),
                           [&](std::size_t i) { return decided[i]; });
    };
    if (!stopped())
        session.WaitUntil(all_back, -1);
    for (const std::size_t i : awaited)
        if (!decided[i])
            decide(i, kExitInterrupted,
                   "interrupted while waiting for the agent to come back: the image was stored; "
                   "the agent may be rebooting");
    for (std::size_t i = next; i < targets.size(); ++i) {
        verdicts[i].target = targets[i].text;
        decide(i, kSkipped,
               stopped() ? "not started: interrupted"
                         : "not started: an earlier agent failed (--stop-on-failure)");
    }
    upgrade.FollowWith(nullptr, nullptr); // the rediscoveries go first
    if (targets.size() > 1 || stopped())
        out.Note(UpgradeSummary(verdicts));
    return stopped() ? kExitInterrupted : worst.code();
}

} // namespace kestrel::cli
