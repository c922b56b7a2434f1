// The directory source's handling of what a domain controller and its DNS
// send: SRV answers (ordered, bounded, malformed ones refused), searches
// unpaged or page by page where a server cuts them short, computer objects
// (disabled, stale, odd names, OU paths, GUIDs), and what the credential
// cache holds.

#include "DnsPackets.h"
#include "ScriptedLdapServer.h"
#include "linux/directory/DirectoryEntry.h"
#include "linux/directory/DirectoryLimits.h"
#include "linux/directory/DirectoryReader.h"
#include "linux/directory/DirectorySource.h"
#include "linux/directory/DirectoryZone.h"
#include "linux/directory/DnsAnswer.h"
#include "linux/directory/KerberosTicket.h"
#include "linux/directory/LdapConnection.h"

#include <QTemporaryDir>
#include <QtTest>

#include <arpa/inet.h>
#include <krb5.h>

#include <ctime>

using namespace norvane;
using namespace norvane::directory;
using namespace norvane::test;

namespace {

// DNS codes as they appear on the wire: A is 1, SRV is 33, class IN is 1. Built messages carry Id
// by default and parseDnsAnswer is given the same Id, so only a row that passes another id tests a
// mismatched reply.
constexpr int TypeA = 1;
constexpr int TypeSrv = 33;
constexpr int ClassIn = 1;
constexpr int Id = 0x4242;
// Name the SRV question asks for; every answer record names its owner by a compression pointer
// back to it.
const QByteArray Question = "_ldap._tcp.dc._msdcs.krb.lab";

// SRV record data in wire order: priority, weight and port as 16-bit values, then the target as an
// uncompressed name.
QByteArray srvData(int priority, int weight, int port, const QByteArray& target) {
    QByteArray data;
    dnsmsg::putU16(data, priority);
    dnsmsg::putU16(data, weight);
    dnsmsg::putU16(data, port);
    return data + dnsmsg::name(target);
}

// An answer with the given SRV records (priority, weight, target) and one
// additional A record for the first target.
QByteArray srvAnswer(const QList<std::tuple<int, int, QByteArray>>& targets, int id = Id) {
    // Header counts: one question, one answer per target, no authority records and one additional
    // record. The question name starts right after the 12-byte header, so each answer's owner is
    // pointer(12). Every target gets port 389. targets must not be empty, since the A record is
    // built from targets.front(), the first target as written rather than as sorted.
    QByteArray out = dnsmsg::header(id, dnsmsg::Response, 1, int(targets.size()), 0, 1);
    out += dnsmsg::question(dnsmsg::name(Question), TypeSrv);
    for (const auto& [priority, weight, target] : targets)
        out += dnsmsg::record(dnsmsg::pointer(12), TypeSrv, srvData(priority, weight, 389, target),
                              -1, ClassIn);
    out += dnsmsg::record(dnsmsg::name(std::get<2>(targets.front())), TypeA,
                          QByteArray("\x0a\xd5\x4d\x66", 4), -1, ClassIn);
    return out;
}

// A fixed clock keeps the staleness rows independent of when the tests run; daysAgo counts back
// from the same second count.
const std::chrono::system_clock::time_point Now =
    std::chrono::system_clock::time_point(std::chrono::seconds(1765400000)); // 2025-12-10

// The directory's time (100 ns since 1601) `days` before Now.
QByteArray daysAgo(int days) {
    // Shifts Unix seconds to the 1601 epoch by adding 11644473600 and scales to 100 ns units. For
    // 3 days: 1765400000 − 259200 = 1765140800, plus 11644473600 gives 13409614400 s, times 10^7
    // is 134096144000000000.
    const qint64 unix = 1765400000 - qint64(days) * 86400;
    return QByteArray::number((unix + 11644473600) * 10000000);
}

DirectoryEntry entry(const QByteArray& name) {
    // The baseline computer: enabled (4096 carries no disable bit), logged on 3 days ago, two OUs
    // deep, with a 16-byte GUID whose text form the mapping test checks. Other tests copy it and
    // change single fields.
    return DirectoryEntry{
        .distinguishedName = "CN=" + name + ",OU=Desks,OU=Branch,DC=krb,DC=lab",
        .name = name,
        .samAccountName = name + '$',
        .description = "Front desk",
        .dnsHostName = name.toLower() + ".krb.lab",
        .operatingSystem = "Windows 11 Pro",
        .operatingSystemVersion = "10.0 (22631)",
        .userAccountControl = "4096",
        .lastLogonTimestamp = daysAgo(3),
        .objectGuid = QByteArray::fromHex("00112233445566778899aabbccddeeff"),
    };
}

// Tickets of a credential cache: each a service principal and its end, in
// hours from now.
using Tickets = QList<QPair<QByteArray, int>>;

// Writes the credential cache `name` for `principal` holding `tickets`.
bool writeCache(const QByteArray& name, const char* principal, const Tickets& tickets) {
    // Builds a file credential cache through the krb5 library. made chains every step with &&, so
    // the first failure skips the remaining setup and ends the loop, and the function returns
    // false; the context, principals and cache handle are released on every path.
    krb5_context kerberos = nullptr;
    if (krb5_init_context(&kerberos) != 0)
        return false;
    krb5_ccache cache = nullptr;
    krb5_principal client = nullptr;
    bool made = krb5_cc_resolve(kerberos, name.constData(), &cache) == 0 &&
                krb5_parse_name(kerberos, principal, &client) == 0 &&
                krb5_cc_initialize(kerberos, cache, client) == 0;
    // Times come from the real clock, not Now. Every ticket started 20 hours ago, so a negative
    // endHours gives a ticket that has already ended and a positive one a ticket still live.
    const krb5_timestamp now = krb5_timestamp(std::time(nullptr));
    // Rows differ only in principals and end times, so every ticket carries the same filler key
    // and body.
    QByteArray key(32, '\x5a');
    QByteArray blob("not a real ticket");
    for (const auto& [server, endHours] : tickets) {
        if (!made)
            break;
        krb5_creds creds{};
        creds.client = client;
        // Each ticket's server principal is parsed into creds and freed once stored; client is
        // shared by every ticket and freed once after the loop.
        made = krb5_parse_name(kerberos, server.constData(), &creds.server) == 0;
        creds.times.authtime = creds.times.starttime = now - 20 * 3600;
        creds.times.endtime = now + endHours * 3600;
        creds.keyblock.enctype = ENCTYPE_AES256_CTS_HMAC_SHA1_96;
        creds.keyblock.length = unsigned(key.size());
        creds.keyblock.contents = reinterpret_cast<krb5_octet*>(key.data());
        creds.ticket.length = unsigned(blob.size());
        creds.ticket.data = blob.data();
        made = made && krb5_cc_store_cred(kerberos, cache, &creds) == 0;
        if (creds.server != nullptr)
            krb5_free_principal(kerberos, creds.server);
    }
    if (client != nullptr)
        krb5_free_principal(kerberos, client);
    if (cache != nullptr)
        krb5_cc_close(kerberos, cache);
    krb5_free_context(kerberos);
    return made;
}

} // namespace

// Qt Test runs each private slot as a test; a slot ending in _data supplies rows that its namesake
// reads with QFETCH, once per row.
class TestDirectory : public QObject {
    Q_OBJECT

private slots:
    void srvTargetsInTheOrderToTry() {
        // Input order is dc3 (priority 10), DC1. (priority 0, weight 10), dc2 (priority 0, weight
        // 50). The expected order puts the lower priority first and, within priority 0, the weight
        // 50 target ahead of weight 10; hosts come out lower-cased and without the trailing dot.
        const std::optional<DnsAnswer> answer = parseDnsAnswer(
            srvAnswer({{10, 5, "dc3.krb.lab"}, {0, 10, "DC1.krb.lab."}, {0, 50, "dc2.krb.lab"}}),
            Id);
        QVERIFY(answer.has_value());
        QStringList hosts;
        for (const SrvTarget& target : answer->targets)
            hosts << target.host;
        QCOMPARE(hosts, QStringList({"dc2.krb.lab", "dc1.krb.lab", "dc3.krb.lab"}));
        QCOMPARE(answer->targets.front().port, 389);
        // The additional A record belongs to dc3, the first target as written, so dc2 has no
        // address even though it is tried first.
        QVERIFY(!addressOf(*answer, QStringLiteral("dc2.krb.lab")).has_value());
    }

    void additionalAddressOfATarget() {
        const std::optional<DnsAnswer> answer =
            parseDnsAnswer(srvAnswer({{0, 0, "dc1.krb.lab"}}), Id);
        QVERIFY(answer.has_value());
        const std::optional<std::uint32_t> address =
            addressOf(*answer, QStringLiteral("dc1.krb.lab"));
        QVERIFY(address.has_value());
        // The address keeps the A record's bytes in network order, so the first byte in memory is
        // the record's first data byte and the fourth its last.
        const auto* bytes = reinterpret_cast<const unsigned char*>(&*address);
        QCOMPARE(bytes[0], 10);
        QCOMPARE(bytes[3], 0x66);
    }

    void srvTargetsAreBounded() {
        QList<std::tuple<int, int, QByteArray>> many;
        // Forty targets of equal priority and weight; the parser keeps MaxSrvTargets of them
        // rather than refusing the answer.
        for (int i = 0; i < 40; ++i)
            many << std::tuple<int, int, QByteArray>{0, 0,
                                                     "dc" + QByteArray::number(i) + ".krb.lab"};
        const std::optional<DnsAnswer> answer = parseDnsAnswer(srvAnswer(many), Id);
        QVERIFY(answer.has_value());
        QCOMPARE(int(answer->targets.size()), MaxSrvTargets);
    }

    void malformedAnswersAreRefused_data() {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<bool>("refused"); // nothing at all, rather than an empty answer
        // Rows marked true must give no answer at all; rows marked false must parse yet yield no
        // targets, as the test slot checks.
        const QByteArray good = srvAnswer({{0, 0, "dc1.krb.lab"}});
        QTest::newRow("another id") << srvAnswer({{0, 0, "dc1.krb.lab"}}, Id + 1) << true;
        QTest::newRow("cut short") << good.left(good.size() - 3) << true;
        QTest::newRow("header only") << good.left(12) << true;
        QTest::newRow("shorter than a header") << good.left(5) << true;
        QByteArray query = good;
        // Clearing the top bit of the third byte clears the QR flag, turning the response into a
        // query.
        query[2] = char(query[2] & 0x7F); // a question, not an answer
        QTest::newRow("a question") << query << true;
        QByteArray loop = dnsmsg::header(Id, dnsmsg::Response, 1, 1) +
                          dnsmsg::question(dnsmsg::name(Question), TypeSrv);
        QByteArray data;
        dnsmsg::putU16(data, 0);
        dnsmsg::putU16(data, 0);
        dnsmsg::putU16(data, 389);
        // The offset lands on this pointer itself: loop.size() is where the record starts, then 2
        // bytes of owner pointer, 10 of type, class, TTL and data length, and 6 of priority,
        // weight and port. Following it would never end, so the target is given up while the
        // answer still parses.
        data += dnsmsg::pointer(int(loop.size()) + 2 + 10 + 6); // points at itself
        loop += dnsmsg::record(dnsmsg::pointer(12), TypeSrv, data, -1, ClassIn);
        QTest::newRow("target pointing at itself") << loop << false;
        QByteArray shortSrv = dnsmsg::header(Id, dnsmsg::Response, 1, 1) +
                              dnsmsg::question(dnsmsg::name(Question), TypeSrv) +
                              dnsmsg::record(dnsmsg::pointer(12), TypeSrv, "\0\0\0", -1, ClassIn);
        QTest::newRow("SRV data too short") << shortSrv << false;
        // Response code 3 in the low bits of the flags is NXDOMAIN: a well-formed reply naming no
        // controller, so it parses to an empty target list rather than a refusal.
        QByteArray nxdomain = dnsmsg::header(Id, dnsmsg::Response | 3, 1, 0) +
                              dnsmsg::question(dnsmsg::name(Question), TypeSrv);
        QTest::newRow("no such name") << nxdomain << false;
        // Padding a good message with MaxDnsAnswer zero bytes pushes it past the size bound, and
        // it is refused although its leading records are well formed.
        QTest::newRow("oversized") << good + QByteArray(int(MaxDnsAnswer), '\0') << true;
    }
    void malformedAnswersAreRefused() {
        QFETCH(QByteArray, message);
        QFETCH(bool, refused);
        const std::optional<DnsAnswer> answer = parseDnsAnswer(message, Id);
        // A refusal is nullopt; any row that does parse has malformed or absent records, so it
        // must carry no targets.
        QCOMPARE(!answer.has_value(), refused);
        if (answer)
            QVERIFY(answer->targets.empty());
    }

    // A server without a limit is asked once, unpaged. One that cuts an
    // unpaged search short, as Active Directory does at its MaxPageSize, is
    // read again page by page, and what came before the cut is dropped:
    // every entry once, in the server's order. The reader's own bound cuts
    // an unpaged search without paging.
    void searchReadsEachEntryOnce_data() {
        // Each row runs a scripted server of `entries` computers named PC0, PC1 and so on. For
        // "size limit", the unpaged search stops at 1000 with the limit code, the reader restarts,
        // drops those 1000 and reads all 2500 in three paged searches. In "the reader's bound,
        // paged" the cut at 1000 still forces paging, and two pages reach the bound of 1500.
        QTest::addColumn<int>("entries");
        QTest::addColumn<int>("serverLimit"); // of an unpaged search; 0: none, -1: not
                                              // even the size limit asked for
        QTest::addColumn<int>("limitCode");
        QTest::addColumn<int>("refusal");    // every search's result; success: none
        QTest::addColumn<int>("readLimit");  // the reader's bound
        QTest::addColumn<int>("askedLimit"); // setUnpagedLimit; 0: none
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("read");
        QTest::addColumn<int>("pages"); // paged searches after the unpaged one
        constexpr int S = LDAP_SUCCESS;
        constexpr int SizeLimit = LDAP_SIZELIMIT_EXCEEDED;
        constexpr int AdminLimit = LDAP_ADMINLIMIT_EXCEEDED;
        // MaxComputers as the reader's bound lets a row read all of the server's entries; the "no
        // limit" row shows 2500 fits within it.
        const int all = int(MaxComputers);
        QTest::newRow("no limit") << 2500 << 0 << SizeLimit << S << all << 0 << true << 2500 << 0;
        QTest::newRow("size limit")
            << 2500 << 1000 << SizeLimit << S << all << 0 << true << 2500 << 3;
        QTest::newRow("administrative limit")
            << 2500 << 1000 << AdminLimit << S << all << 0 << true << 2500 << 3;
        QTest::newRow("pages end on a page's end")
            << 2000 << 1000 << SizeLimit << S << all << 0 << true << 2000 << 2;
        QTest::newRow("as many as the limit")
            << 1000 << 1000 << SizeLimit << S << all << 0 << true << 1000 << 0;
        QTest::newRow("empty") << 0 << 1000 << SizeLimit << S << all << 0 << true << 0 << 0;
        QTest::newRow("the reader's bound")
            << 2500 << 0 << SizeLimit << S << 300 << 0 << true << 300 << 0;
        QTest::newRow("the reader's bound, paged")
            << 2500 << 1000 << SizeLimit << S << 1500 << 0 << true << 1500 << 2;
        // setUnpagedLimit(700) asks the server to stop the unpaged search at 700; this server
        // heeds it, so the cut makes the reader page. In the next row the server ignores that
        // limit and has none of its own, yet the row expects the same reads and pages.
        QTest::newRow("asked to stop early")
            << 2500 << 0 << SizeLimit << S << all << 700 << true << 2500 << 3;
        QTest::newRow("asked to stop early, not heeded")
            << 2500 << -1 << SizeLimit << S << all << 700 << true << 2500 << 3;
        // A refusal code answers every search: search() returns false and no names are expected.
        QTest::newRow("refused") << 2500 << 0 << SizeLimit << LDAP_INSUFFICIENT_ACCESS << all << 0
                                 << false << 0 << 0;
    }
    void searchReadsEachEntryOnce() {
        QFETCH(int, entries);
        QFETCH(int, serverLimit);
        QFETCH(int, limitCode);
        QFETCH(int, refusal);
        QFETCH(int, readLimit);
        QFETCH(int, askedLimit);
        QFETCH(bool, ok);
        QFETCH(int, read);
        QFETCH(int, pages);
        test::ScriptedLdapServer server(entries);
        // A negative serverLimit means no unpaged limit and a server that ignores the size limit
        // it is asked for.
        server.unpagedLimit = std::max(serverLimit, 0);
        server.ignoresSizeLimit = serverLimit < 0;
        server.limitCode = limitCode;
        server.refusal = refusal;
        QVERIFY(server.start());
        QList<QByteArray> names;
        int restarts = 0;
        bool searched = false;
        {
            // The block ends the connection before server.finish() collects the searches the
            // server saw.
            const CancellableWait wait(-1);
            LdapConnection connection(wait);
            QVERIFY(connection.connectTo(QStringLiteral("localhost"), htonl(INADDR_LOOPBACK),
                                         server.port()));
            connection.setUnpagedLimit(askedLimit);
            searched = connection.search(
                "DC=krb,DC=lab", "(objectClass=computer)", {"name"}, std::size_t(readLimit),
                [&names](Attributes&& attributes) {
                    QCOMPARE("CN=" + attributes["name"] + ",OU=Bench,DC=krb,DC=lab",
                             attributes["dn"]);
                    names << attributes["name"];
                },
                [&names, &restarts] {
                    names.clear();
                    ++restarts;
                });
        }
        const std::vector<test::ScriptedLdapServer::Search> searches = server.finish();
        QCOMPARE(searched, ok);
        QList<QByteArray> expected;
        for (int i = 0; i < read; ++i)
            expected << "PC" + QByteArray::number(i);
        QCOMPARE(names, expected);
        // One restart at most, however many pages follow it.
        QCOMPARE(restarts, pages > 0 ? 1 : 0);
        QCOMPARE(int(searches.size()), 1 + pages);
        QVERIFY(!searches.front().paged);
        // The first, unpaged search sends the asked limit if one was set, otherwise the reader's
        // bound.
        QCOMPARE(searches.front().sizeLimit, askedLimit > 0 ? askedLimit : readLimit);
        for (std::size_t i = 1; i < searches.size(); ++i) {
            QVERIFY(searches[i].paged);
            QCOMPARE(searches[i].pageSize, PageSize);
            // The first paged search carries no cookie; each later one carries the count served so
            // far, e.g. 2 × PageSize on the third page.
            QCOMPARE(searches[i].cookie,
                     i == 1 ? QByteArray() : QByteArray::number(int(i - 1) * PageSize));
        }
    }

    // Only a cache that names nobody, or none at all, counts as no cache;
    // a cache without a live ticket-granting ticket of its principal's
    // realm is one whose tickets have expired.
    void ticketOfTheCache_data() {
        using State = KerberosTicket::State;
        QTest::addColumn<bool>("made");
        QTest::addColumn<Tickets>("tickets");
        QTest::addColumn<int>("state");
        const QByteArray tgt = "krbtgt/KRB.LAB@KRB.LAB";
        const QByteArray service = "ldap/krbdc.krb.lab@KRB.LAB";
        QTest::newRow("no cache") << false << Tickets{} << int(State::NoCache);
        // A cache with a principal but no tickets is Expired, not NoCache.
        QTest::newRow("no ticket") << true << Tickets{} << int(State::Expired);
        QTest::newRow("expired") << true << Tickets{{tgt, -1}, {service, -2}}
                                 << int(State::Expired);
        QTest::newRow("live service ticket alone")
            << true << Tickets{{tgt, -1}, {service, 5}} << int(State::Expired);
        // A live ticket-granting ticket for another realm does not count; only krbtgt of the
        // principal's own realm does.
        QTest::newRow("live ticket of another realm")
            << true << Tickets{{"krbtgt/OTHER.LAB@KRB.LAB", 5}} << int(State::Expired);
        // Order in the cache does not matter: an ended service ticket ahead of a live TGT still
        // gives Live.
        QTest::newRow("live") << true << Tickets{{service, -2}, {tgt, 5}} << int(State::Live);
    }
    void ticketOfTheCache() {
        QFETCH(bool, made);
        QFETCH(Tickets, tickets);
        QFETCH(int, state);
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        // The FILE: prefix selects a file cache; in the "no cache" row nothing is written, so the
        // path names a missing file.
        const QByteArray name = "FILE:" + folder.filePath(QStringLiteral("ccache")).toLocal8Bit();
        if (made)
            QVERIFY(writeCache(name, "labuser@KRB.LAB", tickets));
        // An empty configuration keeps the host's krb5.conf out of the result; KRB5CCNAME points
        // defaultTicket at this row's cache and is unset afterwards so later rows do not inherit
        // it.
        qputenv("KRB5_CONFIG", "/dev/null");
        qputenv("KRB5CCNAME", name);
        const KerberosTicket ticket = defaultTicket();
        qunsetenv("KRB5CCNAME");
        QCOMPARE(int(ticket.state), state);
        // The realm comes from the cache's principal even when no ticket is live, as the "no
        // ticket" row shows.
        QCOMPARE(ticket.realm, made ? QStringLiteral("KRB.LAB") : QString());
        // The hint to run kinit must appear exactly when the state is not Live; the text is
        // printed if the check fails.
        QVERIFY2(ticket.why.contains(QLatin1String("run kinit")) ==
                     (ticket.state != KerberosTicket::State::Live),
                 qPrintable(ticket.why));
    }

    void computerRecordOfAnEntry() {
        const MappedEntry mapped =
            DirectoryEntryMapper(QStringLiteral("KRBLAB"), Now).map(entry("PC1"));
        QVERIFY(mapped.record.has_value());
        QVERIFY(mapped.note.isEmpty());
        const ComputerRecord& record = *mapped.record;
        QCOMPARE(record.name, QStringLiteral("PC1"));
        QCOMPARE(record.group, QStringLiteral("KRBLAB"));
        QCOMPARE(record.comment, QStringLiteral("Front desk"));
        QCOMPARE(record.dnsName, QStringLiteral("pc1.krb.lab"));
        QCOMPARE(record.operatingSystem, QStringLiteral("Windows 11 Pro"));
        QCOMPARE(record.osVersion, QStringLiteral("10.0 (22631)"));
        QVERIFY(!record.address.has_value());
        QCOMPARE(record.foundBy, FoundBySet(FoundBy::Directory));
        // The GUID's first three groups are byte-swapped from the stored order (00112233 becomes
        // 33221100, 4455 becomes 5544, 6677 becomes 7766) and the rest kept; the OU path lists the
        // outermost OU first.
        QCOMPARE(record.directory,
                 std::optional<DirectoryFacts>(
                     DirectoryFacts{.guid = QStringLiteral("33221100-5544-7766-8899-aabbccddeeff"),
                                    .ouPath = QStringLiteral("Branch/Desks"),
                                    .stale = false}));
    }

    void entriesLeftOutOrKept_data() {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QByteArray>("samAccountName");
        QTest::addColumn<QByteArray>("control");
        QTest::addColumn<QByteArray>("lastLogon");
        QTest::addColumn<QString>("shownName"); // empty: left out
        QTest::addColumn<bool>("stale");
        QTest::addColumn<QString>("note");
        const QByteArray enabled = "4096";
        // 4098 is 4096 with the 2 bit set, which the mapper reads as disabled.
        QTest::newRow("disabled") << QByteArray("PC1") << QByteArray("PC1$") << QByteArray("4098")
                                  << daysAgo(1) << QString() << false
                                  << "left out: account disabled";
        // As an unsigned 32-bit value this is 4098 plus 2^31, so a control written as a signed
        // integer still shows the disable bit.
        QTest::newRow("disabled, signed value")
            << QByteArray("PC1") << QByteArray("PC1$") << QByteArray("-2147479550") << daysAgo(1)
            << QString() << false << "left out: account disabled";
        // The stale line lies between 89 and 91 days before Now; a record past it is kept and only
        // flagged stale.
        QTest::newRow("89 days") << QByteArray("PC1") << QByteArray("PC1$") << enabled
                                 << daysAgo(89) << "PC1" << false << "";
        QTest::newRow("91 days") << QByteArray("PC1") << QByteArray("PC1$") << enabled
                                 << daysAgo(91) << "PC1" << true << "";
        // A zero or unreadable logon time is not stale and adds no note.
        QTest::newRow("never logged on") << QByteArray("PC1") << QByteArray("PC1$") << enabled
                                         << QByteArray("0") << "PC1" << false << "";
        QTest::newRow("unreadable time") << QByteArray("PC1") << QByteArray("PC1$") << enabled
                                         << QByteArray("soon") << "PC1" << false << "";
        // With no name, the account name minus its trailing $ is used; a bare $ leaves nothing, so
        // the entry is left out.
        QTest::newRow("name from the account")
            << QByteArray() << QByteArray("PC2$") << enabled << daysAgo(1) << "PC2" << false << "";
        QTest::newRow("no name at all") << QByteArray() << QByteArray("$") << enabled << daysAgo(1)
                                        << QString() << false << "left out: no name";
        // Names past the 15-character NetBIOS limit, or holding control and bidirectional
        // characters, are kept as given with a note; the 65-character name is left out instead.
        QTest::newRow("longer than NetBIOS")
            << QByteArray("ACCOUNTING-PC-0042") << QByteArray("ACCOUNTING-PC-0$") << enabled
            << daysAgo(1) << "ACCOUNTING-PC-0042" << false
            << "not a valid NetBIOS name, shown as given";
        QTest::newRow("control and bidi characters")
            << QByteArray("PC\x01\xe2\x80\xae") << QByteArray("PC$") << enabled << daysAgo(1)
            << QString::fromUtf8("PC\x01\xe2\x80\xae") << false
            << "not a valid NetBIOS name, shown as given";
        QTest::newRow("far too long")
            << QByteArray(65, 'A') << QByteArray("A$") << enabled << daysAgo(1) << QString()
            << false << "left out: a name of 65 characters";
        // A hexadecimal control does not parse, so the account counts as enabled and the note says
        // so.
        QTest::newRow("unreadable control")
            << QByteArray("PC1") << QByteArray("PC1$") << QByteArray("0x1002") << daysAgo(1)
            << "PC1" << false << "unreadable userAccountControl, taken as enabled";
    }
    void entriesLeftOutOrKept() {
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, samAccountName);
        QFETCH(QByteArray, control);
        QFETCH(QByteArray, lastLogon);
        QFETCH(QString, shownName);
        QFETCH(bool, stale);
        QFETCH(QString, note);
        // Every row starts from the baseline entry and replaces only name, account name, control
        // and logon time.
        DirectoryEntry values = entry("X");
        values.name = name;
        values.samAccountName = samAccountName;
        values.userAccountControl = control;
        values.lastLogonTimestamp = lastLogon;
        const MappedEntry mapped = DirectoryEntryMapper(QStringLiteral("KRBLAB"), Now).map(values);
        QCOMPARE(mapped.note, note);
        QCOMPARE(mapped.record.has_value(), !shownName.isEmpty());
        if (mapped.record) {
            QCOMPARE(mapped.record->name, shownName);
            // directory is dereferenced without a check, so every kept record must carry
            // DirectoryFacts.
            QCOMPARE(mapped.record->directory->stale, stale);
        }
    }

    void organisationalUnits_data() {
        QTest::addColumn<QByteArray>("dn");
        QTest::addColumn<QString>("path");
        // Only OU components form the path, so a computer in the default CN=Computers container
        // has an empty one.
        QTest::newRow("default container") << QByteArray("CN=PC1,CN=Computers,DC=krb,DC=lab") << "";
        QTest::newRow("nested") << QByteArray("CN=PC1,OU=Desks,OU=Branch,DC=krb,DC=lab")
                                << "Branch/Desks";
        // An escaped comma stays inside its OU name and is shown unescaped.
        QTest::newRow("escaped comma")
            << QByteArray("CN=PC1,OU=Sales\\, North,DC=krb,DC=lab") << "Sales, North";
        QTest::newRow("lower case type") << QByteArray("cn=PC1,ou=Lab,dc=krb,dc=lab") << "Lab";
        // Malformed or empty DNs give an empty path rather than a failure.
        QTest::newRow("not a DN") << QByteArray("OU=,,=") << "";
        QTest::newRow("empty") << QByteArray() << "";
    }
    void organisationalUnits() {
        QFETCH(QByteArray, dn);
        QFETCH(QString, path);
        QCOMPARE(organisationalUnitPath(dn), path);
    }

    void guidNeedsSixteenBytes() {
        // A GUID is exactly 16 bytes; one short or one over gives no text.
        QCOMPARE(guidText(QByteArray(15, '\x01')), QString());
        QCOMPARE(guidText(QByteArray(17, '\x01')), QString());
    }

    void domainNames_data() {
        QTest::addColumn<QString>("domain");
        QTest::addColumn<bool>("valid");
        QTest::newRow("plain") << "krb.lab" << true;
        QTest::newRow("one label") << "corp" << true;
        QTest::newRow("hyphen") << "ad-1.example.com" << true;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("space") << "krb lab" << false;
        QTest::newRow("trailing dot") << "krb.lab." << false;
        QTest::newRow("empty label") << "krb..lab" << false;
        // Parentheses, = and * are not valid in a domain name and are refused.
        QTest::newRow("filter text") << "krb.lab)(x=*" << false;
        // A 64-character label is one over the 63-character DNS label limit.
        QTest::newRow("long label") << QString(64, QLatin1Char('a')) + ".lab" << false;
        // Five 60-character labels with their dots plus lab make 5 × 61 + 3 = 308 characters:
        // every label is short enough, so only the total length can reject it.
        QTest::newRow("too long") << (QString(60, QLatin1Char('a')) + ".").repeated(5) + "lab"
                                  << false;
    }
    void domainNames() {
        QFETCH(QString, domain);
        QFETCH(bool, valid);
        QCOMPARE(isDomainName(domain), valid);
    }

    // dnsRecord values as a Samba controller keeps them: only a well-formed
    // A record gives an address.
    void addressOfADnsRecord_data() {
        // The controller's own A record (10.213.77.102), as captured.
        const QByteArray a = QByteArray::fromBase64("BAABAAXwAAABAAAAAAADhAAAAAAAAAAACtVNZg==");
        // Each row alters one byte or the length of the well-formed A record, or uses a record of
        // another type; only the unaltered A record gives an address.
        QTest::addColumn<QByteArray>("record");
        QTest::addColumn<QString>("address"); // empty: none
        QTest::newRow("A") << a << "10.213.77.102";
        QTest::newRow("SRV")
            << QByteArray::fromBase64(
                   "FwAhAAXwAAABAAAAAAADhAAAAAAAAAAAAAAAZAGFDwMFa3JiZGMDa3JiA2xhYgA=")
            << "";
        QTest::newRow("tombstone") << QByteArray(a).replace(2, 1, QByteArray(1, 0)) << "";
        QTest::newRow("other version") << QByteArray(a).replace(4, 1, QByteArray(1, 4)) << "";
        QTest::newRow("truncated") << a.left(27) << "";
        QTest::newRow("length past its end") << QByteArray(a).replace(0, 1, QByteArray(1, 5)) << "";
        QTest::newRow("trailing bytes") << a + '\0' << "";
        QTest::newRow("empty") << QByteArray() << "";
    }
    void addressOfADnsRecord() {
        QFETCH(QByteArray, record);
        QFETCH(QString, address);
        const std::optional<std::uint32_t> got = addressOfDnsRecord(record);
        QCOMPARE(got.has_value(), !address.isEmpty());
        if (got)
            QCOMPARE(*got, inet_addr(address.toLatin1().constData()));
    }

    // The zone answers for the names under it, without case; a name with
    // no address, or outside the zone, gets none.
    void zoneAnswersForItsNames() {
        // Lookups ignore case on both the zone name and node names. A node name may itself hold a
        // dot, as a.b does, and is found under the zone like any other.
        DirectoryZone zone(QStringLiteral("Krb.Lab"));
        zone.addNode("KRBBRANCH", inet_addr("10.213.79.101"));
        zone.addNode("printer", std::nullopt);
        zone.addNode("a.b", inet_addr("10.0.0.2"));
        QCOMPARE(zone.size(), 2u);
        QVERIFY(zone.holds(QStringLiteral("krbbranch.KRB.lab")));
        // The zone's own name is none of its nodes, and a name must end in .krb.lab on a label
        // boundary, so x.otherkrb.lab does not match.
        QVERIFY(!zone.holds(QStringLiteral("krb.lab")));
        QVERIFY(!zone.holds(QStringLiteral("x.otherkrb.lab")));
        QCOMPARE(zone.addressOf(QStringLiteral("krbbranch.krb.lab")),
                 std::optional(inet_addr("10.213.79.101")));
        QCOMPARE(zone.addressOf(QStringLiteral("A.B.krb.lab")),
                 std::optional(inet_addr("10.0.0.2")));
        QCOMPARE(zone.addressOf(QStringLiteral("printer.krb.lab")), std::nullopt);
        QCOMPARE(zone.addressOf(QStringLiteral("krbbranch.other.lab")), std::nullopt);
    }

    // A read that held a ticket and failed is shown to the user; a read,
    // a cancelled one and one without a ticket (the source stays silent)
    // are not. The reason, which may quote a controller, is bounded.
    void shortfallOfARead_data() {
        using Outcome = DirectoryRead::Outcome;
        // Each row sets an outcome and a reason, names a domain or not, and expects the text shown
        // to the user or none; when no domain is named, the read's domain is krb.lab.
        QTest::addColumn<int>("outcome");
        QTest::addColumn<QString>("asked"); // the domain the user named
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("shown"); // empty: no shortfall
        QTest::newRow("read") << int(Outcome::Read) << ""
                              << ""
                              << "";
        QTest::newRow("cancelled") << int(Outcome::Cancelled) << ""
                                   << ""
                                   << "";
        // NoTicket stays silent even with a domain named.
        QTest::newRow("no cache") << int(Outcome::NoTicket) << "krb.lab"
                                  << "run kinit"
                                  << "";
        QTest::newRow("ticket expired")
            << int(Outcome::TicketExpired) << ""
            << "the Kerberos tickets of labuser@KRB.LAB have expired (run kinit)"
            << "directory krb.lab not read: the Kerberos tickets of labuser@KRB.LAB have "
               "expired (run kinit)";
        // NoDomain is silent when the user named none, and shown when the named domain is invalid.
        QTest::newRow("no domain, none named") << int(Outcome::NoDomain) << ""
                                               << "x"
                                               << "";
        QTest::newRow("named domain invalid")
            << int(Outcome::NoDomain) << "krb lab"
            << "not a DNS domain name: krb lab"
            << "directory krb lab not read: not a DNS domain name: krb lab";
        QTest::newRow("no controller")
            << int(Outcome::NoController) << ""
            << "DNS names no domain controller of krb.lab"
            << "directory krb.lab not read: DNS names no domain controller of krb.lab";
        QTest::newRow("every controller failed")
            << int(Outcome::Failed) << "krb.lab"
            << "Can't contact LDAP server"
            << "directory krb.lab not read: Can't contact LDAP server";
        // The shown text is "directory krb.lab not read: ", 28 characters, then the reason cut so
        // that the whole is MaxShownReasonChars long.
        QTest::newRow("long reason")
            << int(Outcome::Failed) << "" << QString(5000, QLatin1Char('r'))
            << "directory krb.lab not read: " + QString(MaxShownReasonChars - 28, QLatin1Char('r'));
    }
    void shortfallOfARead() {
        QFETCH(int, outcome);
        QFETCH(QString, asked);
        QFETCH(QString, reason);
        QFETCH(QString, shown);
        DirectoryRead read;
        read.outcome = DirectoryRead::Outcome(outcome);
        // The shown text names read.domain, not asked: "ticket expired" names nothing yet shows
        // krb.lab.
        read.domain = asked.isEmpty() ? QStringLiteral("krb.lab") : asked;
        read.reason = reason;
        const std::optional<std::string> shortfall = directoryShortfall(read, asked);
        QCOMPARE(shortfall.has_value(), !shown.isEmpty());
        if (shortfall)
            QCOMPARE(QString::fromStdString(*shortfall), shown);
    }
};

// Runs the tests with a QCoreApplication, since nothing here needs a GUI.
QTEST_GUILESS_MAIN(TestDirectory)
#include "tst_directory.moc"
