// The IP sort key, the row compare and the sorted order of the result list,
// and the texts of the optional columns.

#include "scan/OptionalColumns.h"
#include "scan/RowSort.h"
#include "vendor/MacVendors.h"

#include <QTest>

using namespace norvane;

namespace {

// Sub-items run IP, group, comment, MAC, so d = 0 selects the IP up to d = 3 the MAC, and d = -1
// the caption; the MAC starts as the six-piece placeholder.
ResultRow computer(const QString& name, const QString& ip, const QString& group = {},
                   const QString& comment = {}) {
    return {name, imgComputer, {ip, group, comment, QStringLiteral("?-?-?-?-?-?")}};
}

// compare() expects the same result under all three; sortedOrderAgreesWithCompare runs its
// accented names under each.
const QList<QLocale> Locales = {QLocale::c(), QLocale(QLocale::English, QLocale::UnitedStates),
                                QLocale(QLocale::German, QLocale::Germany)};

} // namespace

class TestRowSort : public QObject {
    Q_OBJECT
private slots:
    void ipSortKey_data();
    void ipSortKey();
    void compare_data();
    void compare();
    void sortedOrderAgreesWithCompare_data();
    void sortedOrderAgreesWithCompare();
    void equalRowsKeepTheirOrder();
    void optionalColumnTexts();
};

void TestRowSort::ipSortKey_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("key");
    QTest::newRow("short octets") << "10.0.0.5"
                                  << " 10.  0.  0.  5";
    QTest::newRow("long octets") << "192.168.1.20"
                                 << "192.168.  1. 20";
    QTest::newRow("placeholder") << "?.?.?.?"
                                 << "  ?.  ?.  ?.  ?";
    QTest::newRow("lone piece repeats") << "?"
                                        << "  ?.  ?.  ?.  ?";
    QTest::newRow("empty") << ""
                           << "   .   .   .   ";
    QTest::newRow("one dot repeats the last piece") << "1.2"
                                                    << "  1.  2.  2.  2";
    QTest::newRow("two dots") << "a.b.c"
                              << "  a.  b.  c.  c";
    QTest::newRow("piece cut to four") << "12345.6.7.8"
                                       << "1234.  6.  7.  8";
    QTest::newRow("fifth piece dropped") << "1.2.3.4.5"
                                         << "  1.  2.  3.  4";
    QTest::newRow("empty piece") << "1..3.4"
                                 << "  1.   .  3.  4";
    QTest::newRow("trailing dot") << "1.2.3."
                                  << "  1.  2.  3.   ";
}

void TestRowSort::ipSortKey() {
    QFETCH(QString, text);
    QFETCH(QString, key);
    QCOMPARE(IPSortKey(text), key);
}

// type decides how sub-item 0 is keyed, and expected is the exact result for (a, b); compare()
// also demands its negation for (b, a).
void TestRowSort::compare_data() {
    QTest::addColumn<ResultRow>("a");
    QTest::addColumn<ResultRow>("b");
    QTest::addColumn<int>("d");
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("ascending");
    QTest::addColumn<int>("expected");

    const auto c = [](const char* name, const char* ip) {
        return computer(QString::fromLatin1(name), QString::fromLatin1(ip));
    };
    QTest::newRow("IP octets compare as numbers")
        << c("\\\\A", "10.0.0.5") << c("\\\\B", "10.0.0.12") << 0 << int(rtComputer) << true << -1;
    QTest::newRow("IP first octet") << c("\\\\A", "192.168.1.2") << c("\\\\B", "10.0.0.12") << 0
                                    << int(rtComputer) << true << 1;
    QTest::newRow("IP descending")
        << c("\\\\A", "10.0.0.5") << c("\\\\B", "10.0.0.12") << 0 << int(rtComputer) << false << 1;
    // The keys "  ?.  ?.  ?.  ?" and " 10.  0.  0.  1" first differ at the second character, a
    // space against 1, so the unresolved row comes first.
    QTest::newRow("unresolved before addresses")
        << c("\\\\A", "?.?.?.?") << c("\\\\B", "10.0.0.1") << 0 << int(rtComputer) << true << -1;
    // With d = -1 only the caption counts, so the different IPs do not break the case-blind tie.
    QTest::newRow("names differing in case are equal")
        << c("\\\\alpha", "1.1.1.1") << c("\\\\ALPHA", "2.2.2.2") << -1 << int(rtComputer) << true
        << 0;
    QTest::newRow("name order") << c("\\\\beta", "1.1.1.1") << c("\\\\Alpha", "1.1.1.1") << -1
                                << int(rtComputer) << true << 1;
    QTest::newRow("name descending") << c("\\\\beta", "1.1.1.1") << c("\\\\Alpha", "1.1.1.1") << -1
                                     << int(rtComputer) << false << -1;

    // Sub-item 0 of a share row is its group: plain text, so "WG10" sorts
    // before "WG9" although the IP key would put it after.
    const ResultRow share10{
        QStringLiteral("\\\\A\\x"), imgSharedFolder, {QStringLiteral("WG10"), QStringLiteral("")}};
    const ResultRow share9{
        QStringLiteral("\\\\A\\y"), imgSharedFolder, {QStringLiteral("WG9"), QStringLiteral("")}};
    // As text, "WG10" and "WG9" first differ at 1 against 9, giving -1.
    QTest::newRow("share group is plain text")
        << share10 << share9 << 0 << int(rtSharedFolder) << true << -1;
    // Groups compare without case, so "work" and "WORK" tie and the differing comments are not
    // used to break it.
    QTest::newRow("computer group")
        << computer("\\\\A", "1.1.1.1", "work", "x") << computer("\\\\B", "1.1.1.1", "WORK", "y")
        << 1 << int(rtComputer) << true << 0;
    QTest::newRow("comment") << computer("\\\\A", "1.1.1.1", "g", "printer room")
                             << computer("\\\\B", "1.1.1.1", "g", "Accounts") << 2
                             << int(rtComputer) << true << 1;
    // The row with no sub-items keys its IP as empty text, "   .   .   .   ", whose third
    // character, a space, sorts before the 1 of "  1.  1.  1.  1".
    QTest::newRow("missing sub-item is empty")
        << ResultRow{QStringLiteral("\\\\A"), imgComputer, {}} << computer("\\\\B", "1.1.1.1") << 0
        << int(rtComputer) << true << -1;
}

// Each case runs in both argument orders under every locale, so the result must be antisymmetric
// and the same in each locale.
void TestRowSort::compare() {
    QFETCH(ResultRow, a);
    QFETCH(ResultRow, b);
    QFETCH(int, d);
    QFETCH(int, type);
    QFETCH(bool, ascending);
    QFETCH(int, expected);
    for (const QLocale& locale : Locales) {
        const TextCollator collator(locale);
        QCOMPARE(ListViewCompare(a, b, d, static_cast<TResourceType>(type), ascending, collator),
                 expected);
        QCOMPARE(ListViewCompare(b, a, d, static_cast<TResourceType>(type), ascending, collator),
                 -expected);
    }
}

// d runs from -1, the caption, to 3, the MAC; row names add one, so the caption is column 0.
void TestRowSort::sortedOrderAgreesWithCompare_data() {
    QTest::addColumn<int>("d");
    QTest::addColumn<bool>("ascending");
    for (int d = -1; d <= 3; ++d) {
        QTest::addRow("column %d ascending", d + 1) << d << true;
        QTest::addRow("column %d descending", d + 1) << d << false;
    }
}

// The sort works on precomputed keys; its order must be the compare's.
void TestRowSort::sortedOrderAgreesWithCompare() {
    QFETCH(int, d);
    QFETCH(bool, ascending);
    const QStringList names = {"\\\\Zeta", "\\\\alpha", "\\\\ALPHA", "\\\\Ärger", "\\\\b-2",
                               "\\\\b10",  "\\\\B2",    "\\\\émile", "\\\\omega", "\\\\a b"};
    const QStringList ips = {"10.0.0.12", "10.0.0.5", "?.?.?.?", "192.168.1.2", "9.255.0.1",
                             "10.0.0.5",  "1.2",      "",        "100.1.1.1",   "10.0.0.50"};
    ResultRows rows;
    // Group is the name three on in upper case and comment the name seven on, so row 0 gets group
    // "\\ÄRGER" and comment "\\émile", and those columns order rows unlike the caption; every MAC
    // is the placeholder, so d = 3 is all ties.
    for (qsizetype i = 0; i < names.size(); ++i)
        rows.push_back(computer(names[i], ips[i], names[(i + 3) % names.size()].toUpper(),
                                names[(i + 7) % names.size()]));
    for (const QLocale& locale : Locales) {
        const TextCollator collator(locale);
        // The order holds indices into rows rather than rows, one per row as the size check
        // requires.
        const std::vector<std::size_t> order =
            sortedRowOrder(rows, d, rtComputer, ascending, collator);
        QCOMPARE(order.size(), rows.size());
        // Each neighbouring pair must compare as not greater under the same collator the sort
        // used.
        for (std::size_t i = 1; i < order.size(); ++i) {
            const int result = ListViewCompare(rows[order[i - 1]], rows[order[i]], d, rtComputer,
                                               ascending, collator);
            QVERIFY2(result <= 0, qPrintable(QStringLiteral("%1: %2 before %3")
                                                 .arg(locale.name(), rows[order[i - 1]].caption,
                                                      rows[order[i]].caption)));
        }
    }
}

// The three captions differ only in case and share an IP, so they compare equal; 0, 1, 2 in both
// directions means ties keep input order and a descending sort does not reverse them.
void TestRowSort::equalRowsKeepTheirOrder() {
    const ResultRows rows = {computer("\\\\PC", "1.1.1.1"), computer("\\\\pc", "1.1.1.1"),
                             computer("\\\\Pc", "1.1.1.1")};
    const TextCollator collator;
    for (const bool ascending : {true, false}) {
        QCOMPARE(sortedRowOrder(rows, -1, rtComputer, ascending, collator),
                 (std::vector<std::size_t>{0, 1, 2}));
    }
}

void TestRowSort::optionalColumnTexts() {
    MacVendors vendors;
    vendors.addRegistry("Registry,Assignment,Organization Name,Organization Address\r\n"
                        "MA-L,001122,Acme,somewhere\r\n");
    ResultRow listed = computer(QStringLiteral("\\\\A"), QStringLiteral("10.0.0.1"));
    // Sub-item 3 is the MAC the vendor is found from; bare is copied before any record is
    // attached.
    listed.subItems[3] = QStringLiteral("00-11-22-33-44-55");
    const ResultRow bare = listed;
    auto record = std::make_shared<ComputerRecord>();
    record->dnsName = QStringLiteral("a.corp.example");
    record->osVersion = QStringLiteral("10.0");
    record->foundBy = FoundBy::BrowseList;
    // Both flags stay set, and the text names them as "browse list, address range".
    record->foundBy |= FoundBy::AddressRange;
    SmbPosture posture;
    posture.smb1 = Smb1State::Off;
    posture.signing = SigningState::NotRequired;
    // The expected dialect text, "2.0.2, 3.1.1", pairs 2.0.2, set through takes202Alone, with the
    // highest dialect.
    posture.highestDialect = SmbDialect311;
    posture.takes202Alone = true;
    posture.encryption = EncryptionState::None;
    // A positive skew shows an explicit plus sign and the unit s, as "+42 s".
    posture.clockSkewSeconds = 42;
    record->posture = posture;
    listed.computer = record;
    ResultRow silent = listed;
    // silent needs its own copy: resetting posture on the shared record would also empty listed's
    // columns.
    auto noPosture = std::make_shared<ComputerRecord>(*record);
    noPosture->posture.reset();
    silent.computer = noPosture;

    // The vendor comes from the MAC 00-11-22-33-44-55, whose 001122 block the registry above names
    // Acme.
    QCOMPARE(optionalCellText(listed, OptionalColumn::Vendor, &vendors), QStringLiteral("Acme"));
    // Not yet known: no vendor rather than a wait.
    QCOMPARE(optionalCellText(listed, OptionalColumn::Vendor, nullptr), QString());
    QCOMPARE(optionalCellText(listed, OptionalColumn::DnsName, &vendors),
             QStringLiteral("a.corp.example"));
    QCOMPARE(optionalCellText(listed, OptionalColumn::OperatingSystem, &vendors),
             QStringLiteral("10.0"));
    QCOMPARE(optionalCellText(listed, OptionalColumn::FoundBy, &vendors),
             QStringLiteral("browse list, address range"));
    QCOMPARE(optionalCellText(listed, OptionalColumn::Smb1, &vendors), QStringLiteral("off"));
    QCOMPARE(optionalCellText(listed, OptionalColumn::Signing, &vendors),
             QStringLiteral("not required"));
    QCOMPARE(optionalCellText(listed, OptionalColumn::Dialects, &vendors),
             QStringLiteral("2.0.2, 3.1.1"));
    QCOMPARE(optionalCellText(listed, OptionalColumn::Encryption, &vendors),
             QStringLiteral("none"));
    QCOMPARE(optionalCellText(listed, OptionalColumn::ClockSkew, &vendors),
             QStringLiteral("+42 s"));
    // A server that answered on neither port: empty, never "off".
    for (const OptionalColumn column :
         {OptionalColumn::Smb1, OptionalColumn::Signing, OptionalColumn::Dialects,
          OptionalColumn::Encryption, OptionalColumn::ClockSkew})
        QCOMPARE(optionalCellText(silent, column, &vendors), QString());
    // A row without a record (a recorded scan's share, an old file) shows
    // nothing but what its columns give.
    QCOMPARE(optionalCellText(bare, OptionalColumn::DnsName, &vendors), QString());
    // bare has no record yet keeps its vendor, which comes from the MAC sub-item alone.
    QCOMPARE(optionalCellText(bare, OptionalColumn::Vendor, &vendors), QStringLiteral("Acme"));

    // Optional columns of computer rows start right after the ComputerColumnCount fixed ones, so
    // that index is the first, Vendor, and the one before is fixed; share rows have none there.
    QCOMPARE(optionalColumnAt(rtComputer, ComputerColumnCount), OptionalColumn::Vendor);
    QCOMPARE(optionalColumnAt(rtComputer, ComputerColumnCount - 1), std::nullopt);
    QCOMPARE(optionalColumnAt(rtSharedFolder, ComputerColumnCount), std::nullopt);
    for (OptionalColumn column : OptionalColumns)
        QCOMPARE(optionalColumnFromKey(optionalColumnKey(column)), column);
    // An unknown key gives no column rather than a default.
    QCOMPARE(optionalColumnFromKey(QStringLiteral("dnsname")), std::nullopt);
}

QTEST_GUILESS_MAIN(TestRowSort)
#include "tst_rowsort.moc"
