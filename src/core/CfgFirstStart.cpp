/*
 * Prepares a per-user cfg folder. MakeFolder creates the missing levels from the top down. A
 * define.ecf is then copied from the shipped one only when the folder has none. Each failing step
 * returns a CfgFolderStatus naming its path and, where the system gives one, its reason;
 * CfgFolderProblemText puts that into a sentence. Local and Text convert between Qt strings and
 * the local file-name encoding.
 */
#include "CfgFirstStart.h"

#include "protocol/files/FileBytes.h"
#include "protocol/settings/SettingsFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace kestrel {

namespace {
const QString kShippedName = QStringLiteral("kestrel-utility/define.ecf");

std::filesystem::path Local(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

QString Text(const std::string& local) {
    return QFile::decodeName(QByteArray::fromStdString(local));
}

// Makes the folder and whatever above it is missing, one level at a time,
// so that a failure names the very folder the system refused and its reason.
CfgFolderStatus MakeFolder(const QString& folder) {
    namespace fs = std::filesystem;
    std::vector<fs::path> missing;
    // Walks upward, collecting levels until one is a directory. For example, with /home/u existing
    // and /home/u/.config missing, the folder /home/u/.config/kestrel-utility gives missing =
    // [kestrel-utility, .config].
    for (fs::path level = Local(QDir::cleanPath(folder)); !level.empty();
         level = level.parent_path()) {
        std::error_code ec;
        // With the error_code overload, a status that cannot be read counts as neither a directory
        // nor existing, so the level is listed and create_directory reports the failure.
        const fs::file_status status = fs::status(level, ec);
        if (fs::is_directory(status))
            break;
        // A file in the way: making the folder under it (or over it, when
        // it is the folder's own name) says why.
        if (fs::exists(status)) {
            // When the file is the folder itself, missing is still empty, so the file is listed
            // and creating it fails with the system's reason; otherwise the deepest missing level,
            // under the file, fails instead.
            if (missing.empty())
                missing.push_back(level);
            break;
        }
        missing.push_back(level);
        // At the root, parent_path gives the same path, so without this the loop would never end.
        if (level == level.parent_path())
            break;
    }
    // Reverse order creates the shallowest missing level first, so each parent exists before its
    // child.
    for (auto level = missing.rbegin(); level != missing.rend(); ++level) {
        std::error_code ec;
        fs::create_directory(*level, ec);
        if (ec)
            return {CfgFolderStatus::Kind::FolderNotMade, Text(level->string()),
                    Text(ec.message())};
    }
    return {};
}
} // namespace

QString FindShippedDefineEcf(const QString& program_dir) {
    // From bin/ or, for the service, from libexec/kestrel-utility/.
    for (const char* up : {"/../share/", "/../../share/"}) {
        const QString beside = QDir::cleanPath(program_dir + QLatin1String(up) + kShippedName);
        if (QFileInfo(beside).isFile())
            return beside;
    }
    return QStandardPaths::locate(QStandardPaths::GenericDataLocation, kShippedName);
}

CfgFolderStatus PrepareUserCfgFolder(const QString& folder, const QString& shipped_define_ecf) {
    if (CfgFolderStatus made = MakeFolder(folder); !made.ok())
        return made;
    const QString target = QDir(folder).filePath(QStringLiteral("define.ecf"));
    // An existing define.ecf is left as it is, whatever it holds.
    if (QFileInfo::exists(target))
        return {};
    if (shipped_define_ecf.isEmpty())
        return {CfgFolderStatus::Kind::NothingShipped, folder, {}};
    const FileRead shipped = ReadFileBytes(Local(shipped_define_ecf), kLoaderMaxBytes, false);
    if (shipped.status != ReadStatus::Ok)
        return {CfgFolderStatus::Kind::ShippedUnreadable, shipped_define_ecf, {}};
    if (!ReplaceFileContents(Local(target), shipped.bytes))
        return {CfgFolderStatus::Kind::NotWritten, target,
                Text(std::generic_category().message(errno))};
    return {};
}

QString CfgFolderProblemText(const CfgFolderStatus& status) {
    switch (status.kind) {
    case CfgFolderStatus::Kind::Ready:
        // Ready falls through to the empty string returned at the end.
        break;
    case CfgFolderStatus::Kind::FolderNotMade:
        return QStringLiteral("Cannot create the folder %1: %2").arg(status.path, status.reason);
    case CfgFolderStatus::Kind::NothingShipped:
        return QStringLiteral("No define.ecf was installed with the program to copy into %1")
            .arg(status.path);
    case CfgFolderStatus::Kind::ShippedUnreadable:
        return QStringLiteral("Cannot read %1").arg(status.path);
    case CfgFolderStatus::Kind::NotWritten:
        return QStringLiteral("Cannot write %1: %2").arg(status.path, status.reason);
    }
    return {};
}

} // namespace kestrel
