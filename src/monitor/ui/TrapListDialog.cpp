/*
 * Shows the trap table in a fixed-size dialog. Its list rows are built once, when the dialog is
 * constructed, and each row keeps its trap's serial and read mark as item data. A list click finds
 * the trap again by serial, so the read mark reaches the right table entry even after sorting has
 * moved rows. A column click takes the rows out, sorts them and flips the shared sort direction.
 * Clear all empties both the list and the table. The table, the images and the direction are held
 * by reference, so each must outlive the dialog.
 */
#include "monitor/ui/TrapListDialog.h"

#include "controls/ColourScheme.h"
#include "controls/DialogUnits.h"
#include "core/Latin1.h"
#include "protocol/wire/DeviceRecord.h"

#include <QHeaderView>

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

namespace kestrel {

namespace {

constexpr Qt::Alignment kLeft = Qt::AlignLeft | Qt::AlignVCenter;
// Column 0 shows only the read-mark icon and has no text, which is why sorting on it uses the
// stored image value instead.
constexpr std::array<ColumnDef, 5> kColumns = {{
    {"S", 20, kLeft},
    {"Time", 100, kLeft},
    {"IP", 100, kLeft},
    {"Event", 800, kLeft},
    {" ", 30, kLeft},
}};

// Both roles are stored on column 0: the serial links a row back to its table entry, and the image
// value is column 0's sort key.
constexpr int kSerialRole = Qt::UserRole;
constexpr int kImageRole = Qt::UserRole + 1;

int ImageOf(const QTreeWidgetItem* row) {
    return row->data(0, kImageRole).toInt();
}

} // namespace

TrapListDialog::TrapListDialog(TrapTable& table, const StatusImageList& images, int& sort_direction,
                               QWidget* parent)
    : QDialog(parent), table_(table), images_(images), sort_direction_(sort_direction), list_(this),
      ok_(this), clear_all_(this) {
    setObjectName(QStringLiteral("trapInfoDialog"));
    setWindowTitle(QStringLiteral("Trap information"));
    setFont(QFont(QStringLiteral("Arial"), 8));

    QPalette face = palette();
    face.setColor(QPalette::Window, colours::kPanelBlue);
    setPalette(face);
    setAutoFillBackground(true);

    // DialogUnits reads font(), so the 8-point Arial font has to be set before it is built; every
    // size and position below depends on it.
    const DialogUnits du(font());
    setFixedSize(du.ToPixels(407, 187));

    list_.setObjectName(QStringLiteral("ctl1014"));
    list_.setAccessibleName(QStringLiteral("Trap List"));
    PlaceAt(list_, du, 16, 15, 375, 142);
    list_.InsertColumns(kColumns);

    ok_.setObjectName(QStringLiteral("ctl1"));
    ok_.setText(QStringLiteral("OK"));
    ok_.setDefault(true);
    PlaceAt(ok_, du, 318, 168, 72, 12);

    clear_all_.setObjectName(QStringLiteral("ctl1015"));
    clear_all_.setText(QStringLiteral("Clear all"));
    clear_all_.setAutoDefault(false);
    PlaceAt(clear_all_, du, 16, 170, 72, 10);

    connect(&ok_, &QPushButton::clicked, this, &QDialog::accept);
    connect(&clear_all_, &QPushButton::clicked, this, &TrapListDialog::OnClearAll);
    connect(&list_, &QTreeWidget::itemClicked, this, [this] { OnListClick(); });
    connect(list_.header(), &QHeaderView::sectionClicked, this, &TrapListDialog::OnColumnClick);

    InsertRows();
}

void TrapListDialog::InsertRows() {
    // Rows are gathered in table order and added in one call; the list takes ownership of each
    // released item once addTopLevelItems runs.
    std::vector<QTreeWidgetItem*> rows;
    for (int i = 0; i < table_.size(); ++i) {
        // A trap with an empty text is a trap too: it and the later ones stay listed.
        const TrapEntry& entry = table_.Entry(i);
        auto row = std::make_unique<QTreeWidgetItem>();
        row->setText(1, Latin1(FieldText(entry.time_text)));
        row->setText(2, Latin1(FieldText(entry.ip_text)));
        row->setText(3, Latin1(FieldText(entry.event_text)));
        row->setData(0, kSerialRole, QVariant::fromValue<qulonglong>(entry.serial));
        ShowReadMark(*row, entry.read_mark);
        rows.push_back(row.release());
    }
    list_.addTopLevelItems(QList<QTreeWidgetItem*>(rows.begin(), rows.end()));
}

void TrapListDialog::ShowReadMark(QTreeWidgetItem& row, int32_t read_mark) {
    row.setIcon(0, images_.Icon(read_mark));
    row.setData(0, Qt::AccessibleTextRole, images_.AccessibleName(read_mark));
    row.setData(0, kImageRole, read_mark);
}

void TrapListDialog::OnListClick() {
    // The first selected row in list order, as the click leaves it.
    QTreeWidgetItem* first = nullptr;
    for (int i = 0; i < list_.topLevelItemCount() && !first; ++i) {
        if (list_.topLevelItem(i)->isSelected())
            first = list_.topLevelItem(i);
    }
    if (!first)
        return;
    // The entry may already be gone from the table; the row on screen is marked read either way.
    if (TrapEntry* entry = table_.BySerial(first->data(0, kSerialRole).toULongLong()))
        entry->read_mark = kTrapRead;
    ShowReadMark(*first, kTrapRead);
    first->setSelected(true);
}

void TrapListDialog::OnColumnClick(int column) {
    // The direction turns first, also for a column that sorts nothing.
    sort_direction_ = sort_direction_ == 1 ? 0 : 1;
    // Only columns 0 to 3 sort; the blank fifth column and any index out of range leave the rows
    // where they are.
    if (column < 0 || column > 3)
        return;
    const bool ascending = sort_direction_ == 1;
    // takeChildren gives the rows to this code until addTopLevelItems hands them back to the list.
    QList<QTreeWidgetItem*> rows = list_.invisibleRootItem()->takeChildren();
    std::stable_sort(rows.begin(), rows.end(), [&](QTreeWidgetItem* a, QTreeWidgetItem* b) {
        // Descending swaps the operands instead of negating the result, so the comparator stays a
        // strict ordering and stable_sort keeps equal rows in their current order in both
        // directions.
        if (!ascending)
            std::swap(a, b);
        if (column == 0)
            return ImageOf(a) < ImageOf(b);
        // Latin-1 code units are the bytes, so this compares byte-wise.
        return a->text(column).compare(b->text(column), Qt::CaseSensitive) < 0;
    });
    list_.addTopLevelItems(rows);
}

void TrapListDialog::OnClearAll() {
    // The rows go first, then the table entries their serials point to.
    list_.clear();
    table_.Clear();
}

} // namespace kestrel
