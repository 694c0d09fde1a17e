#pragma once
// The doctor's look at the packet filter: nftables rules (or iptables ones
// where nft is not installed) that drop the utility's ports.

#include "DoctorFinding.h"
#include "protocol/settings/ProtocolSettings.h"

namespace kestrel::cli {

DoctorFindings CheckFirewall(const ProtocolSettings& settings);

} // namespace kestrel::cli
