// kestrel-cli upgrade over a fleet of simulated agents: transfers side by
// side (or one after another with --parallel 1), each agent's verdict after
// its rediscovery, the worst agent's status, and interrupts that say what is
// known.

#include "CliLanFixture.h"
#include "FirmwareImages.h"
#include "PlainSocket.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

// Each JSON line of standard output, by its target.
std::map<std::string, QJsonObject> VerdictsByTarget(const std::string& out) {
    // Splits standard output on newlines and skips empty pieces such as the one after the final
    // newline; each line is parsed as a JSON object and kept under its "target" string, a later
    // line for the same target replacing an earlier one. A line that is no JSON object parses to
    // an empty object, which lands under the empty key.
    std::map<std::string, QJsonObject> verdicts;
    for (const QByteArray& line : QByteArray::fromStdString(out).split('\n')) {
        if (line.isEmpty())
            continue;
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        verdicts[o[QStringLiteral("target")].toString().toStdString()] = o;
    }
    return verdicts;
}

std::string Str(const QJsonObject& o, const char* key) {
    // A missing or non-string value gives an empty string, so a comparison with an expected
    // message fails instead of throwing.
    return o[QLatin1String(key)].toString().toStdString();
}

int Occurrences(const std::string& text, const std::string& what) {
    int n = 0;
    // Each search restarts one past the last match, so overlapping matches count: "aa" occurs
    // twice in "aaa".
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

class CliUpgradeFleetTest : public CliLanTest {
protected:
    std::string WriteImage(const std::vector<uint8_t>& image) {
        // Always writes fw.bin in the test's directory, so a second call in one test replaces the
        // first image. EXPECT rather than ASSERT lets the path still be returned when the open
        // fails.
        const std::string path = Path("fw.bin");
        QFile f(QString::fromStdString(path));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(reinterpret_cast<const char*>(image.data()), static_cast<qint64>(image.size()));
        return path;
    }
    // `upgrade ARGS --password pw --no-log` with a terminal of its own
    // (script(1)); what the terminal showed. It must exit 0.
    std::string OnATerminal(const std::string& args) {
        QProcess p;
        p.setProcessEnvironment(Environment({}));
        // script -q -e -c runs the command on a pseudo-terminal without script's own messages,
        // sends the typescript to /dev/null, and with -e exits with the command's status, which is
        // why exit 0 here is the upgrade's own.
        p.start(QStringLiteral("script"),
                {QStringLiteral("-qec"),
                 Cli() + QString::fromStdString(" upgrade " + args + " --password pw --no-log"),
                 QStringLiteral("/dev/null")});
        EXPECT_TRUE(p.waitForStarted(5000));
        // Closing the write channel gives script end of input at once, so nothing waits for
        // keystrokes.
        p.closeWriteChannel();
        EXPECT_TRUE(p.waitForFinished(60000));
        EXPECT_EQ(p.exitCode(), 0);
        return p.readAllStandardOutput().toStdString();
    }
};

// The simulator's TFTP lines "wrq" and "stored", in the order they came.
std::vector<std::string> TftpOrder(const std::vector<std::string>& lines) {
    // Keeps only lines starting "TFTP " that hold " wrq " or " stored ", reduced to those words;
    // three transfers one after another give wrq, stored three times over, while overlapping ones
    // put several wrq before the first stored.
    std::vector<std::string> order;
    for (const std::string& line : lines)
        if (line.rfind("TFTP ", 0) == 0 &&
            (line.find(" wrq ") != std::string::npos || line.find(" stored ") != std::string::npos))
            order.push_back(line.find(" wrq ") != std::string::npos ? "wrq" : "stored");
    return order;
}

TEST_F(CliUpgradeFleetTest, AMixedFleetAtOnceGivesEachAgentItsOwnVerdict) {
    // 198.18.1.1 ... .20: .5 and .12 keep another password, .17 is silent,
    // .8 loses ACKs (30 %: two of its first seven), .14 fails its flash at block 3.
    std::string agents;
    std::vector<std::string> targets;
    for (int n = 1; n <= 20; ++n) {
        char line[200];
        std::snprintf(line, sizeof line,
                      "ip=198.18.1.%d mac=0200000000%02x iface=3 password=%s reboot=1%s\n", n, n,
                      n == 5 || n == 12 ? "other" : "pw",
                      n == 17   ? " silent=1"
                      : n == 8  ? " tftp_loss=30"
                      : n == 14 ? " tftp_error_at=3"
                                : "");
        agents += line;
        targets.push_back("198.18.1." + std::to_string(n));
    }
    StartSim(agents);
    const std::vector<uint8_t> image = firmware_images::PatternImage(3000);
    const std::string fw = WriteImage(image);
    QFile list(QString::fromStdString(Path("fleet.txt")));
    ASSERT_TRUE(list.open(QIODevice::WriteOnly));
    // A comment line heads the targets file; the 20 verdicts required below show it is not taken
    // as a target.
    list.write("# the north hall\n");
    for (const std::string& t : targets)
        list.write((t + "\n").c_str());
    list.close();

    // The password comes through the environment variable named by --password-env, here PW set to
    // pw, which matches every agent but .5 and .12.
    const CliRun r = RunCli({"upgrade", "--targets", Path("fleet.txt"), fw, "--password-env", "PW",
                             "--json", "--timeout", "1", "--no-log"},
                            {"PW=pw"}, "", 120000);
    // The per-agent codes below are 5 for refused, 4 for not found and 7 for the failed transfer;
    // the run reports 7, the worst of them.
    EXPECT_EQ(r.exit_code, 7) << "the worst: a transfer failed\n" << r.err;

    const auto verdicts = VerdictsByTarget(r.out);
    ASSERT_EQ(verdicts.size(), 20u) << r.out;
    for (const std::string& t : targets) {
        ASSERT_TRUE(verdicts.contains(t)) << t;
        const QJsonObject& v = verdicts.at(t);
        if (t == "198.18.1.5" || t == "198.18.1.12") {
            EXPECT_EQ(Str(v, "outcome"), "agent-refused") << t;
            EXPECT_EQ(v[QStringLiteral("exit_code")].toInt(), 5) << t;
            EXPECT_NE(Str(v, "message").find("password error"), std::string::npos) << t;
            EXPECT_FALSE(v[QStringLiteral("image_stored")].toBool()) << t;
            // A refused password must stop the agent before any TFTP write request reaches it.
            EXPECT_EQ(sim.Count("TFTP " + t + " wrq"), 0) << t << ": nothing sent";
        } else if (t == "198.18.1.17") {
            EXPECT_EQ(Str(v, "outcome"), "not-found") << t;
            EXPECT_EQ(v[QStringLiteral("exit_code")].toInt(), 4) << t;
            EXPECT_NE(Str(v, "message").find("No agent answered at 198.18.1.17"), std::string::npos)
                << Str(v, "message");
            EXPECT_EQ(sim.Count("TFTP " + t + " wrq"), 0) << t << ": nothing sent";
        } else if (t == "198.18.1.14") {
            EXPECT_EQ(Str(v, "outcome"), "transfer-failed") << t;
            EXPECT_EQ(v[QStringLiteral("exit_code")].toInt(), 7) << t;
            EXPECT_NE(Str(v, "message").find("Flash write error"), std::string::npos) << t;
            EXPECT_FALSE(v[QStringLiteral("image_stored")].toBool()) << t;
        } else {
            // Sixteen agents land here, .8 included: its lost ACKs must be recovered without
            // changing its verdict.
            EXPECT_EQ(Str(v, "outcome"), "ok") << t << " " << Str(v, "message");
            EXPECT_EQ(v[QStringLiteral("exit_code")].toInt(), 0) << t;
            EXPECT_EQ(Str(v, "message"), "Upgrade successful") << t;
            EXPECT_TRUE(v[QStringLiteral("image_stored")].toBool()) << t;
            EXPECT_EQ(v[QStringLiteral("bytes")].toInt(), 3000) << t;
            EXPECT_EQ(Str(v, "ip"), t);
            // What the agent stored is the image, byte for byte (size, blocks, hash).
            EXPECT_EQ(sim.Count(firmware_images::StoredText(t, image)), 1) << t;
            // Piped progress: exactly one line per tenth, ending at the size.
            EXPECT_EQ(Occurrences(r.err, t + ": Upgrade..."), 10) << t;
            EXPECT_EQ(Occurrences(r.err, t + ": Upgrade...100% 3000/3000 bytes\n"), 1) << t;
        }
    }
    EXPECT_GT(sim.Count("TFTP 198.18.1.8 ack-lost"), 0) << "the lossy agent lost ACKs";
    // Side by side: the first batch's write requests all went out before any
    // image was stored.
    const std::vector<std::string> order = TftpOrder(sim.Lines());
    const auto first_stored = std::find(order.begin(), order.end(), "stored");
    EXPECT_GE(std::count(order.begin(), first_stored, "wrq"), 8) << "transfers overlap";
    // 16 ok is the 20 targets less the two refused, the silent one and the failed flash.
    EXPECT_NE(r.err.find("upgrade: 20 agents: 16 ok, 1 not-found, 2 agent-refused, "
                         "1 transfer-failed"),
              std::string::npos)
        << r.err;
    // A carriage return would mean a redrawn bar, which only a terminal gets.
    EXPECT_EQ(r.err.find('\r'), std::string::npos) << "no bar outside a terminal";
}

TEST_F(CliUpgradeFleetTest, ParallelOneKeepsOneTransferAfterAnother) {
    StartSim("ip=198.18.1.2 mac=020000000002 iface=3 password=pw reboot=1\n"
             "ip=198.18.1.3 mac=020000000003 iface=3 password=pw reboot=1\n"
             "ip=198.18.1.4 mac=020000000004 iface=3 password=pw reboot=1\n");
    const std::string fw = WriteImage(firmware_images::PatternImage(3000));
    const CliRun r = RunCli({"upgrade", "198.18.1.2", "198.18.1.3", "198.18.1.4", fw, "--password",
                             "pw", "--parallel", "1", "--no-log"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // With --parallel 1 the transfers must alternate strictly: each agent's image is stored before
    // the next write request goes out.
    EXPECT_EQ(TftpOrder(sim.Lines()),
              (std::vector<std::string>{"wrq", "stored", "wrq", "stored", "wrq", "stored"}));
    // Zero, 257, a word and a fraction are each rejected with exit 1 and the range message.
    for (const char* bad : {"0", "257", "x", "2.5"}) {
        const CliRun e =
            RunCli({"upgrade", "198.18.1.2", fw, "--password", "pw", "--parallel", bad});
        EXPECT_EQ(e.exit_code, 1) << bad;
        EXPECT_NE(e.err.find("--parallel takes a whole number from 1 to 256"), std::string::npos)
            << e.err;
    }
}

// A stranger that acknowledges every block number at the TFTP port, all the
// time, moves no transfer: each agent still stores exactly the image.
TEST_F(CliUpgradeFleetTest, AStrangerAckingForTheAgentsChangesNothing) {
    StartSim("ip=198.18.1.2 mac=020000000002 iface=3 password=pw reboot=1\n"
             "ip=198.18.1.3 mac=020000000003 iface=3 password=pw reboot=1\n");
    const std::vector<uint8_t> image = firmware_images::PatternImage(64 * 1024);
    const std::string fw = WriteImage(image);
    // An extra socket at the address the comment gives, which belongs to neither simulated agent.
    kestrel::test::PlainSocket stranger(0, 0xC6120163); // 198.18.1.99
    ASSERT_TRUE(stranger.Bound());
    QProcess p;
    Begin(p, {"upgrade", "198.18.1.2", "198.18.1.3", fw, "--password", "pw", "--json", "--no-log"});
    p.closeWriteChannel();
    uint16_t block = 0;
    // Polls the CLI every millisecond and, while it still runs, sends 20 forged ACKs per round.
    while (!p.waitForFinished(1)) {
        // block runs 0 to 139 and wraps, so each block number in that range is acknowledged over
        // and over, before, during and after the agents' real ACKs.
        for (int n = 0; n < 20; ++n, block = static_cast<uint16_t>((block + 1) % 140)) {
            // A TFTP ACK: opcode 4 in two bytes, then the block number high byte first.
            const std::vector<uint8_t> ack{0, 4, static_cast<uint8_t>(block >> 8),
                                           static_cast<uint8_t>(block)};
            // Every forged ACK goes to one fixed address and port, the same for both transfers.
            stranger.Send(ack, 0xC6120001, 64517);
        }
    }
    const std::string out = p.readAllStandardOutput().toStdString();
    EXPECT_EQ(p.exitCode(), 0) << out << p.readAllStandardError().toStdString();
    const auto verdicts = VerdictsByTarget(out);
    // Both agents must end ok and store the image exactly once despite the forged ACKs.
    for (const char* t : {"198.18.1.2", "198.18.1.3"}) {
        ASSERT_TRUE(verdicts.contains(t)) << out;
        EXPECT_EQ(Str(verdicts.at(t), "outcome"), "ok") << t;
        EXPECT_EQ(sim.Count(firmware_images::StoredText(t, image)), 1) << t;
    }
}

TEST_F(CliUpgradeFleetTest, AnInterruptExits130AndSaysWhatIsKnown) {
    // .2 stops answering the transfer at block 3; .3 completes it.
    StartSim("ip=198.18.1.2 mac=020000000002 iface=3 password=pw tftp_silent_at=3\n"
             "ip=198.18.1.3 mac=020000000003 iface=3 password=pw reboot=30\n"
             "ip=198.18.1.4 mac=020000000004 iface=3 password=pw\n");
    // The expected messages give .2 1024 of these 4000 bytes acknowledged before it falls silent
    // at block 3.
    const std::vector<uint8_t> image = firmware_images::PatternImage(4000);
    const std::string fw = WriteImage(image);
    struct Case {
        const char* target;
        std::string wait_for; // the simulator's line after which SIGINT comes
        const char* said;
        bool stored;
        // .4's verdict: its place frees at the last ACK of the first.
        const char* next_outcome;
        const char* next_said;
        const char* summary;
    };
    // With --parallel 1, .4 waits for the one place. In the first case SIGINT comes while .2 is
    // stalled, so .4 is skipped; in the second, .3's image is stored and .4 has begun looking for
    // its agent, so .4 is interrupted too, with nothing sent.
    const Case cases[] = {
        {"198.18.1.2", "ignored reason=silent-at",
         "interrupted before the last block was acknowledged (1024 of 4000 bytes): the image "
         "was not stored whole",
         false, "skipped", "not started: interrupted",
         "upgrade: 2 agents: 1 interrupted, 1 skipped"},
        // After the last acknowledgement, within the wait that follows it.
        {"198.18.1.3", firmware_images::StoredText("198.18.1.3", image),
         "interrupted after the last block was acknowledged: the image was stored; the agent may "
         "be rebooting",
         true, "interrupted", "interrupted while looking for the agent; nothing sent",
         "upgrade: 2 agents: 2 interrupted"},
    };
    for (const Case& c : cases) {
        QProcess p;
        Begin(p, {"upgrade", c.target, "198.18.1.4", fw, "--password", "pw", "--json", "--no-log",
                  "--parallel", "1"});
        p.closeWriteChannel();
        // SIGINT is sent only after the named simulator line, so each case interrupts at a known
        // point of the transfer.
        ASSERT_TRUE(sim.WaitForLine(c.wait_for, 20000)) << c.target;
        // The agent's last ACK leaves with its report line; let it arrive
        // (the finishing wait that follows lasts 5 s).
        if (c.stored)
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ::kill(static_cast<pid_t>(p.processId()), SIGINT);
        ASSERT_TRUE(p.waitForFinished(5000)) << c.target;
        // 130 is the usual 128 plus SIGINT's number 2 for a run ended by an interrupt.
        EXPECT_EQ(p.exitCode(), 130) << c.target;
        const std::string out = p.readAllStandardOutput().toStdString();
        const std::string err = p.readAllStandardError().toStdString();
        const auto verdicts = VerdictsByTarget(out);
        ASSERT_TRUE(verdicts.contains(c.target)) << out << err;
        const QJsonObject& v = verdicts.at(c.target);
        EXPECT_EQ(Str(v, "outcome"), "interrupted") << c.target;
        EXPECT_EQ(v[QStringLiteral("exit_code")].toInt(), 130) << c.target;
        EXPECT_EQ(Str(v, "message"), c.said) << c.target;
        // image_stored follows the case: false before the last ACK, true after it.
        EXPECT_EQ(v[QStringLiteral("image_stored")].toBool(), c.stored) << c.target;
        ASSERT_TRUE(verdicts.contains("198.18.1.4")) << out;
        EXPECT_EQ(Str(verdicts.at("198.18.1.4"), "outcome"), c.next_outcome);
        EXPECT_EQ(Str(verdicts.at("198.18.1.4"), "message"), c.next_said);
        EXPECT_NE(err.find(c.summary), std::string::npos) << err;
    }
    // Across both cases .4 never received a write request.
    EXPECT_EQ(sim.Count("TFTP 198.18.1.4 wrq"), 0) << "nothing after the interrupt";
}

// Two transfers hold both places when the interrupt comes: each says how far
// it got, and the agents waiting for a place were not tried.
TEST_F(CliUpgradeFleetTest, AnInterruptWhileSeveralTransfersRunSaysEachOnesState) {
    // .2 falls silent at block 3 and .3 at block 5, so with two places both stall mid-transfer
    // while .4 and .5 wait.
    StartSim("ip=198.18.1.2 mac=020000000002 iface=3 password=pw tftp_silent_at=3\n"
             "ip=198.18.1.3 mac=020000000003 iface=3 password=pw tftp_silent_at=5\n"
             "ip=198.18.1.4 mac=020000000004 iface=3 password=pw\n"
             "ip=198.18.1.5 mac=020000000005 iface=3 password=pw\n");
    const std::string fw = WriteImage(firmware_images::PatternImage(4000));
    QProcess p;
    Begin(p, {"upgrade", "198.18.1.2", "198.18.1.3", "198.18.1.4", "198.18.1.5", fw, "--password",
              "pw", "--json", "--no-log", "--parallel", "2"});
    p.closeWriteChannel();
    // Waiting for both silent-at lines means both places are held by stalled transfers when SIGINT
    // is sent.
    ASSERT_TRUE(sim.WaitForLine("TFTP 198.18.1.2 ignored reason=silent-at", 20000));
    ASSERT_TRUE(sim.WaitForLine("TFTP 198.18.1.3 ignored reason=silent-at", 20000));
    ::kill(static_cast<pid_t>(p.processId()), SIGINT);
    ASSERT_TRUE(p.waitForFinished(5000));
    EXPECT_EQ(p.exitCode(), 130);
    const std::string out = p.readAllStandardOutput().toStdString();
    const std::string err = p.readAllStandardError().toStdString();
    const auto verdicts = VerdictsByTarget(out);
    // .3's 2048 bytes against .2's 1024 follow from its falling silent two blocks later.
    const std::map<std::string, std::pair<std::string, std::string>> expected = {
        {"198.18.1.2",
         {"interrupted", "interrupted before the last block was acknowledged (1024 of 4000 "
                         "bytes): the image was not stored whole"}},
        {"198.18.1.3",
         {"interrupted", "interrupted before the last block was acknowledged (2048 of 4000 "
                         "bytes): the image was not stored whole"}},
        {"198.18.1.4", {"skipped", "not started: interrupted"}},
        {"198.18.1.5", {"skipped", "not started: interrupted"}},
    };
    for (const auto& [target, said] : expected) {
        ASSERT_TRUE(verdicts.contains(target)) << out << err;
        EXPECT_EQ(Str(verdicts.at(target), "outcome"), said.first) << target;
        EXPECT_EQ(Str(verdicts.at(target), "message"), said.second) << target;
        EXPECT_FALSE(verdicts.at(target)[QStringLiteral("image_stored")].toBool()) << target;
    }
    EXPECT_NE(err.find("upgrade: 4 agents: 2 interrupted, 2 skipped"), std::string::npos) << err;
    // No trigger for .4 and no write request for .5: agents still waiting for a place were never
    // started.
    EXPECT_EQ(sim.Count("TRIGGER 198.18.1.4"), 0) << "not tried";
    EXPECT_EQ(sim.Count("TFTP 198.18.1.5 wrq"), 0) << "not tried";
}

TEST_F(CliUpgradeFleetTest, OnATerminalTheBarReachesOneHundredPercent) {
    StartSim("ip=198.18.1.2 mac=020000000002 iface=3 password=pw reboot=1\n");
    const std::vector<uint8_t> image = firmware_images::PatternImage(3000);
    const std::string fw = WriteImage(image);
    const std::string shown = OnATerminal("198.18.1.2 " + fw);
    const std::string bar = "198.18.1.2: [";
    // The last carriage return followed by the bar's prefix marks the bar's final redraw.
    const auto last = shown.rfind("\r" + bar);
    ASSERT_NE(last, std::string::npos) << shown;
    // Forty '#' make a full bar; the pseudo-terminal's output translation turns the final newline
    // into \r\n.
    const std::string full = "\r" + bar + std::string(40, '#') + "] 100% 3000/3000 bytes\r\n";
    EXPECT_EQ(shown.substr(last, full.size()), full) << shown;
    // The unit must appear once per redraw, never doubled.
    EXPECT_EQ(shown.find("bytes bytes"), std::string::npos) << shown;
    // The verdict row must follow the bar on the terminal.
    EXPECT_NE(shown.find("198.18.1.2  ok  Upgrade successful"), std::string::npos) << shown;
    EXPECT_EQ(sim.Count(firmware_images::StoredText("198.18.1.2", image)), 1);
}

// Several agents on a terminal: a bar per running agent and the fleet's
// total, redrawn in place, and the verdicts above them.
TEST_F(CliUpgradeFleetTest, OnATerminalAFleetShowsABoard) {
    StartSim("ip=198.18.1.2 mac=020000000002 iface=3 password=pw reboot=1\n"
             "ip=198.18.1.3 mac=020000000003 iface=3 password=pw reboot=1\n");
    // Two 200 KiB images make 400 KiB, about 0.39 MiB, which the total line shows rounded as 0.4.
    const std::string fw = WriteImage(firmware_images::PatternImage(200 * 1024));
    const std::string shown = OnATerminal("198.18.1.2 198.18.1.3 " + fw);
    for (const char* t : {"198.18.1.2", "198.18.1.3"}) {
        EXPECT_NE(shown.find(std::string(t) + ": ["), std::string::npos) << t << shown;
        EXPECT_NE(shown.find(std::string(t) + "  ok  Upgrade successful"), std::string::npos) << t;
    }
    // The first board shows neither agent done and both transferring; the last shows both done and
    // the whole size sent.
    EXPECT_NE(shown.find("fleet: 0 of 2 agents done, 2 transferring"), std::string::npos) << shown;
    EXPECT_NE(shown.find("fleet: 2 of 2 agents done, 0 transferring; 0.4 of 0.4 MiB"),
              std::string::npos)
        << shown;
    // ESC [3F moves the cursor to the start of the line three up and ESC [J erases to the end of
    // the screen, so the two bars and the fleet line are drawn again in place.
    EXPECT_NE(shown.find("\x1b[3F\x1b[J"), std::string::npos) << "redrawn over its three lines";
}

TEST_F(CliUpgradeFleetTest, StopOnFailureLeavesTheRestAndAMissingFileSaysWhy) {
    StartSim("ip=198.18.1.2 mac=020000000002 iface=3 password=other\n"
             "ip=198.18.1.3 mac=020000000003 iface=3 password=pw\n");
    const std::string fw = WriteImage(firmware_images::PatternImage(1000));
    // One at a time: agents started side by side are triggered together.
    const CliRun r = RunCli({"upgrade", "198.18.1.2", "198.18.1.3", fw, "--password", "pw",
                             "--stop-on-failure", "--parallel", "1", "--no-log"});
    // .2 keeps another password and is refused with exit 5; --stop-on-failure then skips .3 with a
    // message naming the earlier failure.
    EXPECT_EQ(r.exit_code, 5) << r.err;
    EXPECT_NE(r.out.find("198.18.1.2  agent-refused  "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("198.18.1.3  skipped  not started: an earlier agent failed"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(sim.Count("TRIGGER 198.18.1.3"), 0);

    struct Case {
        std::vector<std::string> args;
        int exit_code;
        const char* err;
    };
    // Errors found before any agent is tried: a missing config gives 2, a missing firmware image
    // 3, and no image argument 1, each with nothing on standard output.
    const Case cases[] = {
        {{"upgrade", "198.18.1.3", fw, "--password", "pw", "--file", "/tmp/nonexist.cfg"},
         2,
         "/tmp/nonexist.cfg: No such file or directory"},
        {{"upgrade", "198.18.1.3", Path("none.bin"), "--password", "pw"},
         3,
         "Firmware file not found"},
        {{"upgrade", "--password", "pw"}, 1, "FILE, the firmware image, is missing"},
    };
    for (const Case& c : cases) {
        const CliRun e = RunCli(c.args);
        EXPECT_EQ(e.exit_code, c.exit_code) << e.err;
        EXPECT_NE(e.err.find(c.err), std::string::npos) << e.err;
        EXPECT_EQ(e.out, "");
    }
}

} // namespace
