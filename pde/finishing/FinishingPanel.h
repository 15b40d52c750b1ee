// The Finishing panel's identity row, which the plug-in frame and the tests that load the bundle
// use.
#pragma once

#include "PlugInFrame.h"

namespace qor::pde {

inline constexpr PanelConstants kFinishingPanel{"EE5DEEEC-343B-11D5-803B-003065BD0B1A",
                                                "com.quorvan.print.pde.FinishingKind", "Finishing",
                                                120, "com.quorvan.print.pde.Finishing"};

}  // namespace qor::pde
