/*
 * Reads another process's accessibility tree over AT-SPI, through a private connection to the
 * session's accessibility bus. The constructor finds the bus address and connects; attach() then
 * picks the application's unique name by process id, and every later query is sent to service_.
 * Searches go through walk(), which reads only name and state for each element via describe() and
 * skips branches that are not showing; complete() adds role, role name and extents only to the
 * elements kept. Two listener objects are made on demand and owned by the tree; they record
 * name-change and showing events, so a wait can also succeed on an element that lived too briefly
 * for a walk to find.
 */
#include "AccessibleTree.h"

#include "VeskTestSupport.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QUuid>

#include <algorithm>

namespace VeskTest {

namespace {

constexpr const char* accessibleInterface = "org.a11y.atspi.Accessible";
constexpr const char* componentInterface = "org.a11y.atspi.Component";
constexpr const char* rootPath = "/org/a11y/atspi/accessible/root";
constexpr int stateShowing = 25;   // ATSPI_STATE_SHOWING
// Bounds the recursion in walk(). windows() starts walking at this depth, so only the root's
// direct children are visited.
constexpr int maxDepth = 40;

// Sends one method call and blocks for up to 5000 ms. A timeout or failure comes back as an error
// message, which is why every caller checks for ReplyMessage before reading arguments.
QDBusMessage call(const QDBusConnection& bus, const QString& service, const QString& path, const char* interface,
                  const char* method, const QList<QVariant>& arguments = {}) {
    QDBusMessage message = QDBusMessage::createMethodCall(service, path, QString::fromLatin1(interface),
                                                          QString::fromLatin1(method));
    message.setArguments(arguments);
    return bus.call(message, QDBus::Block, 5000);
}

} // namespace

// The names in the accessible-name changes the applications on the bus send, with
// the sender of each.
class AccessibleNameListener : public QObject {
    Q_OBJECT
public:
    // An empty service matches a name from any sender; otherwise both sender and name must match.
    // The scan covers every name kept, since entries are only ever appended.
    bool heard(const QString& service, const QString& name) const {
        for (const auto& [from, heardName] : names_)
            if ((service.isEmpty() || from == service) && heardName == name) return true;
        return false;
    }

public slots:
    // The first argument names the changed property and the fourth carries the new value inside a
    // variant. Other properties, and messages with fewer than four arguments, are ignored.
    void propertyChange(const QDBusMessage& message) {
        const QList<QVariant> arguments = message.arguments();
        if (arguments.size() < 4 || arguments.at(0).toString() != "accessible-name") return;
        names_.emplace_back(message.service(), arguments.at(3).value<QDBusVariant>().variant().toString());
    }

private:
    std::vector<std::pair<QString, QString>> names_;
};

// The elements the applications on the bus report as starting to show.
class AccessibleShowingListener : public QObject {
    Q_OBJECT
public:
    // Counts every recorded (sender, path) pair, so an element reported showing twice counts 2.
    std::ptrdiff_t heard(const QString& service, const QString& path) const {
        return std::count(shown_.begin(), shown_.end(), std::pair{service, path});
    }

public slots:
    // Keeps only changes to "showing" whose flag argument is 1; a report with 0 is not recorded.
    void stateChanged(const QDBusMessage& message) {
        const QList<QVariant> arguments = message.arguments();
        if (arguments.size() < 2 || arguments.at(0).toString() != "showing" || arguments.at(1).toInt() != 1) return;
        shown_.emplace_back(message.service(), message.path());
    }

private:
    std::vector<std::pair<QString, QString>> shown_;
};

// A fresh UUID gives each tree its own connection name, so two trees in one process never share a
// connection or disconnect each other's.
AccessibleTree::AccessibleTree() : connectionName_("vesk-a11y-" + QUuid::createUuid().toString(QUuid::WithoutBraces)) {
    QDBusMessage address = QDBusMessage::createMethodCall("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress");
    // The accessibility bus is separate from the session bus, which only hands out its address.
    // Without an answer within 10 s the tree stays unconnected and error_ says why.
    const QDBusMessage reply = QDBusConnection::sessionBus().call(address, QDBus::Block, 10000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        error_ = "no accessibility bus on the session bus: " + reply.errorMessage();
        return;
    }
    QDBusConnection bus = QDBusConnection::connectToBus(reply.arguments().first().toString(), connectionName_);
    connected_ = bus.isConnected();
    if (!connected_) error_ = "the accessibility bus did not answer: " + bus.lastError().message();
}

// The named connection is dropped, and the two listener objects, owned by the tree, are deleted
// with it.
AccessibleTree::~AccessibleTree() {
    QDBusConnection::disconnectFromBus(connectionName_);
    delete nameListener_;
    delete showingListener_;
}

// Returns false at once when unconnected. Each poll lists the names on the bus, keeps only unique
// names (those starting with ':'), and asks for each one's process id. It accepts the first owner
// of pid whose root answers a ChildCount read; an owner whose tree does not answer yet is tried
// again on the next poll.
bool AccessibleTree::attach(qint64 pid, double timeoutSeconds) {
    if (!connected_) return false;
    const QDBusConnection bus(connectionName_);
    return waitUntil(
        [&] {
            const QDBusReply<QStringList> names = bus.interface()->registeredServiceNames();
            if (!names.isValid()) return false;
            for (const QString& name : names.value()) {
                // Our own connection shares the pid when the studio runs in this process.
                if (!name.startsWith(':') || name == bus.baseService()) continue;
                const QDBusReply<uint> owner = bus.interface()->servicePid(name);
                if (owner.isValid() && owner.value() == static_cast<uint>(pid)) {
                    // Joined; wait until its tree answers.
                    const QDBusMessage count = call(bus, name, rootPath, "org.freedesktop.DBus.Properties", "Get",
                                                    {QString(accessibleInterface), QString("ChildCount")});
                    if (count.type() != QDBusMessage::ReplyMessage) continue;
                    // Every later query is addressed to this name.
                    service_ = name;
                    return true;
                }
            }
            return false;
        },
        timeoutSeconds);
}

// A failed read leaves its field at the default: empty name, not showing, no states. An element
// that vanished during a walk therefore counts as hidden.
AccessibleNode AccessibleTree::describe(const QString& path) const {
    const QDBusConnection bus(connectionName_);
    AccessibleNode node;
    node.service = service_;
    node.path = path;
    const QDBusMessage name = call(bus, service_, path, "org.freedesktop.DBus.Properties", "Get",
                                   {QString(accessibleInterface), QString("Name")});
    if (name.type() == QDBusMessage::ReplyMessage && !name.arguments().isEmpty())
        node.name = name.arguments().first().value<QDBusVariant>().variant().toString();
    const QDBusMessage state = call(bus, service_, path, accessibleInterface, "GetState");
    if (state.type() == QDBusMessage::ReplyMessage && !state.arguments().isEmpty()) {
        QList<uint> bits;
        state.arguments().first().value<QDBusArgument>() >> bits;
        // The first 32-bit word holds state bits 0 to 31; showing is bit 25 of that word.
        if (!bits.isEmpty()) node.showing = (bits.first() >> stateShowing) & 1u;
        // At most two words are packed into states: word 0 fills bits 0-31 and word 1 fills bits
        // 32-63. For example, checkable (41) is bit 9 of word 1, shifted up by 32.
        for (int i = 0; i < std::min<int>(2, int(bits.size())); ++i) node.states |= quint64(bits[i]) << (32 * i);
    }
    return node;
}

// These are three more blocking calls per element, which is why only kept elements get them. A
// failed call leaves its field unset: role 0, an empty role name or a null rectangle.
void AccessibleTree::complete(AccessibleNode& node) const {
    const QDBusConnection bus(connectionName_);
    const QString path = node.path;
    const QDBusMessage role = call(bus, service_, path, accessibleInterface, "GetRole");
    if (role.type() == QDBusMessage::ReplyMessage && !role.arguments().isEmpty())
        node.role = role.arguments().first().toUInt();
    const QDBusMessage roleName = call(bus, service_, path, accessibleInterface, "GetRoleName");
    if (roleName.type() == QDBusMessage::ReplyMessage && !roleName.arguments().isEmpty())
        node.roleName = roleName.arguments().first().toString();
    // The 0 argument selects the coordinate system of the answer; the header records extents as
    // screen coordinates.
    const QDBusMessage extents = call(bus, service_, path, componentInterface, "GetExtents", {QVariant::fromValue(0u)});
    if (extents.type() == QDBusMessage::ReplyMessage && !extents.arguments().isEmpty()) {
        const QDBusArgument arg = extents.arguments().first().value<QDBusArgument>();
        int x = 0, y = 0, w = 0, h = 0;
        // The reply is a structure of four ints, in the order x, y, width, height.
        arg.beginStructure();
        arg >> x >> y >> w >> h;
        arg.endStructure();
        node.extents = QRect(x, y, w, h);
    }
}

// Depth counts from the caller's start value, and a call past maxDepth returns without listing
// anything. All child paths are read out of the reply before any child is described, so the
// argument cursor is finished before the recursion makes further calls.
void AccessibleTree::walk(const QString& path, int depth,
                          const std::function<bool(const AccessibleNode&)>& visit) const {
    if (depth > maxDepth) return;
    const QDBusConnection bus(connectionName_);
    const QDBusMessage children = call(bus, service_, path, accessibleInterface, "GetChildren");
    if (children.type() != QDBusMessage::ReplyMessage || children.arguments().isEmpty()) return;
    const QDBusArgument arg = children.arguments().first().value<QDBusArgument>();
    std::vector<QString> paths;
    arg.beginArray();
    while (!arg.atEnd()) {
        QString service;
        QDBusObjectPath child;
        arg.beginStructure();
        // The service half of each child reference is read only to advance the cursor; children
        // are always queried on service_.
        arg >> service >> child;
        arg.endStructure();
        paths.push_back(child.path());
    }
    arg.endArray();
    for (const QString& child : paths) {
        const AccessibleNode node = describe(child);
        // Hidden parts are not walked: what a person cannot see, a test does not click.
        if (!node.showing) continue;
        // A false from visit stops the remaining siblings at this level; the calling level carries
        // on with its own siblings.
        if (!visit(node)) return;
        // An element's children are walked right after it, which gives depth-first tree order.
        walk(child, depth + 1, visit);
    }
}

// Returns empty before attach() succeeds. Every showing element is described, but only matches are
// completed, kept in walk order.
std::vector<AccessibleNode> AccessibleTree::findAll(const std::function<bool(const AccessibleNode&)>& match) const {
    std::vector<AccessibleNode> found;
    if (service_.isEmpty()) return found;
    walk(rootPath, 0, [&](const AccessibleNode& node) {
        if (match(node)) {
            found.push_back(node);
            complete(found.back());
        }
        return true;
    });
    return found;
}

std::vector<AccessibleNode> AccessibleTree::findAll(const QString& name) const {
    // The comparison is exact and case-sensitive against the accessible name.
    return findAll([&name](const AccessibleNode& node) { return node.name == name; });
}

// Each poll runs a full walk and keeps the first match in tree order; on timeout the result is
// empty.
std::optional<AccessibleNode> AccessibleTree::waitFor(const std::function<bool(const AccessibleNode&)>& match,
                                                      double timeoutSeconds) const {
    std::optional<AccessibleNode> hit;
    waitUntil(
        [&] {
            const auto all = findAll(match);
            if (!all.empty()) hit = all.front();
            return hit.has_value();
        },
        timeoutSeconds);
    return hit;
}

std::optional<AccessibleNode> AccessibleTree::waitFor(const QString& name, double timeoutSeconds) const {
    return waitFor([&name](const AccessibleNode& node) { return node.name == name; }, timeoutSeconds);
}

bool AccessibleTree::doDefaultAction(const AccessibleNode& node) const {
    const QDBusConnection bus(connectionName_);
    // Action index 0 is the element's first action. True needs a reply whose first value is true,
    // so a refusal and a failed call both give false.
    const QDBusMessage reply = call(bus, node.service, node.path, "org.a11y.atspi.Action", "DoAction", {QVariant(0)});
    return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
           reply.arguments().first().toBool();
}

bool AccessibleTree::grabFocus(const AccessibleNode& node) const {
    const QDBusConnection bus(connectionName_);
    const QDBusMessage reply = call(bus, node.service, node.path, componentInterface, "GrabFocus");
    return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
           reply.arguments().first().toBool();
}

// The match rule names no sender or path, so the slot receives this signal from every application
// on the bus; queries narrow it to service_ later. True needs both the connect and a reply from
// the registry.
bool AccessibleTree::subscribe(QObject* listener, const char* signal, const char* slot, const QString& event) {
    QDBusConnection bus(connectionName_);
    if (!bus.connect(QString(), QString(), "org.a11y.atspi.Event.Object", signal, listener, slot)) return false;
    // Qt sends these events only while someone has asked the registry for them.
    const QDBusMessage registered = call(bus, "org.a11y.atspi.Registry", "/org/a11y/atspi/registry",
                                         "org.a11y.atspi.Registry", "RegisterEvent", {event});
    return registered.type() == QDBusMessage::ReplyMessage;
}

bool AccessibleTree::listenForNames() {
    // Unconnected, this returns false without creating a listener. Once created, the listener is
    // kept until the tree is destroyed, and later calls return true without subscribing again.
    if (!connected_ || nameListener_) return nameListener_ != nullptr;
    nameListener_ = new AccessibleNameListener;
    return subscribe(nameListener_, "PropertyChange", SLOT(propertyChange(QDBusMessage)),
                     "Object:PropertyChange:AccessibleName");
}

// Announcements count only when they come from the attached application, so before attach(), or
// without listenForNames(), only the tree walk can succeed. Each poll checks the kept names first,
// since that needs no bus call.
bool AccessibleTree::waitForShownOrAnnounced(const QString& name, double timeoutSeconds) const {
    const auto* listener = static_cast<const AccessibleNameListener*>(nameListener_);
    const auto announced = [&] { return listener && !service_.isEmpty() && listener->heard(service_, name); };
    return waitUntil([&] { return announced() || !findAll(name).empty(); }, timeoutSeconds);
}

bool AccessibleTree::listenForShowing() {
    // This follows the same pattern as listenForNames(): it makes one listener, kept for the life
    // of the tree.
    if (!connected_ || showingListener_) return showingListener_ != nullptr;
    showingListener_ = new AccessibleShowingListener;
    return subscribe(showingListener_, "StateChanged", SLOT(stateChanged(QDBusMessage)), "Object:StateChanged:Showing");
}

bool AccessibleTree::wasReportedShowing(const QString& path) const { return timesReportedShowing(path) > 0; }

// Counts only reports from the attached application's service; returns 0 when listenForShowing()
// was never called.
int AccessibleTree::timesReportedShowing(const QString& path) const {
    const auto* listener = static_cast<const AccessibleShowingListener*>(showingListener_);
    return listener ? static_cast<int>(listener->heard(service_, path)) : 0;
}

QString AccessibleTree::description(const AccessibleNode& node) const {
    const QDBusConnection bus(connectionName_);
    const QDBusMessage reply = call(bus, node.service, node.path, "org.freedesktop.DBus.Properties", "Get",
                                    {QString(accessibleInterface), QString("Description")});
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return {};
    return reply.arguments().first().value<QDBusVariant>().variant().toString();
}

// Reads four properties of the value interface, each as a double. If the current, minimum or
// maximum value is missing or not numeric there is no value at all, while a missing minimum
// increment becomes 0.
std::optional<AccessibleTree::Value> AccessibleTree::value(const AccessibleNode& node) const {
    const QDBusConnection bus(connectionName_);
    const auto read = [&](const char* property) -> std::optional<double> {
        const QDBusMessage reply = call(bus, node.service, node.path, "org.freedesktop.DBus.Properties", "Get",
                                        {QString("org.a11y.atspi.Value"), QString(property)});
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return std::nullopt;
        bool ok = false;
        const double v = reply.arguments().first().value<QDBusVariant>().variant().toDouble(&ok);
        return ok ? std::optional<double>(v) : std::nullopt;
    };
    const auto current = read("CurrentValue"), minimum = read("MinimumValue"), maximum = read("MaximumValue");
    if (!current || !minimum || !maximum) return std::nullopt;
    return Value{*current, *minimum, *maximum, read("MinimumIncrement").value_or(0)};
}

std::vector<AccessibleNode> AccessibleTree::labelledBy(const AccessibleNode& node) const {
    constexpr uint labelledByRelation = 2;   // ATSPI_RELATION_LABELLED_BY
    std::vector<AccessibleNode> found;
    const QDBusConnection bus(connectionName_);
    const QDBusMessage reply = call(bus, node.service, node.path, accessibleInterface, "GetRelationSet");
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return found;
    // The relation set is an array of entries, each a relation type followed by an array of
    // (service, path) targets.
    const QDBusArgument arg = reply.arguments().first().value<QDBusArgument>();
    arg.beginArray();
    while (!arg.atEnd()) {
        uint type = 0;
        arg.beginStructure();
        arg >> type;
        arg.beginArray();
        while (!arg.atEnd()) {
            QString service;
            QDBusObjectPath target;
            arg.beginStructure();
            arg >> service >> target;
            arg.endStructure();
            // The type check comes after the target is read, so the cursor stays in step through
            // relations of other types. Labels are described on service_, not on the target's own
            // service.
            if (type != labelledByRelation) continue;
            AccessibleNode label = describe(target.path());
            complete(label);
            found.push_back(label);
        }
        arg.endArray();
        arg.endStructure();
    }
    arg.endArray();
    return found;
}

QStringList AccessibleTree::names() const {
    QStringList all;
    // Gives the names of showing, named elements in tree order, duplicates kept.
    for (const auto& node : findAll([](const AccessibleNode& n) { return !n.name.isEmpty(); })) all << node.name;
    return all;
}

std::vector<AccessibleNode> AccessibleTree::windows() const {
    std::vector<AccessibleNode> found;
    if (service_.isEmpty()) return found;
    // Starting at maxDepth lets walk() list the root's children but stops every deeper level, so
    // only top-level elements are returned, each with role and place.
    walk(rootPath, maxDepth, [&](const AccessibleNode& node) {
        found.push_back(node);
        complete(found.back());
        return true;
    });
    return found;
}

std::vector<AccessibleNode> AccessibleTree::subtree(const AccessibleNode& top) const {
    std::vector<AccessibleNode> found;
    if (service_.isEmpty()) return found;
    // Collects the elements below top, not top itself, each completed with role and extents.
    walk(top.path, 0, [&](const AccessibleNode& node) {
        found.push_back(node);
        complete(found.back());
        return true;
    });
    return found;
}

} // namespace VeskTest

#include "AccessibleTree.moc"
