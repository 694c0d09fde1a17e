// inventory diff SAVED: a discovery compared with a saved inventory (an
// export of monitor export, or discover --json), for a timer or cron job:
// 0 when nothing changed, 1 when agents are new, missing or changed.

#include "CliSession.h"
#include "CommandStage.h"
#include "Commands.h"
#include "ExitCodes.h"
#include "InventoryDiff.h"
#include "Output.h"
#include "TerminalText.h"
#include "UserFiles.h"
#include "core/Latin1.h"
#include "protocol/files/FileBytes.h"

#include <QJsonArray>
#include <QJsonObject>

#include <optional>

namespace kestrel::cli {

namespace {

// 16 << 20 is 16,777,216 bytes; a saved inventory larger than that is not read.
constexpr std::size_t kMaxInventoryBytes = 16 << 20;
// Only here 1 is no usage error: like diff(1), it says the two differ.
constexpr int kExitDiffers = 1;

// Loads a saved inventory. On any failure it prints the reason and returns nullopt. The text is
// read non-strictly, so unknown fields are skipped rather than refused, and each record becomes an
// InventoryAgent holding its key-to-text values.
std::optional<std::vector<InventoryAgent>> ReadSaved(const std::string& path) {
    if (!CheckReadableFile(path))
        return std::nullopt;
    const FileRead read = ReadFileBytes(path, kMaxInventoryBytes, false);
    if (read.status != ReadStatus::Ok) {
        Output::Error("kestrel-cli: " + path + ": cannot be read whole (too large or no file)");
        return std::nullopt;
    }
    const QByteArray bytes(reinterpret_cast<const char*>(read.bytes.data()),
                           static_cast<qsizetype>(read.bytes.size()));
    const TextRead text = ReadMonitorText(bytes, false);
    if (!text.error.empty()) {
        Output::Error("kestrel-cli: " + path + ": " + text.error +
                      " (expected the output of monitor export or discover --json)");
        return std::nullopt;
    }
    std::vector<InventoryAgent> agents;
    for (const TextRecord& r : text.records)
        agents.push_back({r.values});
    return agents;
}

// One change as a JSON object; the record texts go out through Latin1, so each stored byte becomes
// one character.
QJsonObject ChangeJson(const InventoryChange& change) {
    QJsonArray fields;
    for (const FieldChange& f : change.fields)
        fields.append(QJsonObject{{QStringLiteral("field"), QString::fromStdString(f.field)},
                                  {QStringLiteral("saved"), Latin1(f.saved)},
                                  {QStringLiteral("now"), Latin1(f.now)}});
    return {{QStringLiteral("change"), QLatin1String(ChangeWord(change.kind))},
            {QStringLiteral("mac"), Latin1(change.mac)},
            {QStringLiteral("ip"), Latin1(change.ip)},
            {QStringLiteral("system_name"), Latin1(change.system_name)},
            {QStringLiteral("fields"), fields}};
}

// JSON mode prints all changes as one array. Text mode starts each line with the change word
// padded or cut to 8 columns, then the MAC (a dash when empty) and the IP. A changed agent gets
// one line per field, as in "location: saved -> now". Other kinds get one line ending with the
// system name.
void PrintChanges(const Output& out, const std::vector<InventoryChange>& changes) {
    if (out.json()) {
        QJsonArray array;
        for (const InventoryChange& c : changes)
            array.append(ChangeJson(c));
        out.JsonArray(array);
        return;
    }
    for (const InventoryChange& c : changes) {
        std::string head = std::string(ChangeWord(c.kind));
        head.resize(8, ' ');
        head += TerminalText(c.mac.empty() ? "-" : c.mac) + "  " + TerminalText(c.ip);
        if (c.kind != InventoryChange::Kind::Changed) {
            out.DataLine(head + "  " + TerminalText(c.system_name));
            continue;
        }
        for (const FieldChange& f : c.fields)
            out.DataLine(head + "  " + f.field + ": " + TerminalText(f.saved) + " -> " +
                         TerminalText(f.now));
    }
}

} // namespace

int RunInventory(const CommandArgs& args) {
    // Exactly two words are accepted: diff, then the saved file's path.
    if (args.positional.size() != 2 || args.positional[0] != "diff") {
        Output::Error("kestrel-cli: inventory diff SAVED.json\n"
                      "Try 'kestrel-cli inventory --help'.");
        return kExitLocalFailure; // 1 would read as "they differ"
    }
    // The discovery waits 2000 ms unless the timeout option gives another value; an unusable value
    // yields nullopt.
    const std::optional<int> timeout_ms = TimeoutOption(args, 2000);
    if (!timeout_ms)
        return kExitLocalFailure; // 1 would read as "they differ"
    // The saved file is read before any socket is opened, so a bad path fails without running a
    // discovery.
    const auto saved = ReadSaved(args.positional[1]);
    if (!saved)
        return kExitLocalFailure;

    CommandStage stage(args);
    const Output& out = stage.out;
    CliSession& session = stage.session;
    if (!session.Open())
        return kExitLocalFailure;
    if (!session.Discover(*timeout_ms))
        return kExitLocalFailure;
    if (session.signals().stopped()) {
        // A discovery cut short would call answering agents missing.
        out.Note("Interrupted before the discovery's time was up: nothing compared");
        return kExitInterrupted;
    }
    // Each agent in use in the discovery table is turned into the same key-to-text form as the
    // saved records, so DiffInventory compares like with like.
    std::vector<InventoryAgent> now;
    for (const DeviceRecord& r : session.tables().discovery.InUse())
        now.push_back({MonitorTextValues(r)});
    const std::vector<InventoryChange> changes = DiffInventory(*saved, now);
    PrintChanges(out, changes);
    // Only an empty change list gives 0.
    return changes.empty() ? kExitOk : kExitDiffers;
}

} // namespace kestrel::cli
