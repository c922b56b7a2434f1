/*
 * Writes and checks the 64-byte SMB2 header. A request gets a header that is zero apart from the
 * id, structure size, command, message id and one credit asked. An answer is accepted only with
 * the SMB2 id and structure size, the expected command and message id, the server-to-client flag
 * set and the async flag clear.
 */
#include "Smb2Header.h"

#include "Smb2Messages.h"

#include <algorithm>
#include <array>

namespace norvane::smb2 {

namespace {

constexpr std::array<std::uint8_t, 4> ProtocolId{0xFE, 'S', 'M', 'B'};
constexpr std::uint16_t HeaderStructureSize = 64;
constexpr std::uint32_t FlagServerToRedirector = 0x00000001;
constexpr std::uint32_t FlagAsyncCommand = 0x00000002;
constexpr std::uint16_t CreditsAsked = 1;

} // namespace

void writeHeader(ByteWriter& out, std::uint16_t command, std::uint64_t messageId) {
    out.bytes(ProtocolId);
    out.u16(HeaderStructureSize);
    out.u16(0); // credit charge
    out.u32(0); // status
    out.u16(command);
    out.u16(CreditsAsked);
    out.u32(0); // flags
    out.u32(0); // next command
    out.u64(messageId);
    out.u32(0);    // reserved
    out.u32(0);    // tree id
    out.u64(0);    // session id
    out.zeros(16); // signature
}

std::optional<Header> readHeader(const ByteReader& in, std::uint16_t command,
                                 std::uint64_t messageId) {
    if (!in.has(0, HeaderBytes) ||
        !std::equal(ProtocolId.begin(), ProtocolId.end(), in.bytes(0, ProtocolId.size()).begin()))
        return std::nullopt;
    const std::uint32_t flags = in.u32(16);
    // The next-command field at 20 must be zero, so a chained reply is refused; only the status
    // and session id are returned.
    if (in.u16(4) != HeaderStructureSize || in.u16(12) != command ||
        (flags & FlagServerToRedirector) == 0 || (flags & FlagAsyncCommand) != 0 ||
        in.u32(20) != 0 || in.u64(24) != messageId)
        return std::nullopt;
    return Header{.status = in.u32(8), .sessionId = in.u64(40)};
}

} // namespace norvane::smb2
