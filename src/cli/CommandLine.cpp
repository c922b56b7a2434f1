/*
 * Defines the command line for one-shot scans. A single table of options feeds both
 * QCommandLineParser and the help text. parseCommandLine checks the parsed values and returns one
 * of four results: the options, a usage error, a help request or a version request.
 * wantsCommandLine, which runs before any parsing, decides whether the arguments are meant for the
 * command line at all, letting through the options that the window's toolkit reads. helpText also
 * lists the options of --changes, which ChangesCommand parses.
 */
#include "CommandLine.h"

#include "network/DomainName.h"

#include <QCommandLineParser>

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

namespace norvane {

namespace {

// One row drives both the parser and the help. valueName tells options that take a value from
// switches, and it is printed after the names.
struct Option {
    const char* shortName; // nullptr: none
    const char* longName;
    const char* valueName; // nullptr: a switch
    const char* description;
    // Only options that take a value and carry this flag may be given more than once; in the table
    // that is --range alone.
    bool repeatable = false; // each use adds a value
};

// The table order is the order of the help text. The array's size must equal the number of rows
// given.
const std::array<Option, 13> Options = {{
    {nullptr, "scan", "TYPE",
     "Scan once for computers, folders (shared folders) or printers (shared printers) and write "
     "the result, without a window."},
    {"o", "output", "FILE", "Write to FILE instead of standard output."},
    {"a", "append", nullptr,
     "Add the report to the end of FILE, which must exist, keeping what it holds (report "
     "format only)."},
    {"f", "format", "FORMAT", "report (as the window saves it; the default), csv or json."},
    {nullptr, "auth-file", "FILE",
     "Log on with the user name, password and domain in FILE (lines \"username = ...\", "
     "\"password = ...\", \"domain = ...\"); FILE must not be readable by group or others."},
    {nullptr, "domain", "DOMAIN",
     "Read the computers of the Active Directory domain DOMAIN (its DNS name) from its "
     "directory with the Kerberos ticket held (run kinit first); without it, the domain of the "
     "ticket."},
    {nullptr, "site", "SITE",
     "Record the scan under SITE in the scan store (by default the settings' site, else the "
     "host name)."},
    {nullptr, "store", "URL",
     "Record the scan in this store instead of the settings' one: an SQLite file or "
     "postgresql://[user@]host[:port]/database."},
    {"q", "quiet", nullptr, "Show no progress."},
    {nullptr, "range", "RANGE",
     "Sweep RANGE for SMB computers beyond the local network: a CIDR block (10.1.2.0/24), "
     "first-last (10.1.2.10-10.1.2.90) or one address, at most 65536 addresses. May be given "
     "more than once.",
     true},
    {nullptr, "rate", "N", "Send at most N new probes a second while sweeping (default 1000)."},
    {"h", "help", nullptr, "Show this help and exit."},
    {nullptr, "version", nullptr, "Show the version and exit."},
}};

// The options that the window's toolkit reads itself (the session manager
// restarts the program with -session, a user may give -platform or -style).
// Any other option leads to the command line, which refuses what it does
// not know.
struct WindowOption {
    std::string_view name;
    // When true, the next argument is the option's value, unless the value was joined with "=".
    bool takesValue;
};

constexpr std::array<WindowOption, 21> WindowOptions = {{
    {"platform", true},
    {"platformpluginpath", true},
    {"platformtheme", true},
    {"plugin", true},
    {"qwindowgeometry", true},
    {"geometry", true},
    {"qwindowicon", true},
    {"icon", true},
    {"qwindowtitle", true},
    {"title", true},
    {"session", true},
    {"display", true},
    {"name", true},
    {"style", true},
    {"stylesheet", true},
    {"reverse", false},
    {"widgetcount", false},
    {"nograb", false},
    {"dograb", false},
    {"sync", false},
    {"qmljsdebugger", false},
}};

// Indexed by resource type: entry i is the word for type i. typeFromWord and scanTypeWord both
// rely on this order.
const std::array<const char*, ResourceTypeCount> ScanTypeWords = {"computers", "folders",
                                                                  "printers"};

// The short name, when there is one, comes first, then the long name.
QStringList names(const Option& option) {
    QStringList list;
    if (option.shortName)
        list << QLatin1String(option.shortName);
    list << QLatin1String(option.longName);
    return list;
}

std::optional<OutputFormat> formatFromWord(const QString& word) {
    if (word == QLatin1String("report"))
        return OutputFormat::Report;
    if (word == QLatin1String("csv"))
        return OutputFormat::Csv;
    if (word == QLatin1String("json"))
        return OutputFormat::Json;
    return std::nullopt;
}

// Returns the type whose position in ScanTypeWords holds the word; matching is exact and
// case-sensitive.
std::optional<TResourceType> typeFromWord(const QString& word) {
    for (int type = 0; type < ResourceTypeCount; ++type) {
        if (word == QLatin1String(ScanTypeWords.at(static_cast<std::size_t>(type))))
            return static_cast<TResourceType>(type);
    }
    return std::nullopt;
}

// Descriptions start at column 24, and a line is broken before a word that would take it past 79
// characters. A single word longer than that still stands on one line.
constexpr qsizetype HelpIndent = 24;
constexpr qsizetype HelpWidth = 79;

// The option's names, then its description wrapped into the column after
// them; names too long for their column put the description on a line of
// its own.
QString wrapped(const QString& names, const QString& description) {
    QString text;
    QString line = names.leftJustified(HelpIndent - 1);
    const QString indent(HelpIndent, QLatin1Char(' '));
    for (const QString& word : description.split(QLatin1Char(' '))) {
        if (line.size() + 1 + word.size() > HelpWidth) {
            text += line + QLatin1Char('\n');
            line = indent + word;
        } else {
            line += QLatin1Char(' ') + word;
        }
    }
    return text + line + QLatin1Char('\n');
}

} // namespace

// resourceTypeFromIndex maps the type to its position before the word is looked up.
QString scanTypeWord(TResourceType type) {
    return QLatin1String(ScanTypeWords.at(static_cast<std::size_t>(resourceTypeFromIndex(type))));
}

CommandLineRequest parseCommandLine(const QStringList& arguments) {
    QCommandLineParser parser;
    // With this mode, "-qa" reads as "-q -a" rather than as one long option named qa.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsCompactedShortOptions);
    for (const Option& option : Options) {
        QCommandLineOption parsed(names(option), QString::fromUtf8(option.description));
        if (option.valueName)
            parsed.setValueName(QLatin1String(option.valueName));
        parser.addOption(parsed);
    }
    // Unknown options and values missing after an option fail here with the parser's own text.
    if (!parser.parse(arguments))
        return UsageError{parser.errorText()};
    // Help and version are answered before any further check, so "--help" succeeds without --scan.
    if (parser.isSet(QStringLiteral("help")))
        return HelpRequest{};
    if (parser.isSet(QStringLiteral("version")))
        return VersionRequest{};
    if (!parser.positionalArguments().isEmpty())
        return UsageError{QStringLiteral("Unexpected argument '%1'.")
                              .arg(parser.positionalArguments().constFirst())};
    // An option given twice would leave one of its values unused.
    for (const Option& option : Options) {
        if (option.valueName && !option.repeatable &&
            parser.values(QLatin1String(option.longName)).size() > 1)
            return UsageError{
                QStringLiteral("--%1 was given more than once.").arg(option.longName)};
    }
    if (!parser.isSet(QStringLiteral("scan")))
        return UsageError{
            QStringLiteral("--scan TYPE is missing: computers, folders or printers.")};

    CommandLineOptions options;
    const QString typeWord = parser.value(QStringLiteral("scan"));
    const std::optional<TResourceType> type = typeFromWord(typeWord);
    if (!type)
        return UsageError{QStringLiteral("Unknown scan type '%1': computers, folders or printers.")
                              .arg(typeWord)};
    options.resourceType = *type;
    if (parser.isSet(QStringLiteral("format"))) {
        const QString word = parser.value(QStringLiteral("format"));
        const std::optional<OutputFormat> format = formatFromWord(word);
        if (!format)
            return UsageError{
                QStringLiteral("Unknown format '%1': report, csv or json.").arg(word)};
        options.format = *format;
    }
    // parser.value gives an empty string both when the option is missing and when it is given
    // empty, as in "--output=". isSet tells the two apart.
    options.outputFile = parser.value(QStringLiteral("output"));
    if (parser.isSet(QStringLiteral("output")) && options.outputFile.isEmpty())
        return UsageError{QStringLiteral("--output needs a file name.")};
    options.append = parser.isSet(QStringLiteral("append"));
    if (options.append && options.outputFile.isEmpty())
        return UsageError{QStringLiteral("--append needs --output FILE.")};
    // A CSV table or a JSON document holds one scan; a second one after it
    // would make the file unreadable for the tools that read it.
    if (options.append && options.format != OutputFormat::Report)
        return UsageError{QStringLiteral("--append works with the report format only.")};
    options.authFile = parser.value(QStringLiteral("auth-file"));
    if (parser.isSet(QStringLiteral("auth-file")) && options.authFile.isEmpty())
        return UsageError{QStringLiteral("--auth-file needs a file name.")};
    options.sources.domain = parser.value(QStringLiteral("domain"));
    if (parser.isSet(QStringLiteral("domain")) && !isDomainName(options.sources.domain))
        return UsageError{
            QStringLiteral("--domain needs the DNS name of a domain, such as corp.example.com.")};
    options.quiet = parser.isSet(QStringLiteral("quiet"));
    // Each --range is parsed in the order given, and the first bad one stops the parse with that
    // range's error.
    for (const QString& text : parser.values(QStringLiteral("range"))) {
        const AddressRangeParse range = parseAddressRange(text);
        if (!range.range)
            return UsageError{QStringLiteral("--range %1.").arg(range.error)};
        options.sources.ranges.push_back(*range.range);
    }
    if (parser.isSet(QStringLiteral("rate"))) {
        const QString word = parser.value(QStringLiteral("rate"));
        bool ok = false;
        // toUInt refuses signs and non-digits. The number must lie within MinProbesPerSecond to
        // MaxProbesPerSecond.
        const unsigned rate = word.toUInt(&ok);
        if (!ok || rate < MinProbesPerSecond || rate > MaxProbesPerSecond)
            return UsageError{QStringLiteral("--rate needs a number of probes a second from %1 "
                                             "to %2, not '%3'.")
                                  .arg(MinProbesPerSecond)
                                  .arg(MaxProbesPerSecond)
                                  .arg(word)};
        options.sources.probesPerSecond = rate;
    }
    options.site = parser.value(QStringLiteral("site"));
    // A site made only of spaces is refused, but the name is kept as typed, without trimming.
    if (parser.isSet(QStringLiteral("site")) && options.site.trimmed().isEmpty())
        return UsageError{QStringLiteral("--site needs a name.")};
    if (parser.isSet(QStringLiteral("store"))) {
        QString error;
        options.store = StoreLocation::parse(parser.value(QStringLiteral("store")), &error);
        if (!options.store)
            return UsageError{error};
    }
    return options;
}

// Returns true at the first dash argument that is not a toolkit option, including a lone "-",
// whose name is empty. Plain words are skipped. For example, "-style fusion --scan computers"
// skips "fusion" as the value of -style and returns true at "--scan". With "-style=fusion", the
// next argument is not skipped.
bool wantsCommandLine(int argc, const char* const* argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument(argv[i]);
        // Folders follow; the window takes them.
        if (argument == "--")
            return false;
        if (!argument.starts_with('-'))
            continue;
        // Qt reads its own options with one dash or two.
        const std::string_view word = argument.substr(argument.starts_with("--") ? 2 : 1);
        // Only the part before "=" is compared, so "--platform=xcb" matches "platform".
        const std::string_view name = word.substr(0, word.find('='));
        const auto windowOption =
            std::find_if(WindowOptions.begin(), WindowOptions.end(),
                         [name](const WindowOption& option) { return name == option.name; });
        if (windowOption == WindowOptions.end())
            return true;
        if (windowOption->takesValue && name.size() == word.size())
            ++i;
    }
    return false;
}

// The options of --changes, which ChangesCommand reads.
constexpr std::pair<const char*, const char*> ChangesOptionHelp[] = {
    {"      --changes",
     "List the computers or shares new, gone and changed between the latest complete scan of "
     "each site and type and the complete scan before it."},
    {"      --scans N", "Compare with the complete scan N scans back instead."},
    {"      --since DATE",
     "Compare with the state at DATE: YYYY-MM-DD (local midnight) or YYYY-MM-DDTHH:MM[:SS], "
     "local time unless Z or +HH:MM follows; it must lie within the recorded scans."},
    {"      --site SITE", "Only this site (by default every site in the store)."},
    {"      --type TYPE", "Only computers, folders or printers."},
    {"      --format FORMAT", "report (the default), csv or json."},
    {"      --store URL",
     "Read this store instead of the settings' one: an SQLite file or "
     "postgresql://[user@]host[:port]/database; the password only from ~/.pgpass."},
};

// Builds the usage lines, then one wrapped entry per row of Options in table order, then the
// --changes options and the exit statuses.
QString helpText(const QString& programName) {
    QString text = QStringLiteral("Usage: %1 --scan computers|folders|printers [OPTION]...\n"
                                  "       %1 --changes [--since DATE | --scans N] [--site SITE]\n"
                                  "                [--type TYPE] [--format report|csv|json] "
                                  "[--store URL]\n"
                                  "       %1 [FOLDER]\n\n"
                                  "Inventories the computers, shared folders or shared printers "
                                  "of a Windows (SMB)\nnetwork. With --scan it scans once and "
                                  "writes the result without a window;\notherwise it starts its "
                                  "window.\n\nOptions:\n")
                       .arg(programName);
    for (const Option& option : Options) {
        // Long options without a short name are indented six spaces, so that every "--" lines up
        // under the short-name column.
        QString names = option.shortName ? QStringLiteral("  -%1, ").arg(option.shortName)
                                         : QStringLiteral("      ");
        names += QStringLiteral("--") + QLatin1String(option.longName);
        if (option.valueName)
            names += QLatin1Char(' ') + QLatin1String(option.valueName);
        text += wrapped(names, QString::fromUtf8(option.description));
    }
    text += QStringLiteral("\nOptions with --changes (compare recorded scans):\n");
    for (const auto& [names, description] : ChangesOptionHelp)
        text += wrapped(QString::fromUtf8(names), QString::fromUtf8(description));
    text += QStringLiteral("\nExit status: 0 a complete scan was written, 1 the scan failed, 2 "
                           "a usage error,\n3 the output could not be written, 4 written, but "
                           "computers that refused the\nlog-on or of a directory not read are "
                           "missing from it, 5 written, "
                           "but not recorded in the scan store,\n130 interrupted (Ctrl+C).\nWith "
                           "--changes: 0 no changes, 1 changes found, 2 a usage "
                           "error, 3 the output\ncould not be written, 4 the scan store could not "
                           "be read.\n");
    return text;
}

} // namespace norvane
