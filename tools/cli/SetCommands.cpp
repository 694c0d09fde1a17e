// set, passwd, dhcp-refresh: the set dialogs' checks and datagram, sent to
// each agent named, one after another; unlike the window, each agent's
// answer is awaited. Each agent gets its own result; the exit status is the
// worst agent's (WorstExit.h).

#include "AgentText.h"
#include "CliSession.h"
#include "CommandStage.h"
#include "Commands.h"
#include "DhcpRefreshCheck.h"
#include "ExitCodes.h"
#include "FleetLoop.h"
#include "FleetResult.h"
#include "Output.h"
#include "PasswordSource.h"
#include "TargetList.h"
#include "TargetLookup.h"
#include "UserFiles.h"
#include "Verdict.h"
#include "WorstExit.h"
#include "config/ConfigMessages.h"
#include "config/ConfigurationInput.h"
#include "config/DhcpRefreshInput.h"
#include "config/PasswordChangeInput.h"
#include "config/SetRun.h"
#include "monitor/MonitorFile.h"
#include "protocol/dispatch/ProtocolMessages.h"
#include "protocol/set/SetMessages.h"
#include "protocol/wire/Ipv4Text.h"
#include "protocol/wire/PacketHeader.h"
#include "protocol/words/OutcomeWords.h"
#include "station/StationWords.h"

#include <cstdio>
#include <functional>
#include <optional>
#include <variant>

namespace kestrel::cli {

namespace {

// The wait for an answer after a send when --timeout is not given; Prepare passes it to
// TimeoutOption.
constexpr int kDefaultTimeoutMs = 3000;

// What a request carries, or the window's refusal of the input.
using CheckedPayload = std::function<Checked<SetPayload>()>;

// The words of the agent's answer, as the window's box says them.
std::string AnswerWords(const SetAnswer& answer) {
    if (answer.kind == SetAnswer::Kind::Succeeded)
        return std::string(kSetSuccessful.text);
    return ReplyStatusMessage(answer.status);
}

// The set run the dialogs use, then its answer awaited: the verdict says
// how it ended.
Verdict RunAndAwait(CliSession& session, const ChosenAgent& agent, SetVariant variant,
                    const CheckedPayload& read, int timeout_ms) {
    // The run reports through signals; each handler below records what happened and wakes the
    // session, so the waits return as soon as an event arrives.
    SetRun run(session.setLink(), session.events());
    std::optional<Verdict> result;
    std::string refusal;
    bool sent = false;
    // Sets the verdict; the waits below stop once result holds a value.
    const auto end = [&](int code, std::string words) {
        result = Verdict{code, std::move(words)};
        session.Wake();
    };
    // Withheld ends with the refusal text that the payload reader stored when the window's checks
    // refused the input.
    QObject::connect(&run, &SetRun::Withheld, [&] { end(kExitRefusedInput, refusal); });
    QObject::connect(&run, &SetRun::SendFailed, [&](const SendFailure& failure) {
        std::string storage;
        // The message may point into storage, so it is copied into a string before storage goes
        // out of scope.
        end(kExitLocalFailure, std::string(SendFailureMessage(failure, storage).text));
    });
    // Sent gives no verdict; it only marks the send, so the first wait ends and the answer's own
    // timeout starts.
    QObject::connect(&run, &SetRun::Sent, [&] {
        sent = true;
        session.Wake();
    });
    QObject::connect(&run, &SetRun::Answered, [&](const SetAnswer& answer) {
        end(answer.kind == SetAnswer::Kind::Succeeded ? kExitOk : kExitAgentRefused,
            AnswerWords(answer));
    });
    // The reader runs the window's checks; on a refusal it shows the message and returns nullopt,
    // which withholds the request.
    run.Start(agent, variant, [&]() -> std::optional<SetPayload> {
        Checked<SetPayload> checked = read();
        if (const Message* refused = RefusalOf(checked)) {
            session.notifier().Show(*refused);
            refusal = refused->text;
            return std::nullopt;
        }
        return std::get<SetPayload>(std::move(checked));
    });
    // The re-join takes half a second; the answer's time counts from the send.
    session.WaitUntil([&] { return sent || result.has_value(); }, 5000);
    // Only a sent request waits for its answer; with the default 3000 ms, a send after 500 ms can
    // end with no answer 3500 ms after the start.
    if (!result && sent)
        session.WaitUntil([&] { return result.has_value(); }, timeout_ms);
    if (result)
        return *result;
    // An interrupt outranks a missing send or answer, and its words say whether the set may
    // already have reached the agent.
    if (session.signals().stopped()) {
        Verdict interrupted{kExitInterrupted,
                            sent ? "Interrupted while waiting for the agent's answer: the set was "
                                   "sent, its outcome is unknown"
                                 : "Interrupted before the set was sent"};
        session.notifier().Say(interrupted.words);
        return interrupted;
    }
    // Nothing was sent and nothing else happened within the 5000 ms of the first wait.
    if (!sent)
        return {kExitLocalFailure, "The set could not be sent"};
    Verdict silent{kExitNoAnswer,
                   "No answer from the agent within " + std::to_string(timeout_ms) + " ms"};
    session.notifier().Say(silent.words);
    return silent;
}

// A step's refusal before anything is sent, said as the window says it.
Verdict Refuse(CliSession& session, std::string words) {
    session.notifier().Say(words);
    return {kExitRefusedInput, std::move(words)};
}

// What is done with one agent once it is found and chosen.
using AgentStep = std::function<Verdict(CliSession&, const ChosenAgent&)>;

// The targets, the session, then each agent in turn.
class Fleet {
public:
    // out_ and session_ are references into stage_, which is declared before them and so built
    // first; keep that order of the fields.
    Fleet(const CommandArgs& args, const char* command)
        : args_(args), command_(command), stage_(args) {}

    // Reads the common options, the monitor list and the targets; before
    // the passwords, as --targets - reads standard input.
    int Prepare() {
        // An unusable --timeout is a usage error; any nonzero return from Prepare ends the command
        // before a password is asked for.
        const std::optional<int> timeout = TimeoutOption(args_, kDefaultTimeoutMs);
        if (!timeout)
            return kExitUsage;
        timeout_ms_ = *timeout;
        const std::optional<std::filesystem::path> file = MonitorFileOption(args_);
        if (!file || !stage_.LoadMonitorList(*file))
            return kExitLocalFailure;
        // Fills targets_ from the names given, with the monitor list just loaded passed along, and
        // returns the command's code.
        return CollectTargets(args_, args_.positional, session_.tables().monitor, targets_);
    }

    int Run(SetCommandKind kind, const AgentStep& step) {
        // An empty target list is not a failure, and the session is never opened for it.
        if (targets_.empty()) {
            out_.Note("No agent to work on");
            return kExitOk;
        }
        if (!session_.Open())
            return kExitLocalFailure;
        // With one place, agents are worked on one after another; lookup_ms takes the same timeout
        // as the answers.
        FleetLoop loop(session_, targets_,
                       {.kind = kind,
                        .lookup_ms = timeout_ms_,
                        .places = 1,
                        .stop_on_failure = args_.Has("stop-on-failure")});
        WorstExit worst;
        std::size_t done = 0;
        // The first callback runs the step for agent i; the second prints that agent's outcome,
        // folds its code into the worst and counts it as done.
        loop.Run(
            [&](std::size_t, const ChosenAgent& agent) -> std::optional<Verdict> {
                return step(session_, agent);
            },
            [&](std::size_t i, const Verdict& verdict) {
                const AgentOutcome outcome{.target = targets_[i].text,
                                           .ip = loop.ip(i),
                                           .mac = loop.mac(i),
                                           .code = verdict.code,
                                           .message = verdict.words};
                PrintOutcome(out_, command_, outcome);
                worst.Add(outcome.code);
                ++done;
            });
        // Targets left untried, because of an interrupt or --stop-on-failure, are named on
        // standard error.
        if (const std::vector<std::size_t> rest = loop.not_started(); !rest.empty()) {
            std::string names;
            for (const std::size_t i : rest)
                names += " " + targets_[i].text;
            Output::Error(std::string(loop.Stopped() ? "Interrupted: not tried:"
                                                     : "Stopped at the first failure; not tried:") +
                          names);
        }
        // The summary appears only for more than one target and only in verbose output.
        if (targets_.size() > 1)
            out_.Verbose(std::to_string(done) + " of " + std::to_string(targets_.size()) +
                         " agents tried; exit status " + std::to_string(worst.code()));
        return worst.code();
    }

    int timeout_ms() const { return timeout_ms_; }

private:
    const CommandArgs& args_;
    const char* command_;
    CommandStage stage_;
    const Output& out_ = stage_.out;
    CliSession& session_ = stage_.session;
    int timeout_ms_ = kDefaultTimeoutMs;
    std::vector<NamedTarget> targets_;
};

// Absent and malformed both return nullopt, and only code tells them apart; for example, "10.0.0"
// prints the message and sets a usage error.
std::optional<uint32_t> AddressOption(const CommandArgs& args, const char* name, int& code) {
    const auto text = args.Value(name);
    if (!text)
        return std::nullopt;
    const auto value = ParseIpv4(*text);
    if (!value) {
        std::fprintf(stderr, "kestrel-cli: --%s takes a dotted IPv4 address\n", name);
        code = kExitUsage;
    }
    return value;
}

// A text option in the agents' encoding; refused (code 3) when it holds a
// character they cannot store.
std::optional<std::string> TextOption(const CommandArgs& args, const char* name, int& code) {
    const auto text = args.Text(name);
    if (!text)
        return std::nullopt;
    auto bytes = ToAgentText(*text, std::string("--") + name);
    // An earlier error code is kept; only a run with no error yet becomes refused input.
    if (!bytes && code == kExitOk)
        code = kExitRefusedInput;
    return bytes;
}

// A password typed as UTF-8 is sent as the agents' 8-bit text, as the
// window sends what is typed into its password fields.
std::optional<std::string> PasswordBytes(std::optional<std::string> utf8, const char* what,
                                         int& code) {
    // A missing secret passes through with code as NeedSecret left it.
    if (!utf8)
        return utf8;
    auto bytes = ToAgentText(QString::fromUtf8(*utf8), what);
    if (!bytes)
        code = kExitRefusedInput;
    return bytes;
}

} // namespace

int RunSet(const CommandArgs& args) {
    // Every option is checked before returning, so each bad one prints its own message; a usage
    // error stays, since the text checks change code only while it is still clean.
    int code = kExitOk;
    const auto ip = AddressOption(args, "ip", code);
    const auto mask = AddressOption(args, "mask", code);
    const auto gateway = AddressOption(args, "gateway", code);
    const auto trap_ip = AddressOption(args, "trap-ip", code);
    const auto dhcp = args.Value("dhcp");
    if (dhcp && *dhcp != "on" && *dhcp != "off") {
        std::fprintf(stderr, "kestrel-cli: --dhcp takes on or off\n");
        code = kExitUsage;
    }
    const auto system_name = TextOption(args, "system-name", code);
    const auto location = TextOption(args, "location", code);
    // The dialog's boxes take no more than 20 characters.
    for (const auto* text : {&system_name, &location}) {
        // Counted in the agents' bytes; once code is set the other text is not checked, so at most
        // one length message appears.
        if (code == kExitOk && *text && (*text)->size() > 20) {
            std::fprintf(stderr, "kestrel-cli: system name and location take at most 20 "
                                 "characters\n");
            code = kExitRefusedInput;
        }
    }
    if (code != kExitOk)
        return code;
    Fleet fleet(args, "set");
    if (const int prepared = fleet.Prepare())
        return prepared;
    // One password serves all agents; it is read once before the loop and turned into agent bytes.
    const auto password = PasswordBytes(NeedSecret(args, Secret::Current, kPasswordLength, code),
                                        "the password", code);
    if (code != kExitOk)
        return code;

    return fleet.Run(SetCommandKind::Configuration, [&](CliSession& session,
                                                        const ChosenAgent& agent) {
        const DeviceTables& tables = session.tables();
        // The dialog opened on the agent, then the operator's changes.
        ConfigurationForm form = FormFromRecord(agent.Record(tables));
        const bool dhcp_reported = form.dhcp_enable_checked || form.dhcp_disable_checked;
        // An option the agent cannot take ends this agent with refused input before anything is
        // sent; the loop decides whether to go on.
        if (dhcp && !dhcp_reported)
            return Refuse(session, "The agent does not report DHCP: --dhcp cannot be set");
        if (args.Value("group-interval") && !form.group_interval_enabled)
            return Refuse(session, "The agent does not report a group interval: "
                                   "--group-interval cannot be set");
        form.password = *password;
        if (system_name)
            form.system_name = *system_name;
        if (location)
            form.location = *location;
        if (dhcp) {
            // Both boxes are set, so exactly one of them is checked.
            form.dhcp_enable_checked = *dhcp == "on";
            form.dhcp_disable_checked = *dhcp == "off";
        }
        // Addresses typed while DHCP is on are not read, as in the dialog.
        if (ip)
            form.ip = *ip;
        if (mask)
            form.subnet_mask = *mask;
        if (gateway)
            form.gateway = *gateway;
        if (trap_ip)
            form.trap_ip = *trap_ip;
        // The interval stays text here; ReadConfiguration checks it along with the rest of the
        // form.
        if (const auto v = args.Value("group-interval"))
            form.group_interval_text = *v;
        // The reader captures form and rows by reference; it runs inside RunAndAwait while they
        // are alive.
        const ListRowCounts rows{tables.discovery.count(), tables.monitor.count()};
        return RunAndAwait(
            session, agent, SetVariant::Configuration,
            [&]() -> Checked<SetPayload> { return ReadConfiguration(form, tables, agent, rows); },
            fleet.timeout_ms());
    });
}

int RunPasswd(const CommandArgs& args) {
    Fleet fleet(args, "passwd");
    if (const int prepared = fleet.Prepare())
        return prepared;
    int code = kExitOk;
    const auto current = PasswordBytes(
        NeedSecret(args, Secret::Current, kPasswordLengthBetween, code), "the password", code);
    // The new password is asked for only when the current one was accepted, so a failure prompts
    // only once.
    const auto renewed =
        code == kExitOk ? PasswordBytes(NeedSecret(args, Secret::New, kPasswordLengthBetween, code),
                                        "the new password", code)
                        : std::nullopt;
    if (code != kExitOk)
        return code;

    return fleet.Run(SetCommandKind::PasswordChange,
                     [&](CliSession& session, const ChosenAgent& agent) {
                         // The new password is given once; typing it twice is the terminal's job.
                         const Checked<DeviceRecord> result = ReadPasswordChange(
                             {.original = *current, .new_password = *renewed, .confirm = *renewed},
                             agent.Record(session.tables()));
                         if (const Message* refusal = RefusalOf(result)) {
                             session.notifier().Show(*refusal);
                             return Verdict{kExitRefusedInput, std::string(refusal->text)};
                         }
                         // The record that ReadPasswordChange returned is what is sent, with the
                         // DHCP setting left as it is.
                         const SetPayload payload{*ValueOf(result), DhcpChange::Untouched};
                         return RunAndAwait(
                             session, agent, SetVariant::Password,
                             [&] { return Checked<SetPayload>(payload); }, fleet.timeout_ms());
                     });
}

int RunDhcpRefresh(const CommandArgs& args) {
    Fleet fleet(args, "dhcp-refresh");
    if (const int prepared = fleet.Prepare())
        return prepared;
    int code = kExitOk;
    // The dialog's field takes no more than 20 characters; nothing is cut.
    const auto password = PasswordBytes(NeedSecret(args, Secret::Current, kPasswordLength, code),
                                        "the password", code);
    if (code != kExitOk)
        return code;

    return fleet.Run(
        SetCommandKind::DhcpRefresh, [&](CliSession& session, const ChosenAgent& agent) {
            // An agent whose record rules out a refresh ends with refused input before anything is
            // sent.
            if (const auto refusal = DhcpRefreshRefusal(agent.Record(session.tables())))
                return Refuse(session, *refusal);
            return RunAndAwait(
                session, agent, SetVariant::DhcpRefresh,
                [&] {
                    // The payload is built from the record only when the run asks for it, with
                    // DHCP switched on.
                    return Checked<SetPayload>(
                        SetPayload{DhcpRefreshWorking(agent.Record(session.tables()), *password),
                                   DhcpChange::SwitchOn});
                },
                fleet.timeout_ms());
        });
}

} // namespace kestrel::cli
