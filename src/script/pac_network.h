// What the proxy auto-configuration functions ask of the network: a name or literal turned into an
// address, the network test, and the machine's own address. Lookups go to the resolver of the
// calling thread's session (with its caches); a test may install a resolver of its own.
#pragma once

#include "net/address.h"
#include "text/string.h"

namespace script_pac {

// Fills out with the first address of the text (an IPv4 or IPv6 literal, or a host name resolved);
// false when there is none.
using resolver = bool (*)(const string& host, net::address& out);
void set_resolver(resolver resolve);  // none: the sockets layer's lookup again
// net::address::set_address (IPv6 literals, IPv4 literals and names through the session's
// resolver), then an IPv6 lookup for names that have only IPv6 addresses.
bool system_resolve(const string& host, net::address& out);
bool resolve(const string& host, net::address& out);

// The host's address masked with mask equals addr masked with mask; all three of one family.
bool is_in_net(const net::address& host, const net::address& addr, const net::address& mask);

// The machine's first address that is not a loopback one, as text; "127.0.0.1" when it has none.
string my_ip_address();
// A fixed answer for myIpAddress (a test's); none: the machine's again.
using local_address = string (*)();
void set_local_address(local_address answer);

}  // namespace script_pac
