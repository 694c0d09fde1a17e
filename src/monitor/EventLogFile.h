#pragma once
// The file side of the event log: where it is, appending whole lines,
// rotation past a size and clearing. Appends from any thread of the process
// are serialised by one lock, and a line is always written whole within one
// append, so lines never interleave and a failure never leaves half a line
// behind.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <string_view>

namespace kestrel {

inline constexpr std::string_view kEventLogName = "syslog.log";

// How far the current file may grow and how many older files are kept.
// A single line longer than the limit is written whole, into a file of its own.
struct LogRotation {
    std::uintmax_t max_bytes = std::uintmax_t{16} * 1024 * 1024;
    int generations = 3; // syslog.log.1 (newest) to .3 (oldest); at least 1
};

// syslog.log inside the cfg directory.
std::filesystem::path EventLogPath(const std::filesystem::path& cfg_dir);
// An older file of the log: syslog.log.1, .2, ...
std::filesystem::path RotatedLogPath(const std::filesystem::path& log, int generation);

// How an append went: written, the file could not be opened, or it could
// not be written or its older files moved.
enum class LogWrite { Ok, OpenFailed, WriteFailed };
// Hears an append that failed.
using LogFailed = std::function<void(LogWrite)>;

// Appends the bytes to the log, creating it when missing, and starts a new
// file first when they would take the current one past the limit. Nothing
// of a failed append stays in the file.
LogWrite AppendEventLog(const std::filesystem::path& log, std::string_view bytes,
                        const LogRotation& rotation = {});
// The pieces of one line, written together under one lock and one open.
LogWrite AppendEventLog(const std::filesystem::path& log,
                        std::initializer_list<std::string_view> pieces,
                        const LogRotation& rotation = {});

// Deletes the log and its older files (syslog.log.N, whatever N) and creates
// the log again empty; a run of repeats held for it is forgotten with the
// lines it repeats. Reports nothing; false when a file could not be removed
// or the empty one not created.
bool ClearEventLog(const std::filesystem::path& log);

// For the log's own bookkeeping under the one lock: the lock, how often a
// log was cleared, and an append made while holding it.
std::mutex& EventLogMutex();
std::uint64_t EventLogClearsLocked(const std::filesystem::path& log);
LogWrite AppendEventLogLocked(const std::filesystem::path& log,
                              std::initializer_list<std::string_view> pieces,
                              const LogRotation& rotation);

} // namespace kestrel
