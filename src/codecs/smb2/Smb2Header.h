#pragma once

// The 64-byte SMB2 header, as the requests write it and the answers are
// checked against it.

#include "ByteReader.h"

#include <cstdint>
#include <optional>

namespace norvane::smb2 {

constexpr std::uint16_t SigningEnabled = 0x0001;
constexpr std::uint16_t NegotiateRequestSize = 36;
constexpr std::uint16_t NegotiateResponseSize = 65;
constexpr std::size_t NegotiateResponseFixedBytes = 64;

void writeHeader(ByteWriter& out, std::uint16_t command, std::uint64_t messageId);

struct Header {
    std::uint32_t status = 0;
    std::uint64_t sessionId = 0;
};

// The header of a single, synchronous answer from a server to `command`
// with `messageId`.
std::optional<Header> readHeader(const ByteReader& in, std::uint16_t command,
                                 std::uint64_t messageId);

} // namespace norvane::smb2
