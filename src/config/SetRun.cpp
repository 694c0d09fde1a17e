/*
 * Drives one set request. Start marks the run as running and asks the sender to rejoin the
 * multicast group. The continuation clears running and calls Send, which reads the payload and
 * sends it. Send then sets awaiting_, so the next setAnswered from the events is passed on as
 * Answered.
 */
#include "config/SetRun.h"

#include <QPointer>

namespace kestrel {

SetRun::SetRun(const SetLink& link, CoreEvents& events, QObject* parent)
    : QObject(parent), link_(link), events_(events) {
    connect(&events, &CoreEvents::setAnswered, this, [this](const SetAnswer& answer) {
        // Answers arriving while nothing of this run is out are ignored, and only the first answer
        // after a send is passed on.
        if (!awaiting_)
            return;
        awaiting_ = false;
        Q_EMIT Answered(answer);
    });
}

void SetRun::SetRunning(bool running) {
    if (running_ == running)
        return;
    running_ = running;
    Q_EMIT RunningChanged(running);
}

void SetRun::Start(const ChosenAgent& agent, SetVariant variant, Payload payload) {
    if (running_)
        return;
    SetRunning(true);
    // The sockets may outlive this run; the continuation checks first.
    link_.sender.RejoinMulticastGroup(
        [self = QPointer<SetRun>(this), agent, variant, payload = std::move(payload)] {
            // The QPointer is null once this SetRun has been destroyed, so a rejoin that ends late
            // touches nothing.
            if (!self)
                return;
            self->SetRunning(false);
            self->Send(agent, variant, payload);
        });
}

void SetRun::Send(const ChosenAgent& agent, SetVariant variant, const Payload& payload) {
    const std::optional<SetPayload> content = payload();
    if (!content) {
        Q_EMIT Withheld();
        return;
    }
    const std::optional<SendFailure> failure = SendSetRequest(link_, agent, variant, *content);
    if (failure) {
        awaiting_ = false;
        // The events handler may delete this object, so the guard is checked before emitting.
        const QPointer<SetRun> self(this);
        events_.OnSendFailed(*failure);
        if (self)
            Q_EMIT SendFailed(*failure);
        return;
    }
    awaiting_ = true;
    Q_EMIT Sent();
}

} // namespace kestrel
