// The posture probe against the posture lab's Samba hosts, from the
// client's namespace: every setting is found as configured, port 139 is
// taken when 445 is closed, the quiet host and an empty address have no
// posture, and every clock agrees with this machine's (the namespaces
// share it). Prints how long the run took.

#include "linux/posture/SmbPostureProbe.h"

#include <QElapsedTimer>
#include <QtTest>

#include <arpa/inet.h>

using namespace norvane;

namespace {

constexpr std::uint32_t labAddress(std::uint8_t last) {
    return 0x0AD54D00u | last; // 10.213.77.x
}

constexpr std::uint8_t QuietHost = 99;
constexpr std::uint8_t EmptyAddress = 98;

} // namespace

class TestLabPosture : public QObject {
    Q_OBJECT

private slots:
    void everySetting() {
        struct Expected {
            std::uint8_t host;
            QStringList texts; // SMB1, Signing, Dialects, Encryption
            std::uint16_t port;
        };
        const std::vector<Expected> expected{
            {161, {"off", "not required", "2.0.2, 3.1.1", "AES-128-GCM"}, 445},
            {162, {"on", "not required", "2.0.2, 3.1.1", "AES-128-GCM"}, 445},
            {163, {"off", "required", "2.0.2, 3.1.1", "AES-128-GCM"}, 445},
            // Encryption required shows only once a session is set up.
            {164, {"off", "not required", "2.0.2, 3.1.1", "AES-128-GCM"}, 445},
            {165, {"off", "not required", "2.0.2, 3.0", "supported"}, 445},
            {166, {"off", "not required", "2.0.2, 3.1.1", "none"}, 445},
            {167, {"off", "not required", "3.1.1 (not 2.0.2)", "AES-128-GCM"}, 445},
            {168, {"off", "not required", "2.0.2, 3.1.1", "AES-128-GCM"}, 139},
            {169, {"on", "required", "2.0.2, 3.1.1", "AES-128-GCM"}, 445},
        };
        std::vector<std::uint32_t> addresses;
        for (const Expected& e : expected)
            addresses.push_back(htonl(labAddress(e.host)));
        addresses.push_back(htonl(labAddress(QuietHost)));
        addresses.push_back(htonl(labAddress(EmptyAddress)));
        std::map<std::uint32_t, std::optional<SmbPosture>> results;
        SmbPostureProbe probe;
        QElapsedTimer timer;
        timer.start();
        qint64 lastAnswer = 0;
        const PostureSummary summary =
            probe.run(addresses, [&](std::uint32_t address, const std::optional<SmbPosture>& p) {
                results.emplace(ntohl(address), p);
                if (p)
                    lastAnswer = timer.elapsed();
            });
        qInfo("posture of %zu addresses in %lld ms, the last server's in %lld ms", addresses.size(),
              timer.elapsed(), lastAnswer);
        QCOMPARE(results.size(), addresses.size());
        QCOMPARE(summary.hostsAnswered, expected.size());
        for (const Expected& e : expected) {
            const auto& posture = results.at(labAddress(e.host));
            QVERIFY2(posture, qPrintable(QString::number(e.host)));
            const QStringList texts{postureText(*posture, PostureColumn::Smb1),
                                    postureText(*posture, PostureColumn::Signing),
                                    postureText(*posture, PostureColumn::Dialects),
                                    postureText(*posture, PostureColumn::Encryption)};
            QCOMPARE(texts, e.texts);
            QCOMPARE(posture->port, e.port);
            QVERIFY(posture->clockSkewSeconds && std::llabs(*posture->clockSkewSeconds) <= 1);
            QVERIFY(!posture->serverGuid.isNull());
        }
        QVERIFY(!results.at(labAddress(QuietHost)));
        QVERIFY(!results.at(labAddress(EmptyAddress)));
    }
};

QTEST_GUILESS_MAIN(TestLabPosture)
#include "tst_lab_posture.moc"
