#include "monitor/EventLogFile.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <system_error>

namespace kestrel {

namespace {

// How often each log was cleared, so that a run of repeats held for it is
// not counted on into the emptied file. Guarded by EventLogMutex.
std::map<std::filesystem::path, std::uint64_t>& ClearCounts() {
    static std::map<std::filesystem::path, std::uint64_t> counts;
    return counts;
}

// Each older file one place up, the oldest replaced, the log itself to .1.
// Every step is one rename, so a file is always whole under one of its names;
// false (and the log left where it is) when a step fails.
bool RotateLocked(const std::filesystem::path& log, int generations) {
    std::error_code ec;
    for (int g = generations - 1; g >= 1; --g) {
        std::filesystem::rename(RotatedLogPath(log, g), RotatedLogPath(log, g + 1), ec);
        if (ec && ec != std::errc::no_such_file_or_directory)
            return false;
    }
    std::filesystem::rename(log, RotatedLogPath(log, 1), ec);
    return !ec;
}

LogWrite AppendLockedImpl(const std::filesystem::path& log,
                          std::initializer_list<std::string_view> pieces,
                          const LogRotation& rotation) {
    std::error_code ec;
    auto old_size = std::filesystem::file_size(log, ec);
    std::uintmax_t adding = 0;
    for (std::string_view piece : pieces)
        adding += piece.size();
    // Only a regular file is rotated (file_size fails for anything else), and
    // never an empty one, so an over-long line still finds a file.
    if (!ec && old_size > 0 &&
        adding > rotation.max_bytes - std::min(old_size, rotation.max_bytes)) {
        if (!RotateLocked(log, std::max(rotation.generations, 1)))
            return LogWrite::WriteFailed;
        old_size = 0;
    }
    std::FILE* f = std::fopen(log.c_str(), "ab");
    if (f == nullptr)
        return LogWrite::OpenFailed;
    bool ok = true;
    for (std::string_view piece : pieces) {
        if (!piece.empty() && std::fwrite(piece.data(), 1, piece.size(), f) != piece.size()) {
            ok = false;
            break;
        }
    }
    if (std::fflush(f) != 0)
        ok = false;
    if (std::fclose(f) != 0)
        ok = false;
    if (!ok) {
        // Take back whatever part of the line reached the file.
        std::filesystem::resize_file(log, ec ? 0 : old_size, ec);
        return LogWrite::WriteFailed;
    }
    return LogWrite::Ok;
}

// syslog.log.N, N in digits only.
bool IsRotatedName(const std::string& name, const std::string& log_name) {
    if (name.size() <= log_name.size() + 1 || name.compare(0, log_name.size(), log_name) != 0 ||
        name[log_name.size()] != '.')
        return false;
    return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(log_name.size()) + 1, name.end(),
                       [](char c) { return c >= '0' && c <= '9'; });
}

} // namespace

// One lock for the whole process: the GUI thread and the upgrade code both
// append, and the file itself is not locked against us.
std::mutex& EventLogMutex() {
    static std::mutex m;
    return m;
}

std::uint64_t EventLogClearsLocked(const std::filesystem::path& log) {
    const auto& counts = ClearCounts();
    const auto it = counts.find(log.lexically_normal());
    return it == counts.end() ? 0 : it->second;
}

LogWrite AppendEventLogLocked(const std::filesystem::path& log,
                              std::initializer_list<std::string_view> pieces,
                              const LogRotation& rotation) {
    return AppendLockedImpl(log, pieces, rotation);
}

std::filesystem::path EventLogPath(const std::filesystem::path& cfg_dir) {
    return cfg_dir / kEventLogName;
}

std::filesystem::path RotatedLogPath(const std::filesystem::path& log, int generation) {
    std::filesystem::path rotated = log;
    rotated += "." + std::to_string(generation);
    return rotated;
}

LogWrite AppendEventLog(const std::filesystem::path& log,
                        std::initializer_list<std::string_view> pieces,
                        const LogRotation& rotation) {
    const std::lock_guard lock(EventLogMutex());
    return AppendLockedImpl(log, pieces, rotation);
}

LogWrite AppendEventLog(const std::filesystem::path& log, std::string_view bytes,
                        const LogRotation& rotation) {
    return AppendEventLog(log, {bytes}, rotation);
}

bool ClearEventLog(const std::filesystem::path& log) {
    const std::lock_guard lock(EventLogMutex());
    ++ClearCounts()[log.lexically_normal()];
    bool ok = true;
    std::error_code ec;
    const std::filesystem::path folder = log.has_parent_path() ? log.parent_path() : ".";
    const std::string log_name = log.filename().string();
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end;
         it.increment(ec)) {
        if (!IsRotatedName(it->path().filename().string(), log_name))
            continue;
        std::error_code removed;
        if (!std::filesystem::remove(it->path(), removed) && removed)
            ok = false;
    }
    std::filesystem::remove(log, ec);
    std::FILE* f = std::fopen(log.c_str(), "ab");
    if (f == nullptr)
        return false;
    return std::fclose(f) == 0 && ok;
}

} // namespace kestrel
