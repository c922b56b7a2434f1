// A command-line scan over the scripted network: what each format writes,
// where, and with which exit code; what reaches standard error.

#include "CsvExport.h"
#include "JsonExport.h"
#include "ProgressMeter.h"
#include "ScanCommand.h"
#include "common/AppError.h"
#include "common/CsvReader.h"
#include "fake/SmallNetwork.h"
#include "report/ReportWriter.h"
#include "store/ScanStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

using namespace norvane;
using norvane::test::FakePlatform;

namespace {

// Set by the SIGALRM handler and read by the console's stop predicate on the test thread. It is
// atomic so that the handler's store and the later load need no other synchronisation.
std::atomic<bool> alarmRang{false};
// Has C linkage so that it can serve as a sigaction handler. It only records that the alarm rang;
// deciding to stop is left to the predicate that reads the flag.
extern "C" void ringAlarm(int) {
    alarmRang = true;
}

// The clock of every Run, so reports, CSV and JSON can be compared byte for byte. The offset of
// 3600 seconds makes the ISO text end in +01:00, and the store is expected to keep the same
// instant as UTC.
const QDateTime ScanTime(QDate(2026, 12, 10), QTime(14, 5, 9), QTimeZone(3600));

// A Console that keeps standard output's bytes and standard error's text in memory. `terminal`
// decides whether progress is drawn. `outputFails` makes every output write throw, as a full disk
// would.
class RecordingConsole : public Console {
public:
    QByteArray output;
    QString errors;
    bool terminal = false;
    bool outputFails = false;

    // Throws before appending, so `output` stays empty when `outputFails` is set; the "standard
    // output full" row expects exactly this message after the program prefix.
    void writeOutput(const QByteArray& bytes) override {
        if (outputFails)
            throw AppError(QStringLiteral("Disk full"));
        output += bytes;
    }
    // Text accumulates over every run of one Run object; a test that reruns and wants fresh errors
    // assigns a new console.
    void writeError(const QString& text) override { errors += text; }
    bool errorIsTerminal() const override { return terminal; }
};

// The small network with a quoted comment and a Unicode one; beta resolves
// to nothing.
void buildNetwork(FakePlatform& net) {
    // Four computers in two groups, so a progress line can show "group 2 of 2". Computer names
    // carry two leading backslashes (four in C++ source). The comma and quotes in ALPHA's comment
    // exercise CSV quoting.
    test::buildSmallNetwork(
        net, {{.group = "WG1", .computer = "\\\\ALPHA", .comment = "Main server, \"east\""},
              {.group = "WG1", .computer = "\\\\beta"},
              {.group = "WG2", .computer = "\\\\GAMMA", .comment = "Print host"},
              {.group = "WG2", .computer = "\\\\DELTA", .comment = "Ünïcode"}});
}

// Builds an expected row from a UTF-8 caption, so that non-ASCII captions compare equal to what
// the scan produces.
ResultRow row(const char* caption, int image, QStringList cells) {
    return ResultRow{QString::fromUtf8(caption), image, std::move(cells)};
}

// The rows a scan of the small network yields, in the order the scan writes them. Cells holding
// NoIpAddress or NoMacAddress are written empty in CSV and as null in JSON. The final return is
// reached only for a type outside the three cases.
ResultRows expectedRows(TResourceType type) {
    switch (type) {
    // Computer cells are IP address, group, comment and MAC. beta has the unresolved image and no
    // address or MAC.
    case rtComputer:
        return {row("\\\\ALPHA", imgComputer,
                    {"10.0.0.12", "WG1", "Main server, \"east\"", "00-0A-5E-1F-C2-9B"}),
                row("\\\\beta", imgUnresolvedComputer, {NoIpAddress, "WG1", "", NoMacAddress}),
                row("\\\\GAMMA", imgComputer, {"192.168.1.2", "WG2", "Print host", NoMacAddress}),
                row("\\\\DELTA", imgComputer,
                    {"10.0.0.5", "WG2", QStringLiteral("Ünïcode"), "02-00-00-00-00-01"})};
    // Share rows have only group and comment; DELTA's Docs has an empty comment, which must
    // survive as an empty field.
    case rtSharedFolder:
        return {row("\\\\ALPHA\\Public", imgSharedFolder, {"WG1", "Public files"}),
                row("\\\\DELTA\\Docs", imgSharedFolder, {"WG2", ""})};
    // Only ALPHA shares a printer, so a printer scan yields one row.
    case rtSharedPrinter:
        return {row("\\\\ALPHA\\Laser", imgSharedPrinter, {"WG1", "Second floor"})};
    }
    return {};
}

// Returns a visible marker instead of empty bytes when the file can't be opened, so a missing file
// never passes for an empty one.
QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

// A QVERIFY failure here returns only from this helper; the test is marked failed but its caller
// goes on.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// The report without its title line, whose time is the writing's.
QByteArray withoutTitle(QByteArray report) {
    // Cuts from the "*** " that starts the title up to, but not including, its CRLF, so "***
    // title\r\nrows" becomes "\r\nrows". Only the first title goes, so a file with two appended
    // blocks needs two calls. Without either marker the bytes come back unchanged.
    const qsizetype start = report.indexOf("*** ");
    const qsizetype end = report.indexOf("\r\n", start);
    return start < 0 || end < 0 ? report : report.remove(start, end - start);
}

// One command invocation against a fresh fake network with its own temporary store directory.
// run() may be called again on the same object; the later run then shares the network, the console
// and the store.
struct Run {
    FakePlatform net;
    RecordingConsole console;
    MacVendors vendors;
    QTemporaryDir storeDir;
    // The signal number the command polls through stopSignal; 0 means no stop. Tests set it from
    // onCall hooks or from another thread.
    std::atomic<int> signal{0};
    // -1 leaves the command no descriptor to wait on. A test that needs the wait woken supplies an
    // eventfd and writes to it only after setting `signal`.
    int stopFd = -1; // readable once `signal` is set
    int exitCode = -1;
    // Empty means the settings' location was accepted.
    QString refusedLocation; // the settings' location refusal, if any

    // The same path for every run on this object, so a test can open the store afterwards and see
    // all the scans recorded there.
    StoreLocation store() const {
        StoreLocation location;
        location.sqlitePath = storeDir.filePath(QStringLiteral("scans.sqlite"));
        return location;
    }

    // The registry line gives prefix 000A5E the vendor "3COM, Inc.", which ALPHA's MAC 00-0A-5E-…
    // matches. The quoted name contains a comma, so the registry's CSV quoting is exercised too.
    Run() {
        buildNetwork(net);
        vendors.addRegistry("MA-L,000A5E,\"3COM, Inc.\",Somewhere\n");
    }
    // Fixes the clock, locale, vendors and store settings so the output is deterministic.
    // "norvane" is prepended as the program name, which usage errors repeat. The lambdas capture
    // `this`, which outlives the temporary ScanCommand.
    int run(const QStringList& arguments) {
        ScanCommandContext context{net, console};
        context.stopSignal = [this] { return signal.load(); };
        context.stopSignalFd = stopFd;
        context.now = [] { return ScanTime; };
        // The C locale, because the expected reports are formatted with QLocale::c() as well.
        context.locale = QLocale::c();
        context.vendors = [this]() -> const MacVendors& { return vendors; };
        // Each call builds settings naming the home site and the database in storeDir. A non-empty
        // refusedLocation turns into the location error.
        context.storeSettings = [this] {
            StoreSettings settings;
            settings.location = store();
            settings.site = QStringLiteral("home");
            settings.locationError = refusedLocation;
            return settings;
        };
        // The code is kept in exitCode as well as returned.
        exitCode = ScanCommand(std::move(context)).run(QStringList{"norvane"} + arguments);
        return exitCode;
    }
};

} // namespace

// Each test drives ScanCommand end to end through Run, or calls the formatters and ProgressMeter
// directly.
class TestScanCommand : public QObject {
    Q_OBJECT

private slots:
    // The type column holds the enum's integer value; the test indexes `words` by it, so that
    // array's order must follow the enumerators' values.
    void reportIsTheWindowsReport_data() {
        QTest::addColumn<int>("type");
        QTest::newRow("computers") << int(rtComputer);
        QTest::newRow("folders") << int(rtSharedFolder);
        QTest::newRow("printers") << int(rtSharedPrinter);
    }
    // The report on standard output is compared whole, title included, since the title's time
    // comes from the fixed clock.
    void reportIsTheWindowsReport() {
        QFETCH(int, type);
        const auto resourceType = static_cast<TResourceType>(type);
        const char* words[] = {"computers", "folders", "printers"};
        Run r;
        // words[type] turns the enum back into the command-line word for the same type.
        QCOMPARE(r.run({"--scan", words[type]}), ExitScanWritten);
        QCOMPARE(r.console.output,
                 formatReport(resourceType, columnCaptions(resourceType),
                              expectedRows(resourceType), ScanTime, QLocale::c()));
        QCOMPARE(r.console.errors, QString());

        // To a file: what the window's Save As writes for the same rows.
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("scan.nrv"));
        const QString window = dir.filePath(QStringLiteral("window.nrv"));
        // A second Run, so the file output starts from a fresh network and store.
        Run toFile;
        QCOMPARE(toFile.run({"--scan", words[type], "-o", path}), ExitScanWritten);
        // The reference file is written by SaveReport with the same rows and locale; the titles
        // are stripped from both files before comparing.
        SaveReport(window, true, resourceType, columnCaptions(resourceType),
                   expectedRows(resourceType), QLocale::c());
        QCOMPARE(withoutTitle(readFile(path)), withoutTitle(readFile(window)));
        // With -o nothing goes to standard output.
        QCOMPARE(toFile.console.output, QByteArray());
    }

    void csvHasAHeaderAndOneRecordPerRow() {
        Run r;
        QCOMPARE(r.run({"--scan", "computers", "--format", "csv"}), ExitScanWritten);
        // Every record ends with CRLF, the last one included.
        QVERIFY(r.console.output.endsWith("\r\n"));
        CsvReader reader(r.console.output);
        QList<QStringList> records;
        // next() yields records until the input ends; each must parse as well-formed CSV, so
        // quoting and embedded commas are checked along the way.
        while (const auto record = reader.next()) {
            QVERIFY(record->wellFormed);
            records << record->fields;
        }
        // The eleven columns after Vendor, from DNS Name to Clock Skew. These browse-list
        // computers have no directory or SMB facts, so only Found By (sixth of the eleven) is
        // filled. Six plus eleven gives the header's 17 fields.
        const QStringList facts{"", "", "", "", "", "browse list", "", "", "", "", ""};
        QCOMPARE(
            records,
            (QList<QStringList>{
                QStringList{"Name", "IP Address", "Group", "Comment", "MAC Address", "Vendor",
                            "DNS Name", "Operating System", "OS Version", "OU Path", "Stale",
                            "Found By", "SMB1", "Signing", "Dialects", "Encryption", "Clock Skew"},
                QStringList{"\\\\ALPHA", "10.0.0.12", "WG1", "Main server, \"east\"",
                            "00-0A-5E-1F-C2-9B", "3COM, Inc."} +
                    facts,
                QStringList{"\\\\beta", "", "WG1", "", "", ""} + facts,
                QStringList{"\\\\GAMMA", "192.168.1.2", "WG2", "Print host", "", ""} + facts,
                QStringList{"\\\\DELTA", "10.0.0.5", "WG2", QStringLiteral("Ünïcode"),
                            "02-00-00-00-00-01", "Locally administered"} +
                    facts}));

        // Shares have three columns. DELTA's empty comment becomes a trailing empty field, and
        // plain text is written unquoted.
        Run shares;
        QCOMPARE(shares.run({"--scan", "folders", "--format", "csv"}), ExitScanWritten);
        QCOMPARE(shares.console.output, QByteArray("Name,Group,Comment\r\n"
                                                   "\\\\ALPHA\\Public,WG1,Public files\r\n"
                                                   "\\\\DELTA\\Docs,WG2,\r\n"));
    }

    void jsonNamesFieldsAndNullsWhatWasNotObtained() {
        Run r;
        QCOMPARE(r.run({"--scan", "computers", "--format", "json"}), ExitScanWritten);
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(r.console.output, &error);
        // The whole output must be one parseable JSON document, not lines of JSON.
        QCOMPARE(error.error, QJsonParseError::NoError);
        const QJsonObject root = document.object();
        QCOMPARE(root.value("resourceType").toString(), QStringLiteral("computers"));
        // `started` keeps the scan's own offset rather than converting to UTC; the next check
        // confirms it parses back to the same instant.
        QCOMPARE(root.value("started").toString(), QStringLiteral("2026-12-10T14:05:09+01:00"));
        QCOMPARE(QDateTime::fromString(root.value("started").toString(), Qt::ISODate), ScanTime);
        const QJsonArray rows = root.value("rows").toArray();
        QCOMPARE(rows.size(), 4);
        // Fields the scan could not obtain are present as null, never left out; foundBy is always
        // an array.
        QCOMPARE(rows.at(0).toObject(), (QJsonObject{{"name", "\\\\ALPHA"},
                                                     {"ipAddress", "10.0.0.12"},
                                                     {"group", "WG1"},
                                                     {"comment", "Main server, \"east\""},
                                                     {"macAddress", "00-0A-5E-1F-C2-9B"},
                                                     {"vendor", "3COM, Inc."},
                                                     {"dnsName", QJsonValue()},
                                                     {"operatingSystem", QJsonValue()},
                                                     {"osVersion", QJsonValue()},
                                                     {"ouPath", QJsonValue()},
                                                     {"stale", QJsonValue()},
                                                     {"foundBy", QJsonArray{"browse list"}},
                                                     {"smbPosture", QJsonValue()}}));
        // beta's missing address, MAC and vendor are null, but its empty comment stays an empty
        // string: "not obtained" and "empty" are kept apart.
        const QJsonObject beta = rows.at(1).toObject();
        QVERIFY(beta.value("ipAddress").isNull());
        QVERIFY(beta.value("macAddress").isNull());
        QVERIFY(beta.value("vendor").isNull());
        QCOMPARE(beta.value("comment"), QJsonValue(QString()));
        QCOMPARE(rows.at(3).toObject().value("comment").toString(), QStringLiteral("Ünïcode"));

        // -f is the short form of --format. Share rows have only name, group and comment.
        Run printers;
        QCOMPARE(printers.run({"--scan", "printers", "-f", "json"}), ExitScanWritten);
        const QJsonObject shares = QJsonDocument::fromJson(printers.console.output).object();
        QCOMPARE(shares.value("resourceType").toString(), QStringLiteral("printers"));
        QCOMPARE(
            shares.value("rows").toArray(),
            (QJsonArray{QJsonObject{
                {"name", "\\\\ALPHA\\Laser"}, {"group", "WG1"}, {"comment", "Second floor"}}}));
    }

    // A directory's computer: its facts in both formats, a formula-like one
    // defended in CSV only.
    void computerFactsAreWritten() {
        // A computer known from both the directory and the browse list, with SMB facts filled in,
        // attached to a row directly rather than found by a scan.
        auto record = std::make_shared<ComputerRecord>();
        record->dnsName = QStringLiteral("krbghost.krb.lab");
        record->operatingSystem = QStringLiteral("=Windows 11 Pro");
        record->osVersion = QStringLiteral("10.0 (22631)");
        // Directory is set before BrowseList, yet CSV and JSON list "browse list" first, so the
        // written order doesn't follow the order the flags were set.
        record->foundBy = FoundBy::Directory;
        record->foundBy |= FoundBy::BrowseList;
        record->directory = DirectoryFacts{.guid = {}, .ouPath = "Branch/Berlin", .stale = true};
        record->posture = SmbPosture{.port = 139,
                                     .smb1 = Smb1State::On,
                                     .smb1Signing = SigningState::NotRequired,
                                     .signing = SigningState::Required,
                                     .highestDialect = SmbDialect311,
                                     .takes202Alone = false,
                                     .encryption = EncryptionState::Cipher,
                                     .cipher = 2,
                                     .signingAlgorithm = 1,
                                     .clockSkewSeconds = -312,
                                     .serverGuid = QUuid("{0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0}")};
        // The row's own cells still supply name, address, group, comment and MAC; the record adds
        // the remaining columns.
        ScanResult scan;
        scan.rows = {ResultRow{"\\\\KRBGHOST",
                               imgComputer,
                               {NoIpAddress, "KRBLAB", "No host behind it", NoMacAddress}}};
        scan.rows.front().computer = record;

        // An empty MacVendors, since this row has no MAC to look up.
        CsvReader reader(formatCsv(scan, MacVendors()));
        QVERIFY(reader.next()); // the header
        const auto csv = reader.next();
        QVERIFY(csv && csv->wellFormed);
        // mid(6) skips Name through Vendor. The operating system begins with = and the clock skew,
        // −312 s = −(5×60+12), is written as "-5 min 12 s", so both get the apostrophe.
        QCOMPARE(csv->fields.mid(6),
                 (QStringList{"krbghost.krb.lab", "'=Windows 11 Pro", "10.0 (22631)",
                              "Branch/Berlin", "yes", "browse list; directory", "on", "not on SMB1",
                              "3.1.1 (not 2.0.2)", "AES-128-GCM", "'-5 min 12 s"}));

        // The same scan as JSON, taking the first row's object.
        const QJsonObject json = QJsonDocument::fromJson(formatJson(scan, MacVendors()))
                                     .object()
                                     .value("rows")
                                     .toArray()
                                     .at(0)
                                     .toObject();
        QCOMPARE(json.value("dnsName").toString(), QStringLiteral("krbghost.krb.lab"));
        // JSON keeps the leading = unprefixed; the apostrophe is for CSV only.
        QCOMPARE(json.value("operatingSystem").toString(), QStringLiteral("=Windows 11 Pro"));
        QCOMPARE(json.value("osVersion").toString(), QStringLiteral("10.0 (22631)"));
        QCOMPARE(json.value("ouPath").toString(), QStringLiteral("Branch/Berlin"));
        QCOMPARE(json.value("stale"), QJsonValue(true));
        QCOMPARE(json.value("foundBy").toArray(), (QJsonArray{"browse list", "directory"}));
        // In JSON, clockSkewSeconds stays the raw number −312 rather than the CSV's text.
        QCOMPARE(json.value("smbPosture").toObject(),
                 (QJsonObject{{"port", 139},
                              {"smb1", "on"},
                              {"signing", "not on SMB1"},
                              {"dialects", QJsonArray{"3.1.1"}},
                              {"takes202Alone", false},
                              {"encryption", "AES-128-GCM"},
                              {"signingAlgorithm", "AES-CMAC"},
                              {"clockSkewSeconds", -312},
                              {"serverGuid", "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0"}}));
    }

    // The file starts with foreign bytes, and two appended runs must leave them and add one block
    // each.
    void appendKeepsTheEarlierBlocks() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("inventory.nrv"));
        writeFile(path, "earlier block\r\n");
        for (int i = 0; i < 2; ++i) {
            Run r;
            QCOMPARE(r.run({"--scan", "printers", "--append", "-o", path}), ExitScanWritten);
        }
        // One block as the report writer makes it, compared without its title because each
        // appended title carries its own writing time.
        const QByteArray block =
            withoutTitle(formatReport(rtSharedPrinter, columnCaptions(rtSharedPrinter),
                                      expectedRows(rtSharedPrinter), ScanTime, QLocale::c()));
        // Two titles are present, so two calls are needed to strip both.
        QCOMPARE(withoutTitle(withoutTitle(readFile(path))), "earlier block\r\n" + block + block);
    }

    // The auth file must be applied before any container is enumerated, and its password must
    // never reach standard error.
    void authFileLogsOnEveryShareListing() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("auth"));
        writeFile(path, "username = scanner\npassword = s3cret\ndomain = OFFICE\n");
        // Owner-only permissions; a file that others can read is refused, as a row of
        // failures_data shows.
        QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        Run r;
        QCOMPARE(r.run({"--scan", "folders", "--auth-file", path}), ExitScanWritten);
        const std::vector<std::string> calls = r.net.calls();
        const auto logOn = std::find(calls.begin(), calls.end(), "setLogOn(OFFICE\\scanner)");
        QVERIFY(logOn != calls.end());
        const auto firstOpen = std::find_if(calls.begin(), calls.end(), [](const std::string& c) {
            // rfind at position 0 is a starts-with test: the first call that opens an enumeration.
            return c.rfind("openEnum", 0) == 0;
        });
        QVERIFY(logOn < firstOpen);
        QVERIFY(!r.console.errors.contains(QStringLiteral("s3cret")));
    }

    // What goes wrong, the exit code and standard error's text: the texts of
    // the window's boxes, and for usage errors a line naming the program.
    void failures_data() {
        // `fault` names a failure injected into the fake network or console; '@' in the arguments
        // and in the expected text stands for the test's temporary directory.
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("errors");
        const QStringList scan{"--scan", "computers"};
        // The provider can't be opened; the message is the window's text for that error.
        QTest::newRow("provider not readable") << "provider" << scan << ExitScanFailed
                                               << "You are not logged in Microsoft Windows "
                                                  "Network.\n";
        QTest::newRow("no browse server") << "browse" << scan << ExitScanFailed << "Error: 6118.\n";
        QTest::newRow("no adapter")
            << "adapter" << scan << ExitScanFailed << "Problem with network adapter.\n";
        // Output in a directory that doesn't exist is refused as an invalid filename, before any
        // scan.
        QTest::newRow("folder missing")
            << "" << (scan + QStringList{"-o", "@/none/x.nrv"}) << ExitOutputFailed
            << "norvane: @/none/x.nrv: Invalid filename.\n";
        // Appending needs an existing file; none is created.
        QTest::newRow("append to a missing file")
            << "" << (scan + QStringList{"-a", "-o", "@/x.nrv"}) << ExitOutputFailed
            << "norvane: @/x.nrv: File not found.\n";
        QTest::newRow("a folder") << "" << (scan + QStringList{"-o", "@"}) << ExitOutputFailed
                                  << "norvane: @: Invalid filename.\n";
        // The fifo made in failures() has no reader, so opening it for writing is refused instead
        // of blocking.
        QTest::newRow("a pipe nobody reads")
            << "" << (scan + QStringList{"-o", "@/fifo"}) << ExitOutputFailed
            << "norvane: @/fifo: No program reads from the pipe.\n";
        QTest::newRow("standard output full")
            << "stdout" << scan << ExitOutputFailed << "norvane: standard output: Disk full.\n";
        // Usage errors exit with ExitUsage and add a line pointing to --help.
        QTest::newRow("bad option")
            << "" << QStringList{"--scan", "computers", "--bogus"} << ExitUsage
            << "norvane: Unknown option 'bogus'.\nTry 'norvane --help' for more information.\n";
        // open-auth is made readable by others in failures(), so it is refused along with the
        // chmod hint.
        QTest::newRow("auth file readable by others")
            << "" << (scan + QStringList{"--auth-file", "@/open-auth"}) << ExitUsage
            << "norvane: Authentication file @/open-auth: other users can read it; allow only "
               "its owner (chmod 600)\nTry 'norvane --help' for more information.\n";
    }
    // Every row gets the same directory contents, even though only one row uses each of them.
    void failures() {
        QFETCH(QString, fault);
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, errors);
        QTemporaryDir dir;
        // Readable by others (ReadOther), for the "auth file readable by others" row.
        writeFile(dir.filePath(QStringLiteral("open-auth")), "username = a\npassword = b\n");
        QVERIFY(QFile::setPermissions(dir.filePath(QStringLiteral("open-auth")),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther));
        // A fifo with no reader, for the "a pipe nobody reads" row.
        QCOMPARE(
            ::mkfifo(QFile::encodeName(dir.filePath(QStringLiteral("fifo"))).constData(), 0600), 0);
        for (QString& argument : arguments)
            argument.replace(QLatin1Char('@'), dir.path());
        errors.replace(QLatin1Char('@'), dir.path());
        Run r;
        // Opening the provider fails.
        if (fault == QLatin1String("provider"))
            r.net.provider.openError = win::NoNetwork;
        // Opening succeeds, but the enumeration fails.
        if (fault == QLatin1String("browse"))
            r.net.provider.enumError = win::NoBrowserServersFound;
        // No LANAs at all, so the adapter check fails.
        if (fault == QLatin1String("adapter"))
            r.net.lanas.clear();
        r.console.outputFails = fault == QLatin1String("stdout");
        QCOMPARE(r.run(arguments), exitCode);
        QCOMPARE(r.console.errors, errors);
        // No failure leaves partial output on standard output.
        QCOMPARE(r.console.output, QByteArray());
        // Neither output row creates the file it names.
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("x.nrv"))));
        // A file that cannot be written fails before the scan, not after it.
        if (exitCode == ExitOutputFailed && fault.isEmpty()) {
            const auto calls = r.net.calls();
            QVERIFY(std::none_of(calls.begin(), calls.end(), [](const std::string& call) {
                return call.rfind("openEnum", 0) == 0;
            }));
        }
    }

    // A pipe that a program reads gets the result; one that nobody reads
    // is refused at once (above) rather than waited on for ever.
    void pipeWithAReader() {
        QTemporaryDir dir;
        const QByteArray fifo = QFile::encodeName(dir.filePath(QStringLiteral("fifo")));
        QCOMPARE(::mkfifo(fifo.constData(), 0600), 0);
        // O_NONBLOCK lets a read-only open of a fifo return at once with no writer, and the open
        // reader lets the command's open for writing succeed.
        const int reader = ::open(fifo.constData(), O_RDONLY | O_NONBLOCK);
        QVERIFY(reader >= 0);
        Run r;
        QCOMPARE(r.run({"--scan", "printers", "-f", "csv", "-o", QFile::decodeName(fifo)}),
                 ExitScanWritten);
        // One read is enough, because run() has already returned and the small CSV sits whole in
        // the pipe's buffer.
        QByteArray got(4096, '\0');
        const ssize_t length = ::read(reader, got.data(), static_cast<std::size_t>(got.size()));
        ::close(reader);
        QCOMPARE(got.left(length), QByteArray("Name,Group,Comment\r\n"
                                              "\\\\ALPHA\\Laser,WG1,Second floor\r\n"));
    }

    // Standard output is a pipe whose reader takes nothing: the writing
    // waits, but a stop signal ends the wait (the handler restarts system
    // calls, as the command line's does) instead of leaving the program
    // hanging until a second signal kills it.
    void stalledStandardOutputYieldsToASignal() {
        // Nobody reads ends[0], so writes to ends[1] block once the pipe's buffer is full.
        int ends[2];
        QCOMPARE(::pipe(ends), 0);
        // A copy of the real standard output, restored after the test.
        const int savedOutput = ::dup(STDOUT_FILENO);
        QVERIFY(savedOutput >= 0);
        struct sigaction action {};
        action.sa_handler = ringAlarm;
        sigemptyset(&action.sa_mask);
        // SA_RESTART makes the blocked write resume after the signal instead of failing with
        // EINTR, so only the console's own predicate can end the wait.
        action.sa_flags = SA_RESTART;
        struct sigaction previous {};
        // The previous handler is kept and reinstalled afterwards.
        QCOMPARE(::sigaction(SIGALRM, &action, &previous), 0);
        // Cleared so that an earlier test's alarm can't count.
        alarmRang = false;
        QString failure;
        ::dup2(ends[1], STDOUT_FILENO);
        ::alarm(1);
        try {
            // The predicate reports the alarm; 4 MiB blocks the write, and the single alarm one
            // second later is the only way out.
            ProcessConsole([] {
                return alarmRang.load();
            }).writeOutput(QByteArray(4 * 1024 * 1024, 'x')); // more than a pipe holds
        } catch (const AppError& error) {
            // Giving up must come as an AppError with a message; the checks below need both the
            // alarm and that message.
            failure = error.message();
        }
        ::alarm(0);
        ::dup2(savedOutput, STDOUT_FILENO);
        ::close(savedOutput);
        ::close(ends[0]);
        ::close(ends[1]);
        ::sigaction(SIGALRM, &previous, nullptr);
        QVERIFY(alarmRang);
        QVERIFY(!failure.isEmpty());
    }

    // A link to a report not made yet is written through, as a link to an
    // existing one is; the link stays.
    void danglingLinkIsWrittenThrough_data() {
        // The link target as written into the link: absolute, relative to the link's directory, or
        // through a second link.
        QTest::addColumn<QString>("pointee");
        QTest::newRow("absolute") << "@/reports/scan.nrv";
        QTest::newRow("relative") << "reports/scan.nrv";
        QTest::newRow("a chain") << "second-link";
    }
    void danglingLinkIsWrittenThrough() {
        QFETCH(QString, pointee);
        QTemporaryDir dir;
        // The reports directory exists but the report inside it doesn't, so each link dangles.
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("reports")));
        pointee.replace(QLatin1Char('@'), dir.path());
        const QString link = dir.filePath(QStringLiteral("link.nrv"));
        // symlink stores the text of `pointee` unresolved; the relative row resolves against the
        // link's directory.
        QCOMPARE(
            ::symlink(QFile::encodeName(pointee).constData(), QFile::encodeName(link).constData()),
            0);
        // Always created; only the chain row points to it, and it leads to reports/scan.nrv.
        QCOMPARE(
            ::symlink("reports/scan.nrv",
                      QFile::encodeName(dir.filePath(QStringLiteral("second-link"))).constData()),
            0);
        Run r;
        QCOMPARE(r.run({"--scan", "printers", "-o", link}), ExitScanWritten);
        // The link is written through, not replaced by a regular file.
        QVERIFY(QFileInfo(link).isSymLink());
        QVERIFY(readFile(dir.filePath(QStringLiteral("reports/scan.nrv")))
                    .contains("\\\\ALPHA\\Laser"));
    }

    // Computers that refuse the log-on are missing from the result: the
    // result is written, each is named on standard error unless --quiet,
    // and the exit code says the result is incomplete.
    void refusedComputersAreNamed_data() {
        // The same refusals with and without -q; only standard error differs.
        QTest::addColumn<bool>("quiet");
        QTest::newRow("default") << false;
        QTest::newRow("quiet") << true;
    }
    void refusedComputersAreNamed() {
        QFETCH(bool, quiet);
        Run r;
        // The only user these containers accept; the command has no credentials, so both refuse
        // the log-on.
        r.net.containers["\\\\DELTA"].onlyUser =
            Credentials{"admin", "", SecretText(std::string_view("pw"))};
        r.net.containers["\\\\ALPHA"].onlyUser =
            Credentials{"admin", "", SecretText(std::string_view("pw"))};
        QStringList arguments{"--scan", "folders", "-f", "csv"};
        if (quiet)
            arguments << "-q";
        QCOMPARE(r.run(arguments), ExitScanIncomplete);
        // ALPHA and DELTA hold every share of this network, so only the header remains.
        QCOMPARE(r.console.output, QByteArray("Name,Group,Comment\r\n"));
        // One line per refusing computer, ALPHA before DELTA.
        QCOMPARE(r.console.errors,
                 quiet
                     ? QString()
                     : QStringLiteral(
                           "norvane: \\\\ALPHA: refused the log-on; its shares are not listed.\n"
                           "norvane: \\\\DELTA: refused the log-on; its shares are not listed.\n"));

        // A fresh network with no restrictions and the same arguments exits ExitScanWritten, so
        // the incomplete status comes from the refusals alone.
        Run complete;
        QCOMPARE(complete.run(arguments), ExitScanWritten);
    }

    // A source that could not read what the user asked for (a directory
    // whose controllers all failed) leaves holes like a refused log-on:
    // the rows are written, the reason goes to standard error unless
    // --quiet, and the exit code says the result is incomplete; with
    // refusals too, the status stays the same.
    void unreadSourceIsNamed_data() {
        // `extra` holds the scan arguments; `refusal` adds a refused log-on on top of the
        // shortfalls.
        QTest::addColumn<QStringList>("extra");
        QTest::addColumn<bool>("refusal");
        QTest::newRow("computers") << QStringList{"--scan", "computers"} << false;
        QTest::newRow("quiet") << QStringList{"--scan", "computers", "-q"} << false;
        QTest::newRow("folders, with a refusal") << QStringList{"--scan", "folders"} << true;
    }
    void unreadSourceIsNamed() {
        QFETCH(QStringList, extra);
        QFETCH(bool, refusal);
        Run r;
        // Two shortfalls; the second carries an escape sequence that must not reach the terminal
        // as is.
        r.net.shortfalls = {"directory krb.lab not read: no controller could be read",
                            "directory with\x1b[31m escape"};
        if (refusal)
            r.net.containers["\\\\ALPHA"].onlyUser =
                Credentials{"admin", "", SecretText(std::string_view("pw"))};
        // The status is the same with or without a refusal.
        QCOMPARE(r.run(extra + QStringList{"-f", "csv"}), ExitScanIncomplete);
        // More than one newline means rows were written beside the header.
        QVERIFY(r.console.output.count('\n') > 1); // rows beside the header
        if (extra.contains(QStringLiteral("-q"))) {
            QCOMPARE(r.console.errors, QString());
            return;
        }
        const QStringList lines = r.console.errors.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // A shortfall line is the prefix, the source's text and "; its computers are missing.".
        QCOMPARE(lines.value(0), QStringLiteral("norvane: directory krb.lab not read: no "
                                                "controller could be read; its computers are "
                                                "missing."));
        // Text from the network reaches the terminal without its controls.
        QVERIFY2(!lines.value(1).contains(QChar(0x1b)), qPrintable(lines.value(1)));
        // Two shortfall lines, plus one line for ALPHA's refusal.
        QCOMPARE(lines.size(), refusal ? 3 : 2);
    }

    // Spreadsheets take a cell that starts with =, +, -, @, a tab or a
    // carriage return for a formula: names, groups and comments from the
    // network are written so that none runs.
    void csvCellsNeverBecomeFormulas_data() {
        // `text` is set as name, group and comment at once; `cell` is the expected CSV field.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("cell");
        QTest::newRow("equals") << "=1+2"
                                << "'=1+2";
        QTest::newRow("plus") << "+cmd|' /C calc'!A0"
                              << "'+cmd|' /C calc'!A0";
        QTest::newRow("minus") << "-2+3"
                               << "'-2+3";
        QTest::newRow("at") << "@SUM(A1)"
                            << "'@SUM(A1)";
        QTest::newRow("tab") << "\t=1"
                             << "'\t=1";
        QTest::newRow("carriage return") << "\r=1"
                                         << "'\r=1";
        QTest::newRow("hyperlink") << "=HYPERLINK(\"http://x\",\"y\")"
                                   << "'=HYPERLINK(\"http://x\",\"y\")";
        // Only the first character decides: = inside the text leaves the cell as it is.
        QTest::newRow("inside is harmless") << "a=b+c"
                                            << "a=b+c";
        // A leading apostrophe is not a trigger, so no second one is added.
        QTest::newRow("an apostrophe already") << "'quoted"
                                               << "'quoted";
        QTest::newRow("empty") << ""
                               << "";
    }
    // The folder type gives three columns (name, group, comment), all set to the same text.
    void csvCellsNeverBecomeFormulas() {
        QFETCH(QString, text);
        QFETCH(QString, cell);
        ScanResult scan;
        scan.resourceType = rtSharedFolder;
        scan.rows = {ResultRow{text, imgSharedFolder, {text, text}}};
        const QByteArray csv = formatCsv(scan, MacVendors());
        CsvReader reader(csv);
        QVERIFY(reader.next()); // the header
        const auto record = reader.next();
        QVERIFY(record && record->wellFormed);
        // All three fields are neutralised in the same way.
        QCOMPARE(record->fields, (QStringList{cell, cell, cell}));
        // The report and JSON keep the text as it is.
        QVERIFY(formatJson(scan, MacVendors())
                    .contains(QJsonDocument(QJsonArray{text})
                                  .toJson(QJsonDocument::Compact)
                                  .mid(1)
                                  .chopped(1)));
    }

    // Ctrl+C after the first computer: the walk stops at its next check and
    // nothing is written; an existing file keeps its bytes.
    void interruptedScanWritesNothing_data() {
        // '@' becomes the pre-seeded file. The standard output row has no -o, yet the file must
        // stay intact there too.
        QTest::addColumn<QStringList>("options");
        QTest::newRow("new report") << QStringList{"-o", "@"};
        QTest::newRow("append") << QStringList{"-a", "-o", "@"};
        QTest::newRow("json") << QStringList{"-f", "json", "-o", "@"};
        QTest::newRow("standard output") << QStringList{};
    }
    void interruptedScanWritesNothing() {
        QFETCH(QStringList, options);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("kept.nrv"));
        writeFile(path, "earlier block\r\n");
        options.replaceInStrings(QStringLiteral("@"), path);
        Run r;
        // The stop is raised when ALPHA's address look-up starts, the first computer's.
        r.net.onCall = [&r](const std::string& call) {
            if (call.rfind("getHostByName(ALPHA", 0) == 0)
                r.signal = SIGINT;
        };
        // A stop by signal exits with ExitSignalBase plus the signal's number.
        QCOMPARE(r.run(QStringList{"--scan", "computers"} + options), ExitSignalBase + SIGINT);
        // Even the append and JSON rows leave the file's earlier bytes unchanged.
        QCOMPARE(readFile(path), QByteArray("earlier block\r\n"));
        QCOMPARE(r.console.output, QByteArray());
        // The walk went no further than the next stop check: later
        // computers' look-ups may have run ahead, but no container was
        // opened after the interrupt.
        const auto calls = r.net.calls();
        // The first ALPHA look-up marks the moment of the interrupt.
        const auto interrupted = std::find_if(calls.begin(), calls.end(), [](const auto& call) {
            return call.rfind("getHostByName(ALPHA", 0) == 0;
        });
        QVERIFY(interrupted != calls.end());
        // No enumeration may begin after the interrupt, though later look-ups may.
        for (auto call = interrupted; call != calls.end(); ++call)
            QVERIFY2(call->rfind("openEnum(", 0) != 0, call->c_str());
    }

    // Ctrl+C while the provider level waits for the discovery round (a
    // long sweep) wakes the walk, which ends the round: the scan ends at
    // once, not when the round would have.
    void signalEndsTheWaitForDiscovery() {
        using Clock = std::chrono::steady_clock;
        // Provider-level subjects get 5000 ms of extra delay, so without a wake-up the scan would
        // last at least that long.
        Run r;
        r.net.extraDelay = [](const std::string& subject) {
            return subject.starts_with("<provider:") ? std::chrono::milliseconds(5000)
                                                     : std::chrono::milliseconds(0);
        };
        // An eventfd becomes readable once a nonzero 8-byte value is written to it.
        r.stopFd = eventfd(0, EFD_CLOEXEC);
        QVERIFY(r.stopFd >= 0);
        Clock::time_point signalled;
        // After 200 ms, sets the signal first and then makes the descriptor readable, in the order
        // the stopFd comment requires.
        std::thread interrupt([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            signalled = Clock::now();
            r.signal = SIGINT;
            const std::uint64_t one = 1;
            QCOMPARE(write(r.stopFd, &one, sizeof one), ssize_t(sizeof one));
        });
        QCOMPARE(r.run({"--scan", "computers", "-q"}), ExitSignalBase + SIGINT);
        const auto ended = Clock::now();
        interrupt.join();
        close(r.stopFd);
        // Measured from the signal to run()'s return; 250 ms against the 5000 ms delay shows that
        // the wait was cut short.
        const auto took = ended - signalled;
        QVERIFY2(took < std::chrono::milliseconds(250),
                 qPrintable(QString::number(std::chrono::duration<double>(took).count())));
    }

    // Every scan that found something is recorded, a stopped one as
    // partial; --site and --store choose where, else the settings do.
    void scansAreRecorded() {
        // Three runs on one Run object: two record in the home store, one in another store.
        Run r;
        QCOMPARE(r.run({"--scan", "computers", "-q"}), ExitScanWritten);
        QTemporaryDir other;
        const QString otherPath = other.filePath(QStringLiteral("other.sqlite"));
        // --store and --site redirect this scan, so the home store doesn't get it.
        QCOMPARE(r.run({"--scan", "folders", "--site", "north", "--store", otherPath}),
                 ExitScanWritten);
        // DELTA is the last computer, so the partial scan holds between one and four rows.
        r.net.onCall = [&r](const std::string& call) {
            if (call.rfind("getHostByName(DELTA", 0) == 0)
                r.signal = SIGINT;
        };
        QCOMPARE(r.run({"--scan", "computers"}), ExitSignalBase + SIGINT);
        // Errors accumulate across the three runs, and none wrote anything to standard error.
        QCOMPARE(r.console.errors, QString());

        const auto home = ScanStore::open(r.store());
        const std::vector<StoredScan> scans = home->scans();
        // scans[1] is the first, complete run and scans[0] the interrupted one, so the list puts
        // the newest scan first.
        QCOMPARE(scans.size(), std::size_t(2));
        QCOMPARE(scans[1].header.site, QStringLiteral("home"));
        QVERIFY(scans[1].header.complete);
        QCOMPARE(scans[1].rowCount, 4);
        // The start time is stored in UTC.
        QCOMPARE(scans[1].header.started, ScanTime.toUTC());
        const ScanContents complete = home->load(scans[1].id);
        // Stored names lose their leading backslashes.
        QCOMPARE(complete.computers[0].name, QStringLiteral("ALPHA"));
        // The vendor the exports show is kept with the row.
        const auto vendorRow =
            std::find_if(complete.computers.begin(), complete.computers.end(),
                         [](const ComputerRecord& computer) { return computer.mac.has_value(); });
        QVERIFY(vendorRow != complete.computers.end());
        QCOMPARE(vendorRow->vendor, QStringLiteral("3COM, Inc."));
        QVERIFY(!scans[0].header.complete);
        QVERIFY(scans[0].rowCount >= 1 && scans[0].rowCount <= 4);

        // parse turns a plain path into a location; nullptr takes no error text.
        const auto elsewhere = ScanStore::open(*StoreLocation::parse(otherPath, nullptr));
        const std::vector<StoredScan> folders = elsewhere->scans();
        QCOMPARE(folders.size(), std::size_t(1));
        QCOMPARE(folders[0].header.site, QStringLiteral("north"));
        QCOMPARE(folders[0].header.resourceType, rtSharedFolder);
        QCOMPARE(folders[0].rowCount, 2);
    }

    // A store that cannot be written costs the record, never the output:
    // the result is written, the failure named (also with -q) and the exit
    // status says so; a damaged store file is left as it was.
    void storeFailureKeepsTheOutput_data() {
        QTest::addColumn<QStringList>("options");
        QTest::newRow("standard output") << QStringList{"-q"};
        QTest::newRow("file") << QStringList{"-q", "-o", "@/scan.nrv"};
    }
    void storeFailureKeepsTheOutput() {
        QFETCH(QStringList, options);
        Run r;
        // 8192 bytes of 'x', which is not a database, at the store's path.
        const QByteArray damaged(8192, 'x');
        writeFile(r.store().sqlitePath, damaged);
        // '@' becomes the store directory, so the file row writes scan.nrv beside the damaged
        // store.
        options.replaceInStrings(QStringLiteral("@"), r.storeDir.path());
        QCOMPARE(r.run(QStringList{"--scan", "computers"} + options), ExitScanNotRecorded);
        const QByteArray expected = formatReport(rtComputer, columnCaptions(rtComputer),
                                                 expectedRows(rtComputer), ScanTime, QLocale::c());
        // Only the file row has more than one option.
        const QByteArray written = options.size() > 1
                                       ? readFile(r.storeDir.filePath(QStringLiteral("scan.nrv")))
                                       : r.console.output;
        QCOMPARE(written, expected);
        // The failure is named even with -q, and the message begins with the store's path.
        QVERIFY2(
            r.console.errors.startsWith(QStringLiteral("norvane: the scan was not recorded in ") +
                                        r.store().sqlitePath + QStringLiteral(": ")),
            qPrintable(r.console.errors));
        // The damaged file is neither repaired nor overwritten.
        QCOMPARE(readFile(r.store().sqlitePath), damaged);
    }

    // A settings location that was refused records nothing, not even in the
    // default file, and says why; --store still records.
    void refusedSettingsLocationRecordsNothing() {
        Run r;
        // A refusal reason that names the settings key, which must appear on standard error.
        r.refusedLocation = QStringLiteral("The scan store location in the settings "
                                           "(ScanStore/Location) was refused: a reason");
        QCOMPARE(r.run({"--scan", "computers", "-q"}), ExitScanNotRecorded);
        QVERIFY2(r.console.errors.contains(QLatin1String("ScanStore/Location")),
                 qPrintable(r.console.errors));
        // Not even the default file is created.
        QVERIFY(!QFileInfo::exists(r.store().sqlitePath));
        // A fresh console, so the next run's errors stand alone.
        r.console = RecordingConsole();
        // The same path given by --store records normally; the refusal covers only the settings'
        // location.
        QCOMPARE(r.run({"--scan", "computers", "-q", "--store", r.store().sqlitePath}),
                 ExitScanWritten);
        QCOMPARE(ScanStore::open(r.store())->scans().size(), std::size_t(1));
    }

    // Progress is drawn only on a terminal without -q.
    void progressOnlyOnATerminal_data() {
        QTest::addColumn<bool>("terminal");
        QTest::addColumn<bool>("quiet");
        QTest::newRow("terminal") << true << false;
        QTest::newRow("not a terminal") << false << false;
        QTest::newRow("quiet on a terminal") << true << true;
    }
    void progressOnlyOnATerminal() {
        QFETCH(bool, terminal);
        QFETCH(bool, quiet);
        Run r;
        r.console.terminal = terminal;
        QStringList arguments{"--scan", "computers"};
        if (quiet)
            arguments << "-q";
        QCOMPARE(r.run(arguments), ExitScanWritten);
        // Without progress, nothing else is written to standard error either.
        if (!terminal || quiet) {
            QCOMPARE(r.console.errors, QString());
            return;
        }
        // \r and ESC[K redraw the line in place; both groups done gives a full 30-cell bar.
        QVERIFY2(r.console.errors.contains(QStringLiteral("\r\x1b[K[") + QString(30, '#') +
                                           QStringLiteral("] group 2 of 2, ")),
                 qPrintable(r.console.errors));
        // The line is cleared before the count the window's status bar shows.
        QVERIFY2(r.console.errors.endsWith(QStringLiteral("\r\x1b[K4 Computer(s) found\n")),
                 qPrintable(r.console.errors));
    }

    // Positions are zero-based and maximum is the last index, so the text reads "group position+1
    // of maximum+1". A maximum of −1 drops the group text and leaves the bar empty.
    void progressLine_data() {
        QTest::addColumn<int>("position");
        QTest::addColumn<int>("maximum");
        QTest::addColumn<int>("rows");
        QTest::addColumn<QString>("line");
        // Thirty cells, as the 10 + 20 of "a third" shows.
        const QString empty(ProgressMeter::BarWidth, QLatin1Char('.'));
        const QString full(ProgressMeter::BarWidth, QLatin1Char('#'));
        QTest::newRow("before the groups are known")
            << 0 << -1 << 0 << "[" + empty + "] 0 Computer(s) found";
        // position 0 of maximum 0 draws an empty bar and no division by zero: "group 1 of 1".
        QTest::newRow("one group")
            << 0 << 0 << 3 << "[" + empty + "] group 1 of 1, 3 Computer(s) found";
        QTest::newRow("last of four")
            << 3 << 3 << 12 << "[" + full + "] group 4 of 4, 12 Computer(s) found";
        // 30 × 1 / 3 = 10 cells filled: position 1, so "group 2 of 4".
        QTest::newRow("a third") << 1 << 3 << 5
                                 << "[" + QString(10, '#') + QString(20, '.') +
                                        "] group 2 of 4, 5 Computer(s) found";
    }
    // The text "group 2 of 4, 5 Computer(s) found" is 33 characters long; the line must fit in
    // fewer columns than given.
    void progressLineFitsTheTerminal_data() {
        QTest::addColumn<int>("columns");
        QTest::addColumn<QString>("line");
        QTest::newRow("wide") << 200
                              << "[" + QString(10, '#') + QString(20, '.') +
                                     "] group 2 of 4, 5 Computer(s) found";
        // 50 columns: brackets, space and text take 36, leaving 13 cells, of which 13 × 1 / 3
        // rounds down to 4.
        QTest::newRow("a narrower bar")
            << 50
            << "[" + QString(4, '#') + QString(9, '.') + "] group 2 of 4, 5 Computer(s) found";
        // At 40 columns the bar is dropped and the text alone stays.
        QTest::newRow("no room for a bar") << 40 << "group 2 of 4, 5 Computer(s) found";
        // At 21 columns the text is cut to 20 characters.
        QTest::newRow("text cut") << 21 << "group 2 of 4, 5 Comp";
        // 0 means the width is unknown, and the full 30-cell bar is kept.
        QTest::newRow("unknown width")
            << 0
            << "[" + QString(10, '#') + QString(20, '.') + "] group 2 of 4, 5 Computer(s) found";
    }
    void progressLineFitsTheTerminal() {
        QFETCH(int, columns);
        QFETCH(QString, line);
        // Position 1 of maximum 3 with 5 rows, the same values for every row.
        const QString got = ProgressMeter::line(1, 3, 5, rtComputer, columns);
        QCOMPARE(got, line);
        if (columns > 0)
            QVERIFY(got.size() < columns);
    }

    // Uses the overload without a width.
    void progressLine() {
        QFETCH(int, position);
        QFETCH(int, maximum);
        QFETCH(int, rows);
        QFETCH(QString, line);
        QCOMPARE(ProgressMeter::line(position, maximum, rows, rtComputer), line);
    }
};

// A QCoreApplication main without a GUI, enough for these tests' file and event work.
QTEST_GUILESS_MAIN(TestScanCommand)
#include "tst_scancommand.moc"
