/*
 * Runs the headless service. It resolves the folders and opens the station with the settings,
 * monitor file and event log. It then serves metrics over HTTP and waits in an event loop until a
 * stop signal. Core events feed both the tally, read at each scrape, and the event sink, so counts
 * and journal lines come from the same signals. SIGHUP reloads the monitor list in place, and
 * systemd is told of readiness, reloads and stopping.
 */
#include "Service.h"

#include "JournalEvent.h"
#include "MetricsServer.h"
#include "MonitorReload.h"
#include "ProcessStats.h"
#include "ServiceFolders.h"
#include "ServiceSignals.h"
#include "ServiceTally.h"
#include "SystemdNotify.h"
#include "core/CfgFirstStart.h"
#include "core/ProgramDir.h"
#include "monitor/MonitorFile.h"
#include "protocol/settings/SettingsFile.h"
#include "protocol/wire/Ipv4Text.h"
#include "protocol/words/OutcomeWords.h"
#include "station/Station.h"
#include "station/StationWords.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>

#include <csignal>
#include <cstdio>
#include <memory>

namespace kestrel::serve {

namespace {

// 2 when something local stops the start; 130 is 128 plus SIGINT's 2, as shells report an
// interrupt.
constexpr int kExitOk = 0;
constexpr int kExitLocalFailure = 2;
constexpr int kExitInterrupted = 130;

void Say(const char* level, const std::string& text) {
    std::fprintf(stderr, "%s: %s\n", level, text.c_str());
    std::fflush(stderr);
}

// The boxes of the shared code (a socket that will not bind, a log that
// cannot be written) become lines on standard error, which systemd keeps in
// the journal too. Nobody answers a question: it goes ahead, as on the
// command line.
class ServiceNotifier : public Notifier {
public:
    void Show(const Message& m) override {
        const char* level = m.icon == MessageIcon::Error     ? "error"
                            : m.icon == MessageIcon::Warning ? "warning"
                                                             : "info";
        Say(level, std::string(m.text));
    }
    bool Ask(const Message& question) override {
        Show(question);
        return true;
    }
};

// Everything that lives while the service runs.
struct Watch {
    ServiceNotifier notifier;
    // Built after notifier, which it is handed; members are constructed in declaration order, so
    // this order matters.
    Station station{notifier};
    ServiceTally tally;
    EventSink sink;
};

// The metrics and the journal follow the running core's events, so they
// never tell different stories.
void ConnectEvents(Watch& w) {
    SayStationFailures(w.station, w.notifier);
    CoreEvents& events = w.station.events();
    const DeviceTable& monitor = w.station.tables().monitor;
    // Only records of the monitor list still in use count; the address is read from the table row
    // at the event's index.
    QObject::connect(&events, &CoreEvents::agentStored, [&w, &monitor](const AgentStored& s) {
        if (s.list != AgentList::Monitor || !monitor.InUse(s.index))
            return;
        const DeviceRecord& r = monitor.records[static_cast<std::size_t>(s.index)];
        w.tally.Answered(FieldText(r.ip_text), ServiceTally::Clock::now());
    });
    QObject::connect(&events, &CoreEvents::agentBack, [&w](const AgentBack& back) {
        w.tally.Back(back.ip_text, ServiceTally::Clock::now());
        w.sink.Send(BackEvent(back.ip_text, back.mac_text));
    });
    QObject::connect(&events, &CoreEvents::agentLost, [&w](const AgentLost& lost) {
        w.tally.Lost(lost.ip_text);
        // A journal line only when the event's first flag is set, while the tally marks the agent
        // lost on every report.
        if (lost.first)
            w.sink.Send(LostEvent(lost.ip_text, lost.mac_text));
    });
    QObject::connect(&w.station, &Station::trapReceived, [&w](const TrapEvent& trap) {
        w.tally.Trap(trap.ip_text);
        w.sink.Send(TrapReceivedEvent(trap.ip_text, trap.mac_text, trap.text));
    });
    QObject::connect(&events, &CoreEvents::discoveryReply,
                     [&w](const std::string&) { w.tally.DiscoveryAnswer(); });
    QObject::connect(&events, &CoreEvents::datagramDropped,
                     [&w](DropReason reason) { w.tally.Dropped(reason); });
    QObject::connect(&events, &CoreEvents::sendFailed, [&w](const SendFailure& failure) {
        w.tally.SendFailed(failure.kind);
        std::string storage;
        w.sink.Send(SendFailureEvent(SendFailureMessage(failure, storage).text));
    });
    QObject::connect(&events, &CoreEvents::statusReply, [&w](const StatusReply& reply) {
        std::string storage;
        w.sink.Send(
            StatusEvent(reply, FormatIpv4(reply.ip), StatusReplyMessage(reply, storage).text));
    });
    QObject::connect(&events, &CoreEvents::setConfirmed, [&w](const SetConfirmation& set) {
        w.sink.Send(SetConfirmedEvent(FormatIpv4(set.ip), set.mac_text));
    });
    QObject::connect(&events, &CoreEvents::triggerAcknowledged,
                     [&w](const std::string& mac) { w.sink.Send(TriggerEvent(mac)); });
    // Only the held-ports and lock failures are explained here, from the guard; other start
    // failures get no line from this handler.
    QObject::connect(&w.station, &Station::startFailed, [&w](StartFailure failure) {
        if (failure == StartFailure::PortsHeld)
            Say("error", w.station.guard()->Explanation().toStdString());
        else if (failure == StartFailure::LockFailed)
            Say("warning", w.station.guard()->Explanation().toStdString());
    });
}

// The administrator's define.ecf, else the one the package ships: a service
// cannot copy it into its read-only configuration folder as the window does.
std::filesystem::path SettingsFile(const ServiceFolders& folders) {
    // When the existence check itself errors, exists gives false and the shipped copy is looked
    // for.
    const std::filesystem::path own = SettingsFilePath(folders.config);
    std::error_code error;
    if (std::filesystem::exists(own, error))
        return own;
    const QString shipped = FindShippedDefineEcf(ProgramDir());
    if (shipped.isEmpty())
        return own; // its load says what is missing
    Say("info", "no " + own.string() + "; using " + shipped.toStdString());
    // encodeName gives the path in the file system's local encoding.
    return QFile::encodeName(shipped).toStdString();
}

void Reload(Watch& w, const std::filesystem::path& file) {
    // systemd hears RELOADING first and READY at the end, whether or not the file could be read.
    NotifyReloading();
    auto loaded = std::make_unique<DeviceTable>();
    ListRelay none;
    if (LoadMonitorAtStartUp(file, *loaded, none, MonitorNotesShownOn(w.notifier))) {
        // The table is refilled in place, so the station and the monitor reference keep pointing
        // at it. Removed addresses lose their tallies; added ones get an entry on their first
        // event.
        const MonitorChange change = ApplyMonitorList(w.station.tables().monitor, *loaded);
        for (const std::string& ip : change.removed)
            w.tally.Forget(ip);
        w.sink.Send(ReloadEvent(change.added, change.removed));
    } else {
        Say("warning", "monitor.cfg could not be read; the monitor list stays as it was");
    }
    NotifyReady();
}

} // namespace

int RunService(const ServeOptions& options) {
    QCoreApplication::setApplicationName(QStringLiteral("kestrel-cli"));
    ServiceSignals signals;
    const ServiceFolders folders =
        ResolveServiceFolders(EnvironmentFolderInputs(options.state_dir, options.config_dir));
    // monitor refers into this station's table, which a reload refills in place, so the reference
    // stays valid across reloads.
    auto w = std::make_unique<Watch>();
    const DeviceTable& monitor = w->station.tables().monitor;

    std::error_code error;
    // Checked before ConnectEvents and Open, so a missing state folder exits with status 2 and a
    // single line.
    if (!std::filesystem::is_directory(folders.state, error)) {
        Say("error", "the state folder " + folders.state.string() + " does not exist");
        return kExitLocalFailure;
    }
    ConnectEvents(*w);
    const std::filesystem::path monitor_file = MonitorFilePath(folders.state);
    // A failed Open ends the run with status 2; no line is added here.
    if (!w->station
             .Open({.files = {.define_ecf = SettingsFile(folders),
                              .monitor_file = monitor_file,
                              .event_log = EventLogPath(folders.state)},
                    .refresh_seconds = options.refresh_seconds,
                    .settings_quiet = false,
                    .watch = true,
                    .all_or_nothing = true})
             .ok())
        return kExitLocalFailure;

    // Runs at each scrape, joining the tally with the monitor table as it is then and with fresh
    // /proc readings; process stays empty when /proc cannot be read.
    MetricsServer metrics([&w, &monitor] {
        ServiceMetrics m = w->tally.Snapshot(monitor, ServiceTally::Clock::now());
        m.process = ReadProcessMetrics();
        return FormatMetrics(m);
    });
    if (const QString why = metrics.Listen(options.metrics); !why.isEmpty()) {
        Say("error", "cannot serve metrics on " + options.metrics.host + ":" +
                         std::to_string(options.metrics.port) + ": " + why.toStdString());
        return kExitLocalFailure;
    }

    QEventLoop loop;
    int stop_signal = 0;
    // Records the signal and quits the loop; the station is stopped after exec returns, and the
    // exit status follows from the recorded signal.
    QObject::connect(&signals, &ServiceSignals::Stop, [&](int signal) {
        NotifyStopping();
        stop_signal = signal;
        loop.quit();
    });
    QObject::connect(&signals, &ServiceSignals::Reload, [&] { Reload(*w, monitor_file); });

    const std::string where =
        "http://" +
        (options.metrics.host.find(':') != std::string::npos ? "[" + options.metrics.host + "]"
                                                             : options.metrics.host) +
        ":" + std::to_string(options.metrics.port) + "/metrics";
    Say("info", "watching " + std::to_string(monitor.count()) + " agents; metrics at " + where +
                    "; events to " + (w->sink.toJournal() ? "the journal" : "standard error"));
    NotifyStatus(("watching " + std::to_string(monitor.count()) + " agents").c_str());
    // READY is sent only once the station is open and the metrics port listens.
    NotifyReady();
    loop.exec();

    w->station.Stop();
    return stop_signal == SIGINT ? kExitInterrupted : kExitOk;
}

} // namespace kestrel::serve
