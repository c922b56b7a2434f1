#pragma once

// The SMB1 NEGOTIATE offering the NT LM 0.12 dialect alone, and the parse
// of the server's answer: whether the server still speaks SMB1, and if so
// its security mode, capabilities and clock. A server that no longer
// speaks SMB1 answers "no dialect", answers in SMB2, or closes; the first
// two are told apart here, the last by the caller. Pure functions over the
// message bytes (no frame header).

#include "Smb2Messages.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace norvane::smb2 {

constexpr std::uint8_t Smb1CommandNegotiate = 0x72;
// The process and multiplex ids of the request, which the answer repeats.
constexpr std::uint16_t Smb1ProcessId = 0xFEFF;
constexpr std::uint16_t Smb1MultiplexId = 0x0001;

// Security mode bits of an NT LM 0.12 answer.
constexpr std::uint8_t Smb1UserSecurity = 0x01;
constexpr std::uint8_t Smb1EncryptPasswords = 0x02; // challenge/response
constexpr std::uint8_t Smb1SignaturesEnabled = 0x04;
constexpr std::uint8_t Smb1SignaturesRequired = 0x08;
constexpr std::uint32_t Smb1CapExtendedSecurity = 0x80000000;

std::vector<std::uint8_t> smb1NegotiateRequest();

struct Smb1NegotiateAnswer {
    enum class Kind {
        Selected,   // NT LM 0.12 taken: SMB1 is on
        NoDialect,  // the server refused every dialect offered
        Smb2Answer, // the server answered in SMB2: SMB1 is off
    };
    Kind kind = Kind::NoDialect;
    // The rest is set for Selected alone.
    std::uint8_t securityMode = 0;
    std::uint32_t capabilities = 0;
    std::uint64_t systemTime = 0;     // FILETIME: 100 ns since 1601, UTC
    std::int16_t timeZoneMinutes = 0; // minutes the server's zone lies west of UTC
    std::optional<Guid> serverGuid;   // with extended security
};

// The answer to smb1NegotiateRequest(); nothing for anything else.
std::optional<Smb1NegotiateAnswer>
parseSmb1NegotiateResponse(std::span<const std::uint8_t> message);

} // namespace norvane::smb2
