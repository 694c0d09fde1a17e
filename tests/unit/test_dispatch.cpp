/*
 * Checks the Dispatcher, which takes one received datagram with its sender's address and checks
 * the 40-byte header: the utility id, the sub-version, and the sequence of set and trigger
 * replies. A datagram that passes is then reported as a status, handed to the trap handler,
 * counted as a trigger acknowledgement, or merged into a discovery or monitor record; one that
 * fails is dropped with a counted reason. DispatchTest wires a Dispatcher to one CoreState
 * (settings, exchange, tables), to FakeListHooks that mirror the shown rows and log their calls,
 * and to RecordingEvents that log every reported event in order. Datagrams are built with
 * Reply::Build and the Tlv helpers. Later tests cover a datagram dispatched while an event is
 * being reported, a full table, every truncated prefix, and random input.
 */
#include "protocol/dispatch/Dispatcher.h"

#include "protocol/wire/Ipv4Text.h"
#include "protocol/wire/PacketHeader.h"
#include "protocol/wire/TlvCodec.h"
#include "protocol/words/OutcomeWords.h"
#include "support/CoreState.h"
#include "support/FakeListHooks.h"
#include "support/RecordingEvents.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

using namespace kestrel;

namespace kestrel {

// Readable failures for the events.
void PrintTo(const AgentStored& s, std::ostream* os) {
    *os << (s.list == AgentList::Monitor ? "monitor " : "discovery ") << s.index
        << (s.added ? " added" : "") << (s.back ? " back" : "") << " command " << s.command
        << " from " << std::hex << s.sender_ip << std::dec;
}
// Google Test finds these PrintTo overloads by argument-dependent lookup, which is why they sit in
// namespace kestrel beside the event types rather than in the anonymous namespace.
void PrintTo(const StatusReply& r, std::ostream* os) {
    *os << "command " << r.command << " status " << r.status << " " << r.mac_text << " from "
        << std::hex << r.ip << std::dec;
}
void PrintTo(const SetConfirmation& c, std::ostream* os) {
    *os << c.mac_text << " at " << std::hex << c.ip << std::dec;
}

} // namespace kestrel

namespace {

using Bytes = std::vector<uint8_t>;

// The fixture puts this id into the settings, and the default Reply carries it; a reply carrying
// any other id is dropped as ForeignUtility.
constexpr uint32_t kUtilityId = 0x4B455354;
constexpr uint32_t kSender = 0xC612000A; // 198.18.0.10
// The same MAC as six bytes in the header and, in kMacText, as the twelve lowercase hex digits
// that records and events hold.
const MacBytes kMac = {0x00, 0x11, 0x22, 0x33, 0x44, 0xaa};
constexpr const char* kMacText = "0011223344aa";

// Header fields of a received datagram, written byte by byte at the offsets
// of the wire layout.
struct Reply {
    // The defaults form a discovery reply that passes every header check: protocol 2, sub-version
    // 1, interface 2, status 0 and the test's utility id.
    uint16_t protocol_version = 2;
    uint16_t sub_version = 1;
    MacBytes mac = kMac;
    uint16_t interface_version = 2;
    uint16_t command = CMD_DISCOVERY_REPLY;
    uint16_t status = 0;
    uint32_t utility_id = kUtilityId;
    uint16_t sequence = 0;
    Bytes fields;

    // Writes 16-bit fields big-endian: protocol at 0, sub-version at 2, MAC at 4 to 9, interface
    // at 10, command at 12, status at 14, the utility id as two halves at 16 and 18, and sequence
    // at 26. Bytes 20 to 25 and 28 to 39 stay zero, and the TLV fields follow byte 40.
    Bytes Build() const {
        Bytes b(40, 0);
        auto put16 = [&b](std::size_t at, uint16_t v) {
            b[at] = static_cast<uint8_t>(v >> 8);
            b[at + 1] = static_cast<uint8_t>(v);
        };
        put16(0, protocol_version);
        put16(2, sub_version);
        for (std::size_t i = 0; i < 6; ++i)
            b[4 + i] = mac[i];
        put16(10, interface_version);
        put16(12, command);
        put16(14, status);
        // The high half goes first, so the four bytes at 16 to 19 read as one big-endian 32-bit
        // id.
        put16(16, static_cast<uint16_t>(utility_id >> 16));
        put16(18, static_cast<uint16_t>(utility_id));
        put16(26, sequence);
        b.insert(b.end(), fields.begin(), fields.end());
        return b;
    }
};

// Type and length are both big-endian, and the length counts the 4-byte head. A 4-byte address
// therefore gives length 8, as in the literal datagram below (0x00, 0x04, 0x00, 0x08, then four
// bytes).
Bytes Tlv(uint16_t type, const Bytes& value) {
    const auto length = static_cast<uint16_t>(value.size() + 4);
    Bytes b = {static_cast<uint8_t>(type >> 8), static_cast<uint8_t>(type),
               static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)};
    b.insert(b.end(), value.begin(), value.end());
    return b;
}

Bytes TextTlv(uint16_t type, const std::string& text) {
    return Tlv(type, Bytes(text.begin(), text.end()));
}

// Concatenates TLVs in the given order, so a test controls which field comes last.
Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// Gives a distinct MAC per number, with n in the last two bytes. MacNo(5) is shown as
// "020000000005" and MacNo(0xff) as "0200000000ff".
MacBytes MacNo(int n) {
    return {0x02, 0x00, 0x00, 0x00, static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)};
}

// Holds a copy of what the handler received. The span handed to HandleTrap does not own its bytes,
// so it is turned into a vector at once.
struct RecordedTrap {
    Bytes fields;
    DeviceRecord staging;
};

class FakeTrapHandler : public TrapHandler {
public:
    std::vector<RecordedTrap> traps;
    void HandleTrap(std::span<const uint8_t> fields, const DeviceRecord& staging) override {
        traps.push_back({Bytes(fields.begin(), fields.end()), staging});
    }
};

class DispatchTest : public ::testing::Test {
protected:
    // Every reply must carry kUtilityId to pass the header check, so it is set before any datagram
    // is dispatched.
    DispatchTest() { state.settings.utility_id = kUtilityId; }

    // After every datagram it checks that the hooks logged no fault and that each mirror has
    // exactly one row per record in use, so rows and records stay in step.
    void Dispatch(const Bytes& datagram, uint32_t sender = kSender) {
        dispatcher.DispatchDatagram(datagram, sender);
        // The message after << is evaluated only when the expectation fails, so front() is never
        // called on an empty list.
        EXPECT_TRUE(hooks.faults.empty()) << hooks.faults.front();
        EXPECT_EQ(hooks.discovery_rows.size(),
                  static_cast<std::size_t>(state.tables.discovery.count()));
        EXPECT_EQ(hooks.monitor_rows.size(),
                  static_cast<std::size_t>(state.tables.monitor.count()));
    }

    // A monitored agent, as the Remote IP dialog or a move would leave it,
    // with its row already shown.
    DeviceRecord& AddMonitored(const std::string& ip_text, const std::string& mac_text,
                               int32_t status_image = kImageNone) {
        // Append puts the new record at index count() - 1, which is where the reference is taken.
        state.tables.monitor.Append(ZeroRecord());
        DeviceRecord& r = state.tables.monitor
                              .records[static_cast<std::size_t>(state.tables.monitor.count() - 1)];
        SetFieldText(r.ip_text, ip_text);
        // An address that does not parse leaves ip at 0, so the record can be found only by its
        // text or MAC.
        r.ip = ParseIpv4(ip_text).value_or(0);
        SetFieldText(r.mac_text, mac_text);
        r.row_state = kRowKnown;
        r.status_image = status_image;
        // The row is pushed into the mirror directly, so the hooks see it as already shown without
        // any store having happened.
        hooks.monitor_rows.push_back({ip_text, mac_text, status_image});
        return r;
    }

    // Forgets every event reported so far.
    void ClearEvents() { events = RecordingEvents{}; }

    // The members are declared in this order because hooks and dispatcher hold references into
    // state, and dispatcher also refers to hooks, events and traps. Each one must exist before the
    // next is built.
    CoreState state;
    FakeListHooks hooks{state.tables};
    RecordingEvents events;
    FakeTrapHandler traps;
    // The last argument is the optional trap handler; TrapWithoutAHandlerIsIgnored builds a
    // Dispatcher without it.
    Dispatcher dispatcher{state.settings, state.exchange, state.tables, hooks, events, &traps};
};

using Order = std::vector<std::string>;

// Builds the AgentStored a test expects to see reported; the sender defaults to kSender because
// most replies come from there.
AgentStored Stored(AgentList list, int index, bool added, bool back, uint16_t command,
                   uint32_t sender_ip = kSender) {
    return {list, index, added, back, command, sender_ip};
}

// The bytes are written out by hand rather than with Reply, so this test checks the wire layout on
// its own. It uses three TLVs: product name (type 1, length 4 + 4), IP address (type 4, length 8)
// and DHCP (type 0x0A, value 1).
TEST_F(DispatchTest, DiscoveryReplyFromLiteralBytesAddsOneDiscoveryRow) {
    const Bytes datagram = {
        0x00, 0x02, 0x00, 0x01,             // protocol 2, sub-version 1
        0x00, 0x11, 0x22, 0x33, 0x44, 0xaa, // mac
        0x00, 0x02, 0x00, 0x02, 0x00, 0x00, // interface 2, command 2, status 0
        0x4B, 0x45, 0x53, 0x54,             // utility id
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, // reserved
        0x00, 0x00,                         // sequence
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x01, 0x00, 0x08, 'K',  'S',  '-',  '8', // product name
        0x00, 0x04, 0x00, 0x08, 0xC6, 0x12, 0x00, 0x21,            // ip 198.18.0.33
        0x00, 0x0A, 0x00, 0x06, 0x00, 0x01,                        // dhcp enabled
    };
    Dispatch(datagram);

    ASSERT_EQ(state.tables.discovery.count(), 1);
    const DeviceRecord& r = state.tables.discovery.records[0];
    EXPECT_EQ(FieldText(r.mac_text), kMacText);
    EXPECT_EQ(FieldText(r.product_name), "KS-8");
    EXPECT_EQ(FieldText(r.ip_text), "198.18.0.33");
    EXPECT_EQ(r.ip, 0xC6120021u);
    EXPECT_EQ(r.dhcp_state, kDhcpEnabled);
    // With no group interval field, -1 marks it as not reported.
    EXPECT_EQ(r.group_interval, -1);
    EXPECT_EQ(r.utility_id, kUtilityId);
    // A first sighting is kRowNew with reply_flag 1 and missed_polls 0, the state polling counts
    // from.
    EXPECT_EQ(r.row_state, kRowNew);
    EXPECT_EQ(r.status_image, kImageNone);
    EXPECT_EQ(r.reply_flag, 1);
    EXPECT_EQ(r.missed_polls, 0);
    EXPECT_EQ(r.reply_command, CMD_DISCOVERY_REPLY);
    // Interface 2 presets this mask, as the next test shows for each interface version.
    EXPECT_EQ(r.field_mask[0], 0x3FFu);
    EXPECT_EQ(FormatVersionText(r.protocol_version, r.sub_version, r.interface_version),
              "2.001.002");
    // The store is wrapped in remember and restore so that the user's selection survives the row
    // update.
    EXPECT_EQ(hooks.calls, (std::vector<std::string>{"remember", "discovery 0", "restore"}));
    // Said before it is stored, and stored from the datagram's sender, not
    // from the address the agent reports.
    EXPECT_EQ(events.order, (Order{"discovery reply", "stored"}));
    EXPECT_EQ(events.discovery_replies, (std::vector<std::string>{kMacText}));
    EXPECT_EQ(events.stored, (std::vector<AgentStored>{Stored(AgentList::Discovery, 0, true, false,
                                                              CMD_DISCOVERY_REPLY)}));
    EXPECT_EQ(state.tables.monitor.count(), 0);
}

// The interface version alone picks the preset mask: 1 gives 0x1FF, 2 gives 0x3FF, and 0, 3 and 7
// give 0. A reply with no fields takes its address from the sender and has no DHCP state.
TEST_F(DispatchTest, HeaderPresetsFieldMaskAndSenderAddress) {
    struct Case {
        uint16_t interface_version;
        uint32_t mask;
    };
    for (const Case c : {Case{1, 0x1FF}, Case{2, 0x3FF}, Case{3, 0}, Case{0, 0}, Case{7, 0}}) {
        SCOPED_TRACE(c.interface_version);
        // Both the table and its mirror are emptied, so each case stores one fresh record at index
        // 0.
        state.tables.discovery.Clear();
        hooks.discovery_rows.clear();
        Reply reply;
        reply.interface_version = c.interface_version;
        Dispatch(reply.Build());
        ASSERT_EQ(state.tables.discovery.count(), 1);
        const DeviceRecord& r = state.tables.discovery.records[0];
        EXPECT_EQ(r.field_mask[0], c.mask);
        EXPECT_EQ(FieldText(r.ip_text), "198.18.0.10");
        EXPECT_EQ(r.ip, kSender);
        EXPECT_EQ(r.dhcp_state, kDhcpNotReported);
    }
}

// With the counter at 5, the set replies carrying 4 and 6 and the trigger reply carrying 0 all
// fail the sequence check.
TEST_F(DispatchTest, DatagramsFailingTheHeaderChecksAreDroppedSilently) {
    state.exchange.sequence = 5;
    struct Case {
        const char* name;
        Reply reply;
        DropReason reason;
    };
    // Builds a default Reply, applies one change to it and returns it, so each case shows only
    // what differs.
    auto with = [](auto change) {
        Reply r;
        change(r);
        return r;
    };
    const Case cases[] = {
        {"foreign utility id", with([](Reply& r) { r.utility_id = kUtilityId + 1; }),
         DropReason::ForeignUtility},
        {"foreign utility id with an error status", with([](Reply& r) {
             // An error status does not get a foreign reply past the utility check; it is dropped
             // before any status would be reported.
             r.utility_id = 0;
             r.status = STATUS_PASSWORD_ERROR;
         }),
         DropReason::ForeignUtility},
        {"sub-version 0", with([](Reply& r) { r.sub_version = 0; }), DropReason::SubVersion},
        {"sub-version 2 of a loader", with([](Reply& r) {
             // A loader reply is held to the sub-version check like any other reply, so
             // sub-version 2 is dropped.
             r.sub_version = 2;
             r.command = CMD_LOADER_REPLY;
         }),
         DropReason::SubVersion},
        {"sub-version 0 of another protocol version", with([](Reply& r) {
             // The sub-version check applies under protocol 3 as well.
             r.sub_version = 0;
             r.protocol_version = 3;
         }),
         DropReason::SubVersion},
        {"stale set reply", with([](Reply& r) {
             r.command = CMD_SET_REPLY;
             r.sequence = 4;
         }),
         DropReason::StaleSequence},
        {"stale set reply with an error status", with([](Reply& r) {
             r.command = CMD_SET_REPLY;
             r.sequence = 6;
             r.status = STATUS_COMMAND_ERROR;
         }),
         DropReason::StaleSequence},
        {"stale upgrade trigger reply", with([](Reply& r) {
             r.command = CMD_UPGRADE_TRIGGER_REPLY;
             r.sequence = 0;
         }),
         DropReason::StaleSequence},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Dispatch(c.reply.Build());
        // Nothing reported: no status, no discovery reply, no trigger
        // acknowledgement.
        EXPECT_EQ(events.order, Order{});
        EXPECT_TRUE(hooks.calls.empty());
        EXPECT_EQ(state.tables.discovery.count(), 0);
        // A dropped reply never moves the counter, even when it is a set reply.
        EXPECT_EQ(state.exchange.sequence, 5);
        // Counted by its reason, once.
        EXPECT_EQ(events.dropped, std::vector<DropReason>{c.reason});
        // Clearing the events after each case leaves each case's dropped list holding only its own
        // reason.
        ClearEvents();
    }
    // Shorter than the header: its missing identifier reads as zero.
    Dispatch(Bytes(12, 0x02));
    EXPECT_EQ(events.order, Order{});
    EXPECT_EQ(events.dropped, std::vector<DropReason>{DropReason::Short});
}

// A protocol 3 reply is stored from its header alone: its TLVs are ignored, its address comes from
// the sender and reply_command stays 0. The interface 2 mask is still preset.
TEST_F(DispatchTest, OtherProtocolVersionIsListedWithoutItsFields) {
    Reply reply;
    reply.protocol_version = 3;
    reply.interface_version = 2;
    reply.fields = Join({TextTlv(TLV_PRODUCT_NAME, "Hidden"), Tlv(TLV_IP_ADDRESS, {10, 0, 0, 1})});
    Dispatch(reply.Build());

    ASSERT_EQ(state.tables.discovery.count(), 1);
    const DeviceRecord& r = state.tables.discovery.records[0];
    EXPECT_EQ(FormatVersionText(r.protocol_version, r.sub_version, r.interface_version),
              "3.001.002");
    EXPECT_EQ(FieldText(r.product_name), "");
    EXPECT_EQ(FieldText(r.ip_text), "198.18.0.10");
    EXPECT_EQ(r.reply_command, 0);
    EXPECT_EQ(r.field_mask[0], 0x3FFu);
    EXPECT_EQ(r.dhcp_state, kDhcpNotReported);
    EXPECT_EQ(r.group_interval, -1);
    EXPECT_EQ(r.row_state, kRowNew);
    EXPECT_EQ(hooks.discovery_rows.size(), 1u);
    // Stored, but not a discovery reply the rediscovery could count.
    EXPECT_EQ(events.order, Order{"stored"});
    EXPECT_EQ(events.stored, (std::vector<AgentStored>{Stored(AgentList::Discovery, 0, true, false,
                                                              CMD_DISCOVERY_REPLY)}));
}

TEST_F(DispatchTest, SetReplySequenceIsCheckedAndAdvanced) {
    state.exchange.sequence = 7;
    Reply reply;
    reply.command = CMD_SET_REPLY;
    reply.sequence = 7;
    Dispatch(reply.Build());
    // A set reply that matches the counter advances it by one and is stored like a discovery
    // reply.
    EXPECT_EQ(state.exchange.sequence, 8);
    EXPECT_EQ(state.tables.discovery.count(), 1);

    // The same reply again (the copy of a request sent twice) is stale now.
    hooks.calls.clear();
    ClearEvents();
    Dispatch(reply.Build());
    EXPECT_EQ(state.exchange.sequence, 8);
    EXPECT_TRUE(hooks.calls.empty());
    EXPECT_EQ(events.order, Order{});

    // A matching reply with an error status still advances the counter.
    reply.sequence = 8;
    reply.status = STATUS_COMMAND_ERROR;
    Dispatch(reply.Build());
    // Any status, error or not, advances the counter once the sequence matches, and the error is
    // reported without a store.
    EXPECT_EQ(state.exchange.sequence, 9);
    EXPECT_EQ(events.status_replies,
              (std::vector<StatusReply>{{CMD_SET_REPLY, STATUS_COMMAND_ERROR, kMacText, kSender}}));
    EXPECT_TRUE(hooks.calls.empty());

    // The counter wraps.
    state.exchange.sequence = 0xFFFF;
    reply.sequence = 0xFFFF;
    reply.status = 0;
    Dispatch(reply.Build());
    // The counter is 16 bits wide, so 0xFFFF + 1 gives 0.
    EXPECT_EQ(state.exchange.sequence, 0);
}

// Unicast set replies skip the sequence check for processing and leave the counter alone: 999
// against 3 is still stored.
TEST_F(DispatchTest, UnicastSetReplyIsProcessedWhateverItsSequence) {
    state.exchange.sequence = 3;
    Reply reply;
    reply.command = CMD_UNICAST_SET_REPLY;
    reply.sequence = 999;
    reply.fields = TextTlv(TLV_SYSTEM_NAME, "core-sw");
    Dispatch(reply.Build());
    EXPECT_EQ(state.exchange.sequence, 3);
    ASSERT_EQ(state.tables.discovery.count(), 1);
    EXPECT_EQ(FieldText(state.tables.discovery.records[0].system_name), "core-sw");
    EXPECT_EQ(state.tables.discovery.records[0].reply_command, CMD_UNICAST_SET_REPLY);
}

// Only the low four bits of the status are looked at. 0x0012 reads as 2, 0xFFF9 as 9, and 0x0010
// as 0, which makes it a success that is stored. Bits 7 and up of the low four, and 15, all give
// the same text.
TEST_F(DispatchTest, ReplyStatusesShowTheirMessageAndChangeNothing) {
    struct Case {
        uint16_t status;     // as sent
        int reported;        // the status in the event: the low four bits
        const char* message; // nullptr: processed as a success
    };
    const Case cases[] = {
        {0x0001, 1, "Device return : protocol version Error"},
        {0x0002, 2, "Device return : password error"},
        {0x0012, 2, "Device return : password error"},
        {0x0003, 3, "Device return : command Error"},
        {0x0004, 4, "Device return : parameters Error"},
        {0x0005, 5, "Device return : acl Error"},
        {0x0007, 7, "Device return : unknow error"},
        {0x000F, 15, "Device return : unknow error"},
        {0xFFF9, 9, "Device return : unknow error"},
        {0x0010, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        ClearEvents();
        hooks.calls.clear();
        Reply reply;
        reply.command = CMD_UNICAST_SET_REPLY;
        reply.status = c.status;
        Dispatch(reply.Build());
        if (c.message) {
            const StatusReply expected{CMD_UNICAST_SET_REPLY, c.reported, kMacText, kSender};
            EXPECT_EQ(events.status_replies, std::vector<StatusReply>{expected});
            EXPECT_EQ(events.order, Order{"status"});
            // The window's words for it.
            std::string storage;
            EXPECT_EQ(StatusReplyMessage(expected, storage).text, c.message);
            EXPECT_TRUE(hooks.calls.empty());
            // A reply with an error status changes no table and shows no row.
            EXPECT_EQ(state.tables.discovery.count(), 0);
        } else {
            EXPECT_EQ(events.order, Order{"stored"});
            EXPECT_EQ(state.tables.discovery.count(), 1);
        }
    }
}

// A DHCP refresh failure is reported as a status, answers the pending set, and is then stored into
// the matching monitor row as a plain copy that carries no DHCP state and no reply command.
TEST_F(DispatchTest, DhcpRefreshFailureIsShownThenStoredAsAPlainCopy) {
    DeviceRecord& known = AddMonitored("198.18.0.10", kMacText);
    known.dhcp_state = kDhcpEnabled;
    known.interface_version = 3;
    // The pending target is this agent, by both MAC and address, so the failure counts as the
    // pending set's answer.
    state.exchange.pending_mac = kMacText;
    state.exchange.pending_ip = kSender;

    Reply reply;
    reply.command = CMD_UNICAST_SET_REPLY;
    reply.interface_version = 3;
    reply.status = STATUS_DHCP_REFRESH_FAIL;
    reply.fields = TextTlv(TLV_SYSTEM_NAME, "edge");
    Dispatch(reply.Build());

    EXPECT_EQ(events.status_replies,
              (std::vector<StatusReply>{
                  {CMD_UNICAST_SET_REPLY, STATUS_DHCP_REFRESH_FAIL, kMacText, kSender}}));
    // Reported first, then stored, and a plain copy confirms no pending set;
    // the refusal is the pending set's answer all the same.
    EXPECT_EQ(events.order, (Order{"status", "stored"}));
    EXPECT_EQ(events.answers, (std::vector<SetAnswer>{
                                  {SetAnswer::Kind::DhcpRefreshFailed, STATUS_DHCP_REFRESH_FAIL}}));
    EXPECT_EQ(events.stored, (std::vector<AgentStored>{Stored(AgentList::Monitor, 0, false, false,
                                                              CMD_UNICAST_SET_REPLY)}));
    ASSERT_EQ(state.tables.monitor.count(), 1);
    const DeviceRecord& r = state.tables.monitor.records[0];
    EXPECT_EQ(FieldText(r.system_name), "edge");
    EXPECT_EQ(r.dhcp_state, kDhcpNotReported) << "a plain copy keeps no DHCP state";
    EXPECT_EQ(r.reply_command, 0);
    EXPECT_EQ(r.reply_flag, 1);
    // A failed refresh is no confirmation, so the pending target stays set.
    EXPECT_EQ(state.exchange.pending_mac, kMacText);
    EXPECT_EQ(state.exchange.pending_ip, kSender);
    EXPECT_EQ(hooks.calls, (std::vector<std::string>{"remember", "monitor 0", "restore"}));
    EXPECT_EQ(state.tables.discovery.count(), 0);
}

// A first discovery reply stores names, a gateway and DHCP state. A loader reply with the same MAC
// from another address then empties the names and gateway, takes the loader's sender as the
// address, and marks the record as a loader.
TEST_F(DispatchTest, LoaderReplyEmptiesNamesAndMarksLoaderMode) {
    Reply discovery;
    discovery.fields = Join({TextTlv(TLV_PRODUCT_NAME, "KS-8"), TextTlv(TLV_SYSTEM_NAME, "lab"),
                             Tlv(TLV_GATEWAY, {198, 18, 0, 1}), Tlv(TLV_DHCP, {0, 1})});
    Dispatch(discovery.Build());
    ASSERT_EQ(state.tables.discovery.count(), 1);
    ASSERT_EQ(FieldText(state.tables.discovery.records[0].system_name), "lab");

    Reply loader;
    loader.command = CMD_LOADER_REPLY;
    loader.status = STATUS_PASSWORD_ERROR; // status is not looked at for a loader
    loader.fields = TextTlv(TLV_SYSTEM_NAME, "ignored");
    hooks.calls.clear();
    ClearEvents();
    // The loader answers from 0xC6120063, which the record's address text then shows as
    // 198.18.0.99.
    Dispatch(loader.Build(), 0xC6120063);

    ASSERT_EQ(state.tables.discovery.count(), 1);
    const DeviceRecord& r = state.tables.discovery.records[0];
    EXPECT_EQ(r.agent_mode, AGENT_MODE_LOADER);
    EXPECT_EQ(FieldText(r.product_name), "");
    EXPECT_EQ(FieldText(r.system_name), "");
    EXPECT_EQ(FieldText(r.gateway_text), "");
    EXPECT_EQ(FieldText(r.ip_text), "198.18.0.99");
    EXPECT_EQ(r.dhcp_state, kDhcpNotReported);
    // The same MAC finds the existing record, so the row is refreshed as kRowKnown rather than
    // added as new.
    EXPECT_EQ(r.row_state, kRowKnown);
    EXPECT_EQ(r.reply_command, 0);
    // A refreshed row, from the loader's own address; no status is reported.
    EXPECT_EQ(events.order, Order{"stored"});
    EXPECT_EQ(events.stored, (std::vector<AgentStored>{Stored(AgentList::Discovery, 0, false, false,
                                                              CMD_LOADER_REPLY, 0xC6120063)}));
    EXPECT_EQ(hooks.calls, (std::vector<std::string>{"remember", "discovery 0", "restore"}));
}

// A monitored row with no MAC is matched by the sender's address; the header's MAC is filled into
// the record and into its shown row.
TEST_F(DispatchTest, LoaderReplyFromAMonitoredAddressRefreshesTheMonitorRow) {
    AddMonitored("198.18.0.10", "");
    Reply loader;
    loader.command = CMD_LOADER_REPLY;
    Dispatch(loader.Build());
    EXPECT_EQ(state.tables.discovery.count(), 0);
    const DeviceRecord& r = state.tables.monitor.records[0];
    EXPECT_EQ(r.agent_mode, AGENT_MODE_LOADER);
    EXPECT_EQ(FieldText(r.mac_text), kMacText);
    EXPECT_EQ(r.row_state, kRowKnown);
    EXPECT_EQ(hooks.monitor_rows[0].mac_text, kMacText);
    EXPECT_EQ(events.stored, (std::vector<AgentStored>{
                                 Stored(AgentList::Monitor, 0, false, false, CMD_LOADER_REPLY)}));
}

TEST_F(DispatchTest, ReplyReportingAMonitoredAddressRefreshesOnlyTheMonitorRow) {
    AddMonitored("198.18.0.50", "0000000000ff");
    AddMonitored("198.18.0.33", "00000000ffff", kImageNotAlive);
    state.tables.monitor.records[1].row_state = kRowNotAlive;
    state.tables.monitor.records[1].missed_polls = 4;

    Reply reply; // sent from .10 but reports .33, with another MAC
    reply.fields = Tlv(TLV_IP_ADDRESS, {198, 18, 0, 33});
    Dispatch(reply.Build());

    EXPECT_EQ(state.tables.discovery.count(), 0);
    EXPECT_TRUE(hooks.discovery_rows.empty());
    const DeviceRecord& r = state.tables.monitor.records[1];
    EXPECT_EQ(FieldText(r.mac_text), kMacText);
    EXPECT_EQ(r.row_state, kRowKnown);
    EXPECT_EQ(r.status_image, kImageNone);
    EXPECT_EQ(r.missed_polls, 0);
    EXPECT_EQ(r.reply_flag, 1);
    EXPECT_EQ(hooks.calls, (std::vector<std::string>{"remember", "monitor 1", "restore"}));
    // Found by the address it reports, back after being declared not alive,
    // heard from the datagram's sender.
    EXPECT_EQ(events.stored, (std::vector<AgentStored>{Stored(AgentList::Monitor, 1, false, true,
                                                              CMD_DISCOVERY_REPLY, kSender)}));
}

// A monitored MAC heard from a new address takes the sender's address and becomes kRowKnown, but
// its status image is kept as it was. back is true only when the row was kRowNotAlive, so a
// not-alive image on a known row does not count as back.
TEST_F(DispatchTest, MonitoredMacUnderANewAddressKeepsTheNotAliveImage) {
    struct Case {
        int32_t image;
        int32_t row_state;
        bool back;
    };
    for (const Case c : {Case{kImageNotAlive, kRowKnown, false}, Case{kImageNone, kRowKnown, false},
                         Case{kImageNotAlive, kRowNotAlive, true}}) {
        SCOPED_TRACE(c.image);
        SCOPED_TRACE(c.row_state);
        state.tables.monitor.Clear();
        hooks.monitor_rows.clear();
        ClearEvents();
        AddMonitored("198.18.0.50", "0000000000ff");
        // AddMonitored returns a reference to the record, so row_state is set right after the row
        // is shown.
        AddMonitored("198.18.0.60", kMacText, c.image).row_state = c.row_state;

        Dispatch(Reply{}.Build()); // from .10
        EXPECT_EQ(state.tables.discovery.count(), 0);
        const DeviceRecord& r = state.tables.monitor.records[1];
        EXPECT_EQ(FieldText(r.ip_text), "198.18.0.10");
        EXPECT_EQ(r.status_image, c.image);
        EXPECT_EQ(r.row_state, kRowKnown);
        EXPECT_EQ(hooks.monitor_rows[1].ip_text, "198.18.0.10");
        EXPECT_EQ(events.stored, (std::vector<AgentStored>{Stored(AgentList::Monitor, 1, false,
                                                                  c.back, CMD_DISCOVERY_REPLY)}));
    }
}

// Replies stored from the header alone still report which list and index they went to, and they
// report back when the monitored row was declared not alive.
TEST_F(DispatchTest, HeaderOnlyRepliesReportWhereTheyWereStored) {
    struct Case {
        const char* name;
        uint16_t protocol_version;
        uint16_t command;
        int32_t monitored_row_state; // -1: nothing monitored at the sender's address
        AgentStored expected;
    };
    const Case cases[] = {
        {"loader, not monitored", 2, CMD_LOADER_REPLY, -1,
         Stored(AgentList::Discovery, 0, true, false, CMD_LOADER_REPLY)},
        {"loader, monitored", 2, CMD_LOADER_REPLY, kRowKnown,
         Stored(AgentList::Monitor, 0, false, false, CMD_LOADER_REPLY)},
        {"loader, monitored and declared not alive", 2, CMD_LOADER_REPLY, kRowNotAlive,
         Stored(AgentList::Monitor, 0, false, true, CMD_LOADER_REPLY)},
        {"other protocol version, declared not alive", 3, CMD_DISCOVERY_REPLY, kRowNotAlive,
         Stored(AgentList::Monitor, 0, false, true, CMD_DISCOVERY_REPLY)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets empty tables and mirrors, so the monitored agent, if any, is always index
        // 0.
        state.tables = DeviceTables{};
        hooks.discovery_rows.clear();
        hooks.monitor_rows.clear();
        ClearEvents();
        if (c.monitored_row_state >= 0)
            AddMonitored("198.18.0.10", kMacText).row_state = c.monitored_row_state;
        Reply reply;
        reply.protocol_version = c.protocol_version;
        reply.command = c.command;
        Dispatch(reply.Build());
        EXPECT_EQ(events.order, Order{"stored"});
        EXPECT_EQ(events.stored, std::vector<AgentStored>{c.expected});
    }
}

// A front end's box with its event loop lets the next datagram in while an
// event is reported before the store; the store reported afterwards still
// names the first datagram's command and sender.
TEST_F(DispatchTest, ADatagramLetInWhileReportingLeavesTheOneUnderWayAlone) {
    struct Case {
        const char* name;
        uint16_t command;
        uint16_t status;
        const char* reported_first;
        AgentStored expected;
    };
    const Case cases[] = {
        {"during its discovery reply", CMD_DISCOVERY_REPLY, 0, "discovery reply",
         Stored(AgentList::Monitor, 0, false, false, CMD_DISCOVERY_REPLY)},
        {"during its dhcp refresh failure", CMD_UNICAST_SET_REPLY, STATUS_DHCP_REFRESH_FAIL,
         "status", Stored(AgentList::Monitor, 0, false, false, CMD_UNICAST_SET_REPLY)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        state.tables = DeviceTables{};
        hooks.discovery_rows.clear();
        hooks.monitor_rows.clear();
        ClearEvents();
        AddMonitored("198.18.0.10", kMacText);
        Reply other;
        other.mac = MacNo(5);
        other.command = CMD_LOADER_REPLY;
        // During the outer reply's first event a loader reply from a new agent at 0xC6120077 is
        // dispatched. It is stored in discovery before the outer store is reported.
        events.while_reporting = [&] {
            // The size check lets the nested datagram in once only; later events, including its
            // own store and the outer one, do not trigger it again.
            if (events.order.size() == 1)
                dispatcher.DispatchDatagram(other.Build(), 0xC6120077);
        };
        Reply reply;
        reply.command = c.command;
        reply.status = c.status;
        reply.fields = TextTlv(TLV_SYSTEM_NAME, "edge");
        Dispatch(reply.Build());
        // The nested store comes between the outer reply's first event and its store, and the
        // outer store still names the outer command and monitor index 0.
        EXPECT_EQ(events.order, (Order{c.reported_first, "stored", "stored"}));
        EXPECT_EQ(events.stored,
                  (std::vector<AgentStored>{
                      Stored(AgentList::Discovery, 0, true, false, CMD_LOADER_REPLY, 0xC6120077),
                      c.expected}));
        // The outer reply's system name still reaches the monitor record after the nested datagram
        // has run.
        EXPECT_EQ(FieldText(state.tables.monitor.records[0].system_name), "edge");
        EXPECT_EQ(FieldText(state.tables.discovery.records[0].mac_text), "020000000005");
    }
}

// With no DHCP field, interfaces 2 and 3 keep the known state and interface 1 clears it to not
// reported. An explicit field of 0 gives disabled.
TEST_F(DispatchTest, MergeKeepsTheKnownDhcpStateWhenTheReplyReportsNone) {
    AddMonitored("198.18.0.10", kMacText).dhcp_state = kDhcpEnabled;
    struct Case {
        uint16_t interface_version;
        Bytes fields;
        uint16_t expected;
    };
    const Case cases[] = {
        {2, {}, kDhcpEnabled},
        {3, {}, kDhcpEnabled},
        {1, {}, kDhcpNotReported},
        {3, Tlv(TLV_DHCP, {0, 0}), kDhcpDisabled},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.interface_version);
        // The state is reset each case, since a case can change it.
        state.tables.monitor.records[0].dhcp_state = kDhcpEnabled;
        Reply reply;
        reply.interface_version = c.interface_version;
        reply.fields = c.fields;
        Dispatch(reply.Build());
        EXPECT_EQ(state.tables.monitor.records[0].dhcp_state, c.expected);
    }
}

TEST_F(DispatchTest, NewAgentWithoutADhcpFieldIsNotShownAsDisabled) {
    // The free slot is all zero; merging into it would turn "not reported"
    // into "disabled".
    Reply reply;
    reply.interface_version = 3;
    Dispatch(reply.Build());
    ASSERT_EQ(state.tables.discovery.count(), 1);
    EXPECT_EQ(state.tables.discovery.records[0].dhcp_state, kDhcpNotReported);
}

// MergeReplyRecord copies the source over the destination, except that a "not reported" DHCP state
// in the source keeps the destination's. memcmp compares the whole object, so no byte may differ.
TEST_F(DispatchTest, MergeReplyRecordCopiesEverythingElse) {
    DeviceRecord destination = ZeroRecord();
    destination.dhcp_state = kDhcpDisabled;
    SetFieldText(destination.location, "old");
    DeviceRecord source = ZeroRecord();
    source.dhcp_state = kDhcpNotReported;
    source.interface_version = 2;
    SetFieldText(source.location, "new");
    // A mask word near the end of the record shows that the copy reaches the last fields.
    source.field_mask[3] = 0xE0000000;

    MergeReplyRecord(destination, source);
    EXPECT_EQ(destination.dhcp_state, kDhcpDisabled);
    DeviceRecord expected = source;
    expected.dhcp_state = kDhcpDisabled;
    EXPECT_EQ(std::memcmp(&destination, &expected, sizeof expected), 0);
}

TEST_F(DispatchTest, TheAgentPast256GetsAddFail) {
    // Each agent has its own MAC and its own sender, so neither address nor MAC matching can merge
    // two of them; the 256 agents fill the table exactly.
    for (int n = 0; n < kTableCapacity; ++n) {
        Reply reply;
        reply.mac = MacNo(n);
        Dispatch(reply.Build(), kSender + static_cast<uint32_t>(n));
    }
    ASSERT_EQ(state.tables.discovery.count(), 256);
    EXPECT_EQ(events.table_full, 0);
    EXPECT_EQ(events.stored.size(), 256u);

    // An agent already listed is still refreshed.
    hooks.calls.clear();
    ClearEvents();
    Reply known;
    // An agent already in the full table is matched and refreshed in place at index 255 and does
    // not count as table full.
    known.mac = MacNo(255);
    Dispatch(known.Build());
    EXPECT_EQ(hooks.calls, (std::vector<std::string>{"remember", "discovery 255", "restore"}));
    EXPECT_EQ(events.stored, (std::vector<AgentStored>{Stored(AgentList::Discovery, 255, false,
                                                              false, CMD_DISCOVERY_REPLY)}));
    EXPECT_EQ(events.table_full, 0);

    for (const uint16_t command : {CMD_DISCOVERY_REPLY, CMD_LOADER_REPLY}) {
        SCOPED_TRACE(command);
        ClearEvents();
        hooks.calls.clear();
        // The once-only flag is reset, so the loader reply is checked to be refused and reported
        // just as the discovery reply is.
        state.tables.discovery.full_reported = false;
        Reply extra;
        extra.mac = MacNo(256);
        extra.command = command;
        Dispatch(extra.Build());
        EXPECT_EQ(events.table_full, 1);
        EXPECT_TRUE(events.stored.empty());
        EXPECT_EQ(state.tables.discovery.count(), 256);
        // rfind(prefix, 0) tests for a prefix, so no "discovery N" row call may appear for a
        // refused agent.
        for (const std::string& call : hooks.calls)
            EXPECT_EQ(call.rfind("discovery", 0), std::string::npos) << call;
    }
}

// Every agent answers both copies of a discovery; a LAN with more than 256
// agents must give one box, not a flood of them.
TEST_F(DispatchTest, AFullTableIsReportedOnceUntilARecordFitsAgain) {
    for (int n = 0; n < kTableCapacity; ++n) {
        Reply reply;
        reply.mac = MacNo(n);
        Dispatch(reply.Build(), kSender + static_cast<uint32_t>(n));
    }
    // While the report is up, more agents past the limit answer.
    int nested = 0;
    // While the table-full report is up, a nested datagram from yet another new agent arrives. The
    // nested counter stops it from dispatching again from inside itself.
    events.while_reporting = [&] {
        if (events.order.back() != "table full" || nested > 0)
            return;
        ++nested;
        Reply again;
        again.mac = MacNo(400);
        dispatcher.DispatchDatagram(again.Build(), kSender + 400);
        --nested;
    };
    // Twenty refusals from ten new agents, each sent twice with alternating commands, plus the
    // nested one, still give one report.
    for (int copy = 0; copy < 2; ++copy) {
        for (int n = kTableCapacity; n < kTableCapacity + 10; ++n) {
            Reply extra;
            extra.mac = MacNo(n);
            extra.command = n % 2 ? CMD_LOADER_REPLY : CMD_DISCOVERY_REPLY;
            Dispatch(extra.Build(), kSender + static_cast<uint32_t>(n));
        }
    }
    events.while_reporting = nullptr;
    EXPECT_EQ(events.table_full, 1);
    EXPECT_EQ(events.stored.size(), 256u);

    // A record leaves (moved to the monitor list), a new agent fits, and
    // the next one past the limit is reported again.
    ClearRecord(state.tables.discovery.records[255]);
    CloseDiscoveryGaps(state.tables.discovery);
    hooks.discovery_rows.pop_back();
    ClearEvents();
    Reply fits;
    fits.mac = MacNo(300);
    // The new agent fits at 255 and re-arms the report, so the next agent past the limit is
    // reported again, once only for its two copies.
    Dispatch(fits.Build());
    EXPECT_EQ(events.table_full, 0);
    EXPECT_EQ(events.stored, (std::vector<AgentStored>{Stored(AgentList::Discovery, 255, true,
                                                              false, CMD_DISCOVERY_REPLY)}));
    Reply past;
    past.mac = MacNo(301);
    Dispatch(past.Build());
    Dispatch(past.Build());
    EXPECT_EQ(events.table_full, 1);

    // A new discovery empties the table and starts afresh.
    state.tables.discovery.Clear();
    // Clear also resets the flag, so the next full table is reported again.
    EXPECT_FALSE(state.tables.discovery.full_reported);
}

// A set is confirmed only by a set or unicast set reply with the request's sequence, sent from
// answer_from or from the pending address. It must match the pending MAC, or a nonzero pending
// address by its sender or its reported IP field. Confirming clears the pending target.
TEST_F(DispatchTest, SetSuccessfulOnlyForThePendingTarget) {
    struct Case {
        const char* name;
        std::string pending_mac;
        uint32_t pending_ip;
        uint16_t command;
        Bytes fields;
        bool successful;
        uint32_t reported_ip = kSender; // the agent's address in the confirmation
        uint32_t from = kSender;        // the reply's sender
        int sequence_offset = 0;        // from the pending request's sequence
    };
    const Bytes reports_zero = Tlv(TLV_IP_ADDRESS, {0, 0, 0, 0});
    constexpr uint32_t kStranger = 0xC612013C; // 198.18.1.60
    const Case cases[] = {
        {"pending MAC", kMacText, 0, CMD_SET_REPLY, {}, true},
        {"pending address", "0000000000ff", kSender, CMD_UNICAST_SET_REPLY, {}, true},
        {"pending address reported in a field", "", 0xC6120021, CMD_SET_REPLY,
         Tlv(TLV_IP_ADDRESS, {198, 18, 0, 33}), true, 0xC6120021},
        {"another agent", "0000000000ff", 0xC6120099, CMD_SET_REPLY, {}, false},
        {"nothing pending", "", 0, CMD_SET_REPLY, {}, false},
        {"reports 0.0.0.0 with no pending address", "0000000000ff", 0, CMD_SET_REPLY, reports_zero,
         false},
        {"reports 0.0.0.0 and nothing pending", "", 0, CMD_UNICAST_SET_REPLY, reports_zero, false},
        {"discovery reply from the target", kMacText, kSender, CMD_DISCOVERY_REPLY, {}, false},
        {"poll reply from the target", kMacText, kSender, 6, {}, false},
        // Only the agent the request went to answers for it, and only with
        // the request's sequence.
        {"a stranger with the agent's MAC, unicast",
         kMacText,
         0,
         CMD_UNICAST_SET_REPLY,
         {},
         false,
         kSender,
         kStranger},
        {"a stranger with the agent's MAC, broadcast",
         kMacText,
         0,
         CMD_SET_REPLY,
         {},
         false,
         kSender,
         kStranger},
        {"a stranger reporting the pending address", "", 0xC6120021, CMD_SET_REPLY,
         Tlv(TLV_IP_ADDRESS, {198, 18, 0, 33}), false, kSender, kStranger},
        {"the agent from the address the request gave it",
         kMacText,
         kStranger,
         CMD_UNICAST_SET_REPLY,
         {},
         true,
         kStranger,
         kStranger},
        {"unicast reply with another sequence",
         kMacText,
         0,
         CMD_UNICAST_SET_REPLY,
         {},
         false,
         kSender,
         kSender,
         1},
    };
    std::vector<std::string> calls_when_confirmed;
    // Takes a snapshot of the hook calls at the moment of confirmation, to show where in the store
    // it happens.
    events.while_reporting = [&] {
        if (events.order.back() == "set confirmed")
            calls_when_confirmed = hooks.calls;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        events.confirmations.clear();
        events.order.clear();
        calls_when_confirmed.clear();
        hooks.calls.clear();
        state.exchange.pending_mac = c.pending_mac;
        state.exchange.pending_ip = c.pending_ip;
        // answer_from is the address the request went to; only that agent, or the pending address,
        // may answer.
        state.exchange.answer_from = kSender;
        // The counter advances after each matching set reply, so pending_sequence is re-read each
        // case to keep the two aligned.
        state.exchange.pending_sequence = state.exchange.sequence;
        Reply reply;
        reply.command = c.command;
        // An offset of 1 makes the unicast reply's sequence differ from the request's, which
        // blocks the confirmation though not the store.
        reply.sequence = static_cast<uint16_t>(state.exchange.sequence + c.sequence_offset);
        reply.fields = c.fields;
        Dispatch(reply.Build(), c.from);
        if (c.successful) {
            EXPECT_EQ(events.confirmations,
                      (std::vector<SetConfirmation>{{kMacText, c.reported_ip}}));
            EXPECT_EQ(state.exchange.pending_mac, "");
            EXPECT_EQ(state.exchange.pending_ip, 0u);
            // The confirmation comes after the row is shown, before the
            // selection returns, and before the store is reported.
            EXPECT_EQ(calls_when_confirmed, (std::vector<std::string>{"remember", "discovery 0"}));
            EXPECT_EQ(hooks.calls.back(), "restore");
            EXPECT_EQ(events.order, (Order{"set confirmed", "stored"}));
        } else {
            EXPECT_TRUE(events.confirmations.empty());
            EXPECT_EQ(state.exchange.pending_mac, c.pending_mac);
            EXPECT_EQ(state.exchange.pending_ip, c.pending_ip);
        }
    }
}

// A trap with status 0 goes to the handler with the bytes after the header and a staging record
// holding the MAC, the sender's address and CMD_TRAP; no row or store follows. With an error
// status it is reported as a status and the handler is not called.
TEST_F(DispatchTest, TrapsGoToTheTrapHandlerUnlessTheyCarryAnErrorStatus) {
    Reply trap;
    trap.command = CMD_TRAP;
    trap.fields = {0x00, 0x01, 0x02, 0x03, 0x04};
    Dispatch(trap.Build());
    ASSERT_EQ(traps.traps.size(), 1u);
    EXPECT_EQ(traps.traps[0].fields, trap.fields);
    EXPECT_EQ(FieldText(traps.traps[0].staging.mac_text), kMacText);
    EXPECT_EQ(FieldText(traps.traps[0].staging.ip_text), "198.18.0.10");
    EXPECT_EQ(traps.traps[0].staging.reply_command, CMD_TRAP);
    EXPECT_TRUE(hooks.calls.empty());
    EXPECT_EQ(state.tables.discovery.count(), 0);

    // A header-only trap hands over no bytes.
    trap.fields.clear();
    Dispatch(trap.Build());
    ASSERT_EQ(traps.traps.size(), 2u);
    EXPECT_TRUE(traps.traps[1].fields.empty());

    // The handler's traps are not stored agents.
    EXPECT_EQ(events.order, Order{});

    trap.status = STATUS_ACL_ERROR;
    Dispatch(trap.Build());
    EXPECT_EQ(traps.traps.size(), 2u);
    EXPECT_EQ(events.status_replies,
              (std::vector<StatusReply>{{CMD_TRAP, STATUS_ACL_ERROR, kMacText, kSender}}));
    EXPECT_EQ(events.order, Order{"status"});
}

TEST_F(DispatchTest, TrapWithoutAHandlerIsIgnored) {
    // Built without a trap handler, so the trap has nowhere to go and changes nothing.
    Dispatcher bare(state.settings, state.exchange, state.tables, hooks, events);
    Reply trap;
    trap.command = CMD_TRAP;
    bare.DispatchDatagram(trap.Build(), kSender);
    EXPECT_TRUE(hooks.calls.empty());
    EXPECT_EQ(events.order, Order{});
}

// The dispatcher knows no upgrade target: it reports every acknowledgement
// and discovery reply with the sender's MAC, and the upgrade judges them.
TEST_F(DispatchTest, UpgradeRepliesAreReportedWithTheirMac) {
    Reply trigger;
    trigger.command = CMD_UPGRADE_TRIGGER_REPLY;
    trigger.sequence = 0;
    Dispatch(trigger.Build());
    EXPECT_EQ(events.trigger_acks, (std::vector<std::string>{kMacText}));
    EXPECT_EQ(events.order, Order{"trigger ack"});
    // Trigger replies are sequence-checked like set replies, and a match advances the counter.
    EXPECT_EQ(state.exchange.sequence, 1);
    EXPECT_EQ(state.tables.discovery.count(), 0);
    EXPECT_TRUE(hooks.calls.empty());

    // Another agent's acknowledgement carries its own MAC.
    trigger.mac = MacNo(9);
    trigger.sequence = 1;
    Dispatch(trigger.Build());
    EXPECT_EQ(events.trigger_acks, (std::vector<std::string>{kMacText, "020000000009"}));
    EXPECT_EQ(state.exchange.sequence, 2);

    // A refused trigger is a status, not an acknowledgement.
    trigger.sequence = 2;
    trigger.status = STATUS_PASSWORD_ERROR;
    // A refused trigger still matches the sequence and advances the counter to 3.
    Dispatch(trigger.Build());
    EXPECT_EQ(events.trigger_acks.size(), 2u);
    EXPECT_EQ(events.status_replies,
              (std::vector<StatusReply>{
                  {CMD_UPGRADE_TRIGGER_REPLY, STATUS_PASSWORD_ERROR, "020000000009", kSender}}));
    EXPECT_EQ(state.exchange.sequence, 3);

    ClearEvents();
    // A plain discovery reply is reported as such and then stored.
    Dispatch(Reply{}.Build());
    EXPECT_EQ(events.discovery_replies, (std::vector<std::string>{kMacText}));
    EXPECT_EQ(events.order, (Order{"discovery reply", "stored"}));
    EXPECT_EQ(state.tables.discovery.count(), 1);
}

// Agents upgraded side by side are triggered with one sequence; the first
// answer advances it, and each other agent's answer still counts, once.
TEST_F(DispatchTest, TriggersSentTogetherAreEachAnsweredOnce) {
    constexpr uint32_t kOther = 0xC6120109;
    state.exchange.sequence = 7;
    // Two triggers are pending with sequence 7. The first answer is acknowledged and moves the
    // counter to 8. Its copy, and the other MAC from the wrong sender, count for nothing. The
    // other agent's refusal from its own address still counts, once, though the counter has moved.
    // In the end no trigger is left pending.
    state.exchange.ExpectTrigger(kMacText, kSender, 7);
    state.exchange.ExpectTrigger("020000000009", kOther, 7);
    Reply first;
    first.command = CMD_UPGRADE_TRIGGER_REPLY;
    first.sequence = 7;
    Reply second = first;
    second.mac = MacNo(9);
    second.status = STATUS_PASSWORD_ERROR;
    struct Step {
        const char* what;
        const Reply& reply;
        uint32_t sender;
        std::size_t acks, statuses;
        uint16_t sequence;
    };
    const Step steps[] = {
        {"the first agent's answer", first, kSender, 1, 0, 8},
        {"its multicast copy", first, kSender, 1, 0, 8},
        {"the other's MAC from a stranger", second, kSender, 1, 0, 8},
        {"the other agent's refusal", second, kOther, 1, 1, 8},
        {"its copy", second, kOther, 1, 1, 8},
    };
    for (const Step& s : steps) {
        Dispatch(s.reply.Build(), s.sender);
        EXPECT_EQ(events.trigger_acks.size(), s.acks) << s.what;
        EXPECT_EQ(events.status_replies.size(), s.statuses) << s.what;
        EXPECT_EQ(state.exchange.sequence, s.sequence) << s.what;
    }
    EXPECT_TRUE(state.exchange.pending_triggers.empty());
}

TEST_F(DispatchTest, DiscoveryReplyFromAnotherAgentIsReportedWithItsMac) {
    Reply reply;
    reply.mac = MacNo(0xff);
    Dispatch(reply.Build());
    EXPECT_EQ(events.discovery_replies, (std::vector<std::string>{"0200000000ff"}));
}

TEST_F(DispatchTest, SelectionIsRememberedAndRestoredAroundAStore) {
    AddMonitored("198.18.0.10", kMacText);
    // The selection is remembered before the store and handed back unchanged to restore.
    hooks.selection = {2, 0};
    Dispatch(Reply{}.Build());
    EXPECT_EQ(hooks.calls, (std::vector<std::string>{"remember", "monitor 0", "restore"}));
    ASSERT_EQ(hooks.restored.size(), 1u);
    EXPECT_EQ(hooks.restored[0].monitor_row, 2);
    EXPECT_EQ(hooks.restored[0].discovery_row, 0);
}

// The broadcast and multicast copies of one reply give a single row. The second copy refreshes the
// fields and turns the row into kRowKnown.
TEST_F(DispatchTest, BothCopiesOfADiscoveryReplyGiveOneRow) {
    Reply reply;
    reply.fields = TextTlv(TLV_LOCATION, "rack 1");
    Dispatch(reply.Build());
    reply.fields = TextTlv(TLV_LOCATION, "rack 2");
    Dispatch(reply.Build());
    ASSERT_EQ(state.tables.discovery.count(), 1);
    EXPECT_EQ(state.tables.discovery.records[0].row_state, kRowKnown);
    EXPECT_EQ(FieldText(state.tables.discovery.records[0].location), "rack 2");
    EXPECT_EQ(hooks.discovery_rows.size(), 1u);
}

TEST_F(DispatchTest, BytesPast1500AreNotRead) {
    Reply reply;
    // A skipped field fills the buffer exactly; the name after it lies
    // beyond what the receive buffer holds.
    const Bytes filler(1500 - 40 - 4, 'x');
    reply.fields = Join({Tlv(TLV_NEW_PASSWORD, filler), TextTlv(TLV_SYSTEM_NAME, "beyond")});
    Dispatch(reply.Build());
    ASSERT_EQ(state.tables.discovery.count(), 1);
    EXPECT_EQ(FieldText(state.tables.discovery.records[0].system_name), "");

    // The same name inside the buffer is read.
    reply.fields =
        Join({Tlv(TLV_NEW_PASSWORD, Bytes(100, 'x')), TextTlv(TLV_SYSTEM_NAME, "inside")});
    Dispatch(reply.Build());
    EXPECT_EQ(FieldText(state.tables.discovery.records[0].system_name), "inside");
}

// Every prefix of a full reply is handled without harm; a prefix shorter than
// the header acts exactly like the header padded with zero bytes.
TEST(DispatchTruncation, EveryLengthIsSafe) {
    Reply reply;
    reply.command = CMD_SET_REPLY;
    // Every field type is included, so cuts fall inside each kind of TLV.
    reply.fields = Join({TextTlv(TLV_PRODUCT_NAME, "KS-8 managed"), TextTlv(TLV_SYSTEM_NAME, "lab"),
                         TextTlv(TLV_LOCATION, "rack"), Tlv(TLV_IP_ADDRESS, {198, 18, 0, 33}),
                         Tlv(TLV_SUBNET_MASK, {255, 254, 0, 0}), Tlv(TLV_GATEWAY, {198, 18, 0, 1}),
                         Tlv(TLV_TRAP_IP, {198, 18, 0, 1}), Tlv(TLV_DHCP, {0, 1}),
                         Tlv(TLV_RAW_WORD, {0xAB, 0xCD}), Tlv(TLV_GROUP_INTERVAL, {0, 0, 0, 60}),
                         Tlv(TLV_FIELD_MASK, Bytes(16, 0xFF))});
    const Bytes full = reply.Build();

    struct Outcome {
        DeviceTable discovery;
        uint16_t set_sequence;
        std::vector<SetConfirmation> confirmations;
        std::vector<std::string> order; // every event reported
        std::vector<std::string> calls;
    };
    // Each prefix runs on fresh state, so two outcomes can be compared field by field.
    auto run = [](const Bytes& datagram) {
        CoreState state;
        state.settings.utility_id = kUtilityId;
        // The pending address and answer_from are set, so a prefix that has read the whole IP
        // field confirms the set.
        state.exchange.pending_ip = 0xC6120021;
        state.exchange.answer_from = kSender;
        FakeListHooks hooks(state.tables);
        RecordingEvents events;
        Dispatcher dispatcher(state.settings, state.exchange, state.tables, hooks, events);
        dispatcher.DispatchDatagram(datagram, kSender);
        EXPECT_TRUE(hooks.faults.empty());
        EXPECT_EQ(hooks.discovery_rows.size(),
                  static_cast<std::size_t>(state.tables.discovery.count()));
        return Outcome{state.tables.discovery, state.exchange.sequence, events.confirmations,
                       events.order, hooks.calls};
    };

    for (std::size_t n = 0; n <= full.size(); ++n) {
        SCOPED_TRACE(n);
        const Bytes prefix(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n));
        const Outcome got = run(prefix);
        // A prefix shorter than the header must match, in every outcome, the same bytes padded
        // with zeros to a full header.
        if (n < kHeaderSize) {
            Bytes padded = prefix;
            padded.resize(kHeaderSize, 0);
            const Outcome want = run(padded);
            EXPECT_EQ(std::memcmp(&got.discovery.records, &want.discovery.records,
                                  sizeof got.discovery.records),
                      0);
            EXPECT_EQ(got.discovery.count(), want.discovery.count());
            EXPECT_EQ(got.set_sequence, want.set_sequence);
            EXPECT_EQ(got.confirmations, want.confirmations);
            EXPECT_EQ(got.order, want.order);
            EXPECT_EQ(got.calls, want.calls);
        } else {
            // A whole header: the reply is stored, and the confirmation
            // comes only once the reported address has been read.
            ASSERT_EQ(got.discovery.count(), 1);
            const DeviceRecord& r = got.discovery.records[0];
            EXPECT_EQ(FieldText(r.mac_text), kMacText);
            // The product name is always shorter than its field, so it stays terminated even when
            // cut mid-TLV.
            EXPECT_LT(FieldText(r.product_name).size(), sizeof r.product_name);
            // The set reply carries sequence 0, which matches the fresh counter and moves it to 1.
            EXPECT_EQ(got.set_sequence, 1);
            // A confirmation appears only when the IP field was read whole.
            if (r.ip == 0xC6120021)
                EXPECT_EQ(got.confirmations,
                          (std::vector<SetConfirmation>{{kMacText, 0xC6120021}}));
            else
                EXPECT_TRUE(got.confirmations.empty());
        }
    }
    // The whole reply is read to its last field.
    const Outcome whole = run(full);
    // The mask TLV comes last, so a full mask and group interval of 60 show that the whole reply
    // was read.
    EXPECT_EQ(whole.discovery.records[0].field_mask[3], 0xFFFFFFFFu);
    EXPECT_EQ(whole.discovery.records[0].group_interval, 60);
}

// Random datagrams, many of them passing the header checks, never break the
// tables, the rows or the counters.
TEST(DispatchSmoke, RandomDatagramsLeaveTheProgramSound) {
    CoreState state;
    state.settings.utility_id = kUtilityId;
    FakeListHooks hooks(state.tables);
    RecordingEvents events;
    FakeTrapHandler traps;
    Dispatcher dispatcher(state.settings, state.exchange, state.tables, hooks, events, &traps);
    // Every stored agent is named by a record in use when it is reported,
    // and only a monitored one can be back.
    int bad_reports = 0;
    events.while_reporting = [&] {
        if (events.order.back() != "stored")
            return;
        const AgentStored& s = events.stored.back();
        const DeviceTable& table =
            s.list == AgentList::Monitor ? state.tables.monitor : state.tables.discovery;
        if (!table.InUse(s.index) || (s.back && s.list != AgentList::Monitor))
            ++bad_reports;
    };
    for (int n = 1; n <= 3; ++n) {
        state.tables.monitor.Append(ZeroRecord());
        DeviceRecord& r = state.tables.monitor
                              .records[static_cast<std::size_t>(state.tables.monitor.count() - 1)];
        const std::string ip = "198.18.0." + std::to_string(n);
        SetFieldText(r.ip_text, ip);
        SetFieldText(r.mac_text, FormatMacText(MacNo(n)));
        r.row_state = kRowKnown;
        r.status_image = n == 2 ? kImageNotAlive : kImageNone;
        hooks.monitor_rows.push_back({ip, FieldText(r.mac_text).data(), r.status_image});
    }

    // A fixed seed makes any failure repeat on every run.
    std::mt19937 rng(20240611);
    // Returns a uniform value from 0 to n - 1.
    auto below = [&rng](uint32_t n) {
        return std::uniform_int_distribution<uint32_t>(0, n - 1)(rng);
    };
    for (int round = 0; round < 20000; ++round) {
        // Lengths up to 1699 reach past the 1500-byte buffer.
        Bytes datagram(below(1700));
        for (uint8_t& b : datagram)
            b = static_cast<uint8_t>(below(256));
        // About three of every four datagrams long enough for a header get a well-formed one.
        if (datagram.size() >= kHeaderSize && below(4) != 0) {
            // Make most pass the header checks so the storing paths run.
            Reply header;
            // 400 possible MACs exceed the table's capacity, so the full-table path runs.
            header.mac = MacNo(static_cast<int>(below(400)));
            header.protocol_version = below(8) == 0 ? 3 : 2;
            header.interface_version = static_cast<uint16_t>(below(4));
            header.command = static_cast<uint16_t>(below(14));
            header.status = below(4) == 0 ? static_cast<uint16_t>(below(16)) : 0;
            // Half carry the current sequence, so set and trigger replies often pass the sequence
            // check.
            header.sequence =
                below(2) ? state.exchange.sequence : static_cast<uint16_t>(below(65536));
            const Bytes head = header.Build();
            std::copy(head.begin(), head.end(), datagram.begin());
        }
        // The senders include the three monitored addresses, so monitor rows are refreshed as
        // well.
        const uint32_t sender = 0xC6120000 | below(600);
        dispatcher.DispatchDatagram(datagram, sender);
        ASSERT_TRUE(hooks.faults.empty()) << hooks.faults.front();
        ASSERT_LE(state.tables.discovery.count(), kTableCapacity);
        ASSERT_EQ(hooks.discovery_rows.size(),
                  static_cast<std::size_t>(state.tables.discovery.count()));
        ASSERT_EQ(hooks.monitor_rows.size(),
                  static_cast<std::size_t>(state.tables.monitor.count()));
        // Rounds 2499, 7499 and so on empty the discovery table and its mirror, as a new discovery
        // would, so adding resumes after the table has filled.
        if (round % 5000 == 2499) {
            state.tables.discovery.Clear();
            hooks.ClearDiscoveryRows();
        }
    }
    // Each path ran at least once: records were stored, traps handled and statuses reported.
    EXPECT_GT(state.tables.discovery.count(), 0);
    EXPECT_FALSE(traps.traps.empty());
    EXPECT_FALSE(events.status_replies.empty());
    EXPECT_FALSE(events.stored.empty());
    EXPECT_EQ(bad_reports, 0);
}

} // namespace
