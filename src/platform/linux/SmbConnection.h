#pragma once

// One non-blocking TCP connection to an SMB server that sends a request,
// hands each whole message the server answers to its dialogue and sends
// what the dialogue answers, until the dialogue has nothing more to say.
// On the NetBIOS session port a session request goes first, and the
// dialogue starts once the server grants the session. It never waits: its
// owner polls its descriptor for events() and calls handle(), and ends it
// when its time is up. Each handle() reads at most one buffer, so a server
// that floods cannot hold its owner.

#include "smb2/SessionFrame.h"

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace norvane {

class SmbConnection {
public:
    enum class State {
        Connecting, // the connect is under way
        Exchanging, // connected; requests out or answers awaited
        Ended,      // the socket is closed
    };
    enum class Framing { Direct, NetbiosSession };
    // Takes the server's next message (without its frame header) and
    // returns the framed request to send next; empty ends the connection.
    using Dialogue = std::function<std::vector<std::uint8_t>(std::span<const std::uint8_t>)>;

    // Starts the connect to `address` (network byte order):`port`, to send
    // `firstRequest` (framed) once connected. Ended at once when no socket
    // could be made (error() says why) or the connect failed outright.
    SmbConnection(std::uint32_t address, std::uint16_t port, std::vector<std::uint8_t> firstRequest,
                  Dialogue dialogue, Framing framing = Framing::Direct,
                  std::size_t maxMessage = smb2::MaxSessionMessageBytes);
    SmbConnection(const SmbConnection&) = delete;
    SmbConnection& operator=(const SmbConnection&) = delete;
    ~SmbConnection();

    int fd() const { return m_fd; }
    State state() const { return m_state; }
    int error() const { return m_error; }
    // The server took the connection.
    bool accepted() const { return m_accepted; }
    // The connection ended because the server closed or reset it, rather
    // than because the dialogue ended it, a frame was refused, or its
    // owner ended it.
    bool endedByServer() const { return m_endedByServer; }
    // The server refused the NetBIOS session.
    bool sessionRefused() const { return m_sessionRefused; }

    // The poll events the connection waits for (EPOLLIN, EPOLLOUT).
    std::uint32_t events() const;
    // Acts on the events the descriptor reported.
    void handle(std::uint32_t events);
    // Closes the socket, wherever the exchange stands.
    void end();

private:
    void connected();
    void sendPending();
    void receive();
    void receiveSessionAnswer();
    void queue(std::vector<std::uint8_t> request);
    void endByServer(int error);

    int m_fd = -1;
    int m_error = 0;
    State m_state = State::Connecting;
    bool m_accepted = false;
    bool m_endedByServer = false;
    bool m_sessionRefused = false;
    std::vector<std::uint8_t> m_firstRequest;
    Dialogue m_dialogue;
    // On the session port: the session answer is awaited, in m_sessionAnswer.
    bool m_sessionPending = false;
    std::array<std::uint8_t, smb2::SessionAnswerBytes> m_sessionAnswer{};
    std::size_t m_sessionAnswerBytes = 0;
    smb2::FrameAssembler m_frame;
    std::vector<std::uint8_t> m_outgoing;
    std::size_t m_sent = 0;
};

} // namespace norvane
