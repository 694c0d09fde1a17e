#pragma once
// The Firmware Upgrade dialog's Start for many agents, side by side on the
// one TFTP port: up to `parallel` agents hold a place on the link at once,
// each from its trigger to its last acknowledged block. The agents that
// start together are looked up first and then triggered together (one
// multicast re-join serves them all), each with its own two-second wait and
// verdict. The wait after the last block, the reboot and the rediscovery
// run on without a place, and a freed place goes to the next agent.

#include "CommandStage.h"
#include "TargetList.h"
#include "UpgradeReport.h"

#include <string>
#include <vector>

namespace kestrel::cli {

// Agents on the link at once without --parallel. Each has one 516-byte
// block in flight, so 64 put 33 kB on the wire, and an agent's fixed waits
// (2.5 s before its transfer, 5 s and its reboot after) cost far more than
// its transfer: fewer places make waves of those waits. The README's fleet
// section has the figures.
inline constexpr int kDefaultParallelUpgrades = 64;
// A monitor list's worth.
inline constexpr int kMaxParallelUpgrades = 256;

struct FleetUpgradeOptions {
    std::string password;
    std::string firmware;
    int lookup_ms = 3000;
    int parallel = 1;
    bool stop_on_failure = false;
};

// Runs the fleet to its end (or an interrupt), printing each agent's
// verdict as it is known. The verdicts in the targets' order.
std::vector<UpgradeVerdict> RunFleetUpgrade(CommandStage& stage,
                                            const std::vector<NamedTarget>& targets,
                                            const FleetUpgradeOptions& options);

} // namespace kestrel::cli
