#pragma once
// Bytes that came from someone else (a process's name, a file's field) made
// safe to show in a box, a terminal or a journal line.

#include <string>
#include <string_view>

namespace kestrel {

// Printable ASCII as it is, a backslash as "\\", every other byte "\xNN".
std::string VisibleBytes(std::string_view bytes);

} // namespace kestrel
