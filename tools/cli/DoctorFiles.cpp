/*
 * Checks the cfg folder for the doctor: whether define.ecf loads and what it gives, and whether
 * the folder takes a new file. CheckDefineEcf lets LoadSettingsFile report through a callback,
 * turns the note into text with NoteText, and hands the settings back through loaded for the later
 * checks. CheckCfgFolderWritable tests by creating a temporary file there. Native turns a
 * filesystem path into the QString that Qt's file classes take.
 */
#include "DoctorFiles.h"

#include "protocol/settings/SettingsFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryFile>

#include <string>

namespace kestrel::cli {

namespace {

// Kinds not named here fall to the default text.
std::string NoteText(const SettingsNote& note) {
    switch (note.kind) {
    case SettingsNote::Kind::NotFound:
        return "not found";
    case SettingsNote::Kind::OpenFailed:
        return "cannot be read (or is not a regular file)";
    case SettingsNote::Kind::TooLarge:
    case SettingsNote::Kind::TooLargePlain:
        return "too large to be a settings file";
    case SettingsNote::Kind::ChecksumError:
    case SettingsNote::Kind::ChecksumPlain:
        return "checksum error: the file is damaged";
    case SettingsNote::Kind::BasePortError:
        return "base port " + std::to_string(note.base_port) +
               " leaves no room for the six ports after it";
    default:
        return "cannot be read";
    }
}

QString Native(const std::filesystem::path& path) {
    return QFile::decodeName(QByteArray::fromStdString(path.string()));
}

} // namespace

DoctorFinding CheckDefineEcf(const std::filesystem::path& cfg_dir,
                             std::optional<ProtocolSettings>& loaded) {
    const std::filesystem::path path = SettingsFilePath(cfg_dir);
    std::string problem;
    bool missing = false;
    ProtocolSettings settings;
    if (!LoadSettingsFile(
            path,
            [&](const SettingsNote& note) {
                problem = NoteText(note);
                missing = note.kind == SettingsNote::Kind::NotFound;
            },
            settings)) {
        // Cleared on every failure, so the caller falls back to its defaults instead of keeping an
        // earlier value.
        loaded.reset();
        // A folder not made yet gets the shipped file on the first start.
        if (missing && !QDir(Native(cfg_dir)).exists())
            return Warn("define.ecf", path.string() + ": not made yet",
                        "start kestrel-utility or any kestrel-cli command once: it copies the "
                        "installed define.ecf there");
        return Fail("define.ecf", path.string() + ": " + problem,
                    "make a new one: kestrel-ecf create " + path.string() +
                        " (or copy /usr/share/kestrel-utility/define.ecf there)");
    }
    loaded = settings;
    // Example: base port 5000 gives "(ports 5000-5006)", the base and the six after it.
    const int p = settings.base_port;
    return Ok("define.ecf", path.string() + ": base port " + std::to_string(p) + " (ports " +
                                std::to_string(p) + "-" + std::to_string(p + 6) + "), group " +
                                settings.multicast_group);
}

DoctorFinding CheckCfgFolderWritable(const std::filesystem::path& cfg_dir) {
    const QString dir = Native(cfg_dir);
    if (!QDir(dir).exists())
        return Warn("cfg folder", cfg_dir.string() + " does not exist yet",
                    "start kestrel-utility or any kestrel-cli command once to make it");
    // Trying is the only honest test: modes, ACLs and read-only mounts all
    // have their say.
    QTemporaryFile probe(dir + QStringLiteral("/.doctor-XXXXXX"));
    // QTemporaryFile removes its file when probe goes out of scope, so the test leaves nothing
    // behind.
    if (!probe.open())
        return Fail("cfg folder",
                    cfg_dir.string() + " is not writable (" + probe.errorString().toStdString() +
                        "): monitor.cfg and syslog.log cannot be saved",
                    "sudo chown -R $USER " + cfg_dir.string() + " && chmod u+rwx " +
                        cfg_dir.string());
    return Ok("cfg folder", cfg_dir.string() + " is writable");
}

} // namespace kestrel::cli
