/*
 * Decides how a program file would get CAP_NET_RAW: first from its security.capability attribute's
 * permitted bit, then by checking for a root-owned set-user-ID file. The attribute is checked
 * first, so a file with both reports Capability.
 */
#include "FileCapability.h"

#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <cstdint>

namespace kestrel::cli {

namespace {

// Reads four bytes at `at` as a little-endian word; the caller must make sure at + 4 lies within
// bytes.
uint32_t Le32(std::string_view bytes, std::size_t at) {
    uint32_t v = 0;
    for (std::size_t i = 0; i < 4; ++i)
        v |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
    return v;
}

} // namespace

bool CapabilityGrantsNetRaw(std::string_view xattr) {
    // magic_etc, then {permitted, inheritable} for the low and high words
    // (and the root id in revision 3), all little-endian.
    if (xattr.size() < 12)
        return false;
    const uint32_t revision = Le32(xattr, 0) & VFS_CAP_REVISION_MASK;
    if (revision != VFS_CAP_REVISION_2 && revision != VFS_CAP_REVISION_3)
        return false;
    // CAP_NET_RAW lies below 32, so only the low permitted word, at offset 4, needs testing.
    return (Le32(xattr, 4) & (1u << CAP_NET_RAW)) != 0;
}

RawPrivilege RawPrivilegeOf(const std::string& path) {
    char value[64];
    // getxattr gives -1 when the attribute is absent or longer than the buffer, so only a positive
    // size is parsed.
    const ssize_t size = ::getxattr(path.c_str(), "security.capability", value, sizeof value);
    if (size > 0 && CapabilityGrantsNetRaw({value, static_cast<std::size_t>(size)}))
        return RawPrivilege::Capability;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && st.st_uid == 0 && (st.st_mode & S_ISUID) != 0)
        return RawPrivilege::SetUidRoot;
    return RawPrivilege::None;
}

} // namespace kestrel::cli
