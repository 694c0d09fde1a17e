/*
 * Drives one TftpTransfer with Qt timers and a shared TftpPort. Each event (a datagram from the
 * target, a timer expiry, or the end of the finish wait) goes to TftpTransfer. The TftpStep it
 * returns is carried out by Apply, which sets the timers, sends, detaches, starts the finish wait
 * and only then emits signals. OpenTftpSocket reads the image, attaches under the target's address
 * and applies the first step, and Close undoes all of it. run_ grows on every open and close, so
 * Apply says nothing more once a listener has closed or restarted the transfer.
 */
#include "FirmwareTransfer.h"

#include "protocol/files/FileBytes.h"
#include "protocol/upgrade/FirmwareImageSize.h"
#include "protocol/upgrade/TftpPackets.h"
#include "protocol/upgrade/UpgradeMessages.h"

#include <filesystem>

namespace kestrel {

// own_port_ is declared before port_, so it already exists when port_ is pointed at it in the case
// with no given port.
FirmwareTransfer::FirmwareTransfer(QObject* parent, TftpPort* port)
    : QObject(parent), own_port_(port ? nullptr : std::make_unique<TftpPort>()),
      port_(port ? port : own_port_.get()), data_timer_(this), request_timer_(this),
      finish_timer_(this) {
    data_timer_.setObjectName(QStringLiteral("tftpDataTimer"));
    request_timer_.setObjectName(QStringLiteral("tftpRequestTimer"));
    finish_timer_.setObjectName(QStringLiteral("tftpFinishTimer"));
    // Only the data and request timers repeat at kTftpTimerMs; the finish timer is single-shot and
    // gets its interval from each step.
    for (QTimer* timer : {&data_timer_, &request_timer_}) {
        timer->setInterval(kTftpTimerMs);
        timer->setTimerType(Qt::PreciseTimer);
    }
    finish_timer_.setSingleShot(true);
    finish_timer_.setTimerType(Qt::PreciseTimer);
    // A block that waited for the socket and then failed is said as any
    // failed send; its timer resends it.
    connect(port_, &TftpPort::QueuedSendFailed, this, [this](const TftpDatagram& datagram) {
        // The port is shared, so a queued failure for another agent's address, or one arriving
        // after this transfer detached, is ignored.
        if (IsOpen() && datagram.address == target_ip_)
            Q_EMIT SendFailed({datagram.kind, 0});
    });
    connect(&data_timer_, &QTimer::timeout, this, &FirmwareTransfer::OnDataTimer);
    connect(&request_timer_, &QTimer::timeout, this, &FirmwareTransfer::OnRequestTimer);
    connect(&finish_timer_, &QTimer::timeout, this, &FirmwareTransfer::OnFinishWait);
}

FirmwareTransfer::~FirmwareTransfer() {
    Close();
}

std::optional<FirmwareTransfer::OpenFailure>
FirmwareTransfer::OpenTftpSocket(const TftpTransfer::Target& target) {
    // run_ grows even when the open then fails, so an Apply still running from an earlier run
    // emits nothing further.
    ++run_;
    if (IsOpen())
        return OpenFailure{kBindTftpSocketError}; // what a second socket on the port would meet
    // Read once: the image cannot change under a running transfer.
    FileRead file =
        ReadFileBytes(std::filesystem::path(target.firmware_path), kMaxFirmwareImageBytes, false);
    if (file.status == ReadStatus::TooLarge)
        return OpenFailure{kFirmwareTooLarge};
    if (file.status != ReadStatus::Ok)
        return OpenFailure{kOpenFirmwareFileError};
    // Attach refuses when the socket cannot be made or bound, or when a transfer to this address
    // is already attached.
    if (const std::optional<Message> refusal =
            port_->Attach(target.ip, [this](std::span<const uint8_t> datagram, uint32_t sender) {
                OnDatagram(datagram, sender);
            }))
        return OpenFailure{refusal};
    // Set before Start, so that Close can detach again when the first step is refused.
    attached_ = true;
    target_ip_ = target.ip;
    const TftpStep step = transfer_.Start(target, std::move(file.bytes));
    if (step.refusal) {
        Close();
        return OpenFailure{step.refusal};
    }
    if (Apply(step) && step.outcome == TftpOutcome::None)
        return std::nullopt;
    // A start reported as failed leaves nothing running behind it: no
    // retransmissions, and the port free for the next attempt. Its failed
    // send has been signalled.
    Close();
    // No reason here: the failed send has already been signalled by Apply, or the step ended with
    // an outcome.
    return OpenFailure{};
}

void FirmwareTransfer::Close() {
    // run_ is bumped first, so an Apply waiting on a listener's event loop stops emitting once
    // that listener returns.
    ++run_;
    data_timer_.stop();
    request_timer_.stop();
    finish_timer_.stop();
    CloseSocket();
    transfer_.Cancel();
}

void FirmwareTransfer::CloseSocket() {
    // Guarded so that Detach runs once per attach, even when a step's close_socket and a later
    // Close both reach here.
    if (!attached_)
        return;
    attached_ = false;
    port_->Detach(target_ip_);
}

void FirmwareTransfer::OnDatagram(std::span<const uint8_t> datagram, uint32_t sender) {
    if (IsOpen())
        Apply(transfer_.OnDatagram(datagram, sender));
}

void FirmwareTransfer::OnDataTimer() {
    Apply(transfer_.OnDataTimer());
}

void FirmwareTransfer::OnRequestTimer() {
    Apply(transfer_.OnRequestTimer());
}

void FirmwareTransfer::OnFinishWait() {
    Apply(transfer_.FinishWaitEnded());
}

void FirmwareTransfer::SetTimer(QTimer& timer, TimerAction action) {
    // Any other TimerAction leaves the timer as it is.
    if (action == TimerAction::Start)
        timer.start();
    else if (action == TimerAction::Stop)
        timer.stop();
}

namespace {

UpgradeEnd EndOf(const TftpStep& step, const TftpTransfer& transfer) {
    UpgradeEnd end;
    switch (step.outcome) {
    case TftpOutcome::Completed:
        end.kind = UpgradeEndKind::Completed;
        // Completed reports the whole image: sent equals total equals the transfer's file size.
        end.sent = end.total = transfer.file_size();
        break;
    case TftpOutcome::DeviceError:
        end.kind = UpgradeEndKind::DeviceError;
        end.device_error = step.device_error;
        end.reboot_hint = step.reboot_hint;
        break;
    case TftpOutcome::DeviceNotFound:
        end.kind = UpgradeEndKind::DeviceNotFound;
        break;
    case TftpOutcome::TransferFailed:
        end.kind = UpgradeEndKind::TransferFailed;
        end.sent = step.failed_at;
        end.total = step.file_size;
        break;
    // Apply never emits Refused; the mapping only gives the value a kind.
    case TftpOutcome::Refused:
        end.kind = UpgradeEndKind::LocalFailure;
        end.reason = step.refusal;
        break;
    case TftpOutcome::None:
        break;
    }
    return end;
}

} // namespace

bool FirmwareTransfer::Apply(const TftpStep& step) {
    SetTimer(data_timer_, step.data_timer);
    SetTimer(request_timer_, step.request_timer);
    bool sent = true;
    if (step.send) {
        // A step that sends after the socket was closed counts as a failed send.
        sent = IsOpen() && port_->Send(*step.send);
    }
    if (step.close_socket)
        CloseSocket();
    if (step.finish_after_ms > 0)
        finish_timer_.start(step.finish_after_ms);
    // Everything above is settled before anyone hears of it: a listener's
    // box runs an event loop that may run the timers and the socket, or
    // close the transfer.
    const unsigned run = run_;
    if (!sent)
        Q_EMIT SendFailed({step.send->kind, 0});
    if (run != run_)
        return sent;
    if (step.progress)
        Q_EMIT Progress(*step.progress);
    if (run != run_)
        return sent;
    if (step.finish_after_ms > 0)
        Q_EMIT Stored();
    if (run != run_)
        return sent;
    // None and Refused end nothing here; a refusal at the start is returned by OpenTftpSocket
    // instead.
    if (step.outcome != TftpOutcome::None && step.outcome != TftpOutcome::Refused)
        Q_EMIT Finished(EndOf(step, transfer_));
    return sent;
}

} // namespace kestrel
