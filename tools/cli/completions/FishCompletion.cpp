// The fish completion of kestrel-cli, written from its command table.

#include "CompletionKinds.h"
#include "CompletionScripts.h"

namespace kestrel::cli {

namespace {

// Builds a fish single-quoted string, with a backslash before each ' and \, the two characters
// fish escapes inside single quotes. For example, it's becomes 'it\'s'.
std::string Quoted(const std::string& text) {
    std::string out = "'";
    for (const char c : text) {
        if (c == '\'' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "'";
}

// -x makes the option require a value and suppresses file names, and -a supplies the candidates.
// Files uses -r -F to require a value and force file completion. A Choices name "on|off" gives "
// -x -a 'on off'".
std::string Values(WordKind kind, const char* name) {
    switch (kind) {
    case WordKind::None:
        return " -x";
    case WordKind::Agents:
        return " -x -a '(__kestrel_cli_agents)'";
    case WordKind::Files:
        return " -r -F";
    case WordKind::Folders:
        return " -x -a '(__fish_complete_directories)'";
    case WordKind::Variables:
        return " -x -a '(set -n)'";
    case WordKind::Choices: {
        std::string words;
        for (const std::string& w : ChoicesOf(name))
            words += (words.empty() ? "" : " ") + w;
        return " -x -a " + Quoted(words);
    }
    }
    return " -x";
}

// Produces one complete line per option. The condition limits where it applies, -s and -l give its
// names, and -d gives its description.
std::string Option(const std::string& condition, const OptionEntry& o) {
    std::string line = "complete -c kestrel-cli" + condition;
    if (o.short_name)
        line += std::string(" -s ") + o.short_name;
    line += std::string(" -l ") + o.name;
    if (o.value_name)
        line += Values(KindOf(o.value_name), o.value_name);
    return line + " -d " + Quoted(o.description) + "\n";
}

// The script's "complete -c kestrel-cli -f" turns files off everywhere, so a Files positional
// needs only -F to turn them back on. A free-text kind emits nothing.
std::string Positional(const std::string& condition, WordKind kind, const char* name) {
    if (kind == WordKind::None)
        return {};
    if (kind == WordKind::Files)
        return "complete -c kestrel-cli" + condition + " -F\n";
    return "complete -c kestrel-cli" + condition + Values(kind, name) + "\n";
}

} // namespace

std::string FishCompletion() {
    std::string names;
    for (const CommandEntry& c : AllCommands())
        names += (names.empty() ? "" : " ") + std::string(c.name);
    std::string s =
        "# fish completion for kestrel-cli, generated from its command table.\n"
        "\n"
        "# The agents of the monitor list (the one --file names, else the cfg\n"
        "# folder's), as kestrel-cli itself reads it: IP and MAC addresses.\n"
        "function __kestrel_cli_agents\n"
        "    set -l words (commandline -opc)\n"
        "    set -l file\n"
        "    set -l i (contains -i -- --file $words)\n"
        "    and set file --file $words[(math $i + 1)]\n"
        "    $words[1] monitor list --csv $file 2>/dev/null | tail -n +2 | cut -d, -f2,3 |\n"
        "        string split ,\n"
        "end\n"
        "\n"
        "complete -c kestrel-cli -f\n";
    // Global options have no condition, so they are offered at any point on the line.
    for (const OptionEntry& o : GlobalOptions())
        s += Option("", o);
    // Command names and help are offered only until one of them appears on the line.
    const std::string no_command = " -n 'not __fish_seen_subcommand_from " + names + " help'";
    for (const CommandEntry& c : AllCommands())
        s += "complete -c kestrel-cli" + no_command + " -a " + c.name + " -d " +
             Quoted(Summary(c.description)) + "\n";
    s += "complete -c kestrel-cli" + no_command + " -a help -d 'Show the help of a command'\n";
    for (const CommandEntry& c : AllCommands()) {
        const std::string in = std::string(" -n '__fish_seen_subcommand_from ") + c.name + "'";
        for (const OptionEntry& o : c.options)
            s += Option(in, o);
        if (!c.actions.empty()) {
            std::string actions;
            for (const ActionEntry& a : c.actions)
                actions += (actions.empty() ? "" : " ") + std::string(a.name);
            // Action names are offered after the command until any one of its actions has been
            // typed.
            s += "complete -c kestrel-cli -n '__fish_seen_subcommand_from " + std::string(c.name) +
                 "; and not __fish_seen_subcommand_from " + actions + "' -a " + Quoted(actions) +
                 "\n";
            // Once both the command and an action are on the line, the action's argument is
            // completed.
            for (const ActionEntry& a : c.actions)
                s += Positional(std::string(" -n '__fish_seen_subcommand_from ") + c.name +
                                    "; and __fish_seen_subcommand_from " + a.name + "'",
                                KindOf(a.argument), a.argument);
            continue;
        }
        // A command without actions gets one line per positional kind, with no name passed.
        for (const WordKind k : PositionalKinds(c))
            s += Positional(in, k, nullptr);
    }
    return s;
}

} // namespace kestrel::cli
