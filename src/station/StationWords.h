#pragma once
// What the running core and its files report as values, put into the
// window's words. The
// window shows them as boxes; kestrel-cli and the service, whose notifiers
// turn boxes into lines, say the same words.

#include "monitor/EventLog.h"
#include "monitor/MonitorFile.h"
#include "protocol/seams/Notifier.h"
#include "protocol/seams/Outcomes.h"

#include <QString>

namespace kestrel {

class Station;

void ShowSocketOpenFailure(Notifier& notifier, const SocketOpenFailure& failure);
void ShowReceiveBufferCapped(Notifier& notifier, int granted_bytes);
void ShowKeepAliveImpossible(Notifier& notifier, const QString& helper);
void ShowLogWriteFailure(Notifier& notifier, LogWrite result);
void ShowMonitorFileNote(Notifier& notifier, const MonitorFileNote& note);
// For the monitor-list files: each note as its box, when it happens.
MonitorNotes MonitorNotesShownOn(Notifier& notifier);

// Every failure the station reports, in those words: the sockets' at once
// (they come while it opens), the log's and the keep-alive's after the read
// handler that raised them.
void SayStationFailures(Station& station, Notifier& notifier);

} // namespace kestrel
