#pragma once
// TARGET of set, passwd, dhcp-refresh and upgrade: an IP or a MAC address.
// An agent of the monitor list is polled by unicast and then addressed as
// the window addresses a monitor-list agent; any other agent is found by a
// discovery and addressed as a discovery-list agent (broadcast and group).
// Either way the window's own selection check runs on it as on a click in
// that list, and the chosen agent is handed back.

#include "CliSession.h"
#include "Verdict.h"
#include "protocol/set/DeviceSelection.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrel::cli {

struct Target {
    std::optional<uint32_t> ip;
    std::string mac_text; // 12 lower-case hex digits, empty for an IP
};

// Nothing when the text is neither a dotted IPv4 address nor a MAC of 12 hex
// digits (with ':' or '-' between pairs allowed).
std::optional<Target> ParseTarget(const std::string& text);
// The same for a TARGET argument: says on standard error when it is none.
std::optional<Target> ReadTargetArgument(const std::string& text);
// Why a text is no target, for a message: the text shown safely (and cut
// when long), and for an address with leading zeros the one form to use.
std::string NotATarget(std::string_view text);

// Finds the agent within timeout_ms and runs CheckDeviceSelection for kind.
// Ok with the chosen agent in `chosen`; else the reason, which has been
// shown as well (none when a stop signal ended the wait).
Verdict SelectTarget(CliSession& session, const Target& target, SetCommandKind kind, int timeout_ms,
                     ChosenAgent& chosen);
// The same for several targets at once: one discovery (and a poll for each
// monitored one), one wait until all have answered or the time is out, and
// a verdict and chosen agent for each, in order.
std::vector<Verdict> SelectTargets(CliSession& session, const std::vector<Target>& targets,
                                   SetCommandKind kind, int timeout_ms,
                                   std::vector<ChosenAgent>& chosen);

} // namespace kestrel::cli
