/*
 * Maps MAC addresses to vendor names with three hash tables, one for each prefix length, keyed by
 * an address's leading 24, 28 or 36 bits. addRegistry() fills the tables from registry CSV text,
 * and load() feeds it each registry file. loadIndexed() first tries a binary copy of the tables
 * written by writeIndex(), which is taken only while registryStamp() of the files still matches
 * the stamp stored in it. vendorOf() parses a text address and searches the tables from the
 * longest prefix down.
 */
#include "MacVendors.h"

#include "common/CsvReader.h"

#include <QDataStream>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include <algorithm>

namespace norvane {

namespace {
// An address has 48 bits, and the locally-administered flag is bit 1 of its first octet.
constexpr int MacBits = 48;
constexpr int MacBytes = 6;
constexpr unsigned LocalBit = 0x02;
// These are field positions in a registry record: the assignment's hexadecimal digits and the
// organization's name.
constexpr int AssignmentField = 1;
constexpr int NameField = 2;
// The index file: its magic number ("NVMV"), its layout's version and the
// data stream's.
constexpr quint32 IndexMagic = 0x4E564D56;
constexpr quint32 IndexVersion = 1;
constexpr QDataStream::Version IndexStreamVersion = QDataStream::Qt_6_0;
// More blocks of one prefix length than the IEEE has assigned in all marks
// an index that is not ours.
constexpr quint32 MaxIndexBlocks = 1u << 20;

int hexValue(QChar c) {
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

// "00-1A-2B-3C-4D-5E" has its pairs at offsets 0, 3 through 15 and its separators at 2, 5 through
// 14, and its value is 0x001A2B3C4D5E. Separators may be mixed, and any other length is refused.
std::optional<std::uint64_t> parseMac(const QString& text) {
    // "00-11-22-33-44-55": 17 characters.
    if (text.size() != MacBytes * 3 - 1)
        return std::nullopt;
    std::uint64_t value = 0;
    for (int i = 0; i < MacBytes; ++i) {
        if (i > 0) {
            const QChar separator = text.at(i * 3 - 1);
            if (separator != QLatin1Char('-') && separator != QLatin1Char(':'))
                return std::nullopt;
        }
        const int high = hexValue(text.at(i * 3));
        const int low = hexValue(text.at(i * 3 + 1));
        if (high < 0 || low < 0)
            return std::nullopt;
        value = (value << 8) | static_cast<std::uint64_t>(high * 16 + low);
    }
    return value;
}
} // namespace

MacVendors MacVendors::load(const QString& directory) {
    MacVendors vendors;
    for (const char* name : RegistryFiles) {
        QFile file(QDir(directory).filePath(QString::fromLatin1(name)));
        // A file larger than the limit is skipped whole rather than read in part.
        if (!file.open(QIODevice::ReadOnly) || file.size() > MaxRegistryBytes)
            continue;
        vendors.addRegistry(file.read(MaxRegistryBytes));
    }
    return vendors;
}

QByteArray MacVendors::registryStamp(const QString& directory) {
    QByteArray stamp;
    QDataStream out(&stamp, QIODevice::WriteOnly);
    // The absolute path is part of the stamp, so an index made for another directory is not taken.
    out << QDir(directory).absolutePath();
    for (const char* name : RegistryFiles) {
        const QFileInfo file(QDir(directory).filePath(QString::fromLatin1(name)));
        // A missing file is stamped as absent, so a file that appears or vanishes changes the
        // stamp and the stored index is no longer taken.
        out << file.exists() << file.size() << file.lastModified().toMSecsSinceEpoch();
    }
    return stamp;
}

bool MacVendors::readIndex(const QString& indexFile, const QByteArray& stamp) {
    QFile file(indexFile);
    if (!file.open(QIODevice::ReadOnly) || file.size() > MaxRegistryBytes)
        return false;
    QDataStream in(&file);
    in.setVersion(IndexStreamVersion);
    quint32 magic = 0;
    quint32 version = 0;
    QByteArray stored;
    in >> magic >> version >> stored;
    // The magic number, layout version and stamp must all match before any table is read.
    if (in.status() != QDataStream::Ok || magic != IndexMagic || version != IndexVersion ||
        stored != stamp)
        return false;
    std::array<QHash<std::uint64_t, QString>, 3> blocks;
    for (auto& block : blocks) {
        quint32 count = 0;
        in >> count;
        // Checking the count before reserve() keeps a damaged count from asking for a huge table.
        if (in.status() != QDataStream::Ok || count > MaxIndexBlocks)
            return false;
        block.reserve(static_cast<qsizetype>(count));
        for (quint32 i = 0; i < count && in.status() == QDataStream::Ok; ++i) {
            quint64 prefix = 0;
            QString name;
            in >> prefix >> name;
            block.insert(prefix, name);
        }
    }
    // Trailing bytes or a read error reject the whole index. m_blocks is replaced only after all
    // three tables were read, so a failed read leaves it as it was.
    if (in.status() != QDataStream::Ok || !in.atEnd())
        return false;
    m_blocks = std::move(blocks);
    return true;
}

void MacVendors::writeIndex(const QString& indexFile, const QByteArray& stamp) const {
    // When the folder cannot be made, no index is written, but the tables just loaded are still
    // returned by the caller.
    if (!QDir().mkpath(QFileInfo(indexFile).absolutePath()))
        return;
    // Written whole or not at all: two programs starting at once each write
    // a complete index.
    QSaveFile file(indexFile);
    if (!file.open(QIODevice::WriteOnly))
        return;
    QDataStream out(&file);
    out.setVersion(IndexStreamVersion);
    out << IndexMagic << IndexVersion << stamp;
    for (const auto& block : m_blocks) {
        out << static_cast<quint32>(block.size());
        for (auto it = block.constBegin(); it != block.constEnd(); ++it)
            out << static_cast<quint64>(it.key()) << it.value();
    }
    // Without commit() the save file is discarded, so a failed stream leaves any earlier index in
    // place.
    if (out.status() == QDataStream::Ok)
        file.commit();
}

MacVendors MacVendors::loadIndexed(const QString& directory, const QString& indexFile) {
    const QByteArray stamp = registryStamp(directory);
    MacVendors vendors;
    // A failed read leaves `vendors` empty, and load() then replaces it.
    if (vendors.readIndex(indexFile, stamp))
        return vendors;
    vendors = load(directory);
    vendors.writeIndex(indexFile, stamp);
    return vendors;
}

const MacVendors& MacVendors::system() {
    // A function-local static is initialized once, even when first called from several threads at
    // the same time, and every call returns that one copy.
    static const MacVendors vendors =
        loadIndexed(QString::fromLatin1(RegistryDirectory),
                    QDir(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation))
                        .filePath(QStringLiteral("norvane/mac-vendors.index")));
    return vendors;
}

qsizetype MacVendors::addRegistry(const QByteArray& csv) {
    CsvReader reader(csv);
    qsizetype taken = 0;
    while (const std::optional<CsvRecord> record = reader.next()) {
        if (!record->wellFormed || record->fields.size() <= NameField)
            continue;
        const QString assignment = record->fields.at(AssignmentField).trimmed();
        const QString name = record->fields.at(NameField).trimmed();
        // Each prefix length has its own number of digits: 6, 7 or 9.
        const auto digits = assignment.size();
        const int bits = static_cast<int>(digits) * 4;
        const auto length = std::find(PrefixBits.begin(), PrefixBits.end(), bits);
        const bool hex = std::all_of(assignment.begin(), assignment.end(),
                                     [](QChar c) { return hexValue(c) >= 0; });
        if (length == PrefixBits.end() || !hex || name.isEmpty())
            continue;
        const std::uint64_t prefix = assignment.toULongLong(nullptr, 16);
        // A prefix listed twice keeps the name of the record read last.
        m_blocks.at(static_cast<std::size_t>(length - PrefixBits.begin())).insert(prefix, name);
        ++taken;
    }
    return taken;
}

std::optional<QString> MacVendors::vendorOf(const QString& macAddress) const {
    const std::optional<std::uint64_t> mac = parseMac(macAddress);
    if (!mac)
        return std::nullopt;
    // "02-00-00-00-00-01" has the first octet 0x02, so it is reported as locally administered
    // before any table is searched.
    if ((*mac >> (MacBits - 8)) & LocalBit)
        return locallyAdministered();
    // The longest prefix is tried first: for the 36-bit table the address is shifted right by 12,
    // for the 28-bit one by 20, and for the 24-bit one by 24.
    for (std::size_t i = PrefixBits.size(); i-- > 0;) {
        const auto found = m_blocks.at(i).constFind(*mac >> (MacBits - PrefixBits.at(i)));
        if (found != m_blocks.at(i).constEnd())
            return *found;
    }
    return std::nullopt;
}

} // namespace norvane
