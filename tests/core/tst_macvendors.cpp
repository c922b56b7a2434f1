// MAC vendors from small registry files in the layout of the IEEE's CSV
// exports: the three prefix lengths, quoted fields, broken lines.

#include "vendor/MacVendors.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace norvane;

namespace {

// 24-bit rows with CRLF endings: Acme's quoted name holds a comma, 70B3D5 is the parent block of
// the longer entries below, A8BBCC opens a quote it never closes, 12345 has only five hex digits,
// and DDEEFF shows that parsing goes on after the broken line.
const QByteArray LargeBlocks =
    "Registry,Assignment,Organization Name,Organization Address\r\n"
    "MA-L,001122,\"Acme, Inc.\",1 Main St Springfield US 12345 \r\n"
    "MA-L,70B3D5,IEEE Registration Authority,445 Hoes Lane Piscataway NJ US 08554 \r\n"
    "MA-L,A8BBCC,Broken \"Quote, Ltd\",somewhere\r\n"
    "MA-L,DDEEFF,Survivor GmbH,\r\n"
    "MA-L,12345,Five Digits Co,\r\n";
// 28-bit rows with LF endings; 0011223 lies inside Acme's 001122 and 70B3D5A inside 70B3D5, so
// lookups must prefer the longer prefix.
const QByteArray MediumBlocks = "Registry,Assignment,Organization Name,Organization Address\n"
                                "MA-M,70B3D5A,Medium Corp,\n"
                                "MA-M,0011223,Medium inside Acme,\n";
// 36-bit rows; the first has doubled quotes and a quoted address holding a raw newline, so the
// field must stay open across the line break for "Next Small" to be read as its own record.
const QByteArray SmallBlocks =
    "Registry,Assignment,Organization Name,Organization Address\n"
    "MA-S,70B3D5A12,\"Small \"\"Tiny\"\" Ltd\",\"Unit 4\nHarbour Road, Cove  GB \"\n"
    "MA-S,70B3D5A13,Next Small,\n";

// On failure these macros return from this helper only; the calling test function goes on but is
// already marked failed.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

} // namespace

class TestMacVendors : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;

private slots:
    // The expectations draw on all three files, so MacVendors::load must find them under these
    // names.
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        writeFile(m_dir.filePath(QStringLiteral("oui.csv")), LargeBlocks);
        writeFile(m_dir.filePath(QStringLiteral("mam.csv")), MediumBlocks);
        writeFile(m_dir.filePath(QStringLiteral("oui36.csv")), SmallBlocks);
    }

    void vendorOf_data() {
        QTest::addColumn<QString>("mac");
        QTest::addColumn<QString>("vendor"); // null: none
        QTest::newRow("24-bit, quoted comma") << "00-11-22-44-55-66"
                                              << "Acme, Inc.";
        QTest::newRow("colons, lower case") << "00:11:22:ab:cd:ef"
                                            << "Acme, Inc.";
        // Its first seven hex digits, 0011223, match the 28-bit entry, which wins over Acme's
        // 001122.
        QTest::newRow("28-bit inside a 24-bit block") << "00-11-22-3F-00-00"
                                                      << "Medium inside Acme";
        QTest::newRow("28-bit") << "70-B3-D5-A0-00-01"
                                << "Medium Corp";
        QTest::newRow("36-bit, doubled quotes, address over two lines") << "70-B3-D5-A1-2F-00"
                                                                        << "Small \"Tiny\" Ltd";
        QTest::newRow("record after the two-line address") << "70-B3-D5-A1-3F-00"
                                                           << "Next Small";
        // The seventh digit is 1, not A, so only the 24-bit 70B3D5 block matches.
        QTest::newRow("24-bit when no longer prefix matches") << "70-B3-D5-10-00-00"
                                                              << "IEEE Registration Authority";
        QTest::newRow("malformed line skipped") << "A8-BB-CC-00-00-01" << QString();
        QTest::newRow("line after a malformed one") << "DD-EE-FF-00-00-01"
                                                    << "Survivor GmbH";
        QTest::newRow("locally administered") << "02-4E-56-00-00-01"
                                              << "Locally administered";
        QTest::newRow("locally administered beats a registry match") << "02-11-22-33-44-55"
                                                                     << "Locally administered";
        QTest::newRow("unknown block") << "10-20-30-40-50-60" << QString();
        QTest::newRow("placeholder") << "?-?-?-?-?-?" << QString();
        QTest::newRow("too short") << "00-11-22-33-44" << QString();
        QTest::newRow("signs are no digits") << "+0-11-22-33-44-55" << QString();
        QTest::newRow("wrong separator") << "00.11.22.33.44.55" << QString();
    }
    // value_or turns a missing answer into "(none)", so a mismatch prints as text instead of
    // throwing.
    void vendorOf() {
        QFETCH(QString, mac);
        QFETCH(QString, vendor);
        const MacVendors vendors = MacVendors::load(m_dir.path());
        const std::optional<QString> found = vendors.vendorOf(mac);
        if (vendor.isNull())
            QCOMPARE(found, std::nullopt);
        else
            QCOMPARE(found.value_or(QStringLiteral("(none)")), vendor);
    }

    void malformedAndOddRecordsAreNotTaken() {
        MacVendors vendors;
        // Acme, the registration authority and the survivor; not the broken
        // quote, the five-digit assignment or the header.
        QCOMPARE(vendors.addRegistry(LargeBlocks), 3);
    }

    // The index gives what the registries give, is made again when a
    // registry file changes, and a damaged one is passed by.
    void indexedRegistriesAnswerAsParsedOnes() {
        // The index lies in a subdirectory that does not exist yet, so the first loadIndexed has
        // to create it.
        QTemporaryDir cache;
        const QString index = cache.filePath(QStringLiteral("sub/vendors.index"));
        const QString directory = m_dir.path();
        const MacVendors parsed = MacVendors::load(directory);
        const QStringList macs{"00-11-22-33-44-55", "70:B3:D5:A1:23:45", "70-B3-D5-A0-00-00",
                               "DD-EE-FF-00-00-01", "12-34-50-00-00-00", "02-00-00-00-00-01"};
        const auto same = [&](const MacVendors& vendors) {
            for (const QString& mac : macs)
                QCOMPARE(vendors.vendorOf(mac), parsed.vendorOf(mac));
        };
        // The first call finds no index and writes one; the second answers from that file.
        same(MacVendors::loadIndexed(directory, index));
        QVERIFY(QFile::exists(index));
        same(MacVendors::loadIndexed(directory, index));

        // A changed registry is read again, whatever the index says.
        const QString small = m_dir.filePath(QStringLiteral("oui36.csv"));
        writeFile(small, SmallBlocks + "MA-S,A1B2C3D4E,Added Later,\n");
        // Dating the rewrite a minute ahead keeps its change visible in the file time even when it
        // lands within the same coarse timestamp as the index.
        QFile(small).setFileTime(QDateTime::currentDateTimeUtc().addSecs(60),
                                 QFileDevice::FileModificationTime);
        // This nine-digit entry exists only in the rewritten file, so the answer shows the
        // registry was read again.
        QCOMPARE(
            MacVendors::loadIndexed(directory, index).vendorOf(QStringLiteral("A1-B2-C3-D4-E0-00")),
            QStringLiteral("Added Later"));
        // The original records go back for later test functions; the file time stays a minute
        // ahead.
        writeFile(small, SmallBlocks);

        // Halving the index's length damages it; the next load must still match the plain parse.
        QFile damaged(index);
        QVERIFY(damaged.open(QIODevice::ReadWrite));
        QVERIFY(damaged.resize(damaged.size() / 2));
        damaged.close();
        same(MacVendors::loadIndexed(directory, index));
    }

    // No block is known, yet the locally administered answer still comes from the address alone.
    void withoutRegistryFilesNoVendorIsKnown() {
        const MacVendors vendors = MacVendors::load(m_dir.filePath(QStringLiteral("missing")));
        QCOMPARE(vendors.vendorOf(QStringLiteral("00-11-22-33-44-55")), std::nullopt);
        QCOMPARE(vendors.vendorOf(QStringLiteral("02-00-00-00-00-01")),
                 MacVendors::locallyAdministered());
    }
};

QTEST_GUILESS_MAIN(TestMacVendors)
#include "tst_macvendors.moc"
