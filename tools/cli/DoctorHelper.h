#pragma once
// The doctor's look at the keep-alive's helper, kestrel-igmp-report: there,
// runnable, and given CAP_NET_RAW.

#include "DoctorFinding.h"

#include <QString>

namespace kestrel::cli {

// keepalive_on: define.ecf switches the keep-alive on, so a helper that
// cannot send is a failure rather than a warning.
DoctorFinding CheckIgmpHelper(const QString& helper, bool keepalive_on);

} // namespace kestrel::cli
