// Any trap payload (what follows the header of a trap datagram from anyone
// on the LAN): the address and text read within the payload, the text
// ending before the first NUL.
#include "monitor/TrapReceiver.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

using namespace kestrel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::span<const uint8_t> payload(data, size);
    const auto trap = ParseTrapPayload(payload);
    if (!trap)
        return 0;
    if (size < 4 || trap->text.size() > size - 4)
        std::abort();
    if (trap->text.find('\0') != std::string_view::npos)
        std::abort();
    const auto* text = reinterpret_cast<const uint8_t*>(trap->text.data());
    if (!trap->text.empty() && (text < data + 4 || text + trap->text.size() > data + size))
        std::abort();
    return 0;
}
