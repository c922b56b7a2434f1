#pragma once

// Names a store's failure for what it is. SQLite's result code comes first;
// where it is an I/O or open error, what the file system says of the store's
// file and folder decides, so that a full disk, a read-only mount or a
// folder this user may not write is never called damage. A file is called
// damaged only when SQLite says so, or when an I/O error with no such cause
// is followed by a failed integrity check.

#include "StoreError.h"
#include "StoreLocation.h"

#include <QSqlDatabase>
#include <QSqlError>

#include <optional>

namespace norvane {

// What keeps the file system from taking a write to `path`, if anything.
enum class FileSystemFault { None, Full, ReadOnly, Denied };
FileSystemFault fileSystemFault(const QString& path);

// The error that the file system explains, if it does: a full disk, a
// read-only mount, a store or folder this user may not write.
std::optional<StoreError> fileSystemFailure(const QString& what, const StoreLocation& location);

// The error to throw for `error`, met while the store tried to `what` ("record
// a scan", "be opened"). `db`, when given and open, is asked for an integrity
// check after an I/O error that the file system does not explain.
StoreError storeFailure(const QSqlError& error, const QString& what, const StoreLocation& location,
                        QSqlDatabase* db = nullptr);

QString damagedMessage(const QString& path, const QString& detail);

} // namespace norvane
