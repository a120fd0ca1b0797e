#pragma once

#include <functional>

// The hop to the main (UI) thread. The Qt application installs its event loop as the
// hook at start; code that runs without one (command-line tools) runs hops inline.
namespace VeskMainThread {

using Hop = std::function<void(std::function<void()>)>;

// Installs a custom hop (tests, tools).
void installHook(Hop hop);

// Posts to the running QCoreApplication's event loop (QMetaObject::invokeMethod on
// qApp) and records the calling thread as the main thread.
void installQtHook();

// Runs `work` later on the main thread (inline when no hook is installed).
void post(std::function<void()> work);

bool isMainThread();

} // namespace VeskMainThread
