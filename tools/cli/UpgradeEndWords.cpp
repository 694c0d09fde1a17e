#include "UpgradeEndWords.h"

#include "TerminalText.h"
#include "protocol/set/SetMessages.h"
#include "protocol/upgrade/UpgradeMessages.h"
#include "protocol/wire/PacketHeader.h"
#include "protocol/words/OutcomeWords.h"

#include <string>

namespace kestrel::cli {

Verdict EndedBeforeRediscovery(const UpgradeEnd& end,
                               const std::optional<SendFailure>& send_failure,
                               CliNotifier& notifier) {
    switch (end.kind) {
    case UpgradeEndKind::Completed:
        break;
    case UpgradeEndKind::TriggerNotAnswered:
        notifier.Say(kStateTriggerFail);
        return {kExitNoAnswer, std::string(kStateTriggerFail)};
    case UpgradeEndKind::TriggerRefused:
        // The agent's status ("Device return : password error") was said
        // when it came.
        notifier.Say(kStateTriggerFail);
        return {kExitAgentRefused,
                ReplyStatusMessage(end.status) + " (" + std::string(kStateTriggerFail) + ")"};
    case UpgradeEndKind::Refused:
    case UpgradeEndKind::LocalFailure: {
        const int code =
            end.kind == UpgradeEndKind::Refused ? kExitRefusedInput : kExitLocalFailure;
        if (end.reason) {
            notifier.Show(*end.reason);
            return {code, std::string(end.reason->text)};
        }
        // The failed send was said when it happened.
        std::string storage;
        if (send_failure)
            return {code, std::string(SendFailureMessage(*send_failure, storage).text)};
        return {code, "local failure"};
    }
    case UpgradeEndKind::DeviceError: {
        // The device's own words, made safe; the hint is the program's.
        UpgradeEnd shown = end;
        shown.device_error = TerminalText(end.device_error);
        const std::string text = DeviceErrorBoxText(shown);
        notifier.Show(kDeviceError.WithText(text));
        return {kExitTransferFailed, text};
    }
    case UpgradeEndKind::DeviceNotFound:
    case UpgradeEndKind::TransferFailed: {
        const std::string state = UpgradeStateText(end).value_or("transfer failed");
        notifier.Say(state);
        return {kExitTransferFailed, state};
    }
    }
    return {kExitOk, {}};
}

int RediscoveryExit(Rediscovery::Outcome outcome) {
    return outcome == Rediscovery::Outcome::Succeeded ? kExitOk
           : outcome == Rediscovery::Outcome::Failed  ? kExitNotBack
                                                      : kExitLocalFailure;
}

} // namespace kestrel::cli
