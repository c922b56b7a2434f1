#pragma once

// An LDAP server on loopback that plays a domain controller's searches: it
// answers an unpaged search whole, or, as Active Directory does beyond its
// MaxPageSize, cuts it at a limit of its own with a size-limit result; a
// paged search it answers page by page. Every entry is
// "CN=PC<n>,OU=Bench,DC=krb,DC=lab" with the attribute name "PC<n>". It
// takes no bind (the client searches anonymously) and remembers each search
// asked. One connection, served on a thread of its own.

#include <QByteArray>

#include <arpa/inet.h>
#include <lber.h>
#include <ldap.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <thread>
#include <vector>

namespace norvane::test {

class ScriptedLdapServer {
public:
    struct Search {
        bool paged = false;
        int pageSize = 0;
        QByteArray cookie;
        int sizeLimit = 0; // as the client asked
    };

    // How long the server waits for the client's next message.
    static constexpr std::chrono::milliseconds IdleTimeout{5000};

    explicit ScriptedLdapServer(int entries) : m_entries(entries) {}
    ScriptedLdapServer(const ScriptedLdapServer&) = delete;
    ScriptedLdapServer& operator=(const ScriptedLdapServer&) = delete;
    ~ScriptedLdapServer() { finish(); }

    int unpagedLimit = 0;                    // entries of an unpaged answer at most; 0: none
    int limitCode = LDAP_SIZELIMIT_EXCEEDED; // the result where that limit cuts
    int refusal = LDAP_SUCCESS;              // not success: every search refused so
    bool ignoresSizeLimit = false;           // of the client's request, as Samba does

    // Listens on 127.0.0.1 and serves one connection from then on.
    bool start() {
        m_listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_listener < 0 ||
            bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            listen(m_listener, 1) != 0 ||
            getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return false;
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { serve(); });
        return true;
    }
    std::uint16_t port() const { return m_port; }

    // Waits for the client to leave; the searches it asked, in order.
    std::vector<Search> finish() {
        if (m_thread.joinable())
            m_thread.join();
        if (m_listener >= 0)
            close(m_listener);
        m_listener = -1;
        return m_searches;
    }

private:
    bool readable(int fd) const {
        pollfd one{.fd = fd, .events = POLLIN, .revents = 0};
        return poll(&one, 1, int(IdleTimeout.count())) == 1;
    }

    void serve() {
        if (!readable(m_listener))
            return;
        const int client = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            return;
        while (const std::optional<QByteArray> message = nextMessage(client)) {
            if (!answer(client, *message))
                break;
        }
        close(client);
    }

    // One whole LDAP message from the connection (its outer length read
    // from the BER header); nothing once the client is gone.
    std::optional<QByteArray> nextMessage(int client) {
        for (;;) {
            if (m_buffer.size() >= 2) {
                const auto byte = [this](qsizetype i) { return std::uint8_t(m_buffer[i]); };
                qsizetype header = 2;
                qsizetype length = byte(1);
                if ((length & 0x80) != 0) {
                    const int octets = int(length & 0x7F);
                    header += octets;
                    length = 0;
                    for (int i = 0; i < octets && 2 + i < m_buffer.size(); ++i)
                        length = (length << 8) | byte(2 + i);
                }
                if (m_buffer.size() >= header + length) {
                    const QByteArray message = m_buffer.left(header + length);
                    m_buffer.remove(0, header + length);
                    return message;
                }
            }
            char chunk[4096];
            const ssize_t got = readable(client) ? recv(client, chunk, sizeof chunk, 0) : 0;
            if (got <= 0)
                return std::nullopt;
            m_buffer.append(chunk, got);
        }
    }

    // Answers one request; false once the client unbinds or sends nonsense.
    bool answer(int client, const QByteArray& message) {
        berval bytes{.bv_len = ber_len_t(message.size()),
                     .bv_val = const_cast<char*>(message.constData())};
        BerElement* request = ber_init(&bytes);
        ber_int_t id = 0;
        ber_len_t length = 0;
        if (request == nullptr || ber_scanf(request, "{i", &id) == LBER_ERROR) {
            ber_free(request, 1);
            return false;
        }
        const ber_tag_t operation = ber_peek_tag(request, &length);
        if (operation != LDAP_REQ_SEARCH) {
            ber_free(request, 1);
            return operation != LDAP_REQ_UNBIND; // an abandon is taken silently
        }
        Search search;
        ber_int_t sizeLimit = 0;
        // base, scope, aliases, size limit, time limit, types only, filter, attributes
        ber_scanf(request, "{xxxixxxx", &sizeLimit);
        search.sizeLimit = sizeLimit;
        if (ber_peek_tag(request, &length) == LDAP_TAG_CONTROLS) {
            ber_scanf(request, "{");
            while (ber_peek_tag(request, &length) == LBER_SEQUENCE) {
                berval oid{};
                berval value{};
                ber_scanf(request, "{m", &oid);
                if (ber_peek_tag(request, &length) == LBER_BOOLEAN) {
                    ber_int_t critical = 0;
                    ber_scanf(request, "b", &critical);
                }
                if (ber_peek_tag(request, &length) == LBER_OCTETSTRING)
                    ber_scanf(request, "m", &value);
                if (QByteArray(oid.bv_val, qsizetype(oid.bv_len)) == LDAP_CONTROL_PAGEDRESULTS)
                    parsePaging(value, search);
            }
        }
        ber_free(request, 1);
        m_searches.push_back(search);
        return respond(client, id, search);
    }

    static void parsePaging(const berval& value, Search& search) {
        BerElement* control = ber_init(const_cast<berval*>(&value));
        ber_int_t size = 0;
        berval cookie{};
        if (control != nullptr && ber_scanf(control, "{im}", &size, &cookie) != LBER_ERROR) {
            search.paged = true;
            search.pageSize = size;
            search.cookie = QByteArray(cookie.bv_val, qsizetype(cookie.bv_len));
        }
        ber_free(control, 1);
    }

    bool respond(int client, ber_int_t id, const Search& search) {
        if (refusal != LDAP_SUCCESS)
            return sendDone(client, id, refusal, std::nullopt);
        int first = 0;
        int count = m_entries;
        int code = LDAP_SUCCESS;
        if (search.paged) {
            first = search.cookie.isEmpty() ? 0 : search.cookie.toInt();
            count = std::max(0, std::min(search.pageSize, m_entries - first));
        } else {
            const auto cut = [&](int limit, int result) {
                if (limit > 0 && count > limit) {
                    count = limit;
                    code = result;
                }
            };
            cut(unpagedLimit, limitCode);
            if (!ignoresSizeLimit)
                cut(search.sizeLimit, LDAP_SIZELIMIT_EXCEEDED);
        }
        for (int i = first; i < first + count; ++i) {
            const QByteArray name = "PC" + QByteArray::number(i);
            const QByteArray dn = "CN=" + name + ",OU=Bench,DC=krb,DC=lab";
            BerElement* entry = ber_alloc_t(LBER_USE_DER);
            ber_printf(entry, "{it{s{{s[s]}}}}", id, LDAP_RES_SEARCH_ENTRY, dn.constData(), "name",
                       name.constData());
            if (!send(client, entry))
                return false;
        }
        std::optional<QByteArray> next;
        if (search.paged)
            next = first + count < m_entries ? QByteArray::number(first + count) : QByteArray();
        return sendDone(client, id, code, next);
    }

    // The search's result, with a paged-results response where `cookie` is
    // given (empty: the last page).
    bool sendDone(int client, ber_int_t id, int code, const std::optional<QByteArray>& cookie) {
        BerElement* done = ber_alloc_t(LBER_USE_DER);
        if (!cookie) {
            ber_printf(done, "{it{ess}}", id, LDAP_RES_SEARCH_RESULT, ber_int_t(code), "", "");
            return send(client, done);
        }
        BerElement* paging = ber_alloc_t(LBER_USE_DER);
        berval next{.bv_len = ber_len_t(cookie->size()),
                    .bv_val = const_cast<char*>(cookie->constData())};
        ber_printf(paging, "{iO}", ber_int_t(0), &next);
        berval* value = nullptr;
        ber_flatten(paging, &value);
        ber_free(paging, 1);
        ber_printf(done, "{it{ess}t{{sO}}}", id, LDAP_RES_SEARCH_RESULT, ber_int_t(code), "", "",
                   LDAP_TAG_CONTROLS, LDAP_CONTROL_PAGEDRESULTS, value);
        ber_bvfree(value);
        return send(client, done);
    }

    // Sends and frees one encoded message.
    static bool send(int client, BerElement* message) {
        berval* bytes = nullptr;
        const bool encoded = ber_flatten(message, &bytes) == 0;
        ber_free(message, 1);
        bool sent = encoded;
        for (ber_len_t at = 0; sent && at < bytes->bv_len;) {
            const ssize_t put =
                ::send(client, bytes->bv_val + at, bytes->bv_len - at, MSG_NOSIGNAL);
            sent = put > 0;
            at += sent ? ber_len_t(put) : 0;
        }
        ber_bvfree(bytes);
        return sent;
    }

    const int m_entries;
    int m_listener = -1;
    std::uint16_t m_port = 0;
    std::thread m_thread;
    QByteArray m_buffer;
    std::vector<Search> m_searches;
};

} // namespace norvane::test
