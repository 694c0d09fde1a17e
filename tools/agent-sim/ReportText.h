#pragma once
// Pieces of the simulator's report lines.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kestrel::sim {

// "address:port".
std::string Endpoint(uint32_t ip, uint16_t port);
// Sixteen hex digits.
std::string HexWord(uint64_t v);
// The words separated by commas; `none` when there are none.
std::string Joined(const std::vector<std::string>& words, const char* none = "-");
// The text with control characters as '?'.
std::string OneLine(std::string_view text);

} // namespace kestrel::sim
