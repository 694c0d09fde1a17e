// Set requests: the datagram of each variant against literal bytes laid out
// from the header and field tables, and where and how often it is sent.
#include "protocol/set/SetExchange.h"
#include "protocol/wire/PacketHeader.h"
#include "support/CoreState.h"
#include "support/SetRequestBytes.h"
#include "unit/RecordingSender.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace kestrel;

namespace {

using set_bytes::Bytes;
using set_bytes::Cat;

// Requests in these tests carry sequence 0x1234.
Bytes Header(uint8_t command, bool dhcp_refresh = false) {
    return set_bytes::Header(command, dhcp_refresh, 0x1234);
}

// Each field below is a two-byte type, a two-byte length that counts these four header bytes, and
// then the value, all big-endian: kPassword has type 9 and length 6 for the two bytes of pw.
const Bytes kPassword = {0x00, 0x09, 0x00, 0x06, 'p', 'w'};
const Bytes kProduct = {0x00, 0x01, 0x00, 0x06, 'P', '1'};
const Bytes kSystem = {0x00, 0x02, 0x00, 0x07, 's', 'y', 's'};
const Bytes kLocation = {0x00, 0x03, 0x00, 0x07, 'l', 'o', 'c'};
const Bytes kIp = {0x00, 0x04, 0x00, 0x08, 10, 0, 0, 5};
const Bytes kGateway = {0x00, 0x06, 0x00, 0x08, 10, 0, 0, 1};
const Bytes kTrap = {0x00, 0x07, 0x00, 0x08, 10, 0, 0, 9};
const Bytes kMask = {0x00, 0x05, 0x00, 0x08, 255, 255, 255, 0};
const Bytes kZeroIp = {0x00, 0x04, 0x00, 0x08, 0, 0, 0, 0};
const Bytes kZeroGateway = {0x00, 0x06, 0x00, 0x08, 0, 0, 0, 0};
const Bytes kZeroMask = {0x00, 0x05, 0x00, 0x08, 0, 0, 0, 0};
// These carry the DHCP value in two bytes, length 6; the one-byte form with length 5 is built in
// InterfaceVersionOneRecordGetsOneByteDhcp.
const Bytes kDhcpOff16 = {0x00, 0x0a, 0x00, 0x06, 0x00, 0x00};
const Bytes kDhcpOn16 = {0x00, 0x0a, 0x00, 0x06, 0x00, 0x01};
// The group interval 300 as four bytes, 0x0000012c.
const Bytes kGroup300 = {0x00, 0x16, 0x00, 0x08, 0x00, 0x00, 0x01, 0x2c};
const Bytes kNewPassword = {0x00, 0x08, 0x00, 0x07, 'n', 'e', 'w'};

// No request in these tests produces this value, so a pending_ip still equal to it shows the
// request left the address alone.
constexpr uint32_t kPendingBefore = 0x01020304;

// The state every test starts from. pending_mac holds a MAC that no working record uses, so a test
// can see it overwritten.
CoreState State() {
    CoreState state;
    state.settings.utility_id = 0x4B455354;
    state.settings.base_port = 5010;
    state.settings.multicast_group = "239.255.255.250";
    state.exchange.sequence = 0x1234;
    state.exchange.pending_ip = kPendingBefore;
    state.exchange.pending_mac = "ffffffffffff";
    return state;
}

AgentList ListOf(bool in_monitor) {
    return in_monitor ? AgentList::Monitor : AgentList::Discovery;
}

// Every field has a value, so the mask alone decides which fields go out. Mask bit n-1 allows type
// n: 0x1FF allows types 1 to 9, 0x200 allows type 0x0a (DHCP) and 0x200000 allows type 0x16 (group
// interval).
DeviceRecord Working(uint32_t mask, uint16_t dhcp_state = kDhcpNotReported,
                     int32_t group_interval = -1) {
    DeviceRecord r = ZeroRecord();
    SetFieldText(r.mac_text, "0a1b2c3d4e5f");
    SetFieldText(r.password, "pw");
    SetFieldText(r.product_name, "P1");
    SetFieldText(r.system_name, "sys");
    SetFieldText(r.location, "loc");
    r.ip = 0x0A000005;
    r.gateway = 0x0A000001;
    r.trap_ip = 0x0A000009;
    r.subnet_mask = 0xFFFFFF00;
    r.dhcp_state = dhcp_state;
    r.group_interval = group_interval;
    r.field_mask[0] = mask;
    return r;
}

// One expected datagram: the target's list, the variant, the working record and DHCP change it is
// built from, the exact bytes, and pending_ip afterwards.
struct DatagramCase {
    const char* name;
    bool target_in_monitor;
    SetVariant variant;
    DeviceRecord working;
    DhcpChange change;
    Bytes expected;
    uint32_t pending_ip_after;
};

} // namespace

// Fields follow a fixed order, not their type numbers: password, product, system, location,
// address, gateway, trap and mask, then DHCP and group interval. A discovery-list target gets
// command 3 in the header and a monitor-list target gets 7.
TEST(SetRequestDatagram, EachVariantHeaderFieldOrderAndMask) {
    DeviceRecord with_new_password = Working(0x1FF);
    SetFieldText(with_new_password.new_password, "new");
    // Type 8 is bit 7 of the mask.
    DeviceRecord new_password_not_allowed = with_new_password;
    // 0x1FF with bit 7 cleared is 0x17F, so every field but the new password is allowed.
    new_password_not_allowed.field_mask[0] = 0x1FF & ~0x80u;
    // Mask 0x2003FF allows types 1 to 10 and 0x16; the password is then emptied.
    DeviceRecord empty_password = Working(0x2003FF, kDhcpEnabled, 300);
    SetFieldText(empty_password.password, "");
    // The working record of the Configuration setting dialog keeps interface
    // version 0, so TLV_DHCP goes 16 bits wide.
    const DatagramCase cases[] = {
        {"configuration, discovery list, nine-bit mask", false, SetVariant::Configuration,
         Working(0x1FF), DhcpChange::Untouched,
         Cat({Header(3), kPassword, kProduct, kSystem, kLocation, kIp, kGateway, kTrap, kMask}),
         0x0A000005},
        {"configuration, monitor list", true, SetVariant::Configuration, Working(0x1FF),
         DhcpChange::Untouched,
         Cat({Header(7), kPassword, kProduct, kSystem, kLocation, kIp, kGateway, kTrap, kMask}),
         0x0A000005},
        {"DHCP switched off, group interval sent", true, SetVariant::Configuration,
         Working(0x2003FF, kDhcpDisabled, 300), DhcpChange::SwitchOff,
         Cat({Header(7), kPassword, kProduct, kSystem, kLocation, kIp, kGateway, kTrap, kMask,
              kDhcpOff16, kGroup300}),
         0x0A000005},
        {"DHCP switched on: addresses zero, trap kept, pending address still set", false,
         SetVariant::Configuration, Working(0x2003FF, kDhcpEnabled, 300), DhcpChange::SwitchOn,
         Cat({Header(3), kPassword, kProduct, kSystem, kLocation, kZeroIp, kZeroGateway, kTrap,
              kZeroMask, kDhcpOn16, kGroup300}),
         0x0A000005},
        {"DHCP unchanged: no TLV_DHCP", false, SetVariant::Configuration,
         Working(0x3FF, kDhcpEnabled), DhcpChange::Untouched,
         Cat({Header(3), kPassword, kProduct, kSystem, kLocation, kIp, kGateway, kTrap, kMask}),
         0x0A000005},
        {"group interval -1 omitted although allowed", false, SetVariant::Configuration,
         Working(0x200000 | 0x100, kDhcpNotReported, -1), DhcpChange::Untouched,
         Cat({Header(3), kPassword}), kPendingBefore},
        {"mask without the address bit: no address, pending address kept", false,
         SetVariant::Configuration, Working(0x1FF & ~0x8u), DhcpChange::Untouched,
         Cat({Header(3), kPassword, kProduct, kSystem, kLocation, kGateway, kTrap, kMask}),
         kPendingBefore},
        {"empty mask: header only", true, SetVariant::Configuration, Working(0),
         DhcpChange::SwitchOff, Header(7), kPendingBefore},
        {"password change", true, SetVariant::Password, with_new_password, DhcpChange::Untouched,
         Cat({Header(7), kPassword, kNewPassword}), kPendingBefore},
        {"password change by broadcast", false, SetVariant::Password, with_new_password,
         DhcpChange::SwitchOn, Cat({Header(3), kPassword, kNewPassword}), kPendingBefore},
        {"password change, mask without the new-password bit: current password only", true,
         SetVariant::Password, new_password_not_allowed, DhcpChange::Untouched,
         Cat({Header(7), kPassword}), kPendingBefore},
        {"DHCP refresh by broadcast, empty password as a bare 4-byte field", false,
         SetVariant::DhcpRefresh, empty_password, DhcpChange::Untouched,
         Cat({Header(3, true),
              {0x00, 0x09, 0x00, 0x04},
              kProduct,
              kSystem,
              kLocation,
              kZeroIp,
              kZeroGateway,
              kTrap,
              kZeroMask,
              kDhcpOn16,
              kGroup300}),
         0x0A000005},
        {"DHCP refresh switches on whatever it is given", true, SetVariant::DhcpRefresh,
         Working(0x3FF, kDhcpEnabled), DhcpChange::Untouched,
         Cat({Header(7, true), kPassword, kProduct, kSystem, kLocation, kZeroIp, kZeroGateway,
              kTrap, kZeroMask, kDhcpOn16}),
         0x0A000005},
    };
    // Each case starts from a fresh State(). pending_mac always becomes the working record's MAC.
    // pending_ip becomes the working address only when the address field goes out, either as is or
    // zeroed by DHCP; otherwise it keeps kPendingBefore.
    for (const DatagramCase& c : cases) {
        SCOPED_TRACE(c.name);
        CoreState state = State();

        // Password sends only the current and new passwords, whatever the DhcpChange. DhcpRefresh
        // acts as a switch-on even when told Untouched, and sets the header's refresh flag.
        const Bytes datagram =
            BuildSetRequest(state.exchange, state.settings, ListOf(c.target_in_monitor), c.variant,
                            {c.working, c.change});

        EXPECT_EQ(datagram, c.expected);
        EXPECT_EQ(state.exchange.pending_mac, "0a1b2c3d4e5f");
        EXPECT_EQ(state.exchange.pending_ip, c.pending_ip_after);
        EXPECT_EQ(state.exchange.sequence, 0x1234) << "sending does not advance the sequence";
    }
}

// With interface_version 1 the DHCP value takes one byte and the length is 5. Mask 0x200 lets only
// DHCP through, so the datagram is the header plus that one field.
TEST(SetRequestDatagram, InterfaceVersionOneRecordGetsOneByteDhcp) {
    CoreState state = State();
    DeviceRecord working = Working(0x200, kDhcpEnabled);
    working.interface_version = 1;
    const Bytes datagram =
        BuildSetRequest(state.exchange, state.settings, AgentList::Discovery,
                        SetVariant::Configuration, {working, DhcpChange::SwitchOn});
    EXPECT_EQ(datagram, Cat({Header(3), {0x00, 0x0a, 0x00, 0x05, 0x01}}));
}

namespace {

struct Sent {
    SocketKind from;
    uint32_t address;
    uint16_t port;
};

class SetSendTest : public ::testing::Test {
protected:
    // Both agents start at two missed polls, so the counts after a send show which ones were
    // charged a poll and how a set reply flag is spent.
    void SetUp() override {
        // Two monitored agents: 0 answered since the last accounting, 1 did not.
        for (const uint32_t ip : {0xC6120101u, 0xC6120102u}) {
            DeviceRecord r = ZeroRecord();
            r.ip = ip;
            ASSERT_TRUE(state.tables.monitor.Append(r));
        }
        state.tables.monitor.records[0].reply_flag = 1;
        state.tables.monitor.records[0].missed_polls = 2;
        state.tables.monitor.records[1].missed_polls = 2;
    }

    // Sends through a SetLink over the test's state and the recording sender, with DHCP untouched;
    // nullopt means every datagram went out.
    std::optional<SendFailure> Send(const ChosenAgent& agent, SetVariant variant,
                                    const DeviceRecord& working) {
        const SetLink link{state.settings, state.exchange, state.tables, sender};
        return SendSetRequest(link, agent, variant, {working, DhcpChange::Untouched});
    }

    CoreState state = State();
    std::vector<std::string> log;
    RecordingSender sender{state.tables, log};
    // Its request goes by broadcast; SendSetRequest does not read its record.
    const ChosenAgent discovery_agent{AgentList::Discovery, 0};
};

} // namespace

// Agent 1 is reached at its current address 0xC6120102 on port 5012, two above base_port, while
// pending_ip takes the new address from the working record. The password field starts at byte 40,
// right after the header.
TEST_F(SetSendTest, MonitorListAgentGetsOneUnicastToItsCurrentAddress) {
    DeviceRecord working = Working(0x1FF);
    working.ip = 0xC6120163; // the new address it is asked to take

    EXPECT_EQ(Send({AgentList::Monitor, 1}, SetVariant::Configuration, working), std::nullopt);

    ASSERT_EQ(sender.sent.size(), 1u);
    EXPECT_EQ(sender.sent[0].from, SocketKind::Unicast);
    EXPECT_EQ(sender.sent[0].address, 0xC6120102u);
    EXPECT_EQ(sender.sent[0].port, 5012);
    EXPECT_EQ(Bytes(sender.sent[0].bytes.begin() + 40, sender.sent[0].bytes.begin() + 48),
              Bytes({0x00, 0x09, 0x00, 0x06, 'p', 'w', 0x00, 0x01}));
    EXPECT_EQ(state.exchange.pending_ip, 0xC6120163u);
    // Only the target counts a poll.
    EXPECT_EQ(state.tables.monitor.records[1].missed_polls, 3);
    EXPECT_EQ(state.tables.monitor.records[0].missed_polls, 2);
    EXPECT_EQ(state.tables.monitor.records[0].reply_flag, 1);
    EXPECT_EQ(sender.rejoins, 0) << "the dialog re-joins, not the send";
}

TEST_F(SetSendTest, DiscoveryListAgentGetsTheSameDatagramByBroadcastThenMulticast) {
    EXPECT_EQ(Send(discovery_agent, SetVariant::Configuration, Working(0x1FF)), std::nullopt);

    ASSERT_EQ(sender.sent.size(), 2u);
    EXPECT_EQ(sender.sent[0].from, SocketKind::Broadcast);
    EXPECT_EQ(sender.sent[0].address, 0xFFFFFFFFu);
    EXPECT_EQ(sender.sent[1].from, SocketKind::Multicast);
    EXPECT_EQ(sender.sent[1].address, 0xEFFFFFFAu);
    EXPECT_EQ(sender.sent[0].port, 5012);
    EXPECT_EQ(sender.sent[1].port, 5012);
    EXPECT_EQ(sender.sent[0].bytes, sender.sent[1].bytes);
    EXPECT_EQ(sender.sent[0].bytes[13], CMD_SET);
    // Every monitored agent counts a poll.
    EXPECT_EQ(state.tables.monitor.records[0].missed_polls, 0);
    EXPECT_EQ(state.tables.monitor.records[0].reply_flag, 0);
    EXPECT_EQ(state.tables.monitor.records[1].missed_polls, 3);
}

// Without an answer the sequence does not advance: all four datagrams carry 0x1234, big-endian, at
// bytes 26 and 27.
TEST_F(SetSendTest, TwoRequestsWithoutAnswersCarryTheSameSequence) {
    for (int i = 0; i < 2; ++i)
        Send(discovery_agent, SetVariant::Password, Working(0x100));
    ASSERT_EQ(sender.sent.size(), 4u);
    for (const SentDatagram& d : sender.sent) {
        EXPECT_EQ(d.bytes[26], 0x12);
        EXPECT_EQ(d.bytes[27], 0x34);
    }
}

// Sending stops at the first failure. A failed broadcast is sent with no multicast copy, and a
// failed multicast counts both attempts. Broadcast and multicast failures both come back as
// SetBroadcast, and a unicast password request as PasswordUnicast.
TEST_F(SetSendTest, FailedSendIsReturnedWithItsKindAndSendsNothingMore) {
    const struct {
        const char* name;
        bool in_monitor;
        SetVariant variant;
        SocketKind failing;
        const char* group;
        std::size_t attempts;
        SendKind kind;
    } cases[] = {
        {"unicast", true, SetVariant::Configuration, SocketKind::Unicast, "239.255.255.250", 1,
         SendKind::SetUnicast},
        {"unicast refresh", true, SetVariant::DhcpRefresh, SocketKind::Unicast, "239.255.255.250",
         1, SendKind::SetUnicast},
        {"unicast password", true, SetVariant::Password, SocketKind::Unicast, "239.255.255.250", 1,
         SendKind::PasswordUnicast},
        {"broadcast: no multicast copy", false, SetVariant::Configuration, SocketKind::Broadcast,
         "239.255.255.250", 1, SendKind::SetBroadcast},
        {"broadcast password", false, SetVariant::Password, SocketKind::Broadcast,
         "239.255.255.250", 1, SendKind::SetBroadcast},
        {"multicast", false, SetVariant::Password, SocketKind::Multicast, "239.255.255.250", 2,
         SendKind::SetBroadcast},
        {"no valid group", false, SetVariant::Configuration, SocketKind::Unicast, "", 1,
         SendKind::SetBroadcast},
    };
    int error_code = 100;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        state.settings.multicast_group = c.group;
        sender.sent.clear();
        sender.failing = {c.failing};
        // Each case takes a new error code, from 101 upward, so the returned failure is shown to
        // carry this send's code.
        sender.error_code = ++error_code;

        const std::optional<SendFailure> failure =
            Send({ListOf(c.in_monitor), 0}, c.variant, Working(0x1FF));

        EXPECT_EQ(sender.sent.size(), c.attempts);
        EXPECT_EQ(failure, (SendFailure{c.kind, error_code}));
    }
}

namespace {

constexpr uint32_t kMonitoredIp = 0xC6120107; // 198.18.1.7
constexpr uint32_t kDiscoveredIp = 0xC6120105;
constexpr uint32_t kNewIp = 0xC6120163; // the address the request gives the agent
constexpr uint32_t kStrangerIp = 0xC6120109;
constexpr const char* kAgentMac = "0a1b2c3d4e5f";
constexpr const char* kOtherMac = "0a1b2c3d4e60";

// A request that went out to one agent and awaits its answer.
struct PendingSet {
    // Clears the pending address and MAC, then puts one agent with MAC 0a1b2c3d4e5f at
    // kMonitoredIp in the monitor list and at kDiscoveredIp in the discovery list. It then sends
    // entry 0 of the given list a configuration request giving it kNewIp, which leaves pending_mac
    // set.
    explicit PendingSet(AgentList list) {
        state.exchange.pending_ip = 0;
        state.exchange.pending_mac.clear();
        DeviceRecord agent = Working(0);
        agent.ip = kMonitoredIp;
        EXPECT_TRUE(state.tables.monitor.Append(agent));
        agent.ip = kDiscoveredIp;
        EXPECT_TRUE(state.tables.discovery.Append(agent));
        DeviceRecord working = Working(0x1FF);
        working.ip = kNewIp;
        const SetLink link{state.settings, state.exchange, state.tables, sender};
        EXPECT_EQ(SendSetRequest(link, {list, 0}, SetVariant::Configuration,
                                 {working, DhcpChange::Untouched}),
                  std::nullopt);
    }

    CoreState state = State();
    std::vector<std::string> log;
    RecordingSender sender{state.tables, log};
};

} // namespace

// A reply settles only with a set-reply command, the pending MAC, sequence 0x1234 and the target's
// address; a success may also come from kNewIp, the address it was given. Status 0 gives
// Succeeded, 2 PasswordError and 6 DhcpRefreshFailed, and any other status, 3 or 9 here, gives
// Refused.
TEST(SetAnswerMatching, OnlyTheAgentsOwnReplyToThisRequestSettlesIt) {
    using K = SetAnswer::Kind;
    const std::optional<SetAnswer> none;
    const struct {
        const char* name;
        AgentList list;
        SetReply reply;
        std::optional<SetAnswer> expected;
    } cases[] = {
        {"success",
         AgentList::Monitor,
         {CMD_UNICAST_SET_REPLY, 0, kAgentMac, kMonitoredIp, 0x1234, kMonitoredIp},
         SetAnswer{K::Succeeded, 0}},
        {"success, discovery list",
         AgentList::Discovery,
         {CMD_SET_REPLY, 0, kAgentMac, kDiscoveredIp, 0x1234, kDiscoveredIp},
         SetAnswer{K::Succeeded, 0}},
        {"success from the address it was given",
         AgentList::Monitor,
         {CMD_UNICAST_SET_REPLY, 0, kAgentMac, kNewIp, 0x1234, kNewIp},
         SetAnswer{K::Succeeded, 0}},
        {"password error",
         AgentList::Monitor,
         {CMD_UNICAST_SET_REPLY, 2, kAgentMac, kMonitoredIp, 0x1234, 0},
         SetAnswer{K::PasswordError, 2}},
        {"password error, discovery list",
         AgentList::Discovery,
         {CMD_SET_REPLY, 2, kAgentMac, kDiscoveredIp, 0x1234, 0},
         SetAnswer{K::PasswordError, 2}},
        {"DHCP refresh failed",
         AgentList::Monitor,
         {CMD_UNICAST_SET_REPLY, 6, kAgentMac, kMonitoredIp, 0x1234, 0},
         SetAnswer{K::DhcpRefreshFailed, 6}},
        {"command error",
         AgentList::Monitor,
         {CMD_UNICAST_SET_REPLY, 3, kAgentMac, kMonitoredIp, 0x1234, 0},
         SetAnswer{K::Refused, 3}},
        {"unknown status",
         AgentList::Monitor,
         {CMD_UNICAST_SET_REPLY, 9, kAgentMac, kMonitoredIp, 0x1234, 0},
         SetAnswer{K::Refused, 9}},
        // A stranger that knows its MAC, another agent at its address, or an
        // answer to an earlier request is not this request's answer.
        {"its MAC from another address",
         AgentList::Monitor,
         {CMD_UNICAST_SET_REPLY, 5, kAgentMac, kStrangerIp, 0x1234, 0},
         none},
        {"a discovery-list agent's MAC from a stranger",
         AgentList::Discovery,
         {CMD_SET_REPLY, 2, kAgentMac, kStrangerIp, 0x1234, 0},
         none},
        {"its address with another MAC",
         AgentList::Monitor,
         {CMD_UNICAST_SET_REPLY, 5, kOtherMac, kMonitoredIp, 0x1234, 0},
         none},
        {"a refusal with another sequence",
         AgentList::Monitor,
         {CMD_UNICAST_SET_REPLY, 2, kAgentMac, kMonitoredIp, 0x1233, 0},
         none},
        {"a success with another sequence",
         AgentList::Discovery,
         {CMD_SET_REPLY, 0, kAgentMac, kDiscoveredIp, 0x1235, kDiscoveredIp},
         none},
        // Only a success may be known by the address it reports.
        {"a refusal reporting the new address, another MAC",
         AgentList::Monitor,
         {CMD_UNICAST_SET_REPLY, 2, kOtherMac, kNewIp, 0x1234, kNewIp},
         none},
        {"an agent that reports 0.0.0.0",
         AgentList::Monitor,
         {CMD_UNICAST_SET_REPLY, 0, kOtherMac, kMonitoredIp, 0x1234, 0},
         none},
        {"upgrade trigger reply",
         AgentList::Monitor,
         {CMD_UPGRADE_TRIGGER_REPLY, 2, kAgentMac, kMonitoredIp, 0x1234, 0},
         none},
        {"discovery reply",
         AgentList::Discovery,
         {CMD_DISCOVERY_REPLY, 0, kAgentMac, kDiscoveredIp, 0x1234, kDiscoveredIp},
         none},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PendingSet t(c.list);
        ASSERT_EQ(t.state.exchange.pending_mac, kAgentMac);

        EXPECT_EQ(SettleSetRequest(t.state.exchange, c.reply), c.expected);
        // Only a success settles it; anything else leaves it waiting.
        const bool settled = c.expected && c.expected->kind == SetAnswer::Kind::Succeeded;
        EXPECT_EQ(t.state.exchange.pending_mac.empty(), settled);
    }
}

// A refusal leaves the request waiting for a later success; a success
// settles it, and nothing answers it after that.
TEST(SetAnswerMatching, ARefusalWaitsForASuccessThatEndsIt) {
    // The refusal with status 3 comes back as Refused and leaves pending_mac set. The success then
    // clears it, so the same success and refusal sent again both find nothing pending.
    PendingSet t(AgentList::Monitor);
    const SetReply refusal{CMD_UNICAST_SET_REPLY, 3, kAgentMac, kMonitoredIp, 0x1234, 0};
    const SetReply success{CMD_UNICAST_SET_REPLY, 0, kAgentMac, kMonitoredIp, 0x1234, kMonitoredIp};

    EXPECT_EQ(SettleSetRequest(t.state.exchange, refusal),
              (SetAnswer{SetAnswer::Kind::Refused, 3}));
    EXPECT_EQ(SettleSetRequest(t.state.exchange, success),
              (SetAnswer{SetAnswer::Kind::Succeeded, 0}));
    EXPECT_EQ(SettleSetRequest(t.state.exchange, success), std::nullopt);
    EXPECT_EQ(SettleSetRequest(t.state.exchange, refusal), std::nullopt);
}
