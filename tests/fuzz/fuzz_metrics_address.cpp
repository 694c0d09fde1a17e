// Any --metrics ADDRESS:PORT: parsed without a fault, a port of 1-65535, and
// an IPv4 address only in the one form the program writes.
#include "ServeOptions.h"
#include "protocol/wire/Ipv4Text.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

using namespace kestrel;
using namespace kestrel::serve;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto address = ParseListenAddress(text);
    if (!address)
        return 0;
    if (address->port == 0 || address->host.empty())
        std::abort();
    if (address->host.find(':') == std::string::npos) {
        const auto ip = ParseIpv4(address->host);
        if (!ip || FormatIpv4(*ip) != address->host)
            std::abort();
    }
    return 0;
}
