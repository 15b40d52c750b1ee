// The built-in AppleTalk transport: none is built into the framework yet.
#include "Transport.h"

namespace qor::printers {

std::unique_ptr<AppleTalkTransport> makeSystemAppleTalkTransport() {
    return nullptr;
}

}  // namespace qor::printers
