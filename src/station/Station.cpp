/*
 * Builds and runs the core. The constructor wires the parts to one another, Open runs the start-up
 * steps in a fixed order and records each step's result in started_, and Stop shuts the timers,
 * the upgrade and the sockets down once. A failed step is always signalled through startFailed,
 * but ends the start only when the options ask for all or nothing, or when a later step cannot run
 * without it.
 */
#include "station/Station.h"

#include "monitor/MonitorFile.h"
#include "protocol/polling/Polling.h"
#include "protocol/settings/SettingsFile.h"
#include "protocol/words/OutcomeWords.h"
#include "station/StationWords.h"

namespace kestrel {

// Members are built in their declaration order in Station.h, not this list's order: network_
// receives the address of trap_receiver_, which is built after it, while event_log_ is built
// before trap_receiver_ and polling_, which dereference it.
Station::Station(Notifier& notifier, QObject* parent)
    : QObject(parent), notifier_(notifier), tables_(std::make_unique<DeviceTables>()),
      network_({.settings = settings_,
                .exchange = exchange_,
                .tables = *tables_,
                .lists = lists_,
                .events = events_,
                .notifier = notifier_,
                .traps = &trap_receiver_}),
      event_log_(
          std::make_unique<EventLog>(std::filesystem::path(), clock_,
                                     [this](LogWrite result) { Q_EMIT logWriteFailed(result); })),
      trap_receiver_(tables_->monitor, lists_, *event_log_, trap_table_, events_,
                     [this](const TrapEvent& trap) { Q_EMIT trapReceived(trap); }),
      polling_({.settings = settings_,
                .monitor = tables_->monitor,
                .sender = network_.sockets(),
                .lists = lists_,
                .events = events_,
                .log = *event_log_},
               this),
      alive_check_(this),
      rediscovery_(settings_, tables_->discovery, network_.sockets(), lists_, events_),
      upgrade_(settings_, exchange_, network_.sockets(), events_, nullptr, &tftp_port_) {
    // Tests and screen readers find the timers by these names.
    alive_check_.setObjectName(QStringLiteral("timer1"));
    // Only started by Open, and only when watching.
    alive_check_.setInterval(kAliveCheckIntervalMs);
    connect(&alive_check_, &QTimer::timeout, this, [this] { polling_.CheckAlive(); });
    // The main run is followed by the event log and rediscovery_; runs from NewUpgradeRun get no
    // rediscovery.
    upgrade_.FollowWith(event_log_.get(), &rediscovery_);
    connect(&network_.sockets(), &UdpSockets::openFailed, this, &Station::socketOpenFailed);
    connect(&network_.sockets(), &UdpSockets::receiveBufferCapped, this,
            &Station::receiveBufferCapped);
    connect(&network_.keepAlive(), &KeepAlive::reportsImpossible, this,
            &Station::keepAliveImpossible);
}

// Stop does nothing after a first call, so an earlier Stop is harmless here.
Station::~Station() {
    Stop();
    // Repeats still held are written while those who hear a failure are here.
    event_log_->SetPath({});
}

const Station::Started& Station::Open(const Options& options) {
    polling_.SetRefreshPeriod(options.refresh_seconds);
    trap_table_.Clear();
    // Signals the failure and returns whether the start should stop at this step.
    const auto failed = [this, &options](StartFailure failure) {
        Q_EMIT startFailed(failure);
        return options.all_or_nothing;
    };

    // Quiet: the settings file's own complaints would repeat what was said.
    started_.settings = LoadSettingsFile(
        options.files.define_ecf,
        options.settings_quiet ? SettingsNotes() : SettingsNotesShownOn(notifier_), settings_);
    // Without all_or_nothing a failed load goes on: the tables and the monitor file still load,
    // but the guard, sockets, polling and keep-alive below are skipped.
    if (!started_.settings && failed(StartFailure::SettingsUnreadable))
        return started_;

    // The discovery table always starts empty; the monitor table is cleared only when a monitor
    // file option is given.
    tables_->discovery.Clear();
    const std::optional<std::filesystem::path>& monitor_file = options.files.monitor_file;
    if (monitor_file)
        tables_->monitor.Clear();
    // An empty path counts as read with the list left empty; no option counts as read with the
    // list as the front end left it.
    started_.monitor_file = !monitor_file || monitor_file->empty() ||
                            LoadMonitorAtStartUp(*monitor_file, tables_->monitor, lists_,
                                                 MonitorNotesShownOn(notifier_));
    if (!started_.monitor_file && failed(StartFailure::MonitorFileUnreadable))
        return started_;
    event_log_->SetPath(options.files.event_log);

    // Without define.ecf there is no port, group or identifier to talk with.
    if (started_.settings) {
        // The guard is keyed by the base port, so it can only be taken once settings are loaded.
        // Only HeldByOther makes the ports unavailable; Failed still counts them ours and only
        // signals LockFailed.
        guard_ = std::make_unique<InstanceGuard>(settings_.base_port);
        started_.ports = guard_->state() != InstanceGuard::State::HeldByOther;
        if (!started_.ports && failed(StartFailure::PortsHeld))
            return started_;
        // A lock that cannot be written keeps nobody out.
        if (guard_->state() == InstanceGuard::State::Failed)
            Q_EMIT startFailed(StartFailure::LockFailed);
    }
    const bool open = started_.settings && started_.ports;
    if (open) {
        // A front end that can do without some socket goes on to the next.
        started_.broadcast = network_.OpenBroadcastSocket();
        if (started_.broadcast || !options.all_or_nothing)
            started_.multicast = network_.OpenMulticastSocket();
        if (started_.multicast || !options.all_or_nothing)
            started_.unicast = network_.OpenUnicastSocket();
        if (!started_.allSockets() && failed(StartFailure::SocketFailed))
            return started_;
        if (options.watch)
            polling_.Start();
    }
    // The alive check starts whenever watching, even when settings or ports failed, unlike polling
    // and the keep-alive.
    if (options.watch)
        alive_check_.start();
    // Any early return above skips this, leaving the pending set as it was.
    exchange_.ClearPending();
    if (open && options.watch)
        network_.StartKeepAlive();
    return started_;
}

// Each run shares this station's TFTP port, so the station must outlive it.
std::unique_ptr<UpgradeRun> Station::NewUpgradeRun() {
    auto run = std::make_unique<UpgradeRun>(settings_, exchange_, network_.sockets(), events_,
                                            nullptr, &tftp_port_);
    run->FollowWith(event_log_.get(), nullptr);
    return run;
}

void Station::Stop() {
    // Guards the teardown so the destructor's call after an explicit Stop repeats nothing.
    if (stopped_)
        return;
    stopped_ = true;
    alive_check_.stop();
    // The transfer ends before the sockets it went out on.
    upgrade_.Cancel();
    network_.CloseSockets();
}

} // namespace kestrel
