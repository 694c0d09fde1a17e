#pragma once
// The subcommands: what each takes (for the parser and its --help), and the
// function that runs it, which returns its exit status (ExitCodes.h).

#include "CommandArgs.h"

#include <span>
#include <string>
#include <vector>

namespace kestrel::cli {

struct OptionEntry {
    const char* name;                 // long name, without "--"
    char short_name = 0;              // 0: none
    const char* value_name = nullptr; // nullptr: a switch
    const char* description = "";
};

struct PositionalEntry {
    const char* name; // as --help shows it, e.g. "TARGET..."
    const char* description;
};

// A first word that chooses what a command does ("monitor add IP"), with
// the word it takes after it, named as positionals are; nullptr: none.
struct ActionEntry {
    const char* name;
    const char* argument = nullptr;
};

struct CommandEntry {
    const char* name;
    const char* synopsis;    // what follows the name in a usage line
    const char* description; // what it does, a few lines
    std::vector<PositionalEntry> positionals;
    std::vector<OptionEntry> options; // its own, besides GlobalOptions()
    // What a usage error returns: 1, except where 1 already means a result
    // (inventory diff: they differ).
    int usage_exit = 1;
    std::vector<ActionEntry> actions = {};
};

// What runs a command: in the command runner only (CommandRunners.cpp), so
// that kestrel-cli itself, which only reads the command line, links none of
// the network code.
using CommandRun = int (*)(const CommandArgs& args);
CommandRun RunnerOf(const CommandEntry& command);

int RunDiscover(const CommandArgs& args);
int RunMonitor(const CommandArgs& args);
int RunWatch(const CommandArgs& args);
int RunSet(const CommandArgs& args);
int RunPasswd(const CommandArgs& args);
int RunDhcpRefresh(const CommandArgs& args);
int RunUpgrade(const CommandArgs& args);
int RunInventory(const CommandArgs& args);
int RunServe(const CommandArgs& args);
int RunDoctor(const CommandArgs& args);

// Every command takes these, before or after its name.
std::span<const OptionEntry> GlobalOptions();
std::span<const CommandEntry> AllCommands();
const CommandEntry* FindCommand(const std::string& name);

std::string ProgramUsage();
std::string CommandUsage(const CommandEntry& command);

} // namespace kestrel::cli
