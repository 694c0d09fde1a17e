#pragma once
// The cfg folder made ready before anything reads it, the same way for the
// window and the command line: only the per-user folder is made and given
// the installed define.ecf; a folder from KESTREL_CFG_DIR or beside the
// program is used as it is.

#include "core/CfgDirectory.h"

#include "core/CfgFirstStart.h"

#include <QString>

namespace kestrel {

// Makes the per-user folder ready (the others are taken as they are).
CfgFolderStatus PrepareCfgLocation(const CfgLocation& cfg, const QString& program_dir);

// Where the folder came from, in words: "from KESTREL_CFG_DIR", ...
QString CfgSourceText(CfgSource source);

} // namespace kestrel
