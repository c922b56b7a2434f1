// Runs the identification exchange against one server and prints each
// message it received, framing removed, as one line of hex: how the
// fixtures of tst_smb2codec were captured from the lab's smbd. With smb1,
// security or 202 it sends that one negotiate instead and prints the
// answer, or "closed".
//   capture_smb2 ADDRESS [raw|smb1|security|202] [PORT]

#include "smb2/IdentityExchange.h"
#include "smb2/SecurityNegotiate.h"
#include "smb2/SessionFrame.h"
#include "smb2/Smb1Negotiate.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace norvane::smb2;

namespace {

int single(int fd, const char* mode) {
    const Guid guid{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    const auto request =
        std::strcmp(mode, "smb1") == 0 ? framed(smb1NegotiateRequest())
        : std::strcmp(mode, "202") == 0
            ? framed(negotiateRequestOffering(guid, Salt{}, Only202, NegotiateContexts::Security))
            : framed(negotiateRequestOffering(guid, Salt{}, OfferedDialects,
                                              NegotiateContexts::Security));
    if (write(fd, request.data(), request.size()) != static_cast<ssize_t>(request.size()))
        return 1;
    FrameAssembler frame;
    std::uint8_t buffer[4096];
    while (frame.state() == FrameAssembler::State::NeedMore) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got <= 0) {
            std::printf("closed\n");
            return 0;
        }
        std::size_t taken = 0;
        frame.append(std::span<const std::uint8_t>(buffer, static_cast<std::size_t>(got)), taken);
    }
    for (const std::uint8_t b : frame.message())
        std::printf("%02x", b);
    std::printf("\n");
    close(fd);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2)
        return 2;
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(argc > 3 ? static_cast<std::uint16_t>(std::atoi(argv[3])) : 445);
    inet_pton(AF_INET, argv[1], &to.sin_addr);
    if (connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0)
        return 1;
    const char* mode = argc > 2 ? argv[2] : "";
    if (std::strcmp(mode, "smb1") == 0 || std::strcmp(mode, "security") == 0 ||
        std::strcmp(mode, "202") == 0)
        return single(fd, mode);
    const bool raw = std::strcmp(mode, "raw") == 0;
    IdentityExchange exchange(Guid{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}, Salt{},
                              raw ? TokenWrapping::Raw : TokenWrapping::Spnego);
    auto request = exchange.firstRequest();
    FrameAssembler frame;
    while (!request.empty()) {
        std::fprintf(stderr, "sent %zu bytes\n", request.size());
        if (write(fd, request.data(), request.size()) != static_cast<ssize_t>(request.size()))
            return 1;
        frame.reset();
        std::uint8_t buffer[4096];
        while (frame.state() == FrameAssembler::State::NeedMore) {
            const ssize_t got = read(fd, buffer, sizeof buffer);
            if (got <= 0)
                return 1;
            std::size_t taken = 0;
            frame.append(std::span<const std::uint8_t>(buffer, static_cast<std::size_t>(got)),
                         taken);
        }
        if (frame.state() != FrameAssembler::State::Complete)
            return 1;
        for (const std::uint8_t b : frame.message())
            std::printf("%02x", b);
        std::printf("\n");
        request = exchange.take(frame.message());
    }
    std::fprintf(stderr, "state %d dialect %04x\n", static_cast<int>(exchange.state()),
                 exchange.dialect());
    if (const auto& c = exchange.challenge())
        std::fprintf(stderr, "nb %s/%s dns %s/%s version %d.%d.%d\n",
                     c->netbiosComputer.toUtf8().constData(), c->netbiosDomain.toUtf8().constData(),
                     c->dnsComputer.toUtf8().constData(), c->dnsDomain.toUtf8().constData(),
                     c->version ? c->version->major : -1, c->version ? c->version->minor : -1,
                     c->version ? c->version->build : -1);
    close(fd);
    return exchange.state() == IdentityExchange::State::Identified ? 0 : 1;
}
