#pragma once
// The doctor's look at the utility's ports: each one free or who holds it,
// and the one-instance lock.

#include "DoctorFinding.h"
#include "protocol/settings/ProtocolSettings.h"

namespace kestrel::cli {

// The ports this computer binds: broadcast, unicast and group sockets, and
// the firmware upload's TFTP port.
DoctorFindings CheckPorts(const ProtocolSettings& settings);
DoctorFinding CheckLock(const ProtocolSettings& settings);

} // namespace kestrel::cli
