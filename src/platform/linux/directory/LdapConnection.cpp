/*
 * One LDAP connection to one controller, used in order: connectTo opens the TCP socket and hands
 * it to libldap, bind runs the SASL GSSAPI exchange and insists on a layer of at least 56 bits,
 * then readOne or search read entries. Every wait goes through awaitMessage, which drains what
 * libldap has buffered before waiting on the socket through m_wait. A deadline or the cancel
 * descriptor can therefore end any step, and a cancel also sets m_cancelled. Failures record their
 * reason in m_error through fail.
 */
#include "LdapConnection.h"

#include "../Logging.h"
#include "DirectoryLimits.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <ldap.h>
#include <openldap.h>
#include <sasl/sasl.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

namespace norvane::directory {

namespace {

// Minimum SASL security strength: integrity and confidentiality.
constexpr ber_len_t MinSecurityStrength = 56;

// Answers Cyrus SASL's questions without asking anyone: GSSAPI takes the
// identity from the ticket, so every answer is its default or empty.
int answerSilently(LDAP*, unsigned, void*, void* prompts) {
    // Walks the prompt array up to its SASL_CB_LIST_END entry, filling each entry in place.
    for (auto* prompt = static_cast<sasl_interact_t*>(prompts); prompt->id != SASL_CB_LIST_END;
         ++prompt) {
        prompt->result = prompt->defresult != nullptr ? prompt->defresult : "";
        prompt->len = unsigned(std::strlen(static_cast<const char*>(prompt->result)));
    }
    return LDAP_SUCCESS;
}

// Frees an LDAP message when it goes out of scope.
struct MessageScope {
    LDAPMessage* message = nullptr;
    ~MessageScope() {
        if (message != nullptr)
            ldap_msgfree(message);
    }
};

QByteArray bounded(const berval* value) {
    // A value longer than MaxValueBytes keeps only its first MaxValueBytes bytes.
    const std::size_t length = std::min<std::size_t>(value->bv_len, MaxValueBytes);
    return QByteArray(value->bv_val, qsizetype(length));
}

} // namespace

LdapConnection::~LdapConnection() {
    // m_ld is set only once ldap_init_fd has succeeded; a connection that failed before that holds
    // the bare descriptor alone.
    if (m_ld != nullptr)
        ldap_unbind_ext(m_ld, nullptr, nullptr); // closes m_fd too
    else if (m_fd >= 0)
        close(m_fd);
}

bool LdapConnection::fail(const QString& error) {
    m_error = error;
    return false;
}

bool LdapConnection::connectTo(const QString& host, std::uint32_t address, std::uint16_t port) {
    // The socket is non-blocking so the connect can be waited on with a deadline and the cancel
    // descriptor.
    m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (m_fd < 0)
        return fail(QStringLiteral("no socket"));
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(port);
    peer.sin_addr.s_addr = address;
    // EINPROGRESS is the usual answer for a non-blocking socket. The socket turning writable ends
    // the attempt, and SO_ERROR then tells whether it connected.
    if (connect(m_fd, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) != 0) {
        if (errno != EINPROGRESS)
            return fail(QStringLiteral("connect: %1").arg(QString::fromLocal8Bit(strerror(errno))));
        const WaitResult waited = m_wait.writable(m_fd, deadlineIn(ConnectTimeout));
        if (waited == WaitResult::Cancelled) {
            m_cancelled = true;
            return fail(QStringLiteral("cancelled while connecting"));
        }
        if (waited == WaitResult::TimedOut)
            return fail(QStringLiteral("no connection within %1 ms").arg(ConnectTimeout.count()));
        int error = 0;
        socklen_t length = sizeof error;
        if (getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0)
            return fail(QStringLiteral("connect: %1").arg(QString::fromLocal8Bit(strerror(error))));
    }
    // The descriptor is already connected; libldap takes it over under this URL, whose host part
    // is the name given rather than the address.
    const QByteArray url = "ldap://" + host.toLatin1() + ':' + QByteArray::number(port);
    if (ldap_init_fd(m_fd, LDAP_PROTO_TCP, url.constData(), &m_ld) != LDAP_SUCCESS)
        return fail(QStringLiteral("the LDAP library refused the connection"));
    const int version = LDAP_VERSION3;
    const ber_len_t minimum = MinSecurityStrength;
    // Version 3 is needed for SASL binds. With SSF_MIN set, the library itself refuses a weaker
    // layer, and bind checks the outcome again.
    if (ldap_set_option(m_ld, LDAP_OPT_PROTOCOL_VERSION, &version) != LDAP_OPT_SUCCESS ||
        ldap_set_option(m_ld, LDAP_OPT_REFERRALS, LDAP_OPT_OFF) != LDAP_OPT_SUCCESS ||
        // The service principal is ldap/<host> as the SRV record names it,
        // not whatever a reverse look-up of the address says.
        ldap_set_option(m_ld, LDAP_OPT_X_SASL_NOCANON, LDAP_OPT_ON) != LDAP_OPT_SUCCESS ||
        ldap_set_option(m_ld, LDAP_OPT_X_SASL_SSF_MIN, &minimum) != LDAP_OPT_SUCCESS)
        return fail(QStringLiteral("the LDAP library refused its options"));
    return true;
}

// all asks for the whole answer, as the bind replies and readOne need; otherwise messages come one
// at a time so searchOnce can take entries as they arrive. A timeout or cancel abandons the
// operation id, so the server stops sending for it.
LDAPMessage* LdapConnection::awaitMessage(int id, bool all, Deadline deadline, const char* step) {
    for (;;) {
        // What the library has buffered (decrypted by the security layer)
        // comes first; the socket is polled only when nothing is.
        timeval now{.tv_sec = 0, .tv_usec = 0};
        LDAPMessage* message = nullptr;
        // A zero timeout makes ldap_result only look: above 0 is a message, below 0 an error, and
        // 0 means nothing yet.
        const int type = ldap_result(m_ld, id, all ? LDAP_MSG_ALL : LDAP_MSG_ONE, &now, &message);
        if (type > 0)
            return message;
        if (type < 0) {
            int code = LDAP_OTHER;
            ldap_get_option(m_ld, LDAP_OPT_RESULT_CODE, &code);
            fail(QStringLiteral("%1: %2").arg(QLatin1String(step),
                                              QString::fromUtf8(ldap_err2string(code))));
            return nullptr;
        }
        const WaitResult waited = m_wait.readable(m_fd, deadline);
        // Readable bytes may be only part of a message, so the loop asks the library again.
        if (waited == WaitResult::Ready)
            continue;
        ldap_abandon_ext(m_ld, id, nullptr, nullptr);
        m_cancelled = waited == WaitResult::Cancelled;
        fail(m_cancelled ? QStringLiteral("%1: cancelled").arg(QLatin1String(step))
                         : QStringLiteral("%1: no answer in time").arg(QLatin1String(step)));
        return nullptr;
    }
}

bool LdapConnection::bind() {
    // One deadline covers the whole exchange, however many rounds GSSAPI needs.
    const Deadline deadline = deadlineIn(BindTimeout);
    MessageScope reply;
    const char* mechanism = nullptr;
    int id = -1;
    int code = LDAP_SASL_BIND_IN_PROGRESS;
    for (;;) {
        // Each call is given the server's previous reply (null at first). It answers
        // LDAP_SASL_BIND_IN_PROGRESS while another round is needed, with id naming the request to
        // wait for.
        code =
            ldap_sasl_interactive_bind(m_ld, nullptr, "GSSAPI", nullptr, nullptr, LDAP_SASL_QUIET,
                                       answerSilently, nullptr, reply.message, &mechanism, &id);
        // The reply is freed here, so MessageScope holds only the reply still to be used, or
        // nothing.
        ldap_msgfree(reply.message);
        reply.message = nullptr;
        if (code != LDAP_SASL_BIND_IN_PROGRESS)
            break;
        reply.message = awaitMessage(id, true, deadline, "bind");
        if (reply.message == nullptr)
            return false;
    }
    if (code != LDAP_SUCCESS) {
        char* detail = nullptr;
        ldap_get_option(m_ld, LDAP_OPT_DIAGNOSTIC_MESSAGE, &detail);
        // The server's diagnostic text is clipped to 200 characters.
        const QString why =
            QStringLiteral("bind: %1%2")
                .arg(QString::fromUtf8(ldap_err2string(code)),
                     detail != nullptr
                         ? QStringLiteral(" (%1)").arg(QString::fromUtf8(detail).left(200))
                         : QString());
        ldap_memfree(detail);
        return fail(why);
    }
    ber_len_t strength = 0;
    // The strength actually negotiated is checked, not only the minimum that was asked for.
    ldap_get_option(m_ld, LDAP_OPT_X_SASL_SSF, &strength);
    m_ssf = int(strength);
    if (strength < MinSecurityStrength)
        return fail(QStringLiteral("bind: a security layer of %1 bits is too weak").arg(m_ssf));
    return true;
}

Attributes LdapConnection::attributesOf(LDAPMessage* entry) {
    Attributes attributes;
    // The entry's DN is stored under the key "dn", clipped like any value.
    if (char* dn = ldap_get_dn(m_ld, entry)) {
        attributes["dn"] = QByteArray(dn).left(qsizetype(MaxValueBytes));
        ldap_memfree(dn);
    }
    BerElement* position = nullptr;
    for (char* name = ldap_first_attribute(m_ld, entry, &position); name != nullptr;
         name = ldap_next_attribute(m_ld, entry, position)) {
        if (berval** values = ldap_get_values_len(m_ld, entry, name)) {
            const QByteArray key = QByteArray(name).toLower();
            // Keys are in lower case. The first value takes the bare name and later ones take
            // name#1, name#2 and so on, up to MaxValuesPerAttribute values. Example: objectClass
            // with top and computer gives objectclass = top and objectclass#1 = computer.
            for (int i = 0; i < MaxValuesPerAttribute && values[i] != nullptr; ++i)
                attributes[i == 0 ? key : key + '#' + QByteArray::number(i)] = bounded(values[i]);
            ldap_value_free_len(values);
        }
        ldap_memfree(name);
    }
    if (position != nullptr)
        ber_free(position, 0);
    return attributes;
}

// Asks the server for at most one entry and waits for the whole answer. No match gives empty
// Attributes, while a failure gives nothing.
std::optional<Attributes> LdapConnection::readOne(const QByteArray& base, int scope,
                                                  const QByteArray& filter,
                                                  const std::vector<const char*>& attributes) {
    // libldap takes the attribute names as a char* list ending in nullptr.
    std::vector<char*> names;
    for (const char* name : attributes)
        names.push_back(const_cast<char*>(name));
    names.push_back(nullptr);
    int id = -1;
    const int sent = ldap_search_ext(m_ld, base.constData(), scope, filter.constData(),
                                     names.data(), 0, nullptr, nullptr, nullptr, 1, &id);
    if (sent != LDAP_SUCCESS) {
        fail(QStringLiteral("search: %1").arg(QString::fromUtf8(ldap_err2string(sent))));
        return std::nullopt;
    }
    MessageScope all{.message = awaitMessage(id, true, deadlineIn(PageTimeout), "search")};
    if (all.message == nullptr)
        return std::nullopt;
    Attributes found;
    LDAPMessage* entry = ldap_first_entry(m_ld, all.message);
    if (entry != nullptr)
        found = attributesOf(entry);
    return found;
}

// Returns -1 when the request could not be sent or no answer came, and LDAP_SIZELIMIT_EXCEEDED
// when more than limit entries arrived; otherwise it returns the server's result code. read counts
// across calls, so during paging limit bounds the whole search. cookie receives a copy of the page
// cookie only when the server returned a non-empty one with success.
int LdapConnection::searchOnce(const QByteArray& base, const QByteArray& filter, char** attributes,
                               LDAPControl** controls, int sizeLimit, std::size_t limit,
                               std::size_t& read, const std::function<void(Attributes&&)>& onEntry,
                               berval** cookie) {
    int id = -1;
    const int sent = ldap_search_ext(m_ld, base.constData(), LDAP_SCOPE_SUBTREE, filter.constData(),
                                     attributes, 0, controls, nullptr, nullptr, sizeLimit, &id);
    if (sent != LDAP_SUCCESS) {
        fail(QStringLiteral("search: %1").arg(QString::fromUtf8(ldap_err2string(sent))));
        return -1;
    }
    // Each PageSize entries have PageTimeout, whether they come as a page
    // or in an unpaged answer.
    Deadline deadline = deadlineIn(PageTimeout);
    // Counts entries since the deadline was last set; at PageSize the deadline is reset to another
    // PageTimeout.
    int sinceDeadline = 0;
    for (;;) {
        MessageScope message{.message = awaitMessage(id, false, deadline, "search")};
        if (message.message == nullptr)
            return -1;
        switch (ldap_msgtype(message.message)) {
        case LDAP_RES_SEARCH_ENTRY:
            // read already equals limit, so this entry is one too many. Example: with limit 3, the
            // first three entries are passed on and the fourth ends the search without reaching
            // onEntry.
            if (read == limit) {
                // More than was asked for: the rest is not waited for.
                ldap_abandon_ext(m_ld, id, nullptr, nullptr);
                fail(QStringLiteral("search: more than %1 entries").arg(limit));
                return LDAP_SIZELIMIT_EXCEEDED;
            }
            ++read;
            onEntry(attributesOf(message.message));
            if (++sinceDeadline == PageSize) {
                sinceDeadline = 0;
                deadline = deadlineIn(PageTimeout);
            }
            break;
        case LDAP_RES_SEARCH_RESULT: {
            int code = LDAP_OTHER;
            LDAPControl** returned = nullptr;
            // A result that cannot be parsed counts as LDAP_OTHER.
            if (ldap_parse_result(m_ld, message.message, &code, nullptr, nullptr, nullptr,
                                  &returned, 0) != LDAP_SUCCESS)
                code = LDAP_OTHER;
            // A cookie is taken only from a successful page. An empty one marks the last page and
            // leaves *cookie null.
            if (LDAPControl* response =
                    ldap_control_find(LDAP_CONTROL_PAGEDRESULTS, returned, nullptr);
                response != nullptr && code == LDAP_SUCCESS) {
                ber_int_t estimate = 0;
                berval next{.bv_len = 0, .bv_val = nullptr};
                if (ldap_parse_pageresponse_control(m_ld, response, &estimate, &next) ==
                        LDAP_SUCCESS &&
                    next.bv_len > 0)
                    *cookie = ber_bvdup(&next);
                ber_memfree(next.bv_val);
            }
            ldap_controls_free(returned);
            if (code != LDAP_SUCCESS)
                fail(QStringLiteral("search: %1").arg(QString::fromUtf8(ldap_err2string(code))));
            return code;
        }
        default:
            break; // references: no referral is followed
        }
    }
}

// Tries one unpaged search first. If the server cuts it short itself, the search starts over page
// by page.
bool LdapConnection::search(const QByteArray& base, const QByteArray& filter,
                            const std::vector<const char*>& attributes, std::size_t limit,
                            const std::function<void(Attributes&&)>& onEntry,
                            const std::function<void()>& onRestart) {
    std::vector<char*> names;
    for (const char* name : attributes)
        names.push_back(const_cast<char*>(name));
    names.push_back(nullptr);
    std::size_t unpagedLimit = limit;
    // m_unpagedLimit, when positive, lowers the size asked of the server. Example: with limit 5000
    // and m_unpagedLimit 1000, the server stops at 1000 with LDAP_SIZELIMIT_EXCEEDED; since read
    // 1000 is not limit, the search restarts paged.
    if (m_unpagedLimit > 0)
        unpagedLimit = std::min(unpagedLimit, std::size_t(m_unpagedLimit));
    std::size_t read = 0;
    berval* unused = nullptr;
    // The size limit is clamped to INT_MAX because the call takes an int. No page control is sent,
    // and the cookie slot is freed whatever it holds.
    const int code = searchOnce(base, filter, names.data(), nullptr,
                                int(std::min<std::size_t>(unpagedLimit, INT_MAX)), unpagedLimit,
                                read, onEntry, &unused);
    ber_bvfree(unused);
    if (code == LDAP_SUCCESS)
        return true;
    // Either searchOnce saw an entry past limit, or the server stopped at exactly limit; both keep
    // what was read.
    if (code == LDAP_SIZELIMIT_EXCEEDED && read == limit) {
        qCWarning(lcDirectory) << "directory read cut short after" << read << "entries";
        return true;
    }
    // Any other failure ends here with m_error already set.
    if (code != LDAP_SIZELIMIT_EXCEEDED && code != LDAP_ADMINLIMIT_EXCEEDED)
        return false;
    qCDebug(lcDirectory) << "the server cut an unpaged search after" << read
                         << "entries; reading it page by page";
    // The unpaged attempt already passed entries to onEntry, and paging starts again from the
    // first entry, so the caller drops them first.
    onRestart();
    return searchPaged(base, filter, names.data(), limit, onEntry);
}

// Reads up to MaxPages pages of PageSize entries. Each request carries the cookie of the page
// before, and none for the first.
bool LdapConnection::searchPaged(const QByteArray& base, const QByteArray& filter,
                                 char** attributes, std::size_t limit,
                                 const std::function<void(Attributes&&)>& onEntry) {
    berval* cookie = nullptr;
    std::size_t read = 0;
    int code = LDAP_SUCCESS;
    for (int page = 0; page < MaxPages; ++page) {
        LDAPControl* paging = nullptr;
        if (ldap_create_page_control(m_ld, PageSize, cookie, 1, &paging) != LDAP_SUCCESS) {
            ber_bvfree(cookie);
            return fail(QStringLiteral("search: no page control"));
        }
        LDAPControl* controls[] = {paging, nullptr};
        // Once the control is built, the old cookie is freed, and searchOnce writes the next one
        // in its place.
        ber_bvfree(cookie);
        cookie = nullptr;
        code = searchOnce(base, filter, attributes, controls, 0, limit, read, onEntry, &cookie);
        ldap_control_free(paging);
        qCDebug(lcDirectory) << "page" << page + 1 << "read;" << read << "entries so far";
        // The loop stops on an error, on the last page (no cookie) or once limit entries were
        // read.
        if (code != LDAP_SUCCESS || cookie == nullptr || read == limit)
            break;
    }
    const bool cutAtLimit = code == LDAP_SIZELIMIT_EXCEEDED && read == limit;
    const bool ok = code == LDAP_SUCCESS || cutAtLimit;
    // A cookie left over means pages remained unread, at MaxPages or at limit, so a successful
    // read is still reported as cut short.
    if (ok && (cookie != nullptr || cutAtLimit))
        qCWarning(lcDirectory) << "directory read cut short after" << read << "entries";
    ber_bvfree(cookie);
    return ok;
}

} // namespace norvane::directory
