/*
 * Explains why an agent cannot take a DHCP refresh; TakesDhcpRefresh alone decides yes or no, and
 * a reason is chosen only after it says no.
 */
#include "DhcpRefreshCheck.h"

#include "protocol/set/DhcpRefreshRule.h"

namespace kestrel::cli {

std::optional<std::string> DhcpRefreshRefusal(const DeviceRecord& agent) {
    if (TakesDhcpRefresh(agent))
        return std::nullopt;
    // An agent with DHCP off gets this reason whatever its interface version; only an agent with
    // DHCP on reaches the version message.
    if (agent.dhcp_state != kDhcpEnabled)
        return "The agent does not run DHCP: nothing to refresh";
    return "The agent's interface version " + std::to_string(agent.interface_version) +
           " knows no DHCP refresh (version " + std::to_string(kDhcpRefreshInterfaceVersion) +
           " or later does)";
}

} // namespace kestrel::cli
