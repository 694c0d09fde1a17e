// The zsh completion of kestrel-cli, written from its command table.

#include "CompletionKinds.h"
#include "CompletionScripts.h"

namespace kestrel::cli {

namespace {

// Text inside a single-quoted _arguments word: brackets and colons escaped.
std::string Quoted(const std::string& text) {
    std::string out;
    for (const char c : text) {
        // A quote closes the single-quoted word, adds an escaped quote and reopens the word: it's
        // becomes it'\''s.
        if (c == '\'')
            out += "'\\''";
        else if (c == '[' || c == ']' || c == ':')
            out += std::string("\\") + c;
        else
            out += c;
    }
    return out;
}

// Returns the action part of an _arguments spec. A single space means a value is required but no
// candidates are offered. "(on off)" lists fixed words.
std::string Action(WordKind kind, const char* name) {
    switch (kind) {
    case WordKind::None:
        return " ";
    case WordKind::Agents:
        return "_kestrel_cli_agents";
    case WordKind::Files:
        return "_files";
    case WordKind::Folders:
        return "_files -/";
    case WordKind::Variables:
        return "_parameters";
    case WordKind::Choices: {
        std::string words;
        for (const std::string& w : ChoicesOf(name))
            words += (words.empty() ? "" : " ") + w;
        return "(" + words + ")";
    }
    }
    return " ";
}

// Builds one _arguments spec word. With short name 'f', name "file" and value "FILE", the result
// is '(-f --file)'{-f+,--file=}'[desc]:FILE:_files'. Brace expansion yields one spec per name, and
// the parenthesised list hides both names once either is used. "+" and "=" let the value be joined
// or given as the next word.
std::string ArgumentWord(const OptionEntry& o) {
    const std::string help = "[" + Quoted(o.description) + "]";
    std::string word;
    if (o.short_name) {
        const std::string s = std::string("-") + o.short_name;
        const std::string l = std::string("--") + o.name;
        word = "'(" + s + " " + l + ")'{" + s + (o.value_name ? "+" : "") + "," + l +
               (o.value_name ? "=" : "") + "}'" + help;
    } else {
        // Without a short name, the spec is the single word '--name=[desc]', followed by the value
        // part when there is one.
        word = std::string("'--") + o.name + (o.value_name ? "=" : "") + help;
    }
    if (o.value_name)
        word += ":" + Quoted(o.value_name) + ":" + Action(KindOf(o.value_name), o.value_name);
    return word + "'";
}

} // namespace

// The generated function first runs _arguments over the global options, putting the first word in
// state command and the rest in state argument. In argument state it runs a second _arguments for
// that command with $global plus the command's own options.
std::string ZshCompletion() {
    std::string s = "#compdef kestrel-cli\n"
                    "# zsh completion for kestrel-cli, generated from its command table.\n"
                    "\n"
                    "# The agents of the monitor list (the one --file names, else the cfg\n"
                    "# folder's), as kestrel-cli itself reads it: IP and MAC addresses.\n"
                    "_kestrel_cli_agents() {\n"
                    "    local -a file agents\n"
                    "    local i=${words[(I)--file]}\n"
                    "    ((i)) && file=(--file ${words[i+1]})\n"
                    "    # words[1] is the command by now: the program is called by its name.\n"
                    "    agents=(${(f)\"$(kestrel-cli monitor list --csv $file 2>/dev/null |\n"
                    "        tail -n +2 | cut -d, -f2,3 | tr , '\\n')\"})\n"
                    "    compadd -a agents\n"
                    "}\n"
                    "\n"
                    "_kestrel_cli() {\n"
                    "    local curcontext=$curcontext state state_descr line ret=1\n"
                    "    typeset -A opt_args\n"
                    "    local -a global=(\n";
    // The global specs are kept in an array so that every command's _arguments can repeat them,
    // which keeps global options completable after the command.
    for (const OptionEntry& o : GlobalOptions())
        s += "        " + ArgumentWord(o) + "\n";
    s += "    )\n"
         "    _arguments -C $global '1:command:->command' '*::argument:->argument' && ret=0\n"
         "    case $state in\n"
         "    command)\n"
         "        local -a commands=(\n";
    // _describe splits each entry at its first ':', so Quoted escapes any colon in the summary.
    for (const CommandEntry& c : AllCommands())
        s += std::string("            '") + c.name + ":" + Quoted(Summary(c.description)) + "'\n";
    s += "            'help:Show the help of a command'\n"
         "        )\n"
         "        _describe -t commands command commands && ret=0\n"
         "        ;;\n"
         "    argument)\n"
         "        curcontext=${curcontext%:*}:$words[1]\n"
         "        case $words[1] in\n";
    for (const CommandEntry& c : AllCommands()) {
        s += std::string("        ") + c.name + ")\n            _arguments $global";
        for (const OptionEntry& o : c.options)
            s += " \\\n                " + ArgumentWord(o);
        if (!c.actions.empty()) {
            std::string actions;
            for (const ActionEntry& a : c.actions)
                actions += (actions.empty() ? "" : " ") + std::string(a.name);
            // The action is the first positional, chosen from a fixed list. The second positional
            // sets state action, and $line[1], the chosen action, selects its argument's
            // completion.
            s += " \\\n                '1:action:(" + actions + ")'";
            s += " \\\n                '2:argument:->action' && ret=0\n";
            s += "            if [[ $state == action ]]; then\n"
                 "                case $line[1] in\n";
            for (const ActionEntry& a : c.actions)
                if (KindOf(a.argument) != WordKind::None)
                    s += std::string("                ") + a.name + ") " +
                         Action(KindOf(a.argument), a.argument) + " && ret=0 ;;\n";
            s += "                esac\n"
                 "            fi\n"
                 "            ;;\n";
            continue;
        }
        const std::vector<WordKind> kinds = PositionalKinds(c);
        if (!kinds.empty()) {
            // A command without actions sends any number of positionals to state positional, where
            // each kind's completer runs in turn.
            s += " \\\n                '*:argument:->positional' && ret=0\n";
            s += "            if [[ $state == positional ]]; then\n";
            for (const WordKind k : kinds)
                s += "                " + Action(k, nullptr) + " && ret=0\n";
            s += "            fi\n";
        } else {
            // With nothing to complete for positionals, only the options are completed.
            s += " && ret=0\n";
        }
        s += "            ;;\n";
    }
    s += "        esac\n"
         "        ;;\n"
         "    esac\n"
         "    return ret\n"
         "}\n"
         "\n"
         "_kestrel_cli \"$@\"\n";
    return s;
}

} // namespace kestrel::cli
