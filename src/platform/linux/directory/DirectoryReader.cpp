/*
 * Reads the computers of an Active Directory domain. read() needs a live Kerberos ticket and a
 * valid domain name, then asks DNS for the domain's LDAP SRV records and tries up to
 * MaxControllers controllers that have an address. For each one, ControllerRead binds, reads the
 * root entry for the naming contexts, finds the NetBIOS group name, maps every computer object,
 * and reads the domain's DNS zone from the directory. All waits share one CancellableWait, and a
 * cancel at any step ends the whole read as Cancelled.
 */
#include "DirectoryReader.h"

#include "../Logging.h"
#include "CancellableWait.h"
#include "DirectoryEntry.h"
#include "DirectoryLimits.h"
#include "DnsQuestion.h"
#include "KerberosTicket.h"
#include "LdapConnection.h"
#include "network/DomainName.h"

#include <arpa/nameser.h>
#include <ldap.h>

namespace norvane::directory {

namespace {

using Outcome = DirectoryRead::Outcome;

// entryOf() looks these names up in lower case, together with the entry's dn.
const std::vector<const char*> ComputerAttributes{
    "name",
    "sAMAccountName",
    "description",
    "dNSHostName",
    "operatingSystem",
    "operatingSystemVersion",
    "userAccountControl",
    "lastLogonTimestamp",
    "objectGUID",
};

DirectoryEntry entryOf(Attributes& attributes) {
    // Each found value is moved out of the map. A missing attribute gives an empty QByteArray.
    const auto take = [&attributes](const char* name) {
        const auto found = attributes.find(QByteArray(name));
        return found == attributes.end() ? QByteArray() : std::move(found->second);
    };
    return DirectoryEntry{
        .distinguishedName = take("dn"),
        .name = take("name"),
        .samAccountName = take("samaccountname"),
        .description = take("description"),
        .dnsHostName = take("dnshostname"),
        .operatingSystem = take("operatingsystem"),
        .operatingSystemVersion = take("operatingsystemversion"),
        .userAccountControl = take("useraccountcontrol"),
        .lastLogonTimestamp = take("lastlogontimestamp"),
        .objectGuid = take("objectguid"),
    };
}

// The filter value `value` with LDAP's special characters escaped.
QByteArray escapedFilterValue(const QByteArray& value) {
    berval in{.bv_len = ber_len_t(value.size()), .bv_val = const_cast<char*>(value.constData())};
    berval out{.bv_len = 0, .bv_val = nullptr};
    // A failed escape gives an empty value rather than the unescaped one.
    if (ldap_bv2escaped_filter_value(&in, &out) != 0)
        return {};
    QByteArray escaped(out.bv_val, qsizetype(out.bv_len));
    // The escaped copy is allocated by the LDAP library, so it is freed with ber_memfree once
    // copied.
    ber_memfree(out.bv_val);
    return escaped;
}

// Reads one controller; fills `result` and says whether it is done (read,
// or cancelled) rather than worth trying the next controller.
class ControllerRead {
public:
    ControllerRead(const CancellableWait& wait, DirectoryRead& result)
        : m_connection(wait), m_result(result) {}

    bool run(const SrvTarget& target, std::uint32_t address) {
        // A failed connect or bind goes through stop(), which moves on to the next controller
        // unless the wait was cancelled.
        if (!m_connection.connectTo(target.host, address, target.port) || !m_connection.bind())
            return stop();
        qCDebug(lcDirectory) << "bound to" << target.host << "with a security layer of"
                             << m_connection.securityStrength() << "bits";
        // A base search of the empty DN reads the root entry, which names the domain's naming
        // context and the configuration's.
        const std::optional<Attributes> root =
            m_connection.readOne("", LDAP_SCOPE_BASE, "(objectClass=*)",
                                 {"defaultNamingContext", "configurationNamingContext"});
        if (!root)
            return stop();
        const QByteArray base = valueOf(*root, "defaultnamingcontext");
        if (base.isEmpty()) {
            m_result.reason = QStringLiteral("the controller names no default naming context");
            // Returns false without stop(), so the next controller is tried and this reason is
            // kept.
            return false;
        }
        m_result.group = netBiosName(base, valueOf(*root, "configurationnamingcontext"));
        if (m_connection.cancelled())
            return stop();
        // All entries share one time point, so each is judged stale against the same now.
        const DirectoryEntryMapper mapper(m_result.group, std::chrono::system_clock::now());
        // The second callback empties the computers and the left-out count gathered so far.
        const bool complete = m_connection.search(
            base, "(objectClass=computer)", ComputerAttributes, MaxComputers,
            [this, &mapper](Attributes&& attributes) {
                const DirectoryEntry entry = entryOf(attributes);
                MappedEntry mapped = mapper.map(entry);
                if (!mapped.note.isEmpty())
                    qCDebug(lcDirectory) << entry.distinguishedName << mapped.note;
                if (mapped.record)
                    m_result.computers.push_back(std::move(*mapped.record));
                else
                    ++m_result.leftOut;
            },
            [this] {
                m_result.computers.clear();
                m_result.leftOut = 0;
            });
        if (!complete)
            return stop();
        // The zone is optional. A failed zone read only leaves m_result.zone unset, so only a
        // cancel stops the read here.
        readZone(base, target.host);
        if (m_connection.cancelled())
            return stop();
        m_result.outcome = Outcome::Read;
        m_result.controller = target.host;
        return true;
    }

private:
    // The domain's zone in the domain's DNS partition, where the domain's
    // DNS servers keep it; a directory without it leaves the names to DNS.
    // So does a zone read only in part: cut at its bound, or without the
    // record of the controller it was read from (a zone the user may not
    // list reads as empty).
    void readZone(const QByteArray& base, const QString& controller) {
        DirectoryZone zone(m_result.domain);
        std::size_t nodes = 0;
        const QByteArray zoneBase =
            "DC=" + m_result.domain.toLatin1() + ",CN=MicrosoftDNS,DC=DomainDnsZones," + base;
        const bool complete = m_connection.search(
            zoneBase, "(objectClass=dnsNode)", {"name", "dnsRecord"}, MaxZoneNodes,
            [&zone, &nodes](Attributes&& attributes) {
                ++nodes;
                std::optional<std::uint32_t> address;
                // The values are keyed dnsrecord, dnsrecord#1, dnsrecord#2 and so on. The first
                // value that yields an address wins, looking at no more than MaxValuesPerAttribute
                // values and stopping at the first missing key.
                for (int i = 0; i < MaxValuesPerAttribute && !address; ++i) {
                    const auto record = attributes.find(
                        i == 0 ? QByteArray("dnsrecord") : "dnsrecord#" + QByteArray::number(i));
                    if (record == attributes.end())
                        break;
                    address = addressOfDnsRecord(record->second);
                }
                // Nodes without an address are still added and still counted.
                zone.addNode(valueOf(attributes, "name"), address);
            },
            [this, &zone, &nodes] {
                zone = DirectoryZone(m_result.domain);
                nodes = 0;
            });
        if (!complete) {
            qCDebug(lcDirectory) << "the zone" << m_result.domain
                                 << "is not read from the directory:" << m_connection.error();
            return;
        }
        // Reaching MaxZoneNodes means the search may have stopped at its bound, and a zone without
        // the controller's own name counts as read in part. Either way the zone is dropped.
        if (nodes >= MaxZoneNodes || !zone.addressOf(controller)) {
            qCDebug(lcDirectory) << "the zone" << m_result.domain << "read from the directory"
                                 << (nodes >= MaxZoneNodes ? "is cut short"
                                                           : "lacks the controller's record")
                                 << ": names are left to DNS";
            return;
        }
        qCDebug(lcDirectory) << "the zone" << m_result.domain << "holds" << zone.size()
                             << "addresses";
        m_result.zone = std::move(zone);
    }

    // Copies the value rather than moving it, unlike entryOf(), so the map stays usable.
    static QByteArray valueOf(const Attributes& attributes, const char* name) {
        const auto found = attributes.find(QByteArray(name));
        return found == attributes.end() ? QByteArray() : found->second;
    }

    // The domain's NetBIOS name from its cross-reference in the partitions
    // container; where that cannot be read, the first label of the domain.
    QString netBiosName(const QByteArray& base, const QByteArray& configuration) {
        if (!configuration.isEmpty()) {
            // Searches one level under CN=Partitions for the crossRef whose nCName is the domain's
            // base DN. base is escaped so characters such as parentheses or * cannot change the
            // filter.
            const std::optional<Attributes> crossRef = m_connection.readOne(
                "CN=Partitions," + configuration, LDAP_SCOPE_ONELEVEL,
                "(&(objectClass=crossRef)(nCName=" + escapedFilterValue(base) + "))",
                {"nETBIOSName"});
            if (crossRef) {
                const QString name = QString::fromUtf8(valueOf(*crossRef, "netbiosname"));
                if (isValidNetBiosName(name))
                    return name.toUpper();
                qCDebug(lcDirectory)
                    << "no usable NetBIOS name in the partitions container:" << name;
            }
        }
        // The fallback takes the domain's first label, cut to NetBiosNameLength and upper-cased,
        // so corp.example gives CORP.
        return m_result.domain.section(QLatin1Char('.'), 0, 0).left(NetBiosNameLength).toUpper();
    }

    // Keeps the connection's error as the reason either way. Returns true only on a cancel, which
    // ends read()'s loop over controllers.
    bool stop() {
        m_result.reason = m_connection.error();
        if (m_connection.cancelled()) {
            m_result.outcome = Outcome::Cancelled;
            return true;
        }
        return false;
    }

    LdapConnection m_connection;
    DirectoryRead& m_result;
};

} // namespace

bool isDomainName(const QString& domain) {
    return norvane::isDomainName(domain);
}

DirectoryRead DirectoryReader::read(const QString& requested) const {
    DirectoryRead result;
    const KerberosTicket ticket = defaultTicket();
    // An empty request takes the ticket's realm. Either way the name is lower-cased, so
    // CORP.EXAMPLE becomes corp.example, and even a failed ticket result names the domain.
    result.domain = (requested.isEmpty() ? ticket.realm : requested).toLower();
    if (ticket.state != KerberosTicket::State::Live) {
        result.outcome = ticket.state == KerberosTicket::State::Expired ? Outcome::TicketExpired
                                                                        : Outcome::NoTicket;
        result.reason = ticket.why;
        qCDebug(lcDirectory) << "directory not read:" << ticket.why;
        return result;
    }
    if (!isDomainName(result.domain)) {
        result.outcome = Outcome::NoDomain;
        result.reason = QStringLiteral("not a DNS domain name: %1").arg(result.domain.left(100));
        qCDebug(lcDirectory) << "directory not read:" << result.reason;
        return result;
    }

    const CancellableWait wait(m_cancelFd);
    DnsQuestion dns(wait);
    const std::optional<DnsAnswer> controllers =
        dns.ask("_ldap._tcp.dc._msdcs." + result.domain.toLatin1(), ns_t_srv);
    if (dns.cancelled()) {
        result.outcome = Outcome::Cancelled;
        return result;
    }
    if (!controllers || controllers->targets.empty()) {
        result.outcome = Outcome::NoController;
        result.reason = QStringLiteral("DNS names no domain controller of %1").arg(result.domain);
        qCDebug(lcDirectory) << "directory not read:" << result.reason;
        return result;
    }

    result.reason = QStringLiteral("no controller could be read");
    // tried counts only controllers that had an address, so hosts without one do not use up the
    // MaxControllers attempts.
    int tried = 0;
    for (const SrvTarget& target : controllers->targets) {
        if (tried == MaxControllers)
            break;
        // The SRV answer may already carry the host's address. Only if it does not is an A record
        // asked for.
        std::optional<std::uint32_t> address = addressOf(*controllers, target.host);
        if (!address) {
            const std::optional<DnsAnswer> found = dns.ask(target.host.toLatin1(), ns_t_a);
            if (dns.cancelled()) {
                result.outcome = Outcome::Cancelled;
                return result;
            }
            if (found)
                address = addressOf(*found, target.host);
        }
        if (!address) {
            qCDebug(lcDirectory) << "controller" << target.host << "has no address";
            continue;
        }
        ++tried;
        // Each attempt starts from an empty list, so a controller that failed midway leaves
        // nothing for the next.
        result.computers.clear();
        result.leftOut = 0;
        ControllerRead controller(wait, result);
        if (controller.run(target, *address))
            break;
        qCDebug(lcDirectory) << "controller" << target.host << "not read:" << result.reason;
    }
    // Only a Read keeps its computers, and cancel or failure return an empty list. A failure keeps
    // the last controller's reason, or the initial one when none was tried.
    if (result.outcome == Outcome::Read) {
        result.reason.clear();
        qCDebug(lcDirectory) << "read" << result.computers.size() << "computers of" << result.domain
                             << "(" << result.group << ") from" << result.controller << ";"
                             << result.leftOut << "left out";
    } else if (result.outcome == Outcome::Cancelled) {
        result.computers.clear();
    } else {
        result.computers.clear();
        qCDebug(lcDirectory) << "directory not read:" << result.reason;
    }
    return result;
}

} // namespace norvane::directory
