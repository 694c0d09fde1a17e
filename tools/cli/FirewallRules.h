#pragma once
// Packet-filter rules that drop the utility's traffic, read from what the
// administrators' tools print: `nft -j list ruleset` and `iptables -S`.

#include <cstdint>
#include <string>
#include <vector>

namespace kestrel::cli {

struct DroppingRule {
    std::string where;   // "inet filter input", "INPUT"
    std::string what;    // "udp dport 5012 drop"
    std::string removal; // the command that deletes it
};

struct PortSpan {
    uint16_t first;
    uint16_t last; // inclusive
};

// Rules whose UDP (or any transport's) source or destination port matches a
// port of `ports` and whose verdict is drop or reject.
std::vector<DroppingRule> NftDroppingRules(const std::string& nft_json, const PortSpan& ports);
std::vector<DroppingRule> IptablesDroppingRules(const std::string& iptables_s,
                                                const PortSpan& ports);

// Base chains (input or output hook) whose policy drops what no rule
// accepted: "inet filter input".
std::vector<std::string> NftDroppingPolicies(const std::string& nft_json);

} // namespace kestrel::cli
