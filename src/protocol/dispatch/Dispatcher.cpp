/*
 * Turns each received datagram into a stored agent record or an event. DispatchDatagram checks the
 * utility ID, sub-version, protocol version, sequence and status, then hands what passes to
 * StoreReply, StoreHeaderOnlyReply or the trap handler. Each datagram fills a fresh staging
 * record; the store paths mark it as answering and put it in the monitor table when it is listed
 * there, otherwise in the discovery table keyed by MAC. The set exchange's sequence is shared with
 * whatever sends set and trigger requests. List selection is saved before a row is rewritten and
 * restored afterwards, and every stored agent is reported to ProtocolEvents.
 */
#include "protocol/dispatch/Dispatcher.h"

#include "protocol/wire/Ipv4Text.h"
#include "protocol/wire/PacketHeader.h"
#include "protocol/wire/TlvCodec.h"

#include <string_view>

namespace kestrel {

namespace {

// Marks the staging record as a live, answering agent before it is stored.
void MarkAnswering(DeviceRecord& staging, uint32_t utility_id, int32_t row_state,
                   int32_t status_image) {
    staging.row_state = row_state;
    staging.utility_id = utility_id;
    staging.status_image = status_image;
    staging.missed_polls = 0;
    staging.reply_flag = kReplied;
}

// Every mask word is cleared; interface version 1 then sets the low nine bits of the first word,
// version 2 the low ten, and any other version leaves the mask empty.
void PresetFieldMask(DeviceRecord& staging) {
    for (uint32_t& word : staging.field_mask)
        word = 0;
    if (staging.interface_version == 1)
        staging.field_mask[0] = 0x1FF;
    else if (staging.interface_version == 2)
        staging.field_mask[0] = 0x3FF;
}

// Places the record at index i of the table. i == count() appends, and count
// grows before the row is shown, so the list hook always sees it in use.
// A new slot has no DHCP state worth keeping (its zero would read as
// "disabled"), so only a record already in use is merged into.
void PutRecord(DeviceTable& table, int i, const DeviceRecord& staging, bool merge) {
    if (i == table.count())
        table.Append(staging);
    else if (merge)
        MergeReplyRecord(table.records[i], staging);
    else
        table.records[i] = staging;
}

} // namespace

// The whole source replaces the destination; only an unreported DHCP state from an interface
// version 2 or later agent is taken back from the old record. Example: destination state 1 and
// source kDhcpNotReported at version 2 keep 1; the same source at version 1 leaves
// kDhcpNotReported.
void MergeReplyRecord(DeviceRecord& destination, const DeviceRecord& source) {
    const uint16_t kept_dhcp = destination.dhcp_state;
    destination = source;
    if (source.dhcp_state == kDhcpNotReported && source.interface_version >= 2)
        destination.dhcp_state = kept_dhcp;
}

Dispatcher::Dispatcher(const ProtocolSettings& settings, SetExchange& exchange,
                       DeviceTables& tables, ListHooks& lists, ProtocolEvents& events,
                       TrapHandler* traps)
    : settings_(settings), exchange_(exchange), tables_(tables), lists_(lists), events_(events),
      traps_(traps) {}

void Dispatcher::DispatchDatagram(std::span<const uint8_t> datagram, uint32_t sender_ip) {
    // Bytes past kMaxDatagram are ignored.
    if (datagram.size() > kMaxDatagram)
        datagram = datagram.first(kMaxDatagram);
    // A datagram of kHeaderSize bytes or fewer yields an empty field area.
    const std::span<const uint8_t> after_header =
        datagram.size() > kHeaderSize ? datagram.subspan(kHeaderSize) : std::span<const uint8_t>{};

    // A fresh staging record for every datagram: nothing leaks from the last
    // one, and a message box that lets another datagram in cannot disturb it.
    DeviceRecord staging = ZeroRecord();
    // kDhcpNotReported lets MergeReplyRecord tell a DHCP state the agent left out from one it
    // reported.
    staging.dhcp_state = kDhcpNotReported;
    staging.group_interval = -1;

    const PacketHeader header = DecodeHeader(datagram);
    const int status = header.ReplyStatus();
    // The MAC text is written before any check, so mac_text, a view into staging, is valid for
    // every event below, including drops.
    SetFieldText(staging.mac_text, FormatMacText(header.mac));
    const std::string_view mac_text = FieldText(staging.mac_text);

    if (header.utility_id != settings_.utility_id) {
        // The reason depends only on length: a datagram shorter than a header is Short, and a full
        // header with another utility ID is ForeignUtility.
        events_.OnDatagramDropped(datagram.size() < kHeaderSize ? DropReason::Short
                                                                : DropReason::ForeignUtility);
        return;
    }

    const Origin origin{sender_ip, header.command, header.sequence};
    staging.protocol_version = header.protocol_version;
    staging.interface_version = header.interface_version;
    PresetFieldMask(staging);

    staging.sub_version = header.sub_version;
    if (header.sub_version != 1) {
        events_.OnDatagramDropped(DropReason::SubVersion);
        return;
    }

    SetFieldText(staging.ip_text, FormatIpv4(sender_ip));
    staging.ip = sender_ip;

    // Replies in another protocol version, and loader replies, are stored from the header alone;
    // their field area is never decoded.
    if (header.protocol_version != kProtocolVersion) {
        StoreHeaderOnlyReply(staging, HeaderOnlyKind::OtherProtocolVersion, origin);
        return;
    }
    if (header.command == CMD_LOADER_REPLY) {
        StoreHeaderOnlyReply(staging, HeaderOnlyKind::Loader, origin);
        return;
    }

    if (header.command == CMD_DISCOVERY_REPLY)
        events_.OnDiscoveryReply(mac_text);

    // A trigger reply the exchange takes as its own moves the sequence on only when it carries the
    // current value; a trigger reply it does not take goes on to the stale-sequence check below.
    if (header.command == CMD_UPGRADE_TRIGGER_REPLY &&
        exchange_.TakeTrigger(mac_text, sender_ip, header.sequence)) {
        if (header.sequence == exchange_.sequence)
            ++exchange_.sequence;
    } else if (header.command == CMD_SET_REPLY || header.command == CMD_UPGRADE_TRIGGER_REPLY) {
        // Both copies of a request sent by broadcast and multicast carry the
        // same sequence; only the first reply counts.
        if (header.sequence != exchange_.sequence) {
            // Example: with sequence 7, the first reply carrying 7 passes and moves the sequence
            // to 8; the other copy's reply, still carrying 7, ends here.
            events_.OnDatagramDropped(DropReason::StaleSequence);
            return;
        }
        ++exchange_.sequence;
    }

    // A non-OK status is reported and may settle a pending set. Only a DHCP refresh failure still
    // stores the fields, plain rather than merged, and without confirming a set.
    if (status != STATUS_OK) {
        events_.OnStatusReply({header.command, status, std::string(mac_text), sender_ip});
        if (const std::optional<SetAnswer> answer = SettleSetRequest(
                exchange_, {header.command, status, mac_text, sender_ip, header.sequence, 0}))
            events_.OnSetAnswered(*answer);
        if (status == STATUS_DHCP_REFRESH_FAIL)
            StoreReply(after_header, staging, StoreMode::Plain, origin);
        return;
    }

    // An OK trigger reply has nothing to store.
    if (header.command == CMD_UPGRADE_TRIGGER_REPLY) {
        events_.OnTriggerAcknowledged(mac_text);
        return;
    }

    staging.reply_command = header.command;

    // The handler receives the staging record as filled so far; with no handler the trap is
    // dropped.
    if (header.command == CMD_TRAP) {
        if (traps_)
            traps_->HandleTrap(after_header, staging);
        return;
    }

    StoreReply(after_header, staging, StoreMode::Merge, origin);
}

void Dispatcher::StoreReply(std::span<const uint8_t> tlv_area, DeviceRecord& staging,
                            StoreMode mode, const Origin& origin) {
    const bool merge = mode == StoreMode::Merge;
    // Saved before any row is rewritten; it is restored only on the paths that store something.
    const SelectionMemo selection = lists_.RememberSelection();

    // A reported TLV_IP_ADDRESS replaces the sender address, so the lookups
    // below use the address the agent says it has.
    DecodeReplyFields(tlv_area, staging);
    const DeviceTable& monitor = tables_.monitor;

    AgentStored stored;
    // The IP lookup runs before the MAC lookup, so a monitor record holding the reported address
    // is updated even when another record has this MAC.
    if (const FindResult by_ip =
            FindMonitorRecord(monitor, FieldText(staging.ip_text), KeyKind::Ip);
        by_ip.found) {
        stored = StoreInMonitor(by_ip.index, staging, merge, kImageNone, origin);
    } else if (const FindResult by_mac =
                   FindMonitorRecord(monitor, FieldText(staging.mac_text), KeyKind::Mac);
               by_mac.found) {
        // Same agent under a new address: an agent declared not alive keeps
        // its image until the next alive check.
        const bool not_alive = monitor.records[by_mac.index].status_image == kImageNotAlive;
        stored = StoreInMonitor(by_mac.index, staging, merge,
                                not_alive ? kImageNotAlive : kImageNone, origin);
    } else if (const std::optional<AgentStored> listed = StoreInDiscovery(staging, merge, origin)) {
        stored = *listed;
    } else {
        // The discovery table is full: nothing is stored and no store event follows.
        return;
    }

    // Only merged replies confirm a pending set; the plain DHCP-refresh-failure store does not.
    if (mode == StoreMode::Merge)
        ConfirmPendingSet(staging, origin);

    lists_.RestoreSelection(selection);
    events_.OnAgentStored(stored);
    ReportBack(stored);
}

void Dispatcher::ConfirmPendingSet(const DeviceRecord& staging, const Origin& origin) {
    // The match uses the command this reply answers and the IP the agent now reports; nothing is
    // announced when no pending request settles.
    const std::optional<SetAnswer> answer =
        SettleSetRequest(exchange_, {staging.reply_command, STATUS_OK, FieldText(staging.mac_text),
                                     origin.sender_ip, origin.sequence, staging.ip});
    if (!answer)
        return;
    events_.OnSetConfirmed({std::string(FieldText(staging.mac_text)), staging.ip});
    events_.OnSetAnswered(*answer);
}

void Dispatcher::StoreHeaderOnlyReply(DeviceRecord& staging, HeaderOnlyKind kind,
                                      const Origin& origin) {
    // Header-only replies are looked up in the monitor table by IP alone and are never merged.
    if (kind == HeaderOnlyKind::Loader)
        staging.agent_mode = AGENT_MODE_LOADER;
    // Rewriting a monitor row rebuilds it; keep the operator's selection.
    const SelectionMemo selection = lists_.RememberSelection();
    AgentStored stored;
    if (const FindResult by_ip =
            FindMonitorRecord(tables_.monitor, FieldText(staging.ip_text), KeyKind::Ip);
        by_ip.found) {
        stored = StoreInMonitor(by_ip.index, staging, false, kImageNone, origin);
    } else if (const std::optional<AgentStored> listed = StoreInDiscovery(staging, false, origin)) {
        stored = *listed;
    } else {
        return;
    }
    lists_.RestoreSelection(selection);
    events_.OnAgentStored(stored);
    ReportBack(stored);
}

void Dispatcher::ReportBack(const AgentStored& stored) {
    // Only a monitor record that was not alive before this reply, and is still in use, is
    // announced as back.
    if (!stored.back || stored.list != AgentList::Monitor || !tables_.monitor.InUse(stored.index))
        return;
    const DeviceRecord& r = tables_.monitor.records[static_cast<std::size_t>(stored.index)];
    events_.OnAgentBack({stored.index, std::string(FieldText(r.ip_text)),
                         std::string(FieldText(r.mac_text)), AgentBack::Cause::Reply});
}

AgentStored Dispatcher::StoreInMonitor(int index, DeviceRecord& staging, bool merge,
                                       int32_t status_image, const Origin& origin) {
    DeviceTable& monitor = tables_.monitor;
    // This must be read before MarkAnswering and PutRecord overwrite row_state, or a returning
    // agent would never count as back.
    const bool back = monitor.records[index].row_state == kRowNotAlive;
    MarkAnswering(staging, settings_.utility_id, kRowKnown, status_image);
    PutRecord(monitor, index, staging, merge);
    lists_.RefreshMonitorRow(index);
    return AgentStored{.list = AgentList::Monitor,
                       .index = index,
                       .added = false,
                       .back = back,
                       .command = origin.command,
                       .sender_ip = origin.sender_ip};
}

std::optional<AgentStored> Dispatcher::StoreInDiscovery(DeviceRecord& staging, bool merge,
                                                        const Origin& origin) {
    DeviceTable& discovery = tables_.discovery;
    const FindResult slot =
        FindDiscoveryRecord(discovery, FieldText(staging.mac_text), KeyKind::Mac);
    // An index at or past capacity means the table has no room for this MAC.
    if (slot.index >= kTableCapacity) {
        ReportTableFull();
        return std::nullopt;
    }
    // A MAC seen for the first time is marked kRowNew and reported as added; a repeat is
    // kRowKnown.
    MarkAnswering(staging, settings_.utility_id, slot.found ? kRowKnown : kRowNew, kImageNone);
    PutRecord(discovery, slot.index, staging, merge);
    lists_.RefreshDiscoveryRow(slot.index);
    return AgentStored{.list = AgentList::Discovery,
                       .index = slot.index,
                       .added = !slot.found,
                       .back = false,
                       .command = origin.command,
                       .sender_ip = origin.sender_ip};
}

void Dispatcher::ReportTableFull() {
    // Set before reporting: a modal box lets further replies in.
    if (tables_.discovery.full_reported)
        return;
    tables_.discovery.full_reported = true;
    events_.OnDiscoveryTableFull();
}

} // namespace kestrel
