#pragma once
// The main window: the form with its two lists, the menu bar, the start-up
// sequence, the keyboard rule and the three ways out.
//
// Controls are found by object name: "ctl" plus the control ID (see
// MainForm.h); menu items are "cmd" plus the command ID (see MainMenu.h).

#include "DeviceLists.h"
#include "FileCommands.h"
#include "MainForm.h"
#include "MainMenu.h"
#include "app/OutcomeBoxes.h"
#include "config/WebAccess.h"
#include "controls/StatusImages.h"
#include "core/CfgDirectory.h"
#include "protocol/seams/Notifier.h"
#include "protocol/set/DeviceSelection.h"
#include "station/Station.h"
#include "upgrade/ui/UpgradeDialog.h"

#include <QDialog>
#include <QPointer>
#include <QVBoxLayout>

#include <filesystem>
#include <memory>
#include <optional>

namespace kestrel {

class MainWindow : public QDialog {
    Q_OBJECT
public:
    // cfg_dir: the program's cfg folder, as start-up found it; empty: found
    // here, once. Either way the folder is used as it is.
    explicit MainWindow(kestrel::Notifier& notifier, const QString& cfg_dir = {},
                        QWidget* parent = nullptr);
    // A user's folder is prepared first (made, given the shipped define.ecf);
    // a failure there is the one box about it.
    MainWindow(kestrel::Notifier& notifier, const kestrel::CfgLocation& cfg,
               QWidget* parent = nullptr);
    ~MainWindow() override;

    // Runs the window unless start-up has already ended it.
    int exec() override;

    kestrel::ReportList& discoveryList() { return form_.discoveryList(); }
    kestrel::ReportList& monitorList() { return form_.monitorList(); }
    kestrel::MainForm& form() { return form_; }
    kestrel::MainMenu& menu() { return menu_; }
    // The running core the window shows and drives.
    Station& station() { return station_; }
    kestrel::ProtocolSettings& settings() { return station_.settings(); }
    kestrel::DeviceTables& tables() { return station_.tables(); }
    kestrel::SetExchange& setExchange() { return station_.exchange(); }
    kestrel::CoreEvents& events() { return station_.events(); }
    // What a set dialog lends to its set run.
    kestrel::SetLink setLink() { return station_.setLink(); }
    // The two lists behind the widgets; also what dispatch refreshes rows through.
    DeviceLists& lists() { return lists_; }
    kestrel::NetworkSession& network() { return station_.network(); }
    // Polling passes and the alive check that timer 1 runs.
    kestrel::PollingTimer& polling() { return station_.polling(); }
    // The rediscovery after a firmware upgrade.
    kestrel::RediscoveryTimer& rediscovery() { return station_.rediscovery(); }
    // The monitor-list and log commands, with their file-dialog and viewer seams.
    FileCommands& fileCommands() { return file_commands_; }

    // The firmware upgrade of the program and its dialog while one is open.
    kestrel::UpgradeRun& upgrade() { return station_.upgrade(); }
    UpgradeDialog* upgradeDialog() const { return upgrade_dialog_; }

    kestrel::TrapTable& trapTable() { return station_.trapTable(); }
    kestrel::EventLog& eventLog() { return station_.eventLog(); }

    // True once start-up asked for the window to end (a socket it cannot do
    // without failed to open).
    bool endedDuringStartUp() const { return ended_during_start_up_; }

Q_SIGNALS:
    // Emitted once, after the sockets were closed on the way out.
    void socketsClosed();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // Start-up: the window's own steps around the core's one start.
    void RunStartUp();
    void SetWindowIcons();
    void CreateMenuBar();
    void SetUpListColumns();
    void SetFullRowSelection();
    void DisableDhcpRefresh();
    // The core's failed steps in the window's words, as they happen.
    void SayStartFailure(StartFailure failure);
    void SetRefreshPeriod(int seconds);
    // The agent a command button means, after the selection check's boxes.
    std::optional<kestrel::ChosenAgent> ChooseAgent(kestrel::SetCommandKind kind);

    // A start-up step that cannot go on calls this: the window ends with
    // the given result as soon as start-up has returned.
    void EndAfterStartUp(int result);

    void ConnectCommands();

    // Buttons.
    void OnDiscovery();
    void OnAddToMonitorList();
    void OnViewTrap();
    void OnAddItem();
    void OnDeleteItem();
    void OnConfigurationSetting();
    void OnPasswordChange();
    void OnFirmwareUpgrade();
    void LaunchFirmwareUpgrade(const kestrel::ChosenAgent& agent);
    void ConnectUpgrade();
    void OnWebAccess();
    void OnDhcpRefresh();
    void OnExitButton();
    // Menu items.
    void OnMonitorSave();
    void OnMonitorSaveAs();
    void OnMonitorLoad();
    void OnMenuExit();
    void OnViewLog();
    void OnClearLog();
    void OnRefreshTime(int id);
    void OnGroupInterval();
    void OnAbout();
    // Double-click in the monitor list.
    void OnMonitorDoubleClick();
    void OpenWebPages(kestrel::WebAccessTrigger trigger);

    // The closing steps shared by the three ways out; they run once.
    void ShutDown();
    void CloseSockets();

    // Members are built in this order and destroyed in the reverse one: the
    // widgets outlive the lists that mirror into them; the core outlives
    // both, and stops refreshing rows through the lists before they go.
    kestrel::Notifier& notifier_;
    // Read once at start: where define.ecf, monitor.cfg and syslog.log live.
    const std::filesystem::path cfg_dir_;
    // The cfg folder could not be prepared, and the user was told why.
    const bool cfg_folder_failed_;
    // The running core; the lists below show its tables.
    Station station_;
    QVBoxLayout layout_;
    kestrel::MainMenu menu_;
    kestrel::MainForm form_;
    kestrel::StatusImageList status_images_;
    DeviceLists lists_;
    FileCommands file_commands_;
    // The window's words for the core's outcomes.
    kestrel::OutcomeBoxes boxes_;
    int trap_sort_direction_ = 1;
    // Deleted before the members above go: it cancels its run on the way.
    QPointer<UpgradeDialog> upgrade_dialog_;
    bool ended_during_start_up_ = false;
    bool shut_down_ = false;
    // Without define.ecf there is no utility identifier, port or group to
    // talk with: the window opens without its sockets.
    bool settings_loaded_ = false;
};

} // namespace kestrel
