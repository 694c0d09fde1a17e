#pragma once
// doctor --discover: one discovery as `discover` runs it, and how many agents
// answered through each card.

#include "CommandArgs.h"
#include "DoctorFinding.h"

namespace kestrel::cli {

DoctorFindings CheckDiscovery(const CommandArgs& args, int timeout_ms);

} // namespace kestrel::cli
