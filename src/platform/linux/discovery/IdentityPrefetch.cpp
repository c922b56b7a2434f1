/*
 * Asks each discovered host's name query and node status ahead of the walk, on a LookupPool.
 * begin() ends the previous round, installs the queries and a fresh pool. hint() asks hosts
 * reported mid-round. start() runs a thread that waits for the round's hosts, reuses matching
 * hints, asks the rest, then publishes m_entries and wakes readers through m_known. Each job's
 * result travels through a promise it owns. A job finish() drops leaves its promise broken, which
 * answerOf turns into a fallback. nameQuery() and nodeStatus() wait on the entry's future outside
 * m_mutex.
 */
#include "IdentityPrefetch.h"

#include "discovery/DiscoveryMerge.h"

#include <algorithm>

namespace norvane {

namespace {

// The answer of a job, or `fallback` for a job that never ran because the
// round was replaced first.
template <typename T> T answerOf(const std::shared_future<T>& answer, T fallback) {
    try {
        // get() throws a broken_promise future_error when the promise was destroyed without a
        // value.
        return answer.get();
    } catch (const std::future_error&) {
        return fallback;
    }
}

} // namespace

IdentityPrefetch::~IdentityPrefetch() {
    finish();
}

void IdentityPrefetch::finish() {
    // The round's thread is joined first so it cannot post to the pool being torn down.
    if (m_thread.joinable())
        m_thread.join();
    std::unique_ptr<LookupPool> pool;
    {
        const std::lock_guard lock(m_mutex);
        // With m_pool now null, hint() returns at once.
        pool = std::move(m_pool);
    }
    // Jobs not started are dropped; their answers read as none.
    pool.reset();
}

void IdentityPrefetch::begin(NameQuery nameQuery, NodeStatusQuery nodeStatusQuery,
                             AskedNodeStatus asked) {
    // The old thread and jobs are done before the queries they copied from are replaced below.
    finish();
    const std::lock_guard lock(m_mutex);
    m_nameQuery = std::move(nameQuery);
    m_nodeStatusQuery = std::move(nodeStatusQuery);
    m_asked = std::move(asked);
    // False makes readers wait for start()'s thread and lets hint() take hosts again.
    m_hostsKnown = false;
    m_hinted.clear();
    m_entries.clear();
    m_pool = std::make_unique<LookupPool>(PrefetchThreadLimit);
}

IdentityPrefetch::Entry IdentityPrefetch::ask(const DiscoveredHost& host,
                                              std::optional<NodeStatusReply> known) {
    auto status = std::make_shared<std::promise<NodeStatusReply>>();
    auto name = std::make_shared<std::promise<std::optional<std::uint32_t>>>();
    Entry entry{host.name, host.address, name->get_future().share(), status->get_future().share()};
    const bool contested = host.reach == HostReach::Contested;
    if (known)
        status->set_value(*known);
    else
        m_pool->post([status, address = host.address, query = m_nodeStatusQuery] {
            status->set_value(query(address));
        });
    // Brief where the host refused the name service, or where its node
    // status came with its discovery: the name query is then only the
    // check that no computer on the link owns the name.
    const bool brief = known && !contested;
    // A contested host gets an empty known status from start(), but brief stays false, so its name
    // is asked in full.
    m_pool->post([name, answer = entry.statusAnswer, host = host.name, query = m_nameQuery, brief] {
        // E.g. a host whose node status is refused within 200 ms is asked briefly, while a silent
        // host's full name query starts after 200 ms.
        const bool refused =
            answer.wait_for(NameServiceRefusalWindow) == std::future_status::ready &&
            answerOf(answer, NodeStatusReply{}).refused;
        name->set_value(query(host, brief || refused));
    });
    return entry;
}

void IdentityPrefetch::hint(const DiscoveredHost& host) {
    const std::lock_guard lock(m_mutex);
    // Only AnsweredFrom hosts are hinted, since start() reuses hints only for such hosts at the
    // same address.
    if (!m_pool || m_hostsKnown || host.reach != HostReach::AnsweredFrom)
        return;
    // One hint per name, ignoring case: a second address under that name is not asked now but
    // asked anew at the round's end.
    const bool asked = std::any_of(m_hinted.begin(), m_hinted.end(), [&](const Entry& entry) {
        return sameNameIgnoringCase(entry.name, host.name);
    });
    if (!asked)
        m_hinted.push_back(ask(host, m_asked ? m_asked(host.address) : std::nullopt));
}

void IdentityPrefetch::start(Hosts hosts) {
    // Only one thread may fill m_entries at a time.
    if (m_thread.joinable())
        m_thread.join();
    m_thread = std::thread([this, hosts = std::move(hosts)] {
        const std::vector<DiscoveredHost> found = hosts();
        std::vector<Entry> entries;
        // Held through the loop, so ask() posts to m_pool under m_mutex and hint() waits until the
        // hints are taken over.
        const std::lock_guard lock(m_mutex);
        for (const DiscoveredHost& host : found) {
            // A named host answered from nowhere: it is looked up by its
            // DNS name when the walk comes to it.
            if (host.reach == HostReach::Named)
                continue;
            const auto hinted = std::find_if(m_hinted.begin(), m_hinted.end(), [&](const Entry& e) {
                return host.reach == HostReach::AnsweredFrom && e.address == host.address &&
                       sameNameIgnoringCase(e.name, host.name);
            });
            // Reused only where name and address both match; otherwise the host is asked again
            // below.
            if (hinted != m_hinted.end()) {
                entries.push_back(*hinted);
                continue;
            }
            std::optional<NodeStatusReply> known;
            if (host.reach == HostReach::Contested)
                known = NodeStatusReply{};
            else if (m_asked)
                known = m_asked(host.address);
            entries.push_back(ask(host, known));
        }
        // Unmatched hints are dropped here; their jobs may still run, but no reader sees their
        // answers.
        m_hinted.clear();
        m_entries = std::move(entries);
        m_hostsKnown = true;
        m_known.notify_all();
    });
}

const IdentityPrefetch::Entry*
IdentityPrefetch::waitForEntry(const std::function<bool(const Entry&)>& wanted,
                               std::unique_lock<std::mutex>& lock) {
    // Waits only for the list of hosts; the answers themselves are awaited after the lock is
    // released.
    m_known.wait(lock, [this] { return m_hostsKnown; });
    for (const Entry& entry : m_entries) {
        if (wanted(entry))
            return &entry;
    }
    return nullptr;
}

std::optional<std::optional<std::uint32_t>> IdentityPrefetch::nameQuery(const std::string& name,
                                                                        bool waitForHosts) {
    std::shared_future<std::optional<std::uint32_t>> answer;
    {
        std::unique_lock lock(m_mutex);
        // Without waitForHosts, callers get nothing instead of blocking while the hosts are
        // unknown.
        if (!waitForHosts && !m_hostsKnown)
            return std::nullopt;
        const Entry* entry = waitForEntry(
            [&](const Entry& candidate) { return sameNameIgnoringCase(candidate.name, name); },
            lock);
        if (entry == nullptr)
            return std::nullopt;
        answer = entry->nameAnswer;
    }
    // Waited outside m_mutex, so other lookups and start()'s thread go on meanwhile.
    return answerOf(answer, std::optional<std::uint32_t>{});
}

std::optional<std::optional<nbns::NodeStatus>> IdentityPrefetch::nodeStatus(std::uint32_t address) {
    std::shared_future<NodeStatusReply> answer;
    {
        std::unique_lock lock(m_mutex);
        const Entry* entry = waitForEntry(
            [&](const Entry& candidate) { return address != 0 && candidate.address == address; },
            lock);
        if (entry == nullptr)
            return std::nullopt;
        answer = entry->statusAnswer;
    }
    // A dropped job reads as NodeStatusReply{}, and the result is then its status.
    return answerOf(answer, NodeStatusReply{}).status;
}

} // namespace norvane
