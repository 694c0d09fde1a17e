#include "TargetList.h"

#include "ExitCodes.h"
#include "UserFiles.h"

#include "protocol/files/FileBytes.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <set>
#include <tuple>
#include <unistd.h>

namespace kestrel::cli {

namespace {

// One key an agent: the same address or MAC given twice is worked on once.
using TargetKey = std::tuple<bool, uint32_t, std::string>;

TargetKey KeyOf(const Target& t) {
    return {t.ip.has_value(), t.ip.value_or(0), t.mac_text};
}

class TargetSet {
public:
    explicit TargetSet(std::vector<NamedTarget>& targets) : targets_(targets) {
        for (const NamedTarget& t : targets_)
            seen_.insert(KeyOf(t.target));
    }
    void Add(std::string text, const Target& target) {
        if (seen_.insert(KeyOf(target)).second)
            targets_.push_back({std::move(text), target});
    }

private:
    std::vector<NamedTarget>& targets_;
    std::set<TargetKey> seen_;
};

// Standard input up to the bound: too long is an error, not a cut list.
std::optional<std::string> ReadStdin() {
    std::string text;
    char chunk[65536];
    for (;;) {
        const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (n == 0)
            return text;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            std::fprintf(stderr, "kestrel-cli: standard input: %s\n", std::strerror(errno));
            return std::nullopt;
        }
        if (text.size() + static_cast<std::size_t>(n) > kMaxTargetsBytes) {
            std::fprintf(stderr, "kestrel-cli: standard input: more than %zu bytes of targets\n",
                         kMaxTargetsBytes);
            return std::nullopt;
        }
        text.append(chunk, static_cast<std::size_t>(n));
    }
}

std::optional<std::string> ReadTargetsFile(const std::string& file) {
    if (!CheckReadableFile(file))
        return std::nullopt;
    // Non-blocking and regular files only: the check above and this read
    // may meet different files.
    FileRead read = ReadFileBytes(file, kMaxTargetsBytes, false);
    switch (read.status) {
    case ReadStatus::Ok:
        return std::string(read.bytes.begin(), read.bytes.end());
    case ReadStatus::TooLarge:
        std::fprintf(stderr, "kestrel-cli: %s: more than %zu bytes of targets\n", file.c_str(),
                     kMaxTargetsBytes);
        return std::nullopt;
    case ReadStatus::NotRegular:
        std::fprintf(stderr, "kestrel-cli: %s\n", NotAFile(file).c_str());
        return std::nullopt;
    case ReadStatus::Missing:
    case ReadStatus::Unreadable:
        break;
    }
    std::fprintf(stderr, "kestrel-cli: %s\n", FileProblem(file, EIO).c_str());
    return std::nullopt;
}

} // namespace

bool TargetsFromStdin(const CommandArgs& args) {
    return args.Value("targets") == std::optional<std::string>("-");
}

TargetLines ReadTargetLines(std::string_view text) {
    TargetLines read;
    std::size_t number = 0;
    while (!text.empty()) {
        ++number;
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.size() > kMaxTargetLineBytes) {
            read.error = "line " + std::to_string(number) + ": longer than " +
                         std::to_string(kMaxTargetLineBytes) + " bytes";
            read.lines.clear();
            return read;
        }
        if (const auto hash = line.find('#'); hash != std::string_view::npos)
            line = line.substr(0, hash);
        const auto first = line.find_first_not_of(" \t\r");
        if (first == std::string_view::npos)
            continue;
        const auto last = line.find_last_not_of(" \t\r");
        if (read.lines.size() == kMaxTargets) {
            read.error = "more than " + std::to_string(kMaxTargets) + " targets";
            read.lines.clear();
            return read;
        }
        read.lines.push_back({number, std::string(line.substr(first, last - first + 1))});
    }
    return read;
}

int CollectTargets(const CommandArgs& args, std::span<const std::string> words,
                   const DeviceTable& monitor, std::vector<NamedTarget>& targets) {
    if (TargetsFromStdin(args) && args.Has("password-stdin")) {
        std::fprintf(stderr, "kestrel-cli: --targets - and --password-stdin both want standard "
                             "input: give the password another way\n");
        return kExitUsage;
    }
    TargetSet set(targets);
    for (const std::string& word : words) {
        const auto target = ReadTargetArgument(word);
        if (!target)
            return kExitUsage;
        set.Add(word, *target);
    }
    if (const auto file = args.Value("targets")) {
        const std::optional<std::string> text = *file == "-" ? ReadStdin() : ReadTargetsFile(*file);
        if (!text)
            return kExitLocalFailure;
        const std::string source = *file == "-" ? "standard input" : *file;
        const TargetLines read = ReadTargetLines(*text);
        if (!read.error.empty()) {
            std::fprintf(stderr, "kestrel-cli: %s: %s\n", source.c_str(), read.error.c_str());
            return kExitUsage;
        }
        for (const TargetLine& line : read.lines) {
            const auto target = ParseTarget(line.text);
            if (!target) {
                std::fprintf(stderr, "kestrel-cli: %s: line %zu: %s\n", source.c_str(), line.number,
                             NotATarget(line.text).c_str());
                return kExitUsage;
            }
            set.Add(line.text, *target);
        }
    }
    if (args.Has("all-monitored")) {
        for (const DeviceRecord& r : monitor.InUse()) {
            const std::string ip(FieldText(r.ip_text));
            if (const auto target = ParseTarget(ip))
                set.Add(ip, *target);
        }
    }
    // A list that came out empty is nothing to do; no list at all is a
    // mistake.
    if (targets.empty() && !args.Value("targets") && !args.Has("all-monitored")) {
        std::fprintf(stderr, "kestrel-cli: no target: give IP or MAC addresses, --targets FILE "
                             "or --all-monitored\n");
        return kExitUsage;
    }
    return kExitOk;
}

} // namespace kestrel::cli
