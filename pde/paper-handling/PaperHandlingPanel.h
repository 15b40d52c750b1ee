// The Paper Handling panel's identity row, which the plug-in frame and the tests that load the
// bundle use.
#pragma once

#include "PlugInFrame.h"

namespace qor::pde {

// The title key is one word, unlike the panel's name.
inline constexpr PanelConstants kPaperHandlingPanel{
    "B4CD30DA-42F5-11D5-99CF-003065BD0B1A", "com.quorvan.print.pde.PaperHandlingKind",
    "PaperHandling", 182, "com.quorvan.print.pde.PaperHandling"};

}  // namespace qor::pde
