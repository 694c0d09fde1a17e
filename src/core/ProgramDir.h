#pragma once
// The folder the program was started from: where a portable cfg folder sits
// beside it, where the shipped define.ecf is looked for, and where its helper
// programs are found. kestrel-cli's command runner lives in libexec and is
// told the folder of the kestrel-cli that started it.

#include <QString>

namespace kestrel {

QString ProgramDir();
// Once, at start, before anything asks.
void SetProgramDir(const QString& dir);

} // namespace kestrel
