// The DHCP Refresh dialog through its real widgets, offscreen: the password
// box, Apply as the default button, Esc and Cancel sending nothing, the
// re-join before the send, and the DHCP-refresh request with the typed
// password unchecked.

#include "HeldRejoinSender.h"
#include "app/OutcomeBoxes.h"
#include "config/ui/DhcpRefreshDialog.h"
#include "core/CoreEvents.h"
#include "support/CoreState.h"
#include "support/FakeNotifier.h"
#include "support/SetRequestBytes.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace kestrel;
using namespace set_bytes;

namespace {

// Builds an agent record whose text fields, addresses, DHCP switch, group interval and field mask
// are fixed, so a case can change only the MAC text, the IP and the interface version.
DeviceRecord Agent(const char* mac, uint32_t ip, uint16_t interface_version) {
    DeviceRecord r = ZeroRecord();
    SetFieldText(r.mac_text, mac);
    SetFieldText(r.product_name, "P1");
    SetFieldText(r.system_name, "sys");
    SetFieldText(r.location, "loc");
    r.ip = ip;
    r.gateway = 0x0A000001;
    r.trap_ip = 0x0A000009;
    r.subnet_mask = 0xFFFFFF00;
    r.protocol_version = 2;
    r.interface_version = interface_version;
    r.dhcp_state = kDhcpEnabled;
    r.group_interval = 300;
    r.field_mask[0] = 0x2003FF;
    return r;
}

// The bytes that sit between the password part and the DHCP part of every expected request; all
// three cases share them because both agents come from Agent with the same fixed fields.
const Bytes kFields = Cat({{0, 1, 0, 6, 'P', '1'},
                           {0, 2, 0, 7, 's', 'y', 's'},
                           {0, 3, 0, 7, 'l', 'o', 'c'},
                           {0, 4, 0, 8, 0, 0, 0, 0},
                           {0, 6, 0, 8, 0, 0, 0, 0},
                           {0, 7, 0, 8, 10, 0, 0, 9},
                           {0, 5, 0, 8, 0, 0, 0, 0}});
// The closing bytes that every expected request ends with.
const Bytes kGroup300 = {0x00, 0x16, 0x00, 0x08, 0x00, 0x00, 0x01, 0x2c};

class DhcpRefreshDialogTest : public ::testing::Test {
protected:
    // The window's words for a failed send, as it connects them.
    DhcpRefreshDialogTest() { boxes.Listen(events); }

    // Fills the chosen list with two agents and opens the dialog on the second one, index 1, whose
    // IP the test later finds in pending_ip; only that second agent takes the given interface
    // version. Settings and sequence are set first so the request built on Apply has known header
    // values.
    void Open(bool in_monitor = true, uint16_t interface_version = 3) {
        state.settings.utility_id = 0x4B455354;
        state.settings.base_port = 5010;
        state.settings.multicast_group = "239.255.255.250";
        state.exchange.sequence = 0x0102;
        DeviceTable& table = in_monitor ? state.tables.monitor : state.tables.discovery;
        ASSERT_TRUE(table.Append(Agent("020000000001", 0x0A000001, 3)));
        ASSERT_TRUE(table.Append(Agent("0a1b2c3d4e5f", 0x0A000005, interface_version)));
        const ChosenAgent agent{in_monitor ? AgentList::Monitor : AgentList::Discovery, 1};
        dialog = std::make_unique<DhcpRefreshDialog>(
            SetLink{state.settings, state.exchange, state.tables, sender}, events, agent);
        dialog->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    }
    // The password box is found by its object name, so renaming the widget breaks every test here.
    QLineEdit& Box() { return *dialog->findChild<QLineEdit*>(QStringLiteral("ctl1132")); }
    QPushButton& Button(const char* name) {
        return *dialog->findChild<QPushButton*>(QString::fromLatin1(name));
    }

    // Declaration order matters: state and log come before the sender that keeps references to
    // them, notifier and events come before boxes, and dialog comes last so it is destroyed before
    // everything it was handed.
    CoreState state;
    std::vector<std::string> log;
    HeldRejoinSender sender{state.tables, log};
    FakeNotifier notifier;
    CoreEvents events;
    OutcomeBoxes boxes{notifier, notifier};
    std::unique_ptr<DhcpRefreshDialog> dialog;
};

} // namespace

TEST_F(DhcpRefreshDialogTest, PasswordBoxApplyAsDefaultAndCancel) {
    Open();
    EXPECT_EQ(dialog->windowTitle().toStdString(), "DHCP Refresh");
    EXPECT_TRUE(Box().text().isEmpty());
    EXPECT_EQ(Box().echoMode(), QLineEdit::Password);
    EXPECT_EQ(Box().accessibleName().toStdString(), "Password");
    QTest::keyClicks(&Box(), QStringLiteral("123456789012345678901234"));
    // Twenty-four characters are typed and twenty are kept, so the box holds at most twenty.
    EXPECT_EQ(Box().text().size(), 20);
    EXPECT_EQ(Button("ctl1133").text().toStdString(), "Apply");
    // Being the default button is what lets Enter in the password box press Apply, which the Enter
    // case of the next test relies on.
    EXPECT_TRUE(Button("ctl1133").isDefault());
    EXPECT_EQ(Button("ctl2").text().toStdString(), "Cancel");
}

TEST_F(DhcpRefreshDialogTest, ApplyRejoinsThenSendsTheRefreshWithTheTypedPassword) {
    // Each case picks the list, the agent's interface version, the typed password and whether
    // Enter or a click applies, together with the exact bytes that every sent datagram must carry.
    const struct {
        const char* name;
        bool in_monitor;
        uint16_t interface_version;
        const char* password;
        bool by_enter;
        Bytes expected;
    } cases[] = {
        {"monitor list", true, 3, "pw", false,
         Cat({Header(7, true), {0, 9, 0, 6, 'p', 'w'}, kFields, {0, 10, 0, 6, 0, 1}, kGroup300})},
        {"empty password, by Enter", true, 3, "", true,
         Cat({Header(7, true), {0, 9, 0, 4}, kFields, {0, 10, 0, 6, 0, 1}, kGroup300})},
        {"interface version 1: one-byte DHCP", false, 1, "pw", false,
         Cat({Header(3, true), {0, 9, 0, 6, 'p', 'w'}, kFields, {0, 10, 0, 5, 1}, kGroup300})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // State is reassigned rather than replaced, because the sender already holds a reference
        // to state.tables and must keep seeing the same object.
        state = CoreState{};
        sender.sent.clear();
        log.clear();
        Open(c.in_monitor, c.interface_version);
        QTest::keyClicks(&Box(), QString::fromLatin1(c.password));
        if (c.by_enter)
            QTest::keyClick(&Box(), Qt::Key_Return);
        else
            QTest::mouseClick(&Button("ctl1133"), Qt::LeftButton);
        // An empty notifier means OutcomeBoxes raised no failure box for this send.
        EXPECT_TRUE(notifier.shown.empty());
        ASSERT_FALSE(sender.sent.empty());
        // The re-join is logged before any send, so the first log entry must be the re-join.
        EXPECT_EQ(log.front(), "rejoin");
        for (const SentDatagram& d : sender.sent)
            EXPECT_EQ(d.bytes, c.expected);
        // An agent from the monitor list gets one datagram and an agent from the discovery list
        // gets two, all with the same bytes.
        EXPECT_EQ(sender.sent.size(), c.in_monitor ? 1u : 2u);
        EXPECT_EQ(state.exchange.pending_ip, 0x0A000005u);
        EXPECT_FALSE(dialog->isVisible());
    }
}

TEST_F(DhcpRefreshDialogTest, CancelEscAndCancelDuringTheRejoinSendNothing) {
    // Way 0 presses Cancel and way 1 presses Esc. Way 2 clicks Apply while the sender holds the
    // re-join, then presses Cancel before the re-join ends.
    for (int way = 0; way < 3; ++way) {
        SCOPED_TRACE(way);
        state = CoreState{};
        sender.hold = way == 2;
        Open();
        QTest::keyClicks(&Box(), QStringLiteral("pw"));
        if (way == 2)
            QTest::mouseClick(&Button("ctl1133"), Qt::LeftButton);
        if (way == 1)
            QTest::keyClick(&Box(), Qt::Key_Escape);
        else
            QTest::mouseClick(&Button("ctl2"), Qt::LeftButton);
        // Releases a held re-join; for way 2 this is the point where a send would follow if Cancel
        // had not stopped it.
        sender.Finish();
        EXPECT_EQ(dialog->result(), QDialog::Rejected);
        EXPECT_FALSE(dialog->isVisible());
        EXPECT_TRUE(sender.sent.empty());
    }
}
