/*
 * Parses the options of the --changes mode and runs it. parseChangesOptions walks the argument
 * list with a small cursor and either fills a ChangesOptions or returns the text of the first
 * mistake. run then opens the scan store for reading, finds the changes the query asks for,
 * formats them as a report, CSV or JSON, and writes them. Usage, store and output failures each
 * get their own exit code, and on success the code tells whether any change was found.
 */
#include "ChangesCommand.h"

#include "ChangesOutput.h"
#include "store/StoreError.h"

#include <QFileInfo>
#include <QRegularExpression>

namespace norvane {

namespace {
// The most scans back a comparison reaches.
constexpr int MaxScansBack = 100000;

// Cursor over the argument list. It starts at 1 to skip the program name. value() may move index
// onto the value it consumes, and the caller's loop increment then steps past that value.
struct Reader {
    const QStringList& arguments;
    int index = 1;

    // The value of `--name VALUE` or `--name=VALUE` at the current argument.
    std::optional<QString> value(const QString& argument, const QString& name, QString* error) {
        // With "--scans=3" the value is taken from the argument itself and index stays put. With
        // "--scans 3" the next argument is returned and index moves onto it. That next argument is
        // taken whatever it is, even if it begins with "--". If none follows, the error is set and
        // nullopt is returned.
        const QString prefix = QStringLiteral("--") + name;
        if (argument.startsWith(prefix + QLatin1Char('=')))
            return argument.mid(prefix.size() + 1);
        if (index + 1 >= arguments.size()) {
            *error = QStringLiteral("option '%1' needs a value").arg(prefix);
            return std::nullopt;
        }
        return arguments.at(++index);
    }
};

// Matches only the exact option or the option followed by "=", so an argument such as "--sites" is
// not taken for "--site".
bool isOption(const QString& argument, const char* name) {
    const QString prefix = QStringLiteral("--") + QLatin1String(name);
    return argument == prefix || argument.startsWith(prefix + QLatin1Char('='));
}

// A date (the start of that day) or a date and time, in ISO 8601, local
// time unless a zone is given; nothing before or after it.
std::optional<QDateTime> parseDate(const QString& text) {
    // The patterns are compiled once for the life of the process. The date-only form is tried
    // first so that it means the start of that day. The QDate check rejects texts that fit the
    // pattern but name no real day, such as a thirteenth month.
    static const QRegularExpression dateOnly(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"));
    static const QRegularExpression dateAndTime(
        QStringLiteral("^\\d{4}-\\d{2}-\\d{2}[T ]\\d{2}:\\d{2}(:\\d{2}(\\.\\d{1,3})?)?"
                       "(Z|[+-]\\d{2}(:?\\d{2})?)?$"));
    if (dateOnly.match(text).hasMatch()) {
        const QDate date = QDate::fromString(text, Qt::ISODate);
        if (date.isValid())
            return date.startOfDay();
        return std::nullopt;
    }
    if (!dateAndTime.match(text).hasMatch())
        return std::nullopt;
    // The pattern allows a space or a T at index 10, just after YYYY-MM-DD. A space there becomes
    // T, since the ISO parser takes only the T form.
    QString iso = text;
    iso[10] = QLatin1Char('T');
    const QDateTime time = QDateTime::fromString(iso, Qt::ISODateWithMs);
    if (time.isValid())
        return time;
    return std::nullopt;
}
} // namespace

// Only an argument that is exactly "--changes" counts, anywhere after the program name;
// "--changes=x" does not switch to this mode.
bool wantsChanges(const QStringList& arguments) {
    return arguments.mid(1).contains(QStringLiteral("--changes"));
}

std::variant<ChangesOptions, QString> parseChangesOptions(const QStringList& arguments) {
    ChangesOptions options;
    bool scansGiven = false;
    Reader reader{arguments};
    QString error;
    // A later use of the same option overwrites the earlier one. The "--changes" switch itself is
    // passed over. Every other argument must be a known option; a positional word is refused.
    for (; reader.index < arguments.size(); ++reader.index) {
        const QString argument = arguments.at(reader.index);
        if (argument == QLatin1String("--changes"))
            continue;
        std::optional<QString> value;
        if (isOption(argument, "since")) {
            if (!(value = reader.value(argument, QStringLiteral("since"), &error)))
                return error;
            options.query.since = parseDate(*value);
            if (!options.query.since)
                return QStringLiteral("'%1' is not a date (YYYY-MM-DD) or a date and time "
                                      "(YYYY-MM-DDTHH:MM[:SS], local time unless a zone such as Z "
                                      "or +01:00 follows)")
                    .arg(*value);
        } else if (isOption(argument, "scans")) {
            if (!(value = reader.value(argument, QStringLiteral("scans"), &error)))
                return error;
            bool ok = false;
            // toInt fails on anything but a plain integer. The value must lie from 1 to
            // MaxScansBack, so 0, negative numbers and 100001 are all refused.
            options.query.scansBack = value->toInt(&ok);
            if (!ok || options.query.scansBack < 1 || options.query.scansBack > MaxScansBack)
                return QStringLiteral("'%1' is not a number of scans from 1 to %2")
                    .arg(*value)
                    .arg(MaxScansBack);
            // The clash between --since and --scans is checked after the loop, so it is caught in
            // either order.
            scansGiven = true;
        } else if (isOption(argument, "site")) {
            if (!(value = reader.value(argument, QStringLiteral("site"), &error)))
                return error;
            options.query.site = *value;
        } else if (isOption(argument, "type")) {
            if (!(value = reader.value(argument, QStringLiteral("type"), &error)))
                return error;
            options.query.resourceType = resourceFromWord(*value);
            if (!options.query.resourceType)
                return QStringLiteral("'%1' is not computers, folders or printers").arg(*value);
        } else if (isOption(argument, "format")) {
            if (!(value = reader.value(argument, QStringLiteral("format"), &error)))
                return error;
            if (*value == QLatin1String("report"))
                options.format = ChangesFormat::Report;
            else if (*value == QLatin1String("csv"))
                options.format = ChangesFormat::Csv;
            else if (*value == QLatin1String("json"))
                options.format = ChangesFormat::Json;
            else
                return QStringLiteral("'%1' is not report, csv or json").arg(*value);
        } else if (isOption(argument, "store")) {
            if (!(value = reader.value(argument, QStringLiteral("store"), &error)))
                return error;
            options.store = StoreLocation::parse(*value, &error);
            if (!options.store)
                return error;
        } else {
            return QStringLiteral("'%1' does not go with --changes").arg(argument);
        }
    }
    // Both options pick the older scan to compare with, so only one may be given.
    if (scansGiven && options.query.since)
        return QStringLiteral("--since and --scans do not go together");
    return options;
}

int ChangesCommand::run(const QStringList& arguments) {
    // Messages are headed with the file name of argv[0], or a fixed name when the list is empty.
    const QString program =
        arguments.isEmpty() ? QStringLiteral("norvane") : QFileInfo(arguments.first()).fileName();
    const std::variant<ChangesOptions, QString> parsed = parseChangesOptions(arguments);
    if (const QString* mistake = std::get_if<QString>(&parsed)) {
        m_console.writeError(QStringLiteral("%1: %2\nTry '%1 --help' for more information.\n")
                                 .arg(program, *mistake));
        return ExitChangesUsage;
    }
    const ChangesOptions& options = std::get<ChangesOptions>(parsed);
    ChangeFindings findings;
    try {
        // When --store is given, the settings loader m_settings() is not called and default
        // settings stand in; checkLocation runs on whichever settings were chosen.
        const StoreSettings settings = options.store ? StoreSettings() : m_settings();
        settings.checkLocation();
        const StoreLocation location = options.store ? *options.store : settings.location;
        // Any ChangeQueryError or StoreError thrown while opening, reading or querying is handled
        // below, and findings stays empty.
        findings = findChanges(*ScanStore::openToRead(location), options.query);
    } catch (const ChangeQueryError& error) {
        m_console.writeError(
            QStringLiteral("%1: %2\n").arg(program, messageWithFullStop(error.message())));
        return ExitChangesUsage;
    } catch (const StoreError& error) {
        m_console.writeError(
            QStringLiteral("%1: %2\n").arg(program, messageWithFullStop(error.message())));
        return ExitStoreFailed;
    }
    QByteArray bytes;
    // The whole output is built in memory before anything is written, so a failing query never
    // leaves half an output.
    switch (options.format) {
    case ChangesFormat::Report:
        bytes = formatChangesReport(findings);
        break;
    case ChangesFormat::Csv:
        bytes = formatChangesCsv(findings);
        break;
    case ChangesFormat::Json:
        bytes = formatChangesJson(findings);
        break;
    }
    // A failed write is reported on the error stream with its own exit code, whatever was found.
    try {
        m_console.writeOutput(bytes);
    } catch (const AppError& error) {
        m_console.writeError(
            QStringLiteral("%1: %2\n").arg(program, messageWithFullStop(error.message())));
        return ExitChangesOutputFailed;
    }
    // Exit code tells the caller whether any section held a change.
    return findings.anyChange() ? ExitChangesFound : ExitNoChanges;
}

} // namespace norvane
