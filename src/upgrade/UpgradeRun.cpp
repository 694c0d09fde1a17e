/*
 * Runs one firmware upgrade of a chosen agent in phases. Start rejoins the multicast group, then
 * CheckAndTrigger checks the form and sends the upgrade trigger. A single-shot wait collects the
 * agent's acknowledgement or status reply through CoreEvents. Once the agent has acknowledged,
 * FirmwareTransfer carries out the TFTP write, and its Finished ends the run. Every end passes
 * through Conclude, which logs the failure text, emits Ended, and after a completed upgrade starts
 * rediscovery. run_ counts starts and cancels, so continuations and code after a signal stop once
 * a listener has cancelled or restarted the run.
 */
#include "upgrade/UpgradeRun.h"

#include "protocol/set/TargetSend.h"
#include "protocol/upgrade/UpgradeChecks.h"
#include "protocol/upgrade/UpgradeMessages.h"
#include "protocol/upgrade/UpgradeTrigger.h"
#include "protocol/wire/Ipv4Text.h"
#include "protocol/wire/PacketHeader.h"

#include <QPointer>

namespace kestrel {

namespace {

// Only kind and reason are set; all other fields keep UpgradeEnd's defaults.
UpgradeEnd Ending(UpgradeEndKind kind, std::optional<Message> reason = std::nullopt) {
    UpgradeEnd end;
    end.kind = kind;
    end.reason = reason;
    return end;
}

} // namespace

UpgradeRun::UpgradeRun(const ProtocolSettings& settings, SetExchange& exchange,
                       DatagramSender& sender, CoreEvents& events, QObject* parent, TftpPort* port)
    : QObject(parent), settings_(settings), exchange_(exchange), sender_(sender),
      trigger_wait_(this), transfer_(this, port) {
    trigger_wait_.setObjectName(QStringLiteral("upgradeTriggerWait"));
    trigger_wait_.setSingleShot(true);
    trigger_wait_.setInterval(kTriggerWaitMs);
    trigger_wait_.setTimerType(Qt::PreciseTimer);
    connect(&trigger_wait_, &QTimer::timeout, this, &UpgradeRun::OnTriggerWaitEnded);
    connect(&transfer_, &FirmwareTransfer::Progress, this, &UpgradeRun::Progress);
    connect(&transfer_, &FirmwareTransfer::Stored, this, &UpgradeRun::Stored);
    connect(&transfer_, &FirmwareTransfer::SendFailed, this, &UpgradeRun::SendFailed);
    connect(&transfer_, &FirmwareTransfer::Finished, this, &UpgradeRun::OnTransferFinished);
    connect(&events, &CoreEvents::triggerAcknowledged, this, [this](const std::string& mac) {
        // An acknowledgement from the target counts in any phase; the flag is cleared only once a
        // transfer has started.
        if (FromTarget(mac))
            trigger_acked_ = true;
    });
    connect(&events, &CoreEvents::statusReply, this, [this](const StatusReply& reply) {
        // A status reply counts only while Starting and only for the trigger reply command.
        if (reply.command == CMD_UPGRADE_TRIGGER_REPLY && phase_ == Phase::Starting &&
            FromTarget(reply.mac_text))
            trigger_status_ = reply.status;
    });
}

bool UpgradeRun::FromTarget(const std::string& mac_text) const {
    const std::string_view target = FieldText(target_.mac_text);
    // An empty target MAC matches nothing, so no reply is taken as the target's while no target is
    // set.
    return !target.empty() && mac_text == target;
}

void UpgradeRun::SetTarget(const DeviceTables& tables, const ChosenAgent& chosen) {
    target_ = chosen.Record(tables);
    target_in_monitor_ = chosen.in_monitor();
}

void UpgradeRun::SetPhase(Phase phase) {
    const bool was_busy = busy();
    phase_ = phase;
    // BusyChanged is emitted only when busy() actually flips.
    if (busy() != was_busy)
        Q_EMIT BusyChanged(busy());
}

void UpgradeRun::Start(std::string password, std::string firmware_path) {
    // A Start while busy is ignored.
    if (busy())
        return;
    SetPhase(Phase::Starting);
    trigger_status_.reset();
    // A Cancel or another Start before the rejoin completes changes run_, so this continuation
    // then does nothing.
    const unsigned run = ++run_;
    // The sockets may outlive this object; the continuation checks first.
    sender_.RejoinMulticastGroup([self = QPointer<UpgradeRun>(this), run,
                                  password = std::move(password), path = std::move(firmware_path)] {
        if (self && self->run_ == run)
            self->CheckAndTrigger(password, path);
    });
}

void UpgradeRun::End(const UpgradeEnd& end) {
    // A start that ends is said first, then the run goes idle, unless a
    // listener's box saw it cancelled or started afresh.
    const unsigned run = run_;
    Conclude(end);
    if (run == run_)
        SetPhase(Phase::Idle);
}

void UpgradeRun::Conclude(const UpgradeEnd& end) {
    if (log_) {
        // Ends for which UpgradeLogText gives no line are not logged, and the log's result is
        // discarded.
        if (const std::optional<std::string> line = UpgradeLogText(end))
            (void)log_->LogUpgradeFailure(FormatIpv4(target_.ip), *line);
    }
    // The target is kept: a listener may choose the next one meanwhile.
    const std::string mac(FieldText(target_.mac_text));
    Q_EMIT Ended(end);
    // The agent reboots into its new firmware; the rediscovery tells
    // whether it came back.
    if (end.kind == UpgradeEndKind::Completed && rediscovery_)
        rediscovery_->Start(mac);
}

void UpgradeRun::CheckAndTrigger(const std::string& password, const std::string& firmware_path) {
    if (const std::optional<Message> refusal = CheckUpgradeForm(password, firmware_path)) {
        End(Ending(UpgradeEndKind::Refused, *refusal));
        return;
    }
    firmware_path_ = firmware_path;
    const std::vector<uint8_t> trigger =
        BuildUpgradeTrigger(settings_, exchange_.sequence, target_, password);
    // Sent like a set request, but it is no poll: no poll accounting.
    if (!SendToTarget(sender_, settings_, target_in_monitor_, target_.ip, trigger)) {
        // Kept across SendFailed, whose listener may cancel or restart the run.
        const unsigned run = run_;
        Q_EMIT SendFailed({SendKind::UpgradeTrigger, sender_.LastSendError()});
        if (run == run_)
            End(Ending(UpgradeEndKind::LocalFailure));
        return;
    }
    // The expectation stays registered while trigger_wait_ runs; it is forgotten when the wait
    // ends or on Cancel.
    exchange_.ExpectTrigger(FieldText(target_.mac_text), target_.ip, exchange_.sequence);
    trigger_wait_.start();
}

void UpgradeRun::OnTriggerWaitEnded() {
    if (phase_ != Phase::Starting)
        return;
    exchange_.ForgetTrigger(FieldText(target_.mac_text));
    // Read once, now: the acknowledgement arrives while the wait runs.
    if (!trigger_acked_) {
        // If a status came, the trigger was refused with it; otherwise it was not answered, with
        // status 0.
        UpgradeEnd end = Ending(trigger_status_ ? UpgradeEndKind::TriggerRefused
                                                : UpgradeEndKind::TriggerNotAnswered);
        end.status = trigger_status_.value_or(0);
        End(end);
        return;
    }
    const unsigned run = run_;
    // Transferring is set before the open, because the open may emit SendFailed and a listener may
    // cancel meanwhile.
    SetPhase(Phase::Transferring);
    const std::optional<FirmwareTransfer::OpenFailure> failure =
        transfer_.OpenTftpSocket({target_.ip, firmware_path_, target_.field_mask[3]});
    if (run != run_)
        return; // cancelled meanwhile
    if (failure) {
        // The flag stays for the next Start.
        UpgradeEnd end = Ending(UpgradeEndKind::LocalFailure, failure->reason);
        // Marks that the agent had already accepted the trigger before the local failure.
        end.triggered = true;
        End(end);
        return;
    }
    trigger_acked_ = false;
    Q_EMIT TransferStarted();
}

void UpgradeRun::OnTransferFinished(const UpgradeEnd& end) {
    // The transfer is over before anyone hears of it.
    SetPhase(Phase::Idle);
    Conclude(end);
}

void UpgradeRun::Cancel() {
    // Invalidates a pending rejoin continuation and any run check made after a signal.
    ++run_;
    // The trigger wait runs only while an expectation is registered, so it is forgotten only then.
    if (trigger_wait_.isActive())
        exchange_.ForgetTrigger(FieldText(target_.mac_text));
    trigger_wait_.stop();
    transfer_.Close();
    SetPhase(Phase::Idle);
}

} // namespace kestrel
