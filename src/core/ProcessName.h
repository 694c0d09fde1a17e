#pragma once
// The name of a running process as the kernel knows it, for telling a user
// who holds something. A process chooses its own name and file name, so the
// result is shown with every byte outside printable ASCII made visible.

#include <QString>

namespace kestrel {

// The file name of the process's program (/proc/PID/exe) where we may read
// it, else its command name (/proc/PID/comm), through VisibleBytes; empty
// when neither is there.
QString ProcessName(qint64 pid);

} // namespace kestrel
