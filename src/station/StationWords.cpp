/*
 * Turns the failure values reported by the station and the monitor-list files into Notifier
 * messages: socket failures, a capped receive buffer, a keep-alive that cannot work, log write
 * failures and monitor-file notes. Some are shown with their fixed text. Others keep their caption
 * and icon through WithText, but get the value's details appended: the granted size, the helper
 * program, the file and record, or the system error text. SayStationFailures connects the
 * station's signals to these functions.
 */
#include "station/StationWords.h"

#include "core/UdpSockets.h"
#include "core/VisibleBytes.h"
#include "monitor/MonitorMessages.h"
#include "station/Station.h"
#include "station/StationMessages.h"

#include <string>
#include <system_error>

namespace kestrel {

// Each of the three SocketProblem values has its own fixed box; any other value shows nothing.
void ShowSocketOpenFailure(Notifier& notifier, const SocketOpenFailure& failure) {
    switch (failure.problem) {
    case SocketProblem::NotCreated:
        notifier.Show(kCreateSocketError);
        return;
    case SocketProblem::NotBound:
        notifier.Show(kBindSocketError);
        return;
    case SocketProblem::GroupNotJoined:
        notifier.Show(kGroupJoinFail);
        return;
    }
}

void ShowReceiveBufferCapped(Notifier& notifier, int granted_bytes) {
    // The text is the message, then " to ", the granted size and the sysctl hint naming
    // UdpSockets::kWantedReceiveBuffer; for example, 212992 granted reads "...sockets to 212992
    // bytes: replies of many agents...".
    const std::string text = std::string(kReceiveBufferCapped.text) + " to " +
                             std::to_string(granted_bytes) +
                             " bytes: replies of many agents may be lost while the window is "
                             "busy.\nAn administrator can allow more, for example with\n"
                             "sysctl -w net.core.rmem_max=" +
                             std::to_string(UdpSockets::kWantedReceiveBuffer);
    notifier.Show(kReceiveBufferCapped.WithText(text));
}

void ShowKeepAliveImpossible(Notifier& notifier, const QString& helper) {
    std::string text(kKeepAliveNoRawSocket.text);
    const QByteArray program = helper.toLocal8Bit();
    // With an empty helper, only the fixed text is shown, because there is no program to name in a
    // setcap line.
    if (!program.isEmpty())
        text += "\n\nTo allow it, an administrator can give the program's helper the "
                "capability it needs:\n    setcap cap_net_raw+ep " +
                program.toStdString();
    notifier.Show(kKeepAliveNoRawSocket.WithText(text));
}

void ShowLogWriteFailure(Notifier& notifier, LogWrite result) {
    // Only these two results show a box; any other LogWrite value shows nothing.
    if (result == LogWrite::OpenFailed)
        notifier.Show(kLogOpenFail);
    else if (result == LogWrite::WriteFailed)
        notifier.Show(kLogWriteFail);
}

void ShowMonitorFileNote(Notifier& notifier, const MonitorFileNote& note) {
    switch (note.kind) {
    case MonitorFileNote::Kind::Unreadable:
        notifier.Show(kConfigFileError);
        return;
    case MonitorFileNote::Kind::BadAddress: {
        // For file m.cfg, record 3, field ip, the text reads "...\nm.cfg: record 3: ip: \"...\" is
        // no address...", with the offending bytes quoted as VisibleBytes renders them.
        const std::string text = std::string(kConfigFileError.text) + "\n" + note.file.string() +
                                 ": record " + std::to_string(note.record) + ": " + note.field +
                                 ": \"" + VisibleBytes(note.text) +
                                 "\" is no address of four numbers 0-255 without leading zeros";
        notifier.Show(kConfigFileError.WithText(text));
        return;
    }
    case MonitorFileNote::Kind::DuplicateIp:
        notifier.Show(kLoadDuplicateIp);
        return;
    case MonitorFileNote::Kind::DuplicateDevice:
        notifier.Show(kLoadDuplicateDevice);
        return;
    case MonitorFileNote::Kind::ListFull:
        notifier.Show(kLoadMonitorFull);
        return;
    case MonitorFileNote::Kind::SaveFailed: {
        // note.error is read as a generic-category error number, so the appended line is the
        // system's description of that number.
        const std::string text = std::string(kMonitorSaveFail.text) + ": " + note.file.string() +
                                 "\n" + std::generic_category().message(note.error);
        notifier.Show(kMonitorSaveFail.WithText(text));
        return;
    }
    }
}

MonitorNotes MonitorNotesShownOn(Notifier& notifier) {
    // The lambda holds a reference, so the notifier must outlive every use of the returned
    // MonitorNotes.
    return [&notifier](const MonitorFileNote& note) { ShowMonitorFileNote(notifier, note); };
}

void SayStationFailures(Station& station, Notifier& notifier) {
    QObject::connect(
        &station, &Station::socketOpenFailed, &station,
        [&notifier](const SocketOpenFailure& f) { ShowSocketOpenFailure(notifier, f); });
    QObject::connect(&station, &Station::receiveBufferCapped, &station,
                     [&notifier](int granted) { ShowReceiveBufferCapped(notifier, granted); });
    // The keep-alive and log failures go to the network's networkBoxes notifier, not to the one
    // passed in; the captured references must outlive the station's connections.
    Notifier& later = station.network().networkBoxes();
    QObject::connect(&station, &Station::keepAliveImpossible, &station,
                     [&later](const QString& helper) { ShowKeepAliveImpossible(later, helper); });
    QObject::connect(&station, &Station::logWriteFailed, &station,
                     [&later](LogWrite result) { ShowLogWriteFailure(later, result); });
}

} // namespace kestrel
