// The posture probe over loopback, against scripted hosts on 127.79.x.y
// that replay smbd's negotiate answers: what each kind of server adds up
// to, the clock skew, the session port after a refusal, hosts that are
// silent, refuse, lie or flood, hosts that drop connects costing one
// time-out together, the bound on connections, and a cancel.

#include "FakeSmbHosts.h"
#include "LoopbackPort.h"
#include "linux/posture/PostureReplies.h"
#include "linux/posture/SmbPostureProbe.h"

#include <QtTest>

#include <sys/eventfd.h>

#include <chrono>
#include <thread>

using namespace norvane;
using namespace norvane::test;
using namespace std::chrono_literals;

namespace {

using Clock = std::chrono::steady_clock;
using Results = std::map<std::uint32_t, std::optional<SmbPosture>>;

constexpr std::uint32_t loopback(std::uint8_t d) {
    return 0x7F4F0000u | d; // 127.79.0.d
}

// Short time-outs, so that silent hosts cost the test little.
PostureOptions testOptions(std::uint16_t smbPort, std::uint16_t sessionPort = 0) {
    return PostureOptions{.hostsPerSecond = 1000,
                          .maxOpenConnections = PostureMaxOpenConnections,
                          .connectTimeout = 300ms,
                          .answerTimeout = 400ms,
                          .smbPort = smbPort,
                          .sessionPort = sessionPort,
                          .cancelFd = -1};
}

// Every address's result, host byte order; each reported once.
Results probe(const PostureOptions& options, const std::vector<std::uint32_t>& hosts,
              PostureSummary* summary = nullptr) {
    std::vector<std::uint32_t> addresses;
    for (const std::uint32_t host : hosts)
        addresses.push_back(htonl(host));
    Results results;
    SmbPostureProbe prober(options);
    const PostureSummary done =
        prober.run(addresses, [&](std::uint32_t address, const std::optional<SmbPosture>& p) {
            // A second report for one address fails the test; QVERIFY inside the callback returns
            // only from the callback, so the duplicate is not stored and the run goes on.
            QVERIFY(!results.contains(ntohl(address)));
            results.emplace(ntohl(address), p);
        });
    // The summary is optional; most callers need only the per-address results.
    if (summary)
        *summary = done;
    return results;
}

// A port with nothing listening on 127.0.0.1, nor on the other loopback
// addresses: connects to it are refused.
std::uint16_t refusedPort() {
    // A function-local static, so every call hands back the same number and the Port object lives
    // until the program exits.
    static const Port unused(-1);
    return unused.number;
}

// Listening sockets on `count` addresses whose queues of connections are
// full, so that the kernel drops every further connect unanswered, as a
// firewall that drops packets does.
class DroppingHosts {
public:
    // Address i is 127.79.0.(200 + i), so eight hosts span .200 to .207 and stay clear of the
    // addresses other tests use.
    explicit DroppingHosts(int count) {
        for (int i = 0; i < count; ++i) {
            const std::uint32_t address = loopback(std::uint8_t(200 + i));
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in local{};
            local.sin_family = AF_INET;
            local.sin_addr.s_addr = htonl(address);
            // `port` starts at 0, so the first bind gets a port chosen by the kernel; later
            // iterations bind the same number on their own address, so every dropping host shares
            // the one smbPort that testOptions takes.
            local.sin_port = htons(port);
            socklen_t size = sizeof local;
            // Any failure here ends the whole test program, because without a full queue the
            // timing test below would measure nothing.
            if (::bind(fd, reinterpret_cast<sockaddr*>(&local), size) != 0 ||
                ::listen(fd, 0) != 0 ||
                ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &size) != 0)
                qFatal("no dropping host");
            port = ntohs(local.sin_port);
            m_fds.push_back(fd);
            addresses.push_back(address);
            // Four non-blocking connects that are never accepted fill the backlog-0 queue; their
            // results are ignored because only the full queue matters.
            for (int j = 0; j < 4; ++j) {
                const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
                ::connect(client, reinterpret_cast<const sockaddr*>(&local), sizeof local);
                m_fds.push_back(client);
            }
        }
        // Gives the kernel time to finish the client handshakes, so the queues are already full
        // when the probe starts.
        std::this_thread::sleep_for(50ms);
    }
    // Closes the listeners and their unaccepted clients together, which frees the addresses and
    // the shared port for later tests.
    ~DroppingHosts() {
        for (const int fd : m_fds)
            ::close(fd);
    }

    std::uint16_t port = 0;
    std::vector<std::uint32_t> addresses;

private:
    std::vector<int> m_fds;
};

} // namespace

class TestPostureProbe : public QObject {
    Q_OBJECT

private slots:
    // One run over every kind of host, under a bound of two hosts'
    // connections at once.
    void answers() {
        // One expected outcome: whether a posture comes back and, if so, its four column texts in
        // the order Smb1, Signing, Dialects, Encryption.
        struct Case {
            SmbBehaviour behaviour;
            bool posture;
            QStringList texts; // SMB1, Signing, Dialects, Encryption
        };
        const QStringList defaults{"off", "not required", "2.0.2, 3.1.1", "AES-128-GCM"};
        const std::vector<Case> cases{
            {SmbBehaviour::PostureSmb1Off, true, defaults},
            {SmbBehaviour::PostureSmb1On,
             true,
             {"on", "not required", "2.0.2, 3.1.1", "AES-128-GCM"}},
            {SmbBehaviour::PostureSigning,
             true,
             {"off", "required", "2.0.2, 3.1.1", "AES-128-GCM"}},
            // The full answer is refused; 2.0.2 alone still tells signing.
            {SmbBehaviour::PostureLyingContext, true, {"off", "not required", "2.0.2", ""}},
            {SmbBehaviour::Silent, false, {}},
            {SmbBehaviour::CloseAtOnce, false, {}},
            {SmbBehaviour::Oversized, false, {}},
            {SmbBehaviour::Truncated, false, {}},
            {SmbBehaviour::None, false, {}},
        };
        std::vector<FakeHost> fakes;
        std::vector<std::uint32_t> addresses;
        // Case i is served at loopback(i + 1), so a result can be matched back to its case by
        // index.
        for (std::size_t i = 0; i < cases.size(); ++i) {
            fakes.push_back({.address = loopback(std::uint8_t(i + 1)), .smb = cases[i].behaviour});
            addresses.push_back(fakes.back().address);
        }
        // An address where nothing listens.
        addresses.push_back(loopback(99));
        FakeSmbHosts hosts(fakes);
        QVERIFY(hosts.valid());
        PostureOptions options = testOptions(hosts.smbPort());
        // 6 is two hosts at three connections each; droppedConnectsCostOneTimeout shows a host
        // opening three connections at once.
        options.maxOpenConnections = 2 * 3;
        PostureSummary summary;
        const Results results = probe(options, addresses, &summary);
        // The silent, closing, malformed and unserved addresses are still reported, only with no
        // posture, so every address appears exactly once.
        QCOMPARE(results.size(), addresses.size());
        QVERIFY(summary.peakOpenConnections <= 6);
        // 4 is the number of cases whose `posture` is true: Smb1Off, Smb1On, Signing and
        // LyingContext.
        QCOMPARE(summary.hostsAnswered, 4u);
        for (std::size_t i = 0; i < cases.size(); ++i) {
            const auto& posture = results.at(loopback(std::uint8_t(i + 1)));
            QVERIFY2(posture.has_value() == cases[i].posture, qPrintable(QString::number(i)));
            if (!posture)
                continue;
            const QStringList texts{postureText(*posture, PostureColumn::Smb1),
                                    postureText(*posture, PostureColumn::Signing),
                                    postureText(*posture, PostureColumn::Dialects),
                                    postureText(*posture, PostureColumn::Encryption)};
            QCOMPARE(texts, cases[i].texts);
            QCOMPARE(posture->port, hosts.smbPort());
            // Every answering host's GUID must begin with two zero bytes in RFC 4122 byte order.
            QCOMPARE(posture->serverGuid.toRfc4122().left(2), QByteArray("\0\0", 2));
        }
        QVERIFY(!results.at(loopback(99)));
        // Never a session setup: each connection ends after its answer.
        for (const auto& [address, seen] : hosts.seen())
            QVERIFY(seen.ntlmTypes.empty());
    }

    // Many servers under a tight bound on connections: every one answers,
    // the bound holds. Prints the time taken.
    void manyHosts() {
        std::vector<FakeHost> fakes;
        std::vector<std::uint32_t> addresses;
        // Odd i gets SMB1 off and even i gets SMB1 on, so loopback(2) is checked below as "on".
        for (int i = 1; i <= 250; ++i) {
            fakes.push_back(
                {.address = loopback(std::uint8_t(i)),
                 .smb = i % 2 ? SmbBehaviour::PostureSmb1Off : SmbBehaviour::PostureSmb1On});
            addresses.push_back(fakes.back().address);
        }
        FakeSmbHosts hosts(fakes);
        QVERIFY(hosts.valid());
        PostureOptions options = testOptions(hosts.smbPort());
        // 96 connections is 32 hosts at three each, well under the 250 hosts, so the probe has to
        // wait for connections to close before starting new ones.
        options.maxOpenConnections = 32 * 3;
        const auto start = Clock::now();
        PostureSummary summary;
        const Results results = probe(options, addresses, &summary);
        qInfo("posture of %zu hosts in %lld ms", addresses.size(),
              qint64(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start)
                         .count()));
        QCOMPARE(summary.hostsAnswered, addresses.size());
        QVERIFY(summary.peakOpenConnections <= options.maxOpenConnections);
        QCOMPARE(postureText(*results.at(loopback(2)), PostureColumn::Smb1), QStringLiteral("on"));
    }

    // Skews are in seconds: 3600 is one hour ahead and -3 * 86400 = -259200 is three days behind.
    void clockSkew_data() {
        QTest::addColumn<qint64>("skew");
        QTest::newRow("same clock") << qint64(0);
        QTest::newRow("an hour ahead") << qint64(3600);
        QTest::newRow("behind") << qint64(-421);
        QTest::newRow("days behind") << qint64(-3 * 86400);
    }
    void clockSkew() {
        QFETCH(qint64, skew);
        FakeHost host{
            .address = loopback(1), .smb = SmbBehaviour::PostureSmb1On, .clockSkewSeconds = skew};
        FakeSmbHosts hosts({host});
        QVERIFY(hosts.valid());
        const Results results = probe(testOptions(hosts.smbPort()), {host.address});
        const auto& posture = results.at(host.address);
        QVERIFY(posture && posture->clockSkewSeconds);
        // One second of slack covers the time that passes between the host's reply and its
        // receipt, and rounding to whole seconds.
        QVERIFY2(std::llabs(*posture->clockSkewSeconds - skew) <= 1,
                 qPrintable(QString::number(*posture->clockSkewSeconds)));
    }

    // A server of SMB1 alone: its SMB1 answer gives signing, clock and
    // GUID; SMB2 stays unknown, not "none".
    void smb1OnlyServer() {
        // Builds the replies by hand from a stored SMB1 negotiate answer instead of using a
        // socket, so postureOf is tested alone.
        const QByteArray message = smb2Fixture("smbd-smb1-negotiate-signing");
        PostureReplies replies;
        PostureReply& smb1 = replyTo(replies, PostureQuestion::Smb1);
        smb1.accepted = smb1.answered = true;
        smb1.smb1 = smb2::parseSmb1NegotiateResponse(
            {reinterpret_cast<const std::uint8_t*>(message.constData()),
             std::size_t(message.size())});
        QVERIFY(smb1.smb1);
        // systemTime counts 100 ns ticks since 1601; subtracting the Unix-epoch offset and
        // dividing by 10 gives microseconds since 1970.
        const auto serverTime = std::chrono::system_clock::time_point(
            std::chrono::microseconds((smb1.smb1->systemTime - smb2::FiletimeUnixEpoch) / 10));
        // The reply arrives 5 s after the server's own clock reading, so the server runs 5 s
        // behind and the skew comes out as -5.
        smb1.receivedAt = serverTime + 5s;
        // Both SMB2 questions are accepted and then closed by the server, which postureOf must
        // read as "SMB2 unknown", leaving Dialects and Encryption empty.
        for (const auto question : {PostureQuestion::Security, PostureQuestion::Only202}) {
            PostureReply& reply = replyTo(replies, question);
            reply.accepted = reply.closedByServer = true;
        }
        const auto posture = postureOf(replies, 445);
        QVERIFY(posture);
        QCOMPARE(postureText(*posture, PostureColumn::Smb1), QStringLiteral("on"));
        QCOMPARE(postureText(*posture, PostureColumn::Signing), QStringLiteral("required"));
        QCOMPARE(postureText(*posture, PostureColumn::Dialects), QString());
        QCOMPARE(postureText(*posture, PostureColumn::Encryption), QString());
        QCOMPARE(posture->clockSkewSeconds, std::optional<std::int64_t>(-5));
        QVERIFY(!posture->serverGuid.isNull());
        // Closed on every question: no SMB server.
        replyTo(replies, PostureQuestion::Smb1) = replyTo(replies, PostureQuestion::Security);
        QVERIFY(!postureOf(replies, 445));
    }

    // Port 445 refuses: the session port, behind a session request; a
    // host that refuses both has no posture.
    void sessionPortAfterRefusal() {
        FakeHost host{.address = loopback(1), .smb = SmbBehaviour::PostureSession};
        FakeSmbHosts hosts({host});
        QVERIFY(hosts.valid());
        const Results results =
            probe(testOptions(refusedPort(), hosts.smbPort()), {host.address, loopback(2)});
        const auto& posture = results.at(host.address);
        QVERIFY(posture);
        // The posture records the port that actually answered, here the session port.
        QCOMPARE(posture->port, hosts.smbPort());
        QCOMPARE(postureText(*posture, PostureColumn::Dialects), QStringLiteral("2.0.2, 3.1.1"));
        QCOMPARE(postureText(*posture, PostureColumn::Smb1), QStringLiteral("off"));
        QVERIFY(!results.at(loopback(2)));
        // A server that refuses the session says nothing.
        FakeHost other{.address = loopback(3), .smb = SmbBehaviour::PostureSmb1Off};
        // A host with PostureSmb1Off behind the session port refuses the session request, so it
        // must yield no posture.
        FakeSmbHosts refusing({other});
        QVERIFY(!probe(testOptions(refusedPort(), refusing.smbPort()), {other.address})
                     .at(other.address));
    }

    // Hosts that drop every connect cost one connect time-out together.
    void droppedConnectsCostOneTimeout() {
        // Eight hosts, each with a full queue, so every connect to them hangs until the connect
        // time-out.
        DroppingHosts dropping(8);
        const PostureOptions options = testOptions(dropping.port);
        const auto start = Clock::now();
        PostureSummary summary;
        const Results results = probe(options, dropping.addresses, &summary);
        const auto took = Clock::now() - start;
        QCOMPARE(results.size(), dropping.addresses.size());
        for (const auto& [address, posture] : results)
            QVERIFY(!posture);
        // 3 × 8 = 24: every host's three connects are open at once, which is why they share a
        // single time-out instead of queueing.
        QCOMPARE(summary.peakOpenConnections, 3 * dropping.addresses.size());
        // The run must take at least one connect time-out (300 ms) and less than two (600 ms).
        QVERIFY2(took >= options.connectTimeout && took < 2 * options.connectTimeout,
                 qPrintable(QString::number(
                     std::chrono::duration_cast<std::chrono::milliseconds>(took).count())));
    }

    void cancel() {
        std::vector<FakeHost> fakes;
        std::vector<std::uint32_t> addresses;
        // Twenty silent hosts with a 10 s answer time-out: without the cancel the run would last
        // about 10 s.
        for (std::uint8_t i = 1; i <= 20; ++i) {
            fakes.push_back({.address = loopback(i), .smb = SmbBehaviour::Silent});
            addresses.push_back(fakes.back().address);
        }
        FakeSmbHosts hosts(fakes);
        // Non-blocking, so the probe can poll and read the descriptor without stalling.
        const int cancel = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        PostureOptions options = testOptions(hosts.smbPort());
        options.answerTimeout = 10s;
        options.cancelFd = cancel;
        std::thread canceller([&] {
            std::this_thread::sleep_for(100ms);
            // An eventfd takes an 8-byte counter; writing 1 makes it readable, which is the
            // probe's cancel signal.
            const std::uint64_t one = 1;
            (void)::write(cancel, &one, sizeof one);
        });
        const auto start = Clock::now();
        PostureSummary summary;
        const Results results = probe(options, addresses, &summary);
        canceller.join();
        ::close(cancel);
        QVERIFY(summary.stopped);
        // After a cancel no address is reported at all, not even as "no posture".
        QVERIFY(results.empty());
        // The whole run, including the 100 ms before the cancel, must end within one second, far
        // sooner than the 10 s answer time-out.
        QVERIFY(Clock::now() - start < 1s);
    }
};

QTEST_GUILESS_MAIN(TestPostureProbe)
#include "tst_postureprobe.moc"
