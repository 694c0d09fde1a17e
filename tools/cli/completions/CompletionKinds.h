#pragma once
// What a shell offers for a word, read from how the command table names it:
// an option's value name or a positional's name.

#include "Commands.h"

#include <string>
#include <vector>

namespace kestrel::cli {

enum class WordKind {
    None,   // free text: a number, an address, a password
    Agents, // the agents of monitor.cfg
    Files,
    Folders,
    Variables, // names of environment variables
    Choices,   // the words of "on|off"
};

WordKind KindOf(const char* name);
// The words of a Choices name.
std::vector<std::string> ChoicesOf(const char* name);

// What the words after a command's name are: the union of its positionals'
// kinds (its actions have their own).
std::vector<WordKind> PositionalKinds(const CommandEntry& command);

// Every option of every command with a value, by long name, once.
std::vector<OptionEntry> OptionsWithValues();

// A description's first sentence, short enough for a menu.
std::string Summary(const char* text);

} // namespace kestrel::cli
