// Every control of the main window's form: ID, kind, label and place.
#include "WindowFixture.h"
#include "controls/DialogUnits.h"
#include "controls/FrameBar.h"

#include <QAccessible>
#include <QFontInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTreeWidget>

#include <cstdlib>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>

namespace {

// The kinds of control the form holds; each is checked by casting the found widget to its Qt
// class.
enum class Kind { GroupBox, Picture, List, Button, FrameBar };

// One row of the form's table: object name, kind, label and rectangle in dialog units.
struct Control {
    const char* name;
    Kind kind;
    const char* label; // button text, or the words an image stands for
    int x, y, width, height;
};

// Written from the form's table, positions in dialog units.
const Control kControls[] = {
    {"discoveryGroup", Kind::GroupBox, "", 15, 3, 438, 128},
    {"discoveryTitle", Kind::Picture, "Discovery List", 28, 3, 59, 10},
    {"ctl1000", Kind::List, "Discovery List", 26, 15, 418, 103},
    {"ctl1001", Kind::Button, "Discovery", 370, 118, 73, 12},
    {"ctl1002", Kind::Button, "Add to monitor list", 179, 136, 72, 12},
    {"downArrow", Kind::Picture, "Down arrow", 256, 136, 8, 9},
    {"monitorGroup", Kind::GroupBox, "", 15, 147, 435, 132},
    {"monitorTitle", Kind::Picture, "Monitor List", 26, 145, 50, 11},
    {"ctl1003", Kind::List, "Monitor List", 26, 159, 414, 107},
    {"ctl1006", Kind::Picture, "Trap indicator", 27, 266, 11, 12},
    {"ctl1007", Kind::Button, "View trap", 47, 266, 72, 12},
    {"ctl1005", Kind::Button, "Add item", 283, 266, 72, 12},
    {"ctl1004", Kind::Button, "Delete item", 367, 266, 73, 12},
    {"settingGroup", Kind::GroupBox, "", 15, 285, 436, 36},
    {"settingTitle", Kind::Picture, "Device Setting", 26, 286, 60, 10},
    {"ctl1009", Kind::Button, "Configuration setting", 26, 299, 72, 12},
    {"ctl1008", Kind::Button, "Password change", 110, 299, 72, 12},
    {"ctl1042", Kind::Button, "Firmware upgrade", 199, 299, 72, 12},
    {"ctl1015", Kind::Button, "Web access", 284, 299, 72, 12},
    {"ctl1131", Kind::Button, "DHCP Refresh", 368, 299, 73, 12},
    {"ctl1053", Kind::Button, "Exit", 367, 327, 72, 12},
    {"ctl1094", Kind::FrameBar, "", 17, 118, 353, 12},
    {"ctl1095", Kind::FrameBar, "", 17, 12, 9, 113},
    {"ctl1096", Kind::FrameBar, "", 17, 8, 427, 8},
    {"ctl1097", Kind::FrameBar, "", 443, 8, 9, 122},
    {"ctl1099", Kind::FrameBar, "", 17, 152, 10, 125},
    {"ctl1100", Kind::FrameBar, "", 18, 152, 423, 8},
    {"ctl1101", Kind::FrameBar, "", 119, 266, 163, 12},
    {"ctl1102", Kind::FrameBar, "", 355, 266, 12, 12},
    {"ctl1103", Kind::FrameBar, "", 355, 299, 13, 12},
    {"ctl1105", Kind::FrameBar, "", 38, 266, 9, 12},
    {"ctl1106", Kind::FrameBar, "", 440, 152, 9, 126},
    {"ctl1107", Kind::FrameBar, "", 17, 291, 432, 8},
    {"ctl1108", Kind::FrameBar, "", 17, 311, 432, 9},
    {"ctl1109", Kind::FrameBar, "", 17, 299, 9, 13},
    {"ctl1110", Kind::FrameBar, "", 98, 298, 12, 13},
    {"ctl1111", Kind::FrameBar, "", 182, 298, 17, 13},
    {"ctl1112", Kind::FrameBar, "", 271, 298, 13, 13},
    {"ctl1113", Kind::FrameBar, "", 441, 298, 8, 13},
};

// Returns the accessible name Qt reports, or an empty string when the widget has no accessible
// interface.
QString AccessibleName(QWidget* widget) {
    QAccessibleInterface* node = QAccessible::queryAccessibleInterface(widget);
    return node ? node->text(QAccessible::Name) : QString();
}

using MainForm = WindowFixture;

// For each table row, the widget must be a direct child of mainForm, sit at its converted
// rectangle, be of its kind and carry its label. Pictures need an image exactly the widget's size.
// Lists and pictures take their label as accessible name. Buttons must be neither default nor
// auto-default, and group boxes and frame bars show no text.
TEST_F(MainForm, EveryControlHasItsKindLabelAndPlace) {
    // Dialog units depend on the font, so the expected rectangles are converted with the form's
    // Arial 8 metrics.
    const kestrel::DialogUnits units(QFont(QStringLiteral("Arial"), 8));
    QWidget* form = Find<QWidget>("mainForm");
    ASSERT_NE(form, nullptr);
    for (const Control& c : kControls) {
        SCOPED_TRACE(c.name);
        QWidget* widget = Find<QWidget>(c.name);
        ASSERT_NE(widget, nullptr);
        EXPECT_EQ(widget->parentWidget(), form);
        EXPECT_EQ(widget->geometry(),
                  QRect(units.X(c.x), units.Y(c.y), units.X(c.width), units.Y(c.height)));
        const QString label = QString::fromLatin1(c.label);
        switch (c.kind) {
        case Kind::GroupBox:
            ASSERT_NE(qobject_cast<QGroupBox*>(widget), nullptr);
            EXPECT_TRUE(qobject_cast<QGroupBox*>(widget)->title().isEmpty());
            break;
        case Kind::Picture: {
            auto* picture = qobject_cast<QLabel*>(widget);
            ASSERT_NE(picture, nullptr);
            EXPECT_FALSE(picture->pixmap().isNull());
            EXPECT_EQ(picture->pixmap().size(), widget->size());
            EXPECT_EQ(AccessibleName(widget), label);
            break;
        }
        case Kind::List:
            ASSERT_NE(qobject_cast<QTreeWidget*>(widget), nullptr);
            EXPECT_EQ(AccessibleName(widget), label);
            break;
        case Kind::Button: {
            auto* button = qobject_cast<QPushButton*>(widget);
            ASSERT_NE(button, nullptr);
            EXPECT_EQ(button->text(), label);
            EXPECT_EQ(AccessibleName(widget), label);
            EXPECT_FALSE(button->isDefault());
            EXPECT_FALSE(button->autoDefault());
            break;
        }
        case Kind::FrameBar:
            ASSERT_NE(qobject_cast<kestrel::FrameBar*>(widget), nullptr);
            EXPECT_TRUE(qobject_cast<kestrel::FrameBar*>(widget)->text().isEmpty());
            break;
        }
    }
}

// Compares the sorted object names of the form's direct children with the table. An extra, missing
// or renamed control fails, and so does a second widget sharing a name.
TEST_F(MainForm, HoldsNoOtherControls) {
    QWidget* form = Find<QWidget>("mainForm");
    ASSERT_NE(form, nullptr);
    QStringList names;
    for (QWidget* child : form->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        names << child->objectName();
    QStringList expected;
    for (const Control& c : kControls)
        expected << QString::fromLatin1(c.name);
    names.sort();
    expected.sort();
    EXPECT_EQ(names, expected);
}

TEST_F(MainForm, WindowOpensAtTheFormsSizeWithArialAndTitle) {
    const kestrel::DialogUnits units(QFont(QStringLiteral("Arial"), 8));
    QWidget* form = Find<QWidget>("mainForm");
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Kestrel Utility"));
    // The form is 468 by 351 dialog units before the window is shown.
    EXPECT_EQ(form->size(), QSize(units.X(468), units.Y(351)));
    EXPECT_EQ(form->font().family(), QStringLiteral("Arial"));
    EXPECT_EQ(form->font().pointSize(), 8);
    // Arial itself, or the face drawn with its metrics.
    const QString drawn_with = QFontInfo(form->font()).family();
    EXPECT_TRUE(drawn_with == QStringLiteral("Arial") ||
                drawn_with == QStringLiteral("Liberation Sans"))
        << drawn_with.toStdString();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    // Opens at the form's size, and may grow from there.
    EXPECT_EQ(form->size(), QSize(units.X(468), units.Y(351)));
    // Minimum and maximum sizes differ, so the window can be resized, and the minimum width equals
    // the opening width, so it can only grow wider. A type mask equal to Qt::Window means a plain
    // top-level window.
    EXPECT_NE(window->minimumSize(), window->maximumSize());
    EXPECT_EQ(window->minimumWidth(), window->width());
    EXPECT_GE(window->height(), form->height()); // the menu bar sits above the form
    const Qt::WindowFlags flags = window->windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Window);
    EXPECT_FALSE(window->windowIcon().isNull());
}

TEST_F(MainForm, FaceIsPanelBlueAndBarsFrameGrey) {
    window->show();
    // grab paints the window into an image, so the colours are read as actually drawn.
    const QImage face = window->grab().toImage();
    QWidget* form = Find<QWidget>("mainForm");
    QWidget* bar = Find<QWidget>("ctl1094");
    ASSERT_NE(form, nullptr);
    ASSERT_NE(bar, nullptr);
    // A point of bare face (left margin) and the middle of a bar.
    const QPoint on_face = form->mapTo(window.get(), QPoint(4, form->height() / 2));
    const QPoint on_bar = bar->mapTo(window.get(), bar->rect().center());
    EXPECT_EQ(face.pixelColor(on_face), QColor(8, 105, 148));
    EXPECT_EQ(face.pixelColor(on_bar), QColor(128, 128, 128));
}

// The lamp starts with the no-new-traps description. Switching it on changes both the description
// and the image, and switching it off brings back the first image exactly.
TEST_F(MainForm, TrapLampSaysWhetherNewTrapsArrived) {
    QWidget* lamp = Find<QWidget>("ctl1006");
    ASSERT_NE(lamp, nullptr);
    QAccessibleInterface* node = QAccessible::queryAccessibleInterface(lamp);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->text(QAccessible::Description), QStringLiteral("No new traps"));
    const QImage green = qobject_cast<QLabel*>(lamp)->pixmap().toImage();

    window->form().SetTrapLamp(true);
    EXPECT_EQ(node->text(QAccessible::Description), QStringLiteral("New traps arrived"));
    EXPECT_NE(qobject_cast<QLabel*>(lamp)->pixmap().toImage(), green);

    window->form().SetTrapLamp(false);
    EXPECT_EQ(node->text(QAccessible::Description), QStringLiteral("No new traps"));
    EXPECT_EQ(qobject_cast<QLabel*>(lamp)->pixmap().toImage(), green);
}

// Which corner of which list a control keeps its distance to when the
// window changes size.
enum class Corner { TopLeft, BottomLeft, BottomMiddle, BottomRight };
// Ties a control to one corner of one list; the test compares the control's offset from that
// corner before and after a resize.
struct Follower {
    const char* name;
    const char* list;
    Corner corner;
};
// Lists every control that moves with the lists. Frame bars, group boxes and the lists themselves
// are absent, and so are the three middle setting buttons, which the row spacing checks instead.
const Follower kFollowers[] = {
    {"discoveryTitle", "ctl1000", Corner::TopLeft}, {"ctl1001", "ctl1000", Corner::BottomRight},
    {"ctl1002", "ctl1000", Corner::BottomMiddle},   {"downArrow", "ctl1000", Corner::BottomMiddle},
    {"monitorTitle", "ctl1003", Corner::TopLeft},   {"ctl1006", "ctl1003", Corner::BottomLeft},
    {"ctl1007", "ctl1003", Corner::BottomLeft},     {"ctl1005", "ctl1003", Corner::BottomRight},
    {"ctl1004", "ctl1003", Corner::BottomRight},    {"settingTitle", "ctl1003", Corner::BottomLeft},
    {"ctl1009", "ctl1003", Corner::BottomLeft},     {"ctl1131", "ctl1003", Corner::BottomRight},
    {"ctl1053", "ctl1003", Corner::BottomRight},
};

// The bottom is top plus height, one past QRect::bottom(), and BottomMiddle halves the width with
// integer division. For a width of 419 pixels the middle is 209 in; that rounding is why
// BottomMiddle followers get one pixel of slack.
QPoint CornerOf(const QRect& r, Corner corner) {
    switch (corner) {
    case Corner::TopLeft:
        return r.topLeft();
    case Corner::BottomLeft:
        return {r.left(), r.top() + r.height()};
    case Corner::BottomMiddle:
        return {r.left() + r.width() / 2, r.top() + r.height()};
    case Corner::BottomRight:
        return {r.left() + r.width(), r.top() + r.height()};
    }
    // Reached only for a value outside the four enumerators.
    return {};
}

class ResizedWindow : public ShownWindowFixture {
protected:
    QWidget* Form() { return Find<QWidget>("mainForm"); }
    // Reads the current geometry of the named control.
    QRect At(const char* name) { return Find<QWidget>(name)->geometry(); }
    // Snapshot of every table control's geometry keyed by name, used as the baseline and for the
    // final comparison.
    std::map<std::string, QRect> Geometries() {
        std::map<std::string, QRect> all;
        for (const Control& c : kControls)
            all[c.name] = At(c.name);
        return all;
    }
    // Pairs of controls that overlap; the group boxes lie under everything.
    std::set<std::pair<std::string, std::string>> Overlaps() {
        // Each pair is stored once with the smaller name first, so two layouts that overlap the
        // same way give equal sets.
        std::set<std::pair<std::string, std::string>> pairs;
        for (const Control& a : kControls)
            for (const Control& b : kControls)
                if (a.kind != Kind::GroupBox && b.kind != Kind::GroupBox &&
                    std::string_view(a.name) < std::string_view(b.name) &&
                    At(a.name).intersects(At(b.name)))
                    pairs.insert({a.name, b.name});
        return pairs;
    }
    // Waits up to three seconds for the form to reach the width, since a resize reaches the layout
    // through events; a timeout reports the actual and wanted widths.
    void WaitForFormWidth(int width) {
        EXPECT_TRUE(QTest::qWaitFor([&] { return Form()->width() == width; }, 3000))
            << Form()->width() << " wanted " << width;
    }
};

// Resizes to a fixed size, to the smallest size and to maximised. After each step the lists must
// absorb the change and every other control must keep its relation to them. It then returns to the
// opening size and expects every geometry back exactly.
TEST_F(ResizedWindow, ListsTakeTheRoomAndControlsKeepTheirPlacesByThem) {
    const std::map<std::string, QRect> base = Geometries();
    const std::set<std::pair<std::string, std::string>> base_overlaps = Overlaps();
    const QSize base_form = Form()->size();
    const kestrel::DialogUnits units(QFont(QStringLiteral("Arial"), 8));
    ASSERT_EQ(base_form, QSize(units.X(468), units.Y(351)));
    // The part of the window above the form, used to turn a window size into a form size: a 1200
    // by 900 window gives a form 1200 wide and 900 minus this high.
    const int menu_height = window->height() - base_form.height();

    const struct {
        const char* what;
        std::function<void()> apply;
        QSize form; // expected form size; empty: whatever the screen gives
    } steps[] = {
        {"1200x900", [&] { window->resize(1200, 900); }, QSize(1200, 900 - menu_height)},
        {"smallest", [&] { window->resize(window->minimumSize()); }, Form()->minimumSize()},
        {"maximised", [&] { window->showMaximized(); }, QSize()},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        step.apply();
        // For known sizes it waits for the width first, then for the full size. The maximised step
        // only knows that the form grows wider and that the frame fills the screen's available
        // area.
        if (step.form.isValid()) {
            WaitForFormWidth(step.form.width());
            ASSERT_TRUE(QTest::qWaitFor([&] { return Form()->size() == step.form; }, 3000))
                << Form()->height() << " wanted " << step.form.height();
        } else {
            ASSERT_TRUE(QTest::qWaitFor([&] { return Form()->width() > base_form.width(); }, 3000));
            EXPECT_TRUE(window->isMaximized());
            EXPECT_EQ(window->frameGeometry().size(), window->screen()->availableGeometry().size());
        }
        // Growth of the form over its opening size; the height part is negative when the smallest
        // size is shorter.
        const QSize extra = Form()->size() - base_form;
        // Shrinking is allowed only in height: if the form got shorter, its width must still be
        // the opening width.
        if (step.form.isValid() && extra.height() < 0) {
            EXPECT_EQ(extra.width(), 0); // never narrower than the form
        }
        // Both lists take the whole extra width and share the extra height.
        const QRect discovery = At("ctl1000");
        const QRect monitor = At("ctl1003");
        EXPECT_EQ(discovery.width(), base.at("ctl1000").width() + extra.width());
        EXPECT_EQ(monitor.width(), base.at("ctl1003").width() + extra.width());
        EXPECT_EQ(discovery.height() + monitor.height(),
                  base.at("ctl1000").height() + base.at("ctl1003").height() + extra.height());
        // The discovery list takes half of the extra height within a pixel. For 301 extra pixels
        // it grows by 149 to 151, and the monitor list takes the rest.
        EXPECT_NEAR(discovery.height() - base.at("ctl1000").height(), extra.height() / 2, 1);
        // Each list stays more than three header heights tall, even at the smallest size.
        EXPECT_GT(discovery.height(), 3 * window->discoveryList().header()->height());
        EXPECT_GT(monitor.height(), 3 * window->monitorList().header()->height());
        // The space between the two lists does not change.
        EXPECT_EQ(monitor.top() - discovery.bottom(),
                  base.at("ctl1003").top() - base.at("ctl1000").bottom());
        // Every other control stays where it was beside its list.
        for (const Follower& f : kFollowers) {
            SCOPED_TRACE(f.name);
            // Offset from the control's top-left to its list corner, before and after; only x may
            // differ, and only by the middle rounding.
            const QPoint then = base.at(f.name).topLeft() - CornerOf(base.at(f.list), f.corner);
            const QPoint now = At(f.name).topLeft() - CornerOf(At(f.list), f.corner);
            const int slack = f.corner == Corner::BottomMiddle ? 1 : 0;
            EXPECT_LE(std::abs(now.x() - then.x()), slack) << now.x() << " was " << then.x();
            EXPECT_EQ(now.y(), then.y());
            EXPECT_EQ(At(f.name).size(), base.at(f.name).size());
        }
        // The setting row keeps its order and spreads evenly across the width.
        const char* row[] = {"ctl1009", "ctl1008", "ctl1042", "ctl1015", "ctl1131"};
        for (std::size_t i = 1; i < std::size(row); ++i) {
            SCOPED_TRACE(row[i]);
            const int gap_then = base.at(row[i]).left() - base.at(row[i - 1]).left();
            const int gap_now = At(row[i]).left() - At(row[i - 1]).left();
            // Five buttons have four gaps, and each gap widens by a quarter of the extra width
            // within a pixel: 400 extra pixels widen each gap by 100.
            EXPECT_NEAR(gap_now - gap_then, extra.width() / 4, 1);
            EXPECT_EQ(At(row[i]).top(), At(row[0]).top());
        }
        // Nothing comes to lie on anything it did not already touch, and all
        // stays on the form.
        EXPECT_EQ(Overlaps(), base_overlaps);
        for (const Control& c : kControls)
            EXPECT_TRUE(Form()->rect().contains(At(c.name))) << c.name;
    }

    // Back to the form's size: every control back at its place.
    window->showNormal();
    window->resize(base_form.width(), base_form.height() + menu_height);
    WaitForFormWidth(base_form.width());
    ASSERT_TRUE(QTest::qWaitFor([&] { return Form()->size() == base_form; }, 3000));
    EXPECT_EQ(Geometries(), base);
}

// Only ctl1131, the DHCP Refresh button, starts disabled; every other button of the table starts
// enabled.
TEST_F(MainForm, DhcpRefreshIsDisabledAtStartAndTheOthersEnabled) {
    for (const Control& c : kControls) {
        if (c.kind != Kind::Button)
            continue;
        SCOPED_TRACE(c.name);
        QPushButton* button = Find<QPushButton>(c.name);
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->isEnabled(), std::string_view(c.name) != "ctl1131");
    }
}

} // namespace
