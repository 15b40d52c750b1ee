// The state of one PAP connection of a node.
#pragma once

#include "Node.h"

namespace qor::appletalk {

struct Node::Conn {
    uint8_t socket = 0;  // ours: we send from it and the server's requests come to it
    Address server;      // the server's responding socket
    uint8_t connId = 0;
    uint8_t quantum = 1;     // packets the server takes per request
    uint16_t readSeq = 0;    // of our last SendData
    uint16_t expectSeq = 0;  // of the server's next SendData, 0 before the first
    Bytes out;               // written, not yet asked for
    Bytes in;                // read, not yet handed out
    bool inEof = false;
    bool outEof = false;
    bool closedByServer = false;
    int64_t nextTickle = 0;
};

}  // namespace qor::appletalk
