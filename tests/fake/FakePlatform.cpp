/*
 * Stands in for the network platform in tests, backed by scripted containers (the provider level,
 * its domains and their computers), name and adapter tables, queued echo results and SMB postures.
 * Each call builds a one-line description for record, and keep stores such lines when recordCalls
 * is set and passes them to onCall, so tests can check both the order and the arguments of calls.
 * Enumeration follows openEnum, then enumResource, then closeEnum, with open handles held in
 * m_open. Listings that prepareListing or listAhead make ready beforehand are used up by the next
 * openEnum of the same container. The call log, open handles, ready listings, current log-on and
 * the abandoned and discovery flags are shared under m_mutex, and delay waits on
 * m_abandonedChanged until abandonLookups or stopDiscovery wakes it.
 */
#include "FakePlatform.h"

#include "platform/EnumBatch.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cstdio>
#include <cstring>
#include <thread>

namespace norvane::test {

namespace {
// Gives "<null>" for no container, "<provider:NAME>" for a record without a remote name and
// otherwise the remote name; the same text appears in call lines and keys the ready and
// listed-ahead maps.
std::string describe(const NetResource* container) {
    if (container == nullptr)
        return "<null>";
    if (!container->remoteName)
        return "<provider:" + container->provider.value_or("") + ">";
    return *container->remoteName;
}
} // namespace

// Keeps the first 15 bytes as they are and shows the 16th as "\0" when it is zero, "\?" otherwise,
// so ALPHA padded with ten spaces prints as "ALPHA          \0".
std::string callNameText(const std::uint8_t* callname) {
    std::string text(reinterpret_cast<const char*>(callname), 15);
    text += callname[15] == 0 ? "\\0" : "\\?";
    return text;
}

// Puts the domain record in the provider list and returns the domain's container, so tests can set
// openError or enumError on it directly.
FakePlatform::Container& FakePlatform::addDomain(const std::string& name) {
    NetResource domain;
    domain.scope = RESOURCE_GLOBALNET;
    domain.displayType = RESOURCEDISPLAYTYPE_DOMAIN;
    domain.usage = RESOURCEUSAGE_CONTAINER;
    domain.remoteName = name;
    domain.provider = providerName;
    provider.records.push_back(domain);
    return containers[name];
}

// The returned container is keyed by the computer's remote name; shares and errors for that
// computer go there.
FakePlatform::Container& FakePlatform::addComputer(const std::string& domain,
                                                   const std::string& remoteName,
                                                   std::optional<std::string> comment) {
    NetResource computer;
    computer.scope = RESOURCE_GLOBALNET;
    computer.displayType = RESOURCEDISPLAYTYPE_SERVER;
    computer.usage = RESOURCEUSAGE_CONTAINER;
    computer.remoteName = remoteName;
    computer.comment = std::move(comment);
    computer.provider = providerName;
    containers[domain].records.push_back(computer);
    return containers[remoteName];
}

void FakePlatform::addShare(const std::string& computerRemoteName,
                            const std::string& shareRemoteName, DWORD type,
                            std::optional<std::string> comment) {
    NetResource share;
    share.scope = RESOURCE_GLOBALNET;
    share.type = type;
    share.displayType = RESOURCEDISPLAYTYPE_SHARE;
    share.usage = RESOURCEUSAGE_CONNECTABLE;
    share.remoteName = shareRemoteName;
    share.comment = std::move(comment);
    share.provider = providerName;
    containers[computerRemoteName].records.push_back(share);
}

std::uint32_t FakePlatform::address(const std::string& dotted) {
    return inetAddr(dotted.c_str());
}

// Both tables use the same host name; a test can erase the adapter entry afterwards to get a
// computer that resolves but does not answer.
void FakePlatform::addHost(const std::string& hostName, const std::string& dotted,
                           std::array<std::uint8_t, 6> mac) {
    addresses[hostName] = address(dotted);
    adapters[hostName] = mac;
}

std::vector<std::string> FakePlatform::calls() const {
    std::lock_guard lock(m_mutex);
    return m_calls;
}

std::size_t FakePlatform::openHandles() const {
    std::lock_guard lock(m_mutex);
    return m_open.size();
}

int FakePlatform::failedLogOns(const std::string& computerRemoteName) const {
    std::lock_guard lock(m_mutex);
    const auto found = m_failedLogOns.find(computerRemoteName);
    return found != m_failedLogOns.end() ? found->second : 0;
}

void FakePlatform::clearCalls() {
    std::lock_guard lock(m_mutex);
    m_calls.clear();
}

void FakePlatform::keep(const std::string& line) {
    if (recordCalls) {
        std::lock_guard lock(m_mutex);
        m_calls.push_back(line);
    }
    if (onCall)
        onCall(line);
}

// Returns false only when lookups were abandoned, and callers then report a timeout; a total of
// zero or less never waits.
bool FakePlatform::delay(std::chrono::milliseconds base, const std::string& subject) {
    const auto total = base + (extraDelay ? extraDelay(subject) : std::chrono::milliseconds(0));
    if (total.count() <= 0)
        return !m_abandoned;
    // Waits for the provider level also end early once stopDiscovery is called.
    const bool roundWait = subject.starts_with("<provider:");
    std::unique_lock lock(m_mutex);
    m_abandonedChanged.wait_for(
        lock, total, [&] { return m_abandoned.load() || (roundWait && m_discoveryStopped); });
    return !m_abandoned;
}

void FakePlatform::prepareListingsAhead(std::size_t count) {
    record([&] { return "prepareListingsAhead(" + std::to_string(count) + ")"; });
}

// The ready mark is set only if the delay was not abandoned; openEnum removes it and the first
// enumResource then skips its delay.
void FakePlatform::prepareListing(const NetResource& computer) {
    const std::string container = describe(&computer);
    record([&] { return std::string("prepareListing(" + container + ")"); });
    if (!delay(enumDelay, container))
        return;
    std::lock_guard lock(m_mutex);
    m_prepared.insert(container);
}

DWORD FakePlatform::listAhead(const NetResource& computer, const LogOnAhead& logOnAhead) {
    prepareListing(computer);
    // An empty outer value means no log-on is known yet, so nothing is listed ahead; an empty
    // inner value means listing without credentials.
    const std::optional<std::optional<Credentials>> known = logOnAhead();
    if (!known)
        return win::NoError;
    const std::optional<Credentials>& logOn = *known;
    const std::string container = describe(&computer);
    record([&] {
        return "listAhead(" + container + "," + (logOn ? logOn->user : std::string("<none>")) + ")";
    });
    const auto found =
        computer.remoteName ? containers.find(*computer.remoteName) : containers.end();
    // Containers that are unknown or cannot be opened report no error here, leaving the failure to
    // the later openEnum.
    if (found == containers.end() || found->second.openError != 0)
        return win::NoError;
    if (!delay(enumDelay, container))
        return win::Timeout;
    const Container& source = found->second;
    std::lock_guard lock(m_mutex);
    DWORD result = source.enumError;
    if (source.onlyUser && result == 0)
        result = logOnResult(*computer.remoteName, source, logOn);
    // openEnum uses this result only for a share listing made under the same log-on.
    m_listedAhead[container] = AheadListing{.logOn = logOn, .result = result};
    return result;
}

void FakePlatform::setGroupReadAhead(GroupReadAhead listener) {
    std::lock_guard lock(m_mutex);
    m_groupReadAhead = std::move(listener);
}

// Fires only on the first read of a provider-level handle; the listener is copied under the lock
// and called outside it, once for each provider group that has an entry in groupsReadAhead, in
// provider order.
void FakePlatform::tellGroupsReadAhead(EnumHandle handle) {
    GroupReadAhead listener;
    {
        std::lock_guard lock(m_mutex);
        const auto found = m_open.find(handle);
        if (found == m_open.end() || !found->second.first ||
            !found->second.container.starts_with("<provider:"))
            return;
        listener = m_groupReadAhead;
    }
    if (!listener)
        return;
    for (const NetResource& group : provider.records) {
        const auto ahead =
            group.remoteName ? groupsReadAhead.find(*group.remoteName) : groupsReadAhead.end();
        if (ahead == groupsReadAhead.end())
            continue;
        record([&] {
            return "groupReadAhead(" + ahead->first + "," + std::to_string(ahead->second.size()) +
                   ")";
        });
        listener(ahead->first, ahead->second);
    }
}

// Wakes every waiting delay so it returns false at once; resumeLookups only clears the flag, since
// nothing is waiting on a false value.
void FakePlatform::abandonLookups() {
    {
        std::lock_guard lock(m_mutex);
        m_abandoned = true;
    }
    m_abandonedChanged.notify_all();
}

void FakePlatform::resumeLookups() {
    std::lock_guard lock(m_mutex);
    m_abandoned = false;
}

void FakePlatform::stopDiscovery() {
    {
        std::lock_guard lock(m_mutex);
        m_discoveryStopped = true;
    }
    m_abandonedChanged.notify_all();
}

// Sets the last error as well as returning the code, as callers of the real functions expect both.
DWORD FakePlatform::fail(DWORD code) {
    setLastError(code);
    return code;
}

DWORD FakePlatform::getProviderName(DWORD netType, char* buffer, DWORD* bufferSize) {
    record([&] {
        return std::string("getProviderName(" + std::to_string(netType) + "," +
                           std::to_string(*bufferSize) + ")");
    });
    if (providerNameResult != 0)
        return fail(providerNameResult);
    // The size counts the terminating zero; on a short buffer the needed size is written back with
    // MoreData.
    if (providerName.size() + 1 > *bufferSize) {
        *bufferSize = static_cast<DWORD>(providerName.size() + 1);
        return fail(win::MoreData);
    }
    std::memcpy(buffer, providerName.c_str(), providerName.size() + 1);
    return 0;
}

DWORD FakePlatform::openEnum(DWORD scope, DWORD type, DWORD usage, const NetResource* container,
                             EnumHandle* handle) {
    record([&] {
        return std::string("openEnum(" + std::to_string(scope) + "," + std::to_string(type) + "," +
                           std::to_string(usage) + "," + describe(container) + ")");
    });
    // A provider-level container matches only this fake's provider name, any other container
    // matches by remote name, and anything else fails with BadNetPath.
    const Container* source = nullptr;
    if (container != nullptr && !container->remoteName) {
        if (container->provider == providerName)
            source = &provider;
    } else if (container != nullptr) {
        auto found = containers.find(*container->remoteName);
        if (found != containers.end())
            source = &found->second;
    }
    if (source == nullptr)
        return fail(win::BadNetPath);
    if (source->openError != 0)
        return fail(source->openError);
    OpenEnum open;
    open.container = describe(container);
    {
        std::lock_guard lock(m_mutex);
        // Opening the provider starts a new discovery round, so provider waits run again after an
        // earlier stopDiscovery.
        if (source == &provider)
            m_discoveryStopped = false;
        open.prepared = m_prepared.erase(open.container) == 1;
        open.enumError = source->enumError;
        const auto ahead = m_listedAhead.find(open.container);
        // A listing made ahead counts only for shares and only if the log-on now set equals the
        // one it was made with; then its result replaces enumError and the read skips its delay.
        // The entry is dropped in either case.
        if (usage == RESOURCEUSAGE_CONNECTABLE && ahead != m_listedAhead.end() &&
            ahead->second.logOn == m_logOn) {
            open.enumError = ahead->second.result;
            open.prepared = true;
        } else if (usage == RESOURCEUSAGE_CONNECTABLE && source->onlyUser && open.enumError == 0) {
            open.enumError = logOnResult(*container->remoteName, *source, m_logOn);
        }
        if (ahead != m_listedAhead.end())
            m_listedAhead.erase(ahead);
    }
    for (const NetResource& record : source->records) {
        // A computer's shares are listed by type; containers list everything.
        if (usage == RESOURCEUSAGE_CONNECTABLE && type != RESOURCETYPE_ANY && record.type != type)
            continue;
        open.records.push_back(record);
    }
    std::lock_guard lock(m_mutex);
    *handle = m_nextHandle++;
    m_open.emplace(*handle, std::move(open));
    return 0;
}

DWORD FakePlatform::enumResource(EnumHandle handle, DWORD* count, std::vector<NetResource>* batch,
                                 DWORD* bufferSize) {
    record([&] {
        return std::string("enumResource(#" + std::to_string(handle) + "," +
                           std::to_string(*count) + "," + std::to_string(*bufferSize) + ")");
    });
    std::string container;
    bool prepared = false;
    {
        std::lock_guard lock(m_mutex);
        auto found = m_open.find(handle);
        if (found == m_open.end())
            return fail(win::InvalidHandle);
        container = found->second.container;
        prepared = found->second.prepared;
    }
    // The lock is released for the delay, so the handle is looked up again afterwards in case it
    // was closed meanwhile.
    if (!prepared && !delay(enumDelay, container))
        return fail(win::Timeout);
    tellGroupsReadAhead(handle);
    std::lock_guard lock(m_mutex);
    auto found = m_open.find(handle);
    if (found == m_open.end())
        return fail(win::InvalidHandle);
    OpenEnum& open = found->second;
    // A scripted enumeration error is returned only on the first read; later reads go on to the
    // batches.
    if (open.first && open.enumError != 0) {
        open.first = false;
        return fail(open.enumError);
    }
    open.first = false;
    // takeBatch hands out records from the cursor within count and bufferSize; any non-zero result
    // also sets the last error.
    const DWORD result = takeBatch(open.records, open.cursor, count, batch, bufferSize);
    if (result != 0)
        return fail(result);
    return 0;
}

DWORD FakePlatform::closeEnum(EnumHandle handle) {
    record([&] { return std::string("closeEnum(#" + std::to_string(handle) + ")"); });
    std::lock_guard lock(m_mutex);
    // Closing an unknown or already closed handle yields InvalidHandle.
    return m_open.erase(handle) == 1 ? 0 : win::InvalidHandle;
}

void FakePlatform::setLogOn(const std::optional<Credentials>& credentials) {
    record([&] {
        return std::string(
            "setLogOn(" +
            (credentials ? credentials->domain + "\\" + credentials->user : std::string("<none>")) +
            ")");
    });
    std::lock_guard lock(m_mutex);
    m_logOn = credentials;
}

// Without a log-on, or with an anonymous one, access needs both kerberosTicket and a computer that
// accepts tickets; a wrong user counts a failure for that computer, which failedLogOns reports.
DWORD FakePlatform::logOnResult(const std::string& name, const Container& computer,
                                const std::optional<Credentials>& logOn) {
    if (!logOn || logOn->anonymous())
        return kerberosTicket && computer.acceptsTicket ? win::NoError : win::AccessDenied;
    if (*logOn == *computer.onlyUser)
        return win::NoError;
    ++m_failedLogOns[name];
    return win::LogonFailure;
}

std::uint8_t FakePlatform::netbios(Ncb& ncb) {
    switch (ncb.command) {
    case NCBENUM: {
        record([&] {
            return std::string("netbios(NCBENUM,length=" + std::to_string(ncb.length) + ")");
        });
        // Writes the adapter count followed by the adapter numbers, capped at length minus one so
        // the count byte fits.
        if (enumRetcode == NRC_GOODRET && ncb.buffer != nullptr && ncb.length > 0) {
            const std::size_t n = std::min<std::size_t>(lanas.size(), ncb.length - 1u);
            ncb.buffer[0] = static_cast<std::uint8_t>(n);
            for (std::size_t i = 0; i < n; ++i)
                ncb.buffer[1 + i] = lanas[i];
        }
        return ncb.retcode = enumRetcode;
    }
    case NCBRESET:
        record([&] {
            return std::string("netbios(NCBRESET,lana=" + std::to_string(ncb.lanaNum) + ")");
        });
        return ncb.retcode = resetRetcode;
    case NCBASTAT: {
        record([&] {
            return std::string("netbios(NCBASTAT,lana=" + std::to_string(ncb.lanaNum) +
                               ",callname=" + callNameText(ncb.callname) +
                               ",length=" + std::to_string(ncb.length) + ")");
        });
        // The padded call name is trimmed of trailing spaces before it is used as the adapters
        // key.
        std::string name(reinterpret_cast<const char*>(ncb.callname), 15);
        name.erase(name.find_last_not_of(' ') + 1);
        // As on a real system, only an enumerated adapter carries a query.
        if (std::find(lanas.begin(), lanas.end(), ncb.lanaNum) == lanas.end())
            return ncb.retcode = NRC_BRIDGE;
        if (!delay(lookupDelay, name))
            return ncb.retcode = NRC_CMDTMO;
        auto found = adapters.find(name);
        // An unknown name or a buffer under six bytes gives adapterFailure; otherwise the six
        // address bytes are copied.
        if (found == adapters.end() || ncb.buffer == nullptr || ncb.length < 6)
            return ncb.retcode = adapterFailure;
        std::memcpy(ncb.buffer, found->second.data(), 6);
        return ncb.retcode = NRC_GOODRET;
    }
    default:
        record([&] { return std::string("netbios(" + std::to_string(ncb.command) + ")"); });
        return ncb.retcode = NRC_ILLCMD;
    }
}

int FakePlatform::wsaStartup(std::uint16_t version) {
    char text[8];
    // The version is logged as four upper-case hex digits, for example "0x0202".
    std::snprintf(text, sizeof text, "0x%04X", version);
    record([&] { return std::string(std::string("wsaStartup(") + text + ")"); });
    return wsaStartupResult;
}

int FakePlatform::wsaCleanup() {
    record([&] { return std::string("wsaCleanup()"); });
    return 0;
}

std::optional<std::uint32_t> FakePlatform::getHostByName(const char* name) {
    record([&] { return std::string(std::string("getHostByName(") + name + ")"); });
    // An abandoned lookup returns nothing, just like an unknown name.
    if (!delay(lookupDelay, name))
        return std::nullopt;
    auto found = addresses.find(name);
    if (found == addresses.end())
        return std::nullopt;
    return found->second;
}

IcmpHandle FakePlatform::icmpCreateFile() {
    record([&] { return std::string("icmpCreateFile()"); });
    if (!icmpAvailable)
        return InvalidIcmpHandle;
    return m_nextIcmp++;
}

bool FakePlatform::icmpCloseHandle(IcmpHandle handle) {
    record([&] { return std::string("icmpCloseHandle(" + std::to_string(handle) + ")"); });
    return handle != InvalidIcmpHandle;
}

DWORD FakePlatform::icmpSendEcho(IcmpHandle handle, std::uint32_t destination, const void* data,
                                 std::uint16_t dataSize, const IpOptionInformation* options,
                                 void* replyBuffer, DWORD replySize, DWORD timeoutMs) {
    // The log shows the first data byte in hex, or "-" when no data is sent.
    char fill[8] = "-";
    if (dataSize > 0)
        std::snprintf(fill, sizeof fill, "%02X", *static_cast<const unsigned char*>(data));
    record([&] {
        return std::string("icmpSendEcho(" + std::to_string(handle) + "," + inetNtoa(destination) +
                           ",size=" + std::to_string(dataSize) +
                           ",ttl=" + std::to_string(options ? options->ttl : 0) +
                           ",tos=" + std::to_string(options ? options->tos : 0) +
                           ",flags=" + std::to_string(options ? options->flags : 0) +
                           ",reply=" + std::to_string(replySize) +
                           ",timeout=" + std::to_string(timeoutMs) + ",fill=" + fill + ")");
    });
    EchoResult result;
    {
        std::lock_guard lock(m_mutex);
        // Scripted results are used in queue order; when the queue is empty the echo times out.
        if (echoes.empty()) {
            result.status = IP_REQ_TIMED_OUT;
        } else {
            result = echoes.front();
            echoes.pop_front();
        }
    }
    if (result.delay.count() > 0)
        std::this_thread::sleep_for(result.delay);
    if (result.status != IP_SUCCESS) {
        setLastError(result.status);
        return 0;
    }
    // The reply buffer must hold the reply header plus the echoed data.
    if (replySize < IcmpEchoReplySize + dataSize) {
        setLastError(IP_BUF_TOO_SMALL);
        return 0;
    }
    IcmpEchoReply reply{};
    // An empty source means the reply comes from the destination itself; a negative data size
    // echoes the size that was sent.
    reply.address = result.from.empty() ? destination : address(result.from);
    reply.status = IP_SUCCESS;
    reply.roundTripTime = result.roundTripTime;
    reply.dataSize = static_cast<std::uint16_t>(result.dataSize < 0 ? dataSize : result.dataSize);
    reply.dataOffset = IcmpEchoReplySize;
    reply.options.ttl = result.ttl;
    std::memcpy(replyBuffer, &reply, sizeof reply);
    std::memcpy(static_cast<unsigned char*>(replyBuffer) + IcmpEchoReplySize, data, dataSize);
    return 1;
}

std::optional<SmbPosture> FakePlatform::smbPosture(std::uint32_t address) {
    // The delay is keyed by the dotted address; an abandoned wait or an address with no entry
    // gives no posture.
    if (!delay(postureDelay, NetworkPlatform::inetNtoa(address)))
        return std::nullopt;
    const std::lock_guard lock(m_mutex);
    if (const auto known = postures.find(address); known != postures.end())
        return known->second;
    return std::nullopt;
}

// Scripted facts win; any other computer gets the platform's default facts.
ComputerRecord FakePlatform::knownFacts(const std::string& computer) {
    const std::lock_guard lock(m_mutex);
    if (const auto known = facts.find(computer); known != facts.end())
        return known->second;
    return NetworkPlatform::knownFacts(computer);
}

} // namespace norvane::test
