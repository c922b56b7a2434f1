/*
 * Frames SMB messages for the TCP stream, builds and checks the NetBIOS session request used on
 * port 139, and reassembles one framed message from whatever pieces the stream delivers.
 * FrameAssembler first gathers the 4-byte header, reads the length from it and checks it against
 * the bound set at construction, then gathers exactly that many bytes. Once Complete or Invalid it
 * takes nothing more until reset() is called.
 */
#include "SessionFrame.h"

#include <algorithm>
#include <array>

namespace norvane::smb2 {

namespace {

constexpr std::uint8_t SessionMessageType = 0x00;
// The largest length the 24-bit field can hold; framed() cuts longer messages to this many bytes.
constexpr std::size_t MaxFrameLength = 0xFFFFFF;
constexpr std::uint8_t SessionRequestType = 0x81;
constexpr std::uint8_t PositiveSessionResponse = 0x82;
constexpr std::size_t NetbiosNameBytes = 15;
constexpr char CalledName[] = "*SMBSERVER";
constexpr std::uint8_t ServerSuffix = 0x20;
constexpr char CallingName[] = "NORVANE";
constexpr std::uint8_t WorkstationSuffix = 0x00;

// A name padded with spaces, its suffix, in the first-level encoding: each
// byte as two letters, with its length before and a zero after.
void encodedName(std::vector<std::uint8_t>& out, const char* name, std::uint8_t suffix) {
    // A name longer than 15 bytes is cut to 15 and a shorter one padded with spaces; the 16th byte
    // is the suffix.
    std::array<std::uint8_t, NetbiosNameBytes + 1> plain{};
    plain.fill(' ');
    for (std::size_t i = 0; name[i] != '\0' && i < NetbiosNameBytes; ++i)
        plain[i] = static_cast<std::uint8_t>(name[i]);
    plain[NetbiosNameBytes] = suffix;
    // The length byte is 32, as each of the 16 bytes becomes two letters, so every encoded name
    // takes 34 bytes.
    out.push_back(static_cast<std::uint8_t>(2 * plain.size()));
    for (const std::uint8_t byte : plain) {
        // High nibble then low, each added to 'A': a space, 0x20, becomes 'C' 'A'.
        out.push_back(static_cast<std::uint8_t>('A' + (byte >> 4)));
        out.push_back(static_cast<std::uint8_t>('A' + (byte & 0x0F)));
    }
    out.push_back(0);
}

} // namespace

std::vector<std::uint8_t> framed(std::span<const std::uint8_t> message) {
    const std::size_t length = std::min(message.size(), MaxFrameLength);
    std::vector<std::uint8_t> frame{SessionMessageType, static_cast<std::uint8_t>(length >> 16),
                                    static_cast<std::uint8_t>(length >> 8),
                                    static_cast<std::uint8_t>(length)};
    frame.insert(frame.end(), message.begin(),
                 message.begin() + static_cast<std::ptrdiff_t>(length));
    return frame;
}

std::vector<std::uint8_t> sessionRequest() {
    std::vector<std::uint8_t> request{SessionRequestType, 0, 0, 0};
    encodedName(request, CalledName, ServerSuffix);
    encodedName(request, CallingName, WorkstationSuffix);
    // Only the low length byte is set: the two 34-byte names make 68, so the higher bytes stay
    // zero.
    request[3] = static_cast<std::uint8_t>(request.size() - FrameHeaderBytes);
    return request;
}

bool sessionGranted(std::span<const std::uint8_t> answer) {
    // Exactly four bytes: the positive response type followed by a zero length.
    return answer.size() == SessionAnswerBytes && answer[0] == PositiveSessionResponse &&
           answer[1] == 0 && answer[2] == 0 && answer[3] == 0;
}

FrameAssembler::State FrameAssembler::append(std::span<const std::uint8_t> data,
                                             std::size_t& taken) {
    taken = 0;
    while (m_state == State::NeedMore && taken < data.size()) {
        // Until the header is complete only up to 4 bytes are wanted, so no message byte is taken
        // before its length is known.
        const std::size_t wanted =
            m_bytes.size() < FrameHeaderBytes ? FrameHeaderBytes : FrameHeaderBytes + m_expected;
        const std::size_t count = std::min(wanted - m_bytes.size(), data.size() - taken);
        m_bytes.insert(m_bytes.end(), data.begin() + static_cast<std::ptrdiff_t>(taken),
                       data.begin() + static_cast<std::ptrdiff_t>(taken + count));
        taken += count;
        // Runs once, just as the header completes; m_expected cannot stay 0 afterwards because a
        // zero length is refused.
        if (m_bytes.size() == FrameHeaderBytes && m_expected == 0) {
            m_expected = static_cast<std::size_t>(m_bytes[1]) << 16 |
                         static_cast<std::size_t>(m_bytes[2]) << 8 | m_bytes[3];
            // A wrong type byte, a zero length or one above m_maxMessage gives Invalid with the
            // buffer dropped; the state stays Invalid until reset().
            if (m_bytes[0] != SessionMessageType || m_expected == 0 || m_expected > m_maxMessage) {
                m_state = State::Invalid;
                m_bytes.clear();
                break;
            }
            m_bytes.reserve(FrameHeaderBytes + m_expected);
        }
        // Bytes after the message's end stay in data; taken tells the caller where the next
        // message begins.
        if (m_expected != 0 && m_bytes.size() == FrameHeaderBytes + m_expected)
            m_state = State::Complete;
    }
    return m_state;
}

std::span<const std::uint8_t> FrameAssembler::message() const {
    if (m_state != State::Complete)
        return {};
    // The message without its header, as a view into the assembler's own buffer, which reset()
    // clears.
    return std::span<const std::uint8_t>(m_bytes).subspan(FrameHeaderBytes);
}

void FrameAssembler::reset() {
    m_bytes.clear();
    m_expected = 0;
    m_state = State::NeedMore;
}

} // namespace norvane::smb2
