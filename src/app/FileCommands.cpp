/*
 * Connects the monitor-list file commands to the configuration folder. The default monitor file
 * there is loaded at start-up and written by Save. Save As and Load first ask for a .cfg file
 * through chooseFile, and ViewLog opens the event log through openUrl. Both are replaceable
 * function members set in the constructor. Notes from loading and saving go to the notifier.
 * ClearLog removes the event log in the same folder.
 */
#include "FileCommands.h"

#include "monitor/EventLog.h"
#include "monitor/MonitorFile.h"
#include "monitor/MonitorMessages.h"
#include "station/StationWords.h"

#include <QDesktopServices>
#include <QFile>
#include <QFileDialog>

namespace kestrel {

std::unique_ptr<QFileDialog> MakeMonitorFileDialog(QWidget* parent, MonitorFileDialog kind,
                                                   const QString& folder) {
    auto dialog = std::make_unique<QFileDialog>(parent);
    dialog->setNameFilter(QStringLiteral("config File (*.cfg)"));
    dialog->setDirectory(folder);
    if (kind == MonitorFileDialog::SaveAs) {
        dialog->setWindowTitle(QStringLiteral("Save As"));
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        dialog->setFileMode(QFileDialog::AnyFile);
        // With confirmation left on, the dialog asks before an existing file is replaced.
        dialog->setOption(QFileDialog::DontConfirmOverwrite, false);
        // A name typed without an extension is saved as a .cfg file.
        dialog->setDefaultSuffix(QStringLiteral("cfg"));
        // The file-name field starts out holding the pattern, which the user overwrites.
        dialog->selectFile(QStringLiteral("*.cfg"));
    } else {
        dialog->setWindowTitle(QStringLiteral("Open"));
        dialog->setAcceptMode(QFileDialog::AcceptOpen);
        dialog->setFileMode(QFileDialog::ExistingFile);
        // The default monitor file name is offered, so Enter opens it from the folder.
        dialog->selectFile(QStringLiteral("monitor.cfg"));
    }
    return dialog;
}

QString ChooseMonitorFile(QWidget* parent, MonitorFileDialog kind, const QString& folder) {
    const auto dialog = MakeMonitorFileDialog(parent, kind, folder);
    if (dialog->exec() != QDialog::Accepted)
        return {};
    // value(0) gives an empty string when no file is selected, which callers treat the same as a
    // cancel.
    return dialog->selectedFiles().value(0);
}

std::filesystem::path LocalPath(const QString& path) {
    // encodeName gives the bytes of the name in the local file-name encoding, which the filesystem
    // path takes as they are.
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

} // namespace kestrel

namespace kestrel {

FileCommands::FileCommands(QWidget* parent, std::filesystem::path cfg_dir, DeviceTable& monitor,
                           ListHooks& hooks, Notifier& notifier)
    : openUrl([](const QUrl& url) { return QDesktopServices::openUrl(url); }), parent_(parent),
      cfg_dir_(std::move(cfg_dir)), monitor_(monitor), hooks_(hooks), notifier_(notifier) {
    // The folder is converted once, when the command set is made. The chooser reuses that text for
    // every dialog.
    chooseFile = [folder = QFile::decodeName(cfg_dir_.c_str())](QWidget* owner,
                                                                MonitorFileDialog kind) {
        return ChooseMonitorFile(owner, kind, folder);
    };
}

void FileCommands::LoadAtStartUp() {
    LoadMonitorAtStartUp(MonitorFilePath(cfg_dir_), monitor_, hooks_,
                         MonitorNotesShownOn(notifier_));
}

void FileCommands::Save() {
    SaveMonitorFile(MonitorFilePath(cfg_dir_), monitor_, MonitorNotesShownOn(notifier_));
}

void FileCommands::SaveAs() {
    const QString chosen = chooseFile(parent_, MonitorFileDialog::SaveAs);
    // An empty name means the dialog was cancelled, and nothing is saved.
    if (chosen.isEmpty())
        return;
    SaveMonitorFile(LocalPath(chosen), monitor_, MonitorNotesShownOn(notifier_));
}

void FileCommands::Load() {
    const QString chosen = chooseFile(parent_, MonitorFileDialog::Load);
    if (chosen.isEmpty())
        return;
    // The chosen file goes through the hooks, so the list widgets follow the monitor table as it
    // changes.
    AddMonitorFile(LocalPath(chosen), monitor_, hooks_, MonitorNotesShownOn(notifier_));
}

void FileCommands::ViewLog() {
    // The platform's viewer for a local text file. The older files
    // (syslog.log.1 ...) are beside it for whoever wants them.
    const auto log = EventLogPath(cfg_dir_);
    // openUrl returns false when the platform cannot open the file, for example when no viewer is
    // registered.
    if (openUrl(QUrl::fromLocalFile(QFile::decodeName(log.c_str()))))
        return;
    // Otherwise the command would seem to do nothing at all.
    const std::string text = std::string(kLogViewFail.text) + " " + log.string();
    // The box shows the message's own text with the log's full path added, so the file can still
    // be found by hand.
    notifier_.Show(kLogViewFail.WithText(text));
}

void FileCommands::ClearLog() {
    // The command has no box: a file that cannot be removed is left as it is.
    ClearEventLog(EventLogPath(cfg_dir_));
}

} // namespace kestrel
