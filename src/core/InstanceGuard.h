#pragma once
// The protocol's ports are fixed, so one program per network namespace may
// hold them. Whoever opens the sockets takes this lock first; a second
// program learns who holds the ports instead of meeting a bind failure.
//
// The lock is a listening Unix socket in the abstract namespace: it exists
// per network namespace, no file backs it that anyone could plant, fill or
// leave behind, and the kernel drops it when its holder dies, whatever the
// holder's user. A second program connects to it and asks the kernel who
// listens (SO_PEERCRED); nothing the holder says is believed.

#include <QString>

#include <functional>
#include <memory>

class QSocketNotifier;

namespace kestrel {

struct InstanceHolder {
    qint64 pid = 0;  // 0 when the kernel could not tell
    qint64 uid = -1; // -1 likewise
    QString program; // empty when unknown; control characters made visible
};

class InstanceGuard {
public:
    enum class State { Held, HeldByOther, Failed };

    // Takes the lock for these ports at once (no waiting beyond a few
    // milliseconds while a dying holder's socket goes away).
    explicit InstanceGuard(quint16 base_port);
    ~InstanceGuard();
    InstanceGuard(const InstanceGuard&) = delete;
    InstanceGuard& operator=(const InstanceGuard&) = delete;

    State state() const { return state_; }
    bool held() const { return state_ == State::Held; }
    const InstanceHolder& holder() const { return holder_; }
    // The socket's name as ss(8) shows it: "@kestrel-utility-PORT".
    const QString& path() const { return path_; }

    // One sentence for the user when the lock is not ours: who holds the
    // ports, or why the lock could not be taken.
    QString Explanation() const;

    // While held, every connection to the lock is handed here (a socket in
    // non-blocking mode that the handler then owns); by default it is closed
    // at once, the peer having learnt who we are from the kernel already.
    void OnConnection(std::function<void(int)> take);

    // The abstract name without its leading zero byte.
    static QString SocketName(quint16 base_port);

private:
    void Take();
    void Probe();
    void AcceptPending();

    int listener_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::function<void(int)> take_;
    QString path_;
    quint16 base_port_;
    State state_ = State::Failed;
    InstanceHolder holder_;
    QString failure_;
};

} // namespace kestrel
