/*
 * Turns a finished scan into an indented JSON document: an object with the resource type word, the
 * start time with its UTC offset, and a rows array with one object per row. Computer rows add the
 * address, the vendor and the computer record's facts, including a nested SMB posture object;
 * share rows carry only group and comment. A value the scan did not obtain is written as JSON null
 * rather than as an empty string or a placeholder.
 */
#include "JsonExport.h"

#include "CommandLine.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdlib>

namespace norvane {

namespace {
constexpr int SecondsPerMinute = 60;
constexpr int MinutesPerHour = 60;

// An unobtained address becomes JSON null, so a reader can tell it from an empty string.
QJsonValue obtained(const QString& text, const char* placeholder) {
    return text == QLatin1String(placeholder) ? QJsonValue(QJsonValue::Null) : QJsonValue(text);
}

QJsonValue knownText(const QString& text) {
    return text.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(text);
}

// The SMB posture: each column's text (null where unknown), the dialects
// and the skew as numbers, the server's GUID.
QJsonValue postureObject(const std::optional<SmbPosture>& posture) {
    // With no posture, the whole smbPosture member is null rather than an object of nulls.
    if (!posture)
        return QJsonValue(QJsonValue::Null);
    QJsonArray dialects;
    for (const std::uint16_t dialect : posture->dialects())
        dialects.append(dialectName(dialect));
    // Each member whose optional is empty becomes a default QJsonValue, which is Null, so every
    // posture object has the same keys.
    return QJsonObject{
        {QStringLiteral("port"), posture->port},
        {QStringLiteral("smb1"), knownText(postureText(*posture, PostureColumn::Smb1))},
        {QStringLiteral("signing"), knownText(postureText(*posture, PostureColumn::Signing))},
        {QStringLiteral("dialects"), dialects},
        {QStringLiteral("takes202Alone"),
         posture->takes202Alone ? QJsonValue(*posture->takes202Alone) : QJsonValue()},
        {QStringLiteral("encryption"), knownText(postureText(*posture, PostureColumn::Encryption))},
        {QStringLiteral("signingAlgorithm"),
         posture->signingAlgorithm ? QJsonValue(signingAlgorithmName(*posture->signingAlgorithm))
                                   : QJsonValue()},
        {QStringLiteral("clockSkewSeconds"),
         posture->clockSkewSeconds ? QJsonValue(static_cast<qint64>(*posture->clockSkewSeconds))
                                   : QJsonValue()},
        {QStringLiteral("serverGuid"),
         posture->serverGuid.isNull()
             ? QJsonValue()
             : QJsonValue(posture->serverGuid.toString(QUuid::WithoutBraces))}};
}

// What the sources know of a computer beyond the list's columns.
void insertFacts(QJsonObject& object, const ComputerRecord* computer) {
    // A null computer is replaced by a default record, so every computer row carries the same
    // keys, with null where the record holds nothing.
    const ComputerRecord none;
    const ComputerRecord& known = computer ? *computer : none;
    object.insert(QStringLiteral("dnsName"), knownText(known.dnsName));
    object.insert(QStringLiteral("operatingSystem"), knownText(known.operatingSystem));
    object.insert(QStringLiteral("osVersion"), knownText(known.osVersion));
    object.insert(QStringLiteral("ouPath"),
                  known.directory ? QJsonValue(known.directory->ouPath) : QJsonValue());
    object.insert(QStringLiteral("stale"),
                  known.directory ? QJsonValue(known.directory->stale) : QJsonValue());
    object.insert(QStringLiteral("foundBy"),
                  QJsonArray::fromStringList(foundByNames(known.foundBy)));
    object.insert(QStringLiteral("smbPosture"), postureObject(known.posture));
}
} // namespace

QString isoTimestampWithOffset(const QDateTime& time) {
    // offsetFromUtc is in seconds. For example, 19800 s gives 330 minutes, written as +05:30, and
    // -18000 s gives -300 minutes, written as -05:00.
    const int offsetMinutes = time.offsetFromUtc() / SecondsPerMinute;
    const int magnitude = std::abs(offsetMinutes);
    // The offset is always written as a sign and hh:mm, which is +00:00 for UTC, never Z.
    return time.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) +
           (offsetMinutes < 0 ? QLatin1Char('-') : QLatin1Char('+')) +
           QStringLiteral("%1:%2")
               .arg(magnitude / MinutesPerHour, 2, 10, QLatin1Char('0'))
               .arg(magnitude % MinutesPerHour, 2, 10, QLatin1Char('0'));
}

QByteArray formatJson(const ScanResult& scan, const MacVendors& vendors) {
    QJsonArray rows;
    for (const ResultRow& row : scan.rows) {
        QJsonObject object{{QStringLiteral("name"), row.caption}};
        if (scan.resourceType == rtComputer) {
            const QString mac = cellText(row, ComputerColumn::Mac);
            // The vendor is looked up from the MAC cell's text even when that cell shows the
            // placeholder; an unknown vendor becomes null.
            const std::optional<QString> vendor = vendors.vendorOf(mac);
            object.insert(QStringLiteral("ipAddress"),
                          obtained(cellText(row, ComputerColumn::Ip), NoIpAddress));
            object.insert(QStringLiteral("group"), cellText(row, ComputerColumn::Group));
            object.insert(QStringLiteral("comment"), cellText(row, ComputerColumn::Comment));
            object.insert(QStringLiteral("macAddress"), obtained(mac, NoMacAddress));
            object.insert(QStringLiteral("vendor"),
                          vendor ? QJsonValue(*vendor) : QJsonValue(QJsonValue::Null));
            // The facts go into the same object, so their keys sit flat beside name and address;
            // smbPosture is the only nested object.
            insertFacts(object, row.computer.get());
        } else {
            object.insert(QStringLiteral("group"),
                          cellText(row, static_cast<int>(ShareColumn::Group)));
            object.insert(QStringLiteral("comment"),
                          cellText(row, static_cast<int>(ShareColumn::Comment)));
        }
        rows.append(object);
    }
    // QJsonObject keeps its keys sorted, so the output shows them in alphabetical order, not in
    // the order written here.
    const QJsonObject document{{QStringLiteral("resourceType"), scanTypeWord(scan.resourceType)},
                               {QStringLiteral("started"), isoTimestampWithOffset(scan.started)},
                               {QStringLiteral("rows"), rows}};
    return QJsonDocument(document).toJson(QJsonDocument::Indented);
}

} // namespace norvane
