/*
 * Checks each UDP port the utility binds, naming the holder of a taken one where it can, and the
 * one-instance lock keyed by the base port. CheckPorts gives one finding per entry in its table of
 * uses; CheckLock builds an InstanceGuard and reports from its state.
 */
#include "DoctorPorts.h"

#include "PortHolder.h"
#include "core/InstanceGuard.h"
#include "protocol/upgrade/TftpTransfer.h"

#include <string>

namespace kestrel::cli {

namespace {

struct PortUse {
    uint16_t port;
    const char* use;
};

// A pid of 0 reads as unknown, the same as no holder found; a known pid without a program name
// reads "a program (pid N)".
std::string HolderText(const std::optional<PortHolder>& holder) {
    if (!holder || holder->pid == 0)
        return "another program (run as root to name it)";
    return (holder->program.empty() ? std::string("a program") : holder->program) + " (pid " +
           std::to_string(holder->pid) + ")";
}

} // namespace

DoctorFindings CheckPorts(const ProtocolSettings& settings) {
    const PortUse uses[] = {
        {settings.BroadcastPort(), "broadcast socket"},
        {settings.UnicastPort(), "unicast socket"},
        {settings.MulticastPort(), "group socket"},
        {kTftpClientPort, "TFTP of the firmware upload"},
    };
    DoctorFindings findings;
    for (const PortUse& u : uses) {
        const std::string check = "port " + std::to_string(u.port);
        // FindUdpPortHolder runs only for a port that is not free.
        if (UdpPortFree(u.port)) {
            findings.push_back(Ok(check, std::string("free (") + u.use + ")"));
            continue;
        }
        const std::optional<PortHolder> holder = FindUdpPortHolder(u.port);
        std::string fix = "close it";
        if (holder && holder->pid != 0)
            fix += " (kill " + std::to_string(holder->pid) + ")";
        // Another base port is always suggested; the kill part appears only with a known pid.
        fix += ", or give the utility another base port: kestrel-ecf create define.ecf "
               "--base-port N (the agents must use the same)";
        findings.push_back(
            Fail(check, std::string("held by ") + HolderText(holder) + " (" + u.use + ")", fix));
    }
    return findings;
}

DoctorFinding CheckLock(const ProtocolSettings& settings) {
    // Built here only to read its state; Held is reported as the lock being free.
    const InstanceGuard guard(settings.base_port);
    switch (guard.state()) {
    case InstanceGuard::State::Held:
        return Ok("lock", "free: " + guard.path().toStdString());
    case InstanceGuard::State::HeldByOther: {
        const InstanceHolder& h = guard.holder();
        const std::string who =
            (h.program.isEmpty() ? std::string("another program") : h.program.toStdString()) +
            " (pid " + std::to_string(h.pid) + ")";
        return Warn("lock", "held by " + who + ": only it may use the ports now",
                    "use that program, or close it first (kill " + std::to_string(h.pid) + ")");
    }
    // Failed leaves the switch for the fail below, worded by the guard's own explanation.
    case InstanceGuard::State::Failed:
        break;
    }
    return Fail("lock", guard.Explanation().toStdString(),
                "see who listens on it: ss -xlp | grep kestrel-utility");
}

} // namespace kestrel::cli
