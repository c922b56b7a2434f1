/*
 * Converts an optional SMB posture to the eleven values bound into the computers table's posture
 * columns, and back from a query row. The Column enumeration gives each value's position, both in
 * the array postureValues() fills and as the offset from `first` that postureFromRow() reads, so
 * its order must follow StoredPostureColumns. Whether a posture is present is judged from the port
 * column alone, which postureValues() fills for every posture it is given.
 */
#include "StoredPosture.h"

#include <limits>

namespace norvane {

namespace {
enum Column {
    Port,
    Smb1,
    Smb1Signing,
    Signing,
    Dialect,
    Takes202,
    Encryption,
    Cipher,
    SigningAlg,
    Skew,
    Guid
};

// Gives a null QVariant that still carries a 64-bit integer type, unlike a default-constructed
// one.
QVariant nullInteger() {
    return QVariant(QMetaType::fromType<qlonglong>());
}

template <typename Enum> QVariant enumValue(Enum value) {
    return QVariant(static_cast<int>(value));
}

// The enumeration's value, or its first ("unknown") for a number outside
// `last`'s range.
template <typename Enum> Enum enumFrom(const QVariant& value, Enum last) {
    // With `last` set to SigningState::NotRequired, any number past it, or any negative number,
    // gives the enumeration's zero value.
    const qlonglong number = value.toLongLong();
    if (number < 0 || number > static_cast<qlonglong>(last))
        return Enum{};
    return static_cast<Enum>(number);
}

std::uint16_t wordFrom(const QVariant& value) {
    const qlonglong number = value.toLongLong();
    // A value outside 0..65535, such as 70000 or -1, reads as 0 rather than wrapping.
    if (number < 0 || number > std::numeric_limits<std::uint16_t>::max())
        return 0;
    return static_cast<std::uint16_t>(number);
}
} // namespace

std::array<QVariant, StoredPostureColumnCount>
postureValues(const std::optional<SmbPosture>& posture) {
    std::array<QVariant, StoredPostureColumnCount> values;
    if (!posture) {
        // Without a posture every column is NULL: the GUID's NULL is typed as text and the others
        // as integers.
        values.fill(nullInteger());
        values[Guid] = QVariant(QMetaType::fromType<QString>());
        return values;
    }
    values[Port] = posture->port;
    values[Smb1] = enumValue(posture->smb1);
    values[Smb1Signing] = enumValue(posture->smb1Signing);
    values[Signing] = enumValue(posture->signing);
    values[Dialect] = posture->highestDialect;
    // An unknown answer stays NULL, and a known one is stored as 1 or 0.
    values[Takes202] =
        posture->takes202Alone ? QVariant(*posture->takes202Alone ? 1 : 0) : nullInteger();
    values[Encryption] = enumValue(posture->encryption);
    values[Cipher] = posture->cipher;
    values[SigningAlg] =
        posture->signingAlgorithm ? QVariant(*posture->signingAlgorithm) : nullInteger();
    values[Skew] = posture->clockSkewSeconds
                       ? QVariant(static_cast<qlonglong>(*posture->clockSkewSeconds))
                       : nullInteger();
    // A null UUID is stored as NULL. Any other is stored as text without braces, which
    // QUuid::fromString reads back on load.
    values[Guid] = posture->serverGuid.isNull()
                       ? QVariant(QMetaType::fromType<QString>())
                       : QVariant(posture->serverGuid.toString(QUuid::WithoutBraces));
    return values;
}

std::optional<SmbPosture> postureFromRow(const QSqlQuery& row, int first) {
    // A NULL port means there is no posture, whatever the other columns hold.
    if (row.isNull(first + Port))
        return std::nullopt;
    const auto value = [&row, first](int column) { return row.value(first + column); };
    SmbPosture posture;
    posture.port = wordFrom(value(Port));
    posture.smb1 = enumFrom(value(Smb1), Smb1State::Off);
    posture.smb1Signing = enumFrom(value(Smb1Signing), SigningState::NotRequired);
    posture.signing = enumFrom(value(Signing), SigningState::NotRequired);
    posture.highestDialect = wordFrom(value(Dialect));
    // Optional fields are set only from non-NULL columns, so an absent value stays absent instead
    // of reading as 0.
    if (!row.isNull(first + Takes202))
        posture.takes202Alone = value(Takes202).toLongLong() != 0;
    posture.encryption = enumFrom(value(Encryption), EncryptionState::Cipher);
    posture.cipher = wordFrom(value(Cipher));
    if (!row.isNull(first + SigningAlg))
        posture.signingAlgorithm = wordFrom(value(SigningAlg));
    if (!row.isNull(first + Skew))
        posture.clockSkewSeconds = value(Skew).toLongLong();
    if (!row.isNull(first + Guid))
        posture.serverGuid = QUuid::fromString(value(Guid).toString());
    return posture;
}

} // namespace norvane
