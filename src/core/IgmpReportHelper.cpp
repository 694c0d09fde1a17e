/*
 * Runs the helper program as child QProcesses: one for --check, and one per card for a report,
 * each with its input and output on the null device. Run turns the end of a process into an int
 * status, -1 for a crash or a failed start, and deletes the process later. Check emits checked.
 * Report keeps a shared count for its round and emits reported once every process of the round has
 * ended. The destructor kills any children still alive.
 */
#include "IgmpReportHelper.h"

#include "protocol/discovery/IgmpReportStatus.h"
#include "protocol/wire/Ipv4Text.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include <memory>
#include <utility>

namespace kestrel {

IgmpReportHelper::IgmpReportHelper(QString program, QObject* parent)
    : QObject(parent), program_(std::move(program)) {}

IgmpReportHelper::~IgmpReportHelper() {
    // Only at the end, and after SIGKILL, so the reaping is immediate.
    for (QProcess* run : findChildren<QProcess*>()) {
        // Disconnecting first keeps the finished handlers from firing while the object is being
        // destroyed.
        run->disconnect();
        run->kill();
        run->waitForFinished(1000);
    }
}

template <typename Ended> void IgmpReportHelper::Run(const QStringList& arguments, Ended ended) {
    auto* run = new QProcess(this);
    run->setProgram(program_);
    run->setArguments(arguments);
    run->setStandardInputFile(QProcess::nullDevice());
    run->setStandardOutputFile(QProcess::nullDevice());
    // Its complaints go where the program's own go.
    run->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    connect(run, &QProcess::finished, this, [run, ended](int code, QProcess::ExitStatus status) {
        // A crash gives -1, which never equals kIgmpReportSent.
        ended(status == QProcess::NormalExit ? code : -1);
        run->deleteLater();
    });
    connect(run, &QProcess::errorOccurred, this, [run, ended](QProcess::ProcessError error) {
        // Other errors are followed by finished, which reports them; a process that fails to start
        // emits no finished, so only that case ends the run here.
        if (error != QProcess::FailedToStart)
            return;
        ended(-1);
        run->deleteLater();
    });
    run->start();
}

void IgmpReportHelper::Check() {
    if (program_.isEmpty()) {
        Q_EMIT checked(false);
        return;
    }
    Run({QStringLiteral("--check")},
        [this](int status) { Q_EMIT checked(status == kIgmpReportSent); });
}

void IgmpReportHelper::Report(uint32_t group, const std::vector<std::string>& cards) {
    for (QProcess* stale : findChildren<QProcess*>())
        if (stale->state() != QProcess::NotRunning)
            stale->kill();
    // With no program or no cards, reported is not emitted at all.
    if (program_.isEmpty() || cards.empty())
        return;
    struct Round {
        std::size_t running = 0;
        bool sent = false;
        bool no_raw_socket = false;
    };
    // The round is shared so every callback updates the same counts after Report has returned; the
    // last callback to go frees it.
    auto round = std::make_shared<Round>();
    round->running = cards.size();
    const QString group_text = QString::fromStdString(FormatIpv4(group));
    for (const std::string& card : cards)
        Run({group_text, QString::fromStdString(card)}, [this, round](int status) {
            round->sent = round->sent || status == kIgmpReportSent;
            round->no_raw_socket = round->no_raw_socket || status == kIgmpReportNoRawSocket;
            // For example, three cards ending with sent, -1 and sent emit reported(true, false)
            // only after the third ends.
            if (--round->running == 0)
                Q_EMIT reported(round->sent, round->no_raw_socket);
        });
}

QString HelperProgramPath(const QString& program_dir, const QString& name) {
    const QString beside = QDir(program_dir).filePath(name);
    if (QFileInfo(beside).isFile())
        return beside;
    // For example, program_dir /usr/bin gives /usr/libexec/kestrel-utility/ plus the name; this
    // path is not checked for existence.
    return QDir::cleanPath(program_dir + QStringLiteral("/../libexec/kestrel-utility/") + name);
}

QString IgmpReportHelperPath(const QString& program_dir) {
    return HelperProgramPath(program_dir, QStringLiteral("kestrel-igmp-report"));
}

} // namespace kestrel
