// The discovery and monitor lists through the real widgets: rows mirror the
// tables by key text, the move, delete, sorting, selection coupling and the
// "DHCP Refresh" button.

#include "ListsFixture.h"

#include <QSignalSpy>

using namespace kestrel;

namespace {

// The exact text, title and icon that the notifier records when a move is refused over an address.
// Tests compare whole vectors of shown messages, so the trailing space in the text must match too.
const ShownMessage kDuplicateMove{"Duplicate ip ", "Add fail", MessageIcon::Error};
// The confirmation asked before a delete. The tests expect it once for each DeleteItem call that
// has a selection, and never when nothing is selected.
const ShownMessage kDeleteQuestion{"Are you sure to delete this item ?", "Warning",
                                   MessageIcon::Warning};

// An empty subclass that gives these tests their own suite name. Every helper used below, such as
// Agent, Discovered, Monitored, ClickRow and Column, comes from ListsFixture.
class DeviceListsTest : public ListsFixture {};

// Builds a 12-digit lowercase MAC text from a fixed prefix and the low byte of n. For example,
// Mac(1) gives "001122330001" and Mac(255) gives "0011223300ff". Because of n & 0xFF, Mac(256)
// would equal Mac(0).
std::string Mac(int n) {
    // Twelve hex digits plus the terminating zero; snprintf never writes more than this.
    char text[13];
    std::snprintf(text, sizeof text, "0011223300%02x", n & 0xFF);
    return text;
}

} // namespace

// Column order in the discovery list: MAC, IP, version text, product, system name, DHCP text,
// location, trap IP, mask, gateway and group interval. Interface version 3 is expected as
// "2.001.003", and the enabled DHCP state as "enable".
TEST_F(DeviceListsTest, RowsShowEveryColumnOfTheirRecord) {
    DeviceRecord r = Agent("00a0c9112233", "10.1.2.3");
    SetFieldText(r.product_name, "Switch 8P");
    SetFieldText(r.system_name, "core");
    SetFieldText(r.location, "rack 4");
    SetFieldText(r.trap_ip_text, "10.1.2.250");
    SetFieldText(r.subnet_mask_text, "255.255.255.0");
    SetFieldText(r.gateway_text, "10.1.2.1");
    r.interface_version = 3;
    r.dhcp_state = kDhcpEnabled;
    r.group_interval = 45;
    Discovered(r);
    // Set between the two calls so that the not-alive image is expected only in the monitor row.
    r.status_image = kImageNotAlive;
    Monitored(r);

    const Texts discovery_texts = {"00a0c9112233",  "10.1.2.3", "2.001.003", "Switch 8P",
                                   "core",          "enable",   "rack 4",    "10.1.2.250",
                                   "255.255.255.0", "10.1.2.1", "45"};
    ASSERT_EQ(discovery().topLevelItemCount(), 1);
    for (int c = 0; c < static_cast<int>(discovery_texts.size()); ++c)
        EXPECT_EQ(S(discovery().topLevelItem(0)->text(c)), discovery_texts[c]) << c;

    ASSERT_EQ(monitor().topLevelItemCount(), 1);
    QTreeWidgetItem* row = monitor().topLevelItem(0);
    EXPECT_EQ(S(row->text(0)), "");
    // Monitor column 0 carries only the status icon. Column 1 is the IP and column 2 the MAC, and
    // columns 3 to 11 repeat discovery columns 2 to 10. For example, c = 5 compares with
    // discovery_texts[4], "core".
    for (int c = 1; c < 12; ++c)
        EXPECT_EQ(S(row->text(c)), c == 1   ? "10.1.2.3"
                                   : c == 2 ? "00a0c9112233"
                                            : discovery_texts[c - 1])
            << c;
    EXPECT_FALSE(row->icon(0).isNull());
    EXPECT_EQ(S(row->data(0, Qt::AccessibleTextRole).toString()), "Not alive");
    // The monitor record ends up with its group interval as text, which is filled from the numeric
    // 45.
    EXPECT_EQ(FieldText(tables_.monitor.records[0].group_interval_text), "45");
}

TEST_F(DeviceListsTest, RefreshRewritesTheRowWithTheSameKeyWhereverItStands) {
    Discovered(Agent(Mac(1), "10.0.0.1"));
    Discovered(Agent(Mac(2), "10.0.0.2"));
    // The dispatcher stores a reply of agent 1 again, now with a name.
    DeviceRecord& r = tables_.discovery.records[0];
    // kRowKnown is the state that lets RefreshDiscoveryRow rewrite a row. Later in this test,
    // kRowNotAlive on the same index leaves the row alone.
    r.row_state = kRowKnown;
    SetFieldText(r.system_name, "renamed");
    ClickRow(discovery(), 0);
    lists_->RefreshDiscoveryRow(0);

    EXPECT_EQ(Column(discovery(), 0), Texts({"001122330001", "001122330002"}));
    EXPECT_EQ(Column(discovery(), 4), Texts({"renamed", ""}));
    // The row stays selected because it is rewritten in place, not removed and added again.
    // Compare the monitor refresh below, where the row comes back unselected.
    EXPECT_EQ(SelectedRows(discovery()), QList<int>{0}); // rewritten in place

    // Indices outside the rows in use and other row states change nothing.
    lists_->RefreshDiscoveryRow(2);
    lists_->RefreshDiscoveryRow(-1);
    // The monitor table is still empty, so this call must not add a row.
    lists_->RefreshMonitorRow(0);
    r.row_state = kRowNotAlive;
    SetFieldText(r.system_name, "ignored");
    lists_->RefreshDiscoveryRow(0);
    EXPECT_EQ(Column(discovery(), 4), Texts({"renamed", ""}));
    EXPECT_EQ(monitor().topLevelItemCount(), 0);
}

// The monitor row is first looked for by IP text. When the record's address has changed, the row
// is found through its MAC text and keeps its position.
TEST_F(DeviceListsTest, MonitorRefreshFallsBackToTheMacText) {
    Monitored(Agent(Mac(1), "10.0.0.1"));
    Monitored(Agent(Mac(2), "10.0.0.2"));
    // The agent moved to another address; the dispatcher found it by MAC.
    DeviceRecord& r = tables_.monitor.records[1];
    SetFieldText(r.ip_text, "10.0.0.22");
    r.row_state = kRowKnown;
    r.status_image = kImageNotAlive;
    ClickRow(monitor(), 1);
    lists_->RefreshMonitorRow(1);

    EXPECT_EQ(Column(monitor(), 1), Texts({"10.0.0.1", "10.0.0.22"}));
    // Unlike the discovery refresh, the monitor row is rebuilt, so the earlier click's selection
    // is lost.
    EXPECT_TRUE(SelectedRows(monitor()).isEmpty()); // shown afresh, unselected
    EXPECT_EQ(S(monitor().topLevelItem(1)->data(0, Qt::AccessibleTextRole).toString()),
              "Not alive");

    // kImageNone must clear both the icon and the accessible status text.
    r.status_image = kImageNone;
    lists_->RefreshMonitorRow(1);
    EXPECT_TRUE(monitor().topLevelItem(1)->icon(0).isNull());
    EXPECT_EQ(S(monitor().topLevelItem(1)->data(0, Qt::AccessibleTextRole).toString()), "");
}

// The fourth record is never selected; it only shares the second record's address.
TEST_F(DeviceListsTest, MoveSkipsADuplicateAndLeavesNoGaps) {
    Discovered(Agent(Mac(1), "10.0.0.1"));
    Discovered(Agent(Mac(2), "10.0.0.2"));
    Discovered(Agent(Mac(3), "10.0.0.3"));
    Discovered(Agent(Mac(4), "10.0.0.2")); // shares its address with the second
    ClickRow(discovery(), 0);
    ClickRow(discovery(), 1, Qt::ControlModifier);
    ClickRow(discovery(), 2, Qt::ControlModifier);

    // Of the three selected rows, the second is refused with one message, because its address also
    // appears at the fourth record. The other two are moved in their order.
    lists_->MoveToMonitorList();

    EXPECT_EQ(notifier_.shown, std::vector<ShownMessage>{kDuplicateMove});
    EXPECT_EQ(Column(monitor(), 1), Texts({"10.0.0.1", "10.0.0.3"}));
    EXPECT_EQ(Ips(tables_.monitor), Texts({"10.0.0.1", "10.0.0.3"}));
    // Moved records start as kRowNew with no status image, whatever they held in the discovery
    // table.
    EXPECT_EQ(tables_.monitor.records[0].row_state, kRowNew);
    EXPECT_EQ(tables_.monitor.records[1].status_image, kImageNone);
    EXPECT_EQ(Column(discovery(), 0), Texts({Mac(2), Mac(4)}));
    ASSERT_EQ(tables_.discovery.count(), 2);
    EXPECT_EQ(FieldText(tables_.discovery.records[0].mac_text), Mac(2));
    EXPECT_EQ(FieldText(tables_.discovery.records[1].mac_text), Mac(4));
    // The discovery table is compacted: the records left shift to the front, and the freed slot
    // after them reads as empty.
    EXPECT_EQ(FieldText(tables_.discovery.records[2].mac_text), "");
}

// The duplicate test compares only the IP text. A MAC that is already monitored at another address
// moves without a message.
TEST_F(DeviceListsTest, MoveChecksTheAddressNotTheMac) {
    Monitored(Agent(Mac(1), "10.0.0.1"));
    Discovered(Agent(Mac(9), "10.0.0.1")); // other MAC, monitored address
    Discovered(Agent(Mac(1), "10.0.0.7")); // monitored MAC, other address
    ClickRow(discovery(), 0);
    ClickRow(discovery(), 1, Qt::ControlModifier);

    lists_->MoveToMonitorList();

    EXPECT_EQ(notifier_.shown, std::vector<ShownMessage>{kDuplicateMove});
    EXPECT_EQ(Column(monitor(), 1), Texts({"10.0.0.1", "10.0.0.7"}));
    EXPECT_EQ(Column(monitor(), 2), Texts({Mac(1), Mac(1)}));
    EXPECT_EQ(Column(discovery(), 1), Texts({"10.0.0.1"}));
}

// kTableCapacity is 256, judging by the message and by records[255] below.
TEST_F(DeviceListsTest, MoveIntoAFullMonitorListIsRefused) {
    for (int i = 0; i < kTableCapacity - 1; ++i)
        Monitored(
            Agent(Mac(i), "10.1." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 1)));
    Discovered(Agent("aa0000000001", "10.9.0.1"));
    Discovered(Agent("aa0000000002", "10.9.0.2"));
    Discovered(Agent("aa0000000003", "10.9.0.3"));
    ClickRow(discovery(), 0);
    ClickRow(discovery(), 1, Qt::ControlModifier);
    ClickRow(discovery(), 2, Qt::ControlModifier);
    // A snapshot of the whole discovery table, so the record that shifts down can be compared byte
    // for byte later.
    const DeviceTable before = tables_.discovery;

    lists_->MoveToMonitorList();

    // One fits; the others stay, with one message for them.
    EXPECT_EQ(notifier_.shown, std::vector<ShownMessage>({{"out of 256 device in monitor list",
                                                           "Add fail", MessageIcon::Error}}));
    EXPECT_EQ(tables_.monitor.count(), kTableCapacity);
    EXPECT_EQ(monitor().topLevelItemCount(), kTableCapacity);
    EXPECT_EQ(FieldText(tables_.monitor.records[255].ip_text), "10.9.0.1");
    EXPECT_EQ(Column(discovery(), 1), Texts({"10.9.0.2", "10.9.0.3"}));
    ASSERT_EQ(tables_.discovery.count(), 2);
    EXPECT_EQ(FieldText(tables_.discovery.records[0].ip_text), "10.9.0.2");
    // The record that shifted from slot 2 to slot 1 must be byte-identical to its original, so
    // compaction moves whole records.
    EXPECT_EQ(std::memcmp(&tables_.discovery.records[1], &before.records[2], kRecordSize), 0);

    // Now entirely full: nothing moves and nothing is written anywhere.
    notifier_.shown.clear();
    ClickRow(discovery(), 0);
    // A snapshot of both tables, taken to prove the refused move writes nothing anywhere.
    const DeviceTables full = tables_;
    lists_->MoveToMonitorList();
    // Even a single refused row gives exactly one full-list message.
    EXPECT_EQ(notifier_.shown.size(), 1u);
    EXPECT_EQ(tables_.monitor.count(), kTableCapacity);
    EXPECT_EQ(
        std::memcmp(&tables_.monitor.records, &full.monitor.records, sizeof full.monitor.records),
        0);
    EXPECT_EQ(discovery().topLevelItemCount(), 2);
}

TEST_F(DeviceListsTest, DoubleClickMovesOnlyASingleSelectedRow) {
    Discovered(Agent(Mac(1), "10.0.0.1"));
    Discovered(Agent(Mac(2), "10.0.0.2"));
    Discovered(Agent(Mac(3), "10.0.0.3"));

    // Shift-double-click keeps two rows selected: nothing happens.
    ClickRow(discovery(), 0);
    // The first click of the double-click carries Shift, which extends the selection to rows 0 and
    // 1. The double-click then sees two rows and does nothing.
    DoubleClickRow(discovery(), 1, Qt::ShiftModifier);
    ASSERT_EQ(SelectedRows(discovery()), QList<int>({0, 1}));
    EXPECT_EQ(monitor().topLevelItemCount(), 0);
    EXPECT_EQ(tables_.discovery.count(), 3);
    EXPECT_TRUE(notifier_.shown.empty());

    // A plain double-click selects the row it hits and moves it; the row
    // that takes its place is not selected by the second click.
    DoubleClickRow(discovery(), 0);
    EXPECT_EQ(Column(monitor(), 1), Texts({"10.0.0.1"}));
    EXPECT_EQ(Column(discovery(), 1), Texts({"10.0.0.2", "10.0.0.3"}));
    EXPECT_EQ(tables_.discovery.count(), 2);
    EXPECT_TRUE(SelectedRows(discovery()).isEmpty());
}

TEST_F(DeviceListsTest, DeleteRemovesTheSelectedRowsAndTheirRecords) {
    for (int i = 1; i <= 5; ++i)
        Monitored(Agent(Mac(i), "10.0.0." + std::to_string(i)));
    ClickRow(monitor(), 1);
    ClickRow(monitor(), 3, Qt::ControlModifier);

    // Rows 1 and 3, addresses .2 and .4, are selected. The single queued answer, false, is used by
    // the first question only.
    notifier_.answers = {false}; // Cancel
    lists_->DeleteItem();
    EXPECT_EQ(notifier_.shown, std::vector<ShownMessage>{kDeleteQuestion});
    EXPECT_EQ(tables_.monitor.count(), 5);
    EXPECT_EQ(monitor().topLevelItemCount(), 5);

    notifier_.shown.clear();
    lists_->DeleteItem();                                                   // OK
    EXPECT_EQ(notifier_.shown, std::vector<ShownMessage>{kDeleteQuestion}); // asked once
    EXPECT_EQ(Column(monitor(), 1), Texts({"10.0.0.1", "10.0.0.3", "10.0.0.5"}));
    EXPECT_EQ(Ips(tables_.monitor), Texts({"10.0.0.1", "10.0.0.3", "10.0.0.5"}));
    // Five records compacted to three leave slot 3 empty.
    EXPECT_EQ(FieldText(tables_.monitor.records[3].ip_text), "");

    // Nothing selected: no question at all.
    monitor().clearSelection();
    notifier_.shown.clear();
    lists_->DeleteItem();
    EXPECT_TRUE(notifier_.shown.empty());
}

// Runs something while the question is open, as the event loop of a real
// message box would (a reply that rebuilds a row, for one).
class BusyQuestion : public FakeNotifier {
public:
    // An optional hook, called synchronously inside Ask.
    std::function<void()> while_asking;
    // Runs the hook before delegating, so FakeNotifier still records the question and gives the
    // queued or default answer.
    bool Ask(const Message& question) override {
        if (while_asking)
            while_asking();
        return FakeNotifier::Ask(question);
    }
};

TEST_F(DeviceListsTest, DeleteSurvivesRowsRebuiltWhileTheQuestionIsOpen) {
    BusyQuestion notifier;
    // The DeviceLists is replaced so that it asks this notifier instead of the fixture's.
    lists_ = std::make_unique<DeviceLists>(&discovery(), &monitor(), &dhcp(), tables_, notifier,
                                           images_);
    for (int i = 1; i <= 4; ++i)
        Monitored(Agent(Mac(i), "10.0.0." + std::to_string(i)));
    ClickRow(monitor(), 1);
    ClickRow(monitor(), 3, Qt::ControlModifier);

    // Rebuilds both selected rows while the question is pending, changing agent 2's address on the
    // way. The delete must still remove exactly agents 2 and 4. This shows the targets are
    // resolved in a way that survives the rebuilt rows and the changed address.
    notifier.while_asking = [this] {
        // Agent 2 answers and moves to a new address; agent 4 just answers.
        // Their rows are rebuilt, the dispatcher puts the selection back.
        const SelectionMemo memo = lists_->RememberSelection();
        DeviceRecord& moved = tables_.monitor.records[1];
        moved.row_state = kRowKnown;
        SetFieldText(moved.ip_text, "10.0.0.22");
        lists_->RefreshMonitorRow(1);
        tables_.monitor.records[3].row_state = kRowKnown;
        lists_->RefreshMonitorRow(3);
        lists_->RestoreSelection(memo);
    };
    lists_->DeleteItem();

    EXPECT_EQ(notifier.shown, std::vector<ShownMessage>{kDeleteQuestion});
    EXPECT_EQ(Column(monitor(), 1), Texts({"10.0.0.1", "10.0.0.3"}));
    EXPECT_EQ(Ips(tables_.monitor), Texts({"10.0.0.1", "10.0.0.3"}));
}

TEST_F(DeviceListsTest, DeleteAfterSortFindsRecordsByAddress) {
    Monitored(Agent(Mac(1), "10.0.0.1"));
    Monitored(Agent(Mac(2), "10.0.0.2"));
    Monitored(Agent(Mac(3), "10.0.0.3"));
    ClickHeader(monitor(), 1); // descending: .3 .2 .1
    ASSERT_EQ(Column(monitor(), 1), Texts({"10.0.0.3", "10.0.0.2", "10.0.0.1"}));
    ClickRow(monitor(), 0);

    lists_->DeleteItem();

    EXPECT_EQ(Column(monitor(), 1), Texts({"10.0.0.2", "10.0.0.1"}));
    // The table keeps its own order after the removal; only the list was sorted.
    EXPECT_EQ(Ips(tables_.monitor), Texts({"10.0.0.1", "10.0.0.2"}));
}

// Each header click flips one shared direction, starting from ascending, and then sorts. The IP
// text is compared as plain strings.
TEST_F(DeviceListsTest, FirstHeaderClickSortsDescendingAndGroupIntervalOnlyFlips) {
    Discovered(Agent(Mac(1), "9.0.0.1"));
    Discovered(Agent(Mac(2), "10.0.0.9"));
    Discovered(Agent(Mac(3), "172.16.0.1"));
    const Texts table_order = Ips(tables_.discovery);

    ClickHeader(discovery(), 1);
    EXPECT_FALSE(lists_->sortAscending());
    EXPECT_EQ(Column(discovery(), 1), Texts({"9.0.0.1", "172.16.0.1", "10.0.0.9"}));

    ClickHeader(discovery(), 1);
    // Byte-wise: "10.0.0.9" < "172..." < "9.0.0.1".
    EXPECT_EQ(Column(discovery(), 1), Texts({"10.0.0.9", "172.16.0.1", "9.0.0.1"}));

    // "Group Interval" sorts nothing but turns the direction.
    ClickHeader(discovery(), 10);
    EXPECT_FALSE(lists_->sortAscending());
    EXPECT_EQ(Column(discovery(), 1), Texts({"10.0.0.9", "172.16.0.1", "9.0.0.1"}));
    // The flip from descending makes this sort ascending, so the MACs come out in numeric order.
    ClickHeader(discovery(), 0); // so this one sorts ascending
    EXPECT_EQ(Column(discovery(), 0), Texts({"001122330001", "001122330002", "001122330003"}));
    EXPECT_EQ(lists_->sortColumn(), 0);

    EXPECT_EQ(Ips(tables_.discovery), table_order); // the table is never sorted
}

// The direction is one value shared by both lists, not kept per list or per column.
TEST_F(DeviceListsTest, DirectionIsSharedAndNewRowsGoLast) {
    Monitored(Agent(Mac(1), "10.0.0.1"));
    Monitored(Agent(Mac(2), "10.0.0.2"));
    Discovered(Agent(Mac(3), "10.0.0.3"));
    ClickHeader(discovery(), 1); // descending
    ClickHeader(monitor(), 1);   // the next click is ascending, in either list
    EXPECT_EQ(Column(monitor(), 1), Texts({"10.0.0.1", "10.0.0.2"}));
    // Column 11 is the monitor group interval: the direction flips, nothing is reordered.
    ClickHeader(monitor(), 11); // monitor "Group Interval": flip only
    ClickHeader(monitor(), 2);  // ascending again
    EXPECT_EQ(Column(monitor(), 1), Texts({"10.0.0.1", "10.0.0.2"}));
    ClickHeader(monitor(), 2);
    EXPECT_EQ(Column(monitor(), 1), Texts({"10.0.0.2", "10.0.0.1"}));

    // Under the descending MAC sort, Mac(4) would come first, yet the new row is appended last.
    // New rows are not sorted in.
    Monitored(Agent(Mac(4), "10.0.0.0"));
    EXPECT_EQ(Column(monitor(), 1), Texts({"10.0.0.2", "10.0.0.1", "10.0.0.0"}));
}

TEST_F(DeviceListsTest, StatusColumnSortsImagesAsSignedNumbers) {
    DeviceRecord dead = Agent(Mac(1), "10.0.0.1");
    dead.status_image = kImageNotAlive;
    Monitored(dead);
    Monitored(Agent(Mac(2), "10.0.0.2"));
    DeviceRecord trap = Agent(Mac(3), "10.0.0.3");
    trap.status_image = kImageNewTrap;
    Monitored(trap);

    // Descending order puts not alive first, then new trap, then no image.
    ClickHeader(monitor(), 0); // descending: 1, 0, -1
    EXPECT_EQ(Column(monitor(), 1), Texts({"10.0.0.1", "10.0.0.3", "10.0.0.2"}));
    ClickHeader(monitor(), 0); // ascending: -1, 0, 1
    EXPECT_EQ(Column(monitor(), 1), Texts({"10.0.0.2", "10.0.0.3", "10.0.0.1"}));
}

// The refresh finds the row by its IP text, even though sorting moved record 0 to the last row.
TEST_F(DeviceListsTest, RefreshAfterSortUpdatesThatAgentsRow) {
    Monitored(Agent(Mac(1), "10.0.0.1"));
    Monitored(Agent(Mac(2), "10.0.0.2"));
    Monitored(Agent(Mac(3), "10.0.0.3"));
    ClickHeader(monitor(), 1); // .3 .2 .1

    // Record 0 (10.0.0.1, now the last row) is declared not alive.
    tables_.monitor.records[0].row_state = kRowNotAlive;
    tables_.monitor.records[0].status_image = kImageNotAlive;
    lists_->RefreshMonitorRow(0);

    EXPECT_EQ(Column(monitor(), 1), Texts({"10.0.0.3", "10.0.0.2", "10.0.0.1"}));
    EXPECT_EQ(S(monitor().topLevelItem(2)->data(0, Qt::AccessibleTextRole).toString()),
              "Not alive");
    // The top row, record 2, must keep its empty status.
    EXPECT_EQ(S(monitor().topLevelItem(0)->data(0, Qt::AccessibleTextRole).toString()), "");
}

// The button follows the clicked single row. It is enabled for v3 and v4 with DHCP enabled, and
// disabled for interface version 2 or for DHCP disabled.
TEST_F(DeviceListsTest, DhcpRefreshFollowsTheClickedSingleRow) {
    DeviceRecord v3 = Agent(Mac(1), "10.0.0.1");
    v3.interface_version = 3;
    v3.dhcp_state = kDhcpEnabled;
    DeviceRecord v2 = Agent(Mac(2), "10.0.0.2");
    v2.interface_version = 2;
    v2.dhcp_state = kDhcpEnabled;
    DeviceRecord off = Agent(Mac(3), "10.0.0.3");
    off.interface_version = 3;
    off.dhcp_state = kDhcpDisabled;
    Discovered(v3);
    Discovered(v2);
    Monitored(off);
    DeviceRecord v4 = Agent(Mac(4), "10.0.0.4");
    v4.interface_version = 4;
    v4.dhcp_state = kDhcpEnabled;
    Monitored(v4);

    ClickRow(discovery(), 0);
    EXPECT_TRUE(dhcp().isEnabled());
    ClickRow(discovery(), 1);
    EXPECT_FALSE(dhcp().isEnabled());
    ClickRow(discovery(), 0);
    EXPECT_TRUE(dhcp().isEnabled());

    // Two rows selected in the clicked list: the button keeps its state.
    ClickRow(discovery(), 1, Qt::ControlModifier);
    EXPECT_TRUE(dhcp().isEnabled());

    // Arrow keys change the selection without a click.
    discovery().setFocus();
    ClickRow(discovery(), 0);
    // Key Down moves the selection to row 1, the version-2 row. The button stays enabled because
    // it follows clicks, not selection changes.
    QTest::keyClick(discovery().viewport(), Qt::Key_Down);
    EXPECT_EQ(SelectedRows(discovery()), QList<int>{1});
    EXPECT_TRUE(dhcp().isEnabled());

    // The monitor list: the coupling clears the discovery selection, the
    // button follows only the clicked row.
    ClickRow(monitor(), 1);
    EXPECT_TRUE(dhcp().isEnabled());
    ClickRow(monitor(), 0);
    EXPECT_FALSE(dhcp().isEnabled());
    ClickRow(discovery(), 0); // coupling clears the monitor row; click enables
    EXPECT_TRUE(dhcp().isEnabled());
    EXPECT_TRUE(SelectedRows(monitor()).isEmpty());
}

TEST_F(DeviceListsTest, SelectingInOneListClearsTheOther) {
    Discovered(Agent(Mac(1), "10.0.0.1"));
    Discovered(Agent(Mac(2), "10.0.0.2"));
    Monitored(Agent(Mac(3), "10.0.0.3"));
    Monitored(Agent(Mac(4), "10.0.0.4"));

    ClickRow(discovery(), 0);
    ClickRow(discovery(), 1, Qt::ControlModifier);
    ClickRow(monitor(), 0);
    EXPECT_TRUE(SelectedRows(discovery()).isEmpty());
    EXPECT_EQ(SelectedRows(monitor()), QList<int>{0});

    ClickRow(monitor(), 1, Qt::ControlModifier);
    ClickRow(discovery(), 1);
    EXPECT_TRUE(SelectedRows(monitor()).isEmpty());
    EXPECT_EQ(SelectedRows(discovery()), QList<int>{1});

    // Deselecting alone takes nothing from the other list.
    ClickRow(monitor(), 0);
    ClickRow(monitor(), 0, Qt::ControlModifier);
    EXPECT_TRUE(SelectedRows(monitor()).isEmpty());
    EXPECT_TRUE(SelectedRows(discovery()).isEmpty());
}

TEST_F(DeviceListsTest, SelectionSurvivesARefreshThroughRememberAndRestore) {
    Monitored(Agent(Mac(1), "10.0.0.1"));
    Monitored(Agent(Mac(2), "10.0.0.2"));
    Discovered(Agent(Mac(3), "10.0.0.3"));
    ClickRow(monitor(), 1);

    // As the dispatcher stores a reply of the selected agent.
    const SelectionMemo memo = lists_->RememberSelection();
    EXPECT_EQ(memo.monitor_row, std::optional<int>(1));
    EXPECT_EQ(memo.discovery_row, std::nullopt);
    tables_.monitor.records[1].row_state = kRowKnown;
    SetFieldText(tables_.monitor.records[1].system_name, "answered");
    lists_->RefreshMonitorRow(1);
    EXPECT_TRUE(SelectedRows(monitor()).isEmpty()); // the rebuilt row is unselected
    lists_->RestoreSelection(memo);

    EXPECT_EQ(SelectedRows(monitor()), QList<int>{1});
    EXPECT_EQ(S(monitor().topLevelItem(1)->text(5)), "answered");

    // A discovery selection comes back too; rows gone meanwhile are skipped.
    ClickRow(discovery(), 0);
    const SelectionMemo second = lists_->RememberSelection();
    EXPECT_EQ(second.discovery_row, std::optional<int>(0));
    lists_->ClearDiscoveryRows();
    // The memo still names discovery row 0, but there are no rows, so restoring must skip it
    // without error.
    lists_->RestoreSelection(second);
    EXPECT_EQ(discovery().topLevelItemCount(), 0);
}

TEST_F(DeviceListsTest, SelectedAgentNamesItsListAndRecordByKeyText) {
    using List = DeviceLists::List;
    for (int i = 1; i <= 3; ++i)
        Discovered(Agent(Mac(i), "10.0.0." + std::to_string(i)));
    Monitored(Agent(Mac(4), "10.0.0.4"));
    Monitored(Agent(Mac(5), "10.0.0.5"));
    // The rows now show Mac(3), Mac(2), Mac(1), so row 0 stands for record 2 and row 2 for record
    // 0.
    ClickHeader(discovery(), 0); // descending: rows no longer stand at their record's index

    struct Expected {
        int discovery_rows;
        int monitor_rows;
        std::optional<List> list;
        std::optional<int> index;
    };
    const auto expect = [this](const Expected& e) {
        const DeviceLists::SelectedAgent got = lists_->selectedAgent();
        EXPECT_EQ(got.discovery_rows, e.discovery_rows);
        EXPECT_EQ(got.monitor_rows, e.monitor_rows);
        EXPECT_EQ(got.list, e.list);
        EXPECT_EQ(got.index, e.index);
    };

    {
        SCOPED_TRACE("nothing selected");
        expect({0, 0, std::nullopt, std::nullopt});
    }
    {
        SCOPED_TRACE("one discovery row");
        ClickRow(discovery(), 0); // Mac(3), record 2
        expect({1, 0, List::Discovery, 2});
    }
    {
        SCOPED_TRACE("two discovery rows: the first from the top is meant");
        // Row 2 is Mac(1), record 0. The topmost selected row still decides, so the index stays 2.
        ClickRow(discovery(), 2, Qt::ControlModifier);
        expect({2, 0, List::Discovery, 2});
    }
    {
        SCOPED_TRACE("a monitor row");
        // The click clears the discovery selection through the coupling, which leaves zero
        // discovery rows.
        ClickRow(monitor(), 1);
        expect({0, 1, List::Monitor, 1});
    }
    {
        SCOPED_TRACE("a monitor row found through its MAC text");
        // The row still shows .5 while the record holds .55, so the lookup falls back to the MAC
        // text.
        SetFieldText(tables_.monitor.records[1].ip_text, "10.0.0.55"); // the row still shows .5
        expect({0, 1, List::Monitor, 1});
    }
    {
        SCOPED_TRACE("both lists: the discovery list is meant");
        // Blocks selection-model signals, so that selecting in discovery does not clear the
        // monitor row.
        const QSignalBlocker no_coupling(discovery().selectionModel());
        // In the descending order, row 1 is Mac(2), record 1.
        discovery().topLevelItem(1)->setSelected(true); // Mac(2), record 1
        expect({1, 1, List::Discovery, 1});
    }
    {
        SCOPED_TRACE("a row whose record is gone");
        // The row is still selected, but no record matches its key text. The list is still
        // reported while the index is empty.
        tables_.discovery.Clear();
        expect({1, 1, List::Discovery, std::nullopt});
    }
}

TEST_F(DeviceListsTest, RowsAreFoundByKeyAfterTheListWasClearedOrEmptied) {
    Discovered(Agent(Mac(1), "10.0.0.1"));
    Discovered(Agent(Mac(2), "10.0.0.2"));
    DeviceRecord& r = tables_.discovery.records[0];

    // A new discovery: the same agent comes back with a new row.
    lists_->ClearDiscoveryRows();
    tables_.discovery.Clear();
    Discovered(Agent(Mac(2), "10.0.0.2"));
    // r still refers to slot 0, which now holds Mac(2)'s record.
    r.row_state = kRowKnown;
    SetFieldText(r.system_name, "again");
    lists_->RefreshDiscoveryRow(0);
    // A single row shows that the refresh found the new row by key and added no duplicate.
    EXPECT_EQ(Column(discovery(), 0), Texts({Mac(2)}));
    EXPECT_EQ(Column(discovery(), 4), Texts({"again"}));

    // Rows taken by the widget itself are not found either: the row is shown again.
    discovery().clear();
    SetFieldText(r.system_name, "shown");
    lists_->RefreshDiscoveryRow(0);
    EXPECT_EQ(Column(discovery(), 0), Texts({Mac(2)}));
    EXPECT_EQ(Column(discovery(), 4), Texts({"shown"}));
}
