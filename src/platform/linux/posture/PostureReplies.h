#pragma once

// What the three connections of a posture probe came back with, and the
// posture they add up to.

#include "records/SmbPosture.h"
#include "smb2/SecurityNegotiate.h"
#include "smb2/Smb1Negotiate.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>

namespace norvane {

enum class PostureQuestion : std::uint8_t {
    Security, // 2.0.2 to 3.1.1 with the security contexts
    Smb1,     // NT LM 0.12 alone
    Only202,  // 2.0.2 alone
};
constexpr std::size_t PostureQuestionCount = 3;

struct PostureReply {
    bool accepted = false;       // the port took the connection
    bool refused = false;        // the port refused it
    bool closedByServer = false; // closed or reset before a whole answer
    bool answered = false;       // a whole message came
    // The answer, when it parsed: Security and Only202 in `security`.
    std::optional<smb2::SecurityNegotiateResponse> security;
    std::optional<smb2::Smb1NegotiateAnswer> smb1;
    std::chrono::system_clock::time_point receivedAt;
};

using PostureReplies = std::array<PostureReply, PostureQuestionCount>;

inline PostureReply& replyTo(PostureReplies& replies, PostureQuestion question) {
    return replies[static_cast<std::size_t>(question)];
}

// Nothing unless at least one connection drew an SMB answer: a port that
// took connections and said nothing, or only closed them, is no SMB server.
std::optional<SmbPosture> postureOf(const PostureReplies& replies, std::uint16_t port);

} // namespace norvane
