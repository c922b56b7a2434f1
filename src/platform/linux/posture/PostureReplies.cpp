#include "PostureReplies.h"

#include <cmath>

namespace norvane {

namespace {

constexpr double FiletimeTicksPerSecond = 1e7;

const PostureReply& replyOf(const PostureReplies& replies, PostureQuestion question) {
    return replies[static_cast<std::size_t>(question)];
}

QUuid uuidOf(const smb2::Guid& g) {
    const auto le = [&](std::size_t at, std::size_t bytes) {
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < bytes; ++i)
            value |= static_cast<std::uint32_t>(g[at + i]) << (8 * i);
        return value;
    };
    return QUuid(le(0, 4), static_cast<ushort>(le(4, 2)), static_cast<ushort>(le(6, 2)), g[8], g[9],
                 g[10], g[11], g[12], g[13], g[14], g[15]);
}

// The server's clock minus this machine's at the answer's receipt.
std::optional<std::int64_t> skewOf(std::uint64_t filetime,
                                   std::chrono::system_clock::time_point receivedAt) {
    if (filetime <= smb2::FiletimeUnixEpoch)
        return std::nullopt;
    const double server =
        static_cast<double>(filetime - smb2::FiletimeUnixEpoch) / FiletimeTicksPerSecond;
    const double local = std::chrono::duration<double>(receivedAt.time_since_epoch()).count();
    return static_cast<std::int64_t>(std::llround(server - local));
}

void readSmb1(const PostureReplies& replies, SmbPosture& posture) {
    const PostureReply& reply = replyOf(replies, PostureQuestion::Smb1);
    if (reply.smb1) {
        const bool on = reply.smb1->kind == smb2::Smb1NegotiateAnswer::Kind::Selected;
        posture.smb1 = on ? Smb1State::On : Smb1State::Off;
        if (on)
            posture.smb1Signing = (reply.smb1->securityMode & smb2::Smb1SignaturesRequired) != 0
                                      ? SigningState::Required
                                      : SigningState::NotRequired;
        return;
    }
    // A server that drops SMB1 closes or resets the connection, or no
    // longer listens for it while it answers the others.
    if ((reply.accepted && reply.closedByServer && !reply.answered) || reply.refused)
        posture.smb1 = Smb1State::Off;
}

void readSecurity(const smb2::SecurityNegotiateResponse& answer, SmbPosture& posture) {
    posture.signing = answer.signingRequired() ? SigningState::Required : SigningState::NotRequired;
    posture.serverGuid = uuidOf(answer.serverGuid);
}

void readEncryption(const smb2::SecurityNegotiateResponse& answer, SmbPosture& posture) {
    posture.highestDialect = answer.dialect;
    posture.signingAlgorithm = answer.signingAlgorithm;
    if (answer.dialect == smb2::Dialect311) {
        const bool cipher = answer.cipher && *answer.cipher != smb2::CipherNone;
        posture.encryption = cipher ? EncryptionState::Cipher : EncryptionState::None;
        posture.cipher = cipher ? *answer.cipher : 0;
    } else if (answer.dialect >= smb2::Dialect300) {
        posture.encryption = (answer.capabilities & smb2::CapEncryption) != 0
                                 ? EncryptionState::Supported
                                 : EncryptionState::None;
    } else {
        posture.encryption = EncryptionState::None;
    }
}

} // namespace

std::optional<SmbPosture> postureOf(const PostureReplies& replies, std::uint16_t port) {
    const PostureReply& full = replyOf(replies, PostureQuestion::Security);
    const PostureReply& alone = replyOf(replies, PostureQuestion::Only202);
    const PostureReply& smb1 = replyOf(replies, PostureQuestion::Smb1);
    if (!full.security && !alone.security && !smb1.smb1)
        return std::nullopt;
    SmbPosture posture;
    posture.port = port;
    readSmb1(replies, posture);
    if (full.security) {
        readSecurity(*full.security, posture);
        readEncryption(*full.security, posture);
        posture.clockSkewSeconds = skewOf(full.security->systemTime, full.receivedAt);
    } else if (alone.security) {
        readSecurity(*alone.security, posture);
        posture.clockSkewSeconds = skewOf(alone.security->systemTime, alone.receivedAt);
    }
    if (alone.security)
        posture.takes202Alone = true;
    else if (alone.answered || (alone.accepted && alone.closedByServer))
        posture.takes202Alone = false;
    if (smb1.smb1 && smb1.smb1->kind == smb2::Smb1NegotiateAnswer::Kind::Selected) {
        if (!posture.clockSkewSeconds)
            posture.clockSkewSeconds = skewOf(smb1.smb1->systemTime, smb1.receivedAt);
        if (posture.serverGuid.isNull() && smb1.smb1->serverGuid)
            posture.serverGuid = uuidOf(*smb1.smb1->serverGuid);
    }
    return posture;
}

} // namespace norvane
