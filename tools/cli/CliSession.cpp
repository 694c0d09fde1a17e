#include "CliSession.h"

#include "UserFiles.h"
#include "core/CfgDirectory.h"
#include "core/CfgPreparation.h"
#include "core/ProgramDir.h"
#include "protocol/dispatch/ProtocolMessages.h"
#include "protocol/settings/SettingsFile.h"
#include "protocol/words/OutcomeWords.h"
#include "station/StationWords.h"

#include <QCoreApplication>
#include <QFile>
#include <QTimer>

#include <cstdio>

namespace kestrel::cli {

namespace {

const CfgLocation& Location() {
    static const CfgLocation cfg = CurrentCfgLocation();
    return cfg;
}

} // namespace

const std::filesystem::path& CfgDirectory() {
    static const std::filesystem::path dir = [] {
        // A user who never started the window gets the folder the window
        // would make, with the installed define.ecf.
        const CfgFolderStatus status = PrepareCfgLocation(Location(), ProgramDir());
        if (!status.ok())
            std::fprintf(stderr, "kestrel-cli: %s\n",
                         CfgFolderProblemText(status).toLocal8Bit().constData());
        return std::filesystem::path(QFile::encodeName(Location().path).toStdString());
    }();
    return dir;
}

std::string CfgFolderText() {
    return CfgSourceText(Location().source).toStdString() + " " + CfgDirectory().string();
}

CliSession::CliSession(CliNotifier& notifier) : notifier_(notifier), station_(notifier) {
    CoreEvents& events = station_.events();
    // What the window says in boxes, the command line says in lines.
    QObject::connect(&events, &CoreEvents::sendFailed, [this](const SendFailure& failure) {
        std::string storage;
        notifier_.Show(SendFailureMessage(failure, storage));
        Wake();
    });
    QObject::connect(&events, &CoreEvents::statusReply, [this](const StatusReply& reply) {
        std::string storage;
        notifier_.Show(StatusReplyMessage(reply, storage));
        Wake();
    });
    QObject::connect(&events, &CoreEvents::setConfirmed, [this](const SetConfirmation&) {
        notifier_.Show(kSetSuccessful);
        Wake();
    });
    QObject::connect(&events, &CoreEvents::discoveryTableFull, [this] {
        notifier_.Show(kDiscoveryTableFull);
        Wake();
    });
    QObject::connect(&events, &CoreEvents::agentStored, [this](const AgentStored&) { Wake(); });
    QObject::connect(&events, &CoreEvents::setAnswered, [this](const SetAnswer&) { Wake(); });
    SayStationFailures(station_, notifier_);
    QObject::connect(&station_, &Station::startFailed,
                     [this](StartFailure failure) { SayStartFailure(failure); });
}

void CliSession::SayStartFailure(StartFailure failure) {
    const InstanceGuard* guard = station_.guard();
    switch (failure) {
    case StartFailure::PortsHeld:
        std::fprintf(stderr, "kestrel-cli: %s\n", guard->Explanation().toLocal8Bit().constData());
        break;
    case StartFailure::LockFailed:
        std::fprintf(stderr, "kestrel-cli: warning: %s\n",
                     guard->Explanation().toLocal8Bit().constData());
        break;
    case StartFailure::SettingsUnreadable:    // define.ecf's own words came first
    case StartFailure::MonitorFileUnreadable: // as did the monitor list's
    case StartFailure::SocketFailed:          // and the socket's
        break;
    }
}

bool CliSession::Open(const OpenOptions& options) {
    const std::filesystem::path ecf = SettingsFilePath(CfgDirectory());
    if (!CheckReadableFile(ecf)) {
        std::fprintf(stderr, "kestrel-cli: define.ecf was looked up in %s\n",
                     CfgFolderText().c_str());
        return false;
    }
    // The window goes on without the broadcast or unicast socket; a command
    // that cannot send what it was asked to is better stopped at once.
    return station_
        .Open({.files = {.define_ecf = ecf,
                         .monitor_file = options.monitor_file,
                         .event_log = options.event_log},
               .refresh_seconds = options.refresh_seconds,
               .settings_quiet = false,
               .watch = options.watch,
               .all_or_nothing = true})
        .ok();
}

bool CliSession::SendDiscovery() {
    std::optional<bool> sent;
    const QMetaObject::Connection connection =
        QObject::connect(&network(), &NetworkSession::discoverySent, [&](bool ok) {
            sent = ok;
            Wake();
        });
    network().Discover();
    WaitUntil([&] { return sent.has_value(); }, 5000);
    QObject::disconnect(connection);
    return sent.value_or(false);
}

bool CliSession::Discover(int timeout_ms) {
    if (!SendDiscovery())
        return false;
    WaitUntil([] { return false; }, timeout_ms);
    return true;
}

void CliSession::Wake() {
    if (loop_ && done_ && done_())
        loop_->quit();
}

bool CliSession::WaitUntil(const std::function<bool()>& done, int timeout_ms) {
    if (done())
        return true;
    if (signals_.stopped())
        return false;
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(&signals_, &StopSignals::Stop, &loop, &QEventLoop::quit);
    if (timeout_ms >= 0)
        deadline.start(timeout_ms);
    // Waits do not nest: an outcome handler runs inside this loop and only
    // wakes it.
    QEventLoop* const outer_loop = loop_;
    std::function<bool()> outer_done = std::move(done_);
    loop_ = &loop;
    done_ = done;
    loop.exec();
    // Stopped by a signal: what has already arrived is still known, so it is
    // taken in before the command says what it knows.
    if (signals_.stopped())
        QCoreApplication::processEvents();
    loop_ = outer_loop;
    done_ = std::move(outer_done);
    return done();
}

void CliSession::RunUntilStopped() {
    if (signals_.stopped())
        return;
    QEventLoop loop;
    QObject::connect(&signals_, &StopSignals::Stop, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace kestrel::cli
