#pragma once

// What the user's default Kerberos credential cache holds: no cache at all,
// a cache whose tickets have all expired (or that holds none), or a
// ticket-granting ticket of the cache principal's realm that has not
// expired. Nothing is asked and no ticket is requested.

#include <QString>

namespace norvane::directory {

struct KerberosTicket {
    enum class State {
        NoCache, // no credential cache, or one that names nobody
        Expired, // a cache naming a principal, with no live ticket-granting ticket
        Live,
    };
    State state = State::NoCache;
    QString realm;     // the cache principal's realm, where there is a cache
    QString principal; // likewise
    QString why;       // why the state is not Live, for the user
};

// The default cache's ticket (KRB5CCNAME, else the system's default).
KerberosTicket defaultTicket();

} // namespace norvane::directory
