// The posture's column texts: unknown facts stay empty, signing that SMB1
// leaves open is told, a refused 2.0.2 is told, and the clock skew reads
// in its two largest units; comparisons leave the skew aside.

#include "records/SmbPosture.h"

#include <QtTest>

using namespace norvane;

// Lets QTest carry a posture in a data column.
Q_DECLARE_METATYPE(norvane::SmbPosture)

class TestSmbPosture : public QObject {
    Q_OBJECT

private slots:
    void texts_data() {
        QTest::addColumn<SmbPosture>("posture");
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("text");
        // A default posture leaves all five columns empty.
        const SmbPosture unknown;
        for (const auto column :
             {PostureColumn::Smb1, PostureColumn::Signing, PostureColumn::Dialects,
              PostureColumn::Encryption, PostureColumn::ClockSkew})
            QTest::addRow("unknown %d", int(column)) << unknown << int(column) << QString();
        // SMB1 is on without signing while newer dialects require it, so the signing column names
        // the SMB1 gap instead of "required".
        SmbPosture smb1Open;
        smb1Open.smb1 = Smb1State::On;
        smb1Open.smb1Signing = SigningState::NotRequired;
        smb1Open.signing = SigningState::Required;
        QTest::newRow("signing not on SMB1")
            << smb1Open << int(PostureColumn::Signing) << QStringLiteral("not on SMB1");
        // With the newer signing unknown, the column falls back to SMB1's own signing state.
        SmbPosture smb1Only = smb1Open;
        smb1Only.signing = SigningState::Unknown;
        smb1Only.smb1Signing = SigningState::Required;
        QTest::newRow("SMB1 signing alone")
            << smb1Only << int(PostureColumn::Signing) << QStringLiteral("required");
        SmbPosture dialects;
        // 0x0300 reads as "3.0"; a server that also takes 2.0.2 alone gets "2.0.2" listed first,
        // but not twice when 2.0.2 is also the highest.
        dialects.highestDialect = 0x0300;
        dialects.takes202Alone = true;
        QTest::newRow("2.0.2 and the highest")
            << dialects << int(PostureColumn::Dialects) << QStringLiteral("2.0.2, 3.0");
        dialects.highestDialect = 0x0202;
        QTest::newRow("2.0.2 only")
            << dialects << int(PostureColumn::Dialects) << QStringLiteral("2.0.2");
        // A server that does not take 2.0.2 alone gets "(not 2.0.2)" after its highest dialect,
        // here "3.1.1".
        dialects.highestDialect = 0x0311;
        dialects.takes202Alone = false;
        QTest::newRow("2.0.2 refused")
            << dialects << int(PostureColumn::Dialects) << QStringLiteral("3.1.1 (not 2.0.2)");
        SmbPosture cipher;
        cipher.encryption = EncryptionState::Cipher;
        cipher.cipher = 4;
        QTest::newRow("cipher") << cipher << int(PostureColumn::Encryption)
                                << QStringLiteral("AES-256-GCM");
        // Changing only the state to Supported gives "supported" even though a cipher is still
        // set.
        cipher.encryption = EncryptionState::Supported;
        QTest::newRow("capability")
            << cipher << int(PostureColumn::Encryption) << QStringLiteral("supported");
        // Builds a posture with only the skew set; the texts keep the two largest units and drop
        // the rest, so 10807 seconds reads "+3 h 4 min" and zero still carries a plus sign.
        const auto skew = [](std::int64_t seconds) {
            SmbPosture p;
            p.clockSkewSeconds = seconds;
            return p;
        };
        QTest::newRow("no skew") << skew(0) << int(PostureColumn::ClockSkew)
                                 << QStringLiteral("+0 s");
        QTest::newRow("seconds behind")
            << skew(-59) << int(PostureColumn::ClockSkew) << QStringLiteral("-59 s");
        QTest::newRow("minutes") << skew(312) << int(PostureColumn::ClockSkew)
                                 << QStringLiteral("+5 min 12 s");
        QTest::newRow("hours") << skew(3600 * 3 + 240 + 7) << int(PostureColumn::ClockSkew)
                               << QStringLiteral("+3 h 4 min");
        QTest::newRow("days behind") << skew(-(2 * 86400 + 3600)) << int(PostureColumn::ClockSkew)
                                     << QStringLiteral("-2 d 1 h");
    }
    void texts() {
        QFETCH(SmbPosture, posture);
        QFETCH(int, column);
        QFETCH(QString, text);
        QCOMPARE(postureText(posture, PostureColumn(column)), text);
    }

    void sameSettingsLeavesTheSkewAside() {
        SmbPosture first;
        first.smb1 = Smb1State::Off;
        first.clockSkewSeconds = 2;
        SmbPosture second = first;
        second.clockSkewSeconds = 3;
        // sameSettings ignores the skew while != does not; a changed SMB1 state breaks
        // sameSettings.
        QVERIFY(first.sameSettings(second));
        QVERIFY(first != second);
        second.smb1 = Smb1State::On;
        QVERIFY(!first.sameSettings(second));
    }
};

QTEST_APPLESS_MAIN(TestSmbPosture)
#include "tst_smbposture.moc"
