#pragma once

// What a computer's SMB server says of its security before any log-on:
// whether it still takes SMB1, whether it requires signing, the dialects
// it took, its encryption, its clock against this machine's and its GUID.
// Every fact is as observed; "unknown" means the server did not say (it
// went silent mid-way), never "no". A computer whose server answered on
// neither SMB port has no posture at all. postureText() renders the
// optional columns' texts, the same for the list, CSV and JSON.

#include <QString>
#include <QUuid>

#include <cstdint>
#include <optional>
#include <vector>

namespace norvane {

enum class Smb1State : std::uint8_t { Unknown, On, Off };
enum class SigningState : std::uint8_t { Unknown, Required, NotRequired };
enum class EncryptionState : std::uint8_t {
    Unknown,
    None,      // the dialect taken has none, or no cipher is in common
    Supported, // 3.0 and 3.0.2: the capability, with no cipher named
    Cipher,    // 3.1.1: `cipher` names the one chosen
};

// Dialect revisions as SMB2 numbers them.
constexpr std::uint16_t SmbDialect202 = 0x0202;
constexpr std::uint16_t SmbDialect311 = 0x0311;

struct SmbPosture {
    // The port that answered: 445, or 139 when 445 refused.
    std::uint16_t port = 445;
    Smb1State smb1 = Smb1State::Unknown;
    // SMB1's "signatures required" bit, while SMB1 is on.
    SigningState smb1Signing = SigningState::Unknown;
    // SMB2/3's "signing required" bit.
    SigningState signing = SigningState::Unknown;
    // The dialect chosen from 2.0.2 to 3.1.1 offered together; 0 unknown.
    std::uint16_t highestDialect = 0;
    // Whether the server took 2.0.2 offered alone; nothing when unknown.
    std::optional<bool> takes202Alone;
    EncryptionState encryption = EncryptionState::Unknown;
    std::uint16_t cipher =
        0; // with Cipher: 1 AES-128-CCM, 2 AES-128-GCM, 3 AES-256-CCM, 4 AES-256-GCM
    // 3.1.1's signing algorithm: 0 HMAC-SHA256, 1 AES-CMAC, 2 AES-GMAC.
    std::optional<std::uint16_t> signingAlgorithm;
    // The server's clock minus this machine's when its answer came.
    std::optional<std::int64_t> clockSkewSeconds;
    QUuid serverGuid; // null when unknown

    // The SMB2/3 dialects known taken, oldest first.
    std::vector<std::uint16_t> dialects() const;
    // The same facts but the clock skew, which moves from one scan to the
    // next: what a comparison of two scans looks at.
    bool sameSettings(const SmbPosture& other) const;
    bool operator==(const SmbPosture&) const = default;
};

enum class PostureColumn { Smb1, Signing, Dialects, Encryption, ClockSkew };

// The column's text: empty where the fact is unknown.
//   SMB1: "on", "off"
//   Signing: "required", "not required", or "not on SMB1" when SMB2
//     requires it and SMB1, still on, does not
//   Dialects: "2.0.2, 3.1.1"; "3.1.1 (not 2.0.2)" when 2.0.2 alone was refused
//   Encryption: "AES-128-GCM" (the cipher chosen), "supported", "none"
//   Clock Skew: "+0 s", "-42 s", "+5 min 12 s", "+3 h 4 min", "-2 d 1 h"
QString postureText(const SmbPosture& posture, PostureColumn column);
// "2.0.2", "3.1.1"; the number in hex for one not known.
QString dialectName(std::uint16_t dialect);
QString cipherName(std::uint16_t cipher);
QString signingAlgorithmName(std::uint16_t algorithm);

} // namespace norvane
