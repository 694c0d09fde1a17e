// kestrel-cli doctor in the simulated LAN, healthy and then with each fault
// made on purpose: a port held, a card down, an nftables rule dropping the
// agents' port, the helper without its capability, an unwritable folder.

#include "CliLanFixture.h"
#include "NoRootPrivilegeOnExec.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUdpSocket>

#include <functional>
#include <memory>

namespace {

// Runs a tool of the namespace (ip, nft, setcap), its words split at
// spaces; true when it succeeded.
bool Sh(const std::string& command) {
    // splitCommand yields the words without a shell, so the ';' separators of the nft line reach
    // nft as words of their own.
    QStringList words = QProcess::splitCommand(QString::fromStdString(command));
    const QString program = words.takeFirst();
    QProcess p;
    p.start(program, words);
    // False on a time-out after 10 s, a crash or a non-zero status.
    return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

class CliDoctorTest : public CliLanTest {
protected:
    // The finding of `check` in doctor --json's output; empty when absent.
    static QJsonObject Finding(const CliRun& run, const QString& check) {
        for (const QJsonValue& v :
             QJsonDocument::fromJson(QByteArray::fromStdString(run.out)).array())
            if (v.toObject().value(QStringLiteral("check")).toString() == check)
                return v.toObject();
        return {};
    }
    static std::string Status(const CliRun& run, const QString& check) {
        return Finding(run, check).value(QStringLiteral("status")).toString().toStdString();
    }
    static std::string Fix(const CliRun& run, const QString& check) {
        return Finding(run, check).value(QStringLiteral("fix")).toString().toStdString();
    }
    // bin/kestrel-cli, its runner and the helper, laid out as installed.
    QString InstallWithHelper() {
        EXPECT_TRUE(prefix.isValid());
        const QString bin = QFileInfo(Cli()).absolutePath();
        const QString libexec = prefix.filePath(QStringLiteral("libexec/kestrel-utility"));
        EXPECT_TRUE(QDir().mkpath(prefix.filePath(QStringLiteral("bin"))) &&
                    QDir().mkpath(libexec));
        EXPECT_TRUE(QFile::copy(Cli(), prefix.filePath(QStringLiteral("bin/kestrel-cli"))));
        EXPECT_TRUE(QFile::copy(bin + QStringLiteral("/../libexec/kestrel-utility/kestrel-cli"),
                                libexec + QStringLiteral("/kestrel-cli")));
        const QString helper = libexec + QStringLiteral("/kestrel-igmp-report");
        EXPECT_TRUE(QFile::copy(bin + QStringLiteral("/kestrel-igmp-report"), helper));
        program = prefix.filePath(QStringLiteral("bin/kestrel-cli"));
        return helper;
    }

    QTemporaryDir prefix;
};

TEST_F(CliDoctorTest, AHealthyLanHasNothingToFixAndCountsTheAnswersPerCard) {
    StartSim("ip=198.18.1.2 mac=020000000002 iface=3 name=north\n"
             "ip=198.18.1.3 mac=020000000003 iface=3 name=south\n");
    // --discover adds the per-card discovery finding; both agents sit behind card kws0.
    const CliRun r = RunCli({"doctor", "--discover", "-t", "1", "--json"});
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    // Each text need only appear inside the finding's text, so any detail after it does not fail
    // the check.
    const struct {
        const char* check;
        const char* status;
        const char* text;
    } expected[] = {
        {"define.ecf", "ok", "base port 5010 (ports 5010-5016), group 239.255.255.250"},
        {"cfg folder", "ok", "is writable"},
        {"port 5010", "ok", "free (broadcast socket)"},
        {"port 5011", "ok", "free (unicast socket)"},
        {"port 5016", "ok", "free (group socket)"},
        {"port 64517", "ok", "free (TFTP of the firmware upload)"},
        {"lock", "ok", "free"},
        {"card kws0", "ok", "up, 198.18.0.1/15, multicast"},
        {"route broadcast", "ok", "leaves by kws0"},
        {"route group 239.255.255.250", "ok", "leaves by kws0"},
        {"firewall", "ok", "no nft rule drops UDP ports 5010-5016"},
        {"discovery kws0", "ok", "2 agent(s) answered"},
    };
    for (const auto& e : expected) {
        const QJsonObject f = Finding(r, QString::fromLatin1(e.check));
        EXPECT_EQ(f.value(QStringLiteral("status")).toString().toStdString(), e.status) << e.check;
        EXPECT_NE(f.value(QStringLiteral("text")).toString().toStdString().find(e.text),
                  std::string::npos)
            << e.check << ": " << f.value(QStringLiteral("text")).toString().toStdString();
    }
}

TEST_F(CliDoctorTest, EachFaultIsNamedWithItsFix) {
    std::unique_ptr<QUdpSocket> held;
    // This test process holds the port, so the finding must name its pid and suggest killing it.
    const std::string pid = std::to_string(QCoreApplication::applicationPid());
    const struct {
        const char* name;
        std::function<bool()> make;
        std::function<void()> undo;
        QString check;
        const char* status;
        std::string text;
        std::string fix;
        int exit_code;
    } faults[] = {
        {"a port held",
         [&] {
             held = std::make_unique<QUdpSocket>();
             return held->bind(QHostAddress::AnyIPv4, 5011);
         },
         [&] { held.reset(); }, QStringLiteral("port 5011"), "fail",
         "held by test_cli_doctor (pid " + pid + ") (unicast socket)", "kill " + pid, 2},
        {"a card down", [] { return Sh("ip link add kdoc0 type veth peer name kdoc1"); },
         [] { Sh("ip link del kdoc0"); }, QStringLiteral("card kdoc0"), "warn",
         "down: no agent is reached through it", "sudo ip link set kdoc0 up", 0},
        {"an nftables rule dropping the agents' port",
         [] {
             // One nft call adds a table, an output chain and a rule dropping UDP to 5012, one of
             // the ports 5010 to 5016.
             return Sh(
                 "nft add table inet kdoc ; add chain inet kdoc out { type filter hook output "
                 "priority 0 ; } ; add rule inet kdoc out udp dport 5012 drop");
         },
         [] { Sh("nft delete table inet kdoc"); }, QStringLiteral("firewall"), "fail",
         "nft inet kdoc out: udp dport 5012 drop", "sudo nft delete rule inet kdoc out handle", 2},
    };
    for (const auto& f : faults) {
        ASSERT_TRUE(f.make()) << f.name;
        const CliRun r = RunCli({"doctor", "--json"});
        f.undo();
        EXPECT_EQ(r.exit_code, f.exit_code) << f.name << "\n" << r.out << r.err;
        const QJsonObject found = Finding(r, f.check);
        EXPECT_EQ(found.value(QStringLiteral("status")).toString().toStdString(), f.status)
            << f.name;
        EXPECT_NE(found.value(QStringLiteral("text")).toString().toStdString().find(f.text),
                  std::string::npos)
            << f.name << ": " << r.out;
        EXPECT_NE(found.value(QStringLiteral("fix")).toString().toStdString().find(f.fix),
                  std::string::npos)
            << f.name << ": " << r.out;
    }
    // Each fault undone, nothing is left to fix.
    const CliRun clean = RunCli({"doctor", "--json"});
    EXPECT_EQ(clean.exit_code, 0) << clean.out;
}

TEST_F(CliDoctorTest, TheHelperWithoutItsCapabilityIsToldWithTheSetcapLine) {
    const QString helper = InstallWithHelper();
    // With cap_net_raw granted, the helper check must be ok.
    ASSERT_TRUE(Sh("setcap cap_net_raw+ep " + helper.toStdString()));
    const CliRun with = RunCli({"doctor", "--json"});
    EXPECT_EQ(Status(with, QStringLiteral("igmp helper")), "ok") << with.out;

    ASSERT_TRUE(Sh("setcap -r " + helper.toStdString()));
    const CliRun without = RunCli({"doctor", "--json"});
    EXPECT_EQ(Status(without, QStringLiteral("igmp helper")), "warn") << without.out;
    EXPECT_EQ(Fix(without, QStringLiteral("igmp helper")),
              "sudo setcap cap_net_raw+ep " + helper.toStdString());
    // A helper without the capability is only a warning while the keep-alive is off, so the status
    // stays 0.
    EXPECT_EQ(without.exit_code, 0);

    // With the keep-alive on, a helper that cannot send is a failure.
    kestrel::ProtocolSettings on = kestrel::DefaultSettings();
    // Turning multicast_timer_flag on in the test's define.ecf makes the same missing capability a
    // failure with status 2.
    on.multicast_timer_flag = 1;
    ASSERT_TRUE(kestrel::CreateSettingsFile(Path("define.ecf"), on));
    const CliRun keepalive = RunCli({"doctor"});
    EXPECT_EQ(keepalive.exit_code, 2);
    // Text mode prints the status, the check and its text on one line, then the fix on an indented
    // line below it.
    EXPECT_NE(keepalive.out.find("fail igmp helper: " + helper.toStdString() +
                                 " lacks cap_net_raw: the keep-alive sends no report\n"
                                 "     fix: sudo setcap cap_net_raw+ep " +
                                 helper.toStdString() + "\n"),
              std::string::npos)
        << keepalive.out;
}

TEST_F(CliDoctorTest, AnUnwritableFolderFails) {
    // The owner keeps read and execute but loses write on the cfg folder.
    ASSERT_TRUE(QFile::setPermissions(cfg.path(), QFile::ReadOwner | QFile::ExeOwner |
                                                      QFile::ReadGroup | QFile::ExeGroup));
    CliRun r;
    {
        // Root would write anyway: the doctor runs without root's powers.
        const NoRootPrivilegeOnExec no_root;
        ASSERT_TRUE(no_root.set());
        r = RunCli({"doctor", "--json"});
    }
    // Write permission is restored before any expectation, so the temporary folder can still be
    // removed when a check fails.
    ASSERT_TRUE(
        QFile::setPermissions(cfg.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    EXPECT_EQ(r.exit_code, 2) << r.out << r.err;
    EXPECT_EQ(Status(r, QStringLiteral("cfg folder")), "fail") << r.out;
    EXPECT_NE(Finding(r, QStringLiteral("cfg folder"))
                  .value(QStringLiteral("text"))
                  .toString()
                  .indexOf(QStringLiteral("is not writable")),
              -1);
    // define.ecf stays readable, so only the folder check may fail.
    EXPECT_EQ(Status(r, QStringLiteral("define.ecf")), "ok") << r.out;
}

} // namespace
