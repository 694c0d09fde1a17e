/*
 * Builds the engine over its agents, keeps the address index and the outbox, and runs the
 * behaviour that is driven by the clock. Bursts go straight into outbox_. Traps and replies pass
 * through Shape to the ReplyShaper, which may hold them until ReleaseHeld or Tick lets them out.
 * by_ip_ stores indexes into agents_, and Shape works out an agent's index from its position in
 * agents_, so both depend on agents_ keeping its order. ChangeAddress keeps by_ip_ and the TFTP
 * transfer map in step when an agent's address changes.
 */
#include "SimEngine.h"

#include "AgentReply.h"
#include "Misbehaviour.h"
#include "ReportText.h"

#include "protocol/wire/Ipv4Text.h"

namespace kestrel::sim {

// Construction, the outbox and the clock; each input has its own file:
// SimEngineRequests.cpp (agent port), SimEngineTftp.cpp (TFTP port) and
// SimEngineControl.cpp (control lines).

std::string CommandName(uint16_t command) {
    // Gives command names for the report lines. A command not listed here is printed as CMD
    // followed by its number, so 77 becomes CMD77.
    switch (command) {
    case CMD_DISCOVERY:
        return "DISCOVERY";
    case CMD_DISCOVERY_REPLY:
        return "DISCOVERY_REPLY";
    case CMD_SET:
        return "SET";
    case CMD_SET_REPLY:
        return "SET_REPLY";
    case CMD_POLL:
        return "POLL";
    case kCmdPollReply:
        return "POLL_REPLY";
    case CMD_UNICAST_SET:
        return "UNICAST_SET";
    case CMD_UNICAST_SET_REPLY:
        return "UNICAST_SET_REPLY";
    case CMD_TRAP:
        return "TRAP";
    case CMD_UPGRADE_TRIGGER:
        return "UPGRADE_TRIGGER";
    case CMD_UPGRADE_TRIGGER_REPLY:
        return "UPGRADE_TRIGGER_REPLY";
    case CMD_LOADER_REPLY:
        return "LOADER_REPLY";
    default:
        return "CMD" + std::to_string(command);
    }
}

// Indexes every agent by its address; if two agents share an address, the later one takes the
// index entry. Each timer period in seconds becomes a deadline in milliseconds counted from now.
// For example, silent_after_s=5 with now=1000 gives 6000. A timer whose period is not positive is
// left untouched, and Tick skips any deadline that is 0.
SimEngine::SimEngine(SimOptions options, std::vector<Agent> agents, ReportFn report, Millis now)
    : options_(options), agents_(std::move(agents)), report_(std::move(report)), now_(now) {
    for (std::size_t i = 0; i < agents_.size(); ++i) {
        by_ip_[agents_[i].s.ip] = i;
        Agent& a = agents_[i];
        if (a.s.silent_after_s > 0)
            a.rt.silent_from = now + Millis{a.s.silent_after_s} * 1000;
        if (a.s.trap_every_s > 0)
            a.rt.next_trap_at = now + Millis{a.s.trap_every_s} * 1000;
        if (a.s.flap_s > 0)
            a.rt.next_flap_at = now + Millis{a.s.flap_s} * 1000;
    }
}

// Passes the line to the report callback when one was given, and returns the line so the caller
// can use the same text.
std::string SimEngine::Say(std::string line) {
    if (report_)
        report_(line);
    return line;
}

Agent* SimEngine::FindByIp(uint32_t ip) {
    const auto it = by_ip_.find(ip);
    return it == by_ip_.end() ? nullptr : &agents_[it->second];
}

// Hands over everything queued and leaves the outbox empty. The swap moves the byte vectors
// instead of copying them.
std::vector<Outgoing> SimEngine::TakeOutbox() {
    std::vector<Outgoing> out;
    out.swap(outbox_);
    return out;
}

void SimEngine::Shape(const Agent& a, Outgoing o) {
    // The shaper is given the agent's index, taken from its position in agents_, so a must be an
    // element of agents_.
    shaper_.Shape(a.s, static_cast<std::size_t>(&a - agents_.data()), std::move(o), now_, outbox_);
}

void SimEngine::ReleaseHeld(Millis now) {
    now_ = now;
    shaper_.Release(now, outbox_);
}

// Each copy starts from the same reply with sequence 0 and gets header misbehaviour applied to it
// separately. The copies go straight into the outbox, so the shaper's delay and reorder do not
// apply to them.
void SimEngine::SendBurst(const Agent& a, int count) {
    // Unasked discovery replies, all at once, to where discovery comes from.
    const uint16_t port = options_.base_port;
    Say("BURST " + FormatIpv4(a.s.ip) + " count=" + std::to_string(count) +
        " to=" + Endpoint(options_.workstation, port));
    const std::vector<uint8_t> reply = BuildStateReply(a.s, CMD_DISCOVERY_REPLY, STATUS_OK, 0);
    for (int i = 0; i < count; ++i) {
        std::vector<uint8_t> bytes = reply;
        MisbehaveInHeader(bytes, a.s);
        outbox_.push_back(
            {Channel::Agent, a.s.ip, options_.workstation, port, std::move(bytes), false});
    }
}

// Moves the index entry, and any TFTP transfer, from old_ip to the agent's current address. It
// does nothing if old_ip is not in the index. If another agent already holds the new address, the
// by_ip_ assignment overwrites that agent's entry.
void SimEngine::ChangeAddress(Agent& a, uint32_t old_ip) {
    const auto it = by_ip_.find(old_ip);
    if (it == by_ip_.end())
        return;
    const std::size_t index = it->second;
    by_ip_.erase(it);
    by_ip_[a.s.ip] = index;
    // emplace leaves an existing transfer under the new address in place, but the transfer under
    // the old address is erased in either case.
    if (auto t = transfers_.find(old_ip); t != transfers_.end()) {
        transfers_.emplace(a.s.ip, std::move(t->second));
        transfers_.erase(old_ip);
    }
}

void SimEngine::SendTrap(Agent& a, std::string_view text) {
    // A trap_ip of 0 sends the trap to the workstation. Traps go through the shaper just as
    // replies do.
    const uint32_t to = a.s.trap_ip ? a.s.trap_ip : options_.workstation;
    Say("TRAP " + FormatIpv4(a.s.ip) + " to=" + Endpoint(to, options_.TrapPort()) +
        " text=" + OneLine(text));
    Shape(a, {Channel::Agent, a.s.ip, to, options_.TrapPort(), BuildTrap(a.s, text), false});
}

// For each agent, the timers are checked in this order. So in a single tick, a silent_after
// deadline can make an agent silent and a due flap can then wake it again. Periodic timers are
// rearmed from now, not from the old deadline, so a late tick shifts the schedule instead of
// firing missed events.
void SimEngine::Tick(Millis now) {
    now_ = now;
    for (Agent& a : agents_) {
        const std::string ip = FormatIpv4(a.s.ip);
        if (a.rt.silent_from && now >= a.rt.silent_from) {
            a.rt.silent_from = 0;
            a.s.silent = true;
            Say("STATE " + ip + " silent");
        }
        if (a.rt.next_flap_at && now >= a.rt.next_flap_at) {
            // The next flap is set from the current flap_s, so a flap_s of 0 makes this flip the
            // last one.
            a.rt.next_flap_at = a.s.flap_s > 0 ? now + Millis{a.s.flap_s} * 1000 : 0;
            a.s.silent = !a.s.silent;
            Say("STATE " + ip + (a.s.silent ? " silent" : " awake"));
        }
        if (a.rt.reboot_at && now >= a.rt.reboot_at) {
            a.rt.reboot_at = 0;
            // A reboot scheduled through reboot_at lasts reboot_s seconds and drops the agent's
            // TFTP transfer straight away.
            a.rt.rebooting_until = now + Millis{a.s.reboot_s} * 1000;
            transfers_.erase(a.s.ip);
            Say("STATE " + ip + " rebooting seconds=" + std::to_string(a.s.reboot_s));
        }
        if (a.rt.rebooting_until && now >= a.rt.rebooting_until) {
            a.rt.rebooting_until = 0;
            a.s.loader = false; // new firmware runs
            Say("STATE " + ip + " back");
        }
        if (a.rt.next_trap_at && now >= a.rt.next_trap_at) {
            a.rt.next_trap_at = a.s.trap_every_s > 0 ? now + Millis{a.s.trap_every_s} * 1000 : 0;
            // The trap timer is rearmed even when the agent does not answer, so a silent agent
            // skips its traps instead of saving them up.
            if (a.Answers(now))
                SendTrap(a, a.s.trap_text);
        }
    }
    for (auto it = transfers_.begin(); it != transfers_.end();) {
        // A transfer with no activity for tftp_idle_ms or longer is dropped. For example, with
        // 10000 and last activity at 5000, it is dropped at the first tick at or after 15000.
        if (now - it->second.last_activity >= options_.tftp_idle_ms) {
            Say("TFTP " + FormatIpv4(it->first) + " dropped reason=idle");
            it = transfers_.erase(it);
        } else {
            ++it;
        }
    }
    // The release runs after the timers, so traps handed to the shaper during this tick are
    // considered as well.
    shaper_.Release(now, outbox_);
}

} // namespace kestrel::sim
