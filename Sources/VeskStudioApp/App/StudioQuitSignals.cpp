/*
 * Turns SIGTERM, SIGINT and SIGHUP into an orderly Qt quit. The handler only writes one byte into
 * a socket pair, and a socket notifier in the event loop drains it and calls
 * `QCoreApplication::quit`. The descriptors and the last signal number live at file scope, shared
 * by the handler and the object. The destructor restores the default handlers before closing the
 * descriptors.
 */
#include "StudioQuitSignals.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
int pipeFDs[2] = {-1, -1};
std::atomic<int> lastSignalNumber{0};

// Does only an atomic store and a write. errno is saved and restored so the interrupted code sees
// it unchanged.
void onSignal(int number) {
    lastSignalNumber.store(number);
    const char byte = static_cast<char>(number);
    const int saved = errno;
    [[maybe_unused]] const ssize_t n = ::write(pipeFDs[1], &byte, 1);
    errno = saved;
}
} // namespace

StudioQuitSignals::StudioQuitSignals(QObject* parent) : QObject(parent) {
    // If the pair cannot be made, no handlers are installed and the signals keep their default
    // action.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, pipeFDs) != 0) return;
    notifier_ = new QSocketNotifier(pipeFDs[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [] {
        char buffer[16];
        while (::read(pipeFDs[0], buffer, sizeof buffer) > 0) {
        }
        QCoreApplication::quit();
    });
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int number : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(number, &action, nullptr);
}

StudioQuitSignals::~StudioQuitSignals() {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    for (int number : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(number, &action, nullptr);
    delete notifier_;
    notifier_ = nullptr;
    for (int& fd : pipeFDs) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
}

int StudioQuitSignals::lastSignal() { return lastSignalNumber.load(); }
