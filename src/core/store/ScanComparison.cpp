/*
 * Decides which records of two scans are the same computer or share, and what changed between
 * them. pairComputers and pairShares give each newer record the index of its older partner, or -1.
 * compareComputers and compareShares turn that pairing into new, changed and gone entries, using
 * computerFields and shareFields for the differences. newComputerRows and newShareRows keep only
 * the unpaired indexes.
 */
#include "ScanComparison.h"

#include <QHash>
#include <QtEndian>

#include <functional>

namespace norvane {

namespace {
// The first and strongest key, lower-cased so that GUIDs written in different case match. An empty
// key means unknown, and that record takes no part in the pass.
QString guidKey(const ComputerRecord& computer) {
    return computer.directory && !computer.directory->guid.isEmpty()
               ? computer.directory->guid.toLower()
               : QString();
}

// Only a globally administered MAC is a key. A randomised or all-zero MAC gives an empty key and
// so never pairs.
QString macKey(const ComputerRecord& computer) {
    return computer.mac && isGlobalMac(*computer.mac) ? macAddressText(*computer.mac) : QString();
}

// Never empty, since the backslash is always there. Both parts are upper-cased, e.g. group work
// and name pc1 give WORK\PC1.
QString nameKey(const ComputerRecord& computer) {
    return computer.group.toUpper() + QLatin1Char('\\') + computer.name.toUpper();
}

// Pairs each newer row with at most one older row: in each pass, by the
// pass's key, among the rows neither earlier pass paired. Rows whose keys
// of an earlier pass are both known (and so differ) are not paired later.
using KeyOf = std::function<QString(const ComputerRecord&)>;

std::vector<int> pairComputers(const std::vector<ComputerRecord>& older,
                               const std::vector<ComputerRecord>& newer) {
    // partner[n] is the older index paired with newer row n, or -1. olderTaken keeps an older row
    // from being paired twice across the three passes.
    std::vector<int> partner(newer.size(), -1);
    std::vector<bool> olderTaken(older.size(), false);
    const KeyOf passes[] = {guidKey, macKey, nameKey};
    for (std::size_t pass = 0; pass < std::size(passes); ++pass) {
        QMultiHash<QString, int> byKey;
        // Inserted from the last index down. QMultiHash yields a key's most recently inserted
        // value first, so the lookup below meets the lowest older index first. Taken rows and
        // empty keys are left out.
        for (int i = static_cast<int>(older.size()) - 1; i >= 0; --i) {
            const QString key = passes[pass](older[static_cast<std::size_t>(i)]);
            if (!olderTaken[static_cast<std::size_t>(i)] && !key.isEmpty())
                byKey.insert(key, i);
        }
        for (std::size_t n = 0; n < newer.size(); ++n) {
            if (partner[n] >= 0)
                continue;
            const QString key = passes[pass](newer[n]);
            if (key.isEmpty())
                continue;
            for (auto it = byKey.find(key); it != byKey.end() && it.key() == key; ++it) {
                const auto o = static_cast<std::size_t>(it.value());
                if (olderTaken[o])
                    continue;
                // Example: an older record with GUID A and MAC M, and a newer one with GUID B and
                // the same MAC M, are not paired in the MAC pass because both GUIDs are known. The
                // newer one is then new and the older one gone.
                bool distinct = false;
                for (std::size_t earlier = 0; earlier < pass; ++earlier) {
                    const QString a = passes[earlier](older[o]);
                    const QString b = passes[earlier](newer[n]);
                    distinct = distinct || (!a.isEmpty() && !b.isEmpty());
                }
                if (distinct)
                    continue;
                partner[n] = it.value();
                olderTaken[o] = true;
                break;
            }
        }
    }
    return partner;
}

void addField(std::vector<FieldChange>& fields, const char* field, const QString& before,
              const QString& after) {
    fields.push_back(FieldChange{.field = QLatin1String(field), .before = before, .after = after});
}

// The posture's settings, each where both scans learnt it: "smb1" (off to
// on: it now accepts SMB1), "signing" (required to not required), "dialects"
// (one dropped or added), "encryption". The clock skew moves on its own and
// is never a change.
void addPostureFields(std::vector<FieldChange>& fields, const SmbPosture& before,
                      const SmbPosture& after) {
    // Nothing is listed when the settings agree. Otherwise each setting is compared as the list's
    // text of its column.
    if (before.sameSettings(after))
        return;
    struct Compared {
        const char* field;
        PostureColumn column;
    };
    constexpr Compared Settings[] = {{"smb1", PostureColumn::Smb1},
                                     {"signing", PostureColumn::Signing},
                                     {"dialects", PostureColumn::Dialects},
                                     {"encryption", PostureColumn::Encryption}};
    for (const Compared& setting : Settings) {
        const QString was = postureText(before, setting.column);
        const QString now = postureText(after, setting.column);
        // An empty text means that scan did not learn the setting, which is no change.
        if (!was.isEmpty() && !now.isEmpty() && was != now)
            addField(fields, setting.field, was, now);
    }
}

std::vector<FieldChange> computerFields(const ComputerRecord& before, const ComputerRecord& after) {
    std::vector<FieldChange> fields;
    // Only case is ignored in name and group. The comment is compared exactly, so one that became
    // empty is a change.
    if (before.name.compare(after.name, Qt::CaseInsensitive) != 0)
        addField(fields, "name", before.name, after.name);
    // A missing address or MAC on either side is no change. A MAC change counts unless neither MAC
    // is global.
    if (before.address && after.address && *before.address != *after.address)
        addField(fields, "address", addressText(*before.address), addressText(*after.address));
    // Randomised (locally administered) addresses change all the time.
    if (before.mac && after.mac && *before.mac != *after.mac &&
        (isGlobalMac(*before.mac) || isGlobalMac(*after.mac)))
        addField(fields, "mac", macAddressText(*before.mac), macAddressText(*after.mac));
    if (before.group.compare(after.group, Qt::CaseInsensitive) != 0)
        addField(fields, "group", before.group, after.group);
    if (before.comment != after.comment)
        addField(fields, "comment", before.comment, after.comment);
    // The OS compares as its display text, and only when both scans have one; the posture only
    // when both have it.
    const QString osBefore = operatingSystemText(before);
    const QString osAfter = operatingSystemText(after);
    if (!osBefore.isEmpty() && !osAfter.isEmpty() && osBefore != osAfter)
        addField(fields, "os", osBefore, osAfter);
    if (before.posture && after.posture)
        addPostureFields(fields, *before.posture, *after.posture);
    return fields;
}

QString shareKey(const ShareRecord& share) {
    // Same shape as nameKey, e.g. computer pc1 and share docs give PC1\DOCS.
    return share.computer.toUpper() + QLatin1Char('\\') + share.name.toUpper();
}

QString shareKindText(ShareKind kind) {
    return kind == ShareKind::Printer ? QStringLiteral("printer") : QStringLiteral("disk");
}

// Pairs each newer share with the first unpaired older one of the same
// computer and name.
std::vector<int> pairShares(const std::vector<ShareRecord>& older,
                            const std::vector<ShareRecord>& newer) {
    QMultiHash<QString, int> olderByKey;
    // Inserted in reverse, as in pairComputers, so each key's values come out in ascending older
    // index and the first unpaired one is taken.
    for (int i = static_cast<int>(older.size()) - 1; i >= 0; --i)
        olderByKey.insert(shareKey(older[static_cast<std::size_t>(i)]), i);
    std::vector<bool> olderTaken(older.size(), false);
    std::vector<int> partner(newer.size(), -1);
    for (std::size_t n = 0; n < newer.size(); ++n) {
        const QString key = shareKey(newer[n]);
        for (auto it = olderByKey.find(key); it != olderByKey.end() && it.key() == key; ++it) {
            if (olderTaken[static_cast<std::size_t>(it.value())])
                continue;
            partner[n] = it.value();
            olderTaken[static_cast<std::size_t>(it.value())] = true;
            break;
        }
    }
    return partner;
}

std::vector<std::size_t> unpaired(const std::vector<int>& partner) {
    std::vector<std::size_t> rows;
    for (std::size_t n = 0; n < partner.size(); ++n) {
        if (partner[n] < 0)
            rows.push_back(n);
    }
    return rows;
}

std::vector<FieldChange> shareFields(const ShareRecord& before, const ShareRecord& after) {
    std::vector<FieldChange> fields;
    if (before.kind != after.kind)
        addField(fields, "kind", shareKindText(before.kind), shareKindText(after.kind));
    if (before.group.compare(after.group, Qt::CaseInsensitive) != 0)
        addField(fields, "group", before.group, after.group);
    if (before.comment != after.comment)
        addField(fields, "comment", before.comment, after.comment);
    return fields;
}
} // namespace

bool isGlobalMac(const MacAddress& mac) {
    // Bit 0x01 marks a group address and 0x02 a locally administered one. A first octet of 0x02 or
    // 0x01 gives false; 0x00 goes on to the all-zero test.
    if ((mac[0] & 0x03) != 0)
        return false;
    for (std::uint8_t octet : mac) {
        if (octet != 0)
            return true;
    }
    return false;
}

QString addressText(std::uint32_t address) {
    // The stored value is in network order. After conversion the first octet is the high byte,
    // e.g. host value 0x0A000001 prints as 10.0.0.1.
    const std::uint32_t host = qFromBigEndian(address);
    return QStringLiteral("%1.%2.%3.%4")
        .arg(host >> 24)
        .arg((host >> 16) & 0xFF)
        .arg((host >> 8) & 0xFF)
        .arg(host & 0xFF);
}

QString macAddressText(const MacAddress& mac) {
    // Two upper-case hex digits per octet, high nibble first, joined by hyphens. Six octets make
    // the 17 characters reserved, e.g. 0x5E gives 5E.
    static constexpr char Digits[] = "0123456789ABCDEF";
    QString text;
    text.reserve(17);
    for (std::size_t i = 0; i < mac.size(); ++i) {
        if (i > 0)
            text += QLatin1Char('-');
        text += QLatin1Char(Digits[mac[i] >> 4]);
        text += QLatin1Char(Digits[mac[i] & 0x0F]);
    }
    return text;
}

std::vector<ComputerChange> compareComputers(const std::vector<ComputerRecord>& older,
                                             const std::vector<ComputerRecord>& newer,
                                             bool newerComplete, NotLookedFor* notLookedFor) {
    // The union of the sources that found any newer computer. A source missing from it counts as
    // not read by the newer scan.
    FoundBySet read;
    for (const ComputerRecord& computer : newer)
        read |= computer.foundBy;
    const std::vector<int> partner = pairComputers(older, newer);
    std::vector<bool> olderSeen(older.size(), false);
    std::vector<ComputerChange> changes;
    for (std::size_t n = 0; n < newer.size(); ++n) {
        if (partner[n] < 0) {
            // An unpaired newer computer is new. A paired one is listed only when some field
            // differs.
            changes.push_back(ComputerChange{
                .kind = ChangeKind::New, .before = std::nullopt, .after = newer[n], .fields = {}});
            continue;
        }
        const ComputerRecord& before = older[static_cast<std::size_t>(partner[n])];
        olderSeen[static_cast<std::size_t>(partner[n])] = true;
        std::vector<FieldChange> fields = computerFields(before, newer[n]);
        if (!fields.empty())
            changes.push_back(ComputerChange{.kind = ChangeKind::Changed,
                                             .before = before,
                                             .after = newer[n],
                                             .fields = std::move(fields)});
    }
    // Gone is reported only for a complete newer scan. Those entries come after all new and
    // changed ones, in the older scan's order.
    if (newerComplete) {
        for (std::size_t o = 0; o < older.size(); ++o) {
            if (olderSeen[o])
                continue;
            // These are the sources that found this older computer but none in the newer scan.
            // E.g. found-by bits 0b011 against read 0b001 leave 0b010, so the computer is counted
            // as not looked for rather than gone. The counts add to what notLookedFor already
            // holds.
            const auto unread = static_cast<std::uint8_t>(older[o].foundBy.bits() & ~read.bits());
            if (unread != 0) {
                if (notLookedFor) {
                    ++notLookedFor->computers;
                    notLookedFor->sources |= FoundBySet::fromBits(unread);
                }
                continue;
            }
            changes.push_back(ComputerChange{
                .kind = ChangeKind::Gone, .before = older[o], .after = std::nullopt, .fields = {}});
        }
    }
    return changes;
}

std::vector<std::size_t> newComputerRows(const std::vector<ComputerRecord>& older,
                                         const std::vector<ComputerRecord>& newer) {
    // Pairs the same way compareComputers does, so the rows marked new are exactly the records it
    // reports as new.
    return unpaired(pairComputers(older, newer));
}

std::vector<std::size_t> newShareRows(const std::vector<ShareRecord>& older,
                                      const std::vector<ShareRecord>& newer) {
    return unpaired(pairShares(older, newer));
}

std::vector<ShareChange> compareShares(const std::vector<ShareRecord>& older,
                                       const std::vector<ShareRecord>& newer, bool newerComplete) {
    // Shares have a single key, so a share whose computer or name changed shows as new. It also
    // shows as gone when the newer scan is complete.
    const std::vector<int> partner = pairShares(older, newer);
    std::vector<bool> olderSeen(older.size(), false);
    std::vector<ShareChange> changes;
    for (std::size_t n = 0; n < newer.size(); ++n) {
        const ShareRecord& share = newer[n];
        if (partner[n] < 0) {
            changes.push_back(ShareChange{
                .kind = ChangeKind::New, .before = std::nullopt, .after = share, .fields = {}});
            continue;
        }
        const ShareRecord& before = older[static_cast<std::size_t>(partner[n])];
        olderSeen[static_cast<std::size_t>(partner[n])] = true;
        std::vector<FieldChange> fields = shareFields(before, share);
        if (!fields.empty())
            changes.push_back(ShareChange{.kind = ChangeKind::Changed,
                                          .before = before,
                                          .after = share,
                                          .fields = std::move(fields)});
    }
    if (newerComplete) {
        for (std::size_t o = 0; o < older.size(); ++o) {
            if (!olderSeen[o])
                changes.push_back(ShareChange{.kind = ChangeKind::Gone,
                                              .before = older[o],
                                              .after = std::nullopt,
                                              .fields = {}});
        }
    }
    return changes;
}

} // namespace norvane
