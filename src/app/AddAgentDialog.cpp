/*
 * Builds a fixed-size white dialog with a label, an IP address field and Apply and Cancel buttons.
 * Apply checks the typed address through ReadRemoteAddress and either reports the refusal or fills
 * the caller's record and accepts; Cancel only rejects.
 */
#include "app/AddAgentDialog.h"

#include "controls/ColourScheme.h"
#include "controls/DialogUnits.h"
#include "protocol/lists/ListMessages.h"
#include "protocol/wire/HostAddress.h"
#include "protocol/wire/Ipv4Text.h"

namespace kestrel {

AddAgentDialog::AddAgentDialog(kestrel::DeviceRecord& record, kestrel::Notifier& notifier,
                               QWidget* parent)
    : QDialog(parent), record_(record), notifier_(notifier), label_(this), address_(this),
      apply_(this), cancel_(this) {
    using namespace kestrel;
    setWindowTitle(QStringLiteral("Remote IP"));
    setFont(QFont(QStringLiteral("Arial"), 8));

    QPalette face = palette();
    face.setColor(QPalette::Window, colours::kWhite);
    face.setColor(QPalette::WindowText, colours::kBlack);
    setPalette(face);
    setAutoFillBackground(true);

    const DialogUnits du(font());
    setFixedSize(du.ToPixels(232, 59));

    label_.setObjectName(QStringLiteral("ctl1115"));
    label_.setText(QStringLiteral("IP Address"));
    label_.setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    label_.setBuddy(&address_);
    PlaceAt(label_, du, 7, 15, 66, 10);

    address_.setObjectName(QStringLiteral("ctl1010"));
    address_.setAccessibleLabel(QStringLiteral("IP Address"));
    PlaceAt(address_, du, 78, 13, 128, 12);

    apply_.setObjectName(QStringLiteral("ctl1"));
    apply_.setText(QStringLiteral("Apply"));
    // As the default button, Apply is what Enter presses while the address field has focus.
    apply_.setDefault(true);
    PlaceAt(apply_, du, 19, 40, 72, 12);

    cancel_.setObjectName(QStringLiteral("ctl2"));
    cancel_.setText(QStringLiteral("Cancel"));
    PlaceAt(cancel_, du, 136, 40, 72, 12);

    connect(&apply_, &QPushButton::clicked, this, &AddAgentDialog::OnApply);
    connect(&cancel_, &QPushButton::clicked, this, &QDialog::reject);
    // Focus starts in the address field, so typing goes straight into it.
    address_.setFocus();
}

void AddAgentDialog::OnApply() {
    using namespace kestrel;
    const Checked<DeviceRecord> result = ReadRemoteAddress(address_.value());
    // A refusal is shown and the dialog stays open with the caller's record unchanged, so the
    // address can be corrected and applied again.
    if (const Message* refusal = RefusalOf(result)) {
        notifier_.Show(*refusal);
        return;
    }
    // The record is written only after the check passes, so the caller never sees a partly read
    // address.
    record_ = *ValueOf(result);
    accept();
}

} // namespace kestrel
