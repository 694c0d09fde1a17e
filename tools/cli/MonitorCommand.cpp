// monitor: the monitor-list file with the window's rules, and its text form
// for version control (MonitorText.h). Opens no socket.

#include "AgentFormat.h"
#include "CliNotifier.h"
#include "CliSession.h"
#include "Commands.h"
#include "ExitCodes.h"
#include "MonitorText.h"
#include "Output.h"
#include "TargetLookup.h"
#include "UserFiles.h"
#include "core/ListRelay.h"
#include "monitor/MonitorFile.h"
#include "protocol/files/FileBytes.h"
#include "protocol/lists/ListCommands.h"
#include "protocol/lists/ListMessages.h"
#include "protocol/lists/ListRows.h"
#include "protocol/lists/RowTexts.h"
#include "protocol/wire/Ipv4Text.h"
#include "protocol/words/OutcomeWords.h"
#include "station/StationWords.h"

#include <QJsonArray>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

namespace kestrel::cli {

namespace {

// A text form is small; this bounds what is read of a wrong file.
constexpr std::size_t kMaxMonitorTextBytes = 4 << 20;

// The usage text shared by the missing-action and wrong-action errors.
constexpr const char* kActions = "monitor list | add IP | remove IP|MAC | export | import FILE";

// A .cfg path is taken as the window's record format; any other path, such as list.tsv or
// list.json, is taken as the text form.
bool IsWindowFile(const std::string& path) {
    return std::filesystem::path(path).extension() == ".cfg";
}

// The monitor file into the table. A file the user named must be there; a
// file that cannot be taken is said with its path.
bool LoadMonitor(const std::filesystem::path& file, bool must_exist, DeviceTable& monitor,
                 ListRelay& lists, CliNotifier& notifier) {
    if (must_exist && !CheckReadableFile(file))
        return false;
    // Set from the notes as they are shown, so the general error below is skipped when a note has
    // already named the bad record.
    bool named_the_record = false;
    const MonitorNotes notes = [&](const MonitorFileNote& note) {
        named_the_record = note.kind == MonitorFileNote::Kind::BadAddress;
        ShowMonitorFileNote(notifier, note);
    };
    if (LoadMonitorAtStartUp(file, monitor, lists, notes))
        return true;
    if (!named_the_record)
        Output::Error("kestrel-cli: " + file.string() +
                      ": unreadable, or not a whole number of 300-byte records");
    return false;
}

// The records of a monitor file exactly as stored (none for a missing file).
std::vector<DeviceRecord> StoredRecords(const std::filesystem::path& file) {
    // Each whole kRecordSize bytes become one record and a trailing remainder is dropped: e.g. if
    // kRecordSize is 300, 950 bytes give 3 records. A missing or unreadable file gives none, so an
    // import then matches nothing and builds every record fresh.
    const FileRead read = ReadFileBytes(file, kMaxMonitorFileBytes, false);
    std::vector<DeviceRecord> records;
    if (read.status != ReadStatus::Ok)
        return records;
    records.resize(read.bytes.size() / kRecordSize);
    std::memcpy(records.data(), read.bytes.data(), records.size() * kRecordSize);
    return records;
}

// Replaces the monitor list with a text file's records and saves it. All checks (readable, size,
// parse, non-empty, ImportMonitorText) run before the table is cleared, so any refusal leaves both
// the table and the file untouched. The text is merged onto the file's raw records, not the loaded
// table, so fields the text does not name keep their stored bytes.
int ImportText(const std::string& source, const std::filesystem::path& file, DeviceTable& monitor,
               CliNotifier& notifier, bool allow_empty) {
    if (!CheckReadableFile(source))
        return kExitLocalFailure;
    const FileRead read = ReadFileBytes(source, kMaxMonitorTextBytes, false);
    if (read.status != ReadStatus::Ok) {
        Output::Error("kestrel-cli: " + source +
                      (read.status == ReadStatus::TooLarge ? ": larger than a monitor list's text"
                       : read.status == ReadStatus::NotRegular ? ": not a regular file"
                                                               : ": cannot be read"));
        return kExitLocalFailure;
    }
    const QByteArray bytes(reinterpret_cast<const char*>(read.bytes.data()),
                           static_cast<qsizetype>(read.bytes.size()));
    // Strict: an unknown field or column refuses the file instead of being skipped.
    const TextRead text = ReadMonitorText(bytes, true);
    if (!text.error.empty()) {
        Output::Error("kestrel-cli: " + source + ": " + text.error + "; nothing imported");
        return kExitRefusedInput;
    }
    // A header alone, or a file cut short, would silently empty the list.
    if (text.records.empty() && !allow_empty) {
        Output::Error("kestrel-cli: " + source +
                      ": no records; nothing imported (--allow-empty empties the list)");
        return kExitRefusedInput;
    }
    const ImportResult result = ImportMonitorText(text.records, StoredRecords(file));
    if (!result.error.empty()) {
        Output::Error("kestrel-cli: " + source + ": " + result.error + "; nothing imported");
        return kExitRefusedInput;
    }
    monitor.Clear();
    for (const DeviceRecord& r : result.records)
        monitor.Append(r);
    return SaveMonitorFile(file, monitor, MonitorNotesShownOn(notifier)) ? kExitOk
                                                                         : kExitLocalFailure;
}

} // namespace

int RunMonitor(const CommandArgs& args) {
    const auto& words = args.positional;
    if (words.empty()) {
        Output::Error(std::string("kestrel-cli: monitor needs an action: ") + kActions);
        return kExitUsage;
    }
    const std::string& action = words[0];
    // list and export take no argument; add, remove and import take exactly one.
    const bool reads_only = action == "list" || action == "export";
    const std::size_t wanted = reads_only ? 1 : 2;
    if ((!reads_only && action != "add" && action != "remove" && action != "import") ||
        words.size() != wanted) {
        Output::Error(std::string("kestrel-cli: ") + kActions);
        return kExitUsage;
    }

    const Output out(args);
    CliNotifier notifier;
    // For list and export the notifier's information goes to stderr, leaving stdout to the data.
    notifier.InformationToStderr(reads_only);
    notifier.Quiet(out.quiet());
    auto tables = std::make_unique<DeviceTables>();
    ListRelay lists;
    const auto named = args.Value("file");
    // The file is the one named with --file or the default file in the config directory. Only list
    // and export of a file named with --file demand that it exist beforehand.
    const std::filesystem::path file =
        named ? std::filesystem::path(*named) : MonitorFilePath(CfgDirectory());
    // add and remove may make the file they are given; list and export read it.
    if (!LoadMonitor(file, named && reads_only, tables->monitor, lists, notifier))
        return kExitLocalFailure;
    const auto records = tables->monitor.InUse();
    if (action == "list") {
        if (out.json()) {
            QJsonArray array;
            for (const DeviceRecord& r : records)
                array.append(AgentJson(r));
            out.JsonArray(array);
        } else {
            out.Table(kMonitorColumnTitles, MonitorRows(records));
        }
        return kExitOk;
    }
    if (action == "export") {
        // With --quiet nothing is written, yet the exit is still 0.
        if (!out.quiet())
            std::fputs((out.json() ? MonitorTextJson(records) : MonitorTextLines(records)).c_str(),
                       stdout);
        return kExitOk;
    }
    // A text import replaces the list without going through ListCommands; a .cfg file instead goes
    // through AddMonitorFile below.
    if (action == "import" && !IsWindowFile(words[1]))
        return ImportText(words[1], file, tables->monitor, notifier, args.Has("allow-empty"));

    ListCommands commands(*tables, lists, ListVoiceOn(notifier));
    // The count taken before the action lets add tell whether a record was actually appended.
    const int before = tables->monitor.count();
    if (action == "add") {
        const auto address = ParseIpv4(words[1]);
        // An address that does not parse is passed on as 0 for ReadRemoteAddress to check.
        const Checked<DeviceRecord> read = ReadRemoteAddress(address.value_or(0));
        if (const Message* refusal = RefusalOf(read)) {
            notifier.Show(*refusal);
            return kExitRefusedInput;
        }
        commands.AddByAddress(*ValueOf(read));
        if (tables->monitor.count() == before)
            return kExitRefusedInput; // full, or listed already: said why
    } else if (action == "remove") {
        const auto target = ReadTargetArgument(words[1]);
        if (!target)
            return kExitUsage;
        // An IP target selects its row by address; otherwise the row is selected by the MAC text.
        const RowKey row = target->ip ? MonitorRowKey(FormatIpv4(*target->ip), "")
                                      : MonitorRowKey("", target->mac_text);
        // Checked first, so that an unknown target gets its own message and exit code rather than
        // an empty deletion.
        if (!FindRecordOfRow(tables->monitor, row).found) {
            Output::Error(words[1] + " is not in the monitor list");
            return kExitRefusedInput;
        }
        // A one-element span, because DeleteMonitored takes a list of rows.
        commands.DeleteMonitored(std::span(&row, 1));
    } else {
        // A file of the window's own format: its "Monitor load".
        if (!CheckReadableFile(words[1]))
            return kExitLocalFailure;
        if (!AddMonitorFile(words[1], tables->monitor, lists, MonitorNotesShownOn(notifier))) {
            Output::Error("kestrel-cli: " + words[1] +
                          ": not a whole number of 300-byte records; nothing imported");
            return kExitLocalFailure;
        }
    }
    // Every changing action that gets this far saves the whole table back to the file it was
    // loaded from.
    if (!SaveMonitorFile(file, tables->monitor, MonitorNotesShownOn(notifier)))
        return kExitLocalFailure;
    return kExitOk;
}

} // namespace kestrel::cli
