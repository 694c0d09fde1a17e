/*
 * Writes the event log's lines and folds runs of identical ones. Under the process-wide
 * EventLogMutex, each Log call either counts its line as a repeat of run_ or ends run_ and appends
 * the old count with the new line in one write. A held count is written later by FlushRepeats from
 * a one-second single-shot timer, by SetPath, or by the destructor. Failures reach failed_ only
 * after the lock is released.
 */
#include "EventLog.h"

#include <QAbstractEventDispatcher>
#include <QThread>

#include <mutex>
#include <optional>

namespace kestrel {

EventLog::EventLog(std::filesystem::path log, const Clock& clock, LogFailed failed,
                   LogRotation rotation)
    : log_(std::move(log)), clock_(clock), failed_(std::move(failed)), rotation_(rotation) {
    flush_timer_.setSingleShot(true);
    flush_timer_.setInterval(1000);
    // The timer is the connection's context, so the lambda cannot run once the timer, and with it
    // the log, is destroyed.
    QObject::connect(&flush_timer_, &QTimer::timeout, &flush_timer_, [this] { FlushRepeats(); });
}

EventLog::~EventLog() {
    // Repeats still held are written now; whoever hears failures outlives the log.
    WriteHeldRun();
}

void EventLog::SetPath(std::filesystem::path log) {
    // EndRunLocked and the append both use log_, so the count goes to the old file before the path
    // changes.
    WriteHeldRun();
    log_ = std::move(log);
}

void EventLog::WriteHeldRun() {
    std::string bytes;
    LogWrite result = LogWrite::Ok;
    {
        const std::lock_guard lock(EventLogMutex());
        bytes = EndRunLocked();
        if (!bytes.empty())
            result = AppendEventLogLocked(log_, {bytes}, rotation_);
    }
    Report(result);
}

bool EventLog::Report(LogWrite result) {
    // Told outside the lock: a box runs an event loop that may log again.
    if (result != LogWrite::Ok && failed_)
        failed_(result);
    return result == LogWrite::Ok;
}

bool EventLog::LogNotAlive(std::string_view ip) {
    return Log(Kind::NotAlive, FormatTimeStamp(clock_), ip, {});
}

bool EventLog::LogNotAlive(std::string_view time_stamp, std::string_view ip) {
    return Log(Kind::NotAlive, time_stamp, ip, {});
}

bool EventLog::LogTrap(std::string_view ip, std::string_view event_text) {
    return LogTrapAt(TimeStamp(), ip, event_text);
}

bool EventLog::LogTrapAt(std::string_view time_stamp, std::string_view ip,
                         std::string_view event_text) {
    return Log(Kind::Trap, time_stamp, ip, event_text);
}

bool EventLog::LogUpgradeFailure(std::string_view ip, std::string_view failure_text) {
    return Log(Kind::UpgradeFailure, FormatTimeStamp(clock_), ip, failure_text);
}

bool EventLog::Log(Kind kind, std::string_view time_stamp, std::string_view ip,
                   std::string_view text) {
    // Switched off: no run is kept and no timer started.
    if (log_.empty())
        return true;
    std::optional<LogWrite> written; // empty: counted as a repeat
    {
        const std::lock_guard lock(EventLogMutex());
        // A clear since the run began makes the counts differ, so the next identical line is
        // written afresh rather than counted into the emptied file.
        const std::uint64_t clears = EventLogClearsLocked(log_);
        if (run_.active && run_.clears == clears && run_.kind == kind && run_.stamp == time_stamp &&
            run_.ip == ip && run_.text == text) {
            // Three identical traps in one second: the first is written, and the next two leave
            // repeats at 2.
            ++run_.repeats;
        } else {
            // The count of the run before, then this line, in one append.
            std::string line = EndRunLocked();
            switch (kind) {
            case Kind::NotAlive:
                line += NotAliveLine(time_stamp, ip);
                break;
            case Kind::Trap:
                line += TrapLine(time_stamp, ip, text);
                break;
            case Kind::UpgradeFailure:
                line += UpgradeFailureLine(time_stamp, ip, text);
                break;
            }
            written = AppendEventLogLocked(log_, {line}, rotation_);
            // Only a written line starts a run; after a failure run_ stays ended, so an identical
            // line is tried again.
            if (*written == LogWrite::Ok)
                run_ = Run{.active = true,
                           .kind = kind,
                           .stamp = std::string(time_stamp),
                           .ip = std::string(ip),
                           .text = std::string(text),
                           .repeats = 0,
                           .clears = clears};
        }
    }
    if (written)
        return Report(*written);
    // Only a counted repeat needs the timer that writes its count.
    ArmTimer();
    return true;
}

std::string EventLog::EndRunLocked() {
    Run ended = std::move(run_);
    run_ = {};
    if (!ended.active || ended.repeats == 0 || ended.clears != EventLogClearsLocked(log_))
        return {};
    // Five repeats become one RepeatLine carrying 5.
    if (ended.repeats > 1)
        return RepeatLine(ended.stamp, ended.ip, ended.repeats);
    // One repeat costs no more as itself than as a count of it.
    switch (ended.kind) {
    case Kind::NotAlive:
        return NotAliveLine(ended.stamp, ended.ip);
    case Kind::Trap:
        return TrapLine(ended.stamp, ended.ip, ended.text);
    case Kind::UpgradeFailure:
        return UpgradeFailureLine(ended.stamp, ended.ip, ended.text);
    }
    return {};
}

void EventLog::FlushRepeats() {
    LogWrite result = LogWrite::Ok;
    bool too_early = false;
    {
        const std::lock_guard lock(EventLogMutex());
        if (!run_.active || run_.repeats == 0 || run_.clears != EventLogClearsLocked(log_))
            return;
        // A coarse timer may fire a little before the second is over.
        too_early = FormatTimeStamp(clock_) == run_.stamp;
        if (!too_early) {
            const std::string bytes = EndRunLocked();
            if (!bytes.empty())
                result = AppendEventLogLocked(log_, {bytes}, rotation_);
        }
    }
    if (too_early)
        ArmTimer();
    else
        Report(result);
}

std::uint64_t EventLog::heldRepeats() const {
    const std::lock_guard lock(EventLogMutex());
    // Repeats held from before a clear are reported as 0.
    return run_.active && run_.clears == EventLogClearsLocked(log_) ? run_.repeats : 0;
}

void EventLog::ArmTimer() {
    // Only on the log's own thread with an event loop; elsewhere the count
    // waits for the next line or the end of the log.
    if (flush_timer_.thread() != QThread::currentThread() ||
        QAbstractEventDispatcher::instance() == nullptr || flush_timer_.isActive())
        return;
    flush_timer_.start();
}

std::tm SystemClock::LocalNow() const {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // localtime_r fills the caller's struct rather than a shared one.
    localtime_r(&now, &local);
    return local;
}

} // namespace kestrel
