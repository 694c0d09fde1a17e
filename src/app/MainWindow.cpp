#include "MainWindow.h"

#include "WindowMessages.h"
#include "config/ConfigMessages.h"
#include "controls/Pictures.h"
#include "core/CfgDirectory.h"
#include "core/CfgMessages.h"
#include "core/CfgPreparation.h"
#include "core/Latin1.h"
#include "core/LocalNetworks.h"
#include "core/ProgramDir.h"
#include "monitor/MonitorFile.h"
#include "monitor/ui/TrapListDialog.h"
#include "protocol/set/DeviceSelection.h"
#include "protocol/settings/SettingsFile.h"
#include "protocol/wire/Ipv4Text.h"
#include "station/StationWords.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFile>
#include <QKeyEvent>

namespace kestrel {

namespace {

// An installed program keeps its files in the user's folder, made with the
// shipped define.ecf on the first start. True when that failed and was said.
bool PrepareCfgFolder(const CfgLocation& cfg, Notifier& notifier) {
    const CfgFolderStatus status = PrepareCfgLocation(cfg, ProgramDir());
    if (status.ok())
        return false;
    notifier.Show(kCfgFolderFail.WithText(CfgFolderProblemText(status).toStdString()));
    return true;
}

} // namespace

MainWindow::MainWindow(Notifier& notifier, const QString& cfg_dir, QWidget* parent)
    // Taken as it is: only the program's own start-up prepares a folder.
    : MainWindow(
          notifier,
          CfgLocation{cfg_dir.isEmpty() ? GetCfgDirectory() : cfg_dir, CfgSource::Environment},
          parent) {}

MainWindow::MainWindow(Notifier& notifier, const CfgLocation& cfg, QWidget* parent)
    : QDialog(parent), notifier_(notifier), cfg_dir_(QFile::encodeName(cfg.path).toStdString()),
      cfg_folder_failed_(PrepareCfgFolder(cfg, notifier)), station_(notifier_, this), menu_(this),
      form_(this),
      lists_(&form_.discoveryList(), &form_.monitorList(), form_.button(IDC_DHCP_REFRESH),
             station_.tables(), notifier_, status_images_),
      file_commands_(this, cfg_dir_, station_.tables().monitor, station_.lists(), notifier_),
      boxes_(notifier_, station_.network().networkBoxes()) {
    station_.lists().ShowIn(&lists_);
    setObjectName(QStringLiteral("mainWindow"));
    setWindowTitle(QStringLiteral("Kestrel Utility"));
    // An application window of its own that can be resized and maximised;
    // it opens at the form's default size.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
    layout_.setContentsMargins(0, 0, 0, 0);
    layout_.setSpacing(0);
    layout_.addWidget(&form_);
    setLayout(&layout_);

    ConnectCommands();
    RunStartUp();
    // The form's size, menu bar included, even where the screen is
    // small: the user may shrink the window from there.
    resize(sizeHint());
}

MainWindow::~MainWindow() {
    delete upgrade_dialog_;
    station_.lists().ShowIn(nullptr);
}

int MainWindow::exec() {
    if (ended_during_start_up_)
        return result();
    return QDialog::exec();
}

void MainWindow::RunStartUp() {
    SetWindowIcons();
    CreateMenuBar();
    // The colours and the frame bars come with the form (MainForm).
    SetUpListColumns();
    SetFullRowSelection();
    SayStationFailures(station_, notifier_);
    connect(&station_, &Station::startFailed, this, &MainWindow::SayStartFailure);
    // No folder, no file: only the folder's failure is news.
    const bool no_folder = cfg_folder_failed_ && !std::filesystem::is_directory(cfg_dir_);
    const Station::Started& started = station_.Open(
        {.files = {.define_ecf = SettingsFilePath(cfg_dir_),
                   .monitor_file = no_folder ? std::filesystem::path() : MonitorFilePath(cfg_dir_),
                   .event_log = EventLogPath(cfg_dir_)},
         .refresh_seconds = kDefaultRefreshSeconds,
         // The define.ecf missing from a folder that failed is no news.
         .settings_quiet = cfg_folder_failed_});
    settings_loaded_ = started.settings && started.ports;
    DisableDhcpRefresh();
}

void MainWindow::SayStartFailure(StartFailure failure) {
    switch (failure) {
    case StartFailure::SettingsUnreadable:
        if (!cfg_folder_failed_)
            notifier_.Show(kSettingsLoadFail);
        break;
    case StartFailure::PortsHeld:
        // One box that names the holder instead of a bind failure per socket.
        notifier_.Show(kPortsHeld.WithText(station_.guard()->Explanation().toStdString()));
        EndAfterStartUp(QDialog::Rejected);
        break;
    case StartFailure::SocketFailed:
        // Without the multicast socket the program cannot hear its agents;
        // the others' boxes have been shown, and it goes on without them.
        if (!station_.started().multicast)
            EndAfterStartUp(QDialog::Rejected);
        break;
    case StartFailure::MonitorFileUnreadable: // its box came with it
    case StartFailure::LockFailed:            // a lock we cannot write keeps nobody out
        break;
    }
}

void MainWindow::SetWindowIcons() {
    setWindowIcon(ProgramIcon());
}

void MainWindow::CreateMenuBar() {
    layout_.setMenuBar(&menu_.bar());
    menu_.CheckRefreshItem(ID_REFRESH_15S);
}

void MainWindow::SetRefreshPeriod(int seconds) {
    station_.polling().SetRefreshPeriod(seconds);
}

void MainWindow::SetUpListColumns() {
    form_.discoveryList().InsertColumns(DiscoveryColumns());
    form_.monitorList().InsertColumns(MonitorColumns());
}

void MainWindow::SetFullRowSelection() {
    for (ReportList* list : {&form_.monitorList(), &form_.discoveryList()}) {
        list->setSelectionBehavior(QAbstractItemView::SelectRows);
        list->setAllColumnsShowFocus(true);
    }
}

void MainWindow::DisableDhcpRefresh() {
    form_.button(IDC_DHCP_REFRESH)->setEnabled(false);
}

void MainWindow::EndAfterStartUp(int result) {
    ended_during_start_up_ = true;
    setResult(result);
}

void MainWindow::ConnectCommands() {
    const struct {
        int id;
        void (MainWindow::*handler)();
    } buttons[] = {
        {IDC_DISCOVERY, &MainWindow::OnDiscovery},
        {IDC_ADD_TO_MONITOR, &MainWindow::OnAddToMonitorList},
        {IDC_VIEW_TRAP, &MainWindow::OnViewTrap},
        {IDC_ADD_ITEM, &MainWindow::OnAddItem},
        {IDC_DELETE_ITEM, &MainWindow::OnDeleteItem},
        {IDC_CONFIGURATION, &MainWindow::OnConfigurationSetting},
        {IDC_PASSWORD_CHANGE, &MainWindow::OnPasswordChange},
        {IDC_FIRMWARE_UPGRADE, &MainWindow::OnFirmwareUpgrade},
        {IDC_WEB_ACCESS, &MainWindow::OnWebAccess},
        {IDC_DHCP_REFRESH, &MainWindow::OnDhcpRefresh},
        {IDC_EXIT, &MainWindow::OnExitButton},
    };
    for (const auto& [id, handler] : buttons)
        connect(form_.button(id), &QPushButton::clicked, this, handler);

    const struct {
        QAction& action;
        void (MainWindow::*handler)();
    } items[] = {
        {menu_.monitorSave(), &MainWindow::OnMonitorSave},
        {menu_.monitorSaveAs(), &MainWindow::OnMonitorSaveAs},
        {menu_.monitorLoad(), &MainWindow::OnMonitorLoad},
        {menu_.exit(), &MainWindow::OnMenuExit},
        {menu_.viewLog(), &MainWindow::OnViewLog},
        {menu_.clearLog(), &MainWindow::OnClearLog},
        {menu_.groupInterval(), &MainWindow::OnGroupInterval},
        {menu_.about(), &MainWindow::OnAbout},
    };
    for (const auto& [action, handler] : items)
        connect(&action, &QAction::triggered, this, handler);

    for (QAction& item : menu_.refreshItems()) {
        const int id = item.data().toInt();
        connect(&item, &QAction::triggered, this, [this, id] { OnRefreshTime(id); });
    }

    connect(&lists_, &DeviceLists::monitorDoubleClicked, this, &MainWindow::OnMonitorDoubleClick);
    ConnectUpgrade();
    // Which cards the request went out on: a discovery nobody answered is
    // told apart from one that could not be sent.
    lists_.ShowCardsOf(&network().sockets().networks());
    connect(&network(), &NetworkSession::discoverySent, this, [this](bool) {
        form_.button(IDC_DISCOVERY)->setToolTip(Latin1(network().sockets().lastSendReport()));
    });
    connect(&station_, &Station::trapReceived, this,
            [this](const TrapEvent&) { form_.SetTrapLamp(true); });
}

void MainWindow::OnDiscovery() {
    // Without settings no socket was opened: start-up has said why, and a
    // refused broadcast option would only hide it.
    if (!settings_loaded_)
        return;
    network().Discover();
}

void MainWindow::OnAddToMonitorList() {
    lists_.MoveToMonitorList();
}

void MainWindow::OnViewTrap() {
    form_.SetTrapLamp(false);
    TrapListDialog traps(trapTable(), status_images_, trap_sort_direction_, this);
    traps.exec();
}

void MainWindow::OnAddItem() {
    lists_.AddItem();
}

void MainWindow::OnDeleteItem() {
    lists_.DeleteItem();
}

void MainWindow::keyPressEvent(QKeyEvent* event) {
    // Enter and Escape reach the focused control first; what it leaves
    // unused must neither press a button nor close the window.
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
        event->accept();
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}

void MainWindow::closeEvent(QCloseEvent* event) {
    ShutDown();
    QDialog::closeEvent(event);
}

void MainWindow::ShutDown() {
    if (shut_down_)
        return;
    shut_down_ = true;
    // Its transfer ends before the sockets it went out on.
    delete upgrade_dialog_;
    CloseSockets();
    Q_EMIT socketsClosed();
}

void MainWindow::CloseSockets() {
    station_.Stop();
}

} // namespace kestrel
