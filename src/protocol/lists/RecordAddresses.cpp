/*
 * Checks a record's four address texts in the order ip, subnet mask, gateway, trap IP, and names
 * the first one ParseIpv4 rejects; empty texts pass.
 */
#include "protocol/lists/RecordAddresses.h"

#include "protocol/wire/Ipv4Text.h"

#include <utility>

namespace kestrel {

std::optional<MalformedAddress> FirstMalformedAddress(const DeviceRecord& r) {
    const std::pair<std::string_view, std::string_view> texts[] = {
        {"ip", FieldText(r.ip_text)},
        {"subnet_mask", FieldText(r.subnet_mask_text)},
        {"gateway", FieldText(r.gateway_text)},
        {"trap_ip", FieldText(r.trap_ip_text)},
    };
    for (const auto& [field, text] : texts)
        if (!text.empty() && !ParseIpv4(text))
            return MalformedAddress{field, std::string(text)};
    return std::nullopt;
}

} // namespace kestrel
