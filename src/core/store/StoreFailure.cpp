/*
 * Turns a failed statement or open on a scan store into a StoreError whose message is ready for
 * the user and whose kind tells the cause. For SQLite, storeFailure takes the primary result code
 * from the driver's native code and, for permission, read-only, can't-open and I/O codes, first
 * asks fileSystemFault about the file system (read-only mount, little free space, no write access
 * to the folder, the file or its -wal and -shm files). For an I/O error on an open connection it
 * then runs a quick integrity check to tell damage from other failures. PostgreSQL stores and
 * non-numeric codes always become Failed with the driver's text.
 */
#include "StoreFailure.h"

#include "ScanStore.h"

#include <QFileInfo>
#include <QSqlQuery>

#include <cerrno>
#include <sys/statvfs.h>
#include <unistd.h>

namespace norvane {

namespace {
// SQLite's primary result codes (the low byte of an extended one).
enum SqliteCode {
    SqlitePerm = 3,
    SqliteBusy = 5,
    SqliteLocked = 6,
    SqliteReadOnly = 8,
    SqliteIoError = 10,
    SqliteCorrupt = 11,
    SqliteFull = 13,
    SqliteCantOpen = 14,
    SqliteNotADatabase = 26,
};
// Less room than this on the store's file system counts as full: SQLite
// cannot write a page and its journal frame in it.
constexpr qint64 FullBelowBytes = 64 * 1024;

// Only EACCES counts, so a path that is not there (ENOENT) or a read-only mount (EROFS) is not
// reported as denied here; errno is read only after access has failed.
bool writeDenied(const QString& path) {
    return ::access(QFile::encodeName(path).constData(), W_OK) != 0 && errno == EACCES;
}

// Only Denied uses the folder, so callers with no folder may pass an empty one for Full; None
// gives an empty string.
QString detailOf(FileSystemFault fault, const QString& folder) {
    switch (fault) {
    case FileSystemFault::Full:
        return QStringLiteral("the disk is full. The store was left as it was: make room on "
                              "it, or choose another store");
    case FileSystemFault::ReadOnly:
        return QStringLiteral("its file system is mounted read-only. The store was left as it "
                              "was: choose a store on a writable disk");
    case FileSystemFault::Denied:
        return QStringLiteral("permission denied: this user may not write the store or its "
                              "folder %1. The store was left as it was")
            .arg(folder);
    case FileSystemFault::None:
        break;
    }
    return QString();
}

// None falls through to Failed.
StoreError::Kind kindOf(FileSystemFault fault) {
    switch (fault) {
    case FileSystemFault::Full:
        return StoreError::Kind::DiskFull;
    case FileSystemFault::ReadOnly:
        return StoreError::Kind::ReadOnly;
    case FileSystemFault::Denied:
        return StoreError::Kind::PermissionDenied;
    case FileSystemFault::None:
        break;
    }
    return StoreError::Kind::Failed;
}

bool passesQuickCheck(QSqlDatabase& db) {
    QSqlQuery check(db);
    return check.exec(QStringLiteral("PRAGMA quick_check")) && check.next() &&
           check.value(0).toString() == QLatin1String("ok");
}
} // namespace

QString damagedMessage(const QString& path, const QString& detail) {
    return QStringLiteral("The scan store %1 is damaged (%2). It was left as it is: move it "
                          "aside to start a new store")
        .arg(path, detail);
}

// Checked in order: read-only mount, then free space, then write access to the folder and the
// existing store files. If statvfs fails, the mount and space checks are skipped and only access
// is tested. Example: 10 free blocks of 4096 bytes is 40960 bytes, under 65536, so Full.
FileSystemFault fileSystemFault(const QString& path) {
    const QFileInfo file(path);
    const QString folder = file.absolutePath();
    struct statvfs space {};
    if (::statvfs(QFile::encodeName(folder).constData(), &space) == 0) {
        if ((space.f_flag & ST_RDONLY) != 0)
            return FileSystemFault::ReadOnly;
        if (static_cast<qint64>(space.f_bavail) * static_cast<qint64>(space.f_frsize) <
            FullBelowBytes)
            return FileSystemFault::Full;
    }
    // The write-ahead log and its index are made beside the file.
    if (writeDenied(folder))
        return FileSystemFault::Denied;
    // Parts that do not exist are skipped, since the -wal and -shm files are not always present.
    for (const QString& part :
         {path, path + QStringLiteral("-wal"), path + QStringLiteral("-shm")}) {
        if (QFileInfo::exists(part) && writeDenied(part))
            return FileSystemFault::Denied;
    }
    return FileSystemFault::None;
}

// Returns nothing for PostgreSQL or when the file system shows no fault, so the caller falls back
// to the driver's own code.
std::optional<StoreError> fileSystemFailure(const QString& what, const StoreLocation& location) {
    if (location.kind != StoreLocation::Kind::Sqlite)
        return std::nullopt;
    const FileSystemFault fault = fileSystemFault(location.sqlitePath);
    if (fault == FileSystemFault::None)
        return std::nullopt;
    return StoreError(kindOf(fault),
                      QStringLiteral("The scan store %1 could not %2: %3")
                          .arg(location.displayName(), what,
                               detailOf(fault, QFileInfo(location.sqlitePath).absolutePath())));
}

StoreError storeFailure(const QSqlError& error, const QString& what, const StoreLocation& location,
                        QSqlDatabase* db) {
    const QString name = location.displayName();
    const auto plain = [&](StoreError::Kind kind, const QString& detail) {
        return StoreError(
            kind, QStringLiteral("The scan store %1 could not %2: %3").arg(name, what, detail));
    };
    if (location.kind != StoreLocation::Kind::Sqlite)
        return plain(StoreError::Kind::Failed, error.text());
    bool numeric = false;
    // The low byte keeps the primary code of an extended one: 778 & 0xFF is 10, an I/O error.
    const int code = error.nativeErrorCode().toInt(&numeric) & 0xFF;
    if (!numeric)
        return plain(StoreError::Kind::Failed, error.text());
    switch (code) {
    case SqliteCorrupt:
    case SqliteNotADatabase:
        return StoreError(StoreError::Kind::Corrupt, damagedMessage(name, error.text()));
    case SqliteBusy:
    case SqliteLocked:
        // With a busy time-out of 10000 ms the message says 10 seconds.
        return plain(StoreError::Kind::Locked,
                     QStringLiteral("another program kept it locked for more than %1 seconds. "
                                    "The store was left as it was: try again when that program "
                                    "is done")
                         .arg(StoreBusyTimeoutMs / 1000));
    case SqliteFull:
        return plain(StoreError::Kind::DiskFull, detailOf(FileSystemFault::Full, QString()));
    case SqlitePerm:
    case SqliteReadOnly:
    case SqliteCantOpen:
    case SqliteIoError: {
        // A fault found on the file system wins over what the code alone would say, so a read-only
        // code on a full disk is reported as DiskFull.
        if (std::optional<StoreError> explained = fileSystemFailure(what, location))
            return *explained;
        if (code == SqliteReadOnly)
            return plain(StoreError::Kind::ReadOnly,
                         QStringLiteral("it may only be read (%1)").arg(error.text()));
        if (code == SqliteCantOpen)
            return plain(StoreError::Kind::Unreachable, error.text());
        // Only with an open connection can the file be checked; a failing quick check turns the
        // I/O error into Corrupt, otherwise it stays Failed.
        if (code == SqliteIoError && db && db->isOpen() && !passesQuickCheck(*db))
            return StoreError(StoreError::Kind::Corrupt, damagedMessage(name, error.text()));
        break;
    }
    default:
        break;
    }
    return plain(StoreError::Kind::Failed, error.text());
}

} // namespace norvane
