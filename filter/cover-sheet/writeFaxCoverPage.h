// The fax cover page as the job pass inserts it: the whole page, written through a writer.
#pragma once

#include <functional>
#include <string_view>

#include "argumentStore.h"

namespace qor {

// Writes the whole cover page (preamble, rows, "showpage\n%%PageTrailer\n") through write,
// which returns false when the output failed; returns false when no page could be made (then
// nothing was written).
bool writeFaxCoverPage(const argumentStore& store,
                       const std::function<bool(std::string_view)>& write);

}  // namespace qor
