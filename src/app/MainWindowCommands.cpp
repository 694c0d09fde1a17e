// The main window's commands that open a dialog or act on a file: the set
// dialogs, the firmware upgrade, web access, the monitor-list files, the
// log, the refresh period, the Group Interval and the About box.

#include "MainWindow.h"

#include "AboutDialog.h"
#include "WindowMessages.h"
#include "config/ConfigMessages.h"
#include "config/ui/ConfigurationDialog.h"
#include "config/ui/DhcpRefreshDialog.h"
#include "config/ui/GroupIntervalDialog.h"
#include "config/ui/PasswordDialog.h"
#include "controls/Pictures.h"
#include "core/CfgDirectory.h"
#include "core/CfgMessages.h"
#include "core/CfgPreparation.h"
#include "core/Latin1.h"
#include "core/LocalNetworks.h"
#include "monitor/MonitorFile.h"
#include "monitor/ui/TrapListDialog.h"
#include "protocol/set/DeviceSelection.h"
#include "protocol/settings/SettingsFile.h"
#include "protocol/upgrade/UpgradeChecks.h"
#include "protocol/upgrade/UpgradeMessages.h"
#include "protocol/wire/Ipv4Text.h"
#include "station/StationWords.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QFile>
#include <QKeyEvent>

namespace kestrel {

std::optional<ChosenAgent> MainWindow::ChooseAgent(SetCommandKind kind) {
    // The check as the buttons run it: a refusal is shown.
    const SelectionResult result = CheckDeviceSelection(tables(), lists_.listSelection(), kind);
    if (const Message* refusal = std::get_if<Message>(&result)) {
        notifier_.Show(*refusal);
        return std::nullopt;
    }
    return std::get<ChosenAgent>(result);
}

void MainWindow::OnConfigurationSetting() {
    // Taken before the selection check: the duplicate-address test of the
    // dialog searches this many rows of each list.
    const ListRowCounts rows{form_.discoveryList().topLevelItemCount(),
                             form_.monitorList().topLevelItemCount()};
    const std::optional<ChosenAgent> agent = ChooseAgent(SetCommandKind::Configuration);
    if (!agent)
        return;
    ConfigurationDialog dialog(setLink(), events(), notifier_, *agent, rows, this);
    dialog.exec();
}

void MainWindow::OnPasswordChange() {
    const std::optional<ChosenAgent> agent = ChooseAgent(SetCommandKind::PasswordChange);
    if (!agent)
        return;
    PasswordDialog dialog(setLink(), events(), notifier_, *agent, this);
    dialog.exec();
}

void MainWindow::OnFirmwareUpgrade() {
    // One upgrade at a time: its port, its state and its target exist once.
    if (upgrade_dialog_) {
        notifier_.Show(kUpgradeAlreadyOpen);
        if (upgrade_dialog_) {
            upgrade_dialog_->raise();
            upgrade_dialog_->activateWindow();
        }
        return;
    }
    const std::optional<ChosenAgent> agent = ChooseAgent(SetCommandKind::FirmwareUpgrade);
    if (!agent)
        return;
    LaunchFirmwareUpgrade(*agent);
}

void MainWindow::LaunchFirmwareUpgrade(const ChosenAgent& agent) {
    if (const auto refusal = CheckUpgradeTarget(tables(), agent, ReadLocalNetworks())) {
        notifier_.Show(*refusal);
        return;
    }
    upgrade().SetTarget(tables(), agent);
    // Modeless: the window goes on polling, receiving and answering.
    upgrade_dialog_ = new UpgradeDialog(upgrade(), this);
    upgrade_dialog_->show();
}

void MainWindow::ConnectUpgrade() {
    boxes_.Listen(events());
    boxes_.Listen(upgrade());
    boxes_.Listen(rediscovery());
}

void MainWindow::OnWebAccess() {
    OpenWebPages(WebAccessTrigger::Button);
}

void MainWindow::OnMonitorDoubleClick() {
    OpenWebPages(WebAccessTrigger::DoubleClick);
}

void MainWindow::OpenWebPages(WebAccessTrigger trigger) {
    const WebAccessTarget target =
        CheckWebAccess(tables().monitor, lists_.monitorSelection(), trigger);
    if (target.failure) {
        notifier_.Show(*target.failure);
        return;
    }
    // The desktop's own choice of browser.
    if (!QDesktopServices::openUrl(*target.url))
        notifier_.Show(kBrowserWebFail);
}

void MainWindow::OnDhcpRefresh() {
    const std::optional<ChosenAgent> agent = ChooseAgent(SetCommandKind::DhcpRefresh);
    if (!agent)
        return;
    DhcpRefreshDialog dialog(setLink(), events(), *agent, this);
    dialog.exec();
}

void MainWindow::OnExitButton() {
    ShutDown();
    done(QDialog::Accepted);
}

void MainWindow::OnMonitorSave() {
    file_commands_.Save();
}

void MainWindow::OnMonitorSaveAs() {
    file_commands_.SaveAs();
}

void MainWindow::OnMonitorLoad() {
    file_commands_.Load();
}

void MainWindow::OnMenuExit() {
    ShutDown();
    done(QDialog::Rejected);
}

void MainWindow::OnViewLog() {
    file_commands_.ViewLog();
}

void MainWindow::OnClearLog() {
    file_commands_.ClearLog();
}

void MainWindow::OnRefreshTime(int id) {
    if (!menu_.CheckRefreshItem(id))
        return;
    for (const RefreshChoice& choice : kRefreshChoices) {
        if (choice.id == id)
            SetRefreshPeriod(choice.seconds);
    }
}

void MainWindow::OnGroupInterval() {
    GroupIntervalDialog dialog(settings(), network().sockets(), notifier_,
                               SettingsFilePath(cfg_dir_), this);
    dialog.exec();
}

void MainWindow::OnAbout() {
    AboutDialog about(this);
    about.exec();
}

} // namespace kestrel
