/*
 * Builds and parses the SMB2 NEGOTIATE and SESSION_SETUP messages that open an authentication.
 * negotiateRequest() offers OfferedDialects with the integrity context alone. Each parse checks
 * the header through readHeader(), then the body's structure size, then the security buffer's
 * offset and length through securityBuffer(), and returns a buffer that is a span into the given
 * message.
 */
#include "Smb2Messages.h"

#include "ByteReader.h"
#include "SecurityNegotiate.h"
#include "Smb2Header.h"

#include <algorithm>

namespace norvane::smb2 {

namespace {

constexpr std::uint16_t SessionSetupRequestSize = 25;
constexpr std::size_t SessionSetupRequestFixedBytes = 24;
constexpr std::uint16_t SessionSetupResponseSize = 9;
constexpr std::size_t SessionSetupResponseFixedBytes = 8;

// The buffer an offset (from the header's start) and length name, when it
// lies inside the message after the fixed part of the body.
std::optional<std::span<const std::uint8_t>>
securityBuffer(const ByteReader& in, std::size_t offset, std::size_t length, std::size_t fixedEnd) {
    // An empty buffer is accepted whatever its offset says.
    if (length == 0)
        return std::span<const std::uint8_t>();
    // The offset counts from the header's start and must point past the fixed body, so the buffer
    // cannot overlap the header or the fixed fields.
    if (offset < fixedEnd || !in.has(offset, length))
        return std::nullopt;
    return in.bytes(offset, length);
}

} // namespace

std::vector<std::uint8_t> negotiateRequest(const Guid& clientGuid, const Salt& salt) {
    return negotiateRequestOffering(clientGuid, salt, OfferedDialects,
                                    NegotiateContexts::IntegrityOnly);
}

std::optional<NegotiateResponse> parseNegotiateResponse(std::span<const std::uint8_t> message) {
    const ByteReader in(message);
    const auto header = readHeader(in, CommandNegotiate, NegotiateMessageId);
    if (!header || header->status != StatusSuccess ||
        !in.has(HeaderBytes, NegotiateResponseFixedBytes) ||
        in.u16(HeaderBytes) != NegotiateResponseSize)
        return std::nullopt;
    const std::uint16_t dialect = in.u16(HeaderBytes + 4);
    // A dialect outside OfferedDialects voids the answer.
    if (std::find(OfferedDialects.begin(), OfferedDialects.end(), dialect) == OfferedDialects.end())
        return std::nullopt;
    // Buffer offset at body 56 and length at 58: an offset of 128 points just past the 64-byte
    // header and the 64 fixed bytes.
    const auto buffer = securityBuffer(in, in.u16(HeaderBytes + 56), in.u16(HeaderBytes + 58),
                                       HeaderBytes + NegotiateResponseFixedBytes);
    if (!buffer)
        return std::nullopt;
    // securityBuffer is a view into message, so message must outlive any use of the response.
    NegotiateResponse response{.dialect = dialect,
                               .securityMode = in.u16(HeaderBytes + 2),
                               .serverGuid = {},
                               .capabilities = in.u32(HeaderBytes + 24),
                               .securityBuffer = *buffer};
    const auto guid = in.bytes(HeaderBytes + 8, response.serverGuid.size());
    std::copy(guid.begin(), guid.end(), response.serverGuid.begin());
    return response;
}

std::vector<std::uint8_t> sessionSetupRequest(std::span<const std::uint8_t> securityBlob) {
    ByteWriter out;
    writeHeader(out, CommandSessionSetup, SessionSetupMessageId);
    out.u16(SessionSetupRequestSize);
    out.u8(0); // flags
    out.u8(static_cast<std::uint8_t>(SigningEnabled));
    out.u32(0); // capabilities
    out.u32(0); // channel
    // The blob directly follows the fixed part: offset 64 + 24 = 88 from the header's start.
    out.u16(static_cast<std::uint16_t>(HeaderBytes + SessionSetupRequestFixedBytes));
    // A blob longer than 0xFFFF bytes is cut to fit the 16-bit length, and the same count of bytes
    // is written below.
    out.u16(static_cast<std::uint16_t>(std::min<std::size_t>(securityBlob.size(), 0xFFFF)));
    out.u64(0); // previous session id
    out.bytes(securityBlob.first(std::min<std::size_t>(securityBlob.size(), 0xFFFF)));
    return out.take();
}

std::optional<SessionSetupResponse>
parseSessionSetupResponse(std::span<const std::uint8_t> message) {
    const ByteReader in(message);
    const auto header = readHeader(in, CommandSessionSetup, SessionSetupMessageId);
    // Only the more-processing-required status is accepted here, so a finished or failed session
    // setup gives nothing.
    if (!header || header->status != StatusMoreProcessingRequired ||
        !in.has(HeaderBytes, SessionSetupResponseFixedBytes) ||
        in.u16(HeaderBytes) != SessionSetupResponseSize)
        return std::nullopt;
    const auto buffer = securityBuffer(in, in.u16(HeaderBytes + 4), in.u16(HeaderBytes + 6),
                                       HeaderBytes + SessionSetupResponseFixedBytes);
    // Unlike the negotiate answer, an empty security buffer is refused here.
    if (!buffer || buffer->empty())
        return std::nullopt;
    return SessionSetupResponse{
        .status = header->status, .sessionId = header->sessionId, .securityBuffer = *buffer};
}

} // namespace norvane::smb2
