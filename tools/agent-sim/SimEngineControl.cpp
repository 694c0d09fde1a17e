/*
 * Carries out control lines of the form "command agent [arguments]", where agent is an address or
 * "all". The line is split with SplitWords, the agents are selected, and the command runs on each
 * selected agent in turn. The first error stops the loop, and agents already handled keep their
 * changes. A single CTL or CTL-ERROR line then echoes the input.
 */
#include "SimEngine.h"

#include "AgentConfig.h"
#include "Misbehaviour.h"

#include "protocol/wire/Ipv4Text.h"

#include <charconv>

namespace kestrel::sim {

// Lines typed to the simulator: silent, wake, trap, reboot, burst, show, set
// and quit.

std::vector<Agent*> SimEngine::Select(std::string_view which) {
    // An address that does not parse, or that names no agent, gives an empty list, which the
    // caller reports as "no such agent".
    std::vector<Agent*> out;
    if (which == "all") {
        for (Agent& a : agents_)
            out.push_back(&a);
    } else if (auto ip = ParseIpv4(which)) {
        if (Agent* a = FindByIp(*ip))
            out.push_back(a);
    }
    return out;
}

bool SimEngine::OnControlLine(std::string_view line, Millis now) {
    now_ = now;
    const auto words = SplitWords(line);
    // Empty lines and lines that hold only a comment are ignored without any report; only an
    // unterminated quote is reported.
    if (!words || words->empty()) {
        if (!words)
            Say("CTL-ERROR unterminated quote: " + std::string(line));
        return true;
    }
    const std::string& cmd = (*words)[0];
    if (cmd == "quit") {
        Say("CTL " + std::string(line));
        return false;
    }
    // Every command except quit needs the agent word.
    if (words->size() < 2) {
        Say("CTL-ERROR missing agent: " + std::string(line));
        return true;
    }
    const std::vector<Agent*> agents = Select((*words)[1]);
    if (agents.empty()) {
        Say("CTL-ERROR no such agent: " + std::string(line));
        return true;
    }
    // Joins the words from the third one on with single spaces. Quotes and repeated spaces are
    // lost, so a trap text keeps its words but not its exact spacing.
    std::string rest;
    for (std::size_t i = 2; i < words->size(); ++i)
        rest += (i > 2 ? " " : "") + (*words)[i];

    std::string error;
    for (Agent* a : agents) {
        const std::string ip = FormatIpv4(a->s.ip);
        if (cmd == "silent") {
            a->s.silent = true;
            // Clearing silent_from cancels a pending silent_after timer, so that timer can no
            // longer override this state. A running flap timer still can.
            a->rt.silent_from = 0;
            Say("STATE " + ip + " silent");
        } else if (cmd == "wake") {
            a->s.silent = false;
            a->rt.silent_from = 0;
            Say("STATE " + ip + " awake");
        } else if (cmd == "trap") {
            // With no further words, the agent's own trap_text is sent.
            SendTrap(*a, words->size() > 2 ? rest : a->s.trap_text);
        } else if (cmd == "reboot") {
            int seconds = a->s.reboot_s;
            if (words->size() > 2) {
                const std::string& arg = (*words)[2];
                // The whole word must be a non-negative integer, so "5x" and "-1" are both
                // refused. The reboot starts at once for that many seconds, without going through
                // reboot_at.
                auto [end, ec] = std::from_chars(arg.data(), arg.data() + arg.size(), seconds);
                if (ec != std::errc{} || end != arg.data() + arg.size() || seconds < 0) {
                    error = "bad seconds";
                    break;
                }
            }
            a->rt.rebooting_until = now + Millis{seconds} * 1000;
            Say("STATE " + ip + " rebooting seconds=" + std::to_string(seconds));
        } else if (cmd == "burst") {
            int count = 0;
            const std::string arg = words->size() > 2 ? (*words)[2] : "";
            // A missing count word becomes an empty text, which from_chars rejects. Accepted
            // counts run from 1 to kMaxBurst.
            auto [end, ec] = std::from_chars(arg.data(), arg.data() + arg.size(), count);
            if (ec != std::errc{} || end != arg.data() + arg.size() || count < 1 ||
                count > kMaxBurst) {
                error = "bad count";
                break;
            }
            SendBurst(*a, count);
        } else if (cmd == "show") {
            Say("AGENT " + DescribeAgent(a->s) + " images=" + std::to_string(a->rt.images.size()));
        } else if (cmd == "set") {
            // The words are applied to a copy, so a bad word or a taken address leaves the agent
            // unchanged. The first failing word stops the rest.
            AgentSettings changed = a->s;
            for (std::size_t i = 2; i < words->size() && error.empty(); ++i)
                error = ApplySetting(changed, (*words)[i]);
            // Moving the agent onto an address that another agent already holds is refused.
            if (error.empty() && changed.ip != a->s.ip && by_ip_.count(changed.ip))
                error = "address in use";
            if (error.empty()) {
                const uint32_t old_ip = a->s.ip;
                const bool timers_changed = changed.silent_after_s != a->s.silent_after_s ||
                                            changed.trap_every_s != a->s.trap_every_s ||
                                            changed.flap_s != a->s.flap_s;
                a->s = changed;
                if (a->s.ip != old_ip)
                    ChangeAddress(*a, old_ip);
                // Timers restart from now only when one of their periods changed, and a period of
                // 0 turns that timer off. Changes to other settings leave running timers alone.
                if (timers_changed) {
                    a->rt.silent_from =
                        a->s.silent_after_s ? now + Millis{a->s.silent_after_s} * 1000 : 0;
                    a->rt.next_trap_at =
                        a->s.trap_every_s ? now + Millis{a->s.trap_every_s} * 1000 : 0;
                    a->rt.next_flap_at = a->s.flap_s ? now + Millis{a->s.flap_s} * 1000 : 0;
                }
            }
        } else {
            error = "unknown command";
        }
        if (!error.empty())
            break;
    }
    Say(error.empty() ? "CTL " + std::string(line)
                      : "CTL-ERROR " + error + ": " + std::string(line));
    return true;
}

} // namespace kestrel::sim
