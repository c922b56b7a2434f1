/*
 * Runs a non-blocking TCP exchange with an SMB server as a small state machine. The constructor
 * starts the connect, and the owner polls for events() and passes what it gets to handle(). Once
 * connected, connected() queues either the NetBIOS session request or the first request, and
 * sendPending() drains m_outgoing. The receive path then feeds bytes to the frame assembler until
 * a whole message can go to the dialogue, whose reply is queued in turn. Each way the exchange
 * stops leaves the state Ended with no descriptor open.
 */
#include "SmbConnection.h"

#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace norvane {

namespace {

// What one handle() reads at most: more than any answer of an exchange
// before a log-on.
constexpr std::size_t ReceiveChunkBytes = 4096;

} // namespace

SmbConnection::SmbConnection(std::uint32_t address, std::uint16_t port,
                             std::vector<std::uint8_t> firstRequest, Dialogue dialogue,
                             Framing framing, std::size_t maxMessage)
    : m_firstRequest(std::move(firstRequest)), m_dialogue(std::move(dialogue)),
      m_sessionPending(framing == Framing::NetbiosSession), m_frame(maxMessage) {
    // SOCK_NONBLOCK makes connect return EINPROGRESS instead of blocking. SOCK_CLOEXEC keeps the
    // descriptor out of child processes.
    m_fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    // Without a socket the object is Ended from the start. No end() is needed because m_fd is
    // still -1.
    if (m_fd < 0) {
        m_error = errno;
        m_state = State::Ended;
        return;
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = address;
    to.sin_port = htons(port);
    // A connect can finish at once, for example to a local address. The first request is then
    // queued here rather than on a later EPOLLOUT.
    if (connect(m_fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0) {
        connected();
    } else if (errno != EINPROGRESS) {
        // Any error but EINPROGRESS is final. EINPROGRESS leaves the state Connecting until
        // handle() sees the socket writable.
        m_error = errno;
        end();
    }
}

SmbConnection::~SmbConnection() {
    // end() can run more than once because it resets m_fd to -1, so this also covers a connection
    // the owner already ended.
    end();
}

std::uint32_t SmbConnection::events() const {
    // While connecting, writability signals the connect's outcome. Afterwards EPOLLOUT is asked
    // for only while part of m_outgoing is unsent (say 30 of 72 bytes), so no answer is read
    // before the whole request is out.
    if (m_state == State::Connecting || m_sent < m_outgoing.size())
        return EPOLLOUT;
    return EPOLLIN;
}

void SmbConnection::handle(std::uint32_t events) {
    if (m_state == State::Connecting) {
        int error = 0;
        socklen_t size = sizeof error;
        // SO_ERROR holds the connect's result. If getsockopt itself fails, its errno is taken as
        // that result.
        if (getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0)
            error = errno;
        if (error != 0) {
            m_error = error;
            end();
            return;
        }
        // No error and no writable, error or hang-up event means the connect is still under way,
        // so nothing changes yet.
        if ((events & (EPOLLOUT | EPOLLERR | EPOLLHUP)) == 0)
            return;
        connected();
        return;
    }
    // Once Ended, any events still reported are ignored.
    if (m_state != State::Exchanging)
        return;
    // Sending comes first. When EPOLLOUT arrives together with EPOLLERR or EPOLLHUP, this call
    // only sends, and reading waits for a later handle().
    if (events & EPOLLOUT)
        sendPending();
    else if (events & (EPOLLIN | EPOLLERR | EPOLLHUP))
        m_sessionPending ? receiveSessionAnswer() : receive();
}

void SmbConnection::end() {
    if (m_fd >= 0)
        close(m_fd);
    m_fd = -1;
    m_state = State::Ended;
}

void SmbConnection::endByServer(int error) {
    // Error 0 stands for an orderly close by the server, as opposed to a reset.
    m_error = error;
    m_endedByServer = true;
    end();
}

void SmbConnection::connected() {
    m_accepted = true;
    m_state = State::Exchanging;
    // On the session port, m_firstRequest is kept for after the session is granted. Otherwise it
    // is moved out and sent at once.
    queue(m_sessionPending ? smb2::sessionRequest() : std::move(m_firstRequest));
}

void SmbConnection::queue(std::vector<std::uint8_t> request) {
    // Replaces the previous request, and resets the assembler so the next answer is framed from
    // its first byte.
    m_outgoing = std::move(request);
    m_sent = 0;
    m_frame.reset();
    sendPending();
}

void SmbConnection::sendPending() {
    while (m_sent < m_outgoing.size()) {
        // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error rather than a SIGPIPE.
        const ssize_t done = send(m_fd, m_outgoing.data() + m_sent, m_outgoing.size() - m_sent,
                                  MSG_NOSIGNAL | MSG_DONTWAIT);
        if (done < 0 && errno == EINTR)
            continue;
        if (done < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        // A send that returns 0, or fails for any reason other than EINTR or EAGAIN, is taken as
        // the server closing or resetting the connection.
        if (done <= 0) {
            endByServer(errno);
            return;
        }
        m_sent += static_cast<std::size_t>(done);
    }
}

// The session answer alone is read, never the bytes behind it: the server
// sends nothing more before the first request.
void SmbConnection::receiveSessionAnswer() {
    // Fills m_sessionAnswer across as many calls as the bytes arrive in. The answer is judged only
    // once every byte is there.
    const ssize_t got = recv(m_fd, m_sessionAnswer.data() + m_sessionAnswerBytes,
                             m_sessionAnswer.size() - m_sessionAnswerBytes, MSG_DONTWAIT);
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        return;
    if (got <= 0) {
        endByServer(got < 0 ? errno : 0);
        return;
    }
    m_sessionAnswerBytes += static_cast<std::size_t>(got);
    if (m_sessionAnswerBytes < m_sessionAnswer.size())
        return;
    // A refusal ends the connection without marking it as ended by the server.
    if (!smb2::sessionGranted(m_sessionAnswer)) {
        m_sessionRefused = true;
        end();
        return;
    }
    // From here reads go to receive(), and the first request is sent.
    m_sessionPending = false;
    queue(std::move(m_firstRequest));
}

void SmbConnection::receive() {
    // Reading one chunk per call caps what a single handle() costs.
    std::array<std::uint8_t, ReceiveChunkBytes> buffer{};
    const ssize_t got = recv(m_fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        return;
    if (got <= 0) {
        // Closed by the server, or reset: it said all it will.
        endByServer(got < 0 ? errno : 0);
        return;
    }
    std::size_t taken = 0;
    const auto state = m_frame.append(
        std::span<const std::uint8_t>(buffer.data(), static_cast<std::size_t>(got)), taken);
    // A frame the assembler rejects ends the connection locally, not as the server's end.
    if (state == smb2::FrameAssembler::State::Invalid) {
        end();
        return;
    }
    if (state == smb2::FrameAssembler::State::NeedMore)
        return;
    // Once a message is complete, queue() resets the assembler, so taken needs no further use.
    auto next = m_dialogue(m_frame.message());
    if (next.empty()) {
        end();
        return;
    }
    queue(std::move(next));
}

} // namespace norvane
