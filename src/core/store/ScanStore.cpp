/*
 * Keeps recorded scans in SQLite or PostgreSQL through Qt SQL. open and openToRead give each
 * ScanStore its own named connection, which the destructor removes. They check the file or server,
 * switch SQLite to write-ahead logging, and bring an older layout up to date inside a write
 * transaction. record writes a scan header and its rows in one transaction; scans, sites and load
 * read them back, and dropScansBefore prunes. Each failure of a statement on an open store is
 * thrown as a StoreError through fail.
 */
#include "ScanStore.h"

#include "StoreError.h"
#include "StoreFailure.h"
#include "StoredPosture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>
#include <QVariant>
#include <QtEndian>

#include <algorithm>
#include <atomic>

namespace norvane {

namespace {
constexpr QLatin1StringView SqliteDriver("QSQLITE");
constexpr QLatin1StringView PostgresDriver("QPSQL");
// The first bytes of every SQLite database file.
constexpr char SqliteMagic[] = "SQLite format 3";
// An arbitrary key of PostgreSQL's advisory locks: the writers that bring a
// new database to the current layout at once take turns on it.
constexpr qint64 LayoutLockKey = 0x4e6f7276616e65; // "Norvane"
// Rows per INSERT: fewer round trips to a server, and under SQLite's
// oldest limit of 999 parameters per statement.
constexpr int RowsPerInsert = 32;
// Fifteen fixed columns come ahead of the posture's columns: scan_id and ordinal, then thirteen
// facts. The count sizes every computer statement and the value check in insertInChunks.
constexpr int ComputerColumns = 15 + StoredPostureColumnCount;
constexpr int ShareColumns = 7;
// Where a loaded computer row's posture columns begin.
constexpr int LoadedPostureColumn = 13;

// Numbers each connection's name. It is atomic so that stores opened from different threads still
// get distinct names.
std::atomic<int> connectionCount{0};

QString nonNull(const QString& text) {
    // A null QString would be bound as SQL NULL; an empty one keeps the text columns non-null.
    return text.isNull() ? QStringLiteral("") : text;
}

// PostgreSQL's text cannot hold U+0000, which a hostile host may send; it is
// kept as its control picture there.
QString storableText(const QString& text, SqlDialect dialect) {
    // Only PostgreSQL text holding U+0000 is copied and altered. Everything else only has a null
    // turned into an empty string.
    if (dialect == SqlDialect::Postgres && text.contains(QChar(0)))
        return QString(text).replace(QChar(0), QChar(0x2400));
    return nonNull(text);
}

QVariant nullInteger() {
    // A typed null, so that the bound NULL carries an integer or text type rather than none.
    return QVariant(QMetaType::fromType<qlonglong>());
}

QVariant nullText() {
    return QVariant(QMetaType::fromType<QString>());
}

// Addresses are kept as numbers in host order, so that the database shows
// 10.0.0.1 as 167772161 whatever machine wrote it; MACs as 48-bit numbers.
qlonglong macValue(const MacAddress& mac) {
    qlonglong value = 0;
    for (std::uint8_t octet : mac)
        value = (value << 8) | octet;
    return value;
}

MacAddress macFromValue(qlonglong value) {
    MacAddress mac{};
    // The inverse of macValue: the low byte fills the last octet, and any bits above 48 are
    // dropped.
    for (int i = 5; i >= 0; --i) {
        mac[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value & 0xFF);
        value >>= 8;
    }
    return mac;
}

[[noreturn]] void failed(const QSqlError& error, const QString& what, const StoreLocation& location,
                         QSqlDatabase* db = nullptr) {
    throw storeFailure(error, what, location, db);
}

// A file that does not begin as an SQLite database is not opened at all:
// SQLite would take an empty header for a new database.
void checkSqliteHeader(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw StoreError(StoreError::Kind::Unreachable,
                         QStringLiteral("The scan store %1 could not be opened: %2")
                             .arg(path, file.errorString()));
    // sizeof counts the terminating NUL, so sixteen bytes are compared. A shorter file fails the
    // comparison too.
    const QByteArray head = file.read(sizeof SqliteMagic);
    if (head != QByteArray(SqliteMagic, sizeof SqliteMagic))
        throw StoreError(StoreError::Kind::Corrupt,
                         damagedMessage(path, QStringLiteral("it is not an SQLite database")));
}

// A read-only SQLite URI of the file; `immutable` also tells SQLite that
// nothing writes the file meanwhile, so that it needs no lock file beside it.
QString readOnlyUri(const QString& path, bool immutable) {
    QUrl uri = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath());
    uri.setQuery(immutable ? QStringLiteral("mode=ro&immutable=1") : QStringLiteral("mode=ro"));
    return uri.toString(QUrl::FullyEncoded);
}

bool wantsPassword(const QSqlError& error) {
    // Only the error text tells a refused password apart from other failures. Any message
    // mentioning a password, in any case, counts.
    const QString text = error.text();
    return text.contains(QLatin1String("password"), Qt::CaseInsensitive);
}
} // namespace

QString resourceWord(TResourceType type) {
    // These words are what the scans table stores in its resource column, and what filters match
    // it against.
    switch (type) {
    case rtComputer:
        return QStringLiteral("computers");
    case rtSharedFolder:
        return QStringLiteral("folders");
    case rtSharedPrinter:
        return QStringLiteral("printers");
    }
    return QString();
}

std::optional<TResourceType> resourceFromWord(const QString& word) {
    // The inverse of resourceWord. An unknown word gives nothing.
    for (TResourceType type : {rtComputer, rtSharedFolder, rtSharedPrinter}) {
        if (word == resourceWord(type))
            return type;
    }
    return std::nullopt;
}

ScanStore::ScanStore(StoreLocation location, QString connectionName, SqlDialect dialect)
    : m_location(std::move(location)), m_connectionName(std::move(connectionName)),
      m_dialect(dialect) {}

ScanStore::~ScanStore() {
    // Closes the named connection and removes it, so that its name is released.
    database().close();
    QSqlDatabase::removeDatabase(m_connectionName);
}

QSqlDatabase ScanStore::database() const {
    // false: the existing connection is looked up without being opened again.
    return QSqlDatabase::database(m_connectionName, false);
}

std::unique_ptr<ScanStore> ScanStore::open(const StoreLocation& location,
                                           const StorePasswordSource& password) {
    return open(location, password, SqliteMode::ReadWrite);
}

std::unique_ptr<ScanStore> ScanStore::openToRead(const StoreLocation& location,
                                                 const StorePasswordSource& password) {
    // A reader never creates a SQLite file. A missing one is reported rather than made by open.
    if (location.kind == StoreLocation::Kind::Sqlite && !QFileInfo::exists(location.sqlitePath))
        throw StoreError(StoreError::Kind::NotThere,
                         QStringLiteral("There is no scan store at %1: no scan was recorded there")
                             .arg(location.sqlitePath));
    try {
        // The usual read-write open comes first, and it may also update the layout. Only SQLite
        // errors of the kinds a read-only or unreachable store gives fall through to the read-only
        // attempts.
        return open(location, password, SqliteMode::ReadWrite);
    } catch (const StoreError& error) {
        const bool mayNotWrite = error.kind() == StoreError::Kind::ReadOnly ||
                                 error.kind() == StoreError::Kind::PermissionDenied ||
                                 error.kind() == StoreError::Kind::Unreachable;
        if (location.kind != StoreLocation::Kind::Sqlite || !mayNotWrite)
            throw;
    }
    try {
        // If a plain read-only open also fails, immutable is tried only when no write-ahead log
        // holds data.
        return open(location, password, SqliteMode::ReadOnly);
    } catch (const StoreError&) {
        // Without a write-ahead log no writer is under way, and a store in a
        // folder nobody may write cannot change while it is read.
        const QFileInfo log(location.sqlitePath + QStringLiteral("-wal"));
        if (log.exists() && log.size() > 0)
            throw;
    }
    return open(location, password, SqliteMode::Immutable);
}

std::unique_ptr<ScanStore> ScanStore::open(const StoreLocation& location,
                                           const StorePasswordSource& password, SqliteMode mode) {
    const bool sqlite = location.kind == StoreLocation::Kind::Sqlite;
    const QString driver = sqlite ? QString(SqliteDriver) : QString(PostgresDriver);
    // A missing driver is reported with the package that provides it, before any file is touched.
    if (!QSqlDatabase::isDriverAvailable(driver))
        throw StoreError(StoreError::Kind::Unreachable,
                         QStringLiteral("The %1 driver of Qt SQL is not installed (Debian "
                                        "package %2)")
                             .arg(sqlite ? QStringLiteral("SQLite") : QStringLiteral("PostgreSQL"),
                                  sqlite ? QStringLiteral("libqt6sql6-sqlite")
                                         : QStringLiteral("libqt6sql6-psql")));
    const bool writing = mode == SqliteMode::ReadWrite;
    if (sqlite) {
        const QFileInfo file(location.sqlitePath);
        // Only a read-write open creates the folder. The error kind follows fileSystemFault:
        // read-only, full, or permission denied otherwise.
        if (writing && !QDir().mkpath(file.absolutePath())) {
            const FileSystemFault fault = fileSystemFault(file.absolutePath());
            throw StoreError(fault == FileSystemFault::ReadOnly ? StoreError::Kind::ReadOnly
                             : fault == FileSystemFault::Full   ? StoreError::Kind::DiskFull
                                                              : StoreError::Kind::PermissionDenied,
                             QStringLiteral("The folder of the scan store %1 could not be made")
                                 .arg(location.sqlitePath));
        }
        // A missing or empty file is left for SQLite to create as a new database. Any other file
        // is checked first.
        if (file.exists() && file.size() > 0)
            checkSqliteHeader(location.sqlitePath);
    }

    // The prefix and a counter, e.g. norvane-store-3, give each connection a unique name.
    const QString name = QStringLiteral("norvane-store-%1").arg(++connectionCount);
    std::unique_ptr<ScanStore> store(
        new ScanStore(location, name, sqlite ? SqlDialect::Sqlite : SqlDialect::Postgres));
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(driver, name);
        if (sqlite) {
            // The busy time-out lets a statement wait for another writer's lock instead of failing
            // at once.
            QString options = QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(StoreBusyTimeoutMs);
            if (writing) {
                db.setDatabaseName(location.sqlitePath);
            } else {
                options += QStringLiteral(";QSQLITE_OPEN_READONLY;QSQLITE_OPEN_URI");
                // A read-only open goes through a URI so that the mode=ro and immutable query
                // parameters apply.
                db.setDatabaseName(readOnlyUri(location.sqlitePath, mode == SqliteMode::Immutable));
            }
            db.setConnectOptions(options);
        } else {
            db.setHostName(location.host);
            if (location.port > 0)
                db.setPort(location.port);
            db.setDatabaseName(location.database);
            db.setUserName(location.user);
            db.setConnectOptions(
                QStringLiteral("connect_timeout=%1").arg(StoreConnectTimeoutSeconds));
        }
        bool opened = db.open();
        // A password is asked for only for PostgreSQL, only when a password source is given and
        // the error mentions a password, and only once. A source that returns nothing leaves the
        // failed open as it is.
        if (!opened && !sqlite && password && wantsPassword(db.lastError())) {
            if (const std::optional<QString> given = password(location)) {
                db.setPassword(*given);
                opened = db.open();
            }
        }
        // SQLite failures go through failed to get a specific kind. A PostgreSQL one is reported
        // as unreachable, with the driver's text.
        if (!opened && sqlite)
            failed(db.lastError(), QStringLiteral("be opened"), location);
        if (!opened)
            throw StoreError(StoreError::Kind::Unreachable,
                             QStringLiteral("The scan store %1 could not be opened: %2")
                                 .arg(location.displayName(), db.lastError().text()));
        if (sqlite) {
            // Reading the schema finds a damaged header or schema before
            // anything is written; a damaged page elsewhere fails the
            // statement that reads it, which names the damage then.
            QSqlQuery schema(db);
            if (!schema.exec(QStringLiteral("SELECT count(*) FROM sqlite_master")) ||
                !schema.next())
                failed(schema.lastError(), QStringLiteral("be opened"), location, &db);
            schema.finish();
            // Switching to write-ahead logging writes the header: a store
            // this program must not touch is refused before.
            const int version = StoreSchema::readableVersion(db);
            // A reader cannot migrate, so a store below the current layout is refused here rather
            // than failing later.
            if (!writing && version != StoreSchema::CurrentVersion)
                throw StoreError(StoreError::Kind::ReadOnly,
                                 QStringLiteral("The scan store %1 has an older layout, which "
                                                "this user may not bring up to date: open it "
                                                "once where it may be written")
                                     .arg(location.sqlitePath));
            if (writing) {
                QSqlQuery pragma(db);
                if (!pragma.exec(QStringLiteral("PRAGMA journal_mode=WAL")) || !pragma.next() ||
                    pragma.value(0).toString().toLower() != QLatin1String("wal"))
                    failed(pragma.lastError(), QStringLiteral("switch to write-ahead logging"),
                           location, &db);
                pragma.finish();
                // In WAL mode a commit is whole after a crash of the program;
                // only a power cut may lose the last ones.
                if (!pragma.exec(QStringLiteral("PRAGMA synchronous=NORMAL")))
                    failed(pragma.lastError(), QStringLiteral("be set up"), location, &db);
            }
        }
    }

    // A store at the current layout is only read here: a reader neither
    // waits for a writer nor needs the right to write.
    QSqlDatabase current = store->database();
    // A current layout returns without a transaction. Only an older or new store goes on to
    // migration.
    if (StoreSchema::readableVersion(current) == StoreSchema::CurrentVersion)
        return store;
    store->beginWrite();
    try {
        QSqlDatabase db = store->database();
        if (!sqlite) {
            QSqlQuery lock(db);
            // The advisory lock is released when the transaction ends, so concurrent openers
            // migrate one after another.
            if (!lock.exec(QStringLiteral("SELECT pg_advisory_xact_lock(%1)").arg(LayoutLockKey)))
                failed(lock.lastError(), QStringLiteral("be locked"), location);
        }
        StoreSchema::migrate(db, store->m_dialect);
        store->commit();
    } catch (const StoreError& error) {
        // Rolled back first, so a half-built layout is not kept.
        store->rollback();
        // A new store's tables that did not fit on the disk are no damage.
        if (error.kind() == StoreError::Kind::Failed) {
            // A generic failure is replaced by the file system's explanation, such as a full disk,
            // when fileSystemFailure finds one.
            if (std::optional<StoreError> explained =
                    fileSystemFailure(QStringLiteral("be set up"), location))
                throw *explained;
        }
        throw;
    }
    return store;
}

void ScanStore::fail(const QSqlError& error, const QString& what) const {
    QSqlDatabase db = database();
    // Always throws, so callers need no return after it.
    throw storeFailure(error, what, m_location, &db);
}

void ScanStore::beginWrite() {
    QSqlDatabase db = database();
    if (m_dialect == SqlDialect::Sqlite) {
        // Takes the write lock now (waiting up to the busy time-out) rather
        // than at the first write, where a second writer would fail at once.
        QSqlQuery begin(db);
        if (!begin.exec(QStringLiteral("BEGIN IMMEDIATE")))
            fail(begin.lastError(), QStringLiteral("begin a transaction"));
    } else if (!db.transaction()) {
        fail(db.lastError(), QStringLiteral("begin a transaction"));
    }
}

void ScanStore::commit() {
    QSqlDatabase db = database();
    if (m_dialect == SqlDialect::Sqlite) {
        QSqlQuery end(db);
        // SQLite's transaction is ended with a statement, to match BEGIN IMMEDIATE in beginWrite.
        // PostgreSQL uses the driver's own calls.
        if (!end.exec(QStringLiteral("COMMIT")))
            fail(end.lastError(), QStringLiteral("commit a transaction"));
    } else if (!db.commit()) {
        fail(db.lastError(), QStringLiteral("commit a transaction"));
    }
}

void ScanStore::rollback() {
    QSqlDatabase db = database();
    // The result is not checked, so the error that led here is the one that is rethrown.
    if (m_dialect == SqlDialect::Sqlite)
        QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
    else
        db.rollback();
}

qint64 ScanStore::record(const ScanContents& scan) {
    // Only the records of the scan's type are written. row_count holds their number, e.g. 40
    // computers give 40.
    const bool computers = scan.header.resourceType == rtComputer;
    const auto rowCount =
        static_cast<qlonglong>(computers ? scan.computers.size() : scan.shares.size());
    beginWrite();
    try {
        QSqlQuery insert(database());
        // RETURNING id hands back the new scan's id from the same statement, in both dialects.
        insert.prepare(QStringLiteral("INSERT INTO scans (started_ms, site, resource, complete, "
                                      "row_count) VALUES (?, ?, ?, ?, ?) RETURNING id"));
        insert.addBindValue(scan.header.started.toMSecsSinceEpoch());
        insert.addBindValue(storableText(scan.header.site, m_dialect));
        insert.addBindValue(resourceWord(scan.header.resourceType));
        // Stored as 1 or 0, which scans filters on with complete = 1.
        insert.addBindValue(scan.header.complete ? 1 : 0);
        insert.addBindValue(rowCount);
        if (!insert.exec() || !insert.next())
            fail(insert.lastError(), QStringLiteral("record a scan"));
        const qint64 id = insert.value(0).toLongLong();
        // Releases the statement before the row inserts use the connection.
        insert.finish();
        if (computers)
            insertComputers(id, scan.computers);
        else
            insertShares(id, scan.shares);
        commit();
        return id;
    } catch (...) {
        rollback();
        throw;
    }
}

namespace {
// "INSERT INTO table (columns) VALUES (?, ...), (?, ...)" for `rows` rows.
QString multiRowInsert(const char* table, const QString& columns, int columnCount, int rows) {
    // Example: three columns and two rows give VALUES (?, ?, ?), (?, ?, ?).
    QString one = QStringLiteral("(?");
    for (int i = 1; i < columnCount; ++i)
        one += QStringLiteral(", ?");
    one += QLatin1Char(')');
    QStringList values;
    for (int i = 0; i < rows; ++i)
        values << one;
    return QStringLiteral("INSERT INTO %1 (%2) VALUES %3")
        .arg(QLatin1String(table), columns, values.join(QStringLiteral(", ")));
}

// Inserts the rows in statements of RowsPerInsert rows; `bind` adds one
// row's values.
template <typename Row, typename Bind>
void insertInChunks(QSqlDatabase db, const std::vector<Row>& rows, Bind bind, int columns,
                    const std::function<QString(int)>& statementFor,
                    const std::function<void(const QSqlError&)>& fail) {
    // The full-size statement is built once, prepared at its first use and reused by every full
    // chunk; a shorter last chunk gets its own. E.g. 70 rows run as 32, 32 and a tail of 6, and no
    // rows run nothing.
    const QString fullStatement = statementFor(RowsPerInsert);
    QSqlQuery full(db);
    bool fullPrepared = false;
    const auto count = static_cast<int>(rows.size());
    for (int first = 0; first < count; first += RowsPerInsert) {
        const int n = std::min(RowsPerInsert, count - first);
        QSqlQuery tail(db);
        QSqlQuery* query = &full;
        if (n == RowsPerInsert) {
            if (!fullPrepared && !full.prepare(fullStatement))
                fail(full.lastError());
            fullPrepared = true;
        } else {
            if (!tail.prepare(statementFor(n)))
                fail(tail.lastError());
            query = &tail;
        }
        // bind advances position by one per value, so after n rows it must equal n times columns.
        // A mismatch fails before the statement runs.
        int position = 0;
        for (int i = first; i < first + n; ++i)
            bind(*query, position, i, rows[static_cast<std::size_t>(i)]);
        if (position != n * columns)
            fail(QSqlError(QStringLiteral("wrong number of values"), QString()));
        if (!query->exec())
            fail(query->lastError());
    }
}
} // namespace

void ScanStore::insertComputers(qint64 scanId, const std::vector<ComputerRecord>& rows) {
    static constexpr char Columns[] = "scan_id, ordinal, name, grp, comment, address, mac, vendor, "
                                      "dns_name, os, os_version, found_by, dir_guid, dir_ou, "
                                      "dir_stale, ";
    // Built once: StoredPostureColumns follows the trailing comma and space of Columns.
    static const QString AllColumns = QLatin1String(Columns) + QLatin1String(StoredPostureColumns);
    const auto statementFor = [](int n) {
        return multiRowInsert("computers", AllColumns, ComputerColumns, n);
    };
    const SqlDialect dialect = m_dialect;
    const auto bind = [scanId, dialect](QSqlQuery& query, int& position, int ordinal,
                                        const ComputerRecord& row) {
        const auto text = [dialect](const QString& value) { return storableText(value, dialect); };
        const QVariant values[ComputerColumns - StoredPostureColumnCount] = {
            scanId,
            ordinal,
            text(row.name),
            text(row.group),
            text(row.comment),
            row.address ? QVariant(static_cast<qlonglong>(qFromBigEndian(*row.address)))
                        : nullInteger(),
            row.mac ? QVariant(macValue(*row.mac)) : nullInteger(),
            text(row.vendor),
            text(row.dnsName),
            text(row.operatingSystem),
            text(row.osVersion),
            static_cast<int>(row.foundBy.bits()),
            row.directory ? QVariant(text(row.directory->guid)) : nullText(),
            row.directory ? QVariant(text(row.directory->ouPath)) : nullText(),
            row.directory ? QVariant(row.directory->stale ? 1 : 0) : nullInteger(),
        };
        for (const QVariant& value : values)
            query.bindValue(position++, value);
        // postureValues must give StoredPostureColumnCount values, or the position check fails.
        for (const QVariant& value : postureValues(row.posture))
            query.bindValue(position++, value);
    };
    insertInChunks(
        database(), rows, bind, ComputerColumns, statementFor,
        [this](const QSqlError& error) { fail(error, QStringLiteral("record a scan")); });
}

void ScanStore::insertShares(qint64 scanId, const std::vector<ShareRecord>& rows) {
    static constexpr char Columns[] = "scan_id, ordinal, computer, name, kind, grp, comment";
    const auto statementFor = [](int n) {
        return multiRowInsert("shares", QLatin1String(Columns), ShareColumns, n);
    };
    const SqlDialect dialect = m_dialect;
    const auto bind = [scanId, dialect](QSqlQuery& query, int& position, int ordinal,
                                        const ShareRecord& row) {
        // kind is 1 for a printer and 0 for a disk. load maps 1 back to printer and anything else
        // to disk.
        const QVariant values[ShareColumns] = {
            scanId,
            ordinal,
            storableText(row.computer, dialect),
            storableText(row.name, dialect),
            row.kind == ShareKind::Printer ? 1 : 0,
            storableText(row.group, dialect),
            storableText(row.comment, dialect),
        };
        for (const QVariant& value : values)
            query.bindValue(position++, value);
    };
    insertInChunks(
        database(), rows, bind, ShareColumns, statementFor,
        [this](const QSqlError& error) { fail(error, QStringLiteral("record a scan")); });
}

namespace {
StoredScan scanFromQuery(const QSqlQuery& query) {
    StoredScan scan;
    scan.id = query.value(0).toLongLong();
    // Start times are kept as milliseconds since the epoch and read back as UTC.
    scan.header.started = QDateTime::fromMSecsSinceEpoch(query.value(1).toLongLong(), Qt::UTC);
    scan.header.site = query.value(2).toString();
    // An unknown resource word is read as computers.
    scan.header.resourceType = resourceFromWord(query.value(3).toString()).value_or(rtComputer);
    scan.header.complete = query.value(4).toLongLong() != 0;
    scan.rowCount = query.value(5).toInt();
    return scan;
}

constexpr QLatin1StringView ScanColumns("id, started_ms, site, resource, complete, row_count");
} // namespace

std::vector<StoredScan> ScanStore::scans(const ScanFilter& filter) const {
    QStringList conditions;
    if (filter.site)
        conditions << QStringLiteral("site = ?");
    if (filter.resourceType)
        conditions << QStringLiteral("resource = ?");
    if (filter.completeOnly)
        conditions << QStringLiteral("complete = 1");
    QString statement = QStringLiteral("SELECT %1 FROM scans").arg(ScanColumns);
    if (!conditions.isEmpty())
        statement += QStringLiteral(" WHERE ") + conditions.join(QStringLiteral(" AND "));
    // Newest first, with ties broken by the higher id. changesSincePrevious takes the first
    // earlier scan in this order.
    statement += QStringLiteral(" ORDER BY started_ms DESC, id DESC");
    QSqlQuery query(database());
    query.setForwardOnly(true);
    query.prepare(statement);
    // Values are bound in the order the conditions were added: site, then resource. complete = 1
    // needs no value.
    if (filter.site)
        query.addBindValue(storableText(*filter.site, m_dialect));
    if (filter.resourceType)
        query.addBindValue(resourceWord(*filter.resourceType));
    if (!query.exec())
        fail(query.lastError(), QStringLiteral("list its scans"));
    std::vector<StoredScan> result;
    while (query.next())
        result.push_back(scanFromQuery(query));
    return result;
}

QStringList ScanStore::sites() const {
    QSqlQuery query(database());
    query.setForwardOnly(true);
    // Each distinct site in name order, as stored. A PostgreSQL site once holding U+0000 comes
    // back with its control picture.
    if (!query.exec(QStringLiteral("SELECT DISTINCT site FROM scans ORDER BY site")))
        fail(query.lastError(), QStringLiteral("list its sites"));
    QStringList result;
    while (query.next())
        result << query.value(0).toString();
    return result;
}

ScanContents ScanStore::load(qint64 id) const {
    QSqlQuery head(database());
    head.prepare(QStringLiteral("SELECT %1 FROM scans WHERE id = ?").arg(ScanColumns));
    head.addBindValue(id);
    if (!head.exec())
        fail(head.lastError(), QStringLiteral("read a scan"));
    // An id with no scan throws instead of giving empty contents.
    if (!head.next())
        throw StoreError(StoreError::Kind::Failed,
                         QStringLiteral("The scan store holds no scan %1").arg(id));
    ScanContents contents;
    contents.header = scanFromQuery(head).header;
    head.finish();

    QSqlQuery rows(database());
    rows.setForwardOnly(true);
    if (contents.header.resourceType == rtComputer) {
        rows.prepare(QStringLiteral("SELECT name, grp, comment, address, mac, vendor, dns_name, "
                                    "os, os_version, found_by, dir_guid, dir_ou, dir_stale, ") +
                     QLatin1String(StoredPostureColumns) +
                     QStringLiteral(" FROM computers WHERE scan_id = ? ORDER BY ordinal"));
        rows.addBindValue(id);
        if (!rows.exec())
            fail(rows.lastError(), QStringLiteral("read a scan"));
        while (rows.next()) {
            ComputerRecord record{
                .name = rows.value(0).toString(),
                .group = rows.value(1).toString(),
                .comment = rows.value(2).toString(),
                .address = std::nullopt,
                .mac = std::nullopt,
                .vendor = rows.value(5).toString(),
                .dnsName = rows.value(6).toString(),
                .operatingSystem = rows.value(7).toString(),
                .osVersion = rows.value(8).toString(),
                .foundBy = FoundBySet::fromBits(static_cast<std::uint8_t>(rows.value(9).toInt())),
                .directory = std::nullopt,
                .posture = postureFromRow(rows, LoadedPostureColumn),
            };
            if (!rows.isNull(3))
                record.address =
                    qToBigEndian(static_cast<std::uint32_t>(rows.value(3).toLongLong()));
            if (!rows.isNull(4))
                record.mac = macFromValue(rows.value(4).toLongLong());
            if (!rows.isNull(10))
                record.directory = DirectoryFacts{.guid = rows.value(10).toString(),
                                                  .ouPath = rows.value(11).toString(),
                                                  .stale = rows.value(12).toInt() != 0};
            contents.computers.push_back(std::move(record));
        }
    } else {
        rows.prepare(QStringLiteral("SELECT computer, name, kind, grp, comment FROM shares "
                                    "WHERE scan_id = ? ORDER BY ordinal"));
        rows.addBindValue(id);
        if (!rows.exec())
            fail(rows.lastError(), QStringLiteral("read a scan"));
        while (rows.next())
            contents.shares.push_back(ShareRecord{
                .computer = rows.value(0).toString(),
                .name = rows.value(1).toString(),
                .kind = rows.value(2).toInt() == 1 ? ShareKind::Printer : ShareKind::Disk,
                .group = rows.value(3).toString(),
                .comment = rows.value(4).toString(),
            });
    }
    // next stops on an error as well as at the end, so the error is checked after the loop; a
    // damaged page met midway fails here.
    if (rows.lastError().isValid())
        fail(rows.lastError(), QStringLiteral("read a scan"));
    return contents;
}

int ScanStore::dropScansBefore(const QDateTime& cutoff) {
    // Compared with started_ms, which uses the same milliseconds since the epoch.
    const qlonglong limit = cutoff.toMSecsSinceEpoch();
    beginWrite();
    try {
        int dropped = 0;
        // Rows go before their scans, all in one transaction. Each statement overwrites dropped,
        // so it ends as the scans statement's count, e.g. 2 for two old scans.
        for (const char* statement :
             {"DELETE FROM computers WHERE scan_id IN (SELECT id FROM scans WHERE started_ms < ?)",
              "DELETE FROM shares WHERE scan_id IN (SELECT id FROM scans WHERE started_ms < ?)",
              "DELETE FROM scans WHERE started_ms < ?"}) {
            QSqlQuery query(database());
            query.prepare(QString::fromLatin1(statement));
            query.addBindValue(limit);
            if (!query.exec())
                fail(query.lastError(), QStringLiteral("drop old scans"));
            dropped = query.numRowsAffected();
        }
        commit();
        return dropped;
    } catch (...) {
        rollback();
        throw;
    }
}

} // namespace norvane
