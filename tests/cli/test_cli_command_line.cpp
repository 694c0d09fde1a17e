// kestrel-cli's command line read the GNU way, its help per command, and
// the small rules every command shares (worst exit status, text encoding,
// table and CSV shapes). Nothing here runs a command or opens a socket.

#include "AgentText.h"
#include "CommandLine.h"
#include "ExitCodes.h"
#include "Output.h"
#include "WorstExit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace kestrel::cli;

namespace {

// Parses argument lists the way the shell would hand them over, checking the parsed command,
// positional words, option values and output flags, then the error, help and version outcomes, the
// ranking of per-agent exit codes, the Latin-1 conversion of agent text, and the exact bytes of
// aligned and CSV tables. Each test builds its inputs inline and calls the functions directly,
// with no state shared between tests; the Parse helper puts the program name in front as the first
// word, since ParseCommandLine expects it there.
ParsedCommandLine Parse(std::vector<const char*> words) {
    QStringList list{QStringLiteral("kestrel-cli")};
    for (const char* w : words)
        list << QString::fromUtf8(w);
    return ParseCommandLine(list);
}

// Each case shows that option position does not matter: before the command, after it, between
// positionals, bundled as "-jq", or written as "--timeout=3". In "--location hall set", the valued
// option takes "hall", so "set" is the command, and "--" makes every later word positional.
TEST(CliCommandLine, OptionsAreReadBeforeAndAfterTheCommandInEveryForm) {
    const struct {
        std::vector<const char*> words;
        const char* command;
        std::vector<std::string> positional;
        std::string timeout; // "" when not given
        bool json;
        bool quiet;
    } cases[] = {
        {{"discover", "--json"}, "discover", {}, "", true, false},
        {{"--json", "discover"}, "discover", {}, "", true, false},
        {{"-j", "discover", "-q"}, "discover", {}, "", true, true},
        {{"-jq", "discover"}, "discover", {}, "", true, true},
        {{"--timeout", "2", "discover"}, "discover", {}, "2", false, false},
        {{"-t", "0.5", "set", "198.18.1.2"}, "set", {"198.18.1.2"}, "0.5", false, false},
        {{"set", "198.18.1.2", "--timeout=3", "198.18.1.3"},
         "set",
         {"198.18.1.2", "198.18.1.3"},
         "3",
         false,
         false},
        // A valued option of the command before the command's name.
        {{"--location", "hall", "set", "198.18.1.2"}, "set", {"198.18.1.2"}, "", false, false},
        {{"monitor", "list", "--json"}, "monitor", {"list"}, "", true, false},
        {{"set", "--", "-not-an-option"}, "set", {"-not-an-option"}, "", false, false},
    };
    for (const auto& c : cases) {
        // The trace joins the first word and the expected command, so a failing case can be told
        // apart among the ten.
        SCOPED_TRACE(c.words.front() + std::string(" ...") + c.command);
        const ParsedCommandLine p = Parse(c.words);
        ASSERT_EQ(p.kind, ParsedCommandLine::Kind::Run) << p.error;
        EXPECT_STREQ(p.command->name, c.command);
        EXPECT_EQ(p.args.positional, c.positional);
        EXPECT_EQ(p.args.Value("timeout").value_or(""), c.timeout);
        EXPECT_EQ(p.args.json(), c.json);
        EXPECT_EQ(p.args.quiet(), c.quiet);
    }
    // The UTF-8 argument must read back through Text as the same characters. The password value
    // "a=b" stays whole when given as a separate word, and a lone "-" is taken as a value, not as
    // an option.
    const ParsedCommandLine set =
        Parse({"set", "x", "--system-name=B\xC3\xBCro", "--password", "a=b", "--targets", "-"});
    EXPECT_EQ(set.args.Text("system-name"), QStringLiteral("Büro"));
    EXPECT_EQ(set.args.Value("password"), "a=b");
    EXPECT_EQ(set.args.Value("targets"), "-");
    EXPECT_EQ(RunnerOf(*set.command), &RunSet);
}

TEST(CliCommandLine, MistakesAreUsageErrorsNamingTheCommand) {
    const struct {
        std::vector<const char*> words;
        const char* command; // nullptr: none known
        const char* error;
    } cases[] = {
        {{}, nullptr, "no command given"},
        {{"frob"}, nullptr, "unknown command frob"},
        {{"discover", "--bogus"}, "discover", "Unknown option 'bogus'"},
        {{"discover", "--json=yes"}, "discover", "Unexpected value after '--json'"},
        {{"discover", "--timeout"}, "discover", "Missing value after '--timeout'"},
        // Another command's option is not this one's.
        {{"discover", "--system-name", "x"}, "discover", "Unknown option 'system-name'"},
        {{"watch", "-x"}, "watch", "Unknown option 'x'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        const ParsedCommandLine p = Parse(c.words);
        EXPECT_EQ(p.kind, ParsedCommandLine::Kind::Error);
        // With no command known, p.command is null; both sides become empty strings, so the same
        // expectation covers both outcomes.
        EXPECT_EQ(p.command ? std::string(p.command->name) : "", c.command ? c.command : "");
        // The message is only searched for the expected text, so it may carry more wording around
        // it.
        EXPECT_NE(p.error.find(c.error), std::string::npos) << p.error;
    }
}

TEST(CliCommandLine, HelpIsPerCommandAndListsItsOptions) {
    // "--help" outranks an unknown option given before it: "set --bogus --help" is still help for
    // set, as are "-h set" and "help set".
    for (const auto& words :
         {std::vector<const char*>{"set", "--help"}, std::vector<const char*>{"-h", "set"},
          std::vector<const char*>{"help", "set"},
          std::vector<const char*>{"set", "--bogus", "--help"}}) {
        const ParsedCommandLine p = Parse(words);
        ASSERT_EQ(p.kind, ParsedCommandLine::Kind::Help);
        ASSERT_NE(p.command, nullptr);
        EXPECT_STREQ(p.command->name, "set");
    }
    const std::string set = CommandUsage(*FindCommand("set"));
    for (const char* word : {"Usage: kestrel-cli set TARGET...", "--system-name TEXT",
                             "--targets FILE", "--all-monitored", "--stop-on-failure", "-j, --json",
                             "-t, --timeout SECONDS", "-q, --quiet", "-v, --verbose", "TARGET...",
                             "KESTREL_CFG_DIR", "~/.config/kestrel-utility", "  130  ", "  8    "})
        EXPECT_NE(set.find(word), std::string::npos) << word;
    // Options belong to their command: discover's help lacks set's --system-name but lists its own
    // --csv.
    EXPECT_EQ(CommandUsage(*FindCommand("discover")).find("--system-name"), std::string::npos);
    EXPECT_NE(CommandUsage(*FindCommand("discover")).find("--csv"), std::string::npos);

    // A bare "--help" is program help with no command, and "--version" wins even after a command.
    EXPECT_EQ(Parse({"--help"}).kind, ParsedCommandLine::Kind::Help);
    EXPECT_EQ(Parse({"--help"}).command, nullptr);
    EXPECT_EQ(Parse({"--version"}).kind, ParsedCommandLine::Kind::Version);
    EXPECT_EQ(Parse({"discover", "--version"}).kind, ParsedCommandLine::Kind::Version);
    const std::string all = ProgramUsage();
    // Every command must appear in the program usage, indented by two spaces and followed by a
    // space, so a name that is only a prefix of another entry does not count.
    for (const CommandEntry& c : AllCommands())
        EXPECT_NE(all.find(std::string("  ") + c.name + " "), std::string::npos) << c.name;
}

// The ranking is not numeric: 8 beats 3 and 6, yet 2 beats 8, 130 beats 2, and 1 beats 2. No codes
// at all give 0, and failed() is true exactly when the worst code is non-zero.
TEST(CliWorstExit, TheWorstAgentDecides) {
    const struct {
        std::vector<int> codes;
        int worst;
    } cases[] = {
        {{}, 0},        {{0, 0}, 0}, {{0, 4, 0}, 4},     {{5, 4}, 5},
        {{3, 8, 6}, 8}, {{8, 2}, 2}, {{2, 130, 8}, 130}, {{0, 1, 2}, 1},
    };
    for (const auto& c : cases) {
        WorstExit worst;
        for (const int code : c.codes)
            worst.Add(code);
        EXPECT_EQ(worst.code(), c.worst);
        EXPECT_EQ(worst.failed(), c.worst != 0);
    }
}

TEST(CliAgentText, Latin1IsStoredAndAnythingElseRefused) {
    // The literal is split before "d" because a hex escape would otherwise swallow the following
    // hex digit.
    EXPECT_EQ(ToAgentText(QStringLiteral("Büro-Süd"), "--system-name"), std::string("B\xFCro-S\xFC"
                                                                                    "d"));
    EXPECT_EQ(ToAgentText(QStringLiteral("ÿ"), "x"), std::string("\xFF"));
    EXPECT_EQ(ToAgentText(QStringLiteral("5 €"), "--location"), std::nullopt);
    EXPECT_EQ(FirstNonLatin1(QStringLiteral("東京")), U'東');
    // Beyond the 16-bit plane: one character, not two halves.
    EXPECT_EQ(FirstNonLatin1(QString::fromUtf8("a\xF0\x9F\x98\x80")), U'\U0001F600');
    EXPECT_EQ(FirstNonLatin1(QStringLiteral("plain")), std::nullopt);
}

// The first column is as wide as its longest cell in characters, here 4. The separator is two
// spaces, so "x" is followed by five spaces. CSV quotes a cell holding a comma or quote, doubles
// inner quotes, and ends lines with CRLF.
TEST(CliOutput, TablesArePaddedByCharactersAndCsvIsQuoted) {
    const std::vector<std::string_view> titles = {"Name", "Place"};
    const std::vector<std::vector<std::string>> rows = {{"B\xFCro", "a,b"}, {"x", "say \"hi\""}};
    EXPECT_EQ(AlignedTable(titles, rows), "Name  Place\n"
                                          "B\xC3\xBCro  a,b\n"
                                          "x     say \"hi\"\n");
    EXPECT_EQ(CsvTable(titles, rows), "Name,Place\r\n"
                                      "B\xC3\xBCro,\"a,b\"\r\n"
                                      "x,\"say \"\"hi\"\"\"\r\n");
}

} // namespace
