// The bash completion of kestrel-cli, written from its command table.

#include "CompletionKinds.h"
#include "CompletionScripts.h"

namespace kestrel::cli {

namespace {

// Each name is preceded by a space, so callers drop the first character with substr. For example,
// name "file" with short name 'f' gives " --file -f".
std::string OptionWords(std::span<const OptionEntry> options) {
    std::string words;
    for (const OptionEntry& o : options) {
        words += std::string(" --") + o.name;
        if (o.short_name)
            words += std::string(" -") + o.short_name;
    }
    return words;
}

// Produces a bash case pattern, "--file|-f", or just "--file" when the option has no short name.
std::string Names(const OptionEntry& o) {
    std::string names = std::string("--") + o.name;
    if (o.short_name)
        names += std::string("|-") + o.short_name;
    return names;
}

// Returns the bash command that fills COMPREPLY for one word kind. None gives ":", a no-op, so the
// generated case arm still holds a command. A Choices name "on|off" becomes _kestrel_cli_add "on
// off".
std::string Reply(WordKind kind, const char* name) {
    switch (kind) {
    case WordKind::None:
        return ":";
    case WordKind::Agents:
        return "_kestrel_cli_add \"$(_kestrel_cli_agents)\"";
    case WordKind::Files:
        return "_kestrel_cli_files -f";
    case WordKind::Folders:
        return "_kestrel_cli_files -d";
    case WordKind::Variables:
        return "COMPREPLY+=($(compgen -v -- \"$cur\"))";
    case WordKind::Choices: {
        std::string words;
        for (const std::string& w : ChoicesOf(name))
            words += (words.empty() ? "" : " ") + w;
        return "_kestrel_cli_add \"" + words + "\"";
    }
    }
    return ":";
}

} // namespace

// In the generated _kestrel_cli, the words before the cursor are scanned and each valued option's
// value is skipped. The first other word becomes the command and the rest become positionals. It
// then completes, in order: a value for the option in prev, a command name, an option, or the
// command's action and argument.
std::string BashCompletion() {
    std::string s =
        "# bash completion for kestrel-cli, generated from its command table.\n"
        "\n"
        "# The agents of the monitor list (the one --file names, else the cfg\n"
        "# folder's), as kestrel-cli itself reads it: IP and MAC addresses.\n"
        "_kestrel_cli_agents() {\n"
        "    local i file=()\n"
        "    for ((i = 1; i < COMP_CWORD; i++)); do\n"
        "        [[ ${COMP_WORDS[i]} == --file ]] && file=(--file \"${COMP_WORDS[i + 1]}\")\n"
        "    done\n"
        "    \"${COMP_WORDS[0]}\" monitor list --csv \"${file[@]}\" 2>/dev/null |\n"
        "        tail -n +2 | cut -d, -f2,3 | tr , '\\n'\n"
        "}\n"
        "\n"
        "# The words of $1 (one a line, or spaced) that begin with the word typed.\n"
        "_kestrel_cli_add() {\n"
        "    local w\n"
        "    while IFS= read -r w; do\n"
        "        [[ -n $w ]] && COMPREPLY+=(\"$w\")\n"
        "    done < <(compgen -W \"$1\" -- \"$cur\")\n"
        "}\n"
        "\n"
        "_kestrel_cli_files() {\n"
        "    local IFS=$'\\n'\n"
        "    compopt -o filenames 2>/dev/null\n"
        "    COMPREPLY+=($(compgen \"$1\" -- \"$cur\"))\n"
        "}\n"
        "\n"
        "_kestrel_cli() {\n"
        "    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}\n"
        "    local i w command='' positional=()\n"
        "    COMPREPLY=()\n"
        "    # --option=value: bash splits at the '='.\n"
        "    if [[ $cur == = ]]; then\n"
        "        cur=''\n"
        "    elif [[ $prev == = ]]; then\n"
        "        prev=${COMP_WORDS[COMP_CWORD - 2]}\n"
        "    fi\n"
        "    for ((i = 1; i < COMP_CWORD; i++)); do\n"
        "        w=${COMP_WORDS[i]}\n"
        "        case $w in\n";
    // Every option that takes a value is joined with "|" into one case pattern, so a single arm
    // skips the value word of any of them.
    std::string valued;
    for (const OptionEntry& o : OptionsWithValues())
        valued += (valued.empty() ? "" : "|") + Names(o);
    s += "        " + valued +
         ")\n"
         "            # its value: the next word, or the one after a '='\n"
         "            if [[ ${COMP_WORDS[i + 1]} == = ]]; then ((i += 2)); else ((i++)); fi\n"
         "            continue\n"
         "            ;;\n";
    // Any other dash word is treated as a flag without a value, and counts neither as the command
    // nor as a positional.
    s += "        -*) continue ;;\n"
         "        esac\n"
         "        if [[ -z $command ]]; then command=$w; else positional+=(\"$w\"); fi\n"
         "    done\n"
         "    case $prev in\n";
    // One arm per valued option: when the previous word is that option, its value is completed and
    // the function returns.
    for (const OptionEntry& o : OptionsWithValues())
        s += "    " + Names(o) + ") " + Reply(KindOf(o.value_name), o.value_name) + "; return ;;\n";
    s += "    esac\n"
         "    if [[ -z $command ]]; then\n"
         "        if [[ $cur == -* ]]; then\n"
         "            _kestrel_cli_add \"" +
         OptionWords(GlobalOptions()).substr(1) +
         "\"\n"
         "        else\n"
         "            _kestrel_cli_add \"";
    std::string names;
    for (const CommandEntry& c : AllCommands())
        names += (names.empty() ? "" : " ") + std::string(c.name);
    // "help" is offered as a command after the table's names.
    s += names + " help\"\n"
                 "        fi\n"
                 "        return\n"
                 "    fi\n"
                 "    if [[ $cur == -* ]]; then\n"
                 "        case $command in\n";
    // substr(1) on an empty string would throw out_of_range, so a command without options uses
    // position 0 and gets an empty word list.
    for (const CommandEntry& c : AllCommands())
        s += std::string("        ") + c.name + ") _kestrel_cli_add \"" +
             OptionWords(c.options).substr(c.options.empty() ? 0 : 1) + "\" ;;\n";
    s += "        esac\n"
         "        _kestrel_cli_add \"" +
         OptionWords(GlobalOptions()).substr(1) +
         "\"\n"
         "        return\n"
         "    fi\n"
         "    case $command in\n";
    // A command with actions first completes an action name, then the argument of the action given
    // as the first positional.
    for (const CommandEntry& c : AllCommands()) {
        if (!c.actions.empty()) {
            std::string actions;
            for (const ActionEntry& a : c.actions)
                actions += (actions.empty() ? "" : " ") + std::string(a.name);
            s += std::string("    ") + c.name +
                 ")\n"
                 "        if ((${#positional[@]} == 0)); then\n"
                 "            _kestrel_cli_add \"" +
                 actions +
                 "\"\n"
                 "            return\n"
                 "        fi\n"
                 "        case ${positional[0]} in\n";
            // Actions whose argument is free text get no arm, leaving the reply empty.
            for (const ActionEntry& a : c.actions)
                if (KindOf(a.argument) != WordKind::None)
                    s += std::string("        ") + a.name + ") " +
                         Reply(KindOf(a.argument), a.argument) + " ;;\n";
            s += "        esac\n"
                 "        ;;\n";
            continue;
        }
        // A command whose positionals are all free text gets no arm at all.
        const std::vector<WordKind> kinds = PositionalKinds(c);
        if (kinds.empty())
            continue;
        s += std::string("    ") + c.name + ")\n";
        // The replies of all kinds are emitted one after another. A command with both file and
        // agent positionals therefore offers both, whatever the word's position.
        for (const WordKind k : kinds)
            s += "        " + Reply(k, nullptr) + "\n";
        s += "        ;;\n";
    }
    s += "    esac\n"
         "}\n"
         "complete -F _kestrel_cli kestrel-cli\n";
    return s;
}

} // namespace kestrel::cli
