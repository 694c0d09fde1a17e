/*
 * Parses the command line in two passes. A scout parser that knows every option of every command
 * finds the subcommand word even behind options taking values. A second parser, holding only the
 * global options and that command's own, then rejects options the command does not take. ReadArgs
 * copies the set options and the words after the subcommand into CommandArgs. AnswerWithoutRunning
 * prints help, the version or a usage error and leaves only Run to the caller.
 */
#include "CommandLine.h"

#include "ExitCodes.h"

#include <QCommandLineParser>

#include <cstdio>
#include <set>

namespace kestrel::cli {

namespace {

// The short name goes before the long name; a value_name makes the option take a value.
QCommandLineOption ToQt(const OptionEntry& option) {
    QStringList names;
    if (option.short_name)
        names << QString(QLatin1Char(option.short_name));
    names << QString::fromLatin1(option.name);
    if (option.value_name)
        return {names, QString::fromUtf8(option.description),
                QString::fromLatin1(option.value_name)};
    return {names, QString::fromUtf8(option.description)};
}

void AddOptions(QCommandLineParser& parser, std::span<const OptionEntry> options,
                std::set<std::string>& added) {
    // Options are deduplicated by name, so an option shared by several commands is added once,
    // with the first entry's description.
    for (const OptionEntry& option : options)
        if (added.insert(option.name).second)
            parser.addOption(ToQt(option));
}

void Configure(QCommandLineParser& parser) {
    // Compacted mode reads "-jq" as -j -q, and options after positional words still count as
    // options.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsCompactedShortOptions);
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsOptions);
}

CommandArgs ReadArgs(const QCommandLineParser& parser, const CommandEntry& command) {
    CommandArgs args;
    const auto take = [&](std::span<const OptionEntry> options) {
        for (const OptionEntry& option : options) {
            const QString name = QString::fromLatin1(option.name);
            if (!parser.isSet(name))
                continue;
            if (option.value_name)
                args.values[option.name] = parser.values(name);
            else
                args.switches.insert(option.name);
        }
    };
    take(GlobalOptions());
    take(command.options);
    const QStringList words = parser.positionalArguments();
    // Starts at 1 to skip the subcommand word itself.
    for (qsizetype i = 1; i < words.size(); ++i)
        args.positional.push_back(words[i].toStdString());
    return args;
}

} // namespace

ParsedCommandLine ParseCommandLine(const QStringList& arguments) {
    // Kind starts as Error, so every early return that sets only error reports a usage error.
    ParsedCommandLine parsed;
    // First every option any command knows, to find the subcommand even
    // behind options that take a value.
    QCommandLineParser scout;
    Configure(scout);
    std::set<std::string> added;
    AddOptions(scout, GlobalOptions(), added);
    for (const CommandEntry& c : AllCommands())
        AddOptions(scout, c.options, added);
    // A scout failure is not final; its error text is used only when no command word was found.
    const bool understood = scout.parse(arguments);
    QStringList words = scout.positionalArguments();
    if (!words.isEmpty() && words.constFirst() == QStringLiteral("help")) {
        // "help" and "help COMMAND" are --help.
        parsed.kind = ParsedCommandLine::Kind::Help;
        if (words.size() > 1) {
            parsed.command = FindCommand(words[1].toStdString());
            if (!parsed.command) {
                parsed.kind = ParsedCommandLine::Kind::Error;
                parsed.error = "unknown command " + words[1].toStdString();
            }
        }
        return parsed;
    }
    if (words.isEmpty()) {
        if (understood && scout.isSet(QStringLiteral("version"))) {
            parsed.kind = ParsedCommandLine::Kind::Version;
        } else if (understood && scout.isSet(QStringLiteral("help"))) {
            parsed.kind = ParsedCommandLine::Kind::Help;
        } else {
            // A line with no command word and no --version or --help is an error, and the scout's
            // own parse error takes precedence when there was one.
            parsed.error = understood ? "no command given" : scout.errorText().toStdString();
        }
        return parsed;
    }
    parsed.command = FindCommand(words.constFirst().toStdString());
    if (!parsed.command) {
        parsed.error = "unknown command " + words.constFirst().toStdString();
        return parsed;
    }

    // Then the command's own options only.
    QCommandLineParser parser;
    Configure(parser);
    added.clear();
    AddOptions(parser, GlobalOptions(), added);
    // Only the global options and this command's options are known here, so another command's
    // option now fails the parse.
    AddOptions(parser, parsed.command->options, added);
    const bool ok = parser.parse(arguments);
    if (parser.isSet(QStringLiteral("help"))) {
        parsed.kind = ParsedCommandLine::Kind::Help;
        return parsed;
    }
    if (!ok) {
        // parsed.command is already set, so the message names the command and its usage_exit
        // status is used.
        parsed.error = parser.errorText().toStdString();
        return parsed;
    }
    if (parser.isSet(QStringLiteral("version"))) {
        parsed.kind = ParsedCommandLine::Kind::Version;
        return parsed;
    }
    parsed.kind = ParsedCommandLine::Kind::Run;
    parsed.args = ReadArgs(parser, *parsed.command);
    return parsed;
}

std::optional<int> AnswerWithoutRunning(const ParsedCommandLine& parsed) {
    switch (parsed.kind) {
    case ParsedCommandLine::Kind::Help:
        std::fputs((parsed.command ? CommandUsage(*parsed.command) : ProgramUsage()).c_str(),
                   stdout);
        return kExitOk;
    case ParsedCommandLine::Kind::Version:
        std::printf("kestrel-cli %s\n", KESTREL_VERSION);
        return kExitOk;
    case ParsedCommandLine::Kind::Error:
        if (parsed.command)
            std::fprintf(stderr, "kestrel-cli %s: %s\nTry 'kestrel-cli %s --help'.\n",
                         parsed.command->name, parsed.error.c_str(), parsed.command->name);
        else
            std::fprintf(stderr, "kestrel-cli: %s\nTry 'kestrel-cli --help'.\n",
                         parsed.error.c_str());
        // A known command supplies its own usage exit status; otherwise kExitUsage is used.
        return parsed.command ? parsed.command->usage_exit : static_cast<int>(kExitUsage);
    case ParsedCommandLine::Kind::Run:
        break;
    }
    return std::nullopt;
}

} // namespace kestrel::cli
