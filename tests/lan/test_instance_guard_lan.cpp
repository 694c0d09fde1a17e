// The one-instance guard in a network namespace of its own: who holds the
// ports as the kernel tells it, a holder killed with -9 (of another user too),
// what a holder says or is called, files at the old lock's place, and a
// holder that never answers: the second program starts or names the real
// holder, and never waits.

#include "core/InstanceGuard.h"
#include "core/ProcessName.h"
#include "core/VisibleBytes.h"
#include "protocol/settings/SettingsDefaults.h"
#include "protocol/settings/SettingsFile.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <string>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

using kestrel::InstanceGuard;

namespace {

// Base port every test locks on; the guard's lock name is built from it, so the tests expect the
// path "@kestrel-utility-40100".
constexpr quint16 kPort = 40100;
// User and group ids the forked holder switches to when the test runs as root, so the lock is held
// by someone else.
constexpr uid_t kOtherUser = 65534;

// Builds a Linux abstract-namespace address: sun_path[0] stays zero from the value-initialisation,
// the guard's name is copied after it without a terminator, and the length counts only the header,
// that zero byte and the name. The address then matches the guard's own bind exactly.
sockaddr_un LockAddress(quint16 port, socklen_t& length) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string name = InstanceGuard::SocketName(port).toStdString();
    std::memcpy(address.sun_path + 1, name.data(), name.size());
    length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    return address;
}

// Another program holding the lock the way any program can: a listening
// socket on the name. Everything after fork() is async-signal-safe.
struct HolderSetup {
    // Only takes effect when the effective uid is 0; otherwise the holder keeps our uid, and the
    // uid check in the other-user test expects that.
    bool other_user = false; // drop to kOtherUser first (when we are root)
    // Empty means the holder never accepts and just sleeps in pause(); non-empty means it accepts
    // each connection, writes this text and closes.
    std::string forged;      // written to everyone who connects
    // The exec'd program gets the argument "60" and inherits the listening socket, which is
    // created without close-on-exec.
    std::string exec;        // a program to become, keeping the socket
    // Passed to listen(); the never-answering test sets it to 0 so the queue fills after a few
    // connects.
    int backlog = SOMAXCONN;
};

// Forks a child that holds the lock and lives until Kill() or the destructor; PR_SET_PDEATHSIG
// also kills it if the test process dies first.
class HolderProcess {
public:
    HolderProcess(quint16 port, const HolderSetup& setup) {
        // Closed on exec: a holder that becomes another program says it is
        // ready by the pipe's end, once it is that program.
        int ready[2];
        // If the pipe cannot be made, no child is forked, pid_ stays -1 and ready() is false.
        if (::pipe2(ready, O_CLOEXEC) != 0)
            return;
        socklen_t length = 0;
        const sockaddr_un address = LockAddress(port, length);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            // Supplementary groups and gid are dropped before the uid, because once the uid is no
            // longer 0 the process may not change them. Each failure exits with its own code, so
            // the parent only sees a child that never reports ready.
            if (setup.other_user && ::geteuid() == 0 &&
                (::setgroups(0, nullptr) != 0 ||
                 ::setresgid(kOtherUser, kOtherUser, kOtherUser) != 0 ||
                 ::setresuid(kOtherUser, kOtherUser, kOtherUser) != 0))
                ::_exit(3);
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0 ||
                ::listen(fd, setup.backlog) != 0)
                ::_exit(4);
            if (!setup.exec.empty()) {
                const char* argv[] = {setup.exec.c_str(), "60", nullptr};
                ::execv(setup.exec.c_str(), const_cast<char* const*>(argv));
                ::_exit(5);
            }
            // Written only after listen() succeeds, so the lock already exists when the parent's
            // read returns.
            [[maybe_unused]] const ssize_t n = ::write(ready[1], "1", 1);
            ::close(ready[1]);
            for (;;) {
                if (setup.forged.empty()) {
                    ::pause();
                    continue;
                }
                // Blocks until a peer connects. The forged text goes to every peer, and no peer
                // can stall the holder, because it writes and closes at once.
                const int peer = ::accept(fd, nullptr, nullptr);
                if (peer >= 0) {
                    [[maybe_unused]] const ssize_t w =
                        ::write(peer, setup.forged.data(), setup.forged.size());
                    ::close(peer);
                }
            }
        }
        ::close(ready[1]);
        char byte = 0;
        const ssize_t got = pid_ > 0 ? ::read(ready[0], &byte, 1) : -1;
        // Without exec, ready means the byte arrived. With exec, the close-on-exec write end
        // closing makes read() return 0, and kill(pid, 0) then checks that the process still
        // exists. An early exit with code 3 or 4 also gives 0, which counts as not ready when
        // there is no exec.
        ready_ = setup.exec.empty() ? got == 1 : got == 0 && ::kill(pid_, 0) == 0;
        ::close(ready[0]);
    }
    ~HolderProcess() { Kill(); }
    HolderProcess(const HolderProcess&) = delete;
    HolderProcess& operator=(const HolderProcess&) = delete;

    bool ready() const { return ready_; }
    pid_t pid() const { return pid_; }
    // SIGKILL, then reap the child so no zombie keeps its pid. Setting pid_ to -1 makes a second
    // call, and the destructor after an explicit Kill(), do nothing.
    void Kill() {
        if (pid_ <= 0)
            return;
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    bool ready_ = false;
};

// Polls for up to 2 s while running the Qt event loop, so the guard's own socket handling can run
// in the same thread. The result is the condition checked once more after the deadline.
bool Eventually(const std::function<bool()>& done) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 2000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

// Name of the test binary. A holder forked without exec runs the same executable, so this is the
// program name the guard reports for it.
QString OurProgram() {
    return QFileInfo(QCoreApplication::applicationFilePath()).fileName();
}

QString HeldText(qint64 pid, const QString& who) {
    return QStringLiteral("The utility's ports (base port %1) are held by %2 (pid %3): "
                          "close it first, or use it instead.")
        .arg(kPort)
        .arg(who)
        .arg(pid);
}

// The guard, timed: nothing it does may wait for anyone.
struct Timed {
    // The comma operator starts the timer before the guard is built. Members are initialised in
    // declaration order (timer, guard, ms), so ms measures exactly the guard's construction, and
    // reordering the fields would break it.
    explicit Timed(quint16 port) : guard((timer.start(), port)), ms(timer.elapsed()) {}
    QElapsedTimer timer;
    InstanceGuard guard;
    qint64 ms;
};

} // namespace

// Both guards live in this process, so the kernel reports our own pid, uid and program as the
// holder.
TEST(InstanceGuardLan, TheSecondLearnsTheHolderFromTheKernel) {
    InstanceGuard first(kPort);
    ASSERT_EQ(first.state(), InstanceGuard::State::Held);
    EXPECT_TRUE(first.Explanation().isEmpty());
    EXPECT_EQ(first.path(), QStringLiteral("@kestrel-utility-40100"));

    InstanceGuard second(kPort);
    ASSERT_EQ(second.state(), InstanceGuard::State::HeldByOther);
    EXPECT_EQ(second.holder().pid, QCoreApplication::applicationPid());
    EXPECT_EQ(second.holder().uid, static_cast<qint64>(::geteuid()));
    EXPECT_EQ(second.holder().program, OurProgram());
    EXPECT_EQ(second.Explanation(), HeldText(QCoreApplication::applicationPid(), OurProgram()));

    // Other ports are other locks.
    InstanceGuard other(40200);
    // A different port gives a different name and so an independent lock.
    EXPECT_EQ(other.state(), InstanceGuard::State::Held);
    EXPECT_NE(first.path(), other.path());
}

TEST(InstanceGuardLan, ReleasedWhenTheHolderEnds) {
    { InstanceGuard first(kPort); }
    // The first guard's destructor ran at the closing brace, so its name is free again.
    InstanceGuard next(kPort);
    EXPECT_EQ(next.state(), InstanceGuard::State::Held);
}

TEST(InstanceGuardLan, TheHolderAcceptsAndClosesSoProbesNeverPileUp) {
    InstanceGuard holder(kPort);
    ASSERT_TRUE(holder.held());
    socklen_t length = 0;
    const sockaddr_un address = LockAddress(kPort, length);
    const int peer = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(peer, 0);
    ASSERT_EQ(::connect(peer, reinterpret_cast<const sockaddr*>(&address), length), 0);
    char byte = 0;
    // MSG_DONTWAIT keeps each poll from blocking: recv gives -1 until the holder closes, then 0
    // for end of stream.
    EXPECT_TRUE(Eventually([&] { return ::recv(peer, &byte, 1, MSG_DONTWAIT) == 0; }))
        << "closed by the holder";
    ::close(peer);

    std::vector<int> handed;
    // Once a handler is set, accepted descriptors go to it instead of being closed, and the test
    // then owns and closes them.
    holder.OnConnection([&handed](int fd) { handed.push_back(fd); });
    const int again = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_EQ(::connect(again, reinterpret_cast<const sockaddr*>(&address), length), 0);
    EXPECT_TRUE(Eventually([&] { return handed.size() == 1; }));
    for (const int fd : handed)
        ::close(fd);
    ::close(again);
}

TEST(InstanceGuardLan, AHolderOfAnotherUserIsNamedAndItsDeathFreesTheLock) {
    HolderSetup setup;
    setup.other_user = true;
    HolderProcess holder(kPort, setup);
    ASSERT_TRUE(holder.ready());
    const Timed second(kPort);
    ASSERT_EQ(second.guard.state(), InstanceGuard::State::HeldByOther);
    EXPECT_EQ(second.guard.holder().pid, holder.pid());
    // A non-root run cannot switch users, so there the holder keeps our own uid.
    EXPECT_EQ(second.guard.holder().uid, ::geteuid() == 0 ? kOtherUser : ::geteuid());
    EXPECT_EQ(second.guard.Explanation(), HeldText(holder.pid(), OurProgram()));

    // Nothing is unlinked: the abstract name vanishes with the killed holder's socket, so the next
    // guard takes it at once.
    holder.Kill(); // -9: nothing of it is left behind
    const Timed next(kPort);
    EXPECT_EQ(next.guard.state(), InstanceGuard::State::Held);
    EXPECT_LT(next.ms, 1000);
}

TEST(InstanceGuardLan, FilesAtTheOldLocksPlaceAreNotLookedAt) {
    // What once blocked everyone or hung the program: a forged lock file,
    // a FIFO, a link to an endless file. Only where /run/lock can be used.
    const QString ns = QFile::symLinkTarget(QStringLiteral("/proc/self/ns/net"));
    // The namespace link reads like "net:[123]"; taking what lies between '[' and the final
    // character gives "123".
    const QString number = ns.mid(ns.indexOf(u'[') + 1).chopped(1);
    const QString dir = QStringLiteral("/run/lock");
    // Skipped when the namespace link cannot be read or the directory is not writable.
    if (ns.isEmpty() || !QFileInfo(dir).isWritable())
        GTEST_SKIP() << "no writable /run/lock";
    const std::string old =
        (dir + QStringLiteral("/kestrel-utility-%1-net%2.lock").arg(kPort).arg(number))
            .toStdString();
    struct Plant {
        const char* what;
        std::function<bool(const std::string&)> make;
    };
    const std::vector<Plant> plants = {
        {"forged text",
         [](const std::string& p) {
             QFile f(QString::fromStdString(p));
             return f.open(QIODevice::WriteOnly) && f.write("1\nkestrel-service\nhost\n") > 0;
         }},
        {"FIFO", [](const std::string& p) { return ::mkfifo(p.c_str(), 0644) == 0; }},
        {"link to /dev/zero",
         [](const std::string& p) { return ::symlink("/dev/zero", p.c_str()) == 0; }},
    };
    // Each plant is made on a freshly unlinked path, because mkfifo and symlink fail if the name
    // already exists.
    for (const Plant& plant : plants) {
        SCOPED_TRACE(plant.what);
        ::unlink(old.c_str());
        ASSERT_TRUE(plant.make(old));
        const Timed guard(kPort);
        EXPECT_EQ(guard.guard.state(), InstanceGuard::State::Held);
        EXPECT_LT(guard.ms, 1000);
    }
    ::unlink(old.c_str());
}

TEST(InstanceGuardLan, WhatTheHolderSaysOrCallsItselfIsNotBelieved) {
    // It answers every connection with a name and pid of its choosing.
    HolderSetup forging;
    forging.forged = "1\nkestrel-service\nhost\n";
    HolderProcess forger(kPort, forging);
    ASSERT_TRUE(forger.ready());
    const Timed second(kPort);
    ASSERT_EQ(second.guard.state(), InstanceGuard::State::HeldByOther);
    // The explanation names the real pid and this test's program, not what the forger wrote.
    EXPECT_EQ(second.guard.Explanation(), HeldText(forger.pid(), OurProgram()));
    forger.Kill();

    // Its program file is named to drive a terminal: title, colour, clear.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string name = "\x1b]0;owned\x07\x1b[31mred\x1b[2J";
    const std::filesystem::path program = std::filesystem::path(dir.path().toStdString()) / name;
    // A copy of sleep under that file name, so the exec'd holder's program name is the
    // escape-laden name.
    std::filesystem::copy_file("/bin/sleep", program);
    HolderSetup becoming;
    becoming.exec = program.string();
    HolderProcess sleeper(kPort, becoming);
    ASSERT_TRUE(sleeper.ready());
    const Timed third(kPort);
    ASSERT_EQ(third.guard.state(), InstanceGuard::State::HeldByOther);
    EXPECT_EQ(third.guard.holder().pid, sleeper.pid());
    // Every control byte of the name must come out as a backslash-x escape.
    const QString shown = QStringLiteral("\\x1b]0;owned\\x07\\x1b[31mred\\x1b[2J");
    EXPECT_EQ(third.guard.Explanation(), HeldText(sleeper.pid(), shown));
}

TEST(InstanceGuardLan, KestrelCliNamesTheRealHolderSafelyAndStartsOnceItIsGone) {
    QTemporaryDir cfg;
    ASSERT_TRUE(cfg.isValid());
    const kestrel::ProtocolSettings settings = kestrel::DefaultSettings();
    ASSERT_TRUE(kestrel::CreateSettingsFile(
        cfg.filePath(QStringLiteral("define.ecf")).toStdString(), settings));
    const std::string name = "\x1b]0;owned\x07";
    const std::filesystem::path program = std::filesystem::path(cfg.path().toStdString()) / name;
    std::filesystem::copy_file("/bin/sleep", program);
    HolderSetup becoming;
    becoming.exec = program.string();
    // Held on the settings' base port, which is the port the CLI reads from the same config
    // directory.
    HolderProcess holder(settings.base_port, becoming);
    ASSERT_TRUE(holder.ready());

    // Runs the CLI with a 10 s limit and kills it if it hangs. The result is its exit code (-1
    // after a hang) and its standard error.
    const auto discover = [&cfg] {
        QProcess cli;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("KESTREL_CFG_DIR"), cfg.path());
        cli.setProcessEnvironment(env);
        cli.start(qEnvironmentVariable("KESTREL_BIN_DIR") + QStringLiteral("/kestrel-cli"),
                  {QStringLiteral("discover"), QStringLiteral("-t"), QStringLiteral("0.2")});
        const bool ended = cli.waitForFinished(10000);
        if (!ended)
            cli.kill();
        return std::pair{ended ? cli.exitCode() : -1, cli.readAllStandardError().toStdString()};
    };
    const auto [held_exit, held_err] = discover();
    EXPECT_EQ(held_exit, 2) << held_err;
    const std::string expected =
        "kestrel-cli: The utility's ports (base port " + std::to_string(settings.base_port) +
        ") are held by \\x1b]0;owned\\x07 (pid " + std::to_string(holder.pid()) +
        "): close it first, or use it instead.\n";
    EXPECT_NE(held_err.find(expected), std::string::npos) << held_err;
    // No raw escape or bell byte may reach the terminal; only their escaped text.
    EXPECT_EQ(held_err.find_first_of("\x1b\x07"), std::string::npos) << "raw escapes";

    holder.Kill();
    const auto [free_exit, free_err] = discover();
    EXPECT_EQ(free_exit, 0) << free_err;
}

TEST(InstanceGuardLan, AHolderThatNeverAnswersStillKeepsTheLockAndNobodyWaits) {
    HolderSetup never_accepting;
    never_accepting.backlog = 0;
    HolderProcess mute(kPort, never_accepting);
    ASSERT_TRUE(mute.ready());
    // Fill its backlog: it never accepts.
    socklen_t length = 0;
    const sockaddr_un address = LockAddress(kPort, length);
    std::vector<int> waiting;
    // Non-blocking connects fill the queue until the kernel refuses one, up to 8 tries, so the
    // guard's own probe meets a full backlog.
    for (int i = 0; i < 8; ++i) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
            ::close(fd);
            break;
        }
        waiting.push_back(fd);
    }
    const Timed second(kPort);
    EXPECT_EQ(second.guard.state(), InstanceGuard::State::HeldByOther);
    EXPECT_LT(second.ms, 1000);
    // When the holder cannot be identified, the explanation uses pid 0 and "another program".
    EXPECT_EQ(second.guard.Explanation(), HeldText(0, QStringLiteral("another program")));
    for (const int fd : waiting)
        ::close(fd);
}

TEST(InstanceGuardLan, ALockThatCannotBeMadeSaysWhyAndClaimsNoHolder) {
    // No descriptor left for the socket.
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
    rlimit few = before;
    // A soft limit of 64 makes using up every descriptor quick.
    few.rlim_cur = 64;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &few), 0);
    std::vector<int> spent;
    for (;;) {
        // dup() until it fails. errno is read straight after the loop, because later calls may
        // overwrite it.
        const int fd = ::dup(0);
        if (fd < 0)
            break;
        spent.push_back(fd);
    }
    const int why = errno;
    InstanceGuard guard(kPort);
    // Descriptors and the limit are restored before any assertion, so a failed ASSERT does not
    // leave the rest of the run short of descriptors.
    for (const int fd : spent)
        ::close(fd);
    ::setrlimit(RLIMIT_NOFILE, &before);
    ASSERT_EQ(why, EMFILE);
    EXPECT_EQ(guard.state(), InstanceGuard::State::Failed);
    EXPECT_EQ(guard.Explanation(), QStringLiteral("Cannot take the lock @kestrel-utility-40100: ") +
                                       QString::fromLocal8Bit(std::strerror(EMFILE)));
}

TEST(InstanceGuardLan, ProcessNamesShowEveryUnprintableByte) {
    struct Case {
        std::string raw;
        std::string shown;
    };
    const std::vector<Case> cases = {
        {"kestrel-service", "kestrel-service"},
        {"a\\b", "a\\\\b"},
        {"\x1b[2J", "\\x1b[2J"},
        {std::string("nul\0x", 5), "nul\\x00x"},
        {"\x7f\x9b\xff", "\\x7f\\x9b\\xff"},
        {"line\nfake", "line\\x0afake"},
    };
    // Printable bytes stay as they are, a backslash is doubled, and control, DEL and high bytes
    // become lowercase \xNN. For example "a\b" gives "a\\b", and a newline gives "\x0a".
    for (const Case& c : cases)
        EXPECT_EQ(kestrel::VisibleBytes(c.raw), c.shown) << c.shown;
}
