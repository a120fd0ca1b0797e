/*
 * Carries suite notifications over the D-Bus session bus. post splits a dotted name into interface
 * and member and sends a signal on the shared object path. observe connects a receiver object's
 * slot to that signal and hands each delivery to the main thread. The returned token owns a State
 * whose remove() disconnects and disposes of the receiver under a mutex and clears a shared alive
 * flag. Without a Qt application instance or a known bus address, nothing connects.
 */
#include "VeskSuiteNotifications.h"

#include "VeskMainThread.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QPointer>
#include <QThread>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <sys/stat.h>

namespace {

bool isIdentifier(const std::string& s) {
    // An empty string, or one with a leading digit, fails. After that only ASCII letters, digits
    // and underscores pass.
    if (s.empty() || (s[0] >= '0' && s[0] <= '9')) return false;
    for (char c : s)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
    return true;
}

// "a.b.member" -> ("a.b", "member"), both valid D-Bus names.
std::optional<std::pair<QString, QString>> splitName(const std::string& name) {
    // The split is at the last dot: "a.b.c.updated" gives ("a.b.c", "updated").
    auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return std::nullopt;
    std::string iface = name.substr(0, dot), member = name.substr(dot + 1);
    if (!isIdentifier(member) || iface.size() > 255) return std::nullopt;
    size_t start = 0, parts = 0;
    // Using <= lets a trailing dot yield a final empty element, which fails, as does any empty
    // element such as the one in "a..b".
    while (start <= iface.size()) {
        size_t end = iface.find('.', start);
        if (end == std::string::npos) end = iface.size();
        if (!isIdentifier(iface.substr(start, end - start))) return std::nullopt;
        ++parts;
        start = end + 1;
    }
    // An interface name needs at least two dotted elements, so "a.member" is refused.
    if (parts < 2) return std::nullopt;
    return std::make_pair(QString::fromStdString(iface), QString::fromStdString(member));
}

// A session bus address is known (never autolaunch a daemon of our own).
bool sessionBusConfigured() {
    if (const char* a = std::getenv("DBUS_SESSION_BUS_ADDRESS"); a && *a) return true;
    if (const char* r = std::getenv("XDG_RUNTIME_DIR"); r && *r) {
        struct stat st {};
        // The bus socket path must exist and be a socket, not just any file.
        return ::stat((std::filesystem::path(r) / "bus").c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
    }
    return false;
}

std::optional<QDBusConnection> sessionBus() {
    if (!QCoreApplication::instance() || !sessionBusConfigured()) return std::nullopt;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return std::nullopt;
    return bus;
}

class VeskSuiteSignalReceiver : public QObject {
    Q_OBJECT
public:
    explicit VeskSuiteSignalReceiver(std::function<void(std::optional<std::string>)> handler)
        : handler_(std::move(handler)) {}

public slots:
    void deliver(const QDBusMessage& message) {
        std::optional<std::string> object;
        const auto args = message.arguments();
        if (!args.isEmpty() && args.first().typeId() == QMetaType::QString)
            object = args.first().toString().toStdString();
        // The lambda gets its own copy of the handler, so it does not depend on the receiver still
        // existing when it runs on the main thread.
        auto handler = handler_;
        VeskMainThread::post([handler, object] { handler(object); });
    }

private:
    std::function<void(std::optional<std::string>)> handler_;
};

} // namespace

struct VeskSuiteObserverToken::State {
    QPointer<VeskSuiteSignalReceiver> receiver;
    QString interface, member;
    // Kept behind its own shared_ptr, so callers holding aliveFlag() can still read it after the
    // State is gone.
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>>(true);
    std::mutex mutex;

    void remove() {
        // Holds the same mutex as isConnected, so the receiver pointer is never read while it is
        // being cleared.
        std::lock_guard lock(mutex);
        *alive = false;
        // The receiver is null when the connection never succeeded or was already removed. The
        // alive flag is cleared in every case.
        if (!receiver) return;
        if (auto bus = sessionBus())
            bus->disconnect(QString(), QString::fromLatin1(VeskSuiteNotifications::kObjectPath), interface, member,
                            receiver.data(), SLOT(deliver(QDBusMessage)));
        // deleteLater, because the receiver lives on the application's main thread, which may not
        // be the calling thread.
        receiver->deleteLater();
        receiver = nullptr;
    }
};

VeskSuiteObserverToken::VeskSuiteObserverToken(std::shared_ptr<State> state) : state_(std::move(state)) {}
VeskSuiteObserverToken::~VeskSuiteObserverToken() { remove(); }
// The moved-from token is left with no state, so its destructor and remove() do nothing.
VeskSuiteObserverToken::VeskSuiteObserverToken(VeskSuiteObserverToken&& o) noexcept : state_(std::move(o.state_)) {}
VeskSuiteObserverToken& VeskSuiteObserverToken::operator=(VeskSuiteObserverToken&& o) noexcept {
    if (this != &o) {
        // Assigning over a token first ends that token's own registration.
        remove();
        state_ = std::move(o.state_);
    }
    return *this;
}

bool VeskSuiteObserverToken::isConnected() const {
    if (!state_) return false;
    std::lock_guard lock(state_->mutex);
    return state_->receiver != nullptr;
}

void VeskSuiteObserverToken::remove() {
    if (state_) state_->remove();
    state_.reset();
}

std::shared_ptr<const std::atomic<bool>> VeskSuiteObserverToken::aliveFlag() const {
    // A token with no state reports a fresh flag that is already false.
    if (!state_) return std::make_shared<const std::atomic<bool>>(false);
    return state_->alive;
}

namespace VeskSuiteNotifications {

bool isSessionBusAvailable() { return sessionBus().has_value(); }

bool post(const std::string& name, const std::optional<std::string>& object) {
    auto parts = splitName(name);
    if (!parts) return false;
    auto bus = sessionBus();
    if (!bus) return false;
    QDBusMessage message = QDBusMessage::createSignal(QString::fromLatin1(kObjectPath), parts->first, parts->second);
    // The argument is appended only when an object is given; observers see nullopt otherwise.
    if (object) message << QString::fromStdString(*object);
    return bus->send(message);
}

VeskSuiteObserverToken observe(const std::string& name, std::function<void(std::optional<std::string>)> handler) {
    auto state = std::make_shared<VeskSuiteObserverToken::State>();
    auto parts = splitName(name);
    auto bus = sessionBus();
    if (!parts || !bus || !handler) {
        // A bad name, a missing bus or an empty handler still gives a token. It is never
        // connected, but its alive flag stays true until it is removed.
        return VeskSuiteObserverToken(state);
    }
    auto* receiver = new VeskSuiteSignalReceiver(std::move(handler));
    if (QThread::currentThread() != QCoreApplication::instance()->thread())
        receiver->moveToThread(QCoreApplication::instance()->thread());
    state->interface = parts->first;
    state->member = parts->second;
    // An empty signature matches the signal with or without its object argument.
    if (!bus->connect(QString(), QString::fromLatin1(kObjectPath), parts->first, parts->second, receiver,
                      SLOT(deliver(QDBusMessage)))) {
        receiver->deleteLater();
        return VeskSuiteObserverToken(state);
    }
    state->receiver = receiver;
    return VeskSuiteObserverToken(state);
}

} // namespace VeskSuiteNotifications

#include "VeskSuiteNotifications.moc"
