#pragma once
// The rows of the discovery and monitor lists as the widgets hold them: the
// row item that sorts by its column and carries one tip, and the cell and
// selection helpers the lists share.

#include "protocol/wire/LocalNetwork.h"

#include <QString>
#include <QTreeWidget>
#include <QTreeWidgetItem>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrel {

inline constexpr int kStatusColumn = 0;
inline constexpr int kStatusRole = Qt::UserRole; // status_image, for sorting
inline constexpr int kMonitorRowType = QTreeWidgetItem::UserType + 1;
inline constexpr int kDiscoveryRowType = QTreeWidgetItem::UserType + 2;

// Record texts are 8-bit; Latin-1 keeps one character per byte, so comparing
// the strings compares the bytes as unsigned values.
inline QString Text(std::string_view text) {
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

// A list row; sorts by the list's sort column. The monitor list's status
// column compares the image numbers, every other column the cell texts.
class DeviceRow : public QTreeWidgetItem {
public:
    explicit DeviceRow(int type) : QTreeWidgetItem(type) {}

    bool operator<(const QTreeWidgetItem& other) const override {
        const int column = treeWidget() ? treeWidget()->sortColumn() : 0;
        if (type() == kMonitorRowType && column == kStatusColumn)
            return data(kStatusColumn, kStatusRole).toInt() <
                   other.data(kStatusColumn, kStatusRole).toInt();
        return text(column).compare(other.text(column), Qt::CaseSensitive) < 0;
    }

    // One tip for every cell of the row, held once rather than per column:
    // every reply of a discovery sets it.
    QVariant data(int column, int role) const override {
        if (role == Qt::ToolTipRole && !tip_.isEmpty() && column >= 0 && column < columnCount())
            return tip_;
        return QTreeWidgetItem::data(column, role);
    }
    void SetTip(const QString& tip) {
        if (tip == tip_)
            return;
        tip_ = tip;
        emitDataChanged();
    }

private:
    QString tip_;
};

QTreeWidgetItem* FindRow(const QTreeWidget& list, int column, const QString& key);

template <std::size_t N>
inline void SetTexts(QTreeWidgetItem& item, const std::array<std::string, N>& texts) {
    // Each agent answers twice, mostly with the same texts; an unchanged
    // cell is left alone rather than reported changed to the view.
    for (std::size_t column = 0; column < N; ++column) {
        const int c = static_cast<int>(column);
        const QLatin1StringView text(texts[column].data(),
                                     static_cast<qsizetype>(texts[column].size()));
        if (item.text(c) != text)
            item.setText(c, text);
    }
}

// A new row's texts, last column first so that its cells are made at once;
// empty texts stay unset, as SetTexts leaves them.
template <std::size_t N>
inline void FillTexts(QTreeWidgetItem& item, const std::array<std::string, N>& texts) {
    for (std::size_t column = N; column-- > 0;)
        if (!texts[column].empty())
            item.setText(static_cast<int>(column), Text(texts[column]));
}

void InsertRow(QTreeWidget& list, int position, std::unique_ptr<QTreeWidgetItem> item);
std::unique_ptr<QTreeWidgetItem> TakeRow(QTreeWidget& list, QTreeWidgetItem* item);
std::vector<QTreeWidgetItem*> SelectedRowsTopDown(const QTreeWidget& list);
// Asked around every reply: the selection's ranges, not a walk over all rows.
std::optional<int> FirstSelectedRow(const QTreeWidget& list);
void SelectRow(QTreeWidget& list, const std::optional<int>& row);

// A row's tip: the card its agent is heard on. Replies come from few
// networks, so the text of the last one is kept.
class CardTips {
public:
    void ShowCardsOf(const std::vector<LocalNetwork>* networks) { networks_ = networks; }
    void Apply(QTreeWidgetItem& row, uint32_t ip);

private:
    const std::vector<LocalNetwork>* networks_ = nullptr;
    std::optional<LocalNetwork> last_;
    QString text_;
};

} // namespace kestrel
