#pragma once
// Carries out the firmware write of TftpTransfer to one agent on the GUI
// thread: its place on the TFTP port (64517), timer 1 (DATA) and timer 2
// (write request) of 1500 ms, and the 5-second wait after the last ACK as a
// single-shot timer. Nothing sleeps; the window goes on receiving and
// painting meanwhile. Transfers to several agents share one port; each has
// its own timers and retries and hears only its own agent.
// Local failures (file, socket) are returned as their message; progress,
// failed sends and the end of the transfer are signalled as values.

#include "protocol/seams/Notifier.h"
#include "protocol/seams/Outcomes.h"
#include "protocol/upgrade/TftpTransfer.h"
#include "protocol/upgrade/UpgradeOutcome.h"
#include "upgrade/TftpPort.h"

#include <memory>
#include <optional>

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

namespace kestrel {

class FirmwareTransfer : public QObject {
    Q_OBJECT
public:
    // port: shared with other transfers; none: a port of its own.
    explicit FirmwareTransfer(QObject* parent = nullptr, TftpPort* port = nullptr);
    ~FirmwareTransfer() override;

    // Reads the image once, binds the socket, starts timer 2 and sends the
    // write request. Nothing when it runs; else why not: the file cannot be
    // read or is too large, or the socket cannot be made or bound (also
    // while a transfer runs). A write request that could not be sent is
    // signalled and ends the attempt too (nothing runs behind it).
    struct OpenFailure {
        std::optional<Message> reason; // none: a failed send, signalled already
    };
    std::optional<OpenFailure> OpenTftpSocket(const TftpTransfer::Target& target);
    // Cancel, or the dialog goes: socket closed, timers stopped, byte count 0.
    void Close();

    bool IsOpen() const { return attached_; }
    const TftpTransfer& transfer() const { return transfer_; }
    TftpPort& port() { return *port_; }
    // Datagrams on the port from another address than any running target's.
    uint64_t foreign_dropped() const { return port_->foreign_dropped(); }

    // The work of the socket and the timers; public so that tests can step
    // a transfer without waiting.
    void OnDatagram(std::span<const uint8_t> datagram, uint32_t sender);
    void OnDataTimer();
    void OnRequestTimer();
    void OnFinishWait();

Q_SIGNALS:
    // A DATA block went out for the first time.
    void Progress(const kestrel::TransferProgress& progress);
    // The last block was acknowledged: the image is stored, the link is
    // free, and the wait before Completed has begun.
    void Stored();
    // A datagram could not be sent (its timer resends it).
    void SendFailed(const kestrel::SendFailure& failure);
    // The transfer has ended; Completed comes after the wait, and the caller
    // then finishes the upgrade (rediscovery).
    void Finished(const kestrel::UpgradeEnd& end);

private:
    // Carries out one step; false when its datagram could not be sent.
    bool Apply(const TftpStep& step);
    static void SetTimer(QTimer& timer, TimerAction action);
    void CloseSocket();

    TftpTransfer transfer_;
    std::unique_ptr<TftpPort> own_port_;
    TftpPort* port_;
    bool attached_ = false;
    uint32_t target_ip_ = 0;
    QTimer data_timer_;
    QTimer request_timer_;
    QTimer finish_timer_;
    // Counts opens and closes, so a step whose listener saw the transfer
    // closed or started afresh says no more about it.
    unsigned run_ = 0;
};

} // namespace kestrel
