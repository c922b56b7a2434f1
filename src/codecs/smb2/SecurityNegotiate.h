#pragma once

// The SMB2 NEGOTIATE that asks a server what it requires and offers, and
// the parse of its answer: the dialect chosen, whether signing is
// required, the encryption capability (3.0, 3.0.2) or the cipher and
// signing algorithm chosen from the negotiate contexts (3.1.1), the
// server's GUID and its clocks. Pure functions over the message bytes (no
// frame header); every context's offset and length is checked against the
// message, and a count is never trusted past it.

#include "Smb2Messages.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace norvane::smb2 {

constexpr std::uint16_t Dialect202 = 0x0202;
constexpr std::uint16_t Dialect210 = 0x0210;
constexpr std::uint16_t Dialect300 = 0x0300;
constexpr std::uint16_t Dialect302 = 0x0302;
constexpr std::uint16_t Dialect311 = 0x0311;
constexpr std::array<std::uint16_t, 1> Only202{Dialect202};

constexpr std::uint16_t SecuritySigningRequired = 0x0002;
constexpr std::uint32_t CapEncryption = 0x00000040;

// Ciphers, as the encryption context names them; 0 is "none in common".
constexpr std::uint16_t CipherNone = 0x0000;
constexpr std::uint16_t CipherAes128Ccm = 0x0001;
constexpr std::uint16_t CipherAes128Gcm = 0x0002;
constexpr std::uint16_t CipherAes256Ccm = 0x0003;
constexpr std::uint16_t CipherAes256Gcm = 0x0004;
// Signing algorithms, as the signing context names them.
constexpr std::uint16_t SigningHmacSha256 = 0x0000;
constexpr std::uint16_t SigningAesCmac = 0x0001;
constexpr std::uint16_t SigningAesGmac = 0x0002;

constexpr std::uint16_t ContextPreauthIntegrity = 0x0001;
constexpr std::uint16_t ContextEncryption = 0x0002;
constexpr std::uint16_t ContextSigning = 0x0008;
// Contexts of an answer read at most; the rest are passed over.
constexpr std::size_t MaxNegotiateContexts = 16;

// 1601-01-01 to 1970-01-01 in FILETIME's 100 ns.
constexpr std::uint64_t FiletimeUnixEpoch = 116444736000000000ull;

// The negotiate contexts a request offering 3.1.1 carries: the
// pre-authentication integrity (SHA-512) alone, or with the encryption
// (every AES cipher) and signing (every algorithm) contexts.
enum class NegotiateContexts { IntegrityOnly, Security };

// A NEGOTIATE offering `dialects` (known ones, oldest first); with 3.1.1
// among them it carries `contexts`. Asking for Security contexts also
// announces the encryption capability, so that a 3.0 server says whether
// it has it.
std::vector<std::uint8_t> negotiateRequestOffering(const Guid& clientGuid, const Salt& salt,
                                                   std::span<const std::uint16_t> dialects,
                                                   NegotiateContexts contexts);

struct SecurityNegotiateResponse {
    std::uint16_t dialect = 0;
    std::uint16_t securityMode = 0;
    std::uint32_t capabilities = 0;
    Guid serverGuid{};
    std::uint64_t systemTime = 0;      // FILETIME, UTC
    std::uint64_t serverStartTime = 0; // FILETIME; 0 when the server does not say
    // From the contexts of a 3.1.1 answer, when present.
    std::optional<std::uint16_t> cipher;
    std::optional<std::uint16_t> signingAlgorithm;

    bool signingRequired() const { return (securityMode & SecuritySigningRequired) != 0; }
};

// A successful negotiate response to message id 0 choosing one of
// `offered`; nothing otherwise, nor when a context lies about its extent.
std::optional<SecurityNegotiateResponse>
parseSecurityNegotiateResponse(std::span<const std::uint8_t> message,
                               std::span<const std::uint16_t> offered);

} // namespace norvane::smb2
