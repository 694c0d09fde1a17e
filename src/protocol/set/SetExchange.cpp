/*
 * Keeps the bookkeeping of set requests and upgrade triggers that await an answer, and builds and
 * sends set requests. BuildSetRequest records the pending MAC and sequence that SettleSetRequest
 * later matches replies against, and SendSetRequest adds the address the answer must come from.
 * Pending triggers are kept per MAC, each with its address and sequence, until a matching reply
 * takes it.
 */
#include "protocol/set/SetExchange.h"

#include "protocol/polling/PollAccounting.h"
#include "protocol/set/TargetSend.h"
#include "protocol/wire/PacketHeader.h"

#include <algorithm>

namespace kestrel {

void SetExchange::ExpectTrigger(std::string_view mac, uint32_t ip, uint16_t trigger_sequence) {
    // Forgetting first keeps at most one pending trigger per MAC, so a new trigger replaces the
    // old one's address and sequence.
    ForgetTrigger(mac);
    pending_triggers.push_back({std::string(mac), ip, trigger_sequence});
}

bool SetExchange::TakeTrigger(std::string_view mac, uint32_t sender, uint16_t reply_sequence) {
    const auto it =
        std::find_if(pending_triggers.begin(), pending_triggers.end(), [&](const auto& t) {
            // An empty MAC never matches, and the MAC, sender and sequence must all agree.
            return !mac.empty() && t.mac == mac && t.ip == sender && t.sequence == reply_sequence;
        });
    if (it == pending_triggers.end())
        return false;
    pending_triggers.erase(it);
    return true;
}

void SetExchange::ForgetTrigger(std::string_view mac) {
    std::erase_if(pending_triggers, [&](const auto& t) { return t.mac == mac; });
}

std::optional<SetAnswer> SettleSetRequest(SetExchange& exchange, const SetReply& reply) {
    if (reply.command != CMD_SET_REPLY && reply.command != CMD_UNICAST_SET_REPLY)
        return std::nullopt;
    // Anyone on the LAN could send a reply with the agent's MAC, and a
    // broadcast request's replies come with every number.
    if (!exchange.AnswerFrom(reply.sender_ip) || reply.sequence != exchange.pending_sequence)
        return std::nullopt;
    // An empty MAC or an address of 0 means nothing is pending; an agent that
    // reports 0.0.0.0 (say, after switching to DHCP) must not match it.
    const bool mac_matches =
        !exchange.pending_mac.empty() && exchange.pending_mac == reply.mac_text;
    const bool ip_matches = reply.status == STATUS_OK && exchange.pending_ip != 0 &&
                            exchange.pending_ip == reply.reported_ip;
    if (!mac_matches && !ip_matches)
        return std::nullopt;
    // Only success clears the pending request here; a refusal is returned with the agent's status
    // and leaves the request pending.
    switch (reply.status) {
    case STATUS_OK:
        exchange.ClearPending();
        return SetAnswer{SetAnswer::Kind::Succeeded, 0};
    case STATUS_PASSWORD_ERROR:
        return SetAnswer{SetAnswer::Kind::PasswordError, reply.status};
    case STATUS_DHCP_REFRESH_FAIL:
        return SetAnswer{SetAnswer::Kind::DhcpRefreshFailed, reply.status};
    default:
        return SetAnswer{SetAnswer::Kind::Refused, reply.status};
    }
}

std::vector<uint8_t> BuildSetRequest(SetExchange& exchange, const ProtocolSettings& settings,
                                     AgentList list, SetVariant variant,
                                     const SetPayload& payload) {
    const DeviceRecord& working = payload.working;
    // The buffer starts as kMaxDatagram zeroed bytes and is cut to the header plus the encoded
    // fields at the end.
    std::vector<uint8_t> datagram(kMaxDatagram, 0);
    const TargetedRequest request{
        .command = list == AgentList::Monitor ? CMD_UNICAST_SET : CMD_SET,
        .mac = TargetMac(working),
        .utility_id = settings.utility_id,
        .sequence = exchange.sequence,
        .dhcp_refresh = variant == SetVariant::DhcpRefresh,
    };
    BuildTargetedHeader(std::span<uint8_t, kHeaderSize>(datagram.data(), kHeaderSize), request);
    // The pending sequence is the exchange's current one, the same as in the header; nothing here
    // advances it.
    exchange.pending_mac = FieldText(working.mac_text);
    exchange.pending_sequence = exchange.sequence;

    const std::span<uint8_t> fields = std::span(datagram).subspan(kHeaderSize);
    std::size_t length = 0;
    switch (variant) {
    case SetVariant::Configuration:
        length = EncodeSetFields(fields, working, payload.dhcp_change, exchange.pending_ip);
        break;
    case SetVariant::DhcpRefresh:
        // A DHCP refresh sends the configuration fields with DHCP switched on, together with the
        // header's refresh flag.
        length = EncodeSetFields(fields, working, DhcpChange::SwitchOn, exchange.pending_ip);
        break;
    case SetVariant::Password:
        length = EncodePasswordFields(fields, working);
        break;
    }
    datagram.resize(kHeaderSize + length);
    return datagram;
}

std::optional<SendFailure> SendSetRequest(const SetLink& link, const ChosenAgent& agent,
                                          SetVariant variant, const SetPayload& payload) {
    const std::vector<uint8_t> datagram =
        BuildSetRequest(link.exchange, link.settings, agent.list, variant, payload);
    DeviceRecord& target = agent.Record(link.tables);
    // Its answer comes from the address the agent has now; a new one in the
    // request is only its future address.
    link.exchange.answer_from = target.ip;
    // A monitored agent is sent to at its own address and accounted one poll; for a discovery
    // agent the address stays 0 and every monitored agent is accounted a poll.
    uint32_t ip = 0;
    if (agent.in_monitor()) {
        AccountPoll(target);
        ip = target.ip;
    } else {
        AccountAllPolls(link.tables.monitor);
    }
    if (SendToTarget(link.sender, link.settings, agent.in_monitor(), ip, datagram))
        return std::nullopt;
    const int error = link.sender.LastSendError();
    // The kind separates sends to discovery agents from unicasts, and among unicasts a password
    // change from any other set.
    if (!agent.in_monitor())
        return SendFailure{SendKind::SetBroadcast, error};
    return SendFailure{
        variant == SetVariant::Password ? SendKind::PasswordUnicast : SendKind::SetUnicast, error};
}

} // namespace kestrel
