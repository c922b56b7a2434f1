// The main window over the scripted network: columns, rows, the count text,
// the completion sound, restarting and stopping scans, sorting by a column
// and row activation.

#include "TestWindow.h"
#include "dialogs/TPingDlg.h"
#include "store/ScanStore.h"
#include "widgets/ImageList.h"
#include "widgets/ResourceComboBox.h"
#include "widgets/ResourceListView.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMovie>
#include <QPointer>
#include <QProgressBar>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <atomic>
#include <latch>
#include <memory>
#include <set>
#include <thread>

using namespace norvane;
using namespace norvane::test;
using namespace std::chrono_literals;

namespace {

// How long any way of ending a scan may take, whatever the network does.
constexpr qint64 StopBoundMs = 250;

// The shared window fixture with the list helpers these tests use.
struct ListWindow : Window {
    // Walks the form's model rather than the view, so the list shows the order the model holds
    // after a sort or a new scan; an empty model gives an empty list.
    QStringList captions() const {
        QStringList list;
        for (const ResultRow& row : form->model().rows())
            list << row.caption;
        return list;
    }
    // Header clicks and section geometry in these tests all go through this header of the list
    // view.
    QHeaderView* header() const { return parts(*form).listView->horizontalHeader(); }
    // Presses 10 pixels right of the section's left edge, halfway down the header, in viewport
    // coordinates, so the position stays right when the header is scrolled.
    void clickHeader(int column) const {
        QTest::mouseClick(
            header()->viewport(), Qt::LeftButton, {},
            QPoint(header()->sectionViewportPosition(column) + 10, header()->height() / 2));
    }
    // Centre of the row's first cell in viewport coordinates, where the mouse events for that row
    // are sent.
    QPoint rowCentre(int row) const {
        return parts(*form).listView->visualRect(form->model().index(row, 0)).center();
    }
};

// Builds an expected row from a Latin-1 caption, an image index and the sub-items in column order.
ResultRow row(const char* caption, int image, QStringList subItems) {
    return {QString::fromLatin1(caption), image, std::move(subItems)};
}

} // namespace

// Each private slot is a test that QTest runs in order; a slot ending in _data fills the rows that
// the slot of the same name then runs once per row.
class TestMainForm : public QObject {
    Q_OBJECT
private slots:
    void columnsPerType_data();
    void columnsPerType();
    void rowsInOrder_data();
    void rowsInOrder();
    void countTextAndSound_data();
    void countTextAndSound();
    void stopServesTheErrorBox();
    void goDuringScanRestarts();
    void manyGoPresses();
    void columnClicksIgnoredDuringScan();
    void ipSortAndDirection();
    void sortsSharesByGroupAsText();
    void activation_data();
    void activation();
    void hotTrackSelectsRowUnderPointer();
    void pingOpensTheDialogForTheRow();
    void progressDuringAScan();
    void closedResourceBoxShowsFocusOnlyWithIt();
    void windowClosedDuringScan();
    void finishedScansAreRecorded();
    void stopsAreQuickWhileAHostHangs_data();
    void stopsAreQuickWhileAHostHangs();
    void windowClosedDuringSound();
    void tenThousandRows();
    void firstRunShowsEveryColumn();
    void optionalColumnsChosenFromTheHeader();
};

// The index is the resource box's entry; -1 leaves nothing selected, and that still scans
// computers. On the small network there are 5 computers, 2 shared folders and 1 shared printer.
void TestMainForm::columnsPerType_data() {
    QTest::addColumn<int>("index");
    QTest::addColumn<QStringList>("columns");
    QTest::addColumn<QString>("count");
    const QStringList computers = {"Name", "IP Address", "Group", "Comment", "MAC Address"};
    const QStringList shares = {"Name", "Group", "Comment"};
    QTest::newRow("computers") << 0 << computers << "5 Computer(s) found";
    QTest::newRow("shared folders") << 1 << shares << "2 Shared folder(s) found";
    QTest::newRow("shared printers") << 2 << shares << "1 Shared printer(s) found";
    QTest::newRow("no selection scans computers") << -1 << computers << "5 Computer(s) found";
}

void TestMainForm::columnsPerType() {
    QFETCH(int, index);
    QFETCH(QStringList, columns);
    QFETCH(QString, count);
    // Each data row gets a new fixture, so nothing carries over from the row before.
    ListWindow w;
    buildSmallNetwork(w.fake);
    w.create();
    QVERIFY(w.showAndWait());
    // The box offers exactly three resource types, and the third is the printers.
    QCOMPARE(parts(*w.form).cboResource->count(), 3);
    QCOMPARE(parts(*w.form).cboResource->itemText(2), QStringLiteral("Shared printers"));
    parts(*w.form).cboResource->setCurrentIndex(index);
    // Showing the window already scanned the type that was picked first; Go is what scans the type
    // chosen just now.
    parts(*w.form).actGo->trigger();
    QVERIFY(w.waitIdle());
    QCOMPARE(w.form->model().columns(), columns);
    for (int c = 0; c < columns.size(); ++c) {
        QCOMPARE(w.form->model().headerData(c, Qt::Horizontal, Qt::DisplayRole).toString(),
                 columns[c]);
        // Every one of the list's own columns starts at the same fixed width.
        QCOMPARE(w.header()->sectionSize(c), ColumnWidth);
    }
    QCOMPARE(w.form->statusText(), count);
}

// Rows in the order the walk finds them: workgroup by workgroup, then computer by computer. A
// computer whose name does not resolve gets the unresolved image and both placeholders.
void TestMainForm::rowsInOrder_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<ResultRows>("rows");
    const QString noIp = QString::fromLatin1(NoIpAddress);
    const QString noMac = QString::fromLatin1(NoMacAddress);
    QTest::newRow("computers")
        << 0
        << ResultRows{
               row("\\\\ALPHA", imgComputer,
                   {"10.0.0.12", "WG1", "Main server", "00-0A-5E-1F-C2-9B"}),
               row("\\\\beta", imgUnresolvedComputer, {noIp, "WG1", "no name", noMac}),
               row("\\\\GAMMA", imgComputer, {"192.168.1.2", "WG1", "Print host", noMac}),
               row("\\\\DELTA", imgComputer, {"10.0.0.5", "WG2", "", "02-00-00-00-00-01"}),
               row("\\\\alpha", imgUnresolvedComputer, {noIp, "WG2", "", noMac}),
           };
    // Share rows have just two sub-items, the group and the comment, because the share columns are
    // Name, Group and Comment.
    QTest::newRow("shared folders")
        << 1
        << ResultRows{row("\\\\ALPHA\\Public", imgSharedFolder, {"WG1", "Public files"}),
                      row("\\\\DELTA\\Docs", imgSharedFolder, {"WG2", ""})};
    QTest::newRow("shared printers")
        << 2 << ResultRows{row("\\\\ALPHA\\Laser", imgSharedPrinter, {"WG1", "Second floor"})};
}

void TestMainForm::rowsInOrder() {
    QFETCH(int, type);
    QFETCH(ResultRows, rows);
    ListWindow w;
    buildSmallNetwork(w.fake);
    w.create();
    // The type is set before the window is shown, so the scan that showing starts covers it.
    parts(*w.form).cboResource->setCurrentIndex(type);
    QVERIFY(w.showAndWait());
    QCOMPARE(w.form->model().rows(), rows);
    // The view shows the caption, then the sub-items, column by column;
    // the optional columns follow the list's own.
    const QAbstractItemModel* view = parts(*w.form).listView->model();
    QCOMPARE(view->rowCount(), static_cast<int>(rows.size()));
    for (int r = 0; r < view->rowCount(); ++r) {
        QCOMPARE(view->index(r, 0).data().toString(), rows[r].caption);
        // Column c shows subItems[c - 1]. The loop ends at the list's own columns, so the optional
        // columns that follow are not checked here.
        for (int c = 1; c < w.form->model().columns().size(); ++c)
            QCOMPARE(view->index(r, c).data().toString(), rows[r].subItems[c - 1]);
    }
}

// The outcome chooses how the fake network fails. sounds counts completion sounds, and errors
// lists the message box texts in order. Stopped finds 3: the stop comes during the third
// computer's lookup, and that row is kept.
void TestMainForm::countTextAndSound_data() {
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<QString>("count");
    QTest::addColumn<int>("sounds");
    QTest::addColumn<QStringList>("errors");
    QTest::newRow("complete") << "complete"
                              << "5 Computer(s) found" << 1 << QStringList();
    QTest::newRow("stopped") << "stopped"
                             << "3 Computer(s) found" << 0 << QStringList();
    QTest::newRow("provider not open")
        << "no logon"
        << "0 Computer(s) found" << 0
        << QStringList{"You are not logged in Microsoft Windows Network."};
    QTest::newRow("domains unreadable")
        << "no domains"
        << "0 Computer(s) found" << 0 << QStringList{"Error: 6118."};
    QTest::newRow("every domain skipped") << "all skipped"
                                          << "0 Computer(s) found" << 1 << QStringList();
}

// Each outcome must end with the same idle state: the count text, a reset progress bar, no busy
// cursor, a stopped animation, one completion and no open handles.
void TestMainForm::countTextAndSound() {
    QFETCH(QString, outcome);
    QFETCH(QString, count);
    QFETCH(int, sounds);
    QFETCH(QStringList, errors);
    ListWindow w;
    buildSmallNetwork(w.fake);
    // The provider cannot be opened, so the scan ends at once with the logon message box and plays
    // no sound.
    if (outcome == "no logon")
        w.fake.provider.openError = win::NoNetwork;
    if (outcome == "no domains")
        w.fake.provider.enumError = win::NoBrowserServersFound;
    // One workgroup fails to open and the other fails to list. Both are skipped, the scan still
    // counts as finished with zero rows, and so the sound plays once.
    if (outcome == "all skipped") {
        w.fake.containers["WG1"].openError = win::AccessDenied;
        w.fake.containers["WG2"].enumError = win::AccessDenied;
    }
    // Both latches are used only in the stopped case; the worker thread and the UI thread hand
    // control to each other through them.
    std::latch secondRowStarted(1);
    std::latch stopPressed(1);
    if (outcome == "stopped") {
        // Holds the walk in the third computer's lookup until Stop is pressed.
        w.fake.onCall = [&](const std::string& call) {
            if (call == "getHostByName(GAMMA)") {
                secondRowStarted.count_down();
                stopPressed.wait();
            }
        };
    }
    MessageBoxCloser closer;
    w.create();
    // Plain show, not showAndWait, so that the test can act while the scan is still running.
    w.form->show();
    if (outcome == "stopped") {
        // The window must be active before the Escape key click can reach the form.
        QVERIFY(QTest::qWaitForWindowActive(w.form.get()));
        // The UI thread blocks here until the worker has entered GAMMA's lookup.
        secondRowStarted.wait();
        // The look-up runs ahead of the walk: the third row is begun once
        // the walk, which a busy machine may hold back, has reached it.
        QTRY_COMPARE(w.form->model().rowCount(), 3);
        // A scan in flight shows the busy cursor, the animation and "Updating...".
        QVERIFY(QApplication::overrideCursor() != nullptr);
        QCOMPARE(QApplication::overrideCursor()->shape(), Qt::BusyCursor);
        QCOMPARE(parts(*w.form).animate->movie()->state(), QMovie::Running);
        QVERIFY(w.form->statusShowsUpdating());
        // Nothing in the scan can cut the latch short, so the worker is released from a second
        // thread while Escape is being handled on this one. The check just after shows the scan
        // has already ended when the key click returns.
        std::thread release([&] {
            std::this_thread::sleep_for(20ms);
            stopPressed.count_down();
        });
        QTest::keyClick(w.form.get(), Qt::Key_Escape);
        release.join();
        QVERIFY(!w.form->isScanning());
    }
    // The other outcomes are checked only once the scan started by showing has ended.
    QVERIFY(w.waitIdle());
    QCOMPARE(w.form->statusText(), count);
    QVERIFY(!w.form->statusShowsUpdating());
    QCOMPARE(w.sounds, sounds);
    QCOMPARE(closer.texts, errors);
    QCOMPARE(parts(*w.form).progressBar->value(), 0);
    QCOMPARE(QApplication::overrideCursor(), nullptr);
    QVERIFY(parts(*w.form).animate->movie()->isValid());
    // The busy animation is loaded with its 8 frames even when it is not running.
    QCOMPARE(parts(*w.form).animate->movie()->frameCount(), 8);
    QCOMPARE(parts(*w.form).animate->movie()->state(), QMovie::NotRunning);
    // Exactly one completion per scan, whether it finished, was stopped or failed.
    QCOMPARE(w.completions.size(), 1);
    if (outcome == "stopped") {
        // The row begun before the stop was completed; no other was added.
        QCOMPARE(w.form->model().rows().back().caption, QStringLiteral("\\\\GAMMA"));
        QCOMPARE(w.form->model().rows().back().subItems.size(), 4);
    }
    // Every handle the fake gave out was closed again, on every outcome.
    QCOMPARE(w.fake.openHandles(), std::size_t{0});
}

// The worker asks for its error box while the UI thread already waits in
// Stop: Stop shows the box, and returns after the completion.
void TestMainForm::stopServesTheErrorBox() {
    ListWindow w;
    buildSmallNetwork(w.fake);
    w.fake.provider.openError = win::NoNetwork;
    std::latch started(1);
    std::latch stopPressed(1);
    w.fake.onCall = [&](const std::string& call) {
        // rfind from position 0 is a prefix test, so this holds the first call whose description
        // starts with openEnum.
        if (call.rfind("openEnum", 0) == 0) {
            started.count_down();
            stopPressed.wait();
        }
    };
    MessageBoxCloser closer;
    w.create();
    w.form->show();
    // Waits until the worker is held; Stop is triggered only after that.
    started.wait();
    // The worker is freed 50 ms into Stop and then asks for its error box. Stop has to show that
    // box before it can return, and it returns only after the completion.
    std::thread release([&] {
        std::this_thread::sleep_for(50ms);
        stopPressed.count_down();
    });
    parts(*w.form).actStop->trigger();
    release.join();
    QVERIFY(!w.form->isScanning());
    // The closer caught exactly one box, the one the worker asked for while Stop was waiting.
    QCOMPARE(closer.texts, QStringList{"You are not logged in Microsoft Windows Network."});
    QCOMPARE(w.completions, QStringList{"0 Computer(s) found"});
    QCOMPARE(w.sounds, 0);
}

void TestMainForm::goDuringScanRestarts() {
    ListWindow w;
    buildSmallNetwork(w.fake);
    // Longer than the polling of QTRY_VERIFY, so that the second workgroup's
    // rows cannot all arrive between two looks.
    w.fake.lookupDelay = 60ms;
    w.create();
    w.form->show();
    // Waits until the scan is under way and has found some rows, but before it has finished.
    QTRY_VERIFY(w.form->model().rowCount() >= 2);
    parts(*w.form).actGo->trigger();
    // The stopped scan's completion reported its partial list first.
    QCOMPARE(w.completions.size(), 1);
    // Reads the first word of the text; for instance "3 Computer(s) found" gives 3.
    const int partial = w.completions.first().section(QLatin1Char(' '), 0, 0).toInt();
    // At least the two rows already seen, and fewer than all five, because the scan was cut short.
    QVERIFY2(partial >= 2 && partial < 5, qPrintable(w.completions.first()));
    QVERIFY(w.form->isScanning());
    // The new scan has started already and shows "Updating...".
    QVERIFY(w.form->statusShowsUpdating());
    QVERIFY(w.waitIdle());
    QCOMPARE(w.completions.size(), 2);
    QCOMPARE(w.completions.last(), QStringLiteral("5 Computer(s) found"));
    QCOMPARE(w.captions(),
             (QStringList{"\\\\ALPHA", "\\\\beta", "\\\\GAMMA", "\\\\DELTA", "\\\\alpha"}));
    // Only the scan that ran to the end plays the sound; the stopped one plays none.
    QCOMPARE(w.sounds, 1);
}

void TestMainForm::manyGoPresses() {
    ListWindow w;
    buildSmallNetwork(w.fake);
    w.fake.lookupDelay = 5ms;
    w.create();
    w.form->show();
    // The presses cycle through the three ways of starting a scan: Return in the resource box, F5,
    // and the Go action.
    constexpr int Presses = 12;
    for (int i = 0; i < Presses; ++i) {
        if (i % 3 == 0)
            QTest::keyClick(parts(*w.form).cboResource, Qt::Key_Return);
        else if (i % 3 == 1)
            QTest::keyClick(w.form.get(), Qt::Key_F5);
        else
            parts(*w.form).actGo->trigger();
        // Lets the queued events of each press be handled before the next press starts another
        // scan.
        QCoreApplication::processEvents();
    }
    QVERIFY(w.waitIdle());
    // One completion for each press, plus one for the scan that showing started.
    QCOMPARE(w.completions.size(), Presses + 1);
    QCOMPARE(w.captions(),
             (QStringList{"\\\\ALPHA", "\\\\beta", "\\\\GAMMA", "\\\\DELTA", "\\\\alpha"}));
    // Only the last of the 13 scans finishes, so the sound plays once.
    QCOMPARE(w.sounds, 1);
    QCOMPARE(w.fake.openHandles(), std::size_t{0});
}

void TestMainForm::columnClicksIgnoredDuringScan() {
    ListWindow w;
    buildSmallNetwork(w.fake);
    // The worker is held in GAMMA's lookup, so the header clicks below arrive while the scan is
    // still running.
    std::latch inScan(1);
    std::latch clicked(1);
    w.fake.onCall = [&](const std::string& call) {
        if (call == "getHostByName(GAMMA)") {
            inScan.count_down();
            clicked.wait();
        }
    };
    w.create();
    w.form->show();
    inScan.wait();
    // GAMMA's row is begun: its caption comes before its look-up's result.
    QTRY_COMPARE(w.captions(), (QStringList{"\\\\ALPHA", "\\\\beta", "\\\\GAMMA"}));
    w.clickHeader(1);
    w.clickHeader(0);
    // Neither click left a sort mark or changed the order.
    QCOMPARE(w.form->model().headerImage(0), int(imgNone));
    QCOMPARE(w.form->model().headerImage(1), int(imgNone));
    QCOMPARE(w.captions(), (QStringList{"\\\\ALPHA", "\\\\beta", "\\\\GAMMA"}));
    // Releases the worker; waitIdle then lets the scan finish.
    clicked.count_down();
    QVERIFY(w.waitIdle());
    // Once the scan is idle, a click sorts by name ascending: ALPHA comes first and GAMMA last.
    w.clickHeader(0);
    QCOMPARE(w.form->model().headerImage(0), int(imgSortUp));
    QCOMPARE(w.captions().first(), QStringLiteral("\\\\ALPHA"));
    QCOMPARE(w.captions().last(), QStringLiteral("\\\\GAMMA"));
}

void TestMainForm::ipSortAndDirection() {
    ListWindow w;
    buildSmallNetwork(w.fake);
    w.create();
    QVERIFY(w.showAndWait());
    // Right after a scan the sort column is Name and the direction is ascending, though no header
    // shows a mark yet.
    QCOMPARE(w.form->sortColumn(), 0);
    QVERIFY(w.form->sortAscending());

    // The list sorts by the type of the scan that filled it, not by the
    // type picked since: column 1 still holds IP addresses.
    parts(*w.form).cboResource->setCurrentIndex(rtSharedFolder);
    w.clickHeader(1);
    QCOMPARE(w.captions(),
             (QStringList{"\\\\beta", "\\\\alpha", "\\\\DELTA", "\\\\ALPHA", "\\\\GAMMA"}));
    QCOMPARE(w.form->model().headerImage(1), int(imgSortUp));
    QVERIFY(!w.form->sortAscending());

    // Descending puts the addresses from the highest down and the placeholders last, yet beta
    // still comes before alpha: equal keys keep their order in both directions.
    w.clickHeader(1);
    QCOMPARE(w.captions(),
             (QStringList{"\\\\GAMMA", "\\\\ALPHA", "\\\\DELTA", "\\\\beta", "\\\\alpha"}));
    QCOMPARE(w.form->model().headerImage(1), int(imgSortDown));

    // Another column starts ascending and clears the IP column's mark.
    // "\\ALPHA" and "\\alpha" compare equal and keep their order.
    w.clickHeader(0);
    QCOMPARE(w.captions(),
             (QStringList{"\\\\ALPHA", "\\\\alpha", "\\\\beta", "\\\\DELTA", "\\\\GAMMA"}));
    QCOMPARE(w.form->model().headerImage(1), int(imgNone));
    QCOMPARE(w.form->model().headerImage(0), int(imgSortUp));
    // Descending by name keeps ALPHA before alpha, because equal names keep their walk order.
    w.clickHeader(0);
    QCOMPARE(w.captions(),
             (QStringList{"\\\\GAMMA", "\\\\DELTA", "\\\\beta", "\\\\ALPHA", "\\\\alpha"}));
    QCOMPARE(w.form->model().headerImage(0), int(imgSortDown));

    // A new scan drops the marks and the order; the next click on Name
    // sorts ascending again.
    parts(*w.form).cboResource->setCurrentIndex(rtComputer);
    // Refresh scans again for the type in the box, which is computers once more.
    parts(*w.form).actRefresh->trigger();
    QVERIFY(w.waitIdle());
    QCOMPARE(w.form->model().headerImage(0), int(imgNone));
    QCOMPARE(w.captions().first(), QStringLiteral("\\\\ALPHA"));
    QCOMPARE(w.captions().last(), QStringLiteral("\\\\alpha"));
    w.clickHeader(0);
    QCOMPARE(w.form->model().headerImage(0), int(imgSortUp));
}

// WG9 is added before WG10, so the walk finds A first and then B.
void TestMainForm::sortsSharesByGroupAsText() {
    ListWindow w;
    w.fake.addDomain("WG9");
    w.fake.addDomain("WG10");
    w.fake.addComputer("WG9", "\\\\A");
    w.fake.addComputer("WG10", "\\\\B");
    w.fake.addShare("\\\\A", "\\\\A\\x", RESOURCETYPE_DISK);
    w.fake.addShare("\\\\B", "\\\\B\\y", RESOURCETYPE_DISK);
    w.create();
    parts(*w.form).cboResource->setCurrentIndex(rtSharedFolder);
    QVERIFY(w.showAndWait());
    // Group sorts as text, so "WG10" comes before "WG9" because '1' < '9'; a numeric sort would
    // keep A first.
    w.clickHeader(1);
    QCOMPARE(w.captions(), (QStringList{"\\\\B\\y", "\\\\A\\x"}));
}

// On the small network, row 0 is ALPHA (resolved), row 1 is beta (unresolved) and row 2 is GAMMA
// (resolved, no MAC). Only resolved computers can be pinged, and a share row never can.
void TestMainForm::activation_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("row");
    QTest::addColumn<bool>("pings");
    QTest::newRow("resolved computer") << 0 << 0 << true;
    QTest::newRow("unresolved computer") << 0 << 1 << false;
    QTest::newRow("resolved computer without adapter") << 0 << 2 << true;
    QTest::newRow("no row selected") << 0 << -1 << false;
    QTest::newRow("shared folder") << 1 << 0 << false;
    QTest::newRow("shared printer") << 2 << 0 << false;
}

void TestMainForm::activation() {
    QFETCH(int, type);
    QFETCH(int, row);
    QFETCH(bool, pings);
    ListWindow w;
    buildSmallNetwork(w.fake);
    w.create();
    parts(*w.form).cboResource->setCurrentIndex(type);
    QVERIFY(w.showAndWait());
    ResourceListView* view = parts(*w.form).listView;
    // The expected list is the caption pinged exactly once. The row is read only when pings is
    // true, which the data sets only for rows 0 and 2.
    const QStringList expected =
        pings ? QStringList{w.form->model().row(std::max(row, 0)).caption} : QStringList{};
    // Clears the selection first, so that row -1 leaves nothing selected.
    const auto select = [&] {
        view->clearSelection();
        if (row >= 0)
            view->selectRow(row);
    };
    // Design state: a single click selects only, a double click and Enter activate.
    select();
    // Lets pending events run before the Ping action's state is read; that state follows the
    // selection.
    idle();
    QCOMPARE(parts(*w.form).actPing->isEnabled(), pings);
    // The mouse steps need a row; the Return key below is also tried with nothing selected and
    // must ping nothing.
    if (row >= 0) {
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, w.rowCentre(row));
        QCOMPARE(w.pinged, QStringList());
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, w.rowCentre(row));
        QCOMPARE(w.pinged, expected);
    }
    w.pinged.clear();
    select();
    QTest::keyClick(view, Qt::Key_Return);
    QCOMPARE(w.pinged, expected);

    // Hot tracking: a single click activates.
    w.pinged.clear();
    // Ctrl+H turns hot tracking on, for the view and for the checked menu action alike.
    QTest::keyClick(w.form.get(), Qt::Key_H, Qt::ControlModifier);
    QVERIFY(view->hotTrack());
    QVERIFY(parts(*w.form).actHotTrack->isChecked());
    if (row >= 0) {
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, w.rowCentre(row));
        QCOMPARE(w.pinged, expected);
    }
    // Off again: back to the double click.
    w.pinged.clear();
    // Triggering the checked action turns hot tracking off again.
    parts(*w.form).actHotTrack->trigger();
    QVERIFY(!view->hotTrack());
    if (row >= 0) {
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, w.rowCentre(row));
        QCOMPARE(w.pinged, QStringList());
    }
}

void TestMainForm::hotTrackSelectsRowUnderPointer() {
    ListWindow w;
    buildSmallNetwork(w.fake);
    w.create();
    QVERIFY(w.showAndWait());
    ResourceListView* view = parts(*w.form).listView;
    // Without hot tracking, a row under the pointer is neither hot nor selected.
    QTest::mouseMove(view->viewport(), w.rowCentre(2));
    QCOMPARE(view->hotRow(), -1);
    QCOMPARE(view->selectedRow(), -1);

    parts(*w.form).actHotTrack->trigger();
    QCOMPARE(view->viewport()->cursor().shape(), Qt::PointingHandCursor);
    QTest::mouseMove(view->viewport(), w.rowCentre(3));
    QCOMPARE(view->hotRow(), 3);
    // The selection follows the hot row a little later, so it is polled.
    QTRY_COMPARE(view->selectedRow(), 3);
    idle();
    // Ping turns on because row 3 is DELTA, which has an address.
    QVERIFY(parts(*w.form).actPing->isEnabled());

    parts(*w.form).actHotTrack->trigger();
    QCOMPARE(view->hotRow(), -1);
    QCOMPARE(view->viewport()->cursor().shape(), Qt::ArrowCursor);
}

// The row is activated with Return, and the ping dialog that opens is titled after the computer,
// without the leading backslashes.
void TestMainForm::pingOpensTheDialogForTheRow() {
    ListWindow w;
    buildSmallNetwork(w.fake);
    w.create(false);
    QVERIFY(w.showAndWait());
    TMainForm& form = *w.form;
    parts(form).listView->selectRow(3);
    QString title;
    // The dialog runs modally and blocks the key click below, so this zero-delay timer fires
    // inside the dialog's event loop, reads the title and rejects the dialog so that the click can
    // return.
    QTimer::singleShot(0, &form, [&] {
        if (auto* dialog = qobject_cast<TPingDlg*>(QApplication::activeModalWidget())) {
            title = dialog->windowTitle();
            dialog->reject();
        }
    });
    QTest::keyClick(parts(form).listView, Qt::Key_Return);
    QCOMPARE(title, QStringLiteral("Ping DELTA"));
}

void TestMainForm::progressDuringAScan() {
    // Four workgroups: the bar's range is 0..3 and its position moves to
    // each workgroup as the walk reaches it; the end clears it.
    ListWindow w;
    for (const char* group : {"WG1", "WG2", "WG3", "WG4"}) {
        w.fake.addDomain(group);
        w.fake.addComputer(group, std::string("\\\\PC-") + group);
    }
    // Spaces the workgroup listings apart, so each step of the bar arrives as a separate change.
    w.fake.enumDelay = 20ms;
    w.create();
    QProgressBar* bar = parts(*w.form).progressBar;
    // Each change is recorded together with the maximum at that moment, which shows the range was
    // already set.
    QList<QPair<int, int>> seen; // maximum, value
    QObject::connect(bar, &QProgressBar::valueChanged, bar, [&](int value) {
        seen.append({bar->maximum(), value});
    });
    QVERIFY(w.showAndWait());
    // The record holds positions 1 to 3 for the second to the fourth workgroups, then 0 from the
    // reset at the end.
    QCOMPARE(seen, (QList<QPair<int, int>>{{3, 1}, {3, 2}, {3, 3}, {3, 0}}));
}

void TestMainForm::closedResourceBoxShowsFocusOnlyWithIt() {
    // The closed box draws its item selected and focused while it has the
    // focus, and plain when the focus is elsewhere.
    ListWindow w;
    buildSmallNetwork(w.fake);
    w.create();
    QVERIFY(w.showAndWait());
    QVERIFY(QTest::qWaitForWindowActive(w.form.get()));
    ResourceComboBox* box = parts(*w.form).cboResource;
    const QColor selection = box->palette().color(QPalette::Highlight);
    // Renders the closed box off screen and looks for any pixel in exactly the palette's highlight
    // colour.
    const auto showsSelection = [&] {
        const QImage image = box->grab().toImage();
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixelColor(x, y) == selection)
                    return true;
        return false;
    };
    box->setFocus();
    // Focus changes may take effect later, so the test waits for them before grabbing.
    QTRY_VERIFY(box->hasFocus());
    QVERIFY(showsSelection());
    parts(*w.form).listView->setFocus();
    QTRY_VERIFY(!box->hasFocus());
    QVERIFY(!showsSelection());
}

void TestMainForm::windowClosedDuringScan() {
    ListWindow w;
    buildSmallNetwork(w.fake);
    // Each lookup is slowed, so that the close lands in the middle of the scan.
    w.fake.lookupDelay = 30ms;
    w.create();
    w.form->show();
    QTRY_VERIFY(w.form->model().rowCount() >= 1);
    w.form->close();
    // Destroys the form. The checks right after show that destruction ended the scan and closed
    // every handle without playing the sound.
    w.form.reset();
    QCOMPARE(w.sounds, 0);
    QCOMPARE(w.fake.openHandles(), std::size_t{0});
}

void TestMainForm::stopsAreQuickWhileAHostHangs_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("action");
    // Two types times five actions gives ten rows, named for example "folders, F5".
    for (const int type : {int(rtComputer), int(rtSharedFolder)}) {
        for (const char* action : {"Stop", "Esc", "Go", "F5", "close"})
            QTest::addRow("%s, %s", type == rtComputer ? "computers" : "folders", action)
                << type << QString::fromLatin1(action);
    }
}

// GAMMA has gone: its look-ups, or the check before its share listing,
// would wait far longer than the test runs. Every way of ending the scan
// returns within the bound all the same.
void TestMainForm::stopsAreQuickWhileAHostHangs() {
    QFETCH(int, type);
    QFETCH(QString, action);
    ListWindow w;
    buildSmallNetwork(w.fake);
    // The 60 s delay applies to GAMMA by its short name, used in lookups, and by its UNC name,
    // used by the check before its shares are listed.
    w.fake.extraDelay = [](const std::string& subject) {
        return subject == "GAMMA" || subject == "\\\\GAMMA" ? std::chrono::milliseconds(60s) : 0ms;
    };
    w.create();
    parts(*w.form).cboResource->setCurrentIndex(type);
    w.form->show();
    // The rows before GAMMA's; a computer scan has begun GAMMA's row too.
    QTRY_COMPARE(w.form->model().rowCount(), type == rtComputer ? 3 : 1);
    // Gives the worker time to get into GAMMA's long wait before the timing starts.
    QTest::qWait(100);
    QElapsedTimer timer;
    timer.start();
    if (action == "Stop")
        parts(*w.form).actStop->trigger();
    else if (action == "Esc")
        QTest::keyClick(w.form.get(), Qt::Key_Escape);
    else if (action == "Go")
        parts(*w.form).actGo->trigger();
    else if (action == "F5")
        QTest::keyClick(w.form.get(), Qt::Key_F5);
    else
        w.close(); // as the program ends once its window closes
    // The time is measured around the action alone and printed on failure.
    QVERIFY2(timer.elapsed() < StopBoundMs, qPrintable(QString::number(timer.elapsed())));
    QCOMPARE(w.fake.openHandles(), std::size_t{0});
    // No ending here is a finished scan, so none of them plays the sound.
    QCOMPARE(w.sounds, 0);
    if (action == "close")
        return;
    // Go and F5 start a new scan at once, and it runs into the same hang.
    if (action == "Go" || action == "F5") {
        // The new scan meets the same host; Stop ends it as quickly.
        QVERIFY(w.form->isScanning());
        QTRY_VERIFY(w.form->model().rowCount() >= 1);
        timer.restart();
        parts(*w.form).actStop->trigger();
        QVERIFY2(timer.elapsed() < StopBoundMs, qPrintable(QString::number(timer.elapsed())));
    }
    QVERIFY(!w.form->isScanning());
    QCOMPARE(w.fake.openHandles(), std::size_t{0});
}

// A close request that arrives while the sound plays is handled after it.
void TestMainForm::windowClosedDuringSound() {
    // Builds its own form, not the shared fixture, with settings and data kept in a temporary
    // directory.
    FakePlatform fake;
    buildSmallNetwork(fake);
    const QTemporaryDir home;
    QPointer<TMainForm> form = new TMainForm(
        fake, MainFormStorage{
                  std::make_unique<QSettings>(home.filePath("Norvane.conf"), QSettings::IniFormat),
                  home.filePath("data")});
    // The window deletes itself once closed, and the QPointer then turns null, which is what the
    // wait below looks for.
    form->setAttribute(Qt::WA_DeleteOnClose);
    int sounds = 0;
    // The sound hook asks for the close through a queued call, so the close request arrives while
    // the hook is still running.
    form->setCompletionSound([&] {
        ++sounds;
        QMetaObject::invokeMethod(form, &QWidget::close, Qt::QueuedConnection);
    });
    form->show();
    // Waits, up to the scan timeout, for the form to close and delete itself.
    QTRY_VERIFY_WITH_TIMEOUT(form.isNull(), ScanTimeoutMs);
    QCOMPARE(sounds, 1);
}

void TestMainForm::tenThousandRows() {
    constexpr int Computers = 10000;
    ListWindow w;
    buildLargeNetwork(w.fake, Computers);
    w.create();
    QVERIFY(w.showAndWait());
    QCOMPARE(w.form->statusText(), QStringLiteral("10000 Computer(s) found"));
    const ResultRows& rows = w.form->model().rows();
    QCOMPARE(rows.size(), std::size_t{Computers});
    for (int i = 0; i < Computers; ++i) {
        // Captions are zero-padded to five digits; for instance i = 42 gives "\\PC00042".
        QCOMPARE(rows[i].caption, QStringLiteral("\\\\PC%1").arg(i, 5, 10, QLatin1Char('0')));
        QCOMPARE(rows[i].subItems.size(), 4);
    }
    QCOMPARE(parts(*w.form).listView->model()->rowCount(), Computers);
    QCOMPARE(w.sounds, 1);
}

// Each finished scan goes into the scan store with every computer's record;
// closing the window waits for the recording.
void TestMainForm::finishedScansAreRecorded() {
    ListWindow w;
    buildSmallNetwork(w.fake);
    const QString storeFile = w.home.filePath(QStringLiteral("scans.sqlite"));
    // The store location is set before the form is created, so the scan that showing starts is
    // recorded there.
    w.settings()->setValue(QStringLiteral("ScanStore/Location"), storeFile);
    w.create();
    QVERIFY(w.showAndWait());
    const QStringList captions = w.captions();
    // Closing waits for the recording, so the store can be opened and read directly afterwards.
    w.close();
    const auto store = ScanStore::open(*StoreLocation::parse(storeFile, nullptr));
    const std::vector<StoredScan> scans = store->scans();
    QCOMPARE(scans.size(), std::size_t(1));
    QVERIFY(scans[0].header.complete);
    const ScanContents recorded = store->load(scans[0].id);
    QStringList names;
    for (const ComputerRecord& computer : recorded.computers)
        names << QStringLiteral("\\\\") + computer.name;
    // Adding the two backslashes back to each stored name gives the list's captions in the same
    // order.
    QCOMPARE(names, captions);
}

// The window as a first run shows it, with a list long enough for its
// scroll bar: the five columns of a computer scan fit side by side, so that
// the MAC address is not cut off.
void TestMainForm::firstRunShowsEveryColumn() {
    ListWindow w;
    // Sixty computers are enough rows to bring up the vertical scroll bar, which takes space from
    // the viewport.
    buildLargeNetwork(w.fake, 60);
    w.create();
    QVERIFY(w.showAndWait());
    QCOMPARE(w.form->model().rowCount(), 60);
    ResourceListView* list = parts(*w.form).listView;
    // The scroll bar appears after the layout runs, so the test polls for it.
    QTRY_VERIFY(list->verticalScrollBar()->isVisible());
    const int last = static_cast<int>(ComputerColumn::Mac);
    // The MAC column's right edge must lie inside the viewport even with the vertical scroll bar
    // shown.
    QVERIFY2(w.header()->sectionViewportPosition(last) + w.header()->sectionSize(last) <=
                 list->viewport()->width(),
             qPrintable(QStringLiteral("viewport %1 wide").arg(list->viewport()->width())));
    QVERIFY(!list->horizontalScrollBar()->isVisible());
}

// The optional columns are hidden until chosen from the header's menu; the
// choice holds through new scans and the next run, sorting works on them,
// the report keeps its five columns, and share lists offer none.
void TestMainForm::optionalColumnsChosenFromTheHeader() {
    ListWindow w;
    buildSmallNetwork(w.fake);
    ComputerRecord alpha;
    alpha.dnsName = QStringLiteral("alpha.corp.example");
    alpha.operatingSystem = QStringLiteral("Windows Server 2022");
    alpha.osVersion = QStringLiteral("10.0");
    alpha.foundBy = FoundBy::Directory;
    // Only ALPHA and DELTA have DNS names, and ALPHA also has operating-system facts and a signing
    // posture, stored under its address.
    w.fake.facts["ALPHA"] = alpha;
    SmbPosture relayable;
    relayable.signing = SigningState::NotRequired;
    w.fake.postures[w.fake.addresses.at("ALPHA")] = relayable;
    ComputerRecord delta;
    delta.dnsName = QStringLiteral("delta.corp.example");
    w.fake.facts["DELTA"] = delta;
    w.create();
    QVERIFY(w.showAndWait());
    // Emits the header's context-menu signal directly and returns the popup that opens, or null
    // when no menu is offered.
    const auto openMenu = [&w]() -> QMenu* {
        emit w.header()->customContextMenuRequested(QPoint(10, 5));
        return qobject_cast<QMenu*>(QApplication::activePopupWidget());
    };
    const int dnsName = listColumnOf(OptionalColumn::DnsName);
    const ResultListModel& model = w.form->model();
    // columns() holds only the list's own columns, while the model also has the optional ones
    // after them, all hidden at first.
    QCOMPARE(model.columns().size(), ComputerColumnCount);
    QCOMPARE(model.columnCount(), ComputerColumnCount + OptionalColumnCount);
    for (int c = ComputerColumnCount; c < model.columnCount(); ++c)
        QVERIFY(w.header()->isSectionHidden(c));

    QMenu* menu = openMenu();
    QVERIFY(menu);
    QStringList offered;
    for (const QAction* action : menu->actions()) {
        offered << action->text();
        QVERIFY(action->isCheckable() && !action->isChecked());
    }
    QCOMPARE(offered, (QStringList{"Vendor", "DNS Name", "Operating System", "Found By", "SMB1",
                                   "Signing", "Dialects", "Encryption", "Clock Skew"}));
    // Entry 1 is DNS Name; the choice is saved at once under its name in Columns/Shown.
    menu->actions().at(1)->trigger();
    menu->close();
    QVERIFY(!w.header()->isSectionHidden(dnsName));
    QCOMPARE(model.headerData(dnsName, Qt::Horizontal, Qt::DisplayRole).toString(),
             QStringLiteral("DNS Name"));
    QCOMPARE(w.settings()->value("Columns/Shown").toStringList(), QStringList{"DnsName"});
    // Row 0 is ALPHA. The system and its version are joined with a space, and hidden columns still
    // serve their data.
    QCOMPARE(
        model.data(model.index(0, listColumnOf(OptionalColumn::OperatingSystem)), Qt::DisplayRole),
        QVariant(QStringLiteral("Windows Server 2022 10.0")));
    QCOMPARE(model.data(model.index(0, listColumnOf(OptionalColumn::FoundBy)), Qt::DisplayRole),
             QVariant(QStringLiteral("directory")));
    QCOMPARE(model.data(model.index(0, listColumnOf(OptionalColumn::Signing)), Qt::DisplayRole),
             QVariant(QStringLiteral("not required")));

    // Descending by DNS name: the two known names first, the rest keep
    // their order.
    w.clickHeader(dnsName);
    w.clickHeader(dnsName);
    QCOMPARE(w.captions(),
             (QStringList{"\\\\DELTA", "\\\\ALPHA", "\\\\beta", "\\\\GAMMA", "\\\\alpha"}));

    // A new computer scan keeps DNS Name shown and leaves the unchosen columns hidden.
    parts(*w.form).actRefresh->trigger();
    QVERIFY(w.waitIdle());
    QVERIFY(!w.header()->isSectionHidden(dnsName));
    QVERIFY(w.header()->isSectionHidden(listColumnOf(OptionalColumn::Vendor)));

    parts(*w.form).cboResource->setCurrentIndex(rtSharedFolder);
    parts(*w.form).actGo->trigger();
    QVERIFY(w.waitIdle());
    // A share scan has only the share columns, and its header offers no menu.
    QCOMPARE(model.columnCount(), ShareColumnCount);
    QVERIFY(!openMenu());

    // The new form reads the same settings, so the choice made before shows again, with its menu
    // entry checked.
    w.close();
    w.create();
    parts(*w.form).cboResource->setCurrentIndex(rtComputer);
    QVERIFY(w.showAndWait());
    QVERIFY(!w.header()->isSectionHidden(dnsName));
    menu = openMenu();
    QVERIFY(menu && menu->actions().at(1)->isChecked());
    menu->close();
}

// Creates the application object and runs every test slot of the class.
QTEST_MAIN(TestMainForm)
#include "tst_mainform.moc"
