// doctor: why no agent shows, or why a set fails, on this computer. Each
// check says ok, warn or fail with its fix; the status is 0 unless one
// fails.

#include "CommandStage.h"
#include "Commands.h"
#include "DoctorCards.h"
#include "DoctorDiscovery.h"
#include "DoctorFiles.h"
#include "DoctorFirewall.h"
#include "DoctorHelper.h"
#include "DoctorPorts.h"
#include "DoctorReport.h"
#include "ExitCodes.h"
#include "Output.h"
#include "core/CfgDirectory.h"
#include "core/IgmpReportHelper.h"
#include "core/ProgramDir.h"
#include "protocol/settings/SettingsDefaults.h"

#include <QFile>

namespace kestrel::cli {

int RunDoctor(const CommandArgs& args) {
    const std::optional<int> timeout_ms = TimeoutOption(args, 2000);
    if (!timeout_ms)
        return kExitUsage;
    const Output out(args);
    const std::filesystem::path cfg_dir(QFile::encodeName(CurrentCfgLocation().path).toStdString());

    DoctorFindings findings;
    const auto add = [&findings](DoctorFindings more) {
        findings.insert(findings.end(), more.begin(), more.end());
    };
    std::optional<ProtocolSettings> loaded;
    findings.push_back(CheckDefineEcf(cfg_dir, loaded));
    // Without define.ecf the shipped values are the best guess.
    const ProtocolSettings settings = loaded.value_or(DefaultSettings());
    findings.push_back(CheckCfgFolderWritable(cfg_dir));
    add(CheckPorts(settings));
    findings.push_back(CheckLock(settings));
    add(CheckCards());
    add(CheckRoutes(settings.multicast_group));
    add(CheckReversePathFilter());
    add(CheckFirewall(settings));
    findings.push_back(
        CheckIgmpHelper(IgmpReportHelperPath(ProgramDir()), settings.multicast_timer_flag == 1));
    if (args.Has("discover"))
        add(CheckDiscovery(args, *timeout_ms));

    if (out.json())
        out.JsonArray(DoctorJson(findings));
    else if (const std::string text = DoctorText(findings); !text.empty())
        out.DataLine(std::string_view(text).substr(0, text.size() - 1));
    return DoctorExit(findings);
}

} // namespace kestrel::cli
