// discover: the Discovery button's request, then every agent that answered
// within the time.

#include "AgentFormat.h"
#include "CliSession.h"
#include "CommandStage.h"
#include "Commands.h"
#include "ExitCodes.h"
#include "Output.h"
#include "TerminalText.h"
#include "protocol/lists/RowTexts.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <cstdio>
#include <optional>

namespace kestrel::cli {

int RunDiscover(const CommandArgs& args) {
    const std::optional<int> timeout_ms = TimeoutOption(args, 2000);
    if (!timeout_ms)
        return kExitUsage;
    CommandStage stage(args);
    const Output& out = stage.out;
    CliSession& session = stage.session;
    if (!session.Open())
        return kExitLocalFailure;

    if (!session.Discover(*timeout_ms))
        return kExitLocalFailure;

    const auto agents = session.tables().discovery.InUse();
    // Stopped early by a signal, it still lists who answered so far, and
    // says so by its status (130, from main).
    if (session.signals().stopped())
        out.Note("Interrupted: the agents that answered so far");
    if (out.json()) {
        QJsonArray array;
        for (const DeviceRecord& r : agents)
            array.append(AgentJson(r));
        out.JsonArray(array);
    } else {
        out.Table(kDiscoveryColumnTitles, DiscoveryRows(agents));
    }
    return kExitOk;
}

} // namespace kestrel::cli
