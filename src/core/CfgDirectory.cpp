/*
 * Chooses the cfg folder in a fixed order. A non-empty KESTREL_CFG_DIR comes first. Next is the
 * cfg folder beside the program, used when it exists or when no user config home is known. Last is
 * kestrel-utility under the user's config home. GetCfgDirectory returns just the path.
 */
#include "CfgDirectory.h"
#include "core/ProgramDir.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace kestrel {

CfgLocation ResolveCfgDirectory(const CfgInputs& inputs) {
    if (!inputs.environment.isEmpty())
        return {QDir::cleanPath(inputs.environment), CfgSource::Environment};
    const QString beside = QDir::cleanPath(inputs.program_dir + QStringLiteral("/cfg"));
    // Without a home there is no user folder either; the old place then.
    if (QFileInfo(beside).isDir() || inputs.config_home.isEmpty())
        return {beside, CfgSource::BesideProgram};
    return {QDir::cleanPath(inputs.config_home + QStringLiteral("/kestrel-utility")),
            CfgSource::UserFolder};
}

CfgLocation CurrentCfgLocation() {
    // The environment and paths are read afresh on every call; nothing is cached.
    return ResolveCfgDirectory(
        {.environment = qEnvironmentVariable("KESTREL_CFG_DIR"),
         .program_dir = ProgramDir(),
         .config_home = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)});
}

QString GetCfgDirectory() {
    return CurrentCfgLocation().path;
}

} // namespace kestrel
