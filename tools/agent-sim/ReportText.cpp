/*
 * Formats the small pieces of the report lines: address:port endpoints, zero-padded hex words,
 * comma-joined lists, and texts with their control characters replaced.
 */
#include "ReportText.h"

#include "protocol/wire/Ipv4Text.h"

#include <cstdio>

namespace kestrel::sim {

std::string Endpoint(uint32_t ip, uint16_t port) {
    return FormatIpv4(ip) + ':' + std::to_string(port);
}

std::string HexWord(uint64_t v) {
    char text[24];
    // The value is zero-padded to sixteen lowercase digits. For example, 255 gives
    // 00000000000000ff.
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(v));
    return text;
}

std::string Joined(const std::vector<std::string>& words, const char* none) {
    if (words.empty())
        return none;
    std::string out;
    for (const std::string& w : words)
        out += (out.empty() ? "" : ",") + w;
    return out;
}

// Report lines stay one line: control characters in agent texts become '?'.
std::string OneLine(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = '?';
    return out;
}

} // namespace kestrel::sim
