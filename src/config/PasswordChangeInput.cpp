/*
 * Checks the three password boxes in order (current, new, confirm) for 1 to kPasswordMaxLength
 * bytes each. On success it returns a copy of the agent's record with the current and new
 * passwords written in.
 */
#include "config/PasswordChangeInput.h"

#include "config/ConfigMessages.h"
#include "protocol/set/DeviceSelection.h"

namespace kestrel {

namespace {

bool LengthFits(const std::string& text) {
    return !text.empty() && text.size() <= kPasswordMaxLength;
}

} // namespace

Checked<DeviceRecord> ReadPasswordChange(const PasswordChangeForm& form,
                                         const DeviceRecord& agent) {
    if (!LengthFits(form.original))
        return kPasswordLengthBetween;
    if (!LengthFits(form.new_password))
        return kPasswordLengthBetween;
    // A wrong-length confirm box and a mismatch both give the confirm message.
    if (!LengthFits(form.confirm) || form.confirm != form.new_password)
        return kConfirmPasswordFail;

    DeviceRecord working = agent;
    SetFieldText(working.password, form.original);
    SetFieldText(working.new_password, form.new_password);
    return working;
}

} // namespace kestrel
