/*
 * Decides from its DHCP state and interface version whether an agent takes a DHCP refresh.
 */
#include "protocol/set/DhcpRefreshRule.h"

namespace kestrel {

bool TakesDhcpRefresh(const DeviceRecord& agent) {
    return agent.dhcp_state == kDhcpEnabled &&
           agent.interface_version >= kDhcpRefreshInterfaceVersion;
}

} // namespace kestrel
