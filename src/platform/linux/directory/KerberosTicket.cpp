/*
 * Inspects the default credential cache locally. It opens a krb5 context and the cache and names
 * the cache's principal. It then walks the cached credentials for a ticket-granting ticket of that
 * principal's realm whose end time is still ahead. KerberosScope owns every handle, so each early
 * return frees them.
 */
#include "KerberosTicket.h"

#include <QByteArrayView>

#include <krb5.h>

#include <ctime>

namespace norvane::directory {

namespace {

// Frees what it holds when the look-up ends, whichever way.
struct KerberosScope {
    krb5_context context = nullptr;
    krb5_ccache cache = nullptr;
    krb5_principal principal = nullptr;
    char* name = nullptr;

    // Handles are freed in the reverse order of acquisition, the context last since the others are
    // freed through it. A field left null by an early return is skipped.
    ~KerberosScope() {
        if (name != nullptr)
            krb5_free_unparsed_name(context, name);
        if (principal != nullptr)
            krb5_free_principal(context, principal);
        if (cache != nullptr)
            krb5_cc_close(context, cache);
        if (context != nullptr)
            krb5_free_context(context);
    }
};

QByteArrayView bytes(const krb5_data& data) {
    return {data.data, qsizetype(data.length)};
}

// A ticket-granting ticket of the client's own realm that has not expired.
bool isLiveTgt(const krb5_creds& creds, const krb5_data& realm) {
    const krb5_principal server = creds.server;
    // Example: a client in KRB.LAB needs krbtgt/KRB.LAB; a cross-realm krbtgt/OTHER.LAB or a
    // service ticket fails the name test.
    return server != nullptr && server->length == 2 && bytes(server->data[0]) == "krbtgt" &&
           bytes(server->data[1]) == bytes(realm) && creds.times.endtime > std::time(nullptr);
}

} // namespace

KerberosTicket defaultTicket() {
    KerberosTicket ticket;
    KerberosScope k;
    if (krb5_init_context(&k.context) != 0) {
        ticket.why = QStringLiteral("Kerberos could not be initialised");
        return ticket;
    }
    // If any of the three fails, the state stays at its default, NoCache.
    if (krb5_cc_default(k.context, &k.cache) != 0 ||
        krb5_cc_get_principal(k.context, k.cache, &k.principal) != 0 ||
        krb5_unparse_name(k.context, k.principal, &k.name) != 0) {
        ticket.why = QStringLiteral("no Kerberos credential cache (run kinit)");
        return ticket;
    }
    // The realm's bytes still belong to the principal, which the scope keeps until return.
    const krb5_data realm = *krb5_princ_realm(k.context, k.principal);
    ticket.realm = QString::fromUtf8(realm.data, int(realm.length));
    ticket.principal = QString::fromUtf8(k.name);
    krb5_cc_cursor cursor = nullptr;
    bool live = false;
    if (krb5_cc_start_seq_get(k.context, k.cache, &cursor) == 0) {
        krb5_creds creds;
        // The walk stops at the first live ticket. A cache that cannot be walked, or holds none,
        // leaves live false and so reads as Expired.
        while (!live && krb5_cc_next_cred(k.context, k.cache, &cursor, &creds) == 0) {
            live = isLiveTgt(creds, realm);
            krb5_free_cred_contents(k.context, &creds);
        }
        krb5_cc_end_seq_get(k.context, k.cache, &cursor);
    }
    if (!live) {
        ticket.state = KerberosTicket::State::Expired;
        // The principal is clipped to 100 characters for the message.
        ticket.why = QStringLiteral("the Kerberos tickets of %1 have expired (run kinit)")
                         .arg(ticket.principal.left(100));
        return ticket;
    }
    ticket.state = KerberosTicket::State::Live;
    return ticket;
}

} // namespace norvane::directory
