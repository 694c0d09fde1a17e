#pragma once
// Whether a program file is given CAP_NET_RAW when it starts: by its file
// capability (the security.capability attribute setcap writes) or by being
// set-user-ID root.

#include <string>
#include <string_view>

namespace kestrel::cli {

// From the attribute's bytes (revision 2 or 3): CAP_NET_RAW permitted.
bool CapabilityGrantsNetRaw(std::string_view xattr);

enum class RawPrivilege { Capability, SetUidRoot, None };
RawPrivilege RawPrivilegeOf(const std::string& path);

} // namespace kestrel::cli
