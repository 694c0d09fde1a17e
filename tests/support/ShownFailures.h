#pragma once
// The core's parts report their failures as values; these hook a recording
// notifier to them in the window's words, so a test sees the boxes a user
// would.

#include "core/KeepAlive.h"
#include "core/UdpSockets.h"
#include "monitor/EventLog.h"
#include "station/StationWords.h"

inline void ShowFailuresOn(kestrel::KeepAlive& keep_alive, kestrel::Notifier& notifier) {
    QObject::connect(
        &keep_alive, &kestrel::KeepAlive::reportsImpossible,
        [&notifier](const QString& helper) { kestrel::ShowKeepAliveImpossible(notifier, helper); });
}

inline void ShowFailuresOn(kestrel::UdpSockets& sockets, kestrel::Notifier& notifier) {
    QObject::connect(&sockets, &kestrel::UdpSockets::openFailed,
                     [&notifier](const kestrel::SocketOpenFailure& failure) {
                         kestrel::ShowSocketOpenFailure(notifier, failure);
                     });
    QObject::connect(&sockets, &kestrel::UdpSockets::receiveBufferCapped, [&notifier](int granted) {
        kestrel::ShowReceiveBufferCapped(notifier, granted);
    });
}

// For an EventLog: each failed write as its box.
inline kestrel::LogFailed LogFailuresShownOn(kestrel::Notifier& notifier) {
    return
        [&notifier](kestrel::LogWrite result) { kestrel::ShowLogWriteFailure(notifier, result); };
}
