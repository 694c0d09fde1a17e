#include "TargetLookup.h"

#include "ExitCodes.h"
#include "MacText.h"
#include "TerminalText.h"
#include "protocol/discovery/Discovery.h"
#include "protocol/lists/DeviceTables.h"
#include "protocol/polling/Polling.h"
#include "protocol/wire/Ipv4Text.h"

#include <cctype>
#include <cstdio>
#include <variant>

namespace kestrel::cli {

namespace {

bool Matches(const DeviceRecord& r, const Target& target) {
    if (target.ip)
        return FieldText(r.ip_text) == FormatIpv4(*target.ip);
    return FieldText(r.mac_text) == target.mac_text;
}

// Where the agent is now: its list (monitor first, as the dispatcher
// stores a monitored agent there) and index. Only records that have
// answered count.
std::optional<ChosenAgent> Answered(const DeviceTables& tables, const Target& target) {
    const auto monitor = tables.monitor.InUse();
    for (std::size_t i = 0; i < monitor.size(); ++i)
        if (monitor[i].row_state == kRowKnown && Matches(monitor[i], target))
            return ChosenAgent{AgentList::Monitor, static_cast<int>(i)};
    const auto discovery = tables.discovery.InUse();
    for (std::size_t i = 0; i < discovery.size(); ++i)
        if (Matches(discovery[i], target))
            return ChosenAgent{AgentList::Discovery, static_cast<int>(i)};
    return std::nullopt;
}

} // namespace

std::optional<Target> ParseTarget(const std::string& text) {
    if (const auto ip = ParseIpv4(text))
        return Target{.ip = ip, .mac_text = {}};
    if (auto mac = MacDigits(text))
        return Target{.ip = std::nullopt, .mac_text = std::move(*mac)};
    return std::nullopt;
}

std::optional<Target> ReadTargetArgument(const std::string& text) {
    std::optional<Target> target = ParseTarget(text);
    if (!target)
        std::fprintf(stderr, "kestrel-cli: %s\n", NotATarget(text).c_str());
    return target;
}

std::string NotATarget(std::string_view text) {
    // Long enough for any address; a longer line is shown cut.
    constexpr std::size_t kShown = 64;
    std::string shown = TerminalText(text.substr(0, kShown));
    if (text.size() > kShown)
        shown += "... (" + std::to_string(text.size()) + " bytes)";
    if (const auto padded = ParsePaddedIpv4(text))
        return shown + " is written with leading zeros: give it as " + FormatIpv4(*padded);
    return shown + " is no IP or MAC address";
}

std::vector<Verdict> SelectTargets(CliSession& session, const std::vector<Target>& targets,
                                   SetCommandKind kind, int timeout_ms,
                                   std::vector<ChosenAgent>& chosen) {
    DeviceTables& tables = session.tables();
    const ProtocolSettings& settings = session.settings();
    // A monitored agent is asked by unicast, so it is found also where
    // broadcast does not reach; the others share one discovery.
    bool discover = false;
    bool polled = false;
    for (const Target& target : targets) {
        bool monitored = false;
        for (DeviceRecord& r : tables.monitor.InUse()) {
            if (!Matches(r, target))
                continue;
            r.row_state = kRowNew;
            const auto poll = PollRequest(settings);
            if (!session.network().sockets().SendDatagram(SocketKind::Unicast, poll, r.ip,
                                                          settings.AgentPort()))
                std::fprintf(stderr, "%s\n",
                             PollingErrorText(session.network().sockets().LastSendError()).c_str());
            monitored = polled = true;
            break;
        }
        discover = discover || !monitored;
    }
    // The time-out counts from the request's leaving, as discover's does:
    // the discovery's group re-join alone takes half a second.
    const bool asked = discover ? session.SendDiscovery() || polled : polled;
    std::vector<std::optional<ChosenAgent>> found(targets.size());
    const auto all_answered = [&] {
        bool all = true;
        for (std::size_t i = 0; i < targets.size(); ++i)
            all = (found[i] = Answered(tables, targets[i])).has_value() && all;
        return all;
    };
    if (asked)
        session.WaitUntil(all_answered, timeout_ms);
    all_answered(); // where each is now, in one pass without events between

    std::vector<Verdict> verdicts(targets.size());
    chosen.assign(targets.size(), ChosenAgent{});
    for (std::size_t i = 0; i < targets.size(); ++i) {
        if (!found[i]) {
            if (session.signals().stopped()) {
                verdicts[i] = {kExitNotFound, {}};
                continue;
            }
            const Target& target = targets[i];
            verdicts[i] = {kExitNotFound,
                           "No agent answered at " +
                               (target.ip ? FormatIpv4(*target.ip) : target.mac_text)};
            session.notifier().Say(verdicts[i].words);
            continue;
        }
        const ListSelection selection{.discovery_rows = found[i]->in_monitor() ? 0 : 1,
                                      .monitor_rows = found[i]->in_monitor() ? 1 : 0,
                                      .record_index = found[i]->index};
        const SelectionResult checked = CheckDeviceSelection(tables, selection, kind);
        if (const Message* refusal = std::get_if<Message>(&checked)) {
            session.notifier().Show(*refusal);
            verdicts[i] = {kExitRefusedInput, std::string(refusal->text)};
            continue;
        }
        chosen[i] = std::get<ChosenAgent>(checked);
    }
    return verdicts;
}

Verdict SelectTarget(CliSession& session, const Target& target, SetCommandKind kind, int timeout_ms,
                     ChosenAgent& chosen) {
    std::vector<ChosenAgent> one;
    Verdict verdict = SelectTargets(session, {target}, kind, timeout_ms, one).front();
    chosen = one.front();
    return verdict;
}

} // namespace kestrel::cli
