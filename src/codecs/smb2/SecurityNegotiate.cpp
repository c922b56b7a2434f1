/*
 * Builds the SMB2 NEGOTIATE that offers the given dialects and, when 3.1.1 is among them,
 * negotiate contexts, and parses the answer into dialect, security mode, capabilities, GUID,
 * clocks and any chosen cipher and signing algorithm. Requests are assembled with ByteWriter:
 * pad() aligns each context to 8 bytes, writeContext() writes it, and the context offset field is
 * patched into the finished message once the contexts' start is known. Parsing checks the header
 * with readHeader() and the fixed body first. Only for a 3.1.1 answer does it walk the contexts
 * with readContexts(), which checks each context's extent and reads no more than
 * MaxNegotiateContexts.
 */
#include "SecurityNegotiate.h"

#include "ByteReader.h"
#include "Smb2Header.h"

#include <algorithm>

namespace norvane::smb2 {

namespace {

constexpr std::uint16_t HashSha512 = 0x0001;
constexpr std::size_t ContextAlignment = 8;
constexpr std::size_t ContextHeaderBytes = 8;
// Most preferred first, as the server picks the first it supports.
constexpr std::array<std::uint16_t, 4> OfferedCiphers{CipherAes128Gcm, CipherAes128Ccm,
                                                      CipherAes256Gcm, CipherAes256Ccm};
constexpr std::array<std::uint16_t, 3> OfferedSigning{SigningAesGmac, SigningAesCmac,
                                                      SigningHmacSha256};

void pad(ByteWriter& out) {
    // Adds the zeros needed to reach the next multiple of 8: at size 70, (8 - 70 % 8) % 8 = 2; the
    // outer modulo makes an already aligned size add 0 rather than 8.
    out.zeros((ContextAlignment - out.size() % ContextAlignment) % ContextAlignment);
}

// Each context starts aligned, with type, data length and four reserved bytes before its data; the
// trailing padding is left to the next context's pad().
void writeContext(ByteWriter& out, std::uint16_t type, std::span<const std::uint8_t> data) {
    pad(out);
    out.u16(type);
    out.u16(static_cast<std::uint16_t>(data.size()));
    out.u32(0); // reserved
    out.bytes(data);
}

// A count followed by the values, the layout the encryption and signing contexts share; the four
// ciphers make 2 + 4 * 2 = 10 bytes.
std::vector<std::uint8_t> listData(std::span<const std::uint16_t> values) {
    ByteWriter data;
    data.u16(static_cast<std::uint16_t>(values.size()));
    for (const std::uint16_t value : values)
        data.u16(value);
    return data.take();
}

// The single value a server's encryption or signing context names.
std::optional<std::uint16_t> chosenValue(const ByteReader& in, std::size_t data,
                                         std::size_t length) {
    // A server's answer names its choice as a count then the value; data shorter than 4 bytes or a
    // zero count gives no value.
    if (length < 4 || in.u16(data) == 0)
        return std::nullopt;
    return in.u16(data + 2);
}

struct Contexts {
    std::optional<std::uint16_t> cipher;
    std::optional<std::uint16_t> signing;
};

// Walks the contexts of a 3.1.1 answer; nothing when one lies outside the
// message or before the end of the fixed body.
std::optional<Contexts> readContexts(const ByteReader& in, std::size_t offset, std::size_t count) {
    Contexts found;
    // However many contexts the message announces, at most 16 are read and the rest are passed
    // over.
    for (std::size_t i = 0; i < std::min(count, MaxNegotiateContexts); ++i) {
        // An offset pointing into the header or fixed body is refused, as is a context header
        // running past the message.
        if (offset < HeaderBytes + NegotiateResponseFixedBytes ||
            !in.has(offset, ContextHeaderBytes))
            return std::nullopt;
        const std::uint16_t type = in.u16(offset);
        const std::size_t length = in.u16(offset + 2);
        const std::size_t data = offset + ContextHeaderBytes;
        if (!in.has(data, length))
            return std::nullopt;
        if (type == ContextEncryption)
            found.cipher = chosenValue(in, data, length);
        else if (type == ContextSigning)
            found.signing = chosenValue(in, data, length);
        offset = data + length;
        // The next context starts at the next 8-byte boundary: data ending at 141 gives 141 + 3 =
        // 144.
        offset += (ContextAlignment - offset % ContextAlignment) % ContextAlignment;
    }
    return found;
}

} // namespace

std::vector<std::uint8_t> negotiateRequestOffering(const Guid& clientGuid, const Salt& salt,
                                                   std::span<const std::uint16_t> dialects,
                                                   NegotiateContexts contexts) {
    // Contexts are written only when 3.1.1 is offered; otherwise the request ends with the dialect
    // list.
    const bool withContexts =
        std::find(dialects.begin(), dialects.end(), Dialect311) != dialects.end();
    const bool security = contexts == NegotiateContexts::Security;
    ByteWriter out;
    writeHeader(out, CommandNegotiate, NegotiateMessageId);
    out.u16(NegotiateRequestSize);
    out.u16(static_cast<std::uint16_t>(dialects.size()));
    out.u16(SigningEnabled);
    out.u16(0); // reserved
    out.u32(security ? CapEncryption : 0);
    out.bytes(clientGuid);
    // Remembers where the context offset field lies so it can be patched once the contexts' start
    // is known.
    const std::size_t contextFields = out.size();
    out.u32(0); // negotiate context offset, filled below
    // Context count: the integrity context alone, or with the encryption and signing contexts.
    out.u16(static_cast<std::uint16_t>(withContexts ? (security ? 3 : 1) : 0));
    out.u16(0); // reserved
    for (const std::uint16_t dialect : dialects)
        out.u16(dialect);
    if (!withContexts)
        return out.take();
    pad(out);
    // The offset counts from the start of the SMB2 header, which is the start of this message
    // since no frame header is written here.
    const auto contextOffset = static_cast<std::uint32_t>(out.size());
    ByteWriter integrity;
    integrity.u16(1); // hash algorithm count
    integrity.u16(static_cast<std::uint16_t>(salt.size()));
    integrity.u16(HashSha512);
    integrity.bytes(salt);
    writeContext(out, ContextPreauthIntegrity, integrity.take());
    if (security) {
        writeContext(out, ContextEncryption, listData(OfferedCiphers));
        writeContext(out, ContextSigning, listData(OfferedSigning));
    }
    auto message = out.take();
    // Patches the offset lowest byte first into the four bytes left zero at contextFields.
    for (std::size_t i = 0; i < 4; ++i)
        message[contextFields + i] = static_cast<std::uint8_t>(contextOffset >> (8 * i));
    return message;
}

std::optional<SecurityNegotiateResponse>
parseSecurityNegotiateResponse(std::span<const std::uint8_t> message,
                               std::span<const std::uint16_t> offered) {
    const ByteReader in(message);
    const auto header = readHeader(in, CommandNegotiate, NegotiateMessageId);
    constexpr std::size_t body = HeaderBytes;
    if (!header || header->status != StatusSuccess || !in.has(body, NegotiateResponseFixedBytes) ||
        in.u16(body) != NegotiateResponseSize)
        return std::nullopt;
    SecurityNegotiateResponse response{.dialect = in.u16(body + 4),
                                       .securityMode = in.u16(body + 2),
                                       .capabilities = in.u32(body + 24),
                                       .serverGuid = {},
                                       .systemTime = in.u64(body + 40),
                                       .serverStartTime = in.u64(body + 48),
                                       .cipher = std::nullopt,
                                       .signingAlgorithm = std::nullopt};
    // A dialect not among those offered makes the whole answer unusable.
    if (std::find(offered.begin(), offered.end(), response.dialect) == offered.end())
        return std::nullopt;
    const auto guid = in.bytes(body + 8, response.serverGuid.size());
    std::copy(guid.begin(), guid.end(), response.serverGuid.begin());
    // Only a 3.1.1 answer carries contexts; for any other dialect cipher and signingAlgorithm stay
    // empty.
    if (response.dialect == Dialect311) {
        // The context offset lies at body 60 and the count at body 6; one context out of bounds
        // voids the whole answer.
        const auto contexts = readContexts(in, in.u32(body + 60), in.u16(body + 6));
        if (!contexts)
            return std::nullopt;
        response.cipher = contexts->cipher;
        response.signingAlgorithm = contexts->signing;
    }
    return response;
}

} // namespace norvane::smb2
