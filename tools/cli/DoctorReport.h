#pragma once
// The doctor's findings in the two shapes: aligned lines with the fix under
// each, or one JSON array; and the exit status they make.

#include "DoctorFinding.h"

#include <QJsonArray>

#include <string>

namespace kestrel::cli {

const char* LevelWord(DoctorFinding::Level level); // "ok", "warn", "fail"
std::string DoctorText(const DoctorFindings& findings);
QJsonArray DoctorJson(const DoctorFindings& findings);
// 0 when nothing failed, else the local-failure status.
int DoctorExit(const DoctorFindings& findings);

} // namespace kestrel::cli
