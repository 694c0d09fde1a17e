#include "upgrade/TftpPort.h"

#include "protocol/upgrade/TftpPackets.h"
#include "protocol/upgrade/UpgradeMessages.h"

#include <QHostAddress>
#include <QNetworkDatagram>
#include <QNetworkProxy>

#ifdef Q_OS_UNIX
#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#endif

namespace kestrel {

TftpPort::TftpPort(QObject* parent)
    : QObject(parent), socket_(this), drain_(this), send_(&TftpPort::SendBySystem) {
    socket_.setObjectName(QStringLiteral("tftpSocket"));
    drain_.setSingleShot(true);
    drain_.setInterval(0);
    connect(&drain_, &QTimer::timeout, this, &TftpPort::OnReadable);
    connect(&socket_, &QUdpSocket::readyRead, this, &TftpPort::OnReadable);
}

TftpPort::~TftpPort() {
    Close();
}

std::optional<Message> TftpPort::Attach(uint32_t ip, Receiver receiver) {
    if (receivers_.contains(ip))
        return kBindTftpSocketError; // what a second socket on the port would meet
    if (!IsOpen()) {
        socket_.setProxy(QNetworkProxy::NoProxy); // the agents are on the LAN
        if (!socket_.bind(QHostAddress(QHostAddress::AnyIPv4), kTftpClientPort,
                          QAbstractSocket::DontShareAddress)) {
            const QAbstractSocket::SocketError error = socket_.error();
            socket_.abort();
            const bool not_created = error == QAbstractSocket::UnsupportedSocketOperationError ||
                                     error == QAbstractSocket::SocketResourceError;
            return not_created ? kCreateTftpSocketError : kBindTftpSocketError;
        }
        writable_ =
            std::make_unique<QSocketNotifier>(socket_.socketDescriptor(), QSocketNotifier::Write);
        writable_->setEnabled(false);
        connect(writable_.get(), &QSocketNotifier::activated, this, &TftpPort::OnWritable);
    }
    receivers_.emplace(ip, std::move(receiver));
    return std::nullopt;
}

void TftpPort::Detach(uint32_t ip) {
    receivers_.erase(ip);
    std::erase_if(queue_, [ip](const TftpDatagram& d) { return d.address == ip; });
    if (receivers_.empty())
        Close();
}

void TftpPort::Close() {
    receivers_.clear();
    queue_.clear();
    writable_.reset();
    drain_.stop();
    socket_.abort();
}

TftpPort::SendResult TftpPort::SendBySystem(QUdpSocket& socket, const TftpDatagram& d) {
#ifdef Q_OS_UNIX
    // The system's own call: only it tells a full send buffer (EAGAIN)
    // from a failure.
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(d.port);
    to.sin_addr.s_addr = htonl(d.address);
    const ssize_t sent =
        ::sendto(static_cast<int>(socket.socketDescriptor()), d.bytes.data(), d.bytes.size(),
                 MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&to), sizeof to);
    if (sent == static_cast<ssize_t>(d.bytes.size()))
        return SendResult::Sent;
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == ENOBUFS))
        return SendResult::WouldBlock;
    return SendResult::Failed;
#else
    const auto size = static_cast<qint64>(d.bytes.size());
    const qint64 sent = socket.writeDatagram(reinterpret_cast<const char*>(d.bytes.data()), size,
                                             QHostAddress(d.address), d.port);
    if (sent == size)
        return SendResult::Sent;
    return socket.error() == QAbstractSocket::TemporaryError ? SendResult::WouldBlock
                                                             : SendResult::Failed;
#endif
}

bool TftpPort::Send(const TftpDatagram& datagram) {
    if (!IsOpen())
        return false;
    // Behind what waits: the order the blocks were made in is kept.
    if (queue_.empty()) {
        const SendResult result = send_(socket_, datagram);
        if (result != SendResult::WouldBlock)
            return result == SendResult::Sent;
    }
    queue_.push_back(datagram);
    if (writable_)
        writable_->setEnabled(true);
    return true;
}

void TftpPort::OnWritable() {
    while (!queue_.empty() && IsOpen()) {
        const SendResult result = send_(socket_, queue_.front());
        if (result == SendResult::WouldBlock)
            return; // the notifier stays on and wakes us again
        const TftpDatagram datagram = std::move(queue_.front());
        queue_.pop_front();
        if (result == SendResult::Failed)
            Q_EMIT QueuedSendFailed(datagram);
    }
    if (writable_ && queue_.empty())
        writable_->setEnabled(false);
}

void TftpPort::OnReadable() {
    drain_.stop();
    for (int n = 0; n < kMaxDatagramsPerWakeup; ++n) {
        // Always a read, never a look first: a socket signalled while its
        // datagram was already taken is signalled again only after a read,
        // even one that finds nothing, and would otherwise fall silent.
        if (!IsOpen())
            return;
        const QNetworkDatagram datagram =
            socket_.receiveDatagram(static_cast<qint64>(kTftpReadLimit));
        if (!datagram.isValid())
            return;
        // An address that is no IPv4 one reads as 0, which no agent has.
        const uint32_t sender = datagram.senderAddress().toIPv4Address();
        const auto found = receivers_.find(sender);
        if (found == receivers_.end()) {
            ++foreign_dropped_;
            continue;
        }
        // A copy: the receiver may detach itself while it runs.
        const Receiver receiver = found->second;
        const QByteArray data = datagram.data();
        receiver(std::span(reinterpret_cast<const uint8_t*>(data.constData()),
                           static_cast<std::size_t>(data.size())),
                 sender);
    }
    // Not every datagram was read: the rest on a later pass, from a zero
    // timer, so painting, input and the timers get their turn in a flood.
    if (IsOpen())
        drain_.start();
}

} // namespace kestrel
