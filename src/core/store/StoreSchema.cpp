/*
 * Reads the layout version a database records in store_meta and brings the database up to a target
 * layout by running the statements of each version's step in order, recording the new version
 * after each one. version() tells an empty database (0) from one that holds our table names
 * without our records and from one whose record is unreadable. readableVersion() adds the refusal
 * of a layout newer than this program. migrate() starts from that version and stops at the target
 * or at CurrentVersion. Any failed statement throws through failed(), so a step's version is
 * recorded only after all its statements have run.
 */
#include "StoreSchema.h"

#include "StoreError.h"
#include "StoreFailure.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QUrl>

#include <array>
#include <vector>

namespace norvane {

namespace {
// The version is kept as a text row in this table, and step 1 creates the table itself.
constexpr QLatin1StringView MetaTable("store_meta");
constexpr QLatin1StringView VersionKey("schema_version");

// One step's statements; "%ID%" is the dialect's generated key column.
struct Step {
    // The statements run in the listed order, each as its own exec, and the first one that fails
    // ends the migration.
    std::vector<const char*> statements;
};

// Version 1: scans and their computer and share rows. Version 2: the
// directory's facts of a computer and the index that finds a site's scans
// of a type by date. Version 3: the computer's SMB posture, all NULL when
// it has none.
const std::array<Step, StoreSchema::CurrentVersion> Steps{{
    {{"CREATE TABLE store_meta (name TEXT PRIMARY KEY, value TEXT NOT NULL)",
      "CREATE TABLE scans (id %ID%, started_ms BIGINT NOT NULL, site TEXT NOT NULL, "
      "resource TEXT NOT NULL, complete INTEGER NOT NULL, row_count INTEGER NOT NULL)",
      "CREATE TABLE computers (scan_id BIGINT NOT NULL REFERENCES scans(id), "
      "ordinal INTEGER NOT NULL, name TEXT NOT NULL, grp TEXT NOT NULL, "
      "comment TEXT NOT NULL, address BIGINT, mac BIGINT, vendor TEXT NOT NULL, "
      "dns_name TEXT NOT NULL, os TEXT NOT NULL, os_version TEXT NOT NULL, "
      "found_by INTEGER NOT NULL, PRIMARY KEY (scan_id, ordinal))",
      "CREATE TABLE shares (scan_id BIGINT NOT NULL REFERENCES scans(id), "
      "ordinal INTEGER NOT NULL, computer TEXT NOT NULL, name TEXT NOT NULL, "
      "kind INTEGER NOT NULL, grp TEXT NOT NULL, comment TEXT NOT NULL, "
      "PRIMARY KEY (scan_id, ordinal))"}},
    {{"ALTER TABLE computers ADD COLUMN dir_guid TEXT",
      "ALTER TABLE computers ADD COLUMN dir_ou TEXT",
      "ALTER TABLE computers ADD COLUMN dir_stale INTEGER",
      "CREATE INDEX scans_by_site ON scans (site, resource, started_ms)"}},
    {{"ALTER TABLE computers ADD COLUMN smb_port INTEGER",
      "ALTER TABLE computers ADD COLUMN smb1 INTEGER",
      "ALTER TABLE computers ADD COLUMN smb1_signing INTEGER",
      "ALTER TABLE computers ADD COLUMN signing INTEGER",
      "ALTER TABLE computers ADD COLUMN dialect INTEGER",
      "ALTER TABLE computers ADD COLUMN takes_202 INTEGER",
      "ALTER TABLE computers ADD COLUMN encryption INTEGER",
      "ALTER TABLE computers ADD COLUMN cipher INTEGER",
      "ALTER TABLE computers ADD COLUMN signing_alg INTEGER",
      "ALTER TABLE computers ADD COLUMN skew_s BIGINT",
      "ALTER TABLE computers ADD COLUMN server_guid TEXT"}},
}};

// An SQLite store's failure is named for what it is (damage, a full disk,
// a lock); a server's as it said it.
[[noreturn]] void failed(QSqlDatabase& db, const QSqlError& error, const QString& what) {
    // SQLite's failures go to storeFailure, which needs the file's path to ask the file system
    // about it. A server driver's error text is passed on as it came.
    if (db.driverName() == QLatin1String("QSQLITE")) {
        StoreLocation location;
        const QString name = db.databaseName();
        // A name given in URI form, such as "file:/data/scans.db", becomes the local path
        // "/data/scans.db", while a plain path is kept as it is.
        location.sqlitePath =
            name.startsWith(QLatin1String("file:")) ? QUrl(name).toLocalFile() : name;
        throw storeFailure(error, what, location, &db);
    }
    throw StoreError(StoreError::Kind::Failed,
                     QStringLiteral("The scan store could not %1: %2").arg(what, error.text()));
}

// Runs one schema statement. A failure throws, so the rest of the step and every later step are
// left undone.
void run(QSqlDatabase& db, const QString& statement) {
    QSqlQuery query(db);
    if (!query.exec(statement))
        failed(db, query.lastError(), QStringLiteral("be brought to the current layout"));
}

// Updates the version row first and inserts it only when no row changed. The first step, whose
// store_meta is still empty, gets an insert, and each later step gets an update.
void setVersion(QSqlDatabase& db, int version) {
    QSqlQuery update(db);
    update.prepare(QStringLiteral("UPDATE store_meta SET value = ? WHERE name = ?"));
    update.addBindValue(QString::number(version));
    update.addBindValue(QString(VersionKey));
    if (!update.exec())
        failed(db, update.lastError(), QStringLiteral("record its layout version"));
    if (update.numRowsAffected() > 0)
        return;
    QSqlQuery insert(db);
    insert.prepare(QStringLiteral("INSERT INTO store_meta (name, value) VALUES (?, ?)"));
    insert.addBindValue(QString(VersionKey));
    insert.addBindValue(QString::number(version));
    if (!insert.exec())
        failed(db, insert.lastError(), QStringLiteral("record its layout version"));
}
} // namespace

int StoreSchema::version(QSqlDatabase& db) {
    const QStringList tables = db.tables();
    // Without store_meta, an empty database is a new store at version 0. One that already holds a
    // table with one of our names is refused rather than changed.
    if (!tables.contains(QString(MetaTable), Qt::CaseInsensitive)) {
        for (const char* ours : {"scans", "computers", "shares"}) {
            if (tables.contains(QLatin1String(ours), Qt::CaseInsensitive))
                throw StoreError(StoreError::Kind::Foreign,
                                 QStringLiteral("The database holds a table \"%1\" that is not "
                                                "a Norvane scan store's; it was left as it is")
                                     .arg(QLatin1String(ours)));
        }
        return 0;
    }
    QSqlQuery query(db);
    query.prepare(QStringLiteral("SELECT value FROM store_meta WHERE name = ?"));
    query.addBindValue(QString(VersionKey));
    if (!query.exec())
        failed(db, query.lastError(), QStringLiteral("be read"));
    // A meta table that holds no version row reads as 0, the same as an empty database.
    if (!query.next())
        return 0;
    bool ok = false;
    // The value is stored as text, so "2" gives 2, while "two", "" and "-1" are refused as Foreign
    // rather than read as 0.
    const int stored = query.value(0).toString().toInt(&ok);
    if (!ok || stored < 0)
        throw StoreError(StoreError::Kind::Foreign,
                         QStringLiteral("The scan store records no valid layout version"));
    return stored;
}

int StoreSchema::readableVersion(QSqlDatabase& db) {
    // Version 0 and anything up to CurrentVersion pass; a store at 4 is refused while
    // CurrentVersion is 3.
    const int current = version(db);
    if (current > CurrentVersion)
        throw StoreError(StoreError::Kind::TooNew,
                         QStringLiteral("The scan store was written by a newer version of "
                                        "Norvane (store layout %1; this version reads up to "
                                        "%2). It was left as it is: use the newer version, or "
                                        "choose another store")
                             .arg(current)
                             .arg(CurrentVersion));
    return current;
}

void StoreSchema::migrate(QSqlDatabase& db, SqlDialect dialect, int target) {
    const int current = readableVersion(db);
    // Only the generated key column differs between the dialects, and every other statement is
    // shared as written.
    const QString idColumn = dialect == SqlDialect::Postgres
                                 ? QStringLiteral("BIGSERIAL PRIMARY KEY")
                                 : QStringLiteral("INTEGER PRIMARY KEY AUTOINCREMENT");
    // Steps[n] leads from version n to n+1. A store at 1 with target 3 runs Steps[1], records 2,
    // runs Steps[2] and records 3. A store already at or past the target runs nothing, and a
    // target past CurrentVersion stops at it.
    for (int step = current; step < target && step < CurrentVersion; ++step) {
        for (const char* statement : Steps[static_cast<std::size_t>(step)].statements)
            run(db, QString::fromLatin1(statement).replace(QStringLiteral("%ID%"), idColumn));
        // The version is recorded after the step's statements have all succeeded, never before
        // them.
        setVersion(db, step + 1);
    }
}

} // namespace norvane
