// The Group Interval dialog through its real widgets, offscreen: the period
// it shows, the re-join before the checks, the checks with their messages,
// define.ecf rewritten with the text as typed, the switch and period in
// memory, and Cancel changing nothing.

#include "HeldRejoinSender.h"
#include "config/ui/GroupIntervalDialog.h"
#include "support/FakeNotifier.h"
#include "unit/EcfFixture.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace kestrel;
using namespace ecf_fixture;

namespace {

// Compared field by field with what the notifier records; the range text ends in a newline and a
// space, which must match exactly.
const ShownMessage kDigits{"Group Interval only includes 0-9", "Error", MessageIcon::Error};
const ShownMessage kRange{"Value of Group Interval must between 120~1225\n ", "Error",
                          MessageIcon::Error};

// Builds a define.ecf body whose other fields are fixed and only the timer switch character and
// the timer text vary.
std::string Timers(char flag, std::string_view timer) {
    return Body("4B455354", "1392", "239.255.255.250", flag, timer);
}

class GroupIntervalDialogTest : public ::testing::Test {
protected:
    // Writes define.ecf with the switch on and 300, and sets memory to match; tests call it again
    // to restore both between cases.
    void SetUp() override {
        WriteBytes(file, StoredFile(Timers('1', "300")));
        settings.multicast_timer_flag = 1;
        settings.multicast_timer = 300;
    }
    void Open() {
        // Each call makes a new dialog over the same settings, sender, notifier and file, and the
        // unique_ptr destroys the previous one.
        dialog = std::make_unique<GroupIntervalDialog>(settings, sender, notifier, file);
        dialog->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    }
    QLineEdit& Box() { return *dialog->findChild<QLineEdit*>(QStringLiteral("ctl1136")); }
    QPushButton& Button(const char* name) {
        return *dialog->findChild<QPushButton*>(QString::fromLatin1(name));
    }
    // Selecting all and deleting first empties the box, so the typed text replaces what the box
    // held instead of being added to it.
    void Type(const char* text) {
        Box().selectAll();
        QTest::keyClick(&Box(), Qt::Key_Backspace);
        QTest::keyClicks(&Box(), QString::fromLatin1(text));
    }
    // The state that every refused or cancelled action must leave: the file bytes as SetUp wrote
    // them, the switch on and the period 300.
    void ExpectUnchanged() {
        EXPECT_EQ(ReadBytes(file), StoredFile(Timers('1', "300")));
        EXPECT_EQ(settings.multicast_timer_flag, 1);
        EXPECT_EQ(settings.multicast_timer, 300);
    }

    TempDir dir;
    std::filesystem::path file = dir / "define.ecf";
    ProtocolSettings settings;
    DeviceTables tables; // for the recording sender only
    std::vector<std::string> log;
    HeldRejoinSender sender{tables, log};
    FakeNotifier notifier;
    std::unique_ptr<GroupIntervalDialog> dialog;
};

TEST_F(GroupIntervalDialogTest, ShowsTheCurrentPeriodAndItsForm) {
    for (const int flag : {1, 0}) {
        SCOPED_TRACE(flag);
        settings.multicast_timer_flag = flag; // shown also while switched off
        Open();
        EXPECT_EQ(dialog->windowTitle().toStdString(), "Group Interval");
        EXPECT_EQ(Box().text().toStdString(), "300");
        // The box takes at most four characters, which is enough for 1225.
        EXPECT_EQ(Box().maxLength(), 4);
        EXPECT_EQ(Box().accessibleName().toStdString(), "Group Interval");
        EXPECT_EQ(dialog->findChild<QLabel*>(QStringLiteral("rangeLabel"))->text().toStdString(),
                  "Disable : 0\nEnable  : 120-1225 ");
        EXPECT_EQ(Button("ctl1").text().toStdString(), "OK");
        EXPECT_TRUE(Button("ctl1").isDefault());
        EXPECT_EQ(Button("ctl2").text().toStdString(), "Cancel");
    }
}

// A zero value, an empty box included, turns the switch off, and 120 to 1225 turns it on. The file
// gets the text as typed, so 0120 is stored as 0120 while memory holds 120, and an empty box is
// stored as 0.
TEST_F(GroupIntervalDialogTest, AcceptedTextsAreStoredAsTypedAndApplied) {
    const struct {
        const char* typed;
        const char* stored;
        char flag;
        int period;
    } cases[] = {
        {"0", "0", '0', 0},          {"", "0", '0', 0},          {"120", "120", '1', 120},
        {"1225", "1225", '1', 1225}, {"0120", "0120", '1', 120}, {"0000", "0000", '0', 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        SetUp();
        log.clear();
        Open();
        Type(c.typed);
        QTest::mouseClick(&Button("ctl1"), Qt::LeftButton);
        EXPECT_TRUE(notifier.shown.empty());
        // Exactly one re-join happens per OK.
        EXPECT_EQ(log, std::vector<std::string>{"rejoin"});
        EXPECT_EQ(ReadBytes(file), StoredFile(Timers(c.flag, c.stored)));
        EXPECT_EQ(settings.multicast_timer_flag, c.flag == '1' ? 1 : 0);
        EXPECT_EQ(settings.multicast_timer, c.period);
        EXPECT_EQ(dialog->result(), QDialog::Accepted);
        EXPECT_FALSE(dialog->isVisible());
    }
}

// Non-zero values outside 120 to 1225 get the range message, 1 included. Any character that is not
// a digit, such as a leading space, a minus or a dot, gets the digits message instead. The dialog
// stays open with the text untouched.
TEST_F(GroupIntervalDialogTest, RefusedTextsShowTheirMessageAndKeepTheInput) {
    const struct {
        const char* typed;
        ShownMessage message;
    } cases[] = {
        {"119", kRange},  {"1226", kRange}, {"9999", kRange},  {"1", kRange},
        {"12a", kDigits}, {"-5", kDigits},  {" 120", kDigits}, {"12.5", kDigits},
    };
    // One dialog serves all cases, since a refused OK leaves it open.
    Open();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        notifier.shown.clear();
        Type(c.typed);
        QTest::mouseClick(&Button("ctl1"), Qt::LeftButton);
        EXPECT_EQ(notifier.shown, std::vector<ShownMessage>{c.message});
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_EQ(Box().text().toStdString(), c.typed);
        ExpectUnchanged();
    }
    // The membership is renewed before the checks, also when they fail.
    EXPECT_EQ(sender.rejoins, static_cast<int>(std::size(cases)));
}

// While the held re-join is running, OK is disabled and nothing is checked or written. Finish lets
// the checks run on 600, and the dialog then closes.
TEST_F(GroupIntervalDialogTest, ChecksWaitForTheRejoinAndOkIsOffMeanwhile) {
    sender.hold = true;
    Open();
    Type("600");
    QTest::mouseClick(&Button("ctl1"), Qt::LeftButton);
    EXPECT_EQ(sender.rejoins, 1);
    EXPECT_FALSE(Button("ctl1").isEnabled());
    ExpectUnchanged();
    sender.Finish();
    EXPECT_EQ(ReadBytes(file), StoredFile(Timers('1', "600")));
    EXPECT_EQ(settings.multicast_timer, 600);
    EXPECT_FALSE(dialog->isVisible());
}

TEST_F(GroupIntervalDialogTest, CancelChangesNothing) {
    // By the button, by Esc, and while a re-join of OK is still under way.
    for (int way = 0; way < 3; ++way) {
        SCOPED_TRACE(way);
        // The loop does not call SetUp, so every way must itself leave the file and settings as
        // ExpectUnchanged wants for the next one.
        sender.hold = way == 2;
        Open();
        Type("600");
        if (way == 2)
            QTest::mouseClick(&Button("ctl1"), Qt::LeftButton);
        if (way == 1)
            QTest::keyClick(&Box(), Qt::Key_Escape);
        else
            QTest::mouseClick(&Button("ctl2"), Qt::LeftButton);
        // Releasing the held re-join after Cancel must not let the OK checks run.
        sender.Finish();
        EXPECT_EQ(dialog->result(), QDialog::Rejected);
        EXPECT_FALSE(dialog->isVisible());
        EXPECT_TRUE(notifier.shown.empty());
        ExpectUnchanged();
    }
}

// Enter in the box works as OK because OK is the default button.
TEST_F(GroupIntervalDialogTest, EnterPressesOk) {
    Open();
    Type("240");
    QTest::keyClick(&Box(), Qt::Key_Return);
    EXPECT_EQ(settings.multicast_timer, 240);
    EXPECT_EQ(ReadBytes(file), StoredFile(Timers('1', "240")));
    EXPECT_FALSE(dialog->isVisible());
}

// With define.ecf removed, the rewrite fails with open file fail. The switch and period in memory
// still change, the dialog still closes, and no new file is created.
TEST_F(GroupIntervalDialogTest, FailedRewriteIsReportedAndMemoryChangesAllTheSame) {
    std::filesystem::remove(file);
    Open();
    Type("0");
    QTest::mouseClick(&Button("ctl1"), Qt::LeftButton);
    EXPECT_EQ(notifier.Texts(), std::vector<std::string>{"open file fail"});
    EXPECT_EQ(settings.multicast_timer_flag, 0);
    EXPECT_EQ(settings.multicast_timer, 0);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_FALSE(std::filesystem::exists(file));
}

} // namespace
