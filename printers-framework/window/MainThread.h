// The one rule of the window's widgets and tables: only the main thread touches them.
#pragma once

#include <functional>

namespace qor::printers {

// True on the thread the application runs its windows on. Elsewhere it reports the call
// (`what`) and gives false; the caller then leaves its widget alone.
bool onMainThread(const char* what);

// Reports calls made on another thread; the default writes them to the framework's log.
// Gives back the previous handler; an empty one restores the default.
using WrongThreadHandler = std::function<void(const char* what)>;
WrongThreadHandler setWrongThreadHandler(WrongThreadHandler handler);

}  // namespace qor::printers
