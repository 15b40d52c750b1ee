// The Color panel's identity row, which the plug-in frame and the tests that load the bundle use.
#pragma once

#include "PlugInFrame.h"

namespace qor::pde {

inline constexpr PanelConstants kColorPanel{"6BC212FB-9439-11D6-9487-003065AC2B44",
                                            "com.quorvan.print.pde.ColorKind", "Color", 355,
                                            "com.quorvan.print.pde.Color"};

}  // namespace qor::pde
