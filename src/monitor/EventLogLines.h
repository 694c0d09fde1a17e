#pragma once
// The lines of the event log, CR LF each, month-first time stamps.

#include "protocol/seams/Seams.h"

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

namespace kestrel {

inline constexpr std::size_t kTimeStampLength = 19;

// "MM/DD/YYYY hh:mm:ss", month first, always 19 characters.
std::string FormatTimeStamp(const std::tm& t);
std::string FormatTimeStamp(const Clock& clock);

// The three kinds of line. The trap and failure lines are built from the
// same two pieces as ever (time stamp / rest of the line). Control characters
// inside the address or text are written as \xHH, so each event stays one
// line and a terminal showing the log shows it as it is.
std::string NotAliveLine(std::string_view time_stamp, std::string_view ip);
std::string TrapLine(std::string_view time_stamp, std::string_view ip, std::string_view text);
std::string UpgradeFailureLine(std::string_view time_stamp, std::string_view ip,
                               std::string_view failure_text);
// Said after a line that came `repeats` more times within its second.
std::string RepeatLine(std::string_view time_stamp, std::string_view ip, std::uint64_t repeats);

} // namespace kestrel
