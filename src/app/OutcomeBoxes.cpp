/*
 * Turns the core's reported outcomes into message boxes through two notifiers: now_ shows a box at
 * once, posted_ shows it later. Each Listen overload connects one source (CoreEvents, UpgradeRun
 * or RediscoveryTimer) to this object. A source listened to twice is connected twice, so each of
 * its boxes would show twice.
 */
#include "app/OutcomeBoxes.h"

#include "protocol/dispatch/ProtocolMessages.h"
#include "protocol/upgrade/UpgradeMessages.h"
#include "protocol/words/OutcomeWords.h"
#include "upgrade/RediscoveryTimer.h"
#include "upgrade/UpgradeRun.h"

namespace kestrel {

OutcomeBoxes::OutcomeBoxes(Notifier& now, Notifier& posted, QObject* parent)
    : QObject(parent), now_(now), posted_(posted) {}

void OutcomeBoxes::ShowSendFailure(const SendFailure& failure) {
    // Handed to SendFailureMessage as the place for the message's text, and kept alive until Show
    // below has returned.
    std::string storage;
    const Message message = SendFailureMessage(failure, storage);
    // The alive check's resends are merged and shown after its tick.
    Notifier& via = failure.kind == SendKind::Resend ? posted_ : now_;
    via.Show(message);
}

void OutcomeBoxes::Listen(CoreEvents& events) {
    connect(&events, &CoreEvents::sendFailed, this, &OutcomeBoxes::ShowSendFailure);
    connect(&events, &CoreEvents::statusReply, this, [this](const StatusReply& reply) {
        std::string storage;
        posted_.Show(StatusReplyMessage(reply, storage));
    });
    connect(&events, &CoreEvents::setConfirmed, this,
            [this](const SetConfirmation&) { posted_.Show(kSetSuccessful); });
    connect(&events, &CoreEvents::discoveryTableFull, this,
            [this] { posted_.Show(kDiscoveryTableFull); });
}

void OutcomeBoxes::Listen(UpgradeRun& upgrade) {
    connect(&upgrade, &UpgradeRun::SendFailed, this, &OutcomeBoxes::ShowSendFailure);
    connect(&upgrade, &UpgradeRun::Ended, this, &OutcomeBoxes::ShowUpgradeEnd);
}

void OutcomeBoxes::ShowUpgradeEnd(const UpgradeEnd& end) {
    // A device error builds its box text from the end itself. Any other kind shows a box only when
    // it carries a reason, so an end with no reason shows nothing.
    if (end.kind == UpgradeEndKind::DeviceError) {
        const std::string text = DeviceErrorBoxText(end);
        now_.Show(kDeviceError.WithText(text));
    } else if (end.reason) {
        now_.Show(*end.reason);
    }
}

void OutcomeBoxes::Listen(RediscoveryTimer& rediscovery) {
    connect(&rediscovery, &RediscoveryTimer::Finished, this,
            [this](Rediscovery::Outcome outcome) { now_.Show(RediscoveryMessage(outcome)); });
}

} // namespace kestrel
