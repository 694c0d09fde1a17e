#pragma once
// The agents a fleet command works on, in order: TARGET words, then the
// lines of --targets FILE ("-" is standard input; blank lines and # comments
// skipped), then --all-monitored (every agent of the monitor list). The
// same agent named twice is worked on once.

#include "CommandArgs.h"
#include "TargetLookup.h"
#include "protocol/lists/DeviceTables.h"

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kestrel::cli {

struct NamedTarget {
    std::string text; // as given (an address or MAC)
    Target target;
};

// True when the targets come from standard input (then the password
// cannot: both would read it).
bool TargetsFromStdin(const CommandArgs& args);

// Fills `targets`. Returns kExitOk, or an exit code after saying why: a
// word that is no address, a file that cannot be read (path and reason),
// standard input asked for twice, no target named at all (kExitUsage,
// kExitLocalFailure). A file or monitor list without agents gives none.
int CollectTargets(const CommandArgs& args, std::span<const std::string> words,
                   const DeviceTable& monitor, std::vector<NamedTarget>& targets);

// Bounds of a targets file or standard input: far beyond any LAN, and
// small enough that /dev/zero or a stray binary file is refused at once.
inline constexpr std::size_t kMaxTargetsBytes = 16 * 1024 * 1024;
inline constexpr std::size_t kMaxTargetLineBytes = 1024;
inline constexpr std::size_t kMaxTargets = 100'000;

// The lines of a targets file's text, comments and blanks dropped, each
// trimmed, with their line numbers: what CollectTargets reads from FILE.
// An error (and no lines) for a line longer than kMaxTargetLineBytes or more
// than kMaxTargets lines.
struct TargetLine {
    std::size_t number; // counted from 1
    std::string text;
};
struct TargetLines {
    std::vector<TargetLine> lines;
    std::string error;
};
TargetLines ReadTargetLines(std::string_view text);

} // namespace kestrel::cli
