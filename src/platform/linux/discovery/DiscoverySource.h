#pragma once

// A way other than the NetBIOS browse list by which computers make
// themselves known (WS-Discovery, DNS-SD). A source runs one round per scan
// alongside the browse-list fetch and reports the SMB hosts it found.

#include "discovery/DiscoveredHost.h"
#include "discovery/DiscoveryAdmission.h"
#include "linux/Adapters.h"
#include "linux/NbnsClient.h"
#include "platform/SourceOptions.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace norvane {

class DiscoverySource {
public:
    DiscoverySource() = default;
    DiscoverySource(const DiscoverySource&) = delete;
    DiscoverySource& operator=(const DiscoverySource&) = delete;
    virtual ~DiscoverySource() = default;

    // A short name for diagnostics ("WS-Discovery", "DNS-SD").
    virtual const char* name() const = 0;
    // Takes the user's options for the rounds that follow (a directory's
    // domain, address ranges); most sources have none.
    virtual void configure(const SourceOptions& options) { (void)options; }
    // Starts a round over the given adapters and returns at once; the round
    // ends by itself within the source's own bounded time.
    virtual void start(const std::vector<Adapter>& adapters) = 0;
    // Waits for the round started last to end and returns what it found.
    // Safe to call from any thread, more than once.
    virtual std::vector<DiscoveredHost> results() = 0;
    // Ends a running round early; results() then returns at once.
    virtual void cancel() = 0;
    // Whether the round started last is still under way; never waits.
    virtual bool roundRunning() const { return false; }
    // Why the round that ended last left out computers the user asked for
    // (a directory that could not be read), to be shown beside the list;
    // nothing when it read what it could. Call after results().
    virtual std::optional<std::string> shortfall() { return std::nullopt; }
    // The node status the round already asked `address` for (network
    // byte order), with its answer or none; nothing when the source did
    // not ask it. A source that reports hosts as it finds them has the
    // answer of each host it reported (see setHostFound); the others once
    // results() returned.
    virtual std::optional<NodeStatusReply> askedNodeStatus(std::uint32_t address) {
        static_cast<void>(address);
        return std::nullopt;
    }
    // The most computers one round of this source may add.
    virtual std::size_t maxHostsPerRound() const { return MaxHostsPerSourceRound; }

    // Told each host as the round finds it, on the round's thread, before
    // results() has it: the checks of a host's identity then start while
    // the round still waits for slower answers. Set once, before the first
    // round; a source that finds its hosts only at its round's end may
    // leave it untold.
    using HostFound = std::function<void(const DiscoveredHost&)>;
    void setHostFound(HostFound hostFound) { m_hostFound = std::move(hostFound); }

protected:
    void reportFound(const DiscoveredHost& host) const {
        if (m_hostFound)
            m_hostFound(host);
    }

private:
    HostFound m_hostFound;
};

using DiscoverySources = std::vector<std::unique_ptr<DiscoverySource>>;

} // namespace norvane
