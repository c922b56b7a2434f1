#include "SmbPostureProbe.h"

#include "PostureReplies.h"
#include "linux/Logging.h"
#include "linux/SmbConnection.h"
#include "smb2/SecurityNegotiate.h"
#include "smb2/Smb1Negotiate.h"

#include <sys/epoll.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <deque>
#include <memory>
#include <random>
#include <unordered_map>

namespace norvane {

namespace {

using Clock = std::chrono::steady_clock;

// Descriptors kept free for the rest of the process.
constexpr rlim_t ReservedDescriptors = 64;
constexpr int MaxEventsPerWait = 256;
// Every answer sought is a few hundred bytes.
constexpr std::size_t MaxAnswerBytes = 4096;
// epoll data: the address's index in the run, then the port's turn (445
// first, 139 second) and the question, so that an event for a connection
// of the first turn is never taken for one of the second.
constexpr int QuestionBits = 2;
constexpr int TurnBits = 1;
constexpr std::uint64_t StopKey = ~0ull;

struct Connection {
    std::unique_ptr<SmbConnection> smb;
    Clock::time_point deadline;
};

// One address in flight.
struct Host {
    std::size_t index = 0;
    std::uint32_t address = 0; // network byte order
    int turn = 0;              // 0: the SMB port, 1: the session port
    std::array<Connection, PostureQuestionCount> connections;
    PostureReplies replies;
};

struct Deadline {
    Clock::time_point at;
    std::uint64_t key;
};

std::size_t connectionLimit(std::size_t wanted) {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return std::max<std::size_t>(wanted, PostureQuestionCount);
    const rlim_t usable =
        limit.rlim_cur > ReservedDescriptors * 2 ? limit.rlim_cur - ReservedDescriptors : 1;
    return std::clamp<std::size_t>(static_cast<std::size_t>(usable), PostureQuestionCount,
                                   std::max<std::size_t>(wanted, PostureQuestionCount));
}

std::uint64_t keyOf(std::size_t index, int turn, std::size_t question) {
    return static_cast<std::uint64_t>(index) << (QuestionBits + TurnBits) |
           static_cast<std::uint64_t>(turn) << QuestionBits | question;
}

class PostureRun {
public:
    PostureRun(const PostureOptions& options, int stopFd, std::span<const std::uint32_t> addresses,
               const SmbPostureProbe::Done& done)
        : m_options(options), m_addresses(addresses), m_done(done),
          m_interval(std::chrono::nanoseconds(std::chrono::seconds(1)) /
                     std::max(options.hostsPerSecond, 1)),
          m_maxConnections(connectionLimit(options.maxOpenConnections)),
          m_epoll(epoll_create1(EPOLL_CLOEXEC)) {
        std::mt19937 random(std::random_device{}());
        std::generate(m_guid.begin(), m_guid.end(), [&] { return randomByte(random); });
        std::generate(m_salt.begin(), m_salt.end(), [&] { return randomByte(random); });
        m_ready = m_epoll >= 0 && watch(stopFd, StopKey, EPOLLIN) &&
                  (m_options.cancelFd < 0 || watch(m_options.cancelFd, StopKey, EPOLLIN));
    }
    PostureRun(const PostureRun&) = delete;
    PostureRun& operator=(const PostureRun&) = delete;
    ~PostureRun() {
        // The connections close their sockets before the epoll set goes.
        m_inFlight.clear();
        if (m_epoll >= 0)
            close(m_epoll);
    }

    PostureSummary run() {
        if (!m_ready) {
            qCWarning(lcSweep) << "posture probe could not start: no epoll set";
            return m_summary;
        }
        m_nextStart = Clock::now();
        std::array<epoll_event, MaxEventsPerWait> events{};
        for (;;) {
            const Clock::time_point now = Clock::now();
            expire(m_connectDeadlines, now);
            expire(m_answerDeadlines, now);
            startDue(now);
            if (m_next >= m_addresses.size() && m_inFlight.empty())
                break;
            const int ready = epoll_wait(m_epoll, events.data(), MaxEventsPerWait, waitMs(now));
            if (ready < 0 && errno != EINTR) {
                qCWarning(lcSweep) << "posture probe: epoll_wait failed, errno" << errno;
                break;
            }
            for (int i = 0; i < ready; ++i) {
                const epoll_event& event = events[static_cast<std::size_t>(i)];
                if (event.data.u64 == StopKey) {
                    m_summary.stopped = true;
                    return m_summary;
                }
                connectionEvent(event.data.u64, event.events);
            }
        }
        return m_summary;
    }

private:
    static std::uint8_t randomByte(std::mt19937& random) {
        return static_cast<std::uint8_t>(random() & 0xFF);
    }

    bool watch(int fd, std::uint64_t key, std::uint32_t events) const {
        epoll_event event{};
        event.events = events;
        event.data.u64 = key;
        return epoll_ctl(m_epoll, EPOLL_CTL_ADD, fd, &event) == 0;
    }

    // Starts every address whose turn has come, while there is room for
    // its three connections.
    void startDue(Clock::time_point now) {
        while (m_nextStart <= now && m_next < m_addresses.size() &&
               m_openConnections + PostureQuestionCount <= m_maxConnections) {
            auto host = std::make_unique<Host>();
            host->index = m_next;
            host->address = m_addresses[m_next];
            Host& added = *m_inFlight.emplace(m_next, std::move(host)).first->second;
            ++m_next;
            ++m_summary.hostsStarted;
            m_nextStart += m_interval;
            openTurn(added, now);
        }
        // Held back by the limit: no burst to catch up afterwards.
        if (m_nextStart + m_interval < now)
            m_nextStart = now;
    }

    std::vector<std::uint8_t> requestFor(PostureQuestion question) const {
        switch (question) {
        case PostureQuestion::Security:
            return smb2::framed(smb2::negotiateRequestOffering(
                m_guid, m_salt, smb2::OfferedDialects, smb2::NegotiateContexts::Security));
        case PostureQuestion::Smb1:
            return smb2::framed(smb2::smb1NegotiateRequest());
        case PostureQuestion::Only202:
            return smb2::framed(smb2::negotiateRequestOffering(m_guid, m_salt, smb2::Only202,
                                                               smb2::NegotiateContexts::Security));
        }
        return {};
    }

    // Each connection takes the server's first answer and ends.
    static SmbConnection::Dialogue dialogueFor(PostureReply& reply, PostureQuestion question) {
        return [&reply, question](std::span<const std::uint8_t> message) {
            reply.answered = true;
            reply.receivedAt = std::chrono::system_clock::now();
            if (question == PostureQuestion::Smb1)
                reply.smb1 = smb2::parseSmb1NegotiateResponse(message);
            else
                reply.security = smb2::parseSecurityNegotiateResponse(
                    message, question == PostureQuestion::Security
                                 ? std::span<const std::uint16_t>(smb2::OfferedDialects)
                                 : std::span<const std::uint16_t>(smb2::Only202));
            return std::vector<std::uint8_t>();
        };
    }

    // Opens the host's three connections on its turn's port.
    void openTurn(Host& host, Clock::time_point now) {
        const bool session = host.turn == 1;
        const std::uint16_t port = session ? m_options.sessionPort : m_options.smbPort;
        host.replies = {};
        for (std::size_t q = 0; q < PostureQuestionCount; ++q) {
            const auto question = static_cast<PostureQuestion>(q);
            Connection& connection = host.connections[q];
            connection.smb = std::make_unique<SmbConnection>(
                host.address, port, requestFor(question), dialogueFor(host.replies[q], question),
                session ? SmbConnection::Framing::NetbiosSession : SmbConnection::Framing::Direct,
                MaxAnswerBytes);
            const std::uint64_t key = keyOf(host.index, host.turn, q);
            if (connection.smb->state() == SmbConnection::State::Ended ||
                !watch(connection.smb->fd(), key, connection.smb->events())) {
                connection.smb->end();
                ended(host, q);
                continue;
            }
            ++m_openConnections;
            m_summary.peakOpenConnections =
                std::max(m_summary.peakOpenConnections, m_openConnections);
            armDeadline(host, q, now);
        }
        turnEnded(host);
    }

    // The connection's time-out from now: to connect, or for the answer.
    void armDeadline(Host& host, std::size_t q, Clock::time_point now) {
        Connection& connection = host.connections[q];
        const bool connecting = connection.smb->state() == SmbConnection::State::Connecting;
        connection.deadline =
            now + (connecting ? m_options.connectTimeout : m_options.answerTimeout);
        (connecting ? m_connectDeadlines : m_answerDeadlines)
            .push_back({connection.deadline, keyOf(host.index, host.turn, q)});
    }

    // The host and question a key names, while that connection is open.
    std::pair<Host*, std::size_t> find(std::uint64_t key) {
        const auto found = m_inFlight.find(key >> (QuestionBits + TurnBits));
        const std::size_t q = key & ((1u << QuestionBits) - 1);
        const int turn = static_cast<int>(key >> QuestionBits & 1u);
        if (found == m_inFlight.end() || q >= PostureQuestionCount || found->second->turn != turn ||
            !found->second->connections[q].smb)
            return {nullptr, 0};
        return {found->second.get(), q};
    }

    void connectionEvent(std::uint64_t key, std::uint32_t events) {
        const auto [host, q] = find(key);
        if (!host)
            return;
        SmbConnection& smb = *host->connections[q].smb;
        const bool wasConnecting = smb.state() == SmbConnection::State::Connecting;
        smb.handle(events);
        if (wasConnecting && smb.state() == SmbConnection::State::Exchanging)
            armDeadline(*host, q, Clock::now());
        if (smb.state() != SmbConnection::State::Ended) {
            epoll_event event{};
            event.events = smb.events();
            event.data.u64 = key;
            epoll_ctl(m_epoll, EPOLL_CTL_MOD, smb.fd(), &event);
            return;
        }
        --m_openConnections;
        ended(*host, q);
        turnEnded(*host);
    }

    // Ends the connections whose time is up. Each queue holds deadlines of
    // one time-out, so they are queued in the order they fall; a deadline
    // that no longer matches its connection's is passed over.
    void expire(std::deque<Deadline>& deadlines, Clock::time_point now) {
        while (!deadlines.empty() && deadlines.front().at <= now) {
            const Deadline due = deadlines.front();
            deadlines.pop_front();
            const auto [host, q] = find(due.key);
            if (!host || host->connections[q].deadline != due.at)
                continue;
            host->connections[q].smb->end();
            --m_openConnections;
            ended(*host, q);
            turnEnded(*host);
        }
    }

    // Keeps what the ended connection says of the server.
    static void ended(Host& host, std::size_t q) {
        const SmbConnection& smb = *host.connections[q].smb;
        PostureReply& reply = host.replies[q];
        reply.accepted = smb.accepted();
        reply.refused = !smb.accepted() && smb.error() == ECONNREFUSED;
        reply.closedByServer = smb.endedByServer() && !reply.answered;
        host.connections[q].smb.reset();
    }

    // Once the turn's three connections have ended: the session port when
    // the SMB port refused them all, else the host's posture.
    void turnEnded(Host& host) {
        if (std::any_of(host.connections.begin(), host.connections.end(),
                        [](const Connection& c) { return c.smb != nullptr; }))
            return;
        const bool allRefused = std::all_of(host.replies.begin(), host.replies.end(),
                                            [](const PostureReply& r) { return r.refused; });
        if (host.turn == 0 && allRefused && m_options.sessionPort != 0) {
            host.turn = 1;
            openTurn(host, Clock::now());
            return;
        }
        const auto posture =
            postureOf(host.replies, host.turn == 0 ? m_options.smbPort : m_options.sessionPort);
        if (posture)
            ++m_summary.hostsAnswered;
        const std::uint32_t address = host.address;
        m_inFlight.erase(host.index);
        m_done(address, posture);
    }

    // Until the next start or the next deadline, whichever is first.
    int waitMs(Clock::time_point now) const {
        Clock::time_point until = now + std::chrono::seconds(1);
        if (m_next < m_addresses.size() &&
            m_openConnections + PostureQuestionCount <= m_maxConnections)
            until = std::min(until, m_nextStart);
        for (const auto* deadlines : {&m_connectDeadlines, &m_answerDeadlines}) {
            if (!deadlines->empty())
                until = std::min(until, deadlines->front().at);
        }
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - now).count();
        return static_cast<int>(std::max<std::int64_t>(left, 0));
    }

    const PostureOptions& m_options;
    std::span<const std::uint32_t> m_addresses;
    const SmbPostureProbe::Done& m_done;
    const Clock::duration m_interval;
    const std::size_t m_maxConnections;
    int m_epoll = -1;
    smb2::Guid m_guid{};
    smb2::Salt m_salt{};
    bool m_ready = false;
    std::unordered_map<std::size_t, std::unique_ptr<Host>> m_inFlight;
    std::deque<Deadline> m_connectDeadlines;
    std::deque<Deadline> m_answerDeadlines;
    std::size_t m_next = 0; // the next address to start
    std::size_t m_openConnections = 0;
    Clock::time_point m_nextStart;
    PostureSummary m_summary;
};

} // namespace

SmbPostureProbe::SmbPostureProbe(PostureOptions options) : m_options(options) {}

PostureSummary SmbPostureProbe::run(std::span<const std::uint32_t> addresses, const Done& done) {
    PostureRun run(m_options, m_stop.fd(), addresses, done);
    return run.run();
}

} // namespace norvane
