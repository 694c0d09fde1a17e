// Firmware writes to several agents at once on the one TFTP port: each
// transfer hears only its own agent, keeps its own timers and retries, and
// a full send buffer delays datagrams without losing or reordering them.
// The agents are bare sockets here, so each packet is the test's choice.
// Runs inside scripts/lan.

#include "PlainSocket.h"

#include "FirmwareImages.h"
#include "protocol/upgrade/TftpPackets.h"
#include "protocol/upgrade/UpgradeMessages.h"
#include "upgrade/FirmwareTransfer.h"
#include "upgrade/TftpPort.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace kestrel;
using namespace kestrel::test;

namespace {

constexpr uint32_t kWorkstation = 0xC6120001; // 198.18.0.1
constexpr uint32_t kStranger = 0xC6120163;    // 198.18.1.99

std::vector<uint8_t> Ack(uint16_t block) {
    return {0, 4, static_cast<uint8_t>(block >> 8), static_cast<uint8_t>(block)};
}

std::vector<uint8_t> Error(const char* text) {
    const std::string body = std::string("\0\5\0\0", 4) + text + '\0';
    return {body.begin(), body.end()};
}

// An agent's TFTP port (69 on its own address), and what it was sent.
struct FakeAgent {
    explicit FakeAgent(uint32_t ip_) : ip(ip_), socket(69, ip_) {}
    uint32_t ip;
    PlainSocket socket;

    // Opcode and block of every datagram that arrives within timeout_ms (0
    // for a write request, which has a file name there).
    std::vector<std::pair<int, int>> Heard(int timeout_ms = 200) {
        std::vector<std::pair<int, int>> heard;
        for (const Received& r : socket.Collect(1000, timeout_ms))
            if (r.bytes.size() >= 4)
                heard.emplace_back(r.bytes[1], r.bytes[1] == 2 ? 0 : r.bytes[2] << 8 | r.bytes[3]);
        return heard;
    }
    void Send(const std::vector<uint8_t>& packet) {
        ASSERT_TRUE(socket.Send(packet, kWorkstation, kTftpClientPort));
    }
};

class TftpPortLanTest : public ::testing::Test {
protected:
    static constexpr uint32_t kA = 0xC6120102; // 198.18.1.2
    static constexpr uint32_t kB = 0xC6120103; // 198.18.1.3

    void SetUp() override {
        image_path = dir.filePath(QStringLiteral("fw.hex")).toStdString();
        const std::vector<uint8_t> image = firmware_images::PatternImage(5 * 512 + 100);
        QFile file(QString::fromStdString(image_path));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(reinterpret_cast<const char*>(image.data()), static_cast<qint64>(image.size()));
        file.close();
        for (const uint32_t ip : {kA, kB}) {
            agents[ip] = std::make_unique<FakeAgent>(ip);
            ASSERT_TRUE(agents[ip]->socket.Bound());
            transfers[ip] = std::make_unique<FirmwareTransfer>(nullptr, &port);
            QObject::connect(transfers[ip].get(), &FirmwareTransfer::Finished,
                             [this, ip](const UpgradeEnd& end) { ends[ip] = end.kind; });
            ASSERT_FALSE(transfers[ip]->OpenTftpSocket({ip, image_path, 0}).has_value());
            ASSERT_EQ(agents[ip]->Heard(), (std::vector<std::pair<int, int>>{{2, 0}}));
        }
    }

    // Lets the port read what came; the state of each transfer afterwards.
    void Settle() { QTest::qWait(100); }
    uint16_t Block(uint32_t ip) const { return transfers.at(ip)->transfer().current_block(); }

    QTemporaryDir dir;
    std::string image_path;
    TftpPort port;
    std::map<uint32_t, std::unique_ptr<FakeAgent>> agents;
    std::map<uint32_t, std::unique_ptr<FirmwareTransfer>> transfers;
    std::map<uint32_t, UpgradeEndKind> ends;
};

TEST_F(TftpPortLanTest, EachTransferHearsOnlyItsOwnAgent) {
    PlainSocket stranger(69, kStranger);
    ASSERT_TRUE(stranger.Bound());
    struct Step {
        const char* what;
        uint32_t from; // kStranger: the stranger
        std::vector<uint8_t> packet;
        uint16_t block_a, block_b; // afterwards
        uint64_t foreign;
    };
    const Step steps[] = {
        {"A acknowledges the write request", kA, Ack(0), 1, 0, 0},
        {"B acknowledges the block A has in flight", kB, Ack(1), 1, 0, 0},
        {"a stranger acknowledges for A", kStranger, Ack(1), 1, 0, 1},
        {"a stranger acknowledges B's write request", kStranger, Ack(0), 1, 0, 2},
        {"B acknowledges its write request", kB, Ack(0), 1, 1, 2},
        {"A's ERROR", kA, Error("flash"), 0, 1, 2},
        {"B goes on", kB, Ack(1), 0, 2, 2},
    };
    for (const Step& s : steps) {
        if (s.from == kStranger)
            ASSERT_TRUE(stranger.Send(s.packet, kWorkstation, kTftpClientPort));
        else
            agents[s.from]->Send(s.packet);
        Settle();
        EXPECT_EQ(Block(kA), s.block_a) << s.what;
        EXPECT_EQ(Block(kB), s.block_b) << s.what;
        EXPECT_EQ(port.foreign_dropped(), s.foreign) << s.what;
    }
    EXPECT_EQ(ends, (std::map<uint32_t, UpgradeEndKind>{{kA, UpgradeEndKind::DeviceError}}));
    EXPECT_FALSE(transfers[kA]->IsOpen());
    EXPECT_TRUE(transfers[kB]->IsOpen());
    EXPECT_TRUE(port.IsOpen()) << "B still holds the port";
    // Each agent got only its own datagrams: A its block 1, B blocks 1 and 2.
    EXPECT_EQ(agents[kA]->Heard(), (std::vector<std::pair<int, int>>{{3, 1}}));
    EXPECT_EQ(agents[kB]->Heard(), (std::vector<std::pair<int, int>>{{3, 1}, {3, 2}}));
    EXPECT_TRUE(stranger.Collect(1, 100).empty());

    transfers[kB]->Close();
    EXPECT_FALSE(port.IsOpen()) << "the last transfer closes the port";
}

TEST_F(TftpPortLanTest, ARetransmissionToOneAgentDoesNotDelayTheOther) {
    agents[kA]->Send(Ack(0));
    agents[kB]->Send(Ack(0));
    Settle();
    ASSERT_EQ(Block(kA), 1);
    ASSERT_EQ(Block(kB), 1);
    (void)agents[kA]->Heard();
    (void)agents[kB]->Heard();
    // A is silent: its timer 1 resends block 1 twice (a tick after a send
    // only arms it).
    for (int tick = 0; tick < 4; ++tick)
        transfers[kA]->OnDataTimer();
    EXPECT_EQ(transfers[kA]->transfer().data_retries(), 2);
    EXPECT_EQ(transfers[kB]->transfer().data_retries(), 0);
    EXPECT_EQ(agents[kA]->Heard(), (std::vector<std::pair<int, int>>{{3, 1}, {3, 1}}));
    EXPECT_TRUE(agents[kB]->Heard(50).empty());
    // B's acknowledgements still get their next block at once, to the end.
    for (uint16_t block = 1; block <= 6; ++block) {
        agents[kB]->Send(Ack(block));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return block < 6
                           ? Block(kB) == block + 1
                           : transfers[kB]->transfer().state() == TftpTransfer::State::Finishing;
            },
            500))
            << block;
    }
    EXPECT_EQ(transfers[kA]->transfer().state(), TftpTransfer::State::Sending);
    EXPECT_EQ(Block(kA), 1);
}

TEST_F(TftpPortLanTest, AFullSendBufferDelaysDatagramsInOrderAndLosesNone) {
    // The system says "would block" for the next three sends, then takes
    // everything again.
    int refusals = 3;
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> sent;
    port.SetSendFunction([&](QUdpSocket&, const TftpDatagram& d) {
        if (refusals > 0) {
            --refusals;
            return TftpPort::SendResult::WouldBlock;
        }
        sent.emplace_back(d.address, d.bytes);
        return TftpPort::SendResult::Sent;
    });
    agents[kA]->Send(Ack(0));
    agents[kB]->Send(Ack(0));
    Settle();
    // Both blocks were made and wait; nothing was reported as failed.
    EXPECT_EQ(Block(kA), 1);
    EXPECT_EQ(Block(kB), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return port.queued() == 0; }, 1000));
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].first, kA) << "the block made first leaves first";
    EXPECT_EQ(sent[1].first, kB);
    for (const auto& [to, bytes] : sent)
        EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 4),
                  (std::vector<uint8_t>{0, 3, 0, 1}))
            << "DATA block 1";
    EXPECT_EQ(refusals, 0);
}

TEST_F(TftpPortLanTest, ASecondTransferToTheSameAgentIsRefused) {
    FirmwareTransfer again(nullptr, &port);
    const auto failure = again.OpenTftpSocket({kA, image_path, 0});
    ASSERT_TRUE(failure.has_value());
    ASSERT_TRUE(failure->reason.has_value());
    EXPECT_EQ(failure->reason->text, kBindTftpSocketError.text);
    // The running one is untouched.
    agents[kA]->Send(Ack(0));
    Settle();
    EXPECT_EQ(Block(kA), 1);
}

} // namespace
