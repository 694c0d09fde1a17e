/*
 * Maps the core's outcome values to the message boxes, and adapts a Notifier into the callbacks
 * the settings file and the list commands expect. Where a box needs words made at the time, they
 * are written into the caller's storage string and that string is given to the Message as its
 * text, so storage has to outlive the returned Message. The settings and list adapters capture the
 * notifier by reference.
 */
#include "protocol/words/OutcomeWords.h"

#include "protocol/dispatch/ProtocolMessages.h"
#include "protocol/lists/ListMessages.h"
#include "protocol/polling/Polling.h"
#include "protocol/polling/PollingMessages.h"
#include "protocol/set/SetMessages.h"
#include "protocol/upgrade/UpgradeMessages.h"
#include "protocol/wire/PacketHeader.h"

namespace kestrel {

// Only a polling failure has words of its own, made from its error code; every other kind maps to
// a fixed box.
Message SendFailureMessage(const SendFailure& failure, std::string& storage) {
    switch (failure.kind) {
    case SendKind::Poll:
        storage = PollingErrorText(failure.error_code);
        return kPollingError.WithText(storage);
    case SendKind::Resend:
        return kResendFail;
    case SendKind::BroadcastOption:
        return kSetSocketOptError;
    case SendKind::Discovery:
        return kDiscoverySendFail;
    case SendKind::SetBroadcast:
        return kUdpSetSendError;
    case SendKind::SetUnicast:
        return kUnicastSetSendError;
    case SendKind::PasswordUnicast:
        return kUnicastPasswordSendError;
    case SendKind::UpgradeTrigger:
        return kTriggerSendError;
    case SendKind::TftpWriteRequest:
        return kWriteRequestSendError;
    case SendKind::TftpData:
        return kDataSendError;
    }
    // Reached only with a value outside the enumerators.
    return kDiscoverySendFail;
}

// Succeeded is the one success; Failed, None and Running all fall through to kUpgradeFail.
Message RediscoveryMessage(Rediscovery::Outcome outcome) {
    switch (outcome) {
    case Rediscovery::Outcome::Succeeded:
        return kUpgradeSuccessful;
    case Rediscovery::Outcome::BroadcastRefused:
        // A refused broadcast shows the same box as a failed broadcast socket option.
        return kSetSocketOptError;
    case Rediscovery::Outcome::SendFailed:
        return kDiscoverySendFail;
    case Rediscovery::Outcome::Failed:
    case Rediscovery::Outcome::None:
    case Rediscovery::Outcome::Running:
        break;
    }
    return kUpgradeFail;
}

// The status words are always written into storage before the box is built on them.
Message StatusReplyMessage(const StatusReply& reply, std::string& storage) {
    storage = ReplyStatusMessage(reply.status);
    return kReplyStatus.WithText(storage);
}

void ShowSettingsNote(Notifier& notifier, const SettingsNote& note) {
    switch (note.kind) {
    case SettingsNote::Kind::NotFound:
        notifier.Show(kEcfNotFound);
        return;
    case SettingsNote::Kind::OpenFailed:
        notifier.Show(kEcfOpenFail);
        return;
    case SettingsNote::Kind::TooLarge:
        notifier.Show(kEcfTooLarge);
        return;
    case SettingsNote::Kind::ChecksumError:
        notifier.Show(kEcfChecksumError);
        return;
    // The braces give text its own scope in the switch; it lives until Show returns.
    case SettingsNote::Kind::BasePortError: {
        const std::string text = BasePortProblem(note.base_port);
        notifier.Show(kEcfBasePortError.WithText(text));
        return;
    }
    case SettingsNote::Kind::OpenFilePlain:
        notifier.Show(kEcfOpenFilePlain);
        return;
    case SettingsNote::Kind::ChecksumPlain:
        notifier.Show(kEcfChecksumPlain);
        return;
    case SettingsNote::Kind::FormatError:
        notifier.Show(kEcfFormatError);
        return;
    case SettingsNote::Kind::TooLargePlain:
        notifier.Show(kEcfTooLargePlain);
        return;
    case SettingsNote::Kind::CreatedFail:
        notifier.Show(kEcfCreatedFail);
        return;
    }
}

// The callback holds the notifier by reference and must not be called after the notifier is gone.
SettingsNotes SettingsNotesShownOn(Notifier& notifier) {
    return [&notifier](const SettingsNote& note) { ShowSettingsNote(notifier, note); };
}

// Both callbacks capture the notifier by reference; confirm_delete returns whatever Ask answers.
ListVoice ListVoiceOn(Notifier& notifier) {
    return {.tell =
                [&notifier](ListNote note) {
                    switch (note) {
                    case ListNote::MoveDuplicateIp:
                        notifier.Show(kMoveDuplicateIp);
                        return;
                    case ListNote::MoveMonitorFull:
                        notifier.Show(kMoveMonitorFull);
                        return;
                    case ListNote::AddMonitorFull:
                        notifier.Show(kAddMonitorFull);
                        return;
                    case ListNote::AddDuplicateIp:
                        notifier.Show(kAddDuplicateIp);
                        return;
                    }
                },
            .confirm_delete = [&notifier] { return notifier.Ask(kDeleteQuestion); }};
}

} // namespace kestrel
