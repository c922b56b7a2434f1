#pragma once

// Why a scan store could not be opened, read or written. The message is
// meant for the user as it is; the kind lets a caller (and a test) tell a
// damaged file from a full disk, a store it may not write or cannot reach.

#include "common/AppError.h"

namespace norvane {

class StoreError : public AppError {
public:
    enum class Kind {
        Unreachable,      // no driver, no connection, no folder, refused log-on
        Corrupt,          // an SQLite file that is not a readable database
        TooNew,           // written by a newer version of the program
        Foreign,          // holds tables of another program under our names
        Failed,           // a statement failed on a working store
        DiskFull,         // the file system holding the store has no room left
        ReadOnly,         // the store is on a file system mounted read-only
        PermissionDenied, // this user may not write the store or its folder
        Locked,           // another program held the store past the busy time-out
        BadLocation,      // the configured location is not a store's URL or path
        NotThere,         // a store to read that does not exist
    };

    StoreError(Kind kind, const QString& message) : AppError(message), m_kind(kind) {}
    Kind kind() const { return m_kind; }

private:
    Kind m_kind;
};

} // namespace norvane
