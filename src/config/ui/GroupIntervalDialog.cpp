/*
 * Builds the group interval form, fills its box with the current multicast period, and turns OK
 * into a call through the re-join gate, which runs CheckAndApply as its callback. CheckAndApply
 * parses the box text. A refusal is shown through the notifier and leaves the dialog open. An
 * accepted choice is written and applied by ApplyKeepAliveChoice, and the dialog then closes.
 */
#include "config/ui/GroupIntervalDialog.h"

#include "config/GroupIntervalInput.h"
#include "controls/DialogUnits.h"

#include <tuple>

namespace kestrel {

GroupIntervalDialog::GroupIntervalDialog(ProtocolSettings& settings, DatagramSender& sender,
                                         Notifier& notifier, std::filesystem::path define_ecf,
                                         QWidget* parent)
    : QDialog(parent), settings_(settings), sender_(sender), notifier_(notifier),
      define_ecf_(std::move(define_ecf)) {
    setObjectName(QStringLiteral("groupTimerDialog"));
    setWindowTitle(QStringLiteral("Group Interval"));
    setFont(QFont(QStringLiteral("Arial"), 8));
    BuildForm();
    // The period is shown also while the keep-alive is off.
    interval_.setText(QString::number(settings_.multicast_timer));

    connect(&ok_, &QPushButton::clicked, this, &GroupIntervalDialog::OnOK);
    connect(&cancel_, &QPushButton::clicked, this, &QDialog::reject);
}

void GroupIntervalDialog::BuildForm() {
    const DialogUnits du(font());
    // Dialog units are converted with the 8-point Arial font the constructor sets just before
    // BuildForm, so the font must be set first or every size and position changes.
    setFixedSize(du.ToPixels(160, 74));

    range_.setParent(this);
    range_.setObjectName(QStringLiteral("rangeLabel"));
    range_.setText(QStringLiteral("Disable : 0\nEnable  : 120-1225 "));
    PlaceAt(range_, du, 10, 8, 140, 18);

    label_.setParent(this);
    label_.setObjectName(QStringLiteral("groupIntervalLabel"));
    label_.setText(QStringLiteral("Group Interval"));
    PlaceAt(label_, du, 10, 32, 56, 9);

    interval_.setParent(this);
    interval_.setObjectName(QStringLiteral("ctl1136"));
    // Four characters hold the largest period, 1225; the box does not limit the range, which is
    // left to ReadGroupInterval.
    interval_.setMaxLength(4);
    interval_.setAccessibleName(label_.text());
    label_.setBuddy(&interval_);
    PlaceAt(interval_, du, 70, 30, 50, 12);

    for (auto [button, id, text, x] :
         {std::tuple{&ok_, "ctl1", "OK", 22}, std::tuple{&cancel_, "ctl2", "Cancel", 88}}) {
        button->setParent(this);
        button->setObjectName(QString::fromLatin1(id));
        button->setText(QString::fromLatin1(text));
        // Auto-default is off on both buttons, so Enter goes only to OK, the one made default
        // below, wherever the focus is.
        button->setAutoDefault(false);
        PlaceAt(*button, du, x, 52, 50, 14);
    }
    // Enter presses OK; Esc cancels, as a dialog's keys do.
    ok_.setDefault(true);
}

void GroupIntervalDialog::OnOK() {
    // The gate is given a callback rather than the text, so the box is read only when the callback
    // runs, not at the moment OK is pressed.
    rejoin_.Start([this] { CheckAndApply(); });
}

void GroupIntervalDialog::CheckAndApply() {
    const Checked<KeepAliveChoice> result =
        ReadGroupInterval(interval_.text().toLatin1().toStdString());
    if (const Message* refusal = RefusalOf(result)) {
        notifier_.Show(*refusal);
        // Returning before accept keeps the dialog open with the text as typed, so the value can
        // be corrected and OK pressed again.
        return;
    }
    ApplyKeepAliveChoice(*ValueOf(result), define_ecf_, settings_, notifier_);
    accept();
}

} // namespace kestrel
