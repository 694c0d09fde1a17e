#pragma once
// serve runs the service program in the command's place, so that the other
// commands never load what only the service needs (Qt HttpServer,
// libsystemd).

#include "ServeOptions.h"

#include <QString>

namespace kestrel::cli {

// Where the service program is, as for the keep-alive's helper: beside
// kestrel-cli in the build tree, else in ../libexec/kestrel-utility.
QString ServiceProgramPath();

// Replaces this process with the service (same PID, as systemd expects);
// returns only when it could not, after saying why.
int RunServiceProgram(const serve::ServeArguments& arguments);

} // namespace kestrel::cli
