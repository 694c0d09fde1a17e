/*
 * Row helpers shared by the two device lists. They find a top-level row by the text of one cell
 * and insert or take rows, handing ownership between unique_ptr and the widget. They also read and
 * restore the selection, and set each row's card tip. CardTips keeps the text built for the last
 * network, so replies heard on the same network reuse it.
 */
#include "app/DeviceRows.h"

#include "core/Latin1.h"

#include <QItemSelectionModel>

#include <algorithm>

namespace kestrel {

QTreeWidgetItem* FindRow(const QTreeWidget& list, int column, const QString& key) {
    for (int row = 0; row < list.topLevelItemCount(); ++row) {
        QTreeWidgetItem* item = list.topLevelItem(row);
        if (item->text(column) == key)
            return item;
    }
    return nullptr;
}

void InsertRow(QTreeWidget& list, int position, std::unique_ptr<QTreeWidgetItem> item) {
    // A position past the end appends and a negative one inserts at the top; release hands the
    // item to the widget.
    list.insertTopLevelItem(std::clamp(position, 0, list.topLevelItemCount()), item.release());
}

std::unique_ptr<QTreeWidgetItem> TakeRow(QTreeWidget& list, QTreeWidgetItem* item) {
    // The item is detached from the list, not deleted; the returned pointer deletes it when the
    // caller drops it.
    return std::unique_ptr<QTreeWidgetItem>(list.takeTopLevelItem(list.indexOfTopLevelItem(item)));
}

std::vector<QTreeWidgetItem*> SelectedRowsTopDown(const QTreeWidget& list) {
    std::vector<QTreeWidgetItem*> rows;
    for (int row = 0; row < list.topLevelItemCount(); ++row)
        if (list.topLevelItem(row)->isSelected())
            rows.push_back(list.topLevelItem(row));
    return rows;
}

std::optional<int> FirstSelectedRow(const QTreeWidget& list) {
    std::optional<int> first;
    for (const QItemSelectionRange& range : list.selectionModel()->selection())
        if (!range.parent().isValid() && (!first || range.top() < *first))
            first = range.top();
    return first;
}

void SelectRow(QTreeWidget& list, const std::optional<int>& row) {
    // A row that no longer exists is skipped, for example a remembered row 5 after the list shrank
    // to 3 rows.
    if (row && *row >= 0 && *row < list.topLevelItemCount())
        list.topLevelItem(*row)->setSelected(true);
}

void CardTips::Apply(QTreeWidgetItem& row, uint32_t ip) {
    if (!networks_)
        return;
    const std::optional<LocalNetwork> network = NetworkHolding(*networks_, ip);
    // The network counts as the same only when its address, mask and card name all match, so the
    // cached text is rebuilt only on a change.
    const bool same = network && last_ && network->address == last_->address &&
                      network->mask == last_->mask && network->card_name == last_->card_name;
    if (!same) {
        last_ = network;
        text_ =
            network ? QStringLiteral("Heard on ") + Latin1(DescribeNetwork(*network)) : QString();
    }
    if (row.type() == kDiscoveryRowType || row.type() == kMonitorRowType) {
        static_cast<DeviceRow&>(row).SetTip(text_);
        return;
    }
    // Other items keep a tip per column; when column 0 already shows the text, all of them are
    // taken as set.
    if (row.toolTip(0) == text_)
        return;
    for (int column = 0; column < row.columnCount(); ++column)
        row.setToolTip(column, text_);
}

} // namespace kestrel
