// The Linux platform against real Samba servers in the lab's namespaces.
// Runs inside the lab's client namespace (lab-ctest.sh run).

#include "LabClient.h"
#include "core/RecordingOutput.h"
#include "linux/LinuxPlatform.h"
#include "linux/dnssd/DnsSdSource.h"
#include "scan/HostIdentity.h"
#include "scan/ScanWorker.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

using namespace norvane;

namespace {

constexpr const char* LabSubnet = "10.213.77.";
constexpr const char* QuietHost = "10.213.77.99";  // answers ARP, ignores echo
constexpr const char* AbsentHost = "10.213.77.98"; // nothing there
constexpr int LabTtl = 64;                         // Linux hosts answer with 64
constexpr std::uint16_t BeyondMtu = 2000;          // the lab's links carry 1500
// The kernel setting that says which groups may open unprivileged ICMP datagram sockets. The echo
// test writes it to steer the platform towards a datagram or a raw socket, and sets it back to "1
// 0", which admits no group.
constexpr const char* PingGroupRange = "/proc/sys/net/ipv4/ping_group_range";
// One unanswered name query or node status: every attempt waited out.
constexpr qint64 NameServiceBudgetMs = NameQueryAttempts * NameQueryAttemptTimeout.count();
// The longest a stop may take once it has been requested. stopWhileLastHostIsLookedUp also returns
// this value when it never requested a stop, so such a run fails the strict "< StopBoundMs" checks
// instead of passing them.
constexpr qint64 StopBoundMs = 250;
// How much two scans of the same lab differ in time by themselves.
constexpr qint64 LabScanJitterMs = 1000;

// One lab computer as a scan should report it: its NetBIOS name, its workgroup, its comment, and
// the host number from which computerRow derives both its address and its MAC.
struct LabComputer {
    const char* name;
    const char* group;
    const char* comment;
    int host;
};

// The servers the browse lists name. The fourth one, LABSRV4, is the server that staleHost and
// serverDownAfterBrowseList take away.
const LabComputer Computers[] = {
    {"LABSRV1", "LABGROUP1", "Lab server one", 1},
    {"LABSRV2", "LABGROUP1", "Lab server two", 2},
    {"LABSRV3", "LABGROUP2", "Lab server three", 3},
    {"LABSRV4", "LABGROUP2", "Lab server four", 4},
};
// A host number, not an index into Computers: 4 is LABSRV4, whose row turns unresolved and whose
// shares vanish while it is down.
constexpr int DownHost = 4;

// Hosts only multicast DNS announces: one that speaks NetBIOS, in a group no
// browse master lists, and one without NetBIOS, named after its DNS-SD host
// name. The first browse-list server announces itself too.
const LabComputer AnnouncedComputers[] = {
    {"LABMDNS1", "MDNSGROUP", "", 21},
    {"LABNAS-NO-NETBI", "LOCAL", "", 22},
};
constexpr int AnnouncingBrowseHost = 0; // index into Computers

// Hosts only WS-Discovery announces, SMB2 and later with NetBIOS switched
// off: one in a workgroup the browse list has, one in a workgroup only
// WS-Discovery knows, one domain member. WS-Discovery carries no comment.
const LabComputer ModernComputers[] = {
    {"MODERN1", "LABGROUP1", "", 5},
    {"MODERN2", "WSDGROUP", "", 6},
    {"MODERN3", "LAB.EXAMPLE", "", 7},
};

// What the DNS-SD source says about how it browsed.
QStringList dnsSdDiagnostics;
// The handler is installed only around the DNS-SD round. It keeps the debug messages of category
// norvane.dnssd and forwards nothing, so no other message is shown while it is in place.
void keepDnsSdDiagnostics(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type == QtDebugMsg && context.category && QByteArray(context.category) == "norvane.dnssd")
        dnsSdDiagnostics << text;
}

// The lab's folder, with /tmp/norvane-lab as the fallback handed to labDirOr.
QString labDir() {
    return test::labDirOr(QStringLiteral("/tmp/norvane-lab"));
}

ResultRow computerRow(const LabComputer& computer, bool up) {
    ResultRow row;
    row.caption = QStringLiteral("\\\\") + QLatin1String(computer.name);
    row.image = up ? imgComputer : imgUnresolvedComputer;
    row.subItems << (up ? QLatin1String(LabSubnet) + QString::number(100 + computer.host)
                        : QString::fromLatin1(NoIpAddress))
                 << QLatin1String(computer.group) << QLatin1String(computer.comment)
                 << (up ? QStringLiteral("02-4E-56-00-00-%1")
                              .arg(computer.host, 2, 16, QLatin1Char('0'))
                              .toUpper()
                        : QString::fromLatin1(NoMacAddress));
    return row;
}

// A share row: the caption is the full \\SERVER\share path, and the cells are the group and the
// comment, with no address or MAC.
ResultRow shareRow(const char* path, const char* group, const char* comment, int image) {
    ResultRow row;
    row.caption = QString::fromLatin1(path);
    row.image = image;
    row.subItems << QLatin1String(group) << QLatin1String(comment);
    return row;
}

// Rows as "caption|image|cells..." in caption order, so that a failed
// comparison shows them.
QStringList sorted(const ResultRows& rows) {
    QStringList texts;
    for (const ResultRow& row : rows)
        texts << (QStringList{row.caption, QString::number(row.image)} + row.subItems).join('|');
    texts.sort();
    return texts;
}

// Keeps only the rows whose caption does not start with prefix. The trailing backslash in
// "\\\\LABSRV4\\" drops that server's shares and no other server's.
ResultRows withoutHost(const ResultRows& rows, const QString& prefix) {
    ResultRows kept;
    for (const ResultRow& row : rows)
        if (!row.caption.startsWith(prefix))
            kept.push_back(row);
    return kept;
}

} // namespace

// Qt Test runs these slots in the order they are declared. The last two stop hosts and leave them
// stopped, so any slot added after them would find a lab with no servers.
class TestLab : public QObject {
    Q_OBJECT

private:
    static LinuxPlatformSettings settings() { return test::labClientSettings(labDir()); }

    // Each scan gets a new platform of its own, built from the lab client's settings.
    test::RecordingOutput scan(TResourceType type) {
        LinuxPlatform platform(settings());
        return scanWith(platform, type);
    }

    test::RecordingOutput scanWith(LinuxPlatform& platform, TResourceType type,
                                   int expectedResult = ScanCompleted) {
        ScanInputs inputs;
        inputs.providerName = LanManProviderName;
        inputs.resourceType = type;
        // The QVERIFY and QCOMPARE sit in lambdas because these macros return from the function
        // they are in, and the lambda returns void. A failure is still recorded, and the output is
        // still returned to the caller.
        [&] { QVERIFY(EnumLana(platform, inputs.lanaNum)); }();
        test::RecordingOutput output;
        // The stop callback always answers false, so the scan runs to its end.
        const int result = ScanNetwork(platform, inputs, output, [] { return false; });
        [&] { QCOMPARE(result, expectedResult); }();
        return output;
    }

    // Starts a scan, asks it to stop while the look-ups of the stale last
    // host are outstanding, and returns how long the stop took.
    qint64 stopWhileLastHostIsLookedUp(TResourceType type) const {
        LinuxPlatform platform(settings());
        ScanInputs inputs;
        inputs.providerName = LanManProviderName;
        inputs.resourceType = type;
        StopRequest stop;
        std::thread stopper;
        std::atomic<qint64> requestedAt{0};
        QElapsedTimer clock;
        clock.start();
        test::RecordingOutput output;
        // The rows before the stale host's: three computers, or the shares
        // of the three servers that answer.
        const std::size_t rowsBefore = type == rtComputer ? 3 : 4;
        // afterAppend runs after each row. Once the rows before the stale host are in, one thread
        // starts (the joinable check keeps it to one). It waits 300 ms so that the stale host's
        // look-ups are outstanding, notes the time and requests the stop.
        output.afterAppend = [&] {
            if (output.rows.size() == rowsBefore && !stopper.joinable())
                stopper = std::thread([&] {
                    std::this_thread::sleep_for(std::chrono::milliseconds(300));
                    requestedAt = clock.elapsed();
                    stop.request();
                });
        };
        ScanNetwork(platform, inputs, output, stop);
        const qint64 endedAt = clock.elapsed();
        if (stopper.joinable())
            stopper.join();
        // The result is the time from the stop request to the scan's end: a request at 1200 ms and
        // an end at 1260 ms give 60. If rowsBefore was never reached, no request was made and
        // StopBoundMs is returned.
        return requestedAt > 0 ? endedAt - requestedAt : StopBoundMs;
    }

    static void labCommand(const QString& command, int host) {
        labCommand(command, QString::number(host));
    }
    // Runs the lab script with one command and one argument and expects exit code 0. A failed
    // QCOMPARE returns only from this helper, so the calling slot carries on.
    static void labCommand(const QString& command, const QString& argument) {
        const int code = QProcess::execute(QStringLiteral(NORVANE_LAB_SCRIPT), {command, argument});
        QCOMPARE(code, 0);
    }

    // Writing /proc/sys needs the rights of the lab's namespace. A failed open or write fails the
    // check inside this helper only.
    static void setPingGroupRange(const char* range) {
        QFile file(QString::fromLatin1(PingGroupRange));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.write(range) > 0);
    }

    // Every lab computer in table order. The one whose host number equals downHost gets the
    // unresolved row; the default 0 matches no host, so all of them are up.
    static ResultRows expectedComputers(int downHost = 0) {
        ResultRows expected;
        for (const LabComputer& computer : Computers)
            expected.push_back(computerRow(computer, computer.host != downHost));
        for (const LabComputer& computer : AnnouncedComputers)
            expected.push_back(computerRow(computer, true));
        for (const LabComputer& computer : ModernComputers)
            expected.push_back(computerRow(computer, true));
        return expected;
    }

    // The shared folders of every reachable lab server, printers excluded. The order does not
    // matter, because each comparison goes through sorted().
    ResultRows expectedFolders() const {
        return {shareRow("\\\\LABSRV1\\docs", "LABGROUP1", "Team documents", imgSharedFolder),
                shareRow("\\\\LABMDNS1\\media", "MDNSGROUP", "Studio media", imgSharedFolder),
                shareRow("\\\\LABNAS-NO-NETBI\\backup", "LOCAL", "Backups", imgSharedFolder),
                shareRow("\\\\LABSRV1\\public", "LABGROUP1", "", imgSharedFolder),
                shareRow("\\\\LABSRV2\\data", "LABGROUP1", "Data store", imgSharedFolder),
                shareRow("\\\\LABSRV3\\media", "LABGROUP2", "", imgSharedFolder),
                shareRow("\\\\LABSRV4\\archive", "LABGROUP2", "Old files", imgSharedFolder),
                shareRow("\\\\MODERN1\\pub", "LABGROUP1", "Public files", imgSharedFolder),
                shareRow("\\\\MODERN2\\tools", "WSDGROUP", "Tool box", imgSharedFolder)};
    }

private slots:
    void initTestCase() {
        // The lab client's own system bus, where its Avahi daemon runs when
        // a test switches it on.
        qputenv("DBUS_SYSTEM_BUS_ADDRESS",
                ("unix:path=" + labDir() + QStringLiteral("/client/dbus/socket")).toLocal8Bit());
    }

    // lana starts at 0xFF, so the comparison with 0 shows that EnumLana wrote it. The platform has
    // to report exactly adapter 0 and let it be reset.
    void providerAndAdapter() {
        LinuxPlatform platform(settings());
        char name[ProviderNameSize] = {};
        DWORD size = sizeof name;
        QCOMPARE(platform.getProviderName(WNNC_NET_LANMAN, name, &size), win::NoError);
        QCOMPARE(QString::fromLatin1(name), QString::fromLatin1(LanManProviderName));
        std::uint8_t lana = 0xFF;
        QVERIFY(EnumLana(platform, lana));
        QCOMPARE(lana, std::uint8_t{0});
        QVERIFY(ResetLana(platform, lana));
    }

    void computerScanListsEveryLabComputer() {
        QElapsedTimer timer;
        timer.start();
        const test::RecordingOutput output = scan(rtComputer);
        QCOMPARE(sorted(output.rows), sorted(expectedComputers()));
        QVERIFY(output.errors.isEmpty());
        // Two browsed workgroups; two found by DNS-SD; by WS-Discovery a
        // workgroup and a domain.
        QCOMPARE(output.progressMax, 5);
        // Every lab computer with an address runs smbd: its posture came
        // with its row.
        for (const ResultRow& row : output.rows) {
            // Every row must carry a computer record. A row without an address has no posture to
            // check and is skipped.
            QVERIFY(row.computer);
            if (!row.computer->address)
                continue;
            const std::optional<SmbPosture>& posture = row.computer->posture;
            QVERIFY2(posture && posture->highestDialect != 0 &&
                         posture->signing != SigningState::Unknown,
                     qPrintable(row.caption));
        }
        // Only reported; the test asserts no time.
        qInfo("computer scan: %lld ms for %zu computers", static_cast<long long>(timer.elapsed()),
              output.rows.size());
    }

    void shareScanListsVisibleShares_data() {
        QTest::addColumn<int>("type");
        QTest::addColumn<ResultRows>("expected");
        // The resource type travels as int, and the slot casts it back to TResourceType after
        // QFETCH.
        QTest::newRow("folders") << int(rtSharedFolder) << expectedFolders();
        // Only LABSRV1 and LABSRV3 share printers.
        QTest::newRow("printers") << int(rtSharedPrinter)
                                  << ResultRows{shareRow("\\\\LABSRV1\\laser", "LABGROUP1",
                                                         "Laser printer", imgSharedPrinter),
                                                shareRow("\\\\LABSRV3\\inkjet", "LABGROUP2",
                                                         "Colour inkjet", imgSharedPrinter)};
    }
    void shareScanListsVisibleShares() {
        QFETCH(int, type);
        QFETCH(ResultRows, expected);
        const test::RecordingOutput output = scan(static_cast<TResourceType>(type));
        QCOMPARE(sorted(output.rows), sorted(expected));
        QVERIFY(output.errors.isEmpty());
    }

    // As in the program: one platform for its whole run, each scan on a new
    // worker thread, the next one started after the last has ended.
    void successiveScansOnNewThreads() {
        // One platform serves three scans. Each worker thread is joined before the next one
        // starts, so two scans never overlap.
        LinuxPlatform platform(settings());
        QStringList first;
        for (const TResourceType type : {rtComputer, rtSharedFolder, rtComputer}) {
            test::RecordingOutput output;
            std::thread worker([&] { output = scanWith(platform, type); });
            worker.join();
            QVERIFY(output.errors.isEmpty());
            // The first computer scan becomes the reference. The second computer scan must equal
            // it, and the folder scan must equal expectedFolders.
            if (type == rtComputer && first.isEmpty())
                first = sorted(output.rows);
            else if (type == rtComputer)
                QCOMPARE(sorted(output.rows), first);
            else
                QCOMPARE(sorted(output.rows), sorted(expectedFolders()));
        }
        // The reference holds one row for each computer in the three tables: 4 + 2 + 3 = 9.
        QCOMPARE(first.size(), qsizetype(std::size(Computers) + std::size(AnnouncedComputers) +
                                         std::size(ModernComputers)));
    }

    // Each unanswered look-up costs its full budget, and no more.
    void unknownNameAndSilentHostCostOneBudgetEach() {
        LinuxPlatform platform(settings());
        QElapsedTimer timer;
        timer.start();
        // An unknown name gets no answer, so resolveHostName waits out every attempt.
        QVERIFY(!resolveHostName(platform, "NOSUCHHOST"));
        const qint64 nameQuery = timer.restart();
        // AbsentHost has nothing behind it, so the node status query for its MAC is unanswered
        // too, and GetMacAddress falls back to NoMacAddress.
        const auto callName = makeCallName(AbsentHost);
        QCOMPARE(GetMacAddress(platform, 0, callName.data()), QString::fromLatin1(NoMacAddress));
        const qint64 nodeStatus = timer.elapsed();
        qInfo("unanswered name query %lld ms, unanswered node status %lld ms",
              static_cast<long long>(nameQuery), static_cast<long long>(nodeStatus));
        // Each wait must land between 50 ms under and 500 ms over NameServiceBudgetMs. Less means
        // an attempt was cut short; more means waiting beyond the attempts.
        for (const qint64 spent : {nameQuery, nodeStatus}) {
            QVERIFY(spent >= NameServiceBudgetMs - 50);
            QVERIFY(spent < NameServiceBudgetMs + 500);
        }
    }

    void dnsSdSourceFindsAnnouncedHosts_data() {
        QTest::addColumn<bool>("clientAvahi");
        QTest::newRow("own multicast query") << false;
        QTest::newRow("client's Avahi daemon") << true;
    }
    void dnsSdSourceFindsAnnouncedHosts() {
        QFETCH(bool, clientAvahi);
        // Switches the client's Avahi daemon on or off, which chooses the path DnsSdSource browses
        // by.
        labCommand(QStringLiteral("client-avahi"), QLatin1String(clientAvahi ? "on" : "off"));
        dnsSdDiagnostics.clear();
        QLoggingCategory::setFilterRules(QStringLiteral("norvane.dnssd.debug=true"));
        const QtMessageHandler previous = qInstallMessageHandler(keepDnsSdDiagnostics);
        DnsSdSource source;
        QElapsedTimer timer;
        timer.start();
        source.start(listAdapters());
        const std::vector<DiscoveredHost> hosts = source.results();
        const qint64 elapsed = timer.elapsed();
        // The handler and the filter rules are restored before any check, because a failed check
        // returns from the slot at once.
        qInstallMessageHandler(previous);
        QLoggingCategory::setFilterRules(QString());
        if (clientAvahi)
            labCommand(QStringLiteral("client-avahi"), QStringLiteral("off"));

        QStringList found;
        for (const DiscoveredHost& host : hosts)
            found << QString::fromStdString(host.name + '|' + host.group + '|' +
                                            NetworkPlatform::inetNtoa(host.address));
        found.sort();
        QStringList expected;
        std::vector<LabComputer> announced(std::begin(AnnouncedComputers),
                                           std::end(AnnouncedComputers));
        announced.push_back(Computers[AnnouncingBrowseHost]);
        // Each expected entry reads name|group|address, for example
        // LABMDNS1|MDNSGROUP|10.213.77.121.
        for (const LabComputer& computer : announced)
            expected << QStringLiteral("%1|%2|%3%4")
                            .arg(QLatin1String(computer.name), QLatin1String(computer.group),
                                 QLatin1String(LabSubnet))
                            .arg(100 + computer.host);
        expected.sort();
        QCOMPARE(found, expected);
        const QString path =
            clientAvahi ? QStringLiteral("through Avahi") : QStringLiteral("by multicast DNS");
        // Exactly one captured diagnostic must name the path that was taken. On failure, all of
        // them are printed.
        QVERIFY2(dnsSdDiagnostics.filter(path).size() == 1,
                 qPrintable(dnsSdDiagnostics.join('\n')));
        qInfo("DNS-SD round %s: %lld ms", clientAvahi ? "through Avahi" : "by own query",
              static_cast<long long>(elapsed));
        QVERIFY(elapsed < 1000);
    }

    // A desktop's Avahi daemon browses for the scan; every host once, with
    // its address and MAC, and the shares of the announced hosts.
    void scansThroughClientAvahi() {
        labCommand(QStringLiteral("client-avahi"), QStringLiteral("on"));
        QElapsedTimer timer;
        timer.start();
        const test::RecordingOutput computers = scan(rtComputer);
        qInfo("computer scan through Avahi: %lld ms", static_cast<long long>(timer.elapsed()));
        const test::RecordingOutput folders = scan(rtSharedFolder);
        // Avahi is switched off before the comparisons, so a failing comparison does not leave it
        // running for later slots.
        labCommand(QStringLiteral("client-avahi"), QStringLiteral("off"));
        QCOMPARE(sorted(computers.rows), sorted(expectedComputers()));
        QVERIFY(computers.errors.isEmpty());
        QCOMPARE(sorted(folders.rows), sorted(expectedFolders()));
        QVERIFY(folders.errors.isEmpty());
    }

    // Discovery runs alongside the browse-list fetch; the hosts it adds
    // without NetBIOS cost their unanswered name service waits side by side,
    // one budget in all.
    void discoveryAddsAtMostOneNameServiceBudget() {
        QElapsedTimer timer;
        // The row count below requires this platform, built with these extra arguments, to list
        // only the browse-list computers.
        LinuxPlatform browseOnly(settings(), nullptr, {});
        timer.start();
        const test::RecordingOutput without = scanWith(browseOnly, rtComputer);
        const qint64 browseListTime = timer.restart();
        LinuxPlatform withDiscovery(settings());
        const test::RecordingOutput with = scanWith(withDiscovery, rtComputer);
        const qint64 discoveryTime = timer.elapsed();
        qInfo("computer scan: %lld ms from the browse list alone, %lld ms with discovery",
              static_cast<long long>(browseListTime), static_cast<long long>(discoveryTime));
        QCOMPARE(without.rows.size(), std::size(Computers));
        QCOMPARE(with.rows.size(),
                 std::size(Computers) + std::size(AnnouncedComputers) + std::size(ModernComputers));
        // The time discovery adds to the browse-list scan must stay under one name service budget,
        // plus the lab's own jitter.
        QVERIFY(discoveryTime - browseListTime < NameServiceBudgetMs + LabScanJitterMs);
    }

    void echo_data() {
        QTest::addColumn<QByteArray>("pingGroups");
        QTest::addColumn<int>("kind");
        // "0 2147483647" lets every group open datagram ICMP sockets; "1 0" lets none, so the
        // platform has to use a raw socket.
        QTest::newRow("datagram socket")
            << QByteArray("0 2147483647") << int(IcmpSocketKind::Datagram);
        QTest::newRow("raw socket") << QByteArray("1 0") << int(IcmpSocketKind::Raw);
    }
    void echo() {
        QFETCH(QByteArray, pingGroups);
        QFETCH(int, kind);
        setPingGroupRange(pingGroups.constData());
        LinuxPlatform platform(settings());
        const IcmpHandle handle = platform.icmpCreateFile();
        QVERIFY(handle != InvalidIcmpHandle);
        QCOMPARE(int(*platform.icmpSocketKind(handle)), kind);
        const std::uint32_t server = NetworkPlatform::inetAddr("10.213.77.101");

        // Sends size bytes of 0xAA with TTL 32, and with Don't Fragment set when asked. The reply
        // buffer is the reply header plus room for the echoed data.
        auto send = [&](std::uint16_t size, bool dontFragment, const char* to, DWORD timeout,
                        std::vector<std::uint8_t>& reply) {
            const std::vector<std::uint8_t> data(size, 0xAA);
            IpOptionInformation options{32, 0, std::uint8_t(dontFragment ? IP_FLAG_DF : 0), 0};
            reply.assign(IcmpEchoReplySize + size, 0);
            return platform.icmpSendEcho(handle, NetworkPlatform::inetAddr(to), data.data(), size,
                                         &options, reply.data(), static_cast<DWORD>(reply.size()),
                                         timeout);
        };
        std::vector<std::uint8_t> reply;
        for (const std::uint16_t size : {std::uint16_t(32), BeyondMtu}) {
            QCOMPARE(send(size, size <= 32, "10.213.77.101", 1000, reply), DWORD{1});
            IcmpEchoReply record;
            std::memcpy(&record, reply.data(), sizeof record);
            QCOMPARE(record.address, server);
            QCOMPARE(record.dataSize, size);
            QCOMPARE(int(record.options.ttl), LabTtl);
            QVERIFY(std::all_of(reply.begin() + IcmpEchoReplySize, reply.end(),
                                [](std::uint8_t b) { return b == 0xAA; }));
        }
        // 2000 bytes with DF cannot cross the links, and the platform must report
        // IP_PACKET_TOO_BIG.
        QCOMPARE(send(BeyondMtu, true, "10.213.77.101", 1000, reply), DWORD{0});
        QCOMPARE(platform.getLastError(), IP_PACKET_TOO_BIG);

        QElapsedTimer timer;
        timer.start();
        // QuietHost answers ARP but never echo, so the send waits its whole 400 ms time-out. Up to
        // 1400 ms is allowed.
        QCOMPARE(send(32, true, QuietHost, 400, reply), DWORD{0});
        QCOMPARE(platform.getLastError(), IP_REQ_TIMED_OUT);
        QVERIFY(timer.elapsed() >= 400 && timer.elapsed() < 1400);
        QVERIFY(platform.icmpCloseHandle(handle));
        setPingGroupRange("1 0");
    }

    // A server gone while the browse lists still name it: its rows are what
    // they were for a server that does not answer, the scan costs at most
    // one name service budget more, and a stop while its look-ups are
    // outstanding returns within the bound.
    void staleHost_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("no neighbour answer") << QStringLiteral("gone");
        // Each kind is passed as the third argument to the lab script's stale-host command.
        QTest::newRow("answers ARP, drops the rest") << QStringLiteral("muted");
    }
    void staleHost() {
        QFETCH(QString, kind);
        QElapsedTimer timer;
        timer.start();
        // The results of these scans are ignored; only their times serve as baselines for the
        // stale runs.
        scan(rtComputer);
        const qint64 computersBefore = timer.restart();
        scan(rtSharedFolder);
        const qint64 foldersBefore = timer.elapsed();

        // Called directly rather than through labCommand, because stale-host takes two arguments.
        QCOMPARE(QProcess::execute(QStringLiteral(NORVANE_LAB_SCRIPT),
                                   {QStringLiteral("stale-host"), QString::number(DownHost), kind}),
                 0);
        timer.restart();
        const test::RecordingOutput computers = scan(rtComputer);
        const qint64 computersStale = timer.restart();
        const test::RecordingOutput folders = scan(rtSharedFolder);
        const qint64 foldersStale = timer.elapsed();
        // Measured while the host is still stale, so that its look-ups are outstanding when the
        // stop comes.
        const qint64 computerStop = stopWhileLastHostIsLookedUp(rtComputer);
        const qint64 folderStop = stopWhileLastHostIsLookedUp(rtSharedFolder);
        // The host is restarted before the checks, so a failing check does not leave it down for
        // later slots.
        labCommand(QStringLiteral("start-host"), DownHost);
        qInfo("%s: computers %lld ms (%lld before), folders %lld ms (%lld before), stops %lld "
              "and %lld ms",
              qPrintable(kind), static_cast<long long>(computersStale),
              static_cast<long long>(computersBefore), static_cast<long long>(foldersStale),
              static_cast<long long>(foldersBefore), static_cast<long long>(computerStop),
              static_cast<long long>(folderStop));

        QCOMPARE(sorted(computers.rows), sorted(expectedComputers(DownHost)));
        QCOMPARE(sorted(folders.rows), sorted(withoutHost(expectedFolders(), "\\\\LABSRV4\\")));
        // With a 3000 ms baseline, the stale computer scan may take up to 3000 +
        // NameServiceBudgetMs + 1000 ms.
        QVERIFY(computersStale <= computersBefore + NameServiceBudgetMs + LabScanJitterMs);
        QVERIFY(foldersStale <= foldersBefore + NameServiceBudgetMs + LabScanJitterMs);
        QVERIFY(computerStop < StopBoundMs);
        QVERIFY(folderStop < StopBoundMs);
    }

    // Last: the lab's fourth server is cut off, as if its power failed.
    void serverDownAfterBrowseList() {
        // The host is stopped after the browse lists have named it, and it is restarted before any
        // check.
        labCommand(QStringLiteral("stop-host"), DownHost);
        const test::RecordingOutput computers = scan(rtComputer);
        const test::RecordingOutput folders = scan(rtSharedFolder);
        labCommand(QStringLiteral("start-host"), DownHost);

        // LABSRV4 is still listed, as an unresolved row, because the browse lists still name it;
        // only its shares disappear.
        QCOMPARE(sorted(computers.rows), sorted(expectedComputers(DownHost)));
        QVERIFY(computers.errors.isEmpty());
        QCOMPARE(sorted(folders.rows), sorted(withoutHost(expectedFolders(), "\\\\LABSRV4\\")));
        QVERIFY(folders.errors.isEmpty());
    }

    // After the last: every host that speaks NetBIOS goes, so that no
    // browse master is left; then the modern hosts go too.
    void modernHostsWithoutBrowseMaster() {
        // Stops LABSRV1 to LABSRV4 and both announced hosts, without restarting them. Only the
        // three modern hosts are left, and the scan must list them with no error.
        for (const LabComputer& computer : Computers)
            labCommand(QStringLiteral("stop-host"), computer.host);
        for (const LabComputer& computer : AnnouncedComputers)
            labCommand(QStringLiteral("stop-host"), computer.host);
        ResultRows expected;
        for (const LabComputer& computer : ModernComputers)
            expected.push_back(computerRow(computer, true));
        const test::RecordingOutput computers = scan(rtComputer);
        QCOMPARE(sorted(computers.rows), sorted(expected));
        QVERIFY(computers.errors.isEmpty());
    }

    void nothingAtAll() {
        // The modern hosts go too and are not restarted. The scan must end with
        // ScanStoppedOrFailed, no rows, and exactly that one error text.
        for (const LabComputer& computer : ModernComputers)
            labCommand(QStringLiteral("stop-host"), computer.host);
        LinuxPlatform platform(settings());
        const test::RecordingOutput output = scanWith(platform, rtComputer, ScanStoppedOrFailed);
        QVERIFY(output.rows.empty());
        QCOMPARE(output.errors, QStringList{QStringLiteral("Error: 6118.")});
    }
};

// Runs the tests without a GUI application. The moc file is included because Q_OBJECT is declared
// in this .cpp file.
QTEST_GUILESS_MAIN(TestLab)
#include "tst_lab.moc"
