// The AppleTalk library: zones (ZIP), name lookup (NBP) and printer access connections (PAP) of
// this process's node, on the link QOR_LTOUDP names (the LocalTalk-over-UDP group by default).
#pragma once

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <string_view>

#include "Link.h"

namespace qor::appletalk {

constexpr int NBP_NVE_STR_SIZE = 32;

// A name: a length byte and at most 32 bytes of text, no terminator.
struct at_nvestr {
    uint8_t len = 0;
    uint8_t str[NBP_NVE_STR_SIZE] = {};
};

struct at_entity {
    at_nvestr object;
    at_nvestr type;
    at_nvestr zone;
};

struct at_inet {
    uint16_t net = 0;
    uint8_t node = 0;
    uint8_t socket = 0;
};

// An address together with the entity that answered a lookup there.
struct at_nbptuple {
    at_inet enu_addr;
    uint8_t enu_enum = 0;
    at_entity enu_entity;
};

// Seconds between transmissions, how many transmissions (at least one), and whether intervals
// grow (they do not: the flag is taken and ignored, so a lookup lasts at most interval times
// retries).
struct at_retry {
    int16_t interval = 1;
    int16_t retries = 1;
    uint8_t backoff = 0;
};

// The local zone of the interface (`ifName` is taken and ignored: there is one). 0, or -1 when
// there is no router to ask or it does not answer.
int zip_getmyzone(const char* ifName, at_nvestr* zone);

// The next names of the zone list, as names one after the other in `buffer`. `*context` starts
// at 1 and is 0 once the list is complete. Returns how many names, or -1.
int zip_getzonelist(const char* ifName, int* context, uint8_t* buffer, int size);

// Builds an entity from three texts, each cut to 32 bytes. 0, or -1 for a missing text.
int nbp_make_entity(at_entity* entity, const char* object, const char* type, const char* zone);

// Looks the entity up: fills at most `max` tuples and returns how many, or -1.
int nbp_lookup(const at_entity* entity, at_nbptuple* buffer, int max, const at_retry* retry);

// A PAP connection to the server at the tuple's address: its number, or -1.
int pap_open(const at_nbptuple* tuple);
// 0, or -1 when the connection is gone or the server stopped asking for data.
int pap_write(int conn, const void* data, int length, int eof, int flush);
// Bytes read (0 at the end of the server's data), or -1.
int pap_read(int conn, void* buffer, int length);
// 0, or -1 when the server did not confirm.
int pap_close(int conn);
// The status text a PAP server reports; 0, or -1 when it does not answer.
int pap_status(const at_nbptuple* tuple, std::string& status);

// Names travel in Mac Roman; the host's texts are UTF-8. A name is cut to 32 bytes between
// characters, and characters Mac Roman lacks are left out.
at_nvestr nameFromText(std::string_view text);
std::string textFromName(const at_nvestr& name);

// The text of a status these calls return.
const char* at_error_string(int status);

class Node;

// The node the calls above use: started on first use on the link the environment names. When the
// link cannot be had, the reason goes to standard error once and every call fails.
Node* defaultNode();
// Makes the calls above use a node on `link` from now on (tests, the simulator's clients).
// Returns false when the node could not claim an address. The seed drives the node's choices of
// address, sockets and transaction numbers; a fixed one makes a session's frames repeatable.
bool useLink(std::unique_ptr<Link> link, uint32_t seed = std::random_device{}());
// Forgets the node, so that the next call starts one from the environment again.
void resetDefaultNode();

}  // namespace qor::appletalk
