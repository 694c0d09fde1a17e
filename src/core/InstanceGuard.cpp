#include "InstanceGuard.h"

#include "core/ProcessName.h"

#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace kestrel {

namespace {

// A holder that is just dying, or between bind() and listen(), refuses a
// connection for a moment; a few short tries settle it either way.
constexpr int kTries = 5;
constexpr useconds_t kPauseBetweenTries = 10'000;
// Connections accepted per wake-up, so a flood of them cannot starve the loop.
constexpr int kAcceptsPerWake = 64;

struct AbstractAddress {
    sockaddr_un address{};
    socklen_t length = 0;
};

AbstractAddress AddressOf(const QString& name) {
    AbstractAddress a;
    a.address.sun_family = AF_UNIX;
    const QByteArray bytes = name.toLatin1();
    // sun_path[0] stays 0: the abstract namespace. The length, not a
    // terminating zero, ends the name.
    std::memcpy(a.address.sun_path + 1, bytes.constData(), static_cast<std::size_t>(bytes.size()));
    a.length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + bytes.size());
    return a;
}

int StreamSocket() {
    return ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
}

const sockaddr* Raw(const AbstractAddress& a) {
    return reinterpret_cast<const sockaddr*>(&a.address);
}

enum class Asked { Answered, Gone, Busy };

// Who listens on the name, as the kernel saw it at listen().
Asked AskTheKernel(const AbstractAddress& address, InstanceHolder& holder) {
    const int fd = StreamSocket();
    if (fd < 0)
        return Asked::Busy;
    Asked asked = Asked::Busy;
    // Non-blocking: a full backlog says EAGAIN instead of waiting.
    if (::connect(fd, Raw(address), address.length) == 0) {
        ucred credentials{};
        socklen_t size = sizeof credentials;
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0) {
            holder.pid = credentials.pid;
            holder.uid = credentials.uid;
            asked = Asked::Answered;
        }
    } else if (errno == ECONNREFUSED) {
        asked = Asked::Gone;
    }
    ::close(fd);
    return asked;
}

} // namespace

QString InstanceGuard::SocketName(quint16 base_port) {
    return QStringLiteral("kestrel-utility-%1").arg(base_port);
}

InstanceGuard::InstanceGuard(quint16 base_port)
    : path_(QLatin1Char('@') + SocketName(base_port)), base_port_(base_port) {
    Take();
}

InstanceGuard::~InstanceGuard() {
    notifier_.reset();
    if (listener_ >= 0)
        ::close(listener_);
}

void InstanceGuard::Take() {
    const AbstractAddress address = AddressOf(SocketName(base_port_));
    int error = 0;
    for (int attempt = 0; attempt < kTries; ++attempt) {
        if (attempt > 0)
            ::usleep(kPauseBetweenTries);
        const int fd = StreamSocket();
        if (fd < 0) {
            error = errno;
            break;
        }
        if (::bind(fd, Raw(address), address.length) == 0 && ::listen(fd, SOMAXCONN) == 0) {
            listener_ = fd;
            notifier_ = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
            QObject::connect(notifier_.get(), &QSocketNotifier::activated,
                             [this] { AcceptPending(); });
            state_ = State::Held;
            return;
        }
        error = errno;
        ::close(fd);
        if (error != EADDRINUSE)
            break;
        switch (AskTheKernel(address, holder_)) {
        case Asked::Answered:
            holder_.program = ProcessName(holder_.pid);
            state_ = State::HeldByOther;
            return;
        case Asked::Busy: // held, by someone who does not answer now
            state_ = State::HeldByOther;
            return;
        case Asked::Gone: // bound but not listening yet, or just released
            break;
        }
    }
    if (error == EADDRINUSE) {
        // A name bound by a socket that never listens: held, but by nobody
        // the kernel will name.
        state_ = State::HeldByOther;
        return;
    }
    state_ = State::Failed;
    failure_ = QString::fromLocal8Bit(std::strerror(error));
}

void InstanceGuard::OnConnection(std::function<void(int)> take) {
    take_ = std::move(take);
}

void InstanceGuard::AcceptPending() {
    for (int i = 0; i < kAcceptsPerWake; ++i) {
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0)
            return;
        if (take_)
            take_(fd);
        else
            ::close(fd);
    }
}

QString InstanceGuard::Explanation() const {
    switch (state_) {
    case State::Held:
        return {};
    case State::HeldByOther: {
        const QString who =
            holder_.program.isEmpty() ? QStringLiteral("another program") : holder_.program;
        return QStringLiteral("The utility's ports (base port %1) are held by %2 (pid %3): "
                              "close it first, or use it instead.")
            .arg(base_port_)
            .arg(who)
            .arg(holder_.pid);
    }
    case State::Failed:
        break;
    }
    return QStringLiteral("Cannot take the lock %1: %2").arg(path_, failure_);
}

} // namespace kestrel
