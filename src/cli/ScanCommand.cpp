/*
 * Runs one command-line invocation. It parses the arguments, answers help and version at once,
 * reports usage errors, loads log-on credentials from an auth file, then scans. The scan opens the
 * output first and starts a network session. It then walks the network into a RowCollector while a
 * signal descriptor can wake a blocked wait, and finally writes the chosen format and records the
 * scan in the store. Distinct exit statuses separate a signal, a failed walk, an output failure,
 * an unrecorded scan and a result that was written but is incomplete.
 */
#include "ScanCommand.h"

#include "common/Credentials.h"

#include "CsvExport.h"
#include "JsonExport.h"
#include "ProgressMeter.h"
#include "StopWhenReadable.h"
#include "common/AppError.h"
#include "report/ReportFile.h"
#include "report/ReportWriter.h"
#include "scan/ScanWorker.h"
#include "session/NetworkSession.h"
#include "store/ScanRecorder.h"
#include "store/StoreError.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace norvane {

namespace {

// Keeps the rows of a walk and shows its progress; an error the window
// would show in a box goes to standard error.
class RowCollector : public ScanOutput {
public:
    RowCollector(Console& console, ProgressMeter& progress)
        : m_console(console), m_progress(progress) {}

    void appendRow() override {
        m_rows.emplace_back();
        m_progress.setRowCount(static_cast<qsizetype>(m_rows.size()));
    }
    // Each setter acts on the last appended row and ignores calls made before the first appendRow.
    void setCaption(const QString& caption) override {
        if (!m_rows.empty())
            m_rows.back().caption = caption;
    }
    void setImage(int image) override {
        if (!m_rows.empty())
            m_rows.back().image = image;
    }
    void addSubItem(const QString& text) override {
        if (!m_rows.empty())
            m_rows.back().subItems << text;
    }
    void setComputerRecord(std::shared_ptr<const ComputerRecord> record) override {
        if (!m_rows.empty())
            m_rows.back().computer = std::move(record);
    }
    void setShareRecord(std::shared_ptr<const ShareRecord> record) override {
        if (!m_rows.empty())
            m_rows.back().share = std::move(record);
    }
    void setProgressMax(int maximum) override { m_progress.setMaximum(maximum); }
    void setProgressPosition(int position) override { m_progress.setPosition(position); }
    // The progress line is cleared first so the message does not land inside it. m_failed makes
    // the scan count as not complete even when the walk reports completion.
    void showError(const QString& text) override {
        m_progress.clear();
        m_console.writeError(text + QLatin1Char('\n'));
        m_failed = true;
    }
    void logOnRefused(const QString& computer) override { m_refused << computer; }
    void sourceIncomplete(const QString& reason) override { m_incompleteSources << reason; }

    // Moves the rows out; call it once, after the walk.
    ResultRows takeRows() { return std::move(m_rows); }
    bool failed() const { return m_failed; }
    const QStringList& refused() const { return m_refused; }
    const QStringList& incompleteSources() const { return m_incompleteSources; }
    // Incomplete means refusals or missing sources, which still let the result be written; failed,
    // in contrast, blocks writing.
    bool incomplete() const { return !m_refused.isEmpty() || !m_incompleteSources.isEmpty(); }

private:
    Console& m_console;
    ProgressMeter& m_progress;
    ResultRows m_rows;
    bool m_failed = false;
    QStringList m_refused;
    QStringList m_incompleteSources;
};

QString programName(const QStringList& arguments) {
    // Only the file name of the first argument is used, so /usr/bin/norvane gives norvane as the
    // prefix of every message.
    return arguments.isEmpty() ? QStringLiteral("norvane")
                               : QFileInfo(arguments.constFirst()).fileName();
}

} // namespace

int ScanCommand::run(const QStringList& arguments) {
    const CommandLineRequest request = parseCommandLine(arguments);
    const QString name = programName(arguments);
    // An AppError while answering help or version is reported as a failure of standard output,
    // with exit status ExitOutputFailed.
    try {
        if (std::holds_alternative<HelpRequest>(request)) {
            m_context.console.writeOutput(helpText(name).toUtf8());
            // Help and version end with the same status as a written scan.
            return ExitScanWritten;
        }
        if (std::holds_alternative<VersionRequest>(request)) {
            m_context.console.writeOutput(QStringLiteral("%1 %2\n")
                                              .arg(QCoreApplication::applicationName(),
                                                   QCoreApplication::applicationVersion())
                                              .toUtf8());
            return ExitScanWritten;
        }
    } catch (const AppError& error) {
        return outputError(name, QString(), error.message());
    }
    if (const auto* error = std::get_if<UsageError>(&request))
        return usageError(name, error->message);
    const auto& options = std::get<CommandLineOptions>(request);
    if (!options.authFile.isEmpty()) {
        try {
            AuthFileCredentials file = AuthFile::read(options.authFile);
            // Every share listing of the scan logs on with the file's
            // credentials; the file's password buffer is cleared once the
            // platform holds its own copy.
            Credentials credentials{
                file.user.toStdString(), file.domain.toStdString(),
                SecretText(std::string_view(file.password.constData(),
                                            std::size_t(file.password.size())))};
            wipe(file.password);
            m_context.platform.setLogOn(credentials);
        } catch (const AppError& error) {
            // An auth file that cannot be read or used is a usage error, reported before any
            // network activity.
            return usageError(name, error.message());
        }
    }
    return scan(options, name);
}

int ScanCommand::usageError(const QString& programName, const QString& message) {
    m_context.console.writeError(QStringLiteral("%1: %2\nTry '%1 --help' for more information.\n")
                                     .arg(programName, message));
    return ExitUsage;
}

int ScanCommand::scan(const CommandLineOptions& options, const QString& programName) {
    Console& console = m_context.console;
    // The output is opened before the scan, so that a file that cannot be
    // written fails at once rather than after the whole walk. A file being
    // replaced or made is written under a temporary name until the end, and
    // one being appended to keeps its bytes when nothing is written.
    std::optional<ReportFile> file;
    try {
        if (!options.outputFile.isEmpty()) {
            // The second argument is true unless appending was asked for, so by default the file
            // is replaced.
            file.emplace(options.outputFile, !options.append);
            // The file can ask whether a stop signal arrived; when a write then fails with
            // AppError, writeResult reports the signal's status instead of an output error.
            file->setInterruption([this] { return m_context.stopSignal() != 0; });
        }
    } catch (const AppError& error) {
        return outputError(programName, options.outputFile, error.message());
    }

    ScanResult result;
    result.resourceType = options.resourceType;
    result.started = m_context.now();
    ProgressMeter progress(console, options.resourceType,
                           !options.quiet && console.errorIsTerminal());

    NetworkSession session(m_context.platform);
    // Start failures go to standard error through the callback, and the command returns
    // ExitScanFailed before any walk.
    if (!session.start(
            [&console](const QString& text) { console.writeError(text + QLatin1Char('\n')); }))
        return ExitScanFailed;

    RowCollector collector(console, progress);
    ScanInputs inputs = session.scanInputs(options.resourceType);
    inputs.sources = options.sources;
    StopRequest stop([this] { return m_context.stopSignal() != 0; });
    // Starts as stopped-or-failed, so anything but an explicit ScanCompleted counts as not
    // complete.
    int walkResult = ScanStoppedOrFailed;
    {
        // Scoped to the walk alone: the descriptor is watched only while ScanNetwork runs.
        const StopWhenReadable wake(m_context.stopSignalFd, stop);
        walkResult = ScanNetwork(m_context.platform, inputs, collector, stop);
    }
    progress.clear();
    result.rows = collector.takeRows();
    const int signal = m_context.stopSignal();
    // Complete needs all three conditions: the walk returned ScanCompleted, no error was shown,
    // and no signal arrived, not even one after the walk ended.
    const bool complete = walkResult == ScanCompleted && !collector.failed() && signal == 0;

    // Stopped or failed: nothing is written, also when the walk had reached
    // its end; what it found is still recorded, as partial.
    int status = ExitScanWritten;
    // The signal number is added to ExitSignalBase, so the status tells which signal stopped the
    // scan.
    if (signal != 0)
        status = ExitSignalBase + signal;
    else if (!complete)
        status = ExitScanFailed;
    else
        status = writeResult(options, result, file ? &*file : nullptr, programName);
    // A scan is recorded when it is complete, or when it is partial but found rows. An incomplete
    // scan with no rows counts as recorded without touching the store.
    const bool recorded =
        complete || !result.rows.empty() ? record(options, result, complete, programName) : true;
    // Each failure status returns here, after recording, so partial results are stored even though
    // nothing is written.
    if (status != ExitScanWritten)
        return status;
    // The found count is shown only when standard error is a terminal and quiet is off.
    if (!options.quiet && console.errorIsTerminal())
        console.writeError(
            foundCountText(static_cast<qsizetype>(result.rows.size()), options.resourceType) +
            QLatin1Char('\n'));
    // Written, but with holes: a script (or cron's mail) must be able to
    // tell this from a complete result.
    if (!options.quiet) {
        for (const QString& reason : collector.incompleteSources())
            console.writeError(
                QStringLiteral("%1: %2; its computers are missing.\n").arg(programName, reason));
        for (const QString& computer : collector.refused())
            console.writeError(
                QStringLiteral("%1: %2: refused the log-on; its shares are not listed.\n")
                    .arg(programName, computer));
    }
    // A scan that was not recorded outranks an incomplete one: ExitScanNotRecorded is returned
    // even when sources were missing.
    if (!recorded)
        return ExitScanNotRecorded;
    return collector.incomplete() ? ExitScanIncomplete : ExitScanWritten;
}

int ScanCommand::writeResult(const CommandLineOptions& options, const ScanResult& result,
                             ReportFile* file, const QString& programName) {
    try {
        write(options.format, result, file);
    } catch (const AppError& error) {
        // A write that failed while a stop signal was pending reports the signal's status, not an
        // output error.
        if (const int signal = m_context.stopSignal())
            return ExitSignalBase + signal;
        return outputError(programName, options.outputFile, error.message());
    }
    return ExitScanWritten;
}

bool ScanCommand::record(const CommandLineOptions& options, const ScanResult& result, bool complete,
                         const QString& programName) {
    StoreSettings settings = m_context.storeSettings();
    // A store location given on the command line overrides the saved one and clears any error left
    // from reading the saved location.
    if (options.store) {
        settings.location = *options.store;
        settings.locationError.clear();
    }
    if (!options.site.isEmpty())
        settings.site = options.site;
    try {
        // The start time is stored in UTC, and complete marks whether the stored scan is partial.
        recordFinishedScan(settings, scanContentsOf({.started = result.started.toUTC(),
                                                     .site = {},
                                                     .resourceType = result.resourceType,
                                                     .complete = complete},
                                                    result.rows, &m_context.vendors()));
    } catch (const StoreError& error) {
        // A BadLocation error adds no location to the message; any other store error names the
        // location after " in ".
        const QString where = error.kind() == StoreError::Kind::BadLocation
                                  ? QString()
                                  : QStringLiteral(" in ") + settings.location.displayName();
        m_context.console.writeError(
            QStringLiteral("%1: the scan was not recorded%2: %3\n")
                .arg(programName, where, messageWithFullStop(error.message())));
        return false;
    }
    return true;
}

int ScanCommand::outputError(const QString& programName, const QString& path,
                             const QString& message) {
    // An empty path means standard output, as for help, version or a scan without an output file.
    const QString where = path.isEmpty() ? QStringLiteral("standard output") : path;
    m_context.console.writeError(
        QStringLiteral("%1: %2: %3\n").arg(programName, where, messageWithFullStop(message)));
    return ExitOutputFailed;
}

void ScanCommand::write(OutputFormat format, const ScanResult& result, ReportFile* file) {
    QByteArray bytes;
    // Report uses the current time and locale; CSV and JSON use the vendor table to look up MAC
    // addresses.
    switch (format) {
    case OutputFormat::Report:
        // The window's report, with the time taken when the writing begins.
        bytes = formatReport(result.resourceType, columnCaptions(result.resourceType), result.rows,
                             m_context.now(), m_context.locale);
        break;
    case OutputFormat::Csv:
        bytes = formatCsv(result, m_context.vendors());
        break;
    case OutputFormat::Json:
        bytes = formatJson(result, m_context.vendors());
        break;
    }
    // Without a file the bytes go to standard output; a file is closed right after its single
    // write.
    if (file == nullptr) {
        m_context.console.writeOutput(bytes);
        return;
    }
    file->write(bytes);
    file->close();
}

} // namespace norvane
