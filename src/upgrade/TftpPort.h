#pragma once
// The one UDP socket on the fixed TFTP client port, shared by every firmware
// write that runs: each transfer is attached under its agent's address, and
// a datagram goes to the transfer of the address it came from, or to none.
// The socket is bound while at least one transfer is attached.
//
// Sending never drops and never spins: when the socket's send buffer is
// full, datagrams wait in order until the socket is writable again, so the
// blocks of all running transfers leave in the order they were made (each
// transfer has one block in flight, which shares the link fairly).

#include "protocol/seams/Notifier.h"
#include "protocol/upgrade/TftpTransfer.h"

#include <QObject>
#include <QSocketNotifier>
#include <QTimer>
#include <QUdpSocket>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>

namespace kestrel {

class TftpPort : public QObject {
    Q_OBJECT
public:
    // Datagrams read in one wake-up; the rest follow on a later pass of the
    // event loop, so a flood on the port cannot hold the program's thread.
    static constexpr int kMaxDatagramsPerWakeup = 64;

    using Receiver = std::function<void(std::span<const uint8_t> datagram, uint32_t sender)>;

    // How one datagram left: sent, or the send buffer is full (try again
    // when writable), or it failed.
    enum class SendResult { Sent, WouldBlock, Failed };
    // Tests replace the system's send with their own.
    using SendFunction = std::function<SendResult(QUdpSocket&, const TftpDatagram&)>;

    explicit TftpPort(QObject* parent = nullptr);
    ~TftpPort() override;

    // Attaches the transfer to agent ip, binding the socket first when it is
    // the first. Nothing when it is attached; else why not: the socket cannot
    // be made or bound, or a transfer to ip is attached already.
    std::optional<Message> Attach(uint32_t ip, Receiver receiver);
    // The last one to go closes the socket; what waited to be sent to ip is
    // dropped with it.
    void Detach(uint32_t ip);
    bool Attached(uint32_t ip) const { return receivers_.contains(ip); }
    bool IsOpen() const { return socket_.state() == QAbstractSocket::BoundState; }

    // Sends now, or queues behind what waits. False only when the datagram
    // could not be sent (nor queued: the socket is closed).
    bool Send(const TftpDatagram& datagram);
    std::size_t queued() const { return queue_.size(); }

    // Datagrams from an address no transfer is attached under.
    uint64_t foreign_dropped() const { return foreign_dropped_; }

    void SetSendFunction(SendFunction send) { send_ = std::move(send); }

    // The socket's work; public so that tests can step it without waiting.
    void OnReadable();
    void OnWritable();

Q_SIGNALS:
    // A queued datagram could not be sent after all.
    void QueuedSendFailed(const kestrel::TftpDatagram& datagram);

private:
    void Close();
    static SendResult SendBySystem(QUdpSocket& socket, const TftpDatagram& datagram);

    QUdpSocket socket_;
    std::unique_ptr<QSocketNotifier> writable_;
    QTimer drain_; // zero timer: the rest of a flood, after other events
    std::map<uint32_t, Receiver> receivers_;
    std::deque<TftpDatagram> queue_;
    SendFunction send_;
    uint64_t foreign_dropped_ = 0;
};

} // namespace kestrel
