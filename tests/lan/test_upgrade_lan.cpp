// The firmware upgrade end to end, as the operator does it: the real main
// window, its "Firmware upgrade" button and the Firmware Upgrade dialog
// against a simulated agent that answers TFTP from a port of its own, so a
// DATA packet sent anywhere but port 69 would show. Runs inside scripts/lan.

#include "FirmwareImages.h"
#include "LanWindowFixture.h"

#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPointer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

using namespace lan_window;
using kestrel::MessageIcon;

namespace {

// Runs the firmware upgrade through the real window and dialog against one simulated agent that
// sends its TFTP replies from port 50069. StartAgent appends per-test keys to the agent line.
// OpenDialog discovers if needed, selects the first row, presses ctl1042 and hooks the dialog's
// state field so that every text it shows lands in states. Start fills in path and password and
// clicks ctl1015. WriteImage keeps the written bytes in image so that StoredLine can build the
// line the agent must print. TearDown fails any test that caused a "TFTP BAD" line and prints the
// simulator's output when a test failed.
const ShownMessage kSuccessful{"Upgrade successful", "information", MessageIcon::Information};
// The trailing space lets StartAgent append more keys to the same agent line.
const std::string kAgent = "ip=198.18.1.2 mac=020000000002 iface=3 password=pw reboot=1 ";

class UpgradeLanTest : public LanWindowFixture {
protected:
    void StartAgent(const std::string& keys = "") {
        // --tftp-reply-port makes the agent reply from its own port, so a block sent back to that
        // port instead of 69 would show.
        ASSERT_TRUE(sim.Start(
            {.agents = kAgent + keys + "\n", .count = 0, .args = {"--tftp-reply-port", "50069"}}))
            << sim.Error();
    }
    void TearDown() override {
        EXPECT_EQ(sim.Count("TFTP BAD"), 0) << "every packet goes to port 69";
        if (HasFailure())
            for (const std::string& line : sim.Lines())
                std::fprintf(stderr, "sim: %s\n", line.c_str());
        LanWindowFixture::TearDown();
    }

    // The agent selected in the discovery list and "Firmware upgrade"; every
    // text its Upgrade State field shows is kept in states.
    kestrel::UpgradeDialog* OpenDialog() {
        // Discovery runs only when the list is empty, so later cases in a loop reuse the row.
        if (discovery().topLevelItemCount() == 0)
            Discover(1);
        SelectRow(discovery(), 0);
        Press("ctl1042");
        kestrel::UpgradeDialog* dialog = window->upgradeDialog();
        if (dialog) {
            auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("ctl1073"));
            // If the field is missing, no states are recorded, and this expectation reports it.
            EXPECT_NE(field, nullptr);
            if (field)
                QObject::connect(field, &QLineEdit::textChanged,
                                 [this](const QString& t) { states.push_back(t.toStdString()); });
        }
        return dialog;
    }
    // The path and the password typed in, then Start.
    static void Start(kestrel::UpgradeDialog* dialog, const std::string& path,
                      const std::string& password) {
        auto* path_edit = dialog->findChild<QLineEdit*>(QStringLiteral("ctl1045"));
        path_edit->setText(QString::fromStdString(path));
        auto* password_edit = dialog->findChild<QLineEdit*>(QStringLiteral("ctl1070"));
        // keyClicks appends to what is already there, so an earlier password must be cleared
        // first.
        password_edit->clear();
        QTest::keyClicks(password_edit, QString::fromStdString(password));
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("ctl1015")),
                          Qt::LeftButton);
    }
    static std::string StateField(kestrel::UpgradeDialog* dialog) {
        return dialog->findChild<QLineEdit*>(QStringLiteral("ctl1073"))->text().toStdString();
    }

    // A file of `size` bytes whose every block differs; returns its path.
    std::string WriteImage(std::size_t size) {
        // The bytes are kept for StoredLine; each call replaces the previous image.
        image = firmware_images::PatternImage(size);
        // The size is in the file name, so each size gets its own path.
        const QString path = images.filePath(QStringLiteral("fw-%1.hex").arg(size));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(reinterpret_cast<const char*>(image.data()), static_cast<qint64>(size));
        return path.toStdString();
    }
    // What the agent reports for the image it stored, as it must read.
    std::string StoredLine(const std::string& path) const {
        return firmware_images::StoredText("198.18.1.2", image) + " name=" + path;
    }
    std::string LogText() const {
        QFile log(CfgFile("syslog.log"));
        if (!log.open(QIODevice::ReadOnly))
            return {};
        return log.readAll().toStdString();
    }

    QTemporaryDir images;
    std::vector<uint8_t> image;
    std::vector<std::string> states;
};

TEST_F(UpgradeLanTest, ImagesArriveByteForByteAndTheAgentComesBack) {
    StartAgent();
    // One ACK of each transfer is lost and its packet goes again. Not the
    // last one: the agent reboots after its last block, acknowledged or not.
    const struct {
        std::size_t size;
        int dropped_ack;
        const char* last_state;
    } cases[] = {
        {0, 0, "Complete...0/0 bytes"},
        {1000, 1, "Complete...1000/1000 bytes"},
        {1024, 2, "Complete...1024/1024 bytes"},
        {(1 << 20) + 123, 2, "Complete...1048699/1048699 bytes"},
    };
    // Sizes 0, 1000, an exact 1024 and 1 MiB + 123 = 1048699 bytes cover an empty image, a short
    // one, a block-aligned one and a long one.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        // The ACK to drop is set before each transfer, since each case drops a different block.
        ASSERT_TRUE(sim.Command("set 198.18.1.2 tftp_drop_ack=" + std::to_string(c.dropped_ack)));
        const std::string path = WriteImage(c.size);
        // The dialog deletes itself when it closes, so a QPointer is needed to see it become null
        // without a dangling pointer.
        QPointer<kestrel::UpgradeDialog> dialog = OpenDialog();
        ASSERT_FALSE(dialog.isNull());
        // Simulator lines are searched from here on, so lines from earlier cases cannot satisfy
        // this case's waits.
        const std::size_t from = sim.Lines().size();
        // The count of successes so far; the reboot wait below looks for exactly one more.
        const int verdicts = Shown(kSuccessful);
        states.clear();

        Start(dialog, path, "pw");
        ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.isNull(); }, 60000))
            << "the dialog closes after the last ACK and the wait";
        EXPECT_TRUE(sim.WaitForLine(StoredLine(path), 1000, from));
        EXPECT_TRUE(
            sim.WaitForLine("ack-dropped block=" + std::to_string(c.dropped_ack), 100, from));
        EXPECT_TRUE(
            sim.WaitForLine("TFTP 198.18.1.2 wrq from=198.18.0.1:64517 name=" + path, 100, from));
        ASSERT_FALSE(states.empty());
        EXPECT_EQ(states.front(), "Wait....");
        EXPECT_EQ(states.back(), c.last_state);
        // Only the large case shows a progress text before Complete, and its first one reports
        // 1024 bytes.
        if (c.size > 1024) {
            EXPECT_EQ(states[1], "Upgrade...1024/1048699 bytes");
        }
        // The agent reboots; the rediscovery finds it again.
        ASSERT_TRUE(QTest::qWaitFor([&] { return Shown(kSuccessful) == verdicts + 1; }, 40000));
        // The agent's return after its reboot is confirmed from this case's own lines.
        EXPECT_TRUE(sim.WaitForLine("STATE 198.18.1.2 back", 100, from));
    }
    // One success message per case and no other message.
    EXPECT_EQ(notifier.shown, std::vector<ShownMessage>(4, kSuccessful));
    // A successful upgrade writes nothing to syslog.log.
    EXPECT_EQ(LogText(), "");
}

TEST_F(UpgradeLanTest, AWrongPasswordIsTriggerFailAndNothingGoesOverTftp) {
    StartAgent();
    kestrel::UpgradeDialog* dialog = OpenDialog();
    ASSERT_NE(dialog, nullptr);
    Start(dialog, WriteImage(1000), "wrong");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !states.empty(); }, 5000));
    // A rejected password stops at the trigger: "Trigger fail" is the only state shown.
    EXPECT_EQ(states, std::vector<std::string>{"Trigger fail"});
    EXPECT_EQ(StateField(dialog), "Trigger fail");
    EXPECT_EQ(notifier.shown, std::vector<ShownMessage>({{"Device return : password error", "Error",
                                                          MessageIcon::Error}}));
    EXPECT_EQ(sim.Count("TRIGGER 198.18.1.2 status=2"), 1) << "both copies taken as one";
    EXPECT_EQ(sim.Count("TFTP 198.18.1.2 wrq"), 0);
    EXPECT_EQ(window->upgradeDialog(), dialog) << "the dialog stays for another try";
}

TEST_F(UpgradeLanTest, AnErrorFromTheAgentIsShownLoggedAndEndsTheDialog) {
    // The agent answers block 2 with a TFTP error whose text is "bad flash".
    StartAgent("tftp_error_at=2 tftp_error_text=\"bad flash\"");
    QPointer<kestrel::UpgradeDialog> dialog = OpenDialog();
    ASSERT_FALSE(dialog.isNull());
    // Whether the reboot sentence follows the error text depends on the selected target's
    // field_mask, so it is read before the transfer starts.
    const bool hint = window->upgrade().target().field_mask[3] < 0x20000000;
    Start(dialog, WriteImage(2000), "pw");
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.isNull(); }, 15000));
    const std::string text =
        std::string("bad flash") +
        (hint ? "\nThe device will reboot, please wait for a few seconds" : "");
    EXPECT_EQ(notifier.shown,
              std::vector<ShownMessage>({{text, "upgrade fail", MessageIcon::Error}}));
    const std::string log = LogText();
    // The logged error line keeps a space before its CRLF.
    EXPECT_NE(log.find(" 198.18.1.2 bad flash \r\n"), std::string::npos) << log;
    // The state field is left as a single space when the dialog ends on an error.
    EXPECT_EQ(states.back(), " ");
    EXPECT_EQ(sim.Count("stored"), 0);
}

TEST_F(UpgradeLanTest, AnAgentThatNeverAnswersTheWriteIsNotFound) {
    // The agent ignores every packet from the write request on.
    StartAgent("tftp_silent_at=0");
    kestrel::UpgradeDialog* dialog = OpenDialog();
    ASSERT_NE(dialog, nullptr);
    QElapsedTimer clock;
    clock.start();
    Start(dialog, WriteImage(1000), "pw");
    ASSERT_TRUE(QTest::qWaitFor([&] { return StateField(dialog) == "Device not found"; }, 20000));
    // 2.5 s of re-join and trigger wait, then 9 s of retransmissions.
    EXPECT_GE(clock.elapsed(), 11000);
    // Six ignored packets: the request and its five retransmissions.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return sim.Count("TFTP 198.18.1.2 ignored reason=silent-at") == 6; }, 1000))
        << "the request and five more";
    EXPECT_TRUE(notifier.shown.empty());
    EXPECT_EQ(window->upgradeDialog(), dialog);
    // Start is enabled again, so the operator can retry in the same dialog.
    EXPECT_TRUE(dialog->findChild<QPushButton*>(QStringLiteral("ctl1015"))->isEnabled());
}

TEST_F(UpgradeLanTest, ATooLargeImageIsRefusedBeforeAnythingIsSent) {
    StartAgent();
    kestrel::UpgradeDialog* dialog = OpenDialog();
    ASSERT_NE(dialog, nullptr);
    const QString path = images.filePath(QStringLiteral("huge.hex"));
    QFile huge(path);
    ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
    // 65535 × 512 = 33553920 bytes, one byte over the stated limit of 33553919; a sparse file
    // makes this cheap to create.
    ASSERT_TRUE(huge.resize(65535LL * 512)); // sparse
    huge.close();
    Start(dialog, path.toStdString(), "pw");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !notifier.shown.empty(); }, 3000));
    // After the refusal, 2.5 s more would let a late trigger or TFTP packet show up in the checks
    // below.
    QTest::qWait(2500);
    EXPECT_EQ(notifier.Texts(),
              std::vector<std::string>{
                  "Firmware file too large: at most 65535 blocks of 512 bytes (33553919 bytes)"});
    EXPECT_EQ(sim.Count("TRIGGER"), 0);
    EXPECT_EQ(sim.Count("TFTP"), 0);
    // The refusal comes before the state field changes at all.
    EXPECT_TRUE(states.empty());
}

} // namespace
