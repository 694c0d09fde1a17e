#pragma once
// The running core, made once by each front end (the window, `kestrel-cli
// watch`, the service): the settings, the set exchange, the two tables, the
// core's events, the one-instance guard, the network session, the event log,
// the trap table and receiver, polling, the alive check, the keep-alive and
// the firmware upgrade. It opens in one order, the window's, and reports what
// happens as typed signals; the front ends only put them into words.

#include "core/CoreEvents.h"
#include "core/InstanceGuard.h"
#include "core/ListRelay.h"
#include "core/NetworkSession.h"
#include "monitor/EventLog.h"
#include "monitor/PollingTimer.h"
#include "monitor/TrapReceiver.h"
#include "monitor/TrapTable.h"
#include "protocol/lists/DeviceTables.h"
#include "protocol/seams/Notifier.h"
#include "protocol/set/SetExchange.h"
#include "protocol/settings/ProtocolSettings.h"
#include "upgrade/UpgradeRun.h"

#include <QObject>
#include <QTimer>

#include <filesystem>
#include <memory>
#include <optional>

namespace kestrel {

// Where the running core keeps its files.
struct StationFiles {
    std::filesystem::path define_ecf;
    // Loaded into the monitor list at the start; empty: the list starts
    // empty; none: the list stays as the front end filled it before.
    std::optional<std::filesystem::path> monitor_file;
    // The event log; empty: switched off.
    std::filesystem::path event_log;
};

// A step of the start that did not work out; the front end says it.
enum class StartFailure {
    SettingsUnreadable,    // define.ecf: its own boxes came first
    MonitorFileUnreadable, // monitor.cfg: its box came first
    PortsHeld,             // another program holds the ports (guard() says who)
    LockFailed,            // the lock could not be taken; the ports may be free
    SocketFailed,          // a socket did not open (its box came first)
};

class Station : public QObject {
    Q_OBJECT
public:
    struct Options {
        StationFiles files;
        int refresh_seconds = kDefaultRefreshSeconds;
        // The settings file's own complaints have been said already (the
        // folder it lives in could not be made).
        bool settings_quiet = false;
        // Polling, the alive check and the keep-alive; off for a front end
        // that only sends requests and hears their answers.
        bool watch = true;
        // The first failed step ends the start: nothing after it opens (a
        // front end that cannot go on without every part).
        bool all_or_nothing = false;
    };
    // How the start went.
    struct Started {
        bool settings = false;     // define.ecf was read
        bool monitor_file = false; // monitor.cfg was read, or there was none
        bool ports = false;        // ours: no other program holds them
        bool broadcast = false, multicast = false, unicast = false; // sockets open
        bool allSockets() const { return broadcast && multicast && unicast; }
        bool ok() const { return settings && monitor_file && ports && allSockets(); }
    };

    // notifier: the boxes of reading define.ecf and monitor.cfg.
    explicit Station(Notifier& notifier, QObject* parent = nullptr);
    ~Station() override;
    Station(const Station&) = delete;
    Station& operator=(const Station&) = delete;

    // The one way to start: the refresh period, the trap table, define.ecf,
    // the tables, monitor.cfg, the ports, the three sockets, polling, the
    // alive check, the pending set cleared, the keep-alive. A step that
    // fails is reported as it happens (startFailed); without settings or
    // ports nothing opens, polls or keeps alive. ok() tells whether every
    // step worked.
    const Started& Open(const Options& options);
    // Closes the sockets (the upgrade's first); nothing polls or checks after.
    void Stop();
    bool stopped() const { return stopped_; }
    const Started& started() const { return started_; }

    ProtocolSettings& settings() { return settings_; }
    SetExchange& exchange() { return exchange_; }
    DeviceTables& tables() { return *tables_; }
    CoreEvents& events() { return events_; }
    // The rows the core refreshes: the window's lists once they exist.
    ListRelay& lists() { return lists_; }
    NetworkSession& network() { return network_; }
    SetLink setLink() { return {settings_, exchange_, *tables_, network_.sockets()}; }
    EventLog& eventLog() { return *event_log_; }
    TrapTable& trapTable() { return trap_table_; }
    PollingTimer& polling() { return polling_; }
    QTimer& aliveCheck() { return alive_check_; }
    UpgradeRun& upgrade() { return upgrade_; }
    // Another upgrade run for a fleet, on this station's TFTP port beside
    // upgrade(): its failures go to the event log; its rediscovery is the
    // caller's to give. It must go before the station.
    std::unique_ptr<UpgradeRun> NewUpgradeRun();
    RediscoveryTimer& rediscovery() { return rediscovery_; }
    const InstanceGuard* guard() const { return guard_.get(); }

Q_SIGNALS:
    void startFailed(kestrel::StartFailure failure);
    // A trap from a monitored agent, stored in the table and the log.
    void trapReceived(const kestrel::TrapEvent& trap);
    // Failures, as they happen; StationWords.h says them in the window's words.
    void socketOpenFailed(const kestrel::SocketOpenFailure& failure);
    void receiveBufferCapped(int granted_bytes);
    // The keep-alive is on and can send no report (helper: who could be allowed).
    void keepAliveImpossible(const QString& helper);
    void logWriteFailed(kestrel::LogWrite result);

private:
    void StartAliveCheck();

    Notifier& notifier_;
    ListRelay lists_;
    ProtocolSettings settings_;
    SetExchange exchange_;
    std::unique_ptr<DeviceTables> tables_; // large: off the stack
    CoreEvents events_;
    SystemClock clock_;
    TrapTable trap_table_;
    NetworkSession network_;
    std::unique_ptr<EventLog> event_log_;
    TrapReceiver trap_receiver_;
    PollingTimer polling_;
    QTimer alive_check_;
    RediscoveryTimer rediscovery_;
    TftpPort tftp_port_; // before every upgrade run on it
    UpgradeRun upgrade_;
    std::unique_ptr<InstanceGuard> guard_; // before the sockets, kept while they are open
    Started started_;
    bool stopped_ = false;
};

} // namespace kestrel
