#pragma once

// The name query and node status of every host a discovery round found,
// asked side by side as soon as the round ends, so that the walk, which
// looks up one host after the other, does not wait out each unanswered
// query of a host with NetBIOS switched off on its own. A host a source
// reports while its round still runs is asked then (hint): its answers
// are ready when the round ends, which waits for the slowest source's
// answers. They stand only for a host the round's end names at the same
// address, reached from there; any other is asked anew.
//
// The name query also tells whether a discovered name belongs to another
// computer: any device may claim any name, and the name service answer
// decides. A host that refuses the name service port has no NetBIOS name
// of its own, so its name is asked once, briefly: a computer that owns the
// name answers a broadcast within a round trip. A host whose node status a
// source already asked (an address sweep) is not asked again: that answer
// is kept, and its name is asked briefly. A contested name is only asked
// in full, having no address of its own.

#include "linux/NbnsClient.h"
#include "linux/discovery/DiscoverySource.h"
#include "scan/LookupPool.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace norvane {

// Hosts looked up at once; the others wait for a free thread.
constexpr std::size_t PrefetchThreadLimit = 64;
// How long a host's name query waits for its node status to be refused: a
// host on the LAN that runs no name service says so within a round trip.
// A silent host's name query starts this much later.
constexpr std::chrono::milliseconds NameServiceRefusalWindow{200};

class IdentityPrefetch {
public:
    using Hosts = std::function<std::vector<DiscoveredHost>()>;
    // The name's address by the name service; `brief` asks once, briefly.
    using NameQuery = std::function<std::optional<std::uint32_t>(const std::string&, bool brief)>;
    using NodeStatusQuery = std::function<NodeStatusReply(std::uint32_t)>;
    // The node status a source already asked an address for, if any.
    using AskedNodeStatus = std::function<std::optional<NodeStatusReply>(std::uint32_t)>;

    IdentityPrefetch() = default;
    IdentityPrefetch(const IdentityPrefetch&) = delete;
    IdentityPrefetch& operator=(const IdentityPrefetch&) = delete;
    ~IdentityPrefetch();

    // Ends the round before (see finish) and takes the queries for a new
    // one; hints count from here.
    void begin(NameQuery nameQuery, NodeStatusQuery nodeStatusQuery, AskedNodeStatus asked = {});
    // Asks both queries for a host reported before the round's end, once
    // per name, taking a node status a source already asked for; nothing
    // before begin() or once the round's hosts are known.
    void hint(const DiscoveredHost& host);
    // Waits for `hosts` in a thread of its own, then asks both queries for
    // each host (see above) that no hint asked already. Returns at once.
    void start(Hosts hosts);

    // The name query's answer for a host of the round; nothing for a name
    // the round did not find. Without `waitForHosts`, nothing at once
    // while the round's hosts are not known yet.
    std::optional<std::optional<std::uint32_t>> nameQuery(const std::string& name,
                                                          bool waitForHosts = true);
    // The node status of a host's discovered address; nothing for another
    // address.
    std::optional<std::optional<nbns::NodeStatus>> nodeStatus(std::uint32_t address);

private:
    struct Entry {
        std::string name;
        std::uint32_t address = 0;
        std::shared_future<std::optional<std::uint32_t>> nameAnswer;
        std::shared_future<NodeStatusReply> statusAnswer;
    };

    const Entry* waitForEntry(const std::function<bool(const Entry&)>& wanted,
                              std::unique_lock<std::mutex>& lock);
    // Posts both queries for `host`; `known` is a node status already had.
    Entry ask(const DiscoveredHost& host, std::optional<NodeStatusReply> known);
    // Waits for the round's thread and the queries under way; the answers
    // of queries not started read as none.
    void finish();

    NameQuery m_nameQuery;
    NodeStatusQuery m_nodeStatusQuery;
    AskedNodeStatus m_asked;
    std::thread m_thread;
    std::mutex m_mutex;
    std::unique_ptr<LookupPool> m_pool; // under m_mutex
    std::condition_variable m_known;
    bool m_hostsKnown = true;
    std::vector<Entry> m_hinted; // before the round's end
    std::vector<Entry> m_entries;
};

} // namespace norvane
