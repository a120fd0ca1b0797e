/*
 * Routes work to the main thread through a replaceable hook. post copies the hook under the mutex
 * and calls it after unlocking, so the lock is not held while work is handed over.
 */
#include "VeskMainThread.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <mutex>
#include <thread>

namespace {
std::mutex hookMutex;
VeskMainThread::Hop hook;
std::thread::id mainId = std::this_thread::get_id();   // static init runs on the main thread
}

namespace VeskMainThread {

void installHook(Hop hop) {
    std::lock_guard lock(hookMutex);
    hook = std::move(hop);
}

void installQtHook() {
    // The calling thread replaces the one recorded at static initialisation.
    mainId = std::this_thread::get_id();
    installHook([](std::function<void()> work) {
        // With no QCoreApplication instance the work is dropped, not run inline.
        if (auto* app = QCoreApplication::instance())
            QMetaObject::invokeMethod(app, std::move(work), Qt::QueuedConnection);
    });
}

void post(std::function<void()> work) {
    Hop h;
    {
        std::lock_guard lock(hookMutex);
        h = hook;
    }
    if (h) h(std::move(work));
    else work();
}

bool isMainThread() { return std::this_thread::get_id() == mainId; }

} // namespace VeskMainThread
