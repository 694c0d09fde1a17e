/*
 * Converts IPv4 values to and from dotted text, first octet most significant. Both parsers share
 * one strict scanner that differs only in whether zero-padded octets are accepted.
 */
#include "protocol/wire/Ipv4Text.h"

#include <charconv>

namespace kestrel {

std::string FormatIpv4(uint32_t a) {
    // Built in the string's own buffer (15 characters at most): every reply
    // of a discovery formats addresses.
    std::string text;
    text.reserve(15);
    for (int shift = 24; shift >= 0; shift -= 8) {
        if (shift != 24)
            text += '.';
        char digits[3];
        char* end = std::to_chars(digits, digits + sizeof digits, (a >> shift) & 0xFFu).ptr;
        text.append(digits, static_cast<std::size_t>(end - digits));
    }
    return text;
}

namespace {

std::optional<uint32_t> ParseDotted(std::string_view text, bool padded) {
    uint32_t value = 0;
    const char* p = text.data();
    const char* end = text.data() + text.size();
    for (int octet = 0; octet < 4; ++octet) {
        if (octet > 0) {
            if (p == end || *p != '.')
                return std::nullopt;
            ++p;
        }
        // Each octet must start with a digit, so an empty part such as "1..2.3" fails here.
        if (p == end || *p < '0' || *p > '9')
            return std::nullopt;
        unsigned part = 0;
        auto [next, ec] = std::from_chars(p, end, part);
        const auto digits = next - p;
        // Four or more digits are refused even when padded: "0001" has the value 1 but still
        // fails.
        if (ec != std::errc{} || part > 255 || digits > 3)
            return std::nullopt;
        // Unpadded, "018" is refused while a lone "0" passes.
        if (!padded && digits > 1 && *p == '0')
            return std::nullopt;
        p = next;
        value = (value << 8) | part;
    }
    // Trailing text after the fourth octet, such as ".5" or a space, is refused.
    if (p != end)
        return std::nullopt;
    return value;
}

} // namespace

std::optional<uint32_t> ParseIpv4(std::string_view text) {
    return ParseDotted(text, false);
}

std::optional<uint32_t> ParsePaddedIpv4(std::string_view text) {
    return ParseDotted(text, true);
}

} // namespace kestrel
