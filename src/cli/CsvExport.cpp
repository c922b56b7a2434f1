/*
 * Turns a finished scan into CSV bytes. formatCsv builds a header from the list's captions, with
 * vendor and fact columns added for computers, then one record per row. addRecord passes each
 * field through spreadsheetCell before joining. obtained turns placeholder addresses into empty
 * fields, and computerFacts supplies the columns after the vendor from the row's computer record.
 */
#include "CsvExport.h"

#include "common/CsvReader.h"

#include <array>

namespace norvane {

namespace {
constexpr QLatin1StringView RecordEnd("\r\n");
// The first characters with which a spreadsheet takes a cell for a formula.
constexpr QLatin1StringView FormulaStarts("=+-@\t\r");
// Same order as the last five captions of ComputerFactCaptions, since computerFacts appends these
// texts in this order.
constexpr std::array PostureColumns{PostureColumn::Smb1, PostureColumn::Signing,
                                    PostureColumn::Dialects, PostureColumn::Encryption,
                                    PostureColumn::ClockSkew};

void addRecord(QString& text, const QStringList& fields) {
    QStringList quoted;
    for (const QString& field : fields)
        quoted << spreadsheetCell(field);
    text += quoted.join(QLatin1Char(',')) + RecordEnd;
}

// Example: a row whose IP cell shows the NoIpAddress placeholder gives an empty field; any other
// text passes unchanged.
QString obtained(const QString& text, const char* placeholder) {
    return text == QLatin1String(placeholder) ? QString() : text;
}

// What the sources know of a computer beyond the list's columns.
QStringList computerFacts(const ComputerRecord* computer) {
    // A row with no record still gets one empty field per fact caption, so every record has as
    // many fields as the header.
    if (computer == nullptr)
        return QStringList(ComputerFactCaptions.size());
    const std::optional<DirectoryFacts>& directory = computer->directory;
    QStringList facts{computer->dnsName,
                      computer->operatingSystem,
                      computer->osVersion,
                      directory ? directory->ouPath : QString(),
                      directory ? QLatin1String(directory->stale ? "yes" : "no") : QString(),
                      foundByNames(computer->foundBy).join(QLatin1String("; "))};
    for (const PostureColumn column : PostureColumns)
        facts << (computer->posture ? postureText(*computer->posture, column) : QString());
    return facts;
}
} // namespace

QString spreadsheetCell(const QString& field) {
    // Example: "=1+2" becomes "'=1+2" before quoting. An empty field is left as it is, since it
    // has no first character to test.
    if (!field.isEmpty() && FormulaStarts.contains(field.front()))
        return csvField(QLatin1Char('\'') + field);
    return csvField(field);
}

QByteArray formatCsv(const ScanResult& scan, const MacVendors& vendors) {
    const bool computers = scan.resourceType == rtComputer;
    QString text;
    QStringList header = columnCaptions(scan.resourceType);
    if (computers)
        header << QStringLiteral("Vendor") << ComputerFactCaptions;
    addRecord(text, header);
    for (const ResultRow& row : scan.rows) {
        QStringList fields{row.caption};
        if (computers) {
            const QString mac = cellText(row, ComputerColumn::Mac);
            fields << obtained(cellText(row, ComputerColumn::Ip), NoIpAddress)
                   << cellText(row, ComputerColumn::Group) << cellText(row, ComputerColumn::Comment)
                   << obtained(mac, NoMacAddress) << vendors.vendorOf(mac).value_or(QString())
                   << computerFacts(row.computer.get());
        } else {
            fields << cellText(row, static_cast<int>(ShareColumn::Group))
                   << cellText(row, static_cast<int>(ShareColumn::Comment));
        }
        addRecord(text, fields);
    }
    return text.toUtf8();
}

} // namespace norvane
