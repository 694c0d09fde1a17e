// One set request from button to answer, without sockets: nothing goes out
// before the multicast re-join ends, then the payload is read and sent, and
// the answer the receive path matched arrives through the program's events.

#include "config/SetRun.h"

#include "core/CoreEvents.h"
#include "protocol/wire/PacketHeader.h"
#include "support/CoreState.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

using namespace kestrel;

namespace {

// Both lists hold a record with the same MAC but a different address, so the destination address
// of a unicast send shows which list's record the run used.
constexpr uint32_t kDiscoveredIp = 0xC6120105; // 198.18.1.5
constexpr uint32_t kMonitoredIp = 0xC6120107;  // 198.18.1.7
const std::string kMac = "0a1b2c3d4e5f";
// Two distinct answers let a test see which of several delivered answers the run passed on.
// kSucceeded carries code 0 and kPasswordError carries STATUS_PASSWORD_ERROR.
const SetAnswer kSucceeded{SetAnswer::Kind::Succeeded, 0};
const SetAnswer kPasswordError{SetAnswer::Kind::PasswordError, STATUS_PASSWORD_ERROR};

// Records the sends; keeps each re-join's continuation for the test to run.
class HeldRejoinSender : public DatagramSender {
public:
    // One entry per SendDatagram call. The bytes are copied out of the span because the span is
    // only valid during the call.
    struct Sent {
        SocketKind from;
        std::vector<uint8_t> bytes;
        uint32_t address;
        uint16_t port;
    };
    std::vector<Sent> sent; // failed attempts too
    // A send from any socket kind in this set returns false. The attempt is still recorded in
    // sent.
    std::set<SocketKind> failing;
    // Returned by LastSendError. The failure tests expect this value to reappear as the code
    // inside the reported SendFailure.
    int error_code = 0;
    // Continuations passed to RejoinMulticastGroup that have not run yet. A run's read-and-send
    // step waits here until EndRejoin.
    std::vector<std::function<void()>> held;

    bool SendDatagram(SocketKind from, std::span<const uint8_t> bytes, uint32_t address,
                      uint16_t port) override {
        sent.push_back({from, {bytes.begin(), bytes.end()}, address, port});
        // The attempt is recorded before the failure check, so sent counts the failing attempt
        // that ends a run's sending.
        return !failing.contains(from);
    }
    int LastSendError() const override { return error_code; }
    // Always succeeds, so whether a broadcast send fails depends only on failing.
    bool EnableBroadcast() override { return true; }
    // Does not call then. Holding it lets a test observe the run between Start and the send, or
    // destroy the run before the continuation fires.
    void RejoinMulticastGroup(std::function<void()> then) override {
        held.push_back(std::move(then));
    }

    // The re-join ends: runs every continuation held so far.
    void EndRejoin() {
        // Swapping into a local vector first means a continuation that starts another re-join
        // appends to a fresh held list, not to the vector being iterated.
        std::vector<std::function<void()>> due;
        due.swap(held);
        for (const std::function<void()>& then : due)
            then();
    }
};

// Starts from ZeroRecord so every field the test does not set has a known value, then fills in the
// MAC text, the address and the two version fields.
DeviceRecord Agent(const std::string& mac, uint32_t ip) {
    DeviceRecord r = ZeroRecord();
    SetFieldText(r.mac_text, mac);
    r.ip = ip;
    r.protocol_version = 2;
    r.interface_version = 3;
    return r;
}

// Declaration order matters: link refers to state and sender, and run refers to link and events,
// so those members must be constructed first.
struct Rig {
    CoreState state;
    HeldRejoinSender sender;
    CoreEvents events;
    SetLink link{state.settings, state.exchange, state.tables, sender};
    // Held through unique_ptr so a test can destroy the run while its re-join continuation is
    // still held by the sender.
    std::unique_ptr<SetRun> run = std::make_unique<SetRun>(link, events);

    // What the run reported, in order.
    std::vector<std::string> order;
    // One entry per RunningChanged signal, which lets a test check that each run goes true and
    // then false exactly once.
    std::vector<bool> running_changes;
    std::vector<SendFailure> run_failures;
    // Failures seen on CoreEvents. They are compared with run_failures to show the same
    // SendFailure reaches both receivers.
    std::vector<SendFailure> events_failures;
    std::vector<SetAnswer> answers;
    // Counts calls to the payload reader. It shows the payload is read only after the re-join
    // ends, not when Start is called.
    int payload_reads = 0;
    // What the payload reader returns. A test resets it so that the reader withholds the payload.
    std::optional<SetPayload> payload;

    Rig() {
        state.settings.utility_id = 0x4B455354;
        // A base port of 5010 gives the agent port 5012 that the unicast test expects, because the
        // agent port is the base plus two.
        state.settings.base_port = 5010;
        state.settings.multicast_group = "239.255.255.250";
        EXPECT_TRUE(state.tables.discovery.Append(Agent(kMac, kDiscoveredIp)));
        EXPECT_TRUE(state.tables.monitor.Append(Agent(kMac, kMonitoredIp)));
        DeviceRecord working = Agent(kMac, kMonitoredIp);
        SetFieldText(working.password, "pw");
        working.field_mask[0] = 0x100; // the password only
        payload = SetPayload{working, DhcpChange::Untouched};

        // Every slot appends to order, so a test can check the relative order of signals from the
        // run and from CoreEvents, for example "not running" before "sent".
        QObject::connect(run.get(), &SetRun::RunningChanged, [this](bool running) {
            running_changes.push_back(running);
            order.push_back(running ? "running" : "not running");
        });
        QObject::connect(run.get(), &SetRun::Withheld, [this] { order.push_back("withheld"); });
        QObject::connect(run.get(), &SetRun::Sent, [this] { order.push_back("sent"); });
        QObject::connect(run.get(), &SetRun::SendFailed, [this](const SendFailure& f) {
            run_failures.push_back(f);
            order.push_back("send failed");
        });
        QObject::connect(run.get(), &SetRun::Answered, [this](const SetAnswer& a) {
            answers.push_back(a);
            order.push_back("answered");
        });
        // Listening on CoreEvents as well shows whether a failure is forwarded there in addition
        // to SetRun::SendFailed.
        QObject::connect(&events, &CoreEvents::sendFailed, [this](const SendFailure& f) {
            events_failures.push_back(f);
            order.push_back("events send failed");
        });
    }

    // The variant defaults to Configuration. The lambda is the payload reader the run calls once
    // the re-join ends; it counts each call.
    void Start(AgentList list, SetVariant variant = SetVariant::Configuration) {
        run->Start({list, 0}, variant, [this]() -> std::optional<SetPayload> {
            ++payload_reads;
            return payload;
        });
    }
};

// Start raises running and asks for one re-join, but it neither reads the payload nor sends
// anything.
TEST(SetRun, NothingIsReadOrSentBeforeTheRejoinEnds) {
    Rig t;
    t.Start(AgentList::Monitor);

    EXPECT_TRUE(t.run->running());
    EXPECT_EQ(t.sender.held.size(), 1u);
    EXPECT_TRUE(t.sender.sent.empty());
    EXPECT_EQ(t.payload_reads, 0);
    EXPECT_EQ(t.order, (std::vector<std::string>{"running"}));

    // A second press while the re-join runs does nothing.
    t.Start(AgentList::Discovery, SetVariant::Password);
    // There is still one held continuation and no new signal, so the second Start was ignored
    // rather than queued.
    EXPECT_EQ(t.sender.held.size(), 1u);
    EXPECT_EQ(t.order, (std::vector<std::string>{"running"}));

    t.sender.EndRejoin();

    // The run is already not running when the send happens: order has "not running" before "sent".
    EXPECT_FALSE(t.run->running());
    EXPECT_EQ(t.payload_reads, 1);
    // The first request's agent and variant: one unicast set to the monitored agent.
    ASSERT_EQ(t.sender.sent.size(), 1u);
    EXPECT_EQ(t.sender.sent[0].from, SocketKind::Unicast);
    EXPECT_EQ(t.sender.sent[0].address, kMonitoredIp);
    EXPECT_EQ(t.sender.sent[0].port, 5012);
    ASSERT_GE(t.sender.sent[0].bytes.size(), 14u);
    EXPECT_EQ(t.sender.sent[0].bytes[13], 7); // unicast set
    // pending_mac now holds the agent's MAC, so the exchange records which agent the outstanding
    // request went to.
    EXPECT_EQ(t.state.exchange.pending_mac, kMac);
    EXPECT_EQ(t.order, (std::vector<std::string>{"running", "not running", "sent"}));
    EXPECT_EQ(t.running_changes, (std::vector<bool>{true, false}));
    EXPECT_TRUE(t.answers.empty());
}

// For a discovery-list agent the run sends twice, broadcast first and then multicast, and byte 13
// is 3 instead of the 7 used for unicast.
TEST(SetRun, DiscoveryListAgentIsSentByBroadcastThenMulticast) {
    Rig t;
    t.Start(AgentList::Discovery);
    t.sender.EndRejoin();

    ASSERT_EQ(t.sender.sent.size(), 2u);
    EXPECT_EQ(t.sender.sent[0].from, SocketKind::Broadcast);
    EXPECT_EQ(t.sender.sent[1].from, SocketKind::Multicast);
    EXPECT_EQ(t.sender.sent[0].bytes[13], 3); // set
    EXPECT_EQ(t.order, (std::vector<std::string>{"running", "not running", "sent"}));
}

TEST(SetRun, WithheldPayloadSendsNothing) {
    Rig t;
    // With no payload the reader returns nullopt. The run then emits Withheld after leaving the
    // running state.
    t.payload.reset();
    t.Start(AgentList::Monitor);
    t.sender.EndRejoin();

    EXPECT_EQ(t.payload_reads, 1);
    EXPECT_TRUE(t.sender.sent.empty());
    EXPECT_EQ(t.order, (std::vector<std::string>{"running", "not running", "withheld"}));
    // Withholding is not a send failure, so nothing reaches CoreEvents::sendFailed.
    EXPECT_TRUE(t.events_failures.empty());

    // No request is out, so nothing is answered.
    t.events.OnSetAnswered(kPasswordError);
    EXPECT_TRUE(t.answers.empty());
}

TEST(SetRun, FailedSendIsReportedWithItsKindToTheRunAndTheEvents) {
    // attempts counts the recorded sends. A failing broadcast stops before the multicast (1),
    // while a failing multicast follows a successful broadcast (2). Every discovery-list case
    // reports SetBroadcast, and the monitor list reports SetUnicast except for the password
    // variant, which reports PasswordUnicast.
    const struct {
        const char* name;
        AgentList list;
        SetVariant variant;
        SocketKind failing;
        std::size_t attempts;
        SendKind kind;
    } cases[] = {
        {"discovery list, broadcast", AgentList::Discovery, SetVariant::Configuration,
         SocketKind::Broadcast, 1, SendKind::SetBroadcast},
        {"discovery list, multicast", AgentList::Discovery, SetVariant::Password,
         SocketKind::Multicast, 2, SendKind::SetBroadcast},
        {"discovery list, DHCP refresh", AgentList::Discovery, SetVariant::DhcpRefresh,
         SocketKind::Broadcast, 1, SendKind::SetBroadcast},
        {"monitor list, configuration", AgentList::Monitor, SetVariant::Configuration,
         SocketKind::Unicast, 1, SendKind::SetUnicast},
        {"monitor list, DHCP refresh", AgentList::Monitor, SetVariant::DhcpRefresh,
         SocketKind::Unicast, 1, SendKind::SetUnicast},
        {"monitor list, password", AgentList::Monitor, SetVariant::Password, SocketKind::Unicast, 1,
         SendKind::PasswordUnicast},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh rig per case keeps failures, order and pending state from carrying over between
        // cases.
        Rig t;
        t.sender.failing = {c.failing};
        t.sender.error_code = 101;
        t.Start(c.list, c.variant);
        t.sender.EndRejoin();

        EXPECT_EQ(t.sender.sent.size(), c.attempts);
        const SendFailure expected{c.kind, 101};
        EXPECT_EQ(t.run_failures, std::vector<SendFailure>{expected});
        EXPECT_EQ(t.events_failures, std::vector<SendFailure>{expected});
        // A failed run emits neither Sent nor Withheld, only the failure.
        EXPECT_EQ(std::count(t.order.begin(), t.order.end(), "sent"), 0);
        EXPECT_EQ(std::count(t.order.begin(), t.order.end(), "withheld"), 0);
        EXPECT_FALSE(t.run->running());

        // Nothing went out, so nothing is answered.
        t.events.OnSetAnswered(kSucceeded);
        EXPECT_TRUE(t.answers.empty());
    }
}

// Only the first answer after the send reaches the run. The second is dropped, so answers holds
// kPasswordError alone.
TEST(SetRun, TheReceivePathsAnswerIsTheRunsOnlyOnce) {
    Rig t;
    t.Start(AgentList::Monitor);
    t.sender.EndRejoin();
    ASSERT_EQ(t.order.back(), "sent");

    t.events.OnSetAnswered(kPasswordError);
    t.events.OnSetAnswered(kSucceeded);

    EXPECT_EQ(t.answers, std::vector<SetAnswer>{kPasswordError});
    EXPECT_EQ(t.order.back(), "answered");
    EXPECT_TRUE(t.run_failures.empty());
}

// An answer counts for a run only once its request has actually gone out. Answers before Start and
// during the re-join are both ignored.
TEST(SetRun, AnswersBeforeTheRequestWentOutAreNotItsAnswers) {
    Rig t;
    // Nothing started yet.
    t.events.OnSetAnswered(kPasswordError);
    EXPECT_TRUE(t.answers.empty());

    // Started, the re-join still under way.
    t.Start(AgentList::Monitor);
    t.events.OnSetAnswered(kPasswordError);
    EXPECT_TRUE(t.answers.empty());

    t.sender.EndRejoin();
    t.events.OnSetAnswered(kSucceeded);
    EXPECT_EQ(t.answers, std::vector<SetAnswer>{kSucceeded});
}

// Once an answered run is over, a new Start begins another re-join, and that request takes the
// next answer.
TEST(SetRun, EachRequestGetsItsOwnAnswer) {
    Rig t;
    t.Start(AgentList::Monitor);
    t.sender.EndRejoin();
    t.events.OnSetAnswered(kPasswordError);

    t.Start(AgentList::Monitor);
    EXPECT_EQ(t.sender.held.size(), 1u) << "a new run once the last one is over";
    t.sender.EndRejoin();
    EXPECT_EQ(t.sender.sent.size(), 2u);
    t.events.OnSetAnswered(kSucceeded);

    EXPECT_EQ(t.answers, (std::vector<SetAnswer>{kPasswordError, kSucceeded}));
}

// Destroying the run while its continuation is held means firing the continuation later reads no
// payload, sends nothing and emits nothing.
TEST(SetRun, RunDestroyedDuringTheRejoinLeavesTheContinuationHarmless) {
    Rig t;
    t.Start(AgentList::Monitor);
    ASSERT_EQ(t.sender.held.size(), 1u);
    const std::vector<std::string> before = t.order;

    t.run.reset();
    t.sender.EndRejoin();

    EXPECT_EQ(t.payload_reads, 0);
    EXPECT_TRUE(t.sender.sent.empty());
    EXPECT_TRUE(t.events_failures.empty());
    EXPECT_EQ(t.order, before);
    // pending_mac is still empty, which shows the continuation never reached the send path.
    EXPECT_EQ(t.state.exchange.pending_mac, "");

    // The events go on without it.
    t.events.OnSetAnswered(kSucceeded);
    EXPECT_TRUE(t.answers.empty());
}

} // namespace
