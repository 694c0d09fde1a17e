#pragma once
// IPv4 values are held with the first octet most significant.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kestrel {

std::string FormatIpv4(uint32_t address);
// The one form of every address the program takes: four decimal numbers
// 0-255 without leading zeros, nothing else. It is the form FormatIpv4
// writes and the lists match on, so "198.018.001.001" is refused rather
// than stored as a second name for 198.18.1.1.
std::optional<uint32_t> ParseIpv4(std::string_view text);
// define.ecf's group has a fixed width of 15 characters, so there its
// numbers may be padded with zeros to three digits ("239.001.002.003").
std::optional<uint32_t> ParsePaddedIpv4(std::string_view text);

} // namespace kestrel
