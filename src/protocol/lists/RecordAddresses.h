#pragma once
// The address texts of a record read from a monitor-list file. The lists
// find an agent by its address text and the program writes it only as
// FormatIpv4 does, so a text in any other form ("198.018.001.001") would
// name an agent whose answers never match it.

#include "protocol/wire/DeviceRecord.h"

#include <optional>
#include <string>
#include <string_view>

namespace kestrel {

struct MalformedAddress {
    std::string_view field; // "ip", "subnet_mask", "gateway" or "trap_ip"
    std::string text;       // as the record holds it
};

// The first address text that is neither empty nor in ParseIpv4's form.
std::optional<MalformedAddress> FirstMalformedAddress(const DeviceRecord& r);

} // namespace kestrel
