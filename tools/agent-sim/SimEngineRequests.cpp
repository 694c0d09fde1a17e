/*
 * Receives datagrams on the agent port, decides which agents hear each one, and builds their
 * answers. A datagram sent to an agent's own address goes to that agent alone. A limited-broadcast
 * or multicast datagram goes to every answering agent on the card it arrived by. HandleRequest
 * then acts on the command. Set and trigger requests are stored together with their reply, so a
 * repeat within dedup_ms is answered again without being applied a second time. Every answer
 * passes through Reply, which applies header misbehaviour, reports what actually leaves and hands
 * it to the shaper.
 */
#include "SimEngine.h"

#include "AgentReply.h"
#include "Misbehaviour.h"
#include "ReportText.h"
#include "SetRequest.h"

#include "protocol/seams/Seams.h"
#include "protocol/wire/Ipv4Text.h"

#include <net/if.h>

namespace kestrel::sim {

// Datagrams on the agent port: discovery, poll, set and upgrade trigger, and
// how the agents answer them.

void SimEngine::OnAgentDatagram(std::span<const uint8_t> bytes, uint32_t src, uint16_t src_port,
                                uint32_t dst, Millis now, int card) {
    now_ = now;
    // A datagram shorter than a header is reported and dropped before any agent sees it.
    if (bytes.size() < kHeaderSize) {
        Say("BAD from=" + Endpoint(src, src_port) + " to=" + FormatIpv4(dst) +
            " len=" + std::to_string(bytes.size()) + " reason=short");
        return;
    }
    const PacketHeader h = DecodeHeader(bytes);
    Say("RX " + CommandName(h.command) + " from=" + Endpoint(src, src_port) +
        " to=" + FormatIpv4(dst) + " len=" + std::to_string(bytes.size()) +
        " seq=" + std::to_string(h.sequence));

    // A datagram addressed to an agent's own address reaches only that agent, with group false,
    // whatever card it came by.
    if (Agent* one = FindByIp(dst)) {
        if (!one->Answers(now)) {
            Say("SILENT " + FormatIpv4(one->s.ip) + ' ' + CommandName(h.command));
            return;
        }
        HandleRequest(*one, h, bytes, src, src_port, false, now);
        return;
    }
    // Any other destination that is neither the limited broadcast address nor the multicast group
    // is ignored after the RX line.
    if (dst != kLimitedBroadcast && dst != options_.multicast_group)
        return;
    // Everyone on the LAN hears it. Index loop: a set may change addresses.
    for (std::size_t i = 0; i < agents_.size(); ++i) {
        // An agent with no link is always reached, and so is every agent when the card is unknown
        // (0). if_nametoindex returns 0 for an interface name it does not know, so an agent with
        // such a link is skipped whenever the card is known.
        Agent& a = agents_[i];
        // An agent behind another card of the workstation never sees it.
        if (!a.s.link.empty() && card != 0 &&
            static_cast<unsigned>(card) != if_nametoindex(a.s.link.c_str()))
            continue;
        if (!a.Answers(now)) {
            Say("SILENT " + FormatIpv4(a.s.ip) + ' ' + CommandName(h.command));
            continue;
        }
        HandleRequest(a, h, bytes, src, src_port, true, now);
    }
}

void SimEngine::HandleRequest(Agent& a, const PacketHeader& h, std::span<const uint8_t> bytes,
                              uint32_t src, uint16_t src_port, bool group, Millis now) {
    switch (h.command) {
    case CMD_DISCOVERY:
    case CMD_POLL: {
        // Discovery and poll both answer with the full state. An agent in its loader answers with
        // only a header, as LOADER_REPLY. The paced flag follows group.
        const uint16_t command = h.command == CMD_DISCOVERY ? CMD_DISCOVERY_REPLY : kCmdPollReply;
        if (a.s.loader)
            Reply(a, a.s.ip, src, src_port,
                  BuildHeaderReply(a.s, CMD_LOADER_REPLY, STATUS_OK, h.sequence), CMD_LOADER_REPLY,
                  STATUS_OK, h.sequence, group);
        else
            Reply(a, a.s.ip, src, src_port, BuildStateReply(a.s, command, STATUS_OK, h.sequence),
                  command, STATUS_OK, h.sequence, group);
        return;
    }
    case CMD_SET:
    case CMD_UNICAST_SET:
        // Only the agent whose MAC is in the header acts on a set or trigger. Other agents stay
        // quiet, even on a broadcast.
        if (h.mac == a.s.mac)
            HandleSet(a, h, bytes, src, src_port, now);
        return;
    case CMD_UPGRADE_TRIGGER:
        if (h.mac == a.s.mac)
            HandleTrigger(a, h, bytes, src, src_port, now);
        return;
    default:
        // A command the agent does not know, aimed at it alone.
        if (!group && (h.mac == a.s.mac || h.mac == MacBytes{})) {
            const uint16_t command = static_cast<uint16_t>(h.command + 1);
            Reply(a, a.s.ip, src, src_port,
                  BuildHeaderReply(a.s, command, STATUS_COMMAND_ERROR, h.sequence), command,
                  STATUS_COMMAND_ERROR, h.sequence, false);
        }
        return;
    }
}

void SimEngine::HandleSet(Agent& a, const PacketHeader& h, std::span<const uint8_t> bytes,
                          uint32_t src, uint16_t src_port, Millis now) {
    // The address the request reached. A set may change a.s.ip, but the answer still leaves from
    // this address.
    const uint32_t answered_from = a.s.ip;
    const uint16_t command = h.command == CMD_SET ? CMD_SET_REPLY : CMD_UNICAST_SET_REPLY;
    // A set answer lost on the way, as far as the utility can tell.
    if (a.s.set_silent && !(h.sub_version == 1 && h.interface_version == 3)) {
        // A DHCP refresh (sub-version 1 with interface version 3) is exempt, so set_silent only
        // drops the other sets.
        Say("SILENT " + FormatIpv4(a.s.ip) + ' ' + CommandName(h.command));
        return;
    }
    const std::vector<uint8_t> request(bytes.begin(), bytes.end());
    // A repeat is the same bytes from the same source within dedup_ms. It gets the stored reply,
    // with the stored command and status. Reply still applies header misbehaviour to it again.
    if (a.rt.last_request == request && a.rt.last_request_from == src &&
        now - a.rt.last_request_at < options_.dedup_ms) {
        // The same request again (its broadcast and multicast copies): the
        // same answer, nothing applied twice.
        const PacketHeader last = DecodeHeader(a.rt.last_reply);
        Reply(a, answered_from, src, src_port, a.rt.last_reply, last.command, last.ReplyStatus(),
              last.sequence, false);
        return;
    }

    std::vector<uint8_t> reply;
    int status = STATUS_OK;
    // An agent in its loader answers every set with only a LOADER_REPLY header and applies
    // nothing.
    if (a.s.loader) {
        reply = BuildHeaderReply(a.s, CMD_LOADER_REPLY, STATUS_OK, h.sequence);
        Say("SET " + FormatIpv4(a.s.ip) + " kind=loader status=0");
    } else if (h.protocol_version != kProtocolVersion) {
        status = STATUS_PROTOCOL_VERSION_ERROR;
        reply = BuildHeaderReply(a.s, command, status, h.sequence);
        Say("SET " + FormatIpv4(a.s.ip) + " kind=version status=" + std::to_string(status));
    } else {
        // The body after the header is parsed according to the agent's own interface version.
        const SetRequest r = ParseSetRequest(bytes.subspan(kHeaderSize), a.s.interface_version);
        if (h.sub_version == 1 && h.interface_version == 3) {
            status = ApplyDhcpRefresh(a.s, r);
            Say("SET " + FormatIpv4(a.s.ip) +
                " kind=dhcp-refresh status=" + std::to_string(status));
        } else {
            const uint32_t old_ip = a.s.ip;
            const SetOutcome outcome =
                ApplySetRequest(a.s, r, [this](uint32_t ip) { return by_ip_.count(ip) != 0; });
            status = outcome.status;
            // The index is updated at once, so later datagrams, and the rest of a broadcast loop,
            // find the agent at its new address.
            if (a.s.ip != old_ip)
                ChangeAddress(a, old_ip);
            Say("SET " + FormatIpv4(answered_from) + " kind=config status=" +
                std::to_string(status) + " applied=" + Joined(outcome.applied) +
                " refused=" + Joined(outcome.refused) + " now=" + FormatIpv4(a.s.ip));
        }
        // Replies that the utility stores carry the new state.
        if (status == STATUS_OK || status == STATUS_DHCP_REFRESH_FAIL)
            reply = BuildStateReply(a.s, command, status, h.sequence);
        else
            reply = BuildHeaderReply(a.s, command, status, h.sequence);
    }
    // The request and reply are stored before sending, so an identical request within dedup_ms
    // replays this reply whatever its status was.
    a.rt.last_request = request;
    a.rt.last_request_from = src;
    a.rt.last_request_at = now;
    a.rt.last_reply = reply;
    // The command and status are read back from the built reply, because the loader branch sends
    // LOADER_REPLY instead of command.
    const PacketHeader sent = DecodeHeader(reply);
    Reply(a, answered_from, src, src_port, std::move(reply), sent.command, sent.ReplyStatus(),
          h.sequence, false);
}

void SimEngine::HandleTrigger(Agent& a, const PacketHeader& h, std::span<const uint8_t> bytes,
                              uint32_t src, uint16_t src_port, Millis now) {
    const std::vector<uint8_t> request(bytes.begin(), bytes.end());
    // Triggers use the same last_request slot as sets, so a trigger and a set each replace the
    // other's stored request.
    if (a.rt.last_request == request && a.rt.last_request_from == src &&
        now - a.rt.last_request_at < options_.dedup_ms) {
        Reply(a, a.s.ip, src, src_port, a.rt.last_reply, CMD_UPGRADE_TRIGGER_REPLY,
              DecodeHeader(a.rt.last_reply).ReplyStatus(), h.sequence, false);
        return;
    }
    const SetRequest r = ParseSetRequest(bytes.subspan(kHeaderSize), a.s.interface_version);
    // A missing password fails the same way as a wrong one. Only a matching password arms the
    // agent, for trigger_valid_ms from now.
    const bool good = r.password && *r.password == a.s.password;
    const int status = good ? STATUS_OK : STATUS_PASSWORD_ERROR;
    if (good)
        a.rt.armed_until = now + options_.trigger_valid_ms;
    Say("TRIGGER " + FormatIpv4(a.s.ip) + " status=" + std::to_string(status));
    std::vector<uint8_t> reply =
        good ? BuildStateReply(a.s, CMD_UPGRADE_TRIGGER_REPLY, status, h.sequence)
             : BuildHeaderReply(a.s, CMD_UPGRADE_TRIGGER_REPLY, status, h.sequence);
    a.rt.last_request = request;
    a.rt.last_request_from = src;
    a.rt.last_request_at = now;
    a.rt.last_reply = reply;
    Reply(a, a.s.ip, src, src_port, std::move(reply), CMD_UPGRADE_TRIGGER_REPLY, status, h.sequence,
          false);
}

void SimEngine::Reply(const Agent& a, uint32_t from, uint32_t to, uint16_t port,
                      std::vector<uint8_t> bytes, uint16_t command, int status, uint16_t sequence,
                      bool paced) {
    // Misbehaviour may rewrite the header, so the report line reads the status and sequence back
    // from the bytes. A reply shorter than a header keeps the values that were passed in.
    MisbehaveInHeader(bytes, a.s);
    if (bytes.size() >= kHeaderSize) {
        // What actually leaves, after status= and wrong_seq=.
        const PacketHeader sent = DecodeHeader(bytes);
        status = sent.ReplyStatus();
        sequence = sent.sequence;
    }
    Say("REPLY " + FormatIpv4(a.s.ip) + ' ' + CommandName(command) + " status=" +
        std::to_string(status) + " seq=" + std::to_string(sequence) + " to=" + Endpoint(to, port));
    // from is the address the request reached, which can differ from a.s.ip after a set has
    // changed the agent's address.
    Shape(a, {Channel::Agent, from, to, port, std::move(bytes), paced});
}

} // namespace kestrel::sim
