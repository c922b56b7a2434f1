/*
 * Renders ChangeFindings in three forms: a readable report, a CSV table with one row per field
 * change, and a versioned JSON document. Each form walks the sections, which pair an older and a
 * newer scan for one site and resource type. Computer sections use the computer helpers and all
 * other sections use the share helpers. Times are written in local time with their offset. Report
 * text passes through visibleText and CSV cells through spreadsheetCell, while JSON carries the
 * strings as they are. All three return UTF-8 bytes.
 */
#include "ChangesOutput.h"

#include "CsvExport.h"
#include "JsonExport.h"
#include "common/CsvReader.h"
#include "common/VisibleText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace norvane {

namespace {
// Written as the document's "version" field next to the "format" name.
constexpr int JsonVersion = 1;

// The same words head the report blocks and fill the CSV "change" column and the JSON "change"
// field; an empty string is returned only for a value outside the three kinds.
QString changeWord(ChangeKind kind) {
    switch (kind) {
    case ChangeKind::New:
        return QStringLiteral("new");
    case ChangeKind::Gone:
        return QStringLiteral("gone");
    case ChangeKind::Changed:
        return QStringLiteral("changed");
    }
    return QString();
}

QString localTime(const QDateTime& time) {
    return isoTimestampWithOffset(time.toLocalTime());
}

// Optional parts are added only when present. For example, name PC1, group WG, no address or MAC,
// and comment x give: PC1 (WG) "x".
QString computerLine(const ComputerRecord& computer) {
    QString line = visibleText(computer.name);
    if (!computer.group.isEmpty())
        line += QStringLiteral(" (") + visibleText(computer.group) + QLatin1Char(')');
    if (computer.address)
        line += QLatin1Char(' ') + addressText(*computer.address);
    if (computer.mac)
        line += QLatin1Char(' ') + macAddressText(*computer.mac);
    if (!computer.comment.isEmpty())
        line += QStringLiteral(" \"") + visibleText(computer.comment) + QLatin1Char('"');
    return line;
}

// Gives the UNC form: two backslashes, the computer, one backslash, then the share name.
QString shareLine(const ShareRecord& share) {
    QString line = QStringLiteral("\\\\") + visibleText(share.computer) + QLatin1Char('\\') +
                   visibleText(share.name);
    if (!share.comment.isEmpty())
        line += QStringLiteral(" \"") + visibleText(share.comment) + QLatin1Char('"');
    return line;
}

// Goes over the list once per kind, in the fixed order New, Gone, Changed, so the output is
// grouped by kind whatever order the list has. A kind with no entries gets no heading. The heading
// is the change word with its first letter raised, so "new" becomes "New:". Each entry is indented
// two spaces, and its field changes four, with the before and after values quoted.
template <typename Change, typename Line>
void reportChanges(QString& text, const std::vector<Change>& changes, Line line) {
    for (ChangeKind kind : {ChangeKind::New, ChangeKind::Gone, ChangeKind::Changed}) {
        QString block;
        for (const Change& change : changes) {
            if (change.kind != kind)
                continue;
            block += QStringLiteral("  ") + line(change.current()) + QLatin1Char('\n');
            for (const FieldChange& field : change.fields)
                block += QStringLiteral("    %1: \"%2\" -> \"%3\"\n")
                             .arg(field.field, visibleText(field.before), visibleText(field.after));
        }
        if (!block.isEmpty()) {
            QString heading = changeWord(kind);
            heading[0] = heading[0].toUpper();
            text += heading + QStringLiteral(":\n") + block;
        }
    }
}

// Optional text fields become JSON null when empty, so a consumer can test for null instead of for
// "".
QJsonValue textOrNull(const QString& text) {
    return text.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(text);
}

// name, group and comment are always strings, even when empty. The address, MAC and directory GUID
// are null when absent, and vendor, DNS name and OS fields are null when empty. foundBy is always
// an array.
QJsonObject computerJson(const ComputerRecord& computer) {
    return QJsonObject{
        {QStringLiteral("name"), computer.name},
        {QStringLiteral("group"), computer.group},
        {QStringLiteral("comment"), computer.comment},
        {QStringLiteral("ipAddress"), computer.address ? QJsonValue(addressText(*computer.address))
                                                       : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("macAddress"),
         computer.mac ? QJsonValue(macAddressText(*computer.mac)) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("vendor"), textOrNull(computer.vendor)},
        {QStringLiteral("dnsName"), textOrNull(computer.dnsName)},
        {QStringLiteral("os"), textOrNull(computer.operatingSystem)},
        {QStringLiteral("osVersion"), textOrNull(computer.osVersion)},
        {QStringLiteral("directoryGuid"),
         computer.directory ? textOrNull(computer.directory->guid) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("foundBy"), QJsonArray::fromStringList(foundByNames(computer.foundBy))},
    };
}

QJsonObject shareJson(const ShareRecord& share) {
    return QJsonObject{
        {QStringLiteral("computer"), share.computer},
        {QStringLiteral("name"), share.name},
        {QStringLiteral("kind"),
         share.kind == ShareKind::Printer ? QStringLiteral("printer") : QStringLiteral("disk")},
        {QStringLiteral("group"), share.group},
        {QStringLiteral("comment"), share.comment},
    };
}

// Every entry has "change" and the record under key; only Changed entries get a "fields" array
// with the raw before and after values.
template <typename Change, typename ToJson>
QJsonArray changesJson(const std::vector<Change>& changes, const QString& key, ToJson toJson) {
    QJsonArray array;
    for (const Change& change : changes) {
        QJsonObject entry{{QStringLiteral("change"), changeWord(change.kind)},
                          {key, toJson(change.current())}};
        if (change.kind == ChangeKind::Changed) {
            QJsonArray fields;
            for (const FieldChange& field : change.fields)
                fields.append(QJsonObject{{QStringLiteral("field"), field.field},
                                          {QStringLiteral("before"), field.before},
                                          {QStringLiteral("after"), field.after}});
            entry.insert(QStringLiteral("fields"), fields);
        }
        array.append(entry);
    }
    return array;
}

QJsonObject scanJson(const StoredScan& scan) {
    return QJsonObject{{QStringLiteral("id"), scan.id},
                       {QStringLiteral("started"), localTime(scan.header.started)}};
}

// Each cell goes through spreadsheetCell and each record ends in CRLF, including the last.
void addCsvRecord(QString& text, const QStringList& fields) {
    QStringList quoted;
    for (const QString& field : fields)
        quoted << spreadsheetCell(field);
    text += quoted.join(QLatin1Char(',')) + QStringLiteral("\r\n");
}
} // namespace

// Sections are separated by a blank line. Each header names the newer scan's start before the
// older one's. Counts are summed over all sections into the closing line, which is always written,
// even as "0 new, 0 gone, 0 changed.".
QByteArray formatChangesReport(const ChangeFindings& findings) {
    QString text;
    ChangeCounts total;
    for (const ChangeSection& section : findings.sections) {
        if (!text.isEmpty())
            text += QLatin1Char('\n');
        text += QStringLiteral("%1, %2: scan of %3 against %4\n")
                    .arg(visibleText(section.site), resourceWord(section.resourceType),
                         localTime(section.newer.header.started),
                         localTime(section.older.header.started));
        // Only computer sections use the computer lists; every other resource type is reported
        // from the share list.
        if (section.resourceType == rtComputer)
            reportChanges(text, section.computers, computerLine);
        else
            reportChanges(text, section.shares, shareLine);
        const ChangeCounts counts = section.counts();
        if (!counts.any())
            text += QStringLiteral("  No changes.\n");
        // Computers that were not looked for in the newer scan are only counted here, not listed
        // as gone. The line names the sources that scan did not read.
        if (section.notLookedFor.computers > 0)
            text += QStringLiteral("  %1 not looked for: not gone, since this scan did not read "
                                   "%2.\n")
                        .arg(section.notLookedFor.computers)
                        .arg(foundByNames(section.notLookedFor.sources).join(QStringLiteral(", ")));
        total.added += counts.added;
        total.gone += counts.gone;
        total.changed += counts.changed;
    }
    for (const QString& uncompared : findings.uncompared)
        text += QStringLiteral("%1: only one complete scan, nothing to compare with.\n")
                    .arg(visibleText(uncompared));
    // This line appears only when there is neither a compared section nor a site with a single
    // scan.
    if (findings.sections.empty() && findings.uncompared.isEmpty())
        text += QStringLiteral("No complete scans recorded.\n");
    text += QStringLiteral("\n%1 new, %2 gone, %3 changed.\n")
                .arg(total.added)
                .arg(total.gone)
                .arg(total.changed);
    return text.toUtf8();
}

// Every row has eleven cells: four lead cells, the change word, three identity cells and three
// field cells. Computer rows leave the share cell empty. Unlike the report header, the lead puts
// the older scan before the newer one, and the site is not passed through visibleText.
QByteArray formatChangesCsv(const ChangeFindings& findings) {
    QString text;
    addCsvRecord(text,
                 {QStringLiteral("site"), QStringLiteral("resource"), QStringLiteral("older_scan"),
                  QStringLiteral("newer_scan"), QStringLiteral("change"),
                  QStringLiteral("computer"), QStringLiteral("group"), QStringLiteral("share"),
                  QStringLiteral("field"), QStringLiteral("before"), QStringLiteral("after")});
    for (const ChangeSection& section : findings.sections) {
        const QStringList lead{section.site, resourceWord(section.resourceType),
                               localTime(section.older.header.started),
                               localTime(section.newer.header.started)};
        const auto addRows = [&](ChangeKind kind, const QStringList& row,
                                 const std::vector<FieldChange>& fields) {
            // An entry without field changes, as new or gone ones are, still gets one row with the
            // three field cells empty. An entry with n field changes gets n rows repeating the
            // same lead.
            if (fields.empty()) {
                addCsvRecord(text, lead + QStringList{changeWord(kind)} + row +
                                       QStringList{QString(), QString(), QString()});
                return;
            }
            for (const FieldChange& field : fields)
                addCsvRecord(text, lead + QStringList{changeWord(kind)} + row +
                                       QStringList{field.field, field.before, field.after});
        };
        // Both lists of every section are walked, so the rows of a section come out in list order
        // with computer rows first.
        for (const ComputerChange& change : section.computers) {
            const ComputerRecord& computer = change.current();
            addRows(change.kind, {computer.name, computer.group, QString()}, change.fields);
        }
        for (const ShareChange& change : section.shares) {
            const ShareRecord& share = change.current();
            addRows(change.kind, {share.computer, share.group, share.name}, change.fields);
        }
    }
    return text.toUtf8();
}

QByteArray formatChangesJson(const ChangeFindings& findings) {
    QJsonArray sections;
    for (const ChangeSection& section : findings.sections) {
        // Unlike the report, the JSON gives counts per section and no grand total; "changesFound"
        // carries the overall answer.
        const ChangeCounts counts = section.counts();
        sections.append(QJsonObject{
            {QStringLiteral("site"), section.site},
            {QStringLiteral("resourceType"), resourceWord(section.resourceType)},
            {QStringLiteral("older"), scanJson(section.older)},
            {QStringLiteral("newer"), scanJson(section.newer)},
            {QStringLiteral("counts"), QJsonObject{{QStringLiteral("new"), counts.added},
                                                   {QStringLiteral("gone"), counts.gone},
                                                   {QStringLiteral("changed"), counts.changed}}},
            {QStringLiteral("notLookedFor"),
             QJsonObject{{QStringLiteral("computers"), section.notLookedFor.computers},
                         {QStringLiteral("sourcesNotRead"),
                          QJsonArray::fromStringList(foundByNames(section.notLookedFor.sources))}}},
            {QStringLiteral("changes"),
             section.resourceType == rtComputer
                 ? changesJson(section.computers, QStringLiteral("computer"), computerJson)
                 : changesJson(section.shares, QStringLiteral("share"), shareJson)},
        });
    }
    // The top-level object is written even with no sections, holding empty arrays and
    // "changesFound" false in that case.
    const QJsonObject document{
        {QStringLiteral("format"), QStringLiteral("norvane-changes")},
        {QStringLiteral("version"), JsonVersion},
        {QStringLiteral("changesFound"), findings.anyChange()},
        {QStringLiteral("sections"), sections},
        {QStringLiteral("uncompared"), QJsonArray::fromStringList(findings.uncompared)},
    };
    // Indented output is used for both readability and stable line-based diffs.
    return QJsonDocument(document).toJson(QJsonDocument::Indented);
}

} // namespace norvane
