#include "monitor/EventLogLines.h"

#include <algorithm>
#include <cstdio>

namespace kestrel {

namespace {

int Clamped(long long value, long long low, long long high) {
    return static_cast<int>(std::clamp(value, low, high));
}

// Addresses and event texts come from agents. A line break would start a
// forged line, an escape sequence would rewrite what a terminal shows of the
// log: every control character (C0, DEL, C1) is written as \xHH instead.
// Printable bytes stay as they are.
void AppendVisible(std::string& line, std::string_view text) {
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || (byte >= 0x7F && byte < 0xA0)) {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            line += escaped;
        } else {
            line += c;
        }
    }
}

} // namespace

std::string FormatTimeStamp(const std::tm& t) {
    // Out-of-range fields are held to their width so the stamp stays 19 characters.
    char buffer[kTimeStampLength + 1];
    std::snprintf(buffer, sizeof buffer, "%02d/%02d/%04d %02d:%02d:%02d",
                  Clamped(t.tm_mon + 1LL, 1, 12), Clamped(t.tm_mday, 0, 99),
                  Clamped(t.tm_year + 1900LL, 0, 9999), Clamped(t.tm_hour, 0, 99),
                  Clamped(t.tm_min, 0, 99), Clamped(t.tm_sec, 0, 99));
    return std::string(buffer, kTimeStampLength);
}

std::string FormatTimeStamp(const Clock& clock) {
    return FormatTimeStamp(clock.LocalNow());
}

std::string NotAliveLine(std::string_view time_stamp, std::string_view ip) {
    std::string line(time_stamp);
    line += ' ';
    AppendVisible(line, ip);
    line += " Not alive \r\n";
    return line;
}

std::string TrapLine(std::string_view time_stamp, std::string_view ip, std::string_view text) {
    std::string line(time_stamp);
    line += ' ';
    AppendVisible(line, ip);
    line += " Trap :";
    AppendVisible(line, text);
    line += "\r\n";
    return line;
}

std::string UpgradeFailureLine(std::string_view time_stamp, std::string_view ip,
                               std::string_view failure_text) {
    std::string line(time_stamp);
    line += ' ';
    AppendVisible(line, ip);
    line += ' ';
    AppendVisible(line, failure_text);
    line += " \r\n";
    return line;
}

std::string RepeatLine(std::string_view time_stamp, std::string_view ip, std::uint64_t repeats) {
    std::string line(time_stamp);
    line += ' ';
    AppendVisible(line, ip);
    line += " last message repeated " + std::to_string(repeats) + " times\r\n";
    return line;
}

} // namespace kestrel
