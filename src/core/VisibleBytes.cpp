/*
 * Turns arbitrary bytes into printable ASCII, escaping the backslash itself so that an escape in
 * the output can be told from the same text in the input.
 */
#include "core/VisibleBytes.h"

#include <array>
#include <cstdio>

namespace kestrel {

std::string VisibleBytes(std::string_view bytes) {
    std::string shown;
    shown.reserve(bytes.size());
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte == '\\') {
            shown += "\\\\";
        } else if (byte >= 0x20 && byte < 0x7f) {
            shown += c;
        } else {
            // Four characters and the terminator: byte 0x1b becomes \x1b.
            std::array<char, 5> hex{};
            std::snprintf(hex.data(), hex.size(), "\\x%02x", byte);
            shown += hex.data();
        }
    }
    return shown;
}

} // namespace kestrel
