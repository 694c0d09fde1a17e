/*
 * Lays out three password rows and Set and Cancel buttons on a white form, and turns Set into one
 * SetRun. OnSet reads the boxes and lets ReadPasswordChange check them against the chosen agent's
 * record, looked up in the link's tables at press time. On success it stores the resulting record
 * in working_ and starts the run. The run calls the payload callback later, and the payload is
 * built from working_. The run's RunningChanged signal greys Set while the run is under way, and
 * both Sent and SendFailed accept the dialog.
 */
#include "config/ui/PasswordDialog.h"

#include "config/PasswordChangeInput.h"
#include "controls/ColourScheme.h"
#include "controls/DialogKeys.h"
#include "controls/DialogUnits.h"
#include "controls/Paint.h"
#include "protocol/set/SetExchange.h"

#include <tuple>

namespace kestrel {

PasswordDialog::PasswordDialog(const SetLink& link, CoreEvents& events, Notifier& notifier,
                               const ChosenAgent& agent, QWidget* parent)
    : QDialog(parent), link_(link), agent_(agent), notifier_(notifier), working_(ZeroRecord()),
      run_(link, events) {
    setObjectName(QStringLiteral("changePasswordDialog"));
    setWindowTitle(QStringLiteral("Password_change"));
    setFont(QFont(QStringLiteral("Arial"), 8));
    BuildForm();
    ApplyColours();

    connect(&set_, &QPushButton::clicked, this, &PasswordDialog::OnSet);
    // set_ is the context object, so this connection is dropped if the button goes before the run.
    connect(&run_, &SetRun::RunningChanged, &set_,
            [this](bool running) { set_.setEnabled(!running); });
    // Whatever the send gives, the dialog closes; a failure has been said.
    connect(&run_, &SetRun::Sent, this, &QDialog::accept);
    connect(&run_, &SetRun::SendFailed, this, &QDialog::accept);
    connect(&cancel_, &QPushButton::clicked, this, &QDialog::reject);
}

void PasswordDialog::BuildForm() {
    const DialogUnits du(font());
    setFixedSize(du.ToPixels(190, 90));

    const auto rows = {std::tuple{"ctl1115", "Original password", &original_, "ctl1016", 10},
                       std::tuple{"ctl1116", "New password", &new_password_, "ctl1021", 28},
                       std::tuple{"ctl1117", "Confirm password", &confirm_, "ctl1023", 46}};
    // i steps through labels_ in step with rows; the three rows match the three labels in the
    // array.
    std::size_t i = 0;
    for (auto [label_id, text, box, box_id, y] : rows) {
        QLabel& label = labels_[i++];
        label.setParent(this);
        label.setObjectName(QString::fromLatin1(label_id));
        label.setText(QString::fromLatin1(text));
        // The 9-unit label sits 2 units below the top of its 12-unit box, so its text nearly
        // centres on the box's text.
        PlaceAt(label, du, 10, y + 2, 70, 9);
        box->setParent(this);
        box->setObjectName(QString::fromLatin1(box_id));
        box->setEchoMode(QLineEdit::Password);
        // The cast is needed because setMaxLength takes an int.
        box->setMaxLength(static_cast<int>(kPasswordMaxLength));
        box->setAccessibleName(label.text());
        label.setBuddy(box);
        PlaceAt(*box, du, 84, y, 96, 12);
    }

    // Enter and Esc are no dialog keys here: no button is a default one.
    for (auto [button, id, text, x] : {std::tuple{&set_, "ctl1032", "Set", 30},
                                       std::tuple{&cancel_, "ctl1015", "Cancel", 104}}) {
        button->setParent(this);
        button->setObjectName(QString::fromLatin1(id));
        button->setText(QString::fromLatin1(text));
        button->setAutoDefault(false);
        button->setDefault(false);
        PlaceAt(*button, du, x, 68, 56, 14);
    }
}

void PasswordDialog::ApplyColours() {
    Paint(*this, QPalette::Window, colours::kWhite, QPalette::WindowText, colours::kBlack);
    setAutoFillBackground(true);
    for (QLabel& label : labels_)
        Paint(label, QPalette::Window, colours::kWhite, QPalette::WindowText, colours::kBlack);
    for (QLineEdit* box : {&original_, &new_password_, &confirm_})
        Paint(*box, QPalette::Base, colours::kWhite, QPalette::Text, colours::kBlack);
}

void PasswordDialog::OnSet() {
    // One Set at a time: the first one's re-join is still under way.
    if (run_.running())
        return;
    const Checked<DeviceRecord> result =
        ReadPasswordChange({.original = original_.text().toLatin1().toStdString(),
                            .new_password = new_password_.text().toLatin1().toStdString(),
                            .confirm = confirm_.text().toLatin1().toStdString()},
                           agent_.Record(link_.tables));
    if (const Message* refusal = RefusalOf(result)) {
        notifier_.Show(*refusal);
        return;
    }
    // The checked record is kept because the payload callback runs after the re-join; it sends the
    // values checked here, not whatever the boxes hold by then.
    working_ = *ValueOf(result);
    // The callback captures this; returning nullopt ends the run without a send.
    run_.Start(agent_, SetVariant::Password, [this]() -> std::optional<SetPayload> {
        // A Cancel during the re-join sends nothing.
        if (!isVisible())
            return std::nullopt;
        return SetPayload{working_, DhcpChange::Untouched};
    });
}

void PasswordDialog::keyPressEvent(QKeyEvent* event) {
    // Only keys that SwallowDialogKey does not take go on to QDialog's own handling.
    if (!SwallowDialogKey(*event))
        QDialog::keyPressEvent(event);
}

} // namespace kestrel
