/*
 * Builds the SMB1 NEGOTIATE offering NT LM 0.12 alone and sorts the reply into three outcomes: an
 * SMB2-shaped reply, a refusal of the dialect, or an NT LM 0.12 selection whose security mode,
 * capabilities, clock, zone and, with extended security, GUID are read out. The request fixes
 * process and multiplex ids that the parse requires the reply to repeat, so a reply to another
 * request is rejected. Fields are read at fixed offsets past the 32-byte header and its word count
 * byte.
 */
#include "Smb1Negotiate.h"

#include "ByteReader.h"

#include <algorithm>
#include <array>

namespace norvane::smb2 {

namespace {

constexpr std::array<std::uint8_t, 4> Smb1ProtocolId{0xFF, 'S', 'M', 'B'};
constexpr std::array<std::uint8_t, 4> Smb2ProtocolId{0xFE, 'S', 'M', 'B'};
constexpr std::size_t Smb1HeaderBytes = 32;
constexpr std::uint8_t FlagReply = 0x80;
constexpr std::uint8_t FlagsCaseless = 0x18; // case-insensitive, canonical paths
// Long names, extended security, 32-bit status codes, Unicode.
constexpr std::uint16_t Flags2Asked = 0x0001 | 0x0800 | 0x4000 | 0x8000;
constexpr std::uint8_t DialectMarker = 0x02;
constexpr char NtLm012[] = "NT LM 0.12";
constexpr std::uint16_t NoDialectIndex = 0xFFFF;
// The NT LM 0.12 answer's parameter words, and where its fields lie.
constexpr std::uint8_t NtLmWordCount = 17;
// Parameter words start right after the 32-byte header and its one-byte word count.
constexpr std::size_t WordsAt = Smb1HeaderBytes + 1;
constexpr std::size_t SecurityModeAt = WordsAt + 2;
constexpr std::size_t CapabilitiesAt = WordsAt + 19;
constexpr std::size_t SystemTimeAt = WordsAt + 23;
constexpr std::size_t TimeZoneAt = WordsAt + 31;

bool startsWith(const ByteReader& in, const std::array<std::uint8_t, 4>& id) {
    return in.has(0, id.size()) && std::equal(id.begin(), id.end(), in.bytes(0, id.size()).begin());
}

Smb1NegotiateAnswer answerOf(Smb1NegotiateAnswer::Kind kind) {
    Smb1NegotiateAnswer answer;
    answer.kind = kind;
    return answer;
}

} // namespace

std::vector<std::uint8_t> smb1NegotiateRequest() {
    ByteWriter out;
    out.bytes(Smb1ProtocolId);
    out.u8(Smb1CommandNegotiate);
    out.u32(0); // status
    out.u8(FlagsCaseless);
    out.u16(Flags2Asked);
    out.u16(0);   // process id, high half
    out.zeros(8); // security features
    out.u16(0);   // reserved
    out.u16(0);   // tree id
    out.u16(Smb1ProcessId);
    out.u16(0); // user id
    out.u16(Smb1MultiplexId);
    out.u8(0);                                        // no parameter words
    constexpr std::size_t nameBytes = sizeof NtLm012; // with its terminating zero
    // The byte count covers the marker and the name with its zero: 1 + 11 = 12.
    out.u16(static_cast<std::uint16_t>(1 + nameBytes));
    out.u8(DialectMarker);
    out.bytes(std::span(reinterpret_cast<const std::uint8_t*>(NtLm012), nameBytes));
    return out.take();
}

std::optional<Smb1NegotiateAnswer>
parseSmb1NegotiateResponse(std::span<const std::uint8_t> message) {
    const ByteReader in(message);
    if (startsWith(in, Smb2ProtocolId)) {
        // Any SMB2 header will do: the server took the SMB1 request as the
        // start of an SMB2 negotiate.
        if (!in.has(0, HeaderBytes))
            return std::nullopt;
        return answerOf(Smb1NegotiateAnswer::Kind::Smb2Answer);
    }
    // The SMB1 id, the negotiate command, the reply flag and the repeated process and multiplex
    // ids are checked before anything past the header is read.
    if (!startsWith(in, Smb1ProtocolId) || !in.has(0, WordsAt) ||
        in.u8(4) != Smb1CommandNegotiate || (in.u8(9) & FlagReply) == 0 ||
        in.u16(26) != Smb1ProcessId || in.u16(30) != Smb1MultiplexId)
        return std::nullopt;
    const std::uint8_t words = in.u8(Smb1HeaderBytes);
    // Zero words cannot hold a dialect index; the words plus the 2-byte byte count after them must
    // lie inside the message.
    if (words == 0 || !in.has(WordsAt, 2 * std::size_t{words} + 2))
        return std::nullopt;
    const std::uint16_t dialect = in.u16(WordsAt);
    // A 0xFFFF index is a refusal of the dialect offered, reported whatever the status field
    // holds.
    if (dialect == NoDialectIndex)
        return answerOf(Smb1NegotiateAnswer::Kind::NoDialect);
    // Index 0 is the only one possible, as a single dialect was offered; a selection must also
    // have 17 words and a success status.
    if (dialect != 0 || words != NtLmWordCount || in.u32(5) != StatusSuccess)
        return std::nullopt;
    const std::size_t byteCountAt = WordsAt + 2 * std::size_t{words};
    // The byte count follows the words, and the data area it names must lie inside the message.
    const std::size_t byteCount = in.u16(byteCountAt);
    if (!in.has(byteCountAt + 2, byteCount))
        return std::nullopt;
    Smb1NegotiateAnswer answer{.kind = Smb1NegotiateAnswer::Kind::Selected,
                               .securityMode = in.u8(SecurityModeAt),
                               .capabilities = in.u32(CapabilitiesAt),
                               .systemTime = in.u64(SystemTimeAt),
                               .timeZoneMinutes = static_cast<std::int16_t>(in.u16(TimeZoneAt)),
                               .serverGuid = std::nullopt};
    // The GUID is the first 16 bytes of the data area, read only with extended security and enough
    // bytes there.
    if ((answer.capabilities & Smb1CapExtendedSecurity) != 0 && byteCount >= sizeof(Guid)) {
        Guid guid{};
        const auto bytes = in.bytes(byteCountAt + 2, guid.size());
        std::copy(bytes.begin(), bytes.end(), guid.begin());
        answer.serverGuid = guid;
    }
    return answer;
}

} // namespace norvane::smb2
