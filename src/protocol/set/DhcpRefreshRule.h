#pragma once
// Which agents take a DHCP refresh: only one that runs DHCP and whose
// interface knows the refresh flag (version 3 on). The window enables its
// button by it and the command line refuses by it.

#include "protocol/wire/DeviceRecord.h"

namespace kestrel {

inline constexpr uint16_t kDhcpRefreshInterfaceVersion = 3;

bool TakesDhcpRefresh(const DeviceRecord& agent);

} // namespace kestrel
