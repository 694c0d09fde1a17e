#pragma once
// The doctor's look at the cfg folder: define.ecf readable and what base
// port it gives, and whether the program may write its files there.

#include "DoctorFinding.h"
#include "protocol/settings/ProtocolSettings.h"

#include <filesystem>
#include <optional>

namespace kestrel::cli {

// The settings when define.ecf loads; none after a failing finding.
DoctorFinding CheckDefineEcf(const std::filesystem::path& cfg_dir,
                             std::optional<ProtocolSettings>& loaded);
DoctorFinding CheckCfgFolderWritable(const std::filesystem::path& cfg_dir);

} // namespace kestrel::cli
