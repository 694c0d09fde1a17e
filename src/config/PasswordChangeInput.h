#pragma once
// What the Password change dialog's Set makes of its three boxes: the checks
// in their order (current, new, confirm), the first failure as its message,
// or the working record to send.

#include "protocol/seams/Checked.h"
#include "protocol/wire/DeviceRecord.h"

#include <optional>
#include <string>

namespace kestrel {

inline constexpr std::size_t kPasswordMaxLength = 20;

struct PasswordChangeForm {
    std::string original; // 8-bit texts
    std::string new_password;
    std::string confirm;
};

// The working record, a copy of the agent's record with both passwords
// replaced, or the first check that failed.
Checked<DeviceRecord> ReadPasswordChange(const PasswordChangeForm& form, const DeviceRecord& agent);

} // namespace kestrel
