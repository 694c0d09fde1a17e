/*
 * Builds the real main form offscreen with discovery and monitor columns inserted, the DHCP
 * refresh button disabled, and kestrel::DeviceLists wired to those two lists, that button, the
 * fixture's tables, notifier and status images. Tests change the tables through Discovered and
 * Monitored, which append a record and then refresh its row, the same order the dispatcher uses.
 * They read results back with Column (what the widgets show) and Ips (what the table holds). They
 * drive input through QTest clicks at points computed from the current layout, and WhenModal
 * reaches dialogs that block the calling code.
 */
#pragma once
// The real lists and buttons of the main form with kestrel::DeviceLists on top of a
// fresh pair of tables and a recording notifier; no sockets anywhere.

#include "app/DeviceLists.h"
#include "app/MainForm.h"
#include "controls/DeviceListColumns.h"
#include "controls/StatusImages.h"
#include "protocol/lists/DeviceTables.h"
#include "protocol/wire/Ipv4Text.h"
#include "support/FakeNotifier.h"

#include <QApplication>
#include <QHeaderView>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

using Texts = std::vector<std::string>;

// Cell texts hold the record's bytes one character each.
inline std::string S(const QString& text) {
    // Each character becomes one byte. Qt turns any character above U+00FF into '?'.
    return text.toLatin1().toStdString();
}

inline kestrel::DeviceRecord Agent(const std::string& mac, const std::string& ip) {
    kestrel::DeviceRecord r = kestrel::ZeroRecord();
    kestrel::SetFieldText(r.mac_text, mac);
    kestrel::SetFieldText(r.ip_text, ip);
    // An address that does not parse leaves ip at 0 while ip_text still holds the typed text.
    r.ip = kestrel::ParseIpv4(ip).value_or(0);
    r.protocol_version = 2;
    r.sub_version = 1;
    r.interface_version = 2;
    r.dhcp_state = kestrel::kDhcpNotReported;
    r.group_interval = -1;
    r.status_image = kestrel::kImageNone;
    return r;
}

// Runs action on the first modal dialog that opens, from the event loop
// of whatever opened it. Gives up after about five seconds.
inline void WhenModal(std::function<void(QWidget&)> action, int tries = 500) {
    // The retry captures a copy of action and re-arms itself, so the polling runs inside the
    // nested event loop of whatever modal call is blocking. If tries reaches zero it stops
    // silently and the action never runs.
    QTimer::singleShot(10, [action = std::move(action), tries] {
        if (QWidget* modal = QApplication::activeModalWidget())
            action(*modal);
        else if (tries > 0)
            WhenModal(action, tries - 1);
    });
}

class ListsFixture : public ::testing::Test {
protected:
    // form_ is constructed with no parent. lists_ can only be built in the body, after the columns
    // exist and the button is disabled.
    ListsFixture() : form_(nullptr) {
        discovery().InsertColumns(kestrel::DiscoveryColumns());
        monitor().InsertColumns(kestrel::MonitorColumns());
        dhcp().setEnabled(false);
        lists_ = std::make_unique<kestrel::DeviceLists>(&discovery(), &monitor(), &dhcp(), tables_,
                                                        notifier_, images_);
        form_.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&form_));
    }

    kestrel::ReportList& discovery() { return form_.discoveryList(); }
    kestrel::ReportList& monitor() { return form_.monitorList(); }
    QPushButton& dhcp() { return *form_.button(kestrel::IDC_DHCP_REFRESH); }

    // As the dispatcher stores a new agent: count first, then the row.
    void Discovered(kestrel::DeviceRecord r) {
        r.row_state = kestrel::kRowNew;
        ASSERT_TRUE(tables_.discovery.Append(r));
        // Append must succeed before the refresh, because the row index is count() - 1 of the
        // updated table.
        lists_->RefreshDiscoveryRow(tables_.discovery.count() - 1);
    }
    void Monitored(kestrel::DeviceRecord r) {
        r.row_state = kestrel::kRowNew;
        ASSERT_TRUE(tables_.monitor.Append(r));
        lists_->RefreshMonitorRow(tables_.monitor.count() - 1);
    }

    static Texts Column(QTreeWidget& list, int column) {
        Texts texts;
        for (int row = 0; row < list.topLevelItemCount(); ++row)
            texts.push_back(S(list.topLevelItem(row)->text(column)));
        return texts;
    }
    static Texts Ips(const kestrel::DeviceTable& table) {
        Texts texts;
        for (const kestrel::DeviceRecord& r : table.InUse())
            texts.emplace_back(kestrel::FieldText(r.ip_text));
        return texts;
    }
    static QList<int> SelectedRows(QTreeWidget& list) {
        QList<int> rows;
        for (int row = 0; row < list.topLevelItemCount(); ++row)
            if (list.topLevelItem(row)->isSelected())
                rows << row;
        return rows;
    }

    static QPoint RowPoint(QTreeWidget& list, int row) {
        QTreeWidgetItem* item = list.topLevelItem(row);
        // Without the scroll, a row outside the viewport would give a rectangle the click could
        // not reach.
        list.scrollToItem(item);
        return list.visualItemRect(item).center();
    }
    static void ClickRow(QTreeWidget& list, int row, Qt::KeyboardModifiers modifiers = {}) {
        QTest::mouseClick(list.viewport(), Qt::LeftButton, modifiers, RowPoint(list, row));
    }
    static void DoubleClickRow(QTreeWidget& list, int row, Qt::KeyboardModifiers modifiers = {}) {
        const QPoint at = RowPoint(list, row);
        QTest::mouseClick(list.viewport(), Qt::LeftButton, modifiers, at);
        QTest::mouseDClick(list.viewport(), Qt::LeftButton, modifiers, at);
    }
    static void ClickHeader(QTreeWidget& list, int column) {
        QHeaderView* header = list.header();
        // The header is scrolled so the section is visible, and the click lands at its horizontal
        // and vertical middle.
        header->setOffsetToSectionPosition(column);
        const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                        header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
    }

    // Declaration order matters. tables_, notifier_ and images_ exist before lists_ is made in the
    // constructor, and lists_ is destroyed first, before the form whose widgets it points into.
    kestrel::DeviceTables tables_;
    FakeNotifier notifier_;
    kestrel::StatusImageList images_;
    kestrel::MainForm form_;
    std::unique_ptr<kestrel::DeviceLists> lists_;
};
