/*
 * Runs one discovery round across every source and merges what they find. The constructor routes
 * each source's per-host reports into found(), which screens them before passing them to the hook.
 * start() clears the last round and starts each source. hosts() and shortfalls() call collect()
 * under m_roundMutex; it waits for each source's results, admits them and unites them by name.
 * m_foundMutex guards the hook and per-round screening state that sources' threads read.
 * m_hostsMutex guards the collected results, so knownHosts(), knownHost() and askedNodeStatus()
 * never wait for a round.
 */
#include "DiscoveryRound.h"

#include "discovery/DiscoveryAdmission.h"
#include "discovery/DiscoveryMerge.h"
#include "linux/Logging.h"
#include "platform/NetworkPlatform.h"

#include <algorithm>

namespace norvane {

namespace {
// A name claimed at two addresses, on the categories of both sources.
void logContest(const ContestedClaim& claim) {
    const auto log = [&](const QLoggingCategory& category) {
        // A heldAt of 0 gets the short line naming only the second address; otherwise both
        // addresses are logged and the host counts as reached by its name alone.
        if (claim.heldAt == 0)
            qCDebug(category) << QString::fromStdString(claim.name) << "also claimed at"
                              << NetworkPlatform::inetNtoa(claim.claimedAt).c_str();
        else
            qCDebug(category) << QString::fromStdString(claim.name) << "claimed at"
                              << NetworkPlatform::inetNtoa(claim.heldAt).c_str() << "and"
                              << NetworkPlatform::inetNtoa(claim.claimedAt).c_str()
                              << ": reached by the name service alone, at neither address";
    };
    const QLoggingCategory& first = discoveryCategory(claim.heldBy);
    const QLoggingCategory& second = discoveryCategory(claim.claimedBy);
    log(first);
    // Both sources may map to one category (compared by address); the claim is then logged once,
    // not twice.
    if (&second != &first)
        log(second);
}
} // namespace

DiscoveryRound::DiscoveryRound(DiscoverySources sources) : m_sources(std::move(sources)) {
    for (const auto& source : m_sources)
        source->setHostFound([this](const DiscoveredHost& host) { found(host); });
}

DiscoveryRound::~DiscoveryRound() {
    cancel();
    // The rounds' threads end with their sources, while what they report
    // to is still here.
    m_sources.clear();
}

bool DiscoveryRound::running() const {
    return std::any_of(m_sources.begin(), m_sources.end(),
                       [](const auto& source) { return source->roundRunning(); });
}

void DiscoveryRound::setHostFound(DiscoverySource::HostFound hostFound) {
    const std::lock_guard lock(m_foundMutex);
    m_hostFound = std::move(hostFound);
}

void DiscoveryRound::found(const DiscoveredHost& host) {
    const std::lock_guard lock(m_foundMutex);
    // m_toldInRound is one counter for all sources, so once MaxHostsPerSourceRound hosts are told,
    // later reports from every source are dropped until the next start().
    if (!m_hostFound || m_toldInRound >= MaxHostsPerSourceRound)
        return;
    // The checks the round's results get, host by host; the round's end
    // settles which of the hosts told stand.
    if (admitHosts(std::span(&host, 1), m_subnets, 1).admitted.empty())
        return;
    // One answering address stands for one computer, as in the results: a
    // device answering under many names is asked about once.
    if (host.reach == HostReach::AnsweredFrom && !m_addressesTold.insert(host.address).second)
        return;
    // Counted only after the checks, so refused or repeated hosts do not use up the cap.
    ++m_toldInRound;
    m_hostFound(host);
}

void DiscoveryRound::cancel() {
    for (const auto& source : m_sources)
        source->cancel();
}

void DiscoveryRound::start(const std::vector<Adapter>& adapters, const SourceOptions& options) {
    const std::lock_guard lock(m_roundMutex);
    {
        const std::lock_guard hostsLock(m_hostsMutex);
        m_hosts.clear();
        m_shortfalls.clear();
        m_byName.clear();
    }
    // The next hosts() or shortfalls() then collects afresh; starting as true is what makes
    // hosts() return empty before any round.
    m_collected = false;
    {
        const std::lock_guard foundLock(m_foundMutex);
        m_subnets.clear();
        for (const Adapter& adapter : adapters)
            m_subnets.push_back({adapter.address & adapter.netmask, adapter.netmask});
        m_toldInRound = 0;
        m_addressesTold.clear();
    }
    // Sources start only after the screening state is reset, so their first found() calls check
    // against this round's subnets and counters.
    for (const auto& source : m_sources) {
        source->configure(options);
        source->start(adapters);
    }
}

std::vector<DiscoveredHost> DiscoveryRound::hosts() {
    {
        const std::lock_guard lock(m_roundMutex);
        collect();
    }
    return knownHosts();
}

std::vector<std::string> DiscoveryRound::shortfalls() {
    const std::lock_guard lock(m_roundMutex);
    collect();
    const std::lock_guard hostsLock(m_hostsMutex);
    return m_shortfalls;
}

void DiscoveryRound::collect() {
    // Collects once per round; later calls keep the stored results without asking the sources
    // again.
    if (!m_collected) {
        std::vector<std::vector<DiscoveredHost>> found;
        std::vector<std::string> shortfalls;
        for (const auto& source : m_sources) {
            const std::vector<DiscoveredHost> results = source->results();
            // shortfall() is read after results(), as DiscoverySource requires.
            if (std::optional<std::string> shortfall = source->shortfall())
                shortfalls.push_back(std::move(*shortfall));
            std::vector<Subnet> subnets;
            {
                const std::lock_guard foundLock(m_foundMutex);
                subnets = m_subnets;
            }
            // Each source is capped by its own maxHostsPerRound(), not by a shared total.
            Admission admission = admitHosts(results, subnets, source->maxHostsPerRound());
            for (const RefusedHost& refused : admission.refused)
                qCDebug(discoveryCategory(refused.host.foundBy))
                    << "left out" << QString::fromStdString(refused.host.name) << "at"
                    << NetworkPlatform::inetNtoa(refused.host.address).c_str() << ":"
                    << refused.reason;
            found.push_back(std::move(admission.admitted));
        }
        std::vector<ContestedClaim> contests;
        std::vector<DiscoveredHost> united = uniteHosts(found, &contests);
        for (const ContestedClaim& claim : contests)
            logContest(claim);
        // m_hostsMutex is taken only to swap results in, so readers of knownHosts() never wait on
        // a source's results().
        const std::lock_guard hostsLock(m_hostsMutex);
        m_hosts = std::move(united);
        m_shortfalls = std::move(shortfalls);
        m_byName.clear();
        for (std::size_t i = 0; i < m_hosts.size(); ++i)
            m_byName.emplace(nameKey(m_hosts[i].name), i);
        m_collected = true;
    }
}

std::optional<NodeStatusReply> DiscoveryRound::askedNodeStatus(std::uint32_t address) {
    for (const auto& source : m_sources) {
        // Sources are asked in order; the first that has a reply wins.
        if (auto reply = source->askedNodeStatus(address))
            return reply;
    }
    return std::nullopt;
}

std::vector<DiscoveredHost> DiscoveryRound::knownHosts() {
    const std::lock_guard lock(m_hostsMutex);
    return m_hosts;
}

std::optional<DiscoveredHost> DiscoveryRound::knownHost(std::string_view name) {
    const std::string key = nameKey(name);
    const std::lock_guard lock(m_hostsMutex);
    const auto found = m_byName.find(key);
    if (found == m_byName.end())
        return std::nullopt;
    // Returned by copy, so it stays valid after the next round clears m_hosts.
    return m_hosts[found->second];
}

} // namespace norvane
