#pragma once
// dhcp-refresh refuses, with its reason, an agent the window's DHCP Refresh
// button would stay disabled for.

#include "protocol/wire/DeviceRecord.h"

#include <optional>
#include <string>

namespace kestrel::cli {

// Empty when the agent takes a refresh.
std::optional<std::string> DhcpRefreshRefusal(const DeviceRecord& agent);

} // namespace kestrel::cli
