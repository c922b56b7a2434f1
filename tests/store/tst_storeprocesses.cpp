// Writer processes against a real store (SQLite, or the private PostgreSQL
// cluster when NORVANE_TEST_PG_STATE names it): two sites writing at once,
// then --changes for each site; and writers killed with SIGKILL at random
// moments of a write, after which the store opens and every scan recorded
// before is whole.

#include "ChangesCommand.h"
#include "ScanFactory.h"
#include "StoreTestPlace.h"
#include "store/ScanStore.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <csignal>
#include <unistd.h>

using namespace norvane;
using namespace norvane::test;

namespace {
// How long a writer process may take to record its scans.
constexpr int WriterTimeoutMs = 120000;
constexpr int KillRounds = 12;
// Rows of a killed writer's scans: a write takes long enough to be hit.
constexpr int KilledWriterRows = 3000;

QString writerProgram() {
    return QCoreApplication::applicationDirPath() + QStringLiteral("/store_writer");
}

class NullConsole : public Console {
public:
    QByteArray output;
    QString errors;
    void writeOutput(const QByteArray& bytes) override { output += bytes; }
    void writeError(const QString& text) override { errors += text; }
    bool errorIsTerminal() const override { return false; }
};

// Every scan in the store equals the made-up scan of its site and night.
void verifyEveryScanWhole(const StoreLocation& location, int rows, int* count) {
    const auto store = ScanStore::open(location);
    const std::vector<StoredScan> scans = store->scans();
    for (const StoredScan& scan : scans) {
        const ScanContents loaded = store->load(scan.id);
        QCOMPARE(loaded.computers.size(), static_cast<std::size_t>(scan.rowCount));
        QVERIFY2(loaded.computers ==
                     madeUpScan(scan.header.site, nightOf(scan.header), rows).computers,
                 qPrintable(QStringLiteral("scan %1 differs").arg(scan.id)));
    }
    *count = static_cast<int>(scans.size());
}
} // namespace

class TestStoreProcesses : public QObject {
    Q_OBJECT

private:
    StoreTestPlace m_place;

private slots:
    void initTestCase() {
        if (const auto& cluster = m_place.cluster())
            writePgpass(*cluster);
        QVERIFY(QFile::exists(writerProgram()));
    }

    void twoSitesAtOnceThenChangesPerSite() {
        const StoreLocation location = m_place.freshLocation();
        const QString url = StoreTestPlace::url(location);
        constexpr int Rows = 1000;
        constexpr int Scans = 5;
        std::vector<std::unique_ptr<QProcess>> writers;
        for (const char* site : {"north", "south"}) {
            auto writer = std::make_unique<QProcess>();
            writer->setProcessChannelMode(QProcess::ForwardedErrorChannel);
            writer->start(writerProgram(), {url, QLatin1String(site), QString::number(Rows),
                                            QString::number(Scans)});
            writers.push_back(std::move(writer));
        }
        for (const auto& writer : writers) {
            QVERIFY(writer->waitForFinished(WriterTimeoutMs));
            QCOMPARE(writer->exitStatus(), QProcess::NormalExit);
            QCOMPARE(writer->exitCode(), 0);
            QCOMPARE(writer->readAllStandardOutput().count("recorded"), Scans);
        }
        int count = 0;
        verifyEveryScanWhole(location, Rows, &count);
        QCOMPARE(count, 2 * Scans);

        for (const char* site : {"north", "south"}) {
            NullConsole console;
            const int status = ChangesCommand(console, [] { return StoreSettings(); })
                                   .run({"norvane", "--changes", "--site", QLatin1String(site),
                                         "--store", url, "--format", "json"});
            QVERIFY2(status == ExitChangesFound, qPrintable(console.errors));
            const QJsonObject document = QJsonDocument::fromJson(console.output).object();
            const QJsonArray sections = document["sections"].toArray();
            QCOMPARE(sections.size(), 1);
            QCOMPARE(sections[0]["site"].toString(), QLatin1String(site));
            // Night 4 against night 3: one computer new, one gone, and the
            // rows whose comment follows the night changed.
            const QJsonObject counts = sections[0]["counts"].toObject();
            QCOMPARE(counts["new"].toInt(), 1);
            QCOMPARE(counts["gone"].toInt(), 1);
            QCOMPARE(counts["changed"].toInt(), 2 * (Rows / 50));

            // The program itself, where the build made it.
            const QString program = qEnvironmentVariable("NORVANE_PROGRAM");
            if (program.isEmpty())
                continue;
            QProcess norvane;
            norvane.start(program, {"--changes", "--site", QLatin1String(site), "--store", url,
                                    "--format", "json"});
            QVERIFY(norvane.waitForFinished(WriterTimeoutMs));
            QCOMPARE(norvane.exitCode(), ExitChangesFound);
            QCOMPARE(QJsonDocument::fromJson(norvane.readAllStandardOutput()).object(), document);
            norvane.start(program,
                          {"--changes", "--site", QStringLiteral("elsewhere"), "--store", url});
            QVERIFY(norvane.waitForFinished(WriterTimeoutMs));
            QCOMPARE(norvane.exitCode(), ExitNoChanges);
        }
    }

    void killedMidWriteLeavesEarlierScansWhole() {
        const StoreLocation location = m_place.freshLocation();
        const QString url = StoreTestPlace::url(location);
        // Two scans written whole first; how long they take sets the range
        // of the kill moments, so that kills land within writes however
        // busy the machine is.
        QElapsedTimer timer;
        timer.start();
        QProcess first;
        first.start(writerProgram(), {url, QStringLiteral("site"),
                                      QString::number(KilledWriterRows), QStringLiteral("2")});
        QVERIFY(first.waitForFinished(WriterTimeoutMs));
        QCOMPARE(first.exitCode(), 0);
        const auto perScanMs = std::max<qint64>(timer.elapsed() / 2, 10);
        int recordedBefore = 2;
        int committedUnreported = 0;
        for (int round = 0; round < KillRounds; ++round) {
            QProcess writer;
            writer.start(writerProgram(),
                         {url, QStringLiteral("site"), QString::number(KilledWriterRows)});
            QVERIFY(writer.waitForStarted());
            QTest::qWait(static_cast<int>(QRandomGenerator::global()->bounded(perScanMs * 3)));
            ::kill(static_cast<pid_t>(writer.processId()), SIGKILL);
            QVERIFY(writer.waitForFinished(WriterTimeoutMs));
            const int reported = static_cast<int>(writer.readAllStandardOutput().count("recorded"));
            int count = 0;
            verifyEveryScanWhole(location, KilledWriterRows, &count);
            if (QTest::currentTestFailed())
                return;
            // Every scan reported as committed is there; one more may have
            // been committed just before the kill, without its line.
            QVERIFY(count >= recordedBefore + reported);
            QVERIFY(count <= recordedBefore + reported + 1);
            committedUnreported += count > recordedBefore + reported ? 1 : 0;
            recordedBefore = count;
        }
        qInfo("%d scans recorded over %d kills; %d kills came between a commit and its line",
              recordedBefore, KillRounds, committedUnreported);
    }

    // Faults of an SQLite store's disk as a user meets them, on a small
    // file system of the test's own (a mount namespace, so nothing leaks):
    // each named for what it is and never as damage, the file left as it
    // was, and a store this user may not write still read by --changes.
    void storeFaultsNamedForWhatTheyAre_data() {
        QTest::addColumn<QString>("setup"); // shell, after two scans are recorded in $D
        QTest::addColumn<QString>("user");  // who writes and reads then
        QTest::addColumn<int>("rows");      // of the scan that fails
        QTest::addColumn<QString>("named");
        QTest::newRow("disk full")
            << QString() << QString() << 40000 << QStringLiteral("the disk is full");
        QTest::newRow("read-only mount") << QStringLiteral("mount -o remount,ro \"$D\"")
                                         << QString() << 10 << QStringLiteral("mounted read-only");
        QTest::newRow("another user's store")
            << QString() << QStringLiteral("nobody") << 10 << QStringLiteral("permission denied");
        QTest::newRow("locked by a writer")
            << QStringLiteral(
                   "python3 -c 'import sqlite3,sys,time; "
                   "c=sqlite3.connect(sys.argv[1], isolation_level=None); "
                   "c.execute(\"BEGIN IMMEDIATE\"); print(\"held\", flush=True); "
                   "time.sleep(60)' \"$D/s.sqlite\" > \"$D.lock\" & echo $! > \"$D.pid\"; "
                   "while ! grep -q held \"$D.lock\" 2>/dev/null; do sleep 0.05; done")
            << QString() << 10 << QStringLiteral("locked");
    }
    void storeFaultsNamedForWhatTheyAre() {
        if (m_place.isPostgres())
            QSKIP("a file system's faults are an SQLite store's");
        if (::geteuid() != 0)
            QSKIP("mounting a small file system of the test's own needs root");
        const QString program = qEnvironmentVariable("NORVANE_PROGRAM");
        if (program.isEmpty())
            QSKIP("the program is not built");
        QFETCH(QString, setup);
        QFETCH(QString, user);
        QFETCH(int, rows);
        QFETCH(QString, named);
        QTemporaryDir folder;
        QVERIFY(QFile::setPermissions(folder.path(), QFile::ReadOwner | QFile::WriteOwner |
                                                         QFile::ExeOwner | QFile::ReadOther |
                                                         QFile::ExeOther));
        const QString as = user.isEmpty()
                               ? QString()
                               : QStringLiteral("setpriv --reuid=%1 --regid=%1 --clear-groups ")
                                     .arg(user == QLatin1String("nobody") ? 65534 : 0);
        const QString script =
            QStringLiteral(
                "set -u; D=\"$1/fs\"; mkdir \"$D\"\n"
                "mount -t tmpfs -o size=1m,mode=0755 tmpfs \"$D\" || exit 99\n"
                "\"$WRITER\" \"$D/s.sqlite\" site 50 2 > /dev/null || exit 98\n"
                "%1\n"
                "echo before=$(sha256sum < \"$D/s.sqlite\")\n"
                "HOME=/tmp %2\"$WRITER\" \"$D/s.sqlite\" site %3 1 > /dev/null 2> "
                "\"$1/writer.err\"\n"
                "echo writer=$?\n"
                "echo after=$(sha256sum < \"$D/s.sqlite\")\n"
                "HOME=/tmp %2\"$NORVANE\" --changes --store \"$D/s.sqlite\" --format json "
                "> \"$1/changes.json\" 2> \"$1/changes.err\"\n"
                "echo changes=$?\n"
                "[ -f \"$D.pid\" ] && kill $(cat \"$D.pid\") && wait\n"
                "cat \"$1/writer.err\" >&2\n")
                .arg(setup, as)
                .arg(rows);
        QProcess shell;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("WRITER"), writerProgram());
        environment.insert(QStringLiteral("NORVANE"), program);
        shell.setProcessEnvironment(environment);
        shell.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        shell.start(QStringLiteral("unshare"),
                    {QStringLiteral("-m"), QStringLiteral("--propagation"),
                     QStringLiteral("private"), QStringLiteral("sh"), QStringLiteral("-c"), script,
                     QStringLiteral("sh"), folder.path()});
        QVERIFY(shell.waitForFinished(WriterTimeoutMs));
        const QString output = QString::fromUtf8(shell.readAllStandardOutput());
        if (shell.exitCode() == 99)
            QSKIP("no tmpfs could be mounted here");
        QCOMPARE(shell.exitCode(), 0);
        const auto value = [&output](const QString& key) {
            const QRegularExpression line(QStringLiteral("^%1=(.*)$").arg(key),
                                          QRegularExpression::MultilineOption);
            return line.match(output).captured(1).trimmed();
        };
        const auto text = [&folder](const char* name) {
            QFile file(folder.filePath(QLatin1String(name)));
            return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
        };
        const QString writerError = text("writer.err");
        QCOMPARE(value(QStringLiteral("writer")), QStringLiteral("1"));
        QVERIFY2(writerError.contains(named), qPrintable(writerError));
        QVERIFY2(!writerError.contains(QLatin1String("damaged")), qPrintable(writerError));
        QCOMPARE(value(QStringLiteral("after")), value(QStringLiteral("before")));
        // The two scans recorded before are still compared.
        QVERIFY2(value(QStringLiteral("changes")) == QString::number(ExitChangesFound),
                 qPrintable(text("changes.err")));
        const QJsonObject document =
            QJsonDocument::fromJson(text("changes.json").toUtf8()).object();
        QCOMPARE(document["sections"].toArray().size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestStoreProcesses)
#include "tst_storeprocesses.moc"
