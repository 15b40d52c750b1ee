// The Imaging panel's identity row, which the plug-in frame and the tests that load the bundle use.
#pragma once

#include "PlugInFrame.h"

namespace qor::pde {

inline constexpr PanelConstants kImagingPanel{"7003B530-06AD-11D6-99CB-003065478050",
                                              "com.quorvan.print.pde.ImagingKind", "Imaging", 200,
                                              "com.quorvan.print.pde.Imaging"};

}  // namespace qor::pde
