/*
 * Reads the command table's value names and positional names to decide what a shell should
 * complete. It also derives the option lists and menu summaries shared by the bash, zsh and fish
 * writers. KindOf classifies a name by its text alone. ChoicesOf splits a Choices name, and
 * PositionalKinds and OptionsWithValues gather their results from AllCommands and GlobalOptions.
 */
#include "CompletionKinds.h"

#include <algorithm>
#include <set>
#include <string_view>

namespace kestrel::cli {

// The tests run in order, so any name containing "|" is Choices, even one that starts with
// "TARGET".
WordKind KindOf(const char* name) {
    if (name == nullptr)
        return WordKind::None;
    const std::string_view n(name);
    if (n.find('|') != std::string_view::npos)
        return WordKind::Choices;
    if (n.starts_with("TARGET"))
        return WordKind::Agents;
    if (n == "FILE" || n == "MONITOR.CFG" || n.ends_with(".json") || n.ends_with(".cfg"))
        return WordKind::Files;
    if (n == "DIR")
        return WordKind::Folders;
    if (n == "VAR")
        return WordKind::Variables;
    return WordKind::None;
}

// Splits at every "|" and keeps empty words: "on|off" gives {"on","off"} and "a||b" gives
// {"a","","b"}.
std::vector<std::string> ChoicesOf(const char* name) {
    std::vector<std::string> words;
    std::string word;
    for (const char* c = name; *c != '\0'; ++c) {
        if (*c == '|') {
            words.push_back(word);
            word.clear();
        } else {
            word += *c;
        }
    }
    words.push_back(word);
    return words;
}

std::vector<WordKind> PositionalKinds(const CommandEntry& command) {
    std::vector<WordKind> kinds;
    if (!command.actions.empty())
        return kinds;
    for (const PositionalEntry& p : command.positionals) {
        const WordKind kind = KindOf(p.name);
        if (kind != WordKind::None && std::find(kinds.begin(), kinds.end(), kind) == kinds.end())
            kinds.push_back(kind);
    }
    return kinds;
}

// Global options are taken first. A later option with an already-seen long name is dropped, so the
// first one's value name wins.
std::vector<OptionEntry> OptionsWithValues() {
    std::vector<OptionEntry> options;
    std::set<std::string> seen;
    const auto take = [&](std::span<const OptionEntry> list) {
        for (const OptionEntry& o : list)
            if (o.value_name && seen.insert(o.name).second)
                options.push_back(o);
    };
    take(GlobalOptions());
    for (const CommandEntry& c : AllCommands())
        take(c.options);
    return options;
}

std::string Summary(const char* text) {
    std::string line(text);
    std::replace(line.begin(), line.end(), '\n', ' ');
    // Cuts at the earlier of ". " and ": ", or keeps the whole text when neither occurs (both
    // finds return npos). For example, "Watch agents. Prints..." becomes "Watch agents".
    line = line.substr(0, std::min(line.find(". "), line.find(": ")));
    while (!line.empty() && (line.back() == ' ' || line.back() == '.'))
        line.pop_back();
    constexpr std::size_t kWidth = 72;
    if (line.size() > kWidth)
        line = line.substr(0, line.rfind(' ', kWidth - 3)) + "...";
    return line;
}

} // namespace kestrel::cli
