#pragma once
// The user's cfg folder on an installed program's first start: made, and
// given a copy of the define.ecf the package ships. An existing define.ecf
// is the user's and is never replaced.

#include <QString>

namespace kestrel {

// The shipped define.ecf: share/kestrel-utility under the program's prefix
// (/usr/bin or /usr/libexec/kestrel-utility -> /usr/share/kestrel-utility),
// else the first one in the system's data folders (XDG_DATA_DIRS). Empty
// when there is none.
QString FindShippedDefineEcf(const QString& program_dir);

// How making a cfg folder ready went: ready, or which step failed, on which
// folder or file, with the system's reason where it gave one.
struct CfgFolderStatus {
    enum class Kind { Ready, FolderNotMade, NothingShipped, ShippedUnreadable, NotWritten };
    Kind kind = Kind::Ready;
    QString path;
    QString reason;
    bool ok() const { return kind == Kind::Ready; }
};

// Makes the folder and copies the shipped file in when the folder has no
// define.ecf: the folder the system refused to make, or the file it refused
// to read or write, is told with its reason.
CfgFolderStatus PrepareUserCfgFolder(const QString& folder, const QString& shipped_define_ecf);

// The status in words, for the window's box and the command line; empty
// when ready.
QString CfgFolderProblemText(const CfgFolderStatus& status);

} // namespace kestrel
