// The walk over a scripted network: rows, cells, images, progress, error
// texts, result codes, stop points and the platform calls it makes.

#include "RecordingOutput.h"
#include "fake/FakePlatform.h"
#include "scan/HostIdentity.h"
#include "scan/ScanWorker.h"

#include <QTest>

#include <atomic>
#include <functional>

using namespace norvane;
using norvane::test::FakePlatform;
using norvane::test::RecordingOutput;

using NetworkSetup = std::function<void(FakePlatform&)>;
// Registers the setup function type so each walkCases_data row can carry its own network builder
// for walkCases to fetch.
Q_DECLARE_METATYPE(NetworkSetup)

namespace {

// Adapter addresses for ALPHA and GAMMA; the expected rows show ALPHA's as six upper-case hex
// pairs joined by hyphens, while GAMMA's never appears because office removes its adapter entry.
constexpr std::array<std::uint8_t, 6> MacAlpha{0x00, 0x0A, 0x5E, 0x1F, 0xC2, 0x9B};
constexpr std::array<std::uint8_t, 6> MacGamma{0x02, 0x4E, 0x56, 0x00, 0x00, 0x03};

// Two workgroups: ALPHA resolves and answers, BETA does not resolve, GAMMA
// resolves but its adapter does not answer, DELTA has no comment.
void office(FakePlatform& net) {
    net.addDomain("WORKGROUP");
    net.addComputer("WORKGROUP", "\\\\ALPHA", "File server");
    net.addComputer("WORKGROUP", "\\\\BETA", "Laptop");
    net.addDomain("SALES");
    net.addComputer("SALES", "\\\\GAMMA", "Printer host");
    net.addComputer("SALES", "\\\\DELTA");
    net.addHost("ALPHA", "10.0.0.5", MacAlpha);
    net.addHost("GAMMA", "10.0.1.7", MacGamma);
    // Removing the adapter after addHost leaves GAMMA resolvable, so its row keeps image 0 and an
    // address but its MAC column reads "?-?-?-?-?-?".
    net.adapters.erase("GAMMA");
    net.addHost("DELTA", "10.0.1.12", {0x10, 0x20, 0x30, 0x40, 0x50, 0x60});
    // Only ALPHA and GAMMA get shares, of both disk and print types, so the share cases show type
    // filtering and show that BETA and DELTA add nothing; "public" has no comment and ends its row
    // with an empty field.
    net.addShare("\\\\ALPHA", "\\\\ALPHA\\docs", RESOURCETYPE_DISK, "Documents");
    net.addShare("\\\\ALPHA", "\\\\ALPHA\\public", RESOURCETYPE_DISK);
    net.addShare("\\\\ALPHA", "\\\\ALPHA\\laser", RESOURCETYPE_PRINT, "Laser printer");
    net.addShare("\\\\GAMMA", "\\\\GAMMA\\ink", RESOURCETYPE_PRINT, "Ink jet");
    net.addShare("\\\\GAMMA", "\\\\GAMMA\\scans", RESOURCETYPE_DISK, "Scanned files");
}

// Names and comments that would break a line, move a column or reverse
// the text after them.
void hostile(FakePlatform& net) {
    net.addDomain("WORK\nGROUP");
    net.addComputer("WORK\nGROUP", "\\\\TAB\tPC", "\u202Egnp.exe");
    net.addHost("TAB\tPC", "10.0.0.9", {1, 2, 3, 4, 5, 6});
    net.addShare("\\\\TAB\tPC", "\\\\TAB\tPC\\doc\x1b[2J", RESOURCETYPE_DISK, "a\u2028b\u0085");
}

QString rowText(const ResultRow& row) {
    return (QStringList{row.caption, QString::number(row.image)} + row.subItems)
        .join(QLatin1Char('|'));
}

QStringList rowTexts(const ResultRows& rows) {
    QStringList texts;
    for (const ResultRow& row : rows)
        texts << rowText(row);
    return texts;
}

// Pairs the worker's return code with everything the recording output saw.
struct WalkResult {
    int code;
    RecordingOutput output;
};

// Runs one scan with the fake's own provider name as input and, unless a stop is given, a stop
// check that never fires.
WalkResult walk(
    FakePlatform& net, int type, const StopFlag& stop = [] { return false; }) {
    WalkResult result{0, {}};
    ScanInputs inputs{QByteArray::fromStdString(net.providerName), type, 0};
    result.code = ScanNetwork(net, inputs, result.output, stop);
    return result;
}

// rfind from position 0 matches only at the start, so this counts call lines that begin with the
// prefix.
int countCalls(const std::vector<std::string>& calls, const std::string& prefix) {
    return static_cast<int>(std::count_if(
        calls.begin(), calls.end(), [&](const auto& call) { return call.rfind(prefix, 0) == 0; }));
}

} // namespace

class TestScanWorker : public QObject {
    Q_OBJECT

private slots:
    void walkCases_data();
    void walkCases();
    void computerRowChangesArriveInOrder();
    void unresolvedComputerSendsNoAdapterQuery();
    void resolvedComputersCarryTheirSmbPosture();
    void progressFollowsDomains();
    void containerLargerThanOneBufferIsListedWhole();
    void stopBeforeFirstDomain();
    void stopDuringMacQueryCompletesThatRowOnly();
    void stopBetweenShares();
    void stopBetweenComputersOfAShareScan();
    void everyOpenedHandleIsClosed();
    void listingsGetReadyBeforeTheProviderLevel();
};

void TestScanWorker::walkCases_data() {
    QTest::addColumn<NetworkSetup>("setup");
    QTest::addColumn<int>("type");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QStringList>("errors");
    QTest::addColumn<int>("code");

    // Expected rows in walk order: BETA has no address entry, so it gets image 3 and question
    // marks for both address and MAC; GAMMA resolves but has no adapter; DELTA's missing comment
    // leaves an empty column.
    const QStringList officeComputers{
        "\\\\ALPHA|0|10.0.0.5|WORKGROUP|File server|00-0A-5E-1F-C2-9B",
        "\\\\BETA|3|?.?.?.?|WORKGROUP|Laptop|?-?-?-?-?-?",
        "\\\\GAMMA|0|10.0.1.7|SALES|Printer host|?-?-?-?-?-?",
        "\\\\DELTA|0|10.0.1.12|SALES||10-20-30-40-50-60"};

    QTest::newRow("computers") << NetworkSetup(office) << int(rtComputer) << officeComputers
                               << QStringList() << 0;
    QTest::newRow("shared folders")
        << NetworkSetup(office) << int(rtSharedFolder)
        << QStringList{"\\\\ALPHA\\docs|1|WORKGROUP|Documents", "\\\\ALPHA\\public|1|WORKGROUP|",
                       "\\\\GAMMA\\scans|1|SALES|Scanned files"}
        << QStringList() << 0;
    QTest::newRow("shared printers, computers without printers add nothing")
        << NetworkSetup(office) << int(rtSharedPrinter)
        << QStringList{"\\\\ALPHA\\laser|2|WORKGROUP|Laser printer",
                       "\\\\GAMMA\\ink|2|SALES|Ink jet"}
        << QStringList() << 0;
    // Any type other than computer, shared folder or shared printer still walks and returns 0,
    // just without rows.
    QTest::newRow("type outside the three makes no rows but completes")
        << NetworkSetup(office) << 7 << QStringList() << QStringList() << 0;

    // A provider that refuses to open gives one error text and code 1 before any domain is
    // visited.
    QTest::newRow("provider cannot be opened")
        << NetworkSetup([](FakePlatform& net) {
               office(net);
               net.provider.openError = win::NotConnected;
           })
        << int(rtComputer) << QStringList()
        << QStringList{"You are not logged in Microsoft Windows Network."} << 1;
    // With no domains at all, the provider enumeration fails on its first read, which is reported
    // by number with code 1.
    QTest::newRow("empty provider list reports the end of the list")
        << NetworkSetup([](FakePlatform&) {}) << int(rtComputer) << QStringList()
        << QStringList{"Error: 259."} << 1;
    QTest::newRow("provider list cannot be read") << NetworkSetup([](FakePlatform& net) {
        office(net);
        net.provider.enumError = win::NoBrowserServersFound;
    }) << int(rtSharedFolder) << QStringList() << QStringList{"Error: 6118."}
                                                  << 1;
    // The three extra domains come first in the provider list yet change neither the rows nor the
    // errors, so failures below the provider level stay silent.
    QTest::newRow("domains that cannot be opened or read are skipped")
        << NetworkSetup([](FakePlatform& net) {
               net.addDomain("LOCKED").openError = win::AccessDenied;
               net.addDomain("EMPTY");
               net.addDomain("BROKEN").enumError = win::BadNetPath;
               office(net);
           })
        << int(rtComputer) << officeComputers << QStringList() << 0;
    // ALPHA fails at open and GAMMA at its first read; both are skipped without an error text, and
    // the scan still ends with code 0.
    QTest::newRow("computers whose shares cannot be listed are skipped")
        << NetworkSetup([](FakePlatform& net) {
               office(net);
               net.containers["\\\\ALPHA"].openError = win::AccessDenied;
               net.containers["\\\\GAMMA"].enumError = win::BadNetPath;
           })
        << int(rtSharedFolder) << QStringList() << QStringList() << 0;

    // Records as a hostile or odd provider might give them: the row shows
    // what it was given and the lookups use the caption from its third
    // character on, whatever the first two are.
    QTest::newRow("odd records")
        << NetworkSetup([](FakePlatform& net) {
               net.addDomain("ODD");
               // A record without a remote name shows as an empty caption and is treated as
               // unresolved.
               NetResource noName;
               noName.comment = "no name";
               net.containers["ODD"].records.push_back(noName);
               net.addComputer("ODD", "\\", "too short");
               // The first two characters are dropped whatever they are, so the look-ups ask for
               // "HOST" and find the entry added below.
               net.addComputer("ODD", "xyHOST", "no backslashes");
               // The address is looked up under the full name, but the adapter query carries only
               // the first 15 characters, so the MAC comes from the "A-NAME-LONGER-T" entry and
               // not from the one addHost stored.
               net.addComputer("ODD", "\\\\A-NAME-LONGER-THAN-FIFTEEN", "long");
               // The invalid byte shows as U+FFFD and the control byte as its visible control
               // picture, while the valid UTF-8 "café" passes through unchanged; no address entry
               // exists, so the row is unresolved.
               net.addComputer("ODD", "\\\\BYTES", std::string("\xff\x01 caf\xc3\xa9", 8));
               net.addHost("HOST", "192.168.1.20", {1, 2, 3, 4, 5, 6});
               net.addHost("A-NAME-LONGER-THAN-FIFTEEN", "10.1.1.1", {0xAA, 0, 0, 0, 0, 1});
               net.adapters["A-NAME-LONGER-T"] = {0xAB, 0, 0, 0, 0, 2};
           })
        << int(rtComputer)
        << QStringList{"|3|?.?.?.?|ODD|no name|?-?-?-?-?-?",
                       "\\|3|?.?.?.?|ODD|too short|?-?-?-?-?-?",
                       "xyHOST|0|192.168.1.20|ODD|no backslashes|01-02-03-04-05-06",
                       "\\\\A-NAME-LONGER-THAN-FIFTEEN|0|10.1.1.1|ODD|long|AB-00-00-00-00-02",
                       QString::fromUtf8("\\\\BYTES|3|?.?.?.?|ODD|\xef\xbf\xbd\xe2\x90\x81 "
                                         "caf\xc3\xa9|?-?-?-?-?-?")}
        << QStringList() << 0;
    // The list shows them as visible replacements; the look-ups use the
    // name as received.
    QTest::newRow("hostile characters, computers")
        << NetworkSetup(hostile) << int(rtComputer)
        << QStringList{QString::fromUtf16(
               u"\\\\TAB\u2409PC|0|10.0.0.9|WORK\u240aGROUP|\ufffdgnp.exe|01-02-03-04-05-06")}
        << QStringList() << 0;
    // In a share row the escape byte becomes a visible control picture, and both line-breaking
    // characters in the comment become U+FFFD.
    QTest::newRow("hostile characters, shares")
        << NetworkSetup(hostile) << int(rtSharedFolder)
        << QStringList{QString::fromUtf16(
               u"\\\\TAB\u2409PC\\doc\u241b[2J|1|WORK\u240aGROUP|a\ufffdb\ufffd")}
        << QStringList() << 0;
}

// Besides rows, error texts and code, every case checks that each enumeration handle was closed,
// the failing paths included.
void TestScanWorker::walkCases() {
    QFETCH(NetworkSetup, setup);
    QFETCH(int, type);
    QFETCH(QStringList, rows);
    QFETCH(QStringList, errors);
    QFETCH(int, code);

    FakePlatform net;
    setup(net);
    WalkResult result = walk(net, type);
    QCOMPARE(rowTexts(result.output.rows), rows);
    QCOMPARE(result.output.errors, errors);
    QCOMPARE(result.code, code);
    QCOMPARE(net.openHandles(), std::size_t(0));
}

void TestScanWorker::computerRowChangesArriveInOrder() {
    FakePlatform net;
    office(net);
    WalkResult result = walk(net, rtComputer);
    // The progress range and position come before the first row, which is appended and then filled
    // field by field; the tenth entry starts the next row.
    const QStringList firstRow = result.output.log.mid(0, 10);
    QCOMPARE(firstRow, (QStringList{"max:1", "pos:0", "append", "caption:\\\\ALPHA", "image:0",
                                    "sub:10.0.0.5", "sub:WORKGROUP", "sub:File server",
                                    "sub:00-0A-5E-1F-C2-9B", "append"}));

    const auto calls = net.calls();
    // The call name is ALPHA padded with spaces to 15 characters and followed by a zero byte, and
    // the query asks for a 4650-byte buffer.
    const auto query =
        std::find(calls.begin(), calls.end(),
                  "netbios(NCBASTAT,lana=0,callname=ALPHA          \\0,length=4650)");
    QVERIFY(query != calls.end());
    // The host-name lookup must come before the adapter query for the same computer.
    QVERIFY(std::find(calls.begin(), query, "getHostByName(ALPHA)") != query);
}

void TestScanWorker::unresolvedComputerSendsNoAdapterQuery() {
    FakePlatform net;
    office(net);
    walk(net, rtComputer);
    const auto calls = net.calls();
    // All four computers are looked up, but only the three that resolve get an adapter query.
    QCOMPARE(countCalls(calls, "getHostByName("), 4);
    QCOMPARE(countCalls(calls, "netbios(NCBASTAT"), 3);
    QCOMPARE(countCalls(calls, "netbios(NCBASTAT,lana=0,callname=BETA"), 0);
}

// Every resolved computer's SMB server is asked; one that has none, and a
// computer that did not resolve, have no posture.
void TestScanWorker::resolvedComputersCarryTheirSmbPosture() {
    FakePlatform net;
    office(net);
    SmbPosture exposed;
    exposed.smb1 = Smb1State::On;
    exposed.signing = SigningState::NotRequired;
    exposed.highestDialect = SmbDialect202;
    exposed.clockSkewSeconds = -7;
    SmbPosture hardened;
    hardened.smb1 = Smb1State::Off;
    hardened.signing = SigningState::Required;
    hardened.highestDialect = SmbDialect311;
    net.postures[FakePlatform::address("10.0.0.5")] = exposed;
    net.postures[FakePlatform::address("10.0.1.12")] = hardened;
    // The same postures must come out with no look-ahead and with a limit of four, so reading
    // ahead does not change which computer gets which posture.
    for (const std::size_t limit : {std::size_t(0), std::size_t(4)}) {
        ScanInputs inputs{"Microsoft Windows Network", rtComputer, 0};
        inputs.lookAheadLimit = limit;
        RecordingOutput output;
        StopRequest stop;
        QCOMPARE(ScanNetwork(net, inputs, output, stop), ScanCompleted);
        QCOMPARE(output.rows.size(), std::size_t(4));
        std::vector<std::optional<SmbPosture>> postures;
        for (const ResultRow& row : output.rows) {
            QVERIFY(row.computer);
            postures.push_back(row.computer->posture);
        }
        // Rows keep walk order ALPHA, BETA, GAMMA, DELTA; GAMMA resolves but has no posture entry,
        // and BETA, unresolved, is never asked.
        QCOMPARE(postures, (std::vector<std::optional<SmbPosture>>{exposed, std::nullopt,
                                                                   std::nullopt, hardened}));
    }
}

void TestScanWorker::progressFollowsDomains() {
    FakePlatform one;
    one.addDomain("ONLY");
    WalkResult single = walk(one, rtComputer);
    // With one domain the maximum is 0 and the only position is 0, so the range runs from zero to
    // the domain count minus one.
    QCOMPARE(single.output.progressMax, 0);
    QCOMPARE(single.output.positions, QList<int>{0});

    FakePlatform three;
    three.addDomain("A").openError = win::AccessDenied;
    three.addDomain("B");
    three.addDomain("C");
    WalkResult several = walk(three, rtComputer);
    // Domain A fails to open yet still takes position 0, so three domains reach 2.
    QCOMPARE(several.output.progressMax, 2);
    QCOMPARE(several.output.positions, (QList<int>{0, 1, 2}));
}

void TestScanWorker::containerLargerThanOneBufferIsListedWhole() {
    // 700 computers with long comments need several 16384-byte buffers.
    FakePlatform net;
    net.addDomain("BIG");
    for (int i = 0; i < 700; ++i)
        net.addComputer("BIG", "\\\\PC" + std::to_string(i), std::string(40, 'c'));
    WalkResult result = walk(net, rtComputer);
    QCOMPARE(result.code, 0);
    QCOMPARE(result.output.rows.size(), std::size_t(700));
    QCOMPARE(result.output.rows.front().caption, QStringLiteral("\\\\PC0"));
    QCOMPARE(result.output.rows.back().caption, QStringLiteral("\\\\PC699"));
    const auto calls = net.calls();
    // More than three reads show that one container is drained over several calls; the two closes
    // are for the provider and BIG.
    QVERIFY(countCalls(calls, "enumResource(") > 3);
    QCOMPARE(countCalls(calls, "closeEnum("), 2);
}

void TestScanWorker::stopBeforeFirstDomain() {
    FakePlatform net;
    office(net);
    WalkResult result = walk(net, rtComputer, [] { return true; });
    QCOMPARE(result.code, 1);
    QVERIFY(result.output.rows.empty());
    QVERIFY(result.output.positions.isEmpty());
    // The range is set for office's two domains, giving 1, before the first stop check; nothing is
    // positioned or listed.
    QCOMPARE(result.output.progressMax, 1);
    QCOMPARE(net.openHandles(), std::size_t(0));
}

void TestScanWorker::stopDuringMacQueryCompletesThatRowOnly() {
    FakePlatform net;
    office(net);
    bool stop = false;
    WalkResult result{0, {}};
    result.output.afterAppend = [&] { stop = true; }; // before the row's look-ups end
    ScanInputs inputs{"Microsoft Windows Network", rtComputer, 0};
    result.code = ScanNetwork(net, inputs, result.output, [&] { return stop; });
    QCOMPARE(result.code, 1);
    // ALPHA's row is still finished with address and MAC, and BETA's row never starts.
    QCOMPARE(rowTexts(result.output.rows),
             QStringList{"\\\\ALPHA|0|10.0.0.5|WORKGROUP|File server|00-0A-5E-1F-C2-9B"});
    QCOMPARE(net.openHandles(), std::size_t(0));
}

void TestScanWorker::stopBetweenShares() {
    FakePlatform net;
    office(net);
    bool stop = false;
    WalkResult result{0, {}};
    result.output.afterAppend = [&] { stop = true; };
    ScanInputs inputs{"Microsoft Windows Network", rtSharedFolder, 0};
    result.code = ScanNetwork(net, inputs, result.output, [&] { return stop; });
    QCOMPARE(result.code, 1);
    // Only ALPHA's first disk share is listed; "public" and GAMMA's share are never reached.
    QCOMPARE(rowTexts(result.output.rows), QStringList{"\\\\ALPHA\\docs|1|WORKGROUP|Documents"});
    QCOMPARE(net.openHandles(), std::size_t(0));
}

void TestScanWorker::stopBetweenComputersOfAShareScan() {
    FakePlatform net;
    net.addDomain("W");
    net.addComputer("W", "\\\\P1");
    net.addComputer("W", "\\\\P2");
    net.addShare("\\\\P2", "\\\\P2\\laser", RESOURCETYPE_PRINT);
    // The onCall hook raises the stop the moment P1's printer listing is opened.
    std::atomic<bool> stop = false;
    net.onCall = [&](const std::string& call) {
        if (call == "openEnum(2,2,1,\\\\P1)") // P1, without printers, is being listed
            stop = true;
    };
    WalkResult result = walk(net, rtSharedPrinter, [&] { return stop.load(); });
    QCOMPARE(result.code, 1);
    // No rows shows that the stop is checked between computers, so P2's printer is never listed.
    QVERIFY(result.output.rows.empty());
    QCOMPARE(net.openHandles(), std::size_t(0));
}

void TestScanWorker::everyOpenedHandleIsClosed() {
    FakePlatform net;
    office(net);
    // The failing domain read must still have its handle closed.
    net.containers["SALES"].enumError = win::BadNetPath;
    walk(net, rtSharedFolder);
    const auto calls = net.calls();
    int opened = 0;
    for (std::size_t i = 0; i < calls.size(); ++i) {
        if (calls[i].rfind("openEnum(", 0) == 0)
            ++opened;
    }
    QCOMPARE(countCalls(calls, "closeEnum("), opened);
    QCOMPARE(net.openHandles(), std::size_t(0));
    // Every open asks for the global network; containers are opened as
    // disk containers, shares as connectable resources of the scan's type.
    QVERIFY(std::find(calls.begin(), calls.end(),
                      "openEnum(2,1,2,<provider:Microsoft Windows Network>)") != calls.end());
    QVERIFY(std::find(calls.begin(), calls.end(), "openEnum(2,1,2,WORKGROUP)") != calls.end());
    QVERIFY(std::find(calls.begin(), calls.end(), "openEnum(2,1,1,\\\\ALPHA)") != calls.end());
    // The read on handle #1 asks for count 4294967295 with a 16384-byte buffer.
    QVERIFY(std::find(calls.begin(), calls.end(), "enumResource(#1,4294967295,16384)") !=
            calls.end());
}

// A share scan gets its first listings ready before the provider level,
// whose discovery round mostly waits, then for each group's computers; a
// computer scan lists nothing.
void TestScanWorker::listingsGetReadyBeforeTheProviderLevel() {
    // Both scan types walk the same office network; only the share scan may prepare listings.
    for (const int type : {int(rtSharedFolder), int(rtComputer)}) {
        FakePlatform net;
        office(net);
        walk(net, type);
        std::vector<std::string> prepared;
        for (const std::string& call : net.calls()) {
            if (call.rfind("prepareListingsAhead(", 0) == 0 || call.rfind("openEnum(", 0) == 0)
                prepared.push_back(call);
        }
        if (type == rtComputer) {
            QCOMPARE(countCalls(prepared, "prepareListingsAhead("), 0);
            continue;
        }
        QVERIFY(prepared.size() >= 2);
        // The first entry is a request for four listings ahead, made before any enumeration is
        // opened; there are three such requests in all.
        QCOMPARE(prepared[0], std::string("prepareListingsAhead(4)"));
        QVERIFY(prepared[1].rfind("openEnum(", 0) == 0);
        QCOMPARE(countCalls(prepared, "prepareListingsAhead("), 3);
    }
}

QTEST_GUILESS_MAIN(TestScanWorker)
#include "tst_scanworker.moc"
