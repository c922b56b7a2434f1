/*
 * Runs the main window of a network resource scanner: it builds the actions, menus, the cool bar's
 * four bands, the list view and the status panels, then drives scans and shows their results. Each
 * action runs its handler through runCommand, so an exception becomes an error box instead of
 * unwinding Qt's event delivery. A scan starts in actGoExecute and ends in ChildThreadTerminate,
 * which records the rows and compares them with the previous stored scan on store jobs. The
 * answers come back later on the UI thread, and m_listSerial drops any answer that belongs to a
 * list no longer shown. Settings are restored when the window is created and saved when it is
 * destroyed. ActionListUpdate keeps every action's enabled and checked state in line with the
 * widgets each time the event loop goes idle.
 */
#include "TMainForm.h"

#include "common/AppError.h"
#include "common/Product.h"
#include "dialogs/ErrorBox.h"
#include "dialogs/ItemViewResourceList.h"
#include "dialogs/TAboutBox.h"
#include "dialogs/TChangesDlg.h"
#include "dialogs/TFindDlg.h"
#include "dialogs/THistoryDlg.h"
#include "dialogs/TPingDlg.h"
#include "dialogs/TSourcesDlg.h"
#include "layout/ChromeLayout.h"
#include "report/ReportWriter.h"
#include "report/SaveCommands.h"
#include "session/StartupChecks.h"
#include "settings/FileManagerEntry.h"
#include "settings/Settings.h"
#include "settings/SourceSettings.h"
#include "settings/WindowPlacement.h"
#include "store/StoredRows.h"
#include "widgets/BusyCursor.h"
#include "widgets/CoolBar.h"
#include "widgets/ImageList.h"
#include "widgets/MenuBarButton.h"
#include "widgets/ResourceComboBox.h"
#include "widgets/ResourceListView.h"
#include "widgets/StatusPanels.h"

#include <QAbstractEventDispatcher>
#include <QAction>
#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMovie>
#include <QPointer>
#include <QProgressBar>
#include <QResizeEvent>
#include <QScreen>
#include <QShowEvent>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace norvane {

namespace {

// The animation label is fixed at this size, and its band uses this width as both its minimum and
// its width.
constexpr QSize AnimationSize{38, 22};
// Minimum height of each of the four bands that createCoolBar adds.
constexpr int BandMinHeight = 22;
// Widths given to the menu band and to the tool and resource bands.
constexpr int MenuBandWidth = 512;
constexpr int ToolBandWidth = 552;
// The menu bar buttons are held at this height and are never wider than the maximum width.
constexpr int MenuButtonHeight = 21;
constexpr int MenuButtonMaxWidth = 151;

// Image indices passed to loadToolBarIcon, one for each action that appears on a bar.
enum ToolBarImage { tbSave = 0, tbStop = 1, tbRefresh = 2, tbFind = 3, tbPing = 4, tbGo = 5 };

// Every action is owned by parent, and its category is kept as a dynamic property. An empty hint
// or shortcut leaves Qt's default. With the window shortcut context, a shortcut fires while any
// widget of the window has focus.
QAction* makeAction(QObject* parent, const char* name, const char* category, const QString& caption,
                    const QString& hint = {}, const QKeySequence& shortcut = {}) {
    auto* action = new QAction(caption, parent);
    action->setObjectName(QString::fromLatin1(name));
    action->setProperty("category", QString::fromLatin1(category));
    if (!hint.isEmpty())
        action->setToolTip(hint);
    if (!shortcut.isEmpty())
        action->setShortcut(shortcut);
    action->setShortcutContext(Qt::WindowShortcut);
    return action;
}

// The available geometry of each screen, without the areas the desktop reserves. It is passed to
// placeOnScreens with the saved bounds.
QList<QRect> availableScreens() {
    QList<QRect> screens;
    for (const QScreen* screen : QGuiApplication::screens())
        screens << screen->availableGeometry();
    return screens;
}

// A band's control: a plain holder around one bar, as wide as the band.
QWidget* holder(QToolBar* bar, const char* name) {
    auto* widget = new QWidget;
    widget->setObjectName(QString::fromLatin1(name));
    auto* layout = new QHBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(bar);
    return widget;
}

// The bar can neither be moved nor floated, and its icons are SmallImageSize square.
QToolBar* flatBar(const char* name) {
    auto* bar = new QToolBar;
    bar->setObjectName(QString::fromLatin1(name));
    bar->setMovable(false);
    bar->setFloatable(false);
    bar->setIconSize(QSize(SmallImageSize, SmallImageSize));
    return bar;
}

// A bar of buttons only: flat and tight, so that its band is as high as its
// buttons.
QToolBar* tightBar(const char* name) {
    QToolBar* bar = flatBar(name);
    bar->setStyleSheet(QStringLiteral("QToolBar { border: 0px; padding: 0px; spacing: 0px; }"));
    bar->layout()->setContentsMargins(0, 0, 0, 0);
    return bar;
}

// The computers that refused the log-on, one a line; a scan of a large
// network may have hundreds, of which the first few are named.
QString refusalToolTip(const QStringList& computers) {
    // With 25 computers the tip has a heading, the first 20 names and "and 5 more", which makes 22
    // lines. With 20 or fewer, every name is listed and no count line is added.
    constexpr qsizetype NamedRefusals = 20;
    QStringList lines{QStringLiteral("Refused the log-on:")};
    lines << computers.mid(0, NamedRefusals);
    if (computers.size() > NamedRefusals)
        lines << QStringLiteral("and %1 more").arg(computers.size() - NamedRefusals);
    return lines.join(QLatin1Char('\n'));
}

// Why each source that left computers out did so.
QString incompleteSourceToolTip(const QStringList& reasons) {
    // The reasons come first and the closing sentence last, one a line, so two reasons give three
    // lines.
    return (reasons + QStringList{QStringLiteral("Computers they would list are missing.")})
        .join(QLatin1Char('\n'));
}

QString changesNoteText(const ChangeCounts& counts) {
    return QStringLiteral("%1 new, %2 gone").arg(counts.added).arg(counts.gone);
}

QString scanDescription(const ScanHeader& header) {
    // The start time is converted to local time in the locale's short format, and the site is
    // appended as it stands.
    return QStringLiteral("the %1 scan of %2 at %3")
        .arg(header.complete ? QStringLiteral("complete") : QStringLiteral("partial"),
             QLocale().toString(header.started.toLocalTime(), QLocale::ShortFormat), header.site);
}

} // namespace

// The hooks route the scan's progress, its errors and its end into this window. A scan error goes
// to ShowError without terminate, so it never dooms the window. An empty data home falls back to
// FileManagerEntry's default. The default ping command opens a modal TPingDlg, and selectedAddress
// is passed as a callback so the dialog reads the current selection each time it asks.
TMainForm::TMainForm(NetworkPlatform& platform, MainFormStorage storage, QWidget* parent)
    : QMainWindow(parent), m_platform(platform), m_session(platform),
      FRegistry(std::move(storage.registry)),
      m_fileManagerDataHome(storage.fileManagerDataHome.isEmpty()
                                ? FileManagerEntry::defaultDataHome()
                                : storage.fileManagerDataHome),
      m_images(loadImageList()),
      m_scan(platform, m_model,
             ScanController::Hooks{[this](int maximum) { setProgressMax(maximum); },
                                   [this](int position) { setProgressPosition(position); },
                                   [this](const QString& text) { ShowError(text, false); },
                                   [this](int resultCode) { ChildThreadTerminate(resultCode); }}),
      m_completionSound([] { QApplication::beep(); }), m_pingCommand([this](const ResultRow& row) {
          TPingDlg dialog(
              row.caption, [this] { return selectedAddress(); }, m_platform, this,
              [this](const QString& message) { showGeneralError(message); });
          dialog.exec();
      }),
      m_saveDialogs(this) {
    // Every later *FRegistry dereference depends on this: storage without a registry gets a
    // default QSettings.
    if (!FRegistry)
        FRegistry = std::make_unique<QSettings>();
    // Saving writes the current model's columns and rows for FResourceType, the type of the list
    // shown, not the combo box's current choice.
    m_saveCommands = std::make_unique<SaveCommands>(
        m_saveDialogs, [this](const QString& fileName, bool overwrite) {
            const BusyCursor busy;
            SaveReport(fileName, overwrite, FResourceType, m_model.columns(), m_model.rows());
        });
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(QString::fromLatin1(ApplicationTitle));
    setWindowIcon(QIcon(QStringLiteral(":/images/norvane.svg")));
    // These are only the starting bounds; restoreSettings may move or maximize the window.
    setGeometry(DesignBounds);
    // The model's icons are built once from the same image list the combo box uses.
    m_model.setImageList([this] {
        QList<QIcon> icons;
        for (const QPixmap& image : m_images)
            icons << QIcon(image);
        return icons;
    }());
    // The order matters: the menus use the actions, the menu bar buttons inside createCoolBar use
    // the menus, layOutWindow needs every widget built, and FormCreate needs Animate and
    // cboResource to exist.
    createActions();
    createMenus();
    createListView();
    createCoolBar();
    createStatusBar();
    layOutWindow();
    FormCreate();
    // The dispatcher emits aboutToBlock whenever it is about to wait for new events, so the action
    // state is refreshed each time the queue empties. The connection is kept so that the
    // destructor can cut it.
    m_idle = connect(QAbstractEventDispatcher::instance(thread()),
                     &QAbstractEventDispatcher::aboutToBlock, this, &TMainForm::ActionListUpdate);
    // This sets the state for the first paint, before any idle pass has run.
    ActionListUpdate();
}

TMainForm::~TMainForm() {
    // The connection is cut first so that no idle update runs on a window that is being torn down;
    // FormDestroy then saves the state.
    disconnect(m_idle);
    FormDestroy();
}

void TMainForm::setCompletionSound(CompletionSound sound) {
    m_completionSound = std::move(sound);
}

void TMainForm::setPingCommand(PingCommand command) {
    m_pingCommand = std::move(command);
}

void TMainForm::setVisible(bool visible) {
    // Once ShowError has doomed the window, every request to show it is refused; hiding still goes
    // through.
    QMainWindow::setVisible(visible && !m_doomed);
}

void TMainForm::runCommand(const std::function<void()>& command) {
    // Qt's event delivery must not be unwound by an exception: a command's
    // error ends the command here.
    try {
        command();
    } catch (const AppError& error) {
        // An AppError supplies its own message; what() of any other std::exception is decoded from
        // the local 8-bit encoding. Exceptions of other types are not caught here.
        showGeneralError(error.message());
    } catch (const std::exception& error) {
        showGeneralError(QString::fromLocal8Bit(error.what()));
    }
}

void TMainForm::showGeneralError(const QString& message) {
    showErrorBox(this, message);
}

void TMainForm::FormCreate() {
    // Errors from the start of the session pass terminate as true, so they doom the window.
    m_session.start([this](const QString& text) { ShowError(text, true); });
    // CacheAll keeps the frames once they are read, so each Go restarts the animation without
    // decoding the file again.
    m_findComp = new QMovie(QStringLiteral(":/anim/findcomp.gif"), QByteArray(), this);
    m_findComp->setCacheMode(QMovie::CacheAll);
    Animate->setMovie(m_findComp);
    fillResourceBox();
    // This must follow fillResourceBox, because the restored type is applied as an index into the
    // filled box.
    restoreSettings();
}

// Each stored value is applied only if present; an absent one keeps the state the window was built
// with. Maximizing takes precedence over the saved position. A failed read is reported last,
// through runCommand, so the values that were read still take effect before the error box appears.
void TMainForm::restoreSettings() {
    const RestoredSettings restored = Settings(*FRegistry).restore();
    if (restored.maximize())
        setWindowState(windowState() | Qt::WindowMaximized);
    else if (restored.position)
        setGeometry(placeOnScreens(*restored.position, availableScreens()));
    if (restored.resourceType) {
        // A type this program does not know scans computers.
        const int type = *restored.resourceType;
        // Item i of the box names type rtComputer + i, so a valid stored type is used directly as
        // the index.
        cboResource->setCurrentIndex(type >= rtComputer && type <= rtSharedPrinter ? type
                                                                                   : rtComputer);
    }
    if (restored.showToolBar)
        psToolBar->setHidden(!*restored.showToolBar);
    if (restored.showResourceBar)
        m_coolBar->setBandVisible(m_coolBar->bandIndexOf(ResourceBar), *restored.showResourceBar);
    if (restored.showStatusBar)
        m_statusPanels->setHidden(!*restored.showStatusBar);
    if (restored.showGridLines)
        ListView->setGridLines(*restored.showGridLines);
    // Hot tracking is switched on through its command, so that bindRowActivation moves row
    // activation to a single click. A false or absent value leaves the list as it was built.
    if (restored.showHotTrack.value_or(false))
        actHotTrackExecute();
    if (restored.showRowSelect)
        ListView->setRowSelect(*restored.showRowSelect);
    m_columnChooser->setChosen(ColumnSettings::read(*FRegistry));
    runCommand([&restored] { restored.throwIfFailed(); });
}

// Settings are saved while the registry still exists. Releasing it afterwards makes the column
// chooser's handler skip any later write. Only then is the scan stopped.
void TMainForm::FormDestroy() {
    saveState();
    FRegistry.reset();
    actStopExecute();
}

void TMainForm::saveState() {
    SettingsSnapshot snapshot;
    snapshot.minimized = isMinimized();
    snapshot.maximized = windowState().testFlag(Qt::WindowMaximized);
    snapshot.normalBounds = geometry();
    // The file manager entry is registered at exit under the running executable's path, and only
    // when it is missing.
    FileManagerEntry(m_fileManagerDataHome)
        .registerIfMissing(QCoreApplication::applicationFilePath());
    // FResourceType is the type of the last scan or recorded scan shown, which may differ from the
    // combo box's current choice.
    snapshot.resourceType = FResourceType;
    snapshot.showToolBar = !psToolBar->isHidden();
    snapshot.showResourceBar = !ResourceBar->isHidden();
    snapshot.showStatusBar = !m_statusPanels->isHidden();
    snapshot.showGridLines = ListView->gridLines();
    snapshot.showHotTrack = ListView->hotTrack();
    snapshot.showRowSelect = ListView->rowSelect();
    // A store that cannot be written keeps the previous settings; the
    // program ends either way.
    Settings(*FRegistry).save(snapshot);
}

// Each trigger calls the member handler inside runCommand, so an exception thrown by any command
// is shown and does not escape into Qt.
void TMainForm::connectCommand(QAction* action, void (TMainForm::*handler)()) {
    connect(action, &QAction::triggered, this,
            [this, handler] { runCommand([this, handler] { (this->*handler)(); }); });
}

void TMainForm::createActions() {
    actSave = makeAction(this, "actSave", "File", QStringLiteral("&Save"), QStringLiteral("Save"),
                         QKeySequence(Qt::CTRL | Qt::Key_S));
    actSaveAs = makeAction(this, "actSaveAs", "File", QStringLiteral("Save &As..."));
    actExit = makeAction(this, "actExit", "File", QStringLiteral("E&xit"));
    actToolBar = makeAction(this, "actToolBar", "View", QStringLiteral("&Standart Buttons"));
    actResourceBar = makeAction(this, "actResourceBar", "View", QStringLiteral("&Resource Bar"));
    actStatusBar = makeAction(this, "actStatusBar", "View", QStringLiteral("Status &Bar"));
    actGo = makeAction(this, "actGo", "View", QStringLiteral("&Go"), QStringLiteral("Go"));
    actStop = makeAction(this, "actStop", "View", QStringLiteral("Sto&p"), QStringLiteral("Stop"),
                         QKeySequence(Qt::Key_Escape));
    actRefresh = makeAction(this, "actRefresh", "View", QStringLiteral("&Refresh"),
                            QStringLiteral("Refresh"), QKeySequence(Qt::Key_F5));
    actFind = makeAction(this, "actFind", "Resource", QStringLiteral("&Find"),
                         QStringLiteral("Find"), QKeySequence(Qt::CTRL | Qt::Key_F));
    actPing = makeAction(this, "actPing", "Resource", QStringLiteral("P&ing"),
                         QStringLiteral("Ping"), QKeySequence(Qt::CTRL | Qt::Key_I));
    actSources = makeAction(this, "actSources", "Resource", QStringLiteral("Other &Subnets..."));
    actAbout = makeAction(this, "actAbout", "Help", QStringLiteral("&About Norvane..."));
    actHistory = makeAction(this, "actHistory", "File", QStringLiteral("&History..."));
    actChanges = makeAction(this, "actChanges", "View", QStringLiteral("&Changes..."));
    actGridLines = makeAction(this, "actGridLines", "ListView", QStringLiteral("&GridLines"), {},
                              QKeySequence(Qt::CTRL | Qt::Key_G));
    actHotTrack = makeAction(this, "actHotTrack", "ListView", QStringLiteral("&HotTrack"), {},
                             QKeySequence(Qt::CTRL | Qt::Key_H));
    actRowSelect = makeAction(this, "actRowSelect", "ListView", QStringLiteral("Ro&wSelect"), {},
                              QKeySequence(Qt::CTRL | Qt::Key_R));
    // The checked state of these actions is synced again by ActionListUpdate and by their own
    // handlers.
    for (QAction* check :
         {actToolBar, actResourceBar, actStatusBar, actGridLines, actHotTrack, actRowSelect})
        check->setCheckable(true);
    // The three bars are visible when first built, so their actions start checked.
    for (QAction* visible : {actToolBar, actResourceBar, actStatusBar})
        visible->setChecked(true);

    // Pairs each action with its tool bar image index.
    const std::pair<QAction*, int> images[] = {{actSave, tbSave},       {actStop, tbStop},
                                               {actRefresh, tbRefresh}, {actFind, tbFind},
                                               {actPing, tbPing},       {actGo, tbGo}};
    for (const auto& [action, image] : images) {
        action->setIcon(loadToolBarIcon(image));
        // The menus show captions only.
        action->setIconVisibleInMenu(false);
    }

    // Added to the window, every shortcut reaches its command from any
    // control of the window.
    addActions({actSave, actSaveAs, actExit, actToolBar, actResourceBar, actStatusBar, actGo,
                actStop, actRefresh, actFind, actPing, actSources, actAbout, actGridLines,
                actHotTrack, actRowSelect, actHistory, actChanges});

    connectCommand(actSave, &TMainForm::actSaveExecute);
    connectCommand(actSaveAs, &TMainForm::actSaveAsExecute);
    connectCommand(actExit, &TMainForm::actExitExecute);
    connectCommand(actToolBar, &TMainForm::actToolBarExecute);
    connectCommand(actResourceBar, &TMainForm::actResourceBarExecute);
    connectCommand(actStatusBar, &TMainForm::actStatusBarExecute);
    connectCommand(actGo, &TMainForm::actGoExecute);
    connectCommand(actStop, &TMainForm::actStopExecute);
    connectCommand(actRefresh, &TMainForm::actRefreshExecute);
    connectCommand(actFind, &TMainForm::actFindExecute);
    connectCommand(actPing, &TMainForm::actPingExecute);
    connectCommand(actSources, &TMainForm::actSourcesExecute);
    connectCommand(actAbout, &TMainForm::actAboutExecute);
    connectCommand(actHistory, &TMainForm::actHistoryExecute);
    connectCommand(actChanges, &TMainForm::actChangesExecute);
    connectCommand(actGridLines, &TMainForm::actGridLinesExecute);
    connectCommand(actHotTrack, &TMainForm::actHotTrackExecute);
    connectCommand(actRowSelect, &TMainForm::actRowSelectExecute);
}

// The Toolbars menu is a child of View and is shown as its submenu.
void TMainForm::createMenus() {
    const auto menu = [this](const char* name, const QString& title, QWidget* parent) {
        auto* created = new QMenu(title, parent);
        created->setObjectName(QString::fromLatin1(name));
        return created;
    };
    mnuFile = menu("mnuFile", QStringLiteral("&File"), this);
    mnuFile->addActions({actSave, actSaveAs});
    mnuFile->addSeparator();
    mnuFile->addAction(actHistory);
    mnuFile->addSeparator();
    mnuFile->addAction(actExit);

    mnuView = menu("mnuView", QStringLiteral("&View"), this);
    mnuToolbars = menu("mnuToolbars", QStringLiteral("&Toolbars"), mnuView);
    mnuToolbars->addActions({actToolBar, actResourceBar});
    mnuView->addMenu(mnuToolbars);
    mnuView->addAction(actStatusBar);
    mnuView->addSeparator();
    mnuView->addActions({actGridLines, actHotTrack, actRowSelect});
    mnuView->addSeparator();
    mnuView->addActions({actGo, actStop, actRefresh});
    mnuView->addSeparator();
    mnuView->addAction(actChanges);

    mnuResource = menu("mnuResource", QStringLiteral("&Resource"), this);
    mnuResource->addActions({actFind, actPing});
    mnuResource->addSeparator();
    mnuResource->addAction(actSources);
    // The scan log-on's forget action is shown under Resource.
    mnuResource->addAction(m_scanLogOn->forgetAction());

    mnuHelp = menu("mnuHelp", QStringLiteral("&Help"), this);
    mnuHelp->addAction(actAbout);

    // Separators are kept even where they would otherwise collapse, so each group always stays
    // visibly apart.
    for (QMenu* each : {mnuFile, mnuView, mnuToolbars, mnuResource, mnuHelp})
        each->setSeparatorsCollapsible(false);
}

void TMainForm::createListView() {
    ListView = new ResourceListView;
    ListView->setObjectName(QStringLiteral("ListView"));
    ListView->setModel(&m_model);

    PopupMenu = new QMenu(this);
    PopupMenu->setObjectName(QStringLiteral("PopupMenu"));
    PopupMenu->addActions({actGridLines, actHotTrack, actRowSelect});
    ListView->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(ListView, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { PopupMenu->popup(ListView->viewport()->mapToGlobal(at)); });

    // Each change of the chosen columns is written at once while the registry exists; after
    // FormDestroy it is dropped.
    m_columnChooser = new ColumnChooser(ListView->horizontalHeader(), &m_model, this);
    connect(m_columnChooser, &ColumnChooser::chosenChanged, this,
            [this](const ColumnSettings& chosen) {
                if (FRegistry)
                    chosen.write(*FRegistry);
            });

    // Return in the list acts the same as activating a row.
    connect(ListView, &ResourceListView::returnPressed, this, &TMainForm::ListViewDblClick);
    bindRowActivation();
    // Sorting by column click is detached while a scan fills the list (actGoExecute) and attached
    // again in ChildThreadTerminate.
    attachColumnClick(true);
}

// Adds four bands in order: the menu bar, the animation, the tool bar and the resource bar, which
// carries a caption. The splitter is made for the cool bar and placed under it by layOutWindow.
void TMainForm::createCoolBar() {
    m_coolBar = new CoolBar;
    m_coolBar->setObjectName(QStringLiteral("CoolBar"));
    createMenuBar();
    m_coolBar->addBand(psMenuBar, {false, false, BandMinHeight, 0, MenuBandWidth, {}});

    Animate = new QLabel;
    Animate->setObjectName(QStringLiteral("Animate"));
    Animate->setFixedSize(AnimationSize);
    Animate->setAutoFillBackground(true);
    QPalette black = Animate->palette();
    black.setColor(QPalette::Window, Qt::black);
    Animate->setPalette(black);
    m_coolBar->addBand(
        Animate, {false, true, BandMinHeight, AnimationSize.width(), AnimationSize.width(), {}});

    createToolBar();
    m_coolBar->addBand(psToolBar, {true, false, BandMinHeight, 0, ToolBandWidth, {}});

    createResourceBar();
    m_coolBar->addBand(ResourceBar, {true, false, BandMinHeight, 0, ToolBandWidth,
                                     QStringLiteral("Network resource")});

    Splitter = new CoolBarSplitter(m_coolBar);
    Splitter->setObjectName(QStringLiteral("Splitter"));
}

// Needs the menus from createMenus: each button opens the menu it is given. The button bar is
// wrapped in a holder so that it fills its band.
void TMainForm::createMenuBar() {
    m_menuButtons = tightBar("MenuBar");
    m_menuButtons->setToolButtonStyle(Qt::ToolButtonTextOnly);
    const auto button = [this](const char* name, const QString& caption, QMenu* menu) {
        auto* created = new MenuBarButton(caption, menu, m_menuButtons);
        created->setObjectName(QString::fromLatin1(name));
        created->setFixedHeight(MenuButtonHeight);
        created->setMaximumWidth(MenuButtonMaxWidth);
        m_menuButtons->addWidget(created);
        return created;
    };
    btnFile = button("btnFile", QStringLiteral("&File"), mnuFile);
    btnView = button("btnView", QStringLiteral("&View"), mnuView);
    btnResource = button("btnResource", QStringLiteral("&Resource"), mnuResource);
    btnHelp = button("btnHelp", QStringLiteral("&Help"), mnuHelp);
    psMenuBar = holder(m_menuButtons, "psMenuBar");
}

// The button widgets that the bar creates for the actions are named so that they can be found by
// name.
void TMainForm::createToolBar() {
    ToolBar = tightBar("ToolBar");
    ToolBar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    const auto button = [this](QAction* action, const char* name) {
        ToolBar->addAction(action);
        ToolBar->widgetForAction(action)->setObjectName(QString::fromLatin1(name));
    };
    button(actSave, "btnSave");
    ToolBar->addSeparator();
    button(actStop, "btnStop");
    button(actRefresh, "btnRefresh");
    ToolBar->addSeparator();
    button(actFind, "btnFind");
    button(actPing, "btnPing");
    psToolBar = holder(ToolBar, "psToolBar");
}

// A resize of the bar reaches eventFilter, which refits the combo box's width, and Return in the
// combo box triggers Go.
void TMainForm::createResourceBar() {
    ResourceBar = flatBar("ResourceBar");
    ResourceBar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // The box and the button fill the bar exactly: no margins, a 2-pixel gap.
    ResourceBar->layout()->setContentsMargins(0, 0, 0, 0);
    ResourceBar->layout()->setSpacing(ResourceBoxGap);
    cboResource = new ResourceComboBox(m_images, ResourceBar);
    cboResource->setObjectName(QStringLiteral("cboResource"));
    ResourceBar->addWidget(cboResource);
    btnGo = new QToolButton(ResourceBar);
    btnGo->setObjectName(QStringLiteral("btnGo"));
    btnGo->setDefaultAction(actGo);
    // setDefaultAction takes the action's caption "&Go", so the text is set afterwards to the
    // plain "Go".
    btnGo->setText(QStringLiteral("Go"));
    btnGo->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    btnGo->setAutoRaise(true);
    btnGo->setFixedWidth(ResourceBarButtonWidth);
    ResourceBar->addWidget(btnGo);
    ResourceBar->installEventFilter(this);
    connect(cboResource, &ResourceComboBox::returnPressed, actGo, &QAction::trigger);
}

void TMainForm::createStatusBar() {
    m_statusPanels = new StatusPanels;
    // The progress bar belongs to the status panels; only a pointer to it is kept here.
    ProgressBar = m_statusPanels->progressBar();
}

// Of the four stacked widgets, only the list view has a stretch factor, so it takes all the extra
// height.
void TMainForm::layOutWindow() {
    auto* central = new QWidget;
    central->setObjectName(QStringLiteral("ClientArea"));
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_coolBar);
    layout->addWidget(Splitter);
    layout->addWidget(ListView, 1);
    layout->addWidget(m_statusPanels);
    setCentralWidget(central);
    ListView->setFocus();
}

// Item order follows the type order, which is what resourceTypeFromIndex and restoreSettings rely
// on.
void TMainForm::fillResourceBox() {
    for (int type = rtComputer; type <= rtSharedPrinter; ++type)
        cboResource->addItem(resourceTypePlural(static_cast<TResourceType>(type)));
    cboResource->setCurrentIndex(0);
}

// Only resizes of the resource bar are acted on; every event still goes on to the base filter.
bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ResourceBar && event->type() == QEvent::Resize)
        fitResourceBox();
    return QMainWindow::eventFilter(watched, event);
}

void TMainForm::fitResourceBox() {
    // ResourceBarResize derives the combo box's width from the bar's width.
    cboResource->setFixedWidth(ResourceBarResize(ResourceBar->width()));
}

QString TMainForm::statusNote() const {
    return m_statusPanels->panel1Text();
}

QString TMainForm::statusNoteToolTip() const {
    return m_statusPanels->panel1ToolTip();
}

QString TMainForm::statusText() const {
    return m_statusPanels->panel0Text();
}

// True from showUpdating(true) until showUpdating(false) at the scan's end.
bool TMainForm::statusShowsUpdating() const {
    return m_statusPanels->panel0OwnerDrawn();
}

// Showing the window starts a scan; a show the system makes by itself, such as a restore from
// minimized, does not.
void TMainForm::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // A window restored from minimized is not shown anew.
    if (!event->spontaneous())
        runCommand([this] { actGoExecute(); });
}

// The animation runs from actGoExecute until ChildThreadTerminate, so this doubles as the test for
// a running scan.
bool TMainForm::animationPlaying() const {
    return m_findComp->state() == QMovie::Running;
}

// Everything is derived afresh from the widgets and the model. Save and Save As are disabled while
// a scan runs. Find needs at least one row, Changes needs a comparison result, and Ping needs a
// selected row that shows a computer.
void TMainForm::ActionListUpdate() {
    actSave->setEnabled(!animationPlaying());
    actSaveAs->setEnabled(actSave->isEnabled());
    actToolBar->setChecked(!psToolBar->isHidden());
    actResourceBar->setChecked(!ResourceBar->isHidden());
    actStatusBar->setChecked(!m_statusPanels->isHidden());
    actFind->setEnabled(m_model.rowCount() != 0);
    actChanges->setEnabled(m_changes.has_value());
    const int row = selectedRow();
    actPing->setEnabled(row >= 0 && m_model.row(row).image == imgComputer);
    actGridLines->setChecked(ListView->gridLines());
    actHotTrack->setChecked(ListView->hotTrack());
    actRowSelect->setChecked(ListView->rowSelect());
}

// The busy cursor pushed here is popped in ChildThreadTerminate. Clearing the notes and detaching
// sorting stops the old list's annotations and column clicks from applying to the list being
// filled. The store settings are read now, so that the recording at the scan's end uses the same
// location as the scan.
void TMainForm::actGoExecute() {
    actStopExecute();
    QApplication::setOverrideCursor(Qt::BusyCursor);
    m_findComp->start();
    FResourceType = resourceTypeFromIndex(cboResource->currentIndex());
    showUpdating(true);
    // Store answers capture this serial. If Go runs while a comparison started at serial 4 is
    // pending, the serial becomes 5 and that answer is dropped.
    ++m_listSerial;
    m_changes.reset();
    m_shownScan = 0;
    m_refusalNote.clear();
    m_refusalToolTip.clear();
    m_sourceNote.clear();
    m_sourceToolTip.clear();
    m_listNote.clear();
    m_listToolTip.clear();
    m_recordNote.clear();
    m_recordToolTip.clear();
    updateStatusNote();
    attachColumnClick(false);
    m_scanStarted = QDateTime::currentDateTimeUtc();
    m_storeSettings = StoreSettings::read(*FRegistry);
    ScanInputs inputs = m_session.scanInputs(FResourceType);
    inputs.sources = SourceSettings::read(*FRegistry).options();
    // The walk starts while the UI thread lets a large list go: its rows
    // reach the model only once the event loop runs, after the clearing.
    m_scan.start(inputs);
    m_model.clear();
    // The columns are reset after the model is cleared, to the captions of the type just chosen.
    resetColumns();
    // Save must not run on a list that is being filled, not even for a key
    // press that arrives before the next idle update.
    ActionListUpdate();
}

void TMainForm::actStopExecute() {
    m_scan.stop();
}

void TMainForm::actRefreshExecute() {
    actGoExecute();
}

void TMainForm::actSaveExecute() {
    m_saveCommands->actSaveExecute();
}

void TMainForm::actSaveAsExecute() {
    m_saveCommands->actSaveAsExecute();
}

void TMainForm::actExitExecute() {
    close();
}

// Toggles the holder widget; ActionListUpdate brings the check mark in line.
void TMainForm::actToolBarExecute() {
    psToolBar->setHidden(!psToolBar->isHidden());
}

// The resource bar is toggled through its band, so the cool bar lays out its other bands again.
void TMainForm::actResourceBarExecute() {
    const int band = m_coolBar->bandIndexOf(ResourceBar);
    m_coolBar->setBandVisible(band, !m_coolBar->isBandVisible(band));
}

void TMainForm::actStatusBarExecute() {
    m_statusPanels->setHidden(!m_statusPanels->isHidden());
}

// The find dialog works on the list view through an adapter and keeps its own values in the
// registry.
void TMainForm::actFindExecute() {
    ItemViewResourceList list(ListView);
    TFindDlg dialog(list, *FRegistry, this,
                    [this](const QString& message) { showGeneralError(message); });
    dialog.exec();
}

void TMainForm::actSourcesExecute() {
    TSourcesDlg dialog(*FRegistry, this);
    dialog.exec();
}

void TMainForm::actAboutExecute() {
    TAboutBox dialog(this);
    dialog.exec();
}

// Sorting is reset because the new rows are in scan order. The count in panel 0 is joined by notes
// on refused log-ons and on sources that left computers out. The sound plays only for a completed
// scan. A scan is recorded and compared when it completed or found any rows, so a stopped scan
// with an empty list leaves the store alone. The animation and the busy cursor pushed by
// actGoExecute end here.
void TMainForm::ChildThreadTerminate(int resultCode) {
    FSortColumn = 0;
    FSortAscending = true;
    ProgressBar->setValue(0);
    showUpdating(false);
    m_statusPanels->setPanel0Text(foundCountText(m_model.rowCount(), FResourceType));
    // The count alone would make a list with holes look complete.
    const QStringList& refused = m_scan.logOnRefusals();
    m_refusalNote = refused.isEmpty() ? QString() : logOnRefusalText(refused.size());
    m_refusalToolTip = refused.isEmpty() ? QString() : refusalToolTip(refused);
    const QStringList& incomplete = m_scan.incompleteSources();
    m_sourceNote = incomplete.isEmpty() ? QString() : incompleteSourceText(incomplete.size());
    m_sourceToolTip = incomplete.isEmpty() ? QString() : incompleteSourceToolTip(incomplete);
    updateStatusNote();
    attachColumnClick(true);
    if (resultCode == ScanCompleted && m_completionSound)
        m_completionSound();
    if (resultCode == ScanCompleted || m_model.rowCount() != 0) {
        const ScanHeader header{.started = m_scanStarted,
                                .site = siteOf(m_storeSettings),
                                .resourceType = FResourceType,
                                .complete = resultCode == ScanCompleted};
        // One copy of the rows for the recording and the comparison, which
        // read the records off the UI thread.
        const auto rows = std::make_shared<const ResultRows>(m_model.rows());
        // The failure callback may run on another thread, so its work is queued back onto this
        // window's thread. There the serial check drops the note if a newer list is shown by then.
        m_archiver.record(m_storeSettings, header, rows,
                          [this, serial = m_listSerial](const QString& reason) {
                              QMetaObject::invokeMethod(
                                  this,
                                  [this, serial, reason] {
                                      if (serial != m_listSerial)
                                          return;
                                      m_recordNote = notRecordedText();
                                      m_recordToolTip = reason;
                                      updateStatusNote();
                                      emit recordingFailed();
                                  },
                                  Qt::QueuedConnection);
                          });
        findChanges(header, rows);
    }
    m_findComp->stop();
    QApplication::restoreOverrideCursor();
    ActionListUpdate();
    emit scanCompleted(resultCode);
}

// The store is opened off the UI thread. If no store exists yet, the answer is an empty result
// with no changes; any other store error arrives as answer.error. For each new row, the address of
// its computer or share record becomes a key, and the model marks new rows by these keys.
void TMainForm::findChanges(const ScanHeader& header,
                            const std::shared_ptr<const ResultRows>& rows) {
    const int serial = m_listSerial;
    using Found = std::pair<std::optional<PreviousScanChanges>, std::unordered_set<const void*>>;
    // The rows are shared with the list: their records name the new rows
    // however the list is sorted meanwhile.
    m_storeJobs.run<Found>(
        this,
        [settings = m_storeSettings, header, rows] {
            settings.checkLocation();
            std::unique_ptr<ScanStore> store;
            try {
                store = ScanStore::openToRead(settings.location);
            } catch (const StoreError& error) {
                // No store yet: no scan to compare with.
                if (error.kind() == StoreError::Kind::NotThere)
                    return Found{};
                throw;
            }
            Found found{changesSincePrevious(*store, header, *rows), {}};
            if (found.first) {
                // newRows are indices into the copy taken when the scan ended, so they stay valid
                // even if the list is sorted meanwhile.
                for (std::size_t row : found.first->newRows) {
                    const ResultRow& shown = (*rows)[row];
                    found.second.insert(shown.computer
                                            ? static_cast<const void*>(shown.computer.get())
                                            : static_cast<const void*>(shown.share.get()));
                }
            }
            return found;
        },
        [this, serial](const StoreAnswer<Found>& answer) {
            // Only the list that asked may show the result; changesShown is emitted just for that
            // list.
            if (serial != m_listSerial)
                return;
            if (answer.result)
                showChanges(answer.result->first, answer.result->second);
            else
                qWarning("norvane: the scan was not compared with the previous one: %s",
                         qPrintable(answer.error));
            emit changesShown();
        });
}

// With no previous scan, only the empty result is kept: nothing is marked and no note is added.
// Otherwise the note reads, for example, "3 new, 1 gone, 2 not looked for", and the tool tip names
// the earlier scan and the sources this scan did not read.
void TMainForm::showChanges(const std::optional<PreviousScanChanges>& changes,
                            const std::unordered_set<const void*>& newRecords) {
    m_changes = changes;
    if (!changes)
        return;
    m_model.setNewRecords(newRecords);
    m_listNote = changesNoteText(changes->counts());
    m_listToolTip = QStringLiteral("Since %1; View > Changes... lists them")
                        .arg(scanDescription(changes->previous.header));
    if (const NotLookedFor& unread = changes->notLookedFor; unread.computers > 0) {
        m_listNote += QStringLiteral(", %1 not looked for").arg(unread.computers);
        m_listToolTip += QStringLiteral("\n%1 computer(s) of that scan are not counted as gone: "
                                        "this scan did not read %2, which found them.")
                             .arg(unread.computers)
                             .arg(foundByNames(unread.sources).join(QStringLiteral(", ")));
    }
    updateStatusNote();
    ActionListUpdate();
}

// Notes are taken in a fixed order: sources, refusals, the list, then recording. Empty notes are
// skipped. A refusal note and "3 new, 1 gone" give "refusal; 3 new, 1 gone", with their tips
// separated by a blank line.
void TMainForm::updateStatusNote() {
    QStringList notes;
    QStringList tips;
    for (const auto& [note, tip] :
         {std::pair{m_sourceNote, m_sourceToolTip}, std::pair{m_refusalNote, m_refusalToolTip},
          std::pair{m_listNote, m_listToolTip}, std::pair{m_recordNote, m_recordToolTip}}) {
        if (note.isEmpty())
            continue;
        notes << note;
        tips << tip;
    }
    m_statusPanels->setPanel1Note(notes.join(QStringLiteral("; ")),
                                  tips.join(QStringLiteral("\n\n")));
}

// A guard for when no comparison result is kept.
void TMainForm::actChangesExecute() {
    if (!m_changes)
        return;
    TChangesDlg dialog(*m_changes, this);
    dialog.exec();
}

// The dialog is made on the heap and tracked by a QPointer: the store's answer may arrive after
// the delete below, or after the dialog has been destroyed while it ran. A scan is loaded only
// when the dialog was accepted and it named a scan other than 0.
void TMainForm::actHistoryExecute() {
    // The dialog may close before the store has answered.
    QPointer<THistoryDlg> dialog = new THistoryDlg(this);
    m_storeJobs.run<std::vector<StoredScan>>(
        this,
        [settings = StoreSettings::read(*FRegistry)] {
            settings.checkLocation();
            return ScanStore::openToRead(settings.location)->scans();
        },
        [this, dialog](const StoreAnswer<std::vector<StoredScan>>& answer) {
            if (!dialog)
                return;
            if (answer.result)
                dialog->setScans(*answer.result);
            else
                dialog->setError(answer.error);
            emit historyListed(dialog);
        });
    const bool chosen = dialog->exec() == QDialog::Accepted;
    const qint64 id = dialog ? dialog->chosenScan() : 0;
    delete dialog;
    if (chosen && id != 0)
        loadRecordedScan(id);
}

// Stops any scan and raises the serial, so answers for the previous list are dropped. This answer
// is also dropped if another list or a new scan has begun before it arrives. A load error is shown
// in a box.
void TMainForm::loadRecordedScan(qint64 id) {
    actStopExecute();
    const int serial = ++m_listSerial;
    m_storeJobs.run<ScanContents>(
        this,
        [settings = StoreSettings::read(*FRegistry), id] {
            settings.checkLocation();
            return ScanStore::openToRead(settings.location)->load(id);
        },
        [this, serial, id](const StoreAnswer<ScanContents>& answer) {
            if (serial != m_listSerial || isScanning())
                return;
            if (answer.result)
                showRecordedScan(id, *answer.result);
            else
                showGeneralError(answer.error);
            emit recordedScanShown();
        });
}

// Replaces the list with the stored rows and takes the type from the scan's header. m_shownScan
// keeps the id, and the changes are cleared because no comparison is made for a recorded scan.
void TMainForm::showRecordedScan(qint64 id, const ScanContents& scan) {
    const BusyCursor busy;
    FResourceType = scan.header.resourceType;
    FSortColumn = 0;
    FSortAscending = true;
    m_changes.reset();
    m_shownScan = id;
    resetColumns();
    m_model.setRows(rowsOfScan(scan));
    m_statusPanels->setPanel0Text(foundCountText(m_model.rowCount(), FResourceType));
    m_refusalNote.clear();
    m_refusalToolTip.clear();
    m_sourceNote.clear();
    m_sourceToolTip.clear();
    // The panel is narrow: the tool tip says which scan.
    m_listNote = QStringLiteral("Recorded scan");
    m_listToolTip =
        QStringLiteral("The list shows %1; Go scans anew").arg(scanDescription(scan.header));
    updateStatusNote();
    ActionListUpdate();
}

// Setting the flag first makes ShowError suppress its boxes while the program quits.
void TMainForm::closeUnattended() {
    m_unattended = true;
    QCoreApplication::quit();
}

// Shows a modal critical box. With terminate set, the window is doomed, and setVisible then
// refuses to show it.
void TMainForm::ShowError(const QString& text, bool terminate) {
    // Nobody is there to press OK: the scan's error is answered at once.
    if (m_unattended)
        return;
    showMessageBox(this, QMessageBox::Critical, text, QStringLiteral("ErrorBox"));
    // No quit request is posted here: it would also end the event loop of
    // the next start-up box. The program's entry ends a doomed run instead.
    if (terminate)
        m_doomed = true;
}

void TMainForm::setProgressMax(int maximum) {
    // A range of 0..0 would make the bar show a busy animation instead of
    // an empty bar; 0..1 looks the same as an empty range.
    ProgressBar->setRange(0, maximum > 0 ? maximum : 1);
}

void TMainForm::setProgressPosition(int position) {
    ProgressBar->setValue(position);
}

// Panel 0 is drawn by its owner while the list updates.
void TMainForm::showUpdating(bool updating) {
    m_statusPanels->setPanel0OwnerDrawn(updating);
}

// Captions follow FResourceType, and optional columns get a width of their own.
void TMainForm::resetColumns() {
    m_model.setColumns(columnCaptions(FResourceType));
    for (int column = 0; column < m_model.columnCount(); ++column)
        ListView->horizontalHeader()->resizeSection(
            column, m_model.optionalColumnAt(column) ? OptionalColumnWidth : ColumnWidth);
}

// Disconnecting first means two calls with true leave a single connection, and false leaves none.
void TMainForm::attachColumnClick(bool attached) {
    disconnect(m_columnClick);
    if (attached)
        m_columnClick = connect(ListView->horizontalHeader(), &QHeaderView::sectionClicked, this,
                                &TMainForm::ListViewColumnClick);
}

// A click on a new column sorts it ascending and clears the old column's arrow; a second click on
// the same column sorts it descending. For example, from column 0 ascending, clicking column 2
// sorts 2 ascending and stores column 2 with the direction set to descending; clicking 2 again
// sorts it descending.
void TMainForm::ListViewColumnClick(int column) {
    if (column != FSortColumn) {
        FSortAscending = true;
        m_model.setHeaderImage(FSortColumn, imgNone);
    }
    m_model.setHeaderImage(column, FSortAscending ? imgSortUp : imgSortDown);
    // Optional columns are compared by their text through the collator; other columns by
    // sortArgument for the current resource type.
    if (const auto optional = m_model.optionalColumnAt(column)) {
        m_model.reorder(sortedRowOrderByText(
            m_model.rows(),
            [this, optional](const ResultRow& row) { return m_model.optionalText(row, *optional); },
            FSortAscending, m_collator));
    } else {
        m_model.reorder(sortedRowOrder(m_model.rows(), sortArgument(column), FResourceType,
                                       FSortAscending, m_collator));
    }
    FSortAscending = !FSortAscending;
    FSortColumn = column;
}

// With hot tracking on, a single click activates a row; otherwise it takes a double-click. Only
// one of the two connections exists at a time.
void TMainForm::bindRowActivation() {
    disconnect(m_rowActivation);
    m_rowActivation = ListView->hotTrack() ? connect(ListView, &QAbstractItemView::clicked, this,
                                                     &TMainForm::ListViewDblClick)
                                           : connect(ListView, &QAbstractItemView::doubleClicked,
                                                     this, &TMainForm::ListViewDblClick);
}

void TMainForm::ListViewDblClick() {
    // The click may have changed the selection since the last idle update.
    ActionListUpdate();
    // Activating a row pings only when the selected row shows a computer.
    if (actPing->isEnabled())
        actPing->trigger();
}

// Nothing happens without a selected row or with an empty command.
void TMainForm::actPingExecute() {
    const int row = selectedRow();
    if (row < 0 || !m_pingCommand)
        return;
    m_pingCommand(m_model.row(row));
}

// The list's selection is clamped to the model's rows; -1 means none.
int TMainForm::selectedRow() const {
    const int row = ListView->selectedRow();
    return row >= 0 && row < m_model.rowCount() ? row : -1;
}

// The IP cell of the selected row, or an empty string when no row is selected.
QString TMainForm::selectedAddress() const {
    const int row = selectedRow();
    if (row < 0)
        return {};
    return cellText(m_model.row(row), ComputerColumn::Ip);
}

void TMainForm::actGridLinesExecute() {
    // Each of these toggles flips the list's own state, then copies it to the check mark.
    ListView->setGridLines(!ListView->gridLines());
    actGridLines->setChecked(ListView->gridLines());
}

void TMainForm::actHotTrackExecute() {
    ListView->setHotTrack(!ListView->hotTrack());
    bindRowActivation();
    actHotTrack->setChecked(ListView->hotTrack());
}

void TMainForm::actRowSelectExecute() {
    ListView->setRowSelect(!ListView->rowSelect());
    actRowSelect->setChecked(ListView->rowSelect());
}

} // namespace norvane
