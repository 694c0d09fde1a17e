#pragma once
// What every network command stands on: the cfg folder, read once, and
// define.ecf from it; the running core (the Station) with rows of the
// command line; and waits that run the event loop until an outcome arrives.

#include "CliNotifier.h"
#include "StopSignals.h"
#include "station/Station.h"

#include <QEventLoop>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace kestrel::cli {

// The cfg folder (KESTREL_CFG_DIR, cfg beside the program, or the per-user
// folder, made ready as the window makes it), found once.
const std::filesystem::path& CfgDirectory();
// Where the cfg folder came from and its path, for messages.
std::string CfgFolderText();

// What a command opens besides define.ecf and the sockets.
struct SessionOptions {
    // none: the monitor list stays as the command loaded it.
    std::optional<std::filesystem::path> monitor_file;
    std::filesystem::path event_log; // empty: none
    // Polling, the alive check and the keep-alive, as the window runs them.
    bool watch = false;
    int refresh_seconds = kDefaultRefreshSeconds;
};

class CliSession {
public:
    using OpenOptions = SessionOptions;

    explicit CliSession(CliNotifier& notifier);

    // define.ecf, the monitor list, the one-instance guard, then the three
    // sockets as the window opens them. False after the failure has been
    // said (the ports held by another program included).
    bool Open(const OpenOptions& options = {});

    Station& station() { return station_; }
    ProtocolSettings& settings() { return station_.settings(); }
    DeviceTables& tables() { return station_.tables(); }
    SetExchange& exchange() { return station_.exchange(); }
    CoreEvents& events() { return station_.events(); }
    SetLink setLink() { return station_.setLink(); }
    ListRelay& lists() { return station_.lists(); }
    NetworkSession& network() { return station_.network(); }
    CliNotifier& notifier() { return notifier_; }
    StopSignals& signals() { return signals_; }

    // Runs the event loop until done() holds (true), the time is up or a
    // stop signal came (false). done() is asked again whenever the core
    // reports something and whenever Wake() is called, never on a clock. A
    // negative timeout waits without end.
    bool WaitUntil(const std::function<bool()>& done, int timeout_ms);
    // An outcome a wait may be waiting for has arrived.
    void Wake();
    // Sends a discovery and returns once it has left (the group re-join
    // comes first, about half a second). False when it could not be sent.
    bool SendDiscovery();
    // Sends a discovery and gathers answers for timeout_ms after the request
    // left. False when it could not be sent.
    bool Discover(int timeout_ms);
    // Runs the event loop until a stop signal comes.
    void RunUntilStopped();

private:
    void SayStartFailure(StartFailure failure);

    CliNotifier& notifier_;
    Station station_;
    StopSignals& signals_ = StopSignals::Instance();
    QEventLoop* loop_ = nullptr;
    std::function<bool()> done_;
};

} // namespace kestrel::cli
