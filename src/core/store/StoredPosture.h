#pragma once

// A computer's SMB posture as the store's computers table keeps it: eleven
// columns, every one NULL for a computer without a posture. Enumerations
// are kept as their numbers; a number the store holds that this version
// does not know reads as "unknown", as a value the server did not give.

#include "records/SmbPosture.h"

#include <QSqlQuery>
#include <QVariant>

#include <array>
#include <optional>

namespace norvane {

inline constexpr int StoredPostureColumnCount = 11;
// In the order postureValues() gives them and postureFromRow() reads them.
inline constexpr char StoredPostureColumns[] =
    "smb_port, smb1, smb1_signing, signing, dialect, takes_202, encryption, cipher, "
    "signing_alg, skew_s, server_guid";

std::array<QVariant, StoredPostureColumnCount>
postureValues(const std::optional<SmbPosture>& posture);
// The posture in the row's columns from `first` on.
std::optional<SmbPosture> postureFromRow(const QSqlQuery& row, int first);

} // namespace norvane
