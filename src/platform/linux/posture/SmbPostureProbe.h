#pragma once

// Asks SMB servers what they say of their security before any log-on.
// Every address gets three connections side by side to port 445: an SMB2
// NEGOTIATE offering 2.0.2 to 3.1.1 with the security contexts, an SMB1
// NEGOTIATE offering NT LM 0.12 alone, and an SMB2 NEGOTIATE offering 2.0.2
// alone. Each connection closes after the server's first answer: no
// SESSION_SETUP, so no log-on, is ever sent. Where port 445 refuses all
// three, the same three go to port 139 behind a NetBIOS session request.
//
// One thread, one epoll set: new addresses start at a paced rate, open
// connections are bounded, every connection ends at its own time-out, so
// that silent addresses cost one time-out in all, side by side. stop() or
// the cancel descriptor ends a run within a few milliseconds.

#include "linux/Abandonment.h"
#include "records/SmbPosture.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>

namespace norvane {

constexpr int PostureHostsPerSecond = 500;
// Connections open at once, three per address; a run takes fewer when the
// process may open fewer descriptors.
constexpr std::size_t PostureMaxOpenConnections = 384;
// Until the port takes the connection, then for the server's answer.
constexpr std::chrono::milliseconds PostureConnectTimeout{1000};
constexpr std::chrono::milliseconds PostureAnswerTimeout{2000};

struct PostureOptions {
    int hostsPerSecond = PostureHostsPerSecond;
    std::size_t maxOpenConnections = PostureMaxOpenConnections;
    std::chrono::milliseconds connectTimeout = PostureConnectTimeout;
    std::chrono::milliseconds answerTimeout = PostureAnswerTimeout;
    std::uint16_t smbPort = 445;
    std::uint16_t sessionPort = 139; // 0: no second try when smbPort refuses
    int cancelFd = -1;               // readable: stop, as stop() does
};

struct PostureSummary {
    std::uint64_t hostsStarted = 0;
    std::uint64_t hostsAnswered = 0; // with a posture
    bool stopped = false;
    std::size_t peakOpenConnections = 0;
};

class SmbPostureProbe {
public:
    // Each address once its connections have ended, with its posture, or
    // nothing when it answered SMB on neither port.
    using Done = std::function<void(std::uint32_t address, const std::optional<SmbPosture>&)>;

    explicit SmbPostureProbe(PostureOptions options = {});

    // Probes `addresses` (IPv4, network byte order) on the calling thread,
    // handing `done` each one as it ends; returns when all have, or on
    // stop, leaving the rest unreported.
    PostureSummary run(std::span<const std::uint32_t> addresses, const Done& done);
    // From any thread: the run under way, or the next one, returns at once.
    void stop() { m_stop.set(true); }

private:
    PostureOptions m_options;
    Abandonment m_stop;
};

} // namespace norvane
