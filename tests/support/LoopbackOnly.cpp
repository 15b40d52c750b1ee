// Keeps every UDP link these tests open on loopback: a missing or wrong QOR_LTOUDP fails the
// test instead of reaching the LocalTalk multicast group.
#include "Link.h"

namespace {

const bool guarded = (qor::appletalk::restrictUdpToLoopback(), true);

}  // namespace
