#pragma once
// What an agent's upgrade comes to, in exit codes and the CLI's words: an
// end before the rediscovery (said as the window says it), and the
// rediscovery's verdict.

#include "CliNotifier.h"
#include "Verdict.h"
#include "protocol/seams/Outcomes.h"
#include "protocol/upgrade/Rediscovery.h"
#include "protocol/upgrade/UpgradeOutcome.h"

#include <optional>

namespace kestrel::cli {

// send_failure: the agent's last send that failed. Says the window's words
// through notifier too.
Verdict EndedBeforeRediscovery(const UpgradeEnd& end,
                               const std::optional<SendFailure>& send_failure,
                               CliNotifier& notifier);

int RediscoveryExit(Rediscovery::Outcome outcome);

} // namespace kestrel::cli
