// The address sweep over loopback, against fake hosts on 127.77.x.y: who is
// reported, when and with what, that no AUTHENTICATE is ever sent, that
// hostile servers end at their time-outs, pacing, the bound on connections,
// that waiting costs no processor time, and a stop in the middle of a large
// range; the source that lists what a sweep found, ends its round on cancel
// with what it found so far, and hands its node status answers on so that
// the scan does not ask again; a walk stopped while it waits for the sweep.

#include "FakeSmbHosts.h"
#include "ScriptedDirectory.h"
#include "core/RecordingOutput.h"
#include "linux/LinuxPlatform.h"
#include "linux/discovery/IdentityPrefetch.h"
#include "linux/sweep/AddressRangeSource.h"
#include "linux/sweep/AddressSweep.h"
#include "scan/ScanWorker.h"

#include <QtTest>

#include <chrono>
#include <ctime>
#include <future>
#include <thread>

using namespace norvane;
using namespace norvane::test;
using namespace std::chrono_literals;

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint32_t loopback(std::uint8_t c, std::uint8_t d) {
    return 0x7F4D0000u | std::uint32_t(c) << 8 | d; // 127.77.c.d
}

// Short time-outs, so that silent and stalled hosts cost the test little.
SweepOptions testOptions(const FakeSmbHosts& hosts) {
    return SweepOptions{.probesPerSecond = 1000,
                        .maxOpenConnections = SweepMaxOpenConnections,
                        .nodeStatusTimeout = 150ms,
                        .nodeStatusAttempts = 2,
                        .connectTimeout = 300ms,
                        .exchangeTimeout = 400ms,
                        .nameServicePort = hosts.nameServicePort(),
                        .smbPort = hosts.smbPort(),
                        .abandonFd = -1};
}

// When a host was handed over, from the run's start: unsettled, and settled.
struct Handovers {
    std::optional<Clock::duration> early;
    Clock::duration settled{};
};

// The settled hosts. Each host is handed over at most once unsettled, when
// an answer named it, and always once settled, later, with all the first
// had.
std::map<std::uint32_t, SweptHost> sweep(const SweepOptions& options, AddressRange range,
                                         SweepSummary* summary = nullptr,
                                         std::map<std::uint32_t, Handovers>* times = nullptr) {
    std::map<std::uint32_t, SweptHost> found;
    std::map<std::uint32_t, SweptHost> early;
    std::map<std::uint32_t, Handovers> handovers;
    AddressSequence addresses({range});
    AddressSweep sweeper(options);
    const auto started = Clock::now();
    const SweepSummary done = sweeper.run(addresses, [&](const SweptHost& host) {
        const std::uint32_t address = ntohl(host.address);
        QVERIFY(!found.contains(address));
        if (!host.settled) {
            QVERIFY(!early.contains(address));
            QVERIFY(host.netbios || (host.ntlm && !host.ntlm->netbiosComputer.isEmpty()));
            early.emplace(address, host);
            handovers[address].early = Clock::now() - started;
            return;
        }
        if (const auto first = early.find(address); first != early.end()) {
            QVERIFY(!first->second.status || host.status);
            QVERIFY(!first->second.ntlm || host.ntlm);
        }
        found.emplace(address, host);
        handovers[address].settled = Clock::now() - started;
    });
    [&] {
        for (const auto& [address, host] : early)
            QVERIFY2(found.contains(address), qPrintable(hostOrderAddressText(address)));
    }();
    if (summary)
        *summary = done;
    if (times)
        *times = std::move(handovers);
    return found;
}

// Processor time of the calling thread.
std::chrono::nanoseconds threadCpuTime() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

} // namespace

class TestAddressSweep : public QObject {
    Q_OBJECT

private slots:
    void namesAnsweringHosts() {
        const FakeSmbHosts hosts({
            {.address = loopback(0, 2),
             .nodeStatus = true,
             .name = "NBHOST",
             .group = "WORKGRP",
             .unitId = QByteArray::fromHex("02004c4f4f50"),
             .smb = SmbBehaviour::Answer},
            {.address = loopback(0, 3), .smb = SmbBehaviour::AnswerRaw},
            {.address = loopback(0, 4), .nodeStatus = true, .name = "ONLYNB", .group = "WORKGRP"},
            {.address = loopback(0, 5), .smb = SmbBehaviour::CloseAtOnce},
        });
        QVERIFY(hosts.valid());
        SweepSummary summary;
        const auto found =
            sweep(testOptions(hosts), {.first = loopback(0, 1), .last = loopback(0, 20)}, &summary);
        QCOMPARE(summary.addressesStarted, 20u);
        QCOMPARE(summary.hostsFound, 4u);
        QVERIFY(!summary.stopped);
        // Nothing answered at the other addresses (refused, silent).
        QCOMPARE(found.size(), 4u);

        const SweptHost& both = found.at(loopback(0, 2));
        QVERIFY(both.nodeStatusAnswered && both.smbAccepted);
        QCOMPARE(QByteArray::fromStdString(both.netbios->name), QByteArray("NBHOST"));
        QCOMPARE(QByteArray::fromStdString(both.netbios->group), QByteArray("WORKGRP"));
        QCOMPARE(*both.mac, (MacAddress{0x02, 0x00, 0x4c, 0x4f, 0x4f, 0x50}));
        QCOMPARE(both.ntlm->netbiosComputer, QStringLiteral("LABSRV1"));
        QCOMPARE(both.ntlm->netbiosDomain, QStringLiteral("LABSRV1"));
        QCOMPARE(both.ntlm->dnsComputer, QStringLiteral("vm"));
        QCOMPARE(both.ntlm->version, (smb2::NtlmVersion{.major = 6, .minor = 1, .build = 0}));

        const SweptHost& smbOnly = found.at(loopback(0, 3));
        QVERIFY(!smbOnly.nodeStatusAnswered && !smbOnly.netbios && !smbOnly.mac);
        QCOMPARE(smbOnly.ntlm->netbiosComputer, QStringLiteral("LABNAS-NO-NETBI"));

        const SweptHost& nbOnly = found.at(loopback(0, 4));
        QVERIFY(nbOnly.nodeStatusAnswered && !nbOnly.smbAccepted && !nbOnly.ntlm);
        QVERIFY(!nbOnly.mac); // an all-zero unit ID is no MAC
        QCOMPARE(QByteArray::fromStdString(nbOnly.netbios->name), QByteArray("ONLYNB"));

        const SweptHost& mute = found.at(loopback(0, 5));
        QVERIFY(mute.smbAccepted && !mute.ntlm && !mute.nodeStatusAnswered);

        // The log-on went no further than the NTLMSSP NEGOTIATE, and the
        // client closed once it had the challenge.
        QTRY_VERIFY(hosts.seen()[loopback(0, 2)].clientClosed);
        const auto seen = hosts.seen();
        QCOMPARE(seen.at(loopback(0, 2)).ntlmTypes, std::vector<int>{1});
        QCOMPARE(seen.at(loopback(0, 3)).ntlmTypes, std::vector<int>{1});
    }

    // Each misbehaving server costs at most the exchange's time-out and
    // leaves a host that took the connection but did not identify itself,
    // or identified itself as far as its answer allows.
    void hostileServers() {
        const std::vector<SmbBehaviour> behaviours{
            SmbBehaviour::Truncated, SmbBehaviour::StallMidFrame, SmbBehaviour::Silent,
            SmbBehaviour::Oversized, SmbBehaviour::LyingChallenge};
        std::vector<FakeHost> fakes;
        for (std::size_t i = 0; i < behaviours.size(); ++i)
            fakes.push_back({.address = loopback(1, std::uint8_t(10 + i)), .smb = behaviours[i]});
        const FakeSmbHosts hosts(fakes);
        QVERIFY(hosts.valid());
        const SweepOptions options = testOptions(hosts);
        const auto started = Clock::now();
        const auto found = sweep(options, {.first = loopback(1, 10), .last = loopback(1, 14)});
        const auto took = Clock::now() - started;
        QVERIFY2(took < options.connectTimeout + options.exchangeTimeout + 500ms,
                 qPrintable(QString::number(std::chrono::duration<double>(took).count())));
        QCOMPARE(found.size(), behaviours.size());
        for (const auto& [address, host] : found) {
            QVERIFY(host.smbAccepted);
            if (address == loopback(1, 14)) {
                // The challenge parsed; its lying target information gave nothing.
                QVERIFY(host.ntlm);
                QVERIFY(host.ntlm->netbiosComputer.isEmpty());
                QCOMPARE(host.ntlm->version->major, 6);
            } else {
                QVERIFY2(!host.ntlm, qPrintable(QString::number(address & 0xFF)));
            }
        }
        // The sweep closed every connection, the stalled ones included.
        QTRY_COMPARE(hosts.openConnections(), 0u);
    }

    // A host with no name service is handed over at its challenge, long
    // before its node status attempts have all timed out; a host that
    // answers both is handed over once more when the second answer comes.
    void handsHostsOverAtTheirFirstName() {
        const FakeSmbHosts hosts({
            {.address = loopback(8, 2), .smb = SmbBehaviour::AnswerRaw},
            {.address = loopback(8, 3),
             .nodeStatus = true,
             .name = "NBHOST",
             .group = "WORKGRP",
             .smb = SmbBehaviour::Answer},
        });
        QVERIFY(hosts.valid());
        SweepOptions options = testOptions(hosts);
        options.nodeStatusTimeout = 400ms;
        std::map<std::uint32_t, Handovers> times;
        const auto found =
            sweep(options, {.first = loopback(8, 2), .last = loopback(8, 3)}, nullptr, &times);
        QCOMPARE(found.size(), 2u);
        const Handovers& smbOnly = times.at(loopback(8, 2));
        QVERIFY(smbOnly.early);
        QVERIFY2(
            *smbOnly.early < options.nodeStatusTimeout,
            qPrintable(QString::number(std::chrono::duration<double>(*smbOnly.early).count())));
        QVERIFY(smbOnly.settled >= options.nodeStatusTimeout * options.nodeStatusAttempts);
        QCOMPARE(found.at(loopback(8, 2)).ntlm->netbiosComputer, QStringLiteral("LABNAS-NO-NETBI"));
        const SweptHost& both = found.at(loopback(8, 3));
        QVERIFY(both.nodeStatusAnswered && both.ntlm);
        QCOMPARE(QByteArray::fromStdString(both.netbios->name), QByteArray("NBHOST"));
    }

    // While nothing is due, the run sleeps: after the last address has
    // started, and while the connections it may open are all open.
    void waitsWithoutSpinning_data() {
        QTest::addColumn<bool>("atConnectionCap");
        QTest::newRow("after the last start") << false;
        QTest::newRow("at the connection cap") << true;
    }
    void waitsWithoutSpinning() {
        QFETCH(bool, atConnectionCap);
        std::vector<FakeHost> fakes;
        if (atConnectionCap) {
            for (std::uint8_t i = 1; i <= 6; ++i)
                fakes.push_back({.address = loopback(9, i), .smb = SmbBehaviour::Silent});
        }
        const FakeSmbHosts hosts(fakes);
        QVERIFY(hosts.valid());
        SweepOptions options = testOptions(hosts);
        options.nodeStatusTimeout = 300ms;
        if (atConnectionCap) {
            options.maxOpenConnections = 2;
            options.exchangeTimeout = 250ms;
        } else {
            options.smbPort = 9; // refused at once
        }
        const auto cpuBefore = threadCpuTime();
        const auto started = Clock::now();
        sweep(options, {.first = loopback(9, 1), .last = loopback(9, 6)});
        const auto wall = Clock::now() - started;
        const auto cpu = threadCpuTime() - cpuBefore;
        QVERIFY(wall >= 600ms);
        QVERIFY2(cpu * 10 < wall,
                 qPrintable(QStringLiteral("%1 ms of processor time in %2 ms")
                                .arg(std::chrono::duration<double, std::milli>(cpu).count())
                                .arg(std::chrono::duration<double, std::milli>(wall).count())));
    }

    void pacesNewProbes() {
        const FakeSmbHosts hosts({});
        SweepOptions options = testOptions(hosts);
        options.probesPerSecond = 400;
        options.smbPort = 9; // nothing listens: refused at once
        SweepSummary summary;
        const auto started = Clock::now();
        sweep(options, {.first = loopback(2, 1), .last = loopback(2, 200)}, &summary);
        const double took = std::chrono::duration<double>(Clock::now() - started).count();
        QCOMPARE(summary.addressesStarted, 200u);
        // 199 intervals of 2.5 ms, then the last node status time-outs.
        QVERIFY2(took >= 0.49 && took < 2.0, qPrintable(QString::number(took)));
    }

    // At a rate slower than the time-outs, nothing is in flight between
    // two addresses, and the run still goes on to the last.
    void slowRateReachesTheEnd() {
        const FakeSmbHosts hosts({{.address = loopback(5, 3), .smb = SmbBehaviour::Answer}});
        QVERIFY(hosts.valid());
        SweepOptions options = testOptions(hosts);
        options.probesPerSecond = 5;
        options.nodeStatusAttempts = 1;
        options.nodeStatusTimeout = 50ms;
        SweepSummary summary;
        const auto found =
            sweep(options, {.first = loopback(5, 1), .last = loopback(5, 3)}, &summary);
        QCOMPARE(summary.addressesStarted, 3u);
        QVERIFY(found.contains(loopback(5, 3)));
    }

    void boundsOpenConnections() {
        std::vector<FakeHost> fakes;
        for (std::uint8_t i = 1; i <= 24; ++i)
            fakes.push_back({.address = loopback(3, i), .smb = SmbBehaviour::Silent});
        const FakeSmbHosts hosts(fakes);
        QVERIFY(hosts.valid());
        SweepOptions options = testOptions(hosts);
        options.maxOpenConnections = 5;
        options.exchangeTimeout = 100ms;
        SweepSummary summary;
        const auto found =
            sweep(options, {.first = loopback(3, 1), .last = loopback(3, 24)}, &summary);
        QCOMPARE(found.size(), 24u);
        QCOMPARE(summary.peakOpenConnections, 5u);
    }

    // Stop from another thread ends the run at once, wherever it stands.
    void stopsWithin250ms() {
        const FakeSmbHosts hosts({{.address = loopback(4, 1), .smb = SmbBehaviour::Silent}});
        QVERIFY(hosts.valid());
        SweepOptions options = testOptions(hosts);
        options.exchangeTimeout = 60s;
        AddressSweep sweeper(options);
        AddressSequence addresses({{.first = loopback(4, 1), .last = loopback(4, 1) + 65535}});
        std::atomic<bool> returned = false;
        SweepSummary summary;
        std::thread runner([&] {
            summary = sweeper.run(addresses, [](const SweptHost&) {});
            returned = true;
        });
        std::this_thread::sleep_for(300ms);
        QVERIFY(!returned);
        const auto stopped = Clock::now();
        sweeper.stop();
        runner.join();
        const auto took = Clock::now() - stopped;
        QVERIFY2(took < 250ms,
                 qPrintable(QString::number(std::chrono::duration<double>(took).count())));
        QVERIFY(summary.stopped);
        QVERIFY(summary.addressesStarted > 100 && summary.addressesStarted < 2000);
        QTRY_COMPARE(hosts.openConnections(), 0u);
    }
    // The source names a host by its node status, else by its challenge;
    // a host that gave no name is left out.
    void sourceListsNamedHosts() {
        const FakeSmbHosts hosts({
            {.address = loopback(6, 2),
             .nodeStatus = true,
             .name = "NBHOST",
             .group = "WORKGRP",
             .smb = SmbBehaviour::Answer},
            {.address = loopback(6, 3), .smb = SmbBehaviour::AnswerRaw},
            {.address = loopback(6, 4), .smb = SmbBehaviour::CloseAtOnce},
            {.address = loopback(6, 5), .smb = SmbBehaviour::LyingChallenge},
        });
        QVERIFY(hosts.valid());
        AddressRangeSource source(testOptions(hosts));
        source.start({});
        QVERIFY(source.results().empty());
        QVERIFY(hosts.seen().empty()); // no range, nothing sent

        source.configure({.domain = {},
                          .ranges = {{.first = loopback(6, 1), .last = loopback(6, 9)}},
                          .probesPerSecond = 2000});
        QCOMPARE(source.maxHostsPerRound(), 9u);
        source.start({});
        auto found = source.results();
        std::sort(found.begin(), found.end(),
                  [](const auto& a, const auto& b) { return ntohl(a.address) < ntohl(b.address); });
        QCOMPARE(found.size(), 2u);
        const DiscoveredHost& both = found[0];
        QCOMPARE(both.name, std::string("NBHOST"));
        QCOMPARE(both.group, std::string("WORKGRP"));
        QCOMPARE(ntohl(both.address), loopback(6, 2));
        QVERIFY(both.foundBy == FoundBy::AddressRange);
        QCOMPARE(both.reach, HostReach::AnsweredFrom);
        QCOMPARE(both.dnsName, std::string("vm"));
        QCOMPARE(both.osVersion, std::string("6.1.0"));
        const DiscoveredHost& smbOnly = found[1];
        QCOMPARE(smbOnly.name, std::string("LABNAS-NO-NETBI"));
        // A standalone Samba server gives its own name as its NTLM domain.
        QCOMPARE(QString::fromStdString(smbOnly.group), QStringLiteral("LABNAS-NO-NETBI"));
        QCOMPARE(ntohl(smbOnly.address), loopback(6, 3));
    }

    // A swept host's node status is asked once, by the sweep: the scan's
    // look-ups take that answer instead of asking the host again.
    void sweptHostIsNotAskedTwice() {
        const FakeHost answering{.address = loopback(7, 2),
                                 .nodeStatus = true,
                                 .name = "NBHOST",
                                 .group = "WORKGRP",
                                 .unitId = QByteArray::fromHex("024e56000702"),
                                 .smb = SmbBehaviour::Answer};
        const FakeSmbHosts hosts({answering});
        QVERIFY(hosts.valid());
        AddressRangeSource source(testOptions(hosts));
        source.configure({.domain = {},
                          .ranges = {{.first = loopback(7, 1), .last = loopback(7, 3)}},
                          .probesPerSecond = 2000});
        // Told once, while the round runs, with its node status at hand.
        std::atomic<int> told = 0;
        std::atomic<bool> toldWithStatus = false;
        source.setHostFound([&](const DiscoveredHost& host) {
            ++told;
            toldWithStatus = source.askedNodeStatus(host.address).has_value();
        });
        source.start({});
        const std::vector<DiscoveredHost> found = source.results();
        QCOMPARE(found.size(), 1u);
        QCOMPARE(told.load(), 1);
        QVERIFY(toldWithStatus);
        QCOMPARE(hosts.seen()[loopback(7, 2)].nodeStatusQueries, 1);
        QVERIFY(!source.askedNodeStatus(htonl(loopback(7, 3))));

        // The look-ups of the scan, over the same name service port.
        const NbnsExchange exchange{hosts.nameServicePort(), 150ms, 2, -1};
        IdentityPrefetch prefetch;
        prefetch.begin(
            [](const std::string&, bool) -> std::optional<std::uint32_t> { return std::nullopt; },
            [&](std::uint32_t address) { return queryNodeStatus(address, exchange); },
            [&](std::uint32_t address) { return source.askedNodeStatus(address); });
        prefetch.start([&] { return found; });
        const auto status = prefetch.nodeStatus(htonl(loopback(7, 2)));
        QVERIFY(status && *status);
        QCOMPARE(QByteArray(reinterpret_cast<const char*>((*status)->unitId.data()), 6),
                 answering.unitId);
        QVERIFY(prefetch.nameQuery("NBHOST").has_value());
        // Past any retry a second query would have sent.
        std::this_thread::sleep_for(400ms);
        QCOMPARE(hosts.seen()[loopback(7, 2)].nodeStatusQueries, 1);
    }

    // A cancelled round ends at once with the hosts named until then.
    void sourceCancelsWithin250ms() {
        const FakeSmbHosts hosts({{.address = loopback(10, 1), .smb = SmbBehaviour::AnswerRaw}});
        QVERIFY(hosts.valid());
        SweepOptions options = testOptions(hosts);
        options.nodeStatusTimeout = 60s;
        AddressRangeSource source(options);
        source.configure({.domain = {},
                          .ranges = {{.first = loopback(10, 1), .last = loopback(10, 1) + 65535}},
                          .probesPerSecond = 1000});
        source.start({});
        std::this_thread::sleep_for(200ms);
        const auto cancelled = Clock::now();
        source.cancel();
        const std::vector<DiscoveredHost> found = source.results();
        const auto took = Clock::now() - cancelled;
        QVERIFY2(took < 250ms,
                 qPrintable(QString::number(std::chrono::duration<double>(took).count())));
        QCOMPARE(found.size(), 1u);
        QCOMPARE(found[0].name, std::string("LABNAS-NO-NETBI"));
    }

    // A stop while the walk waits for the sweep at the provider level ends
    // the round and the walk at once, with no error for the groups it did
    // not get to read.
    void scanStopsDuringTheSweep() {
        const FakeSmbHosts hosts({});
        SweepOptions options = testOptions(hosts);
        options.smbPort = 9;
        auto directory = std::make_shared<ScriptedDirectory>();
        DiscoverySources sources;
        sources.push_back(std::make_unique<AddressRangeSource>(options));
        LinuxPlatform platform({}, directory, std::move(sources));
        const ScanInputs inputs{
            .providerName = LanManProviderName,
            .resourceType = rtComputer,
            .lanaNum = 0,
            .lookAheadLimit = LookAheadLimit,
            .sources = {.domain = {},
                        .ranges = {{.first = loopback(11, 1), .last = loopback(11, 1) + 4095}},
                        .probesPerSecond = 1000}};
        RecordingOutput output;
        StopRequest stop;
        auto walk = std::async(std::launch::async,
                               [&] { return ScanNetwork(platform, inputs, output, stop); });
        QVERIFY(walk.wait_for(400ms) == std::future_status::timeout);
        const auto stopped = Clock::now();
        stop.request();
        QVERIFY(walk.wait_for(5s) == std::future_status::ready);
        const auto took = Clock::now() - stopped;
        QVERIFY2(took < 250ms,
                 qPrintable(QString::number(std::chrono::duration<double>(took).count())));
        QCOMPARE(walk.get(), ScanStoppedOrFailed);
        QVERIFY2(output.errors.isEmpty(), qPrintable(output.errors.join(QLatin1Char('\n'))));
    }
};

QTEST_GUILESS_MAIN(TestAddressSweep)
#include "tst_addresssweep.moc"
