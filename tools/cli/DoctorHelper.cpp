/*
 * Checks that the IGMP report helper exists, is executable and holds raw-socket privilege; every
 * problem is a fail when define.ecf turns the keep-alive on and a warn otherwise.
 */
#include "DoctorHelper.h"

#include "FileCapability.h"

#include <QFile>
#include <QFileInfo>

namespace kestrel::cli {

DoctorFinding CheckIgmpHelper(const QString& helper, bool keepalive_on) {
    const std::string path = QFile::encodeName(helper).toStdString();
    // Adds the consequence to the text and picks the level; e.g. with the keep-alive off, "P is
    // not executable (the keep-alive is off in define.ecf)" is a warn.
    const auto problem = [&](std::string text, std::string fix) {
        text += keepalive_on ? ": the keep-alive sends no report"
                             : " (the keep-alive is off in define.ecf)";
        return keepalive_on ? Fail("igmp helper", std::move(text), std::move(fix))
                            : Warn("igmp helper", std::move(text), std::move(fix));
    };
    const QFileInfo info(helper);
    if (helper.isEmpty() || !info.exists())
        return problem("kestrel-igmp-report not found (" + path + ")",
                       "reinstall the package: sudo apt install --reinstall kestrel-utility");
    if (!info.isExecutable())
        return problem(path + " is not executable", "sudo chmod 755 " + path);
    // A file capability or set-user-ID root both pass; only None falls through to the
    // missing-capability problem.
    switch (RawPrivilegeOf(path)) {
    case RawPrivilege::Capability:
        return Ok("igmp helper", path + " has cap_net_raw");
    case RawPrivilege::SetUidRoot:
        return Ok("igmp helper", path + " is set-user-ID root");
    case RawPrivilege::None:
        break;
    }
    return problem(path + " lacks cap_net_raw", "sudo setcap cap_net_raw+ep " + path);
}

} // namespace kestrel::cli
