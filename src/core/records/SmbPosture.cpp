#include "SmbPosture.h"

#include <QStringList>

#include <cstdlib>

namespace norvane {

namespace {

constexpr std::int64_t Minute = 60;
constexpr std::int64_t Hour = 60 * Minute;
constexpr std::int64_t Day = 24 * Hour;

QString signingText(SigningState state) {
    switch (state) {
    case SigningState::Required:
        return QStringLiteral("required");
    case SigningState::NotRequired:
        return QStringLiteral("not required");
    case SigningState::Unknown:
        break;
    }
    return {};
}

QString signingColumn(const SmbPosture& posture) {
    if (posture.signing == SigningState::Unknown)
        return posture.smb1 == Smb1State::On ? signingText(posture.smb1Signing) : QString();
    if (posture.signing == SigningState::Required && posture.smb1 == Smb1State::On &&
        posture.smb1Signing == SigningState::NotRequired)
        return QStringLiteral("not on SMB1");
    return signingText(posture.signing);
}

QString dialectsColumn(const SmbPosture& posture) {
    QStringList names;
    for (const std::uint16_t dialect : posture.dialects())
        names.append(dialectName(dialect));
    QString text = names.join(QStringLiteral(", "));
    if (!text.isEmpty() && posture.takes202Alone == false)
        text += QStringLiteral(" (not 2.0.2)");
    return text;
}

QString encryptionColumn(const SmbPosture& posture) {
    switch (posture.encryption) {
    case EncryptionState::None:
        return QStringLiteral("none");
    case EncryptionState::Supported:
        return QStringLiteral("supported");
    case EncryptionState::Cipher:
        return cipherName(posture.cipher);
    case EncryptionState::Unknown:
        break;
    }
    return {};
}

// The two largest units that are not zero, signed.
QString skewColumn(const std::optional<std::int64_t>& skew) {
    if (!skew)
        return {};
    const QString sign = *skew < 0 ? QStringLiteral("-") : QStringLiteral("+");
    const std::int64_t s = std::llabs(*skew);
    if (s < Minute)
        return sign + QStringLiteral("%1 s").arg(s);
    if (s < Hour)
        return sign + QStringLiteral("%1 min %2 s").arg(s / Minute).arg(s % Minute);
    if (s < Day)
        return sign + QStringLiteral("%1 h %2 min").arg(s / Hour).arg(s % Hour / Minute);
    return sign + QStringLiteral("%1 d %2 h").arg(s / Day).arg(s % Day / Hour);
}

} // namespace

std::vector<std::uint16_t> SmbPosture::dialects() const {
    std::vector<std::uint16_t> taken;
    if (takes202Alone == true && highestDialect != SmbDialect202)
        taken.push_back(SmbDialect202);
    if (highestDialect != 0)
        taken.push_back(highestDialect);
    return taken;
}

bool SmbPosture::sameSettings(const SmbPosture& other) const {
    SmbPosture left = *this;
    left.clockSkewSeconds = other.clockSkewSeconds;
    return left == other;
}

QString postureText(const SmbPosture& posture, PostureColumn column) {
    switch (column) {
    case PostureColumn::Smb1:
        return posture.smb1 == Smb1State::On    ? QStringLiteral("on")
               : posture.smb1 == Smb1State::Off ? QStringLiteral("off")
                                                : QString();
    case PostureColumn::Signing:
        return signingColumn(posture);
    case PostureColumn::Dialects:
        return dialectsColumn(posture);
    case PostureColumn::Encryption:
        return encryptionColumn(posture);
    case PostureColumn::ClockSkew:
        return skewColumn(posture.clockSkewSeconds);
    }
    return {};
}

QString dialectName(std::uint16_t dialect) {
    switch (dialect) {
    case 0x0202:
        return QStringLiteral("2.0.2");
    case 0x0210:
        return QStringLiteral("2.1");
    case 0x0300:
        return QStringLiteral("3.0");
    case 0x0302:
        return QStringLiteral("3.0.2");
    case 0x0311:
        return QStringLiteral("3.1.1");
    default:
        return QStringLiteral("0x%1").arg(dialect, 4, 16, QLatin1Char('0'));
    }
}

QString cipherName(std::uint16_t cipher) {
    switch (cipher) {
    case 1:
        return QStringLiteral("AES-128-CCM");
    case 2:
        return QStringLiteral("AES-128-GCM");
    case 3:
        return QStringLiteral("AES-256-CCM");
    case 4:
        return QStringLiteral("AES-256-GCM");
    default:
        return QStringLiteral("cipher %1").arg(cipher);
    }
}

QString signingAlgorithmName(std::uint16_t algorithm) {
    switch (algorithm) {
    case 0:
        return QStringLiteral("HMAC-SHA256");
    case 1:
        return QStringLiteral("AES-CMAC");
    case 2:
        return QStringLiteral("AES-GMAC");
    default:
        return QStringLiteral("algorithm %1").arg(algorithm);
    }
}

} // namespace norvane
