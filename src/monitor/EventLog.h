#pragma once
// The event log syslog.log: one CR LF line per agent declared not alive,
// trap received or failed firmware transfer. The program only appends to it,
// and keeps it bounded: past a size the file is renamed syslog.log.1 (the
// older ones moving up to .2, .3, the oldest dropped) and a new one begun.
// The file (EventLogFile.h) and the lines (EventLogLines.h) have their own
// files.

#include "monitor/EventLogFile.h"
#include "monitor/EventLogLines.h"
#include "protocol/seams/Seams.h"

#include <QTimer>

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

namespace kestrel {

// What the polling, trap and upgrade code use: the log of one cfg directory
// with its clock; each failed write is told to `failed`, and the Log calls
// return false for it. An empty path is a log switched off
// (the command-line tool's --no-log): nothing is written, nothing fails.
//
// A flood is folded: a line identical to the one before it (same kind, same
// agent, same text) with the same time stamp is counted, not written. The
// count is written as a RepeatLine (a second copy of the line when it is 1)
// when the run ends: before the next other line, by a timer once the second
// is over, or when the log is destroyed. A line whose write failed starts no
// run, so a repeat of it is tried (and reported) again.
class EventLog {
public:
    EventLog(std::filesystem::path log, const Clock& clock, LogFailed failed = {},
             LogRotation rotation = {});
    ~EventLog();
    EventLog(const EventLog&) = delete;
    EventLog& operator=(const EventLog&) = delete;

    const std::filesystem::path& Path() const { return log_; }
    // Where the lines go from now on (empty: nowhere); a run of repeats
    // held for the old file is written there first.
    void SetPath(std::filesystem::path log);
    const LogRotation& Rotation() const { return rotation_; }

    bool LogNotAlive(std::string_view ip);
    // With a stamp taken earlier: every line of one alive check has its time.
    bool LogNotAlive(std::string_view time_stamp, std::string_view ip);
    bool LogTrap(std::string_view ip, std::string_view event_text);
    // The same line with a time stamp taken before, for a caller that keeps it.
    bool LogTrapAt(std::string_view time_stamp, std::string_view ip, std::string_view event_text);
    std::string TimeStamp() const { return FormatTimeStamp(clock_); }
    bool LogUpgradeFailure(std::string_view ip, std::string_view failure_text);
    bool Clear() { return ClearEventLog(log_); }

    // Writes the count of the repeats held once the clock has left their
    // second; the timer's work, public so that tests need not wait for it.
    void FlushRepeats();
    // Repeats counted and not yet written.
    std::uint64_t heldRepeats() const;

private:
    enum class Kind { NotAlive, Trap, UpgradeFailure };
    // The last line written and the repeats of it counted since.
    struct Run {
        bool active = false;
        Kind kind = Kind::Trap;
        std::string stamp, ip, text;
        std::uint64_t repeats = 0;
        std::uint64_t clears = 0; // the log's clears when it began
    };

    bool Log(Kind kind, std::string_view time_stamp, std::string_view ip, std::string_view text);
    // The bytes that end the run: its count, or nothing. Called under the lock.
    std::string EndRunLocked();
    void ArmTimer();
    // The count of a run still held, written to the current file.
    void WriteHeldRun();
    // Tells a failure; true for a line written.
    bool Report(LogWrite result);

    std::filesystem::path log_;
    const Clock& clock_;
    LogFailed failed_;
    LogRotation rotation_;
    Run run_;
    QTimer flush_timer_;
};

// The workstation's local time.
class SystemClock : public Clock {
public:
    std::tm LocalNow() const override;
};

} // namespace kestrel
