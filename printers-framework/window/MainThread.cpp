// The main-thread check of the window's widgets and tables.
#include "MainThread.h"

#include <QCoreApplication>
#include <QThread>
#include <mutex>
#include <utility>

#include "FrameworkLog.h"

namespace qor::printers {

namespace {

// Guards the handler, because setWrongThreadHandler may be called from any thread.
std::mutex handlerMutex;
WrongThreadHandler wrongThreadHandler;

}  // namespace

// Also returns false when no QCoreApplication exists yet.
bool onMainThread(const char* what) {
    const QCoreApplication* app = QCoreApplication::instance();
    if (app && QThread::currentThread() == app->thread()) return true;
    // The handler is copied under the lock and called outside it, so a handler that calls
    // setWrongThreadHandler does not deadlock.
    WrongThreadHandler handler;
    {
        std::lock_guard lock(handlerMutex);
        handler = wrongThreadHandler;
    }
    if (handler)
        handler(what);
    else
        frameworkLogf("%s called off the main thread; nothing done", what);
    return false;
}

WrongThreadHandler setWrongThreadHandler(WrongThreadHandler handler) {
    std::lock_guard lock(handlerMutex);
    return std::exchange(wrongThreadHandler, std::move(handler));
}

}  // namespace qor::printers
