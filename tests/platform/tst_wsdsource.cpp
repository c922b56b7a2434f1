// The WS-Discovery client against a scripted device on loopback: the
// whole exchange over real sockets, and what it does with answers that
// point elsewhere, drip, overflow or relate to nothing.

#include "linux/wsd/WsdSource.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QtTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>

using namespace norvane;
using namespace std::chrono_literals;

namespace {

// CollectTime bounds both the collect and the resolve wait; FetchTimeout bounds one HTTP fetch.
// Together with 300 ms of slack they give round's upper bound of 2 × 200 + 600 + 300 = 1300 ms.
constexpr auto CollectTime = 200ms;
constexpr auto FetchTimeout = 600ms;

// Picked per test row and read on the device's serving thread when it builds each UDP and HTTP
// answer.
enum class Behaviour {
    Answers,          // ProbeMatches with a transport address, sent twice
    NeedsResolve,     // ProbeMatch without one, then a ResolveMatch
    PointsElsewhere,  // transport address of another host
    RelatesToNothing, // RelatesTo of another message
    Drips,            // HTTP answer one byte at a time, never ending
    Overflows,        // HTTP answer beyond the bound
    Redirects,        // HTTP 302
};

// Binds to port 0 so the kernel picks a free port, then writes that port back through `port`;
// `address` is in network byte order.
int boundSocket(int type, in_addr_t address, std::uint16_t& port) {
    const int fd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = address;
    bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local);
    socklen_t size = sizeof local;
    getsockname(fd, reinterpret_cast<sockaddr*>(&local), &size);
    port = ntohs(local.sin_port);
    return fd;
}

// Builds a SOAP envelope whose header carries only Action and RelatesTo; `body` is inserted as it
// stands.
QByteArray soap(const QByteArray& action, const QByteArray& relatesTo, const QByteArray& body) {
    return "<soap:Envelope xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\" "
           "xmlns:wsa=\"http://schemas.xmlsoap.org/ws/2004/08/addressing\" "
           "xmlns:wsd=\"http://schemas.xmlsoap.org/ws/2005/04/discovery\" "
           "xmlns:wsx=\"http://schemas.xmlsoap.org/ws/2004/09/mex\" "
           "xmlns:wsdp=\"http://schemas.xmlsoap.org/ws/2006/02/devprof\" "
           "xmlns:pub=\"http://schemas.microsoft.com/windows/pub/2005/07\"><soap:Header>"
           "<wsa:Action>" +
           action + "</wsa:Action><wsa:RelatesTo>" + relatesTo +
           "</wsa:RelatesTo></soap:Header><soap:Body>" + body + "</soap:Body></soap:Envelope>";
}

// Returns the text of the first wsa:MessageID element, or an empty array when the message has
// none.
QByteArray messageId(const QByteArray& message) {
    static const QRegularExpression id("<wsa:MessageID>([^<]*)</wsa:MessageID>");
    return id.match(QString::fromUtf8(message)).captured(1).toUtf8();
}

// A device on loopback: WS-Discovery on a UDP port, metadata over HTTP.
class ScriptedDevice {
public:
    explicit ScriptedDevice(Behaviour behaviour) : m_behaviour(behaviour) {
        m_udp = boundSocket(SOCK_DGRAM, htonl(INADDR_LOOPBACK), m_udpPort);
        // On every loopback address, so that a fetch from another one shows.
        m_http = boundSocket(SOCK_STREAM, htonl(INADDR_ANY), m_httpPort);
        listen(m_http, 4);
        m_thread = std::thread([this] { serve(); });
    }
    // The stop flag is set before the join, and the sockets are closed only after it, so the
    // serving thread never touches a closed descriptor.
    ~ScriptedDevice() {
        m_stop = true;
        m_thread.join();
        close(m_udp);
        close(m_http);
    }
    std::uint16_t port() const { return m_udpPort; }
    int fetches() const { return m_fetches; }

private:
    // The 20 ms poll time-out lets the loop see m_stop soon after the destructor sets it.
    void serve() {
        while (!m_stop) {
            pollfd fds[] = {{m_udp, POLLIN, 0}, {m_http, POLLIN, 0}};
            if (poll(fds, 2, 20) <= 0)
                continue;
            if (fds[0].revents != 0)
                answerDatagram();
            if (fds[1].revents != 0)
                answerHttp();
        }
    }

    void answerDatagram() {
        char buffer[65536];
        sockaddr_in from{};
        socklen_t size = sizeof from;
        const ssize_t got =
            recvfrom(m_udp, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &size);
        if (got <= 0)
            return;
        const QByteArray request(buffer, int(got));
        // A fixed foreign id in RelatesTo means the reply matches none of the source's probes;
        // that row expects neither a host nor a fetch.
        const QByteArray id = m_behaviour == Behaviour::RelatesToNothing
                                  ? QByteArray("urn:uuid:someone-else")
                                  : messageId(request);
        const QByteArray host =
            m_behaviour == Behaviour::PointsElsewhere ? "127.0.0.2" : "127.0.0.1";
        const QByteArray xaddrs = "<wsd:XAddrs>http://" + host + ':' +
                                  QByteArray::number(m_httpPort) + "/device</wsd:XAddrs>";
        const QByteArray endpoint = "<wsa:EndpointReference><wsa:Address>urn:uuid:device"
                                    "</wsa:Address></wsa:EndpointReference>";
        QByteArray reply;
        // A request whose Action ends in "discovery/Resolve" is answered with ResolveMatches
        // carrying the XAddrs; everything else gets ProbeMatches.
        if (request.contains("discovery/Resolve<"))
            reply = soap("http://schemas.xmlsoap.org/ws/2005/04/discovery/ResolveMatches", id,
                         "<wsd:ResolveMatches><wsd:ResolveMatch>" + endpoint + xaddrs +
                             "</wsd:ResolveMatch></wsd:ResolveMatches>");
        else
            reply = soap("http://schemas.xmlsoap.org/ws/2005/04/discovery/ProbeMatches", id,
                         "<wsd:ProbeMatches><wsd:ProbeMatch>" + endpoint +
                             (m_behaviour == Behaviour::NeedsResolve ? QByteArray() : xaddrs) +
                             "</wsd:ProbeMatch></wsd:ProbeMatches>");
        // Every reply goes out twice; the "answers twice" row expects one host and one fetch, so
        // duplicates must be merged.
        for (int copy = 0; copy < 2; ++copy)
            sendto(m_udp, reply.constData(), size_t(reply.size()), 0,
                   reinterpret_cast<sockaddr*>(&from), size);
    }

    // Each accepted connection counts as one fetch, even if the request never finishes. The
    // request is read until its closing envelope tag or until the peer closes.
    void answerHttp() {
        const int client = accept(m_http, nullptr, nullptr);
        ++m_fetches;
        char buffer[65536];
        QByteArray request;
        while (!request.contains("</soap:Envelope>")) {
            const ssize_t got = recv(client, buffer, sizeof buffer, 0);
            if (got <= 0)
                break;
            request.append(buffer, int(got));
        }
        // The metadata carries "PC1/Workgroup:HOMENET", which round expects to come back as name
        // PC1 in group HOMENET.
        const QByteArray body = soap(
            "http://schemas.xmlsoap.org/ws/2004/09/transfer/GetResponse", messageId(request),
            "<wsx:Metadata><wsx:MetadataSection><wsdp:Relationship><wsdp:Host>"
            "<pub:Computer>PC1/Workgroup:HOMENET</pub:Computer></wsdp:Host></wsdp:Relationship>"
            "</wsx:MetadataSection></wsx:Metadata>");
        QByteArray response;
        switch (m_behaviour) {
        case Behaviour::Redirects:
            // The redirect target is never fetched: that row expects one fetch and no host.
            response = "HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1/\r\n\r\n";
            break;
        case Behaviour::Overflows:
            // There is no Content-Length, and 100000 spaces follow the body, beyond the bound the
            // source keeps; the row expects one fetch and no host.
            response = "HTTP/1.1 200 OK\r\n\r\n" + body + QByteArray(100000, ' ');
            break;
        default:
            response = "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body.size()) +
                       "\r\n\r\n" + body;
        }
        // Sends one byte every 50 ms and checks m_stop between bytes, so the destructor's join
        // does not wait for the whole answer. MSG_NOSIGNAL avoids SIGPIPE once the source has
        // given up.
        if (m_behaviour == Behaviour::Drips) {
            for (int i = 0; i < response.size() && !m_stop; ++i) {
                send(client, response.constData() + i, 1, MSG_NOSIGNAL);
                std::this_thread::sleep_for(50ms);
            }
        } else {
            send(client, response.constData(), size_t(response.size()), MSG_NOSIGNAL);
        }
        close(client);
    }

    Behaviour m_behaviour;
    int m_udp = -1;
    int m_http = -1;
    std::uint16_t m_udpPort = 0;
    std::uint16_t m_httpPort = 0;
    std::atomic<bool> m_stop{false};
    // Atomic because the serving thread counts fetches while the test thread reads the count.
    std::atomic<int> m_fetches{0};
    std::thread m_thread;
};

WsdSettings loopbackSettings(const ScriptedDevice& device) {
    WsdSettings settings;
    settings.port = device.port();
    settings.destination = "127.0.0.1";
    settings.collectTime = CollectTime;
    settings.resolveTimeout = CollectTime;
    settings.fetchTimeout = FetchTimeout;
    return settings;
}

const std::vector<Adapter> Loopback{{.name = "lo",
                                     .address = htonl(INADDR_LOOPBACK),
                                     .netmask = htonl(0xFF000000),
                                     .canBroadcast = true,
                                     .broadcast = htonl(0x7FFFFFFF)}};

} // namespace

class TestWsdSource : public QObject {
    Q_OBJECT

private slots:
    void round_data() {
        QTest::addColumn<int>("behaviour");
        QTest::addColumn<bool>("found");
        QTest::addColumn<int>("fetches");
        QTest::newRow("answers twice: one host") << int(Behaviour::Answers) << true << 1;
        QTest::newRow("resolved first") << int(Behaviour::NeedsResolve) << true << 1;
        QTest::newRow("transport address of another host")
            << int(Behaviour::PointsElsewhere) << false << 0;
        QTest::newRow("relates to another message")
            << int(Behaviour::RelatesToNothing) << false << 0;
        QTest::newRow("answer drips") << int(Behaviour::Drips) << false << 1;
        QTest::newRow("answer overflows") << int(Behaviour::Overflows) << false << 1;
        QTest::newRow("redirect") << int(Behaviour::Redirects) << false << 1;
    }
    void round() {
        QFETCH(int, behaviour);
        QFETCH(bool, found);
        QFETCH(int, fetches);
        ScriptedDevice device{Behaviour(behaviour)};
        WsdSource source(loopbackSettings(device));
        QElapsedTimer timer;
        // What the source tells as it finds it, and when.
        std::mutex toldMutex;
        // Guarded by a mutex because setHostFound's callback may run on another thread than the
        // test's own.
        std::vector<std::pair<DiscoveredHost, std::chrono::milliseconds>> told;
        source.setHostFound([&](const DiscoveredHost& host) {
            const std::lock_guard lock(toldMutex);
            told.emplace_back(host, std::chrono::milliseconds(timer.elapsed()));
        });
        timer.start();
        source.start(Loopback);
        QVERIFY(source.roundRunning());
        const std::vector<DiscoveredHost> hosts = source.results();
        const auto elapsed = std::chrono::milliseconds(timer.elapsed());
        QVERIFY(!source.roundRunning());
        if (found) {
            QCOMPARE(hosts.size(), std::size_t(1));
            QCOMPARE(hosts[0], (DiscoveredHost{.name = "PC1",
                                               .group = "HOMENET",
                                               .address = htonl(INADDR_LOOPBACK),
                                               .foundBy = FoundBy::WsDiscovery}));
            // Told once, as soon as its metadata came, not at the round's end.
            QCOMPARE(told.size(), std::size_t(1));
            QCOMPARE(told[0].first, hosts[0]);
            // A host must be told during collection, before CollectTime has passed, not only once
            // the round is done.
            QVERIFY(told[0].second < CollectTime);
        } else {
            QVERIFY(hosts.empty());
            QVERIFY(told.empty());
        }
        QCOMPARE(device.fetches(), fetches);
        // However the device answers, the round ends within its bounds.
        QVERIFY(elapsed >= CollectTime);
        QVERIFY2(elapsed < CollectTime * 2 + FetchTimeout + 300ms,
                 qPrintable(QString::number(elapsed.count())));
        // A second call to results() after the round gives the same hosts again.
        QCOMPARE(source.results(), hosts);
    }

    void cancelEndsTheRoundAtOnce() {
        ScriptedDevice device{Behaviour::Drips};
        WsdSettings settings = loopbackSettings(device);
        // A 5 s collect time with a dripping device, so without the cancel the round would outlast
        // the 200 ms bound by far.
        settings.collectTime = 5s;
        WsdSource source(settings);
        source.start(Loopback);
        std::this_thread::sleep_for(100ms);
        QElapsedTimer timer;
        timer.start();
        source.cancel();
        // A cancelled round reports no hosts, and results() returns within 200 ms of the cancel.
        QVERIFY(source.results().empty());
        QVERIFY(timer.elapsed() < 200);
    }
};

QTEST_GUILESS_MAIN(TestWsdSource)
#include "tst_wsdsource.moc"
