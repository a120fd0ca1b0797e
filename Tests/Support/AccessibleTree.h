#pragma once

#include <QObject>
#include <QRect>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

// Another process's widgets as a screen reader sees them, over AT-SPI: the
// accessibility bus of the session, the application found by its process id, each
// element's name, role, state and place on screen. Tests find a control by the name
// a person reads and click the middle of its rectangle with xdotool.
//
// The application must run with QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 (Qt then joins
// the accessibility bus without a screen reader) on the same session bus.
namespace VeskTest {

// AT-SPI state bits (AtspiStateType) the tests read.
enum class AccessibleState : int {
    checked = 4,
    enabled = 8,
    focusable = 11,
    focused = 12,
    selectable = 22,
    selected = 23,
    showing = 25,
    checkable = 41,
};

struct AccessibleNode {
    QString service;   // the application's unique name on the accessibility bus
    QString path;      // the element's object path
    QString name;
    quint32 role = 0;
    QString roleName;  // as a screen reader says it ("push button", "frame")
    bool showing = false;
    quint64 states = 0;
    QRect extents;     // screen coordinates

    bool has(AccessibleState state) const { return (states >> static_cast<int>(state)) & 1u; }
};

class AccessibleTree {
public:
    AccessibleTree();
    ~AccessibleTree();
    AccessibleTree(const AccessibleTree&) = delete;
    AccessibleTree& operator=(const AccessibleTree&) = delete;

    // True when the session has an accessibility bus and it answered.
    bool isConnected() const { return connected_; }
    const QString& error() const { return error_; }

    // Waits up to `timeoutSeconds` for the process `pid` to join the bus; true when it
    // did. Later calls search that application.
    bool attach(qint64 pid, double timeoutSeconds = 30);

    // Every showing element whose name matches (exactly, or by `match`, which sees the
    // name and state only), in tree order.
    std::vector<AccessibleNode> findAll(const QString& name) const;
    std::vector<AccessibleNode> findAll(const std::function<bool(const AccessibleNode&)>& match) const;
    // The first showing element named so, waiting up to `timeoutSeconds` for it.
    std::optional<AccessibleNode> waitFor(const QString& name, double timeoutSeconds = 20) const;
    std::optional<AccessibleNode> waitFor(const std::function<bool(const AccessibleNode&)>& match,
                                          double timeoutSeconds = 20) const;
    // Runs the element's first action over the bus, as a screen reader's "activate"
    // does; true when the application answered that it ran it.
    bool doDefaultAction(const AccessibleNode& node) const;
    // Gives the element the keyboard focus over the bus, as a screen reader's "focus"
    // command does; true when the application answered that it did.
    bool grabFocus(const AccessibleNode& node) const;
    // Every showing element's name (for failure messages).
    QStringList names() const;

    // From now on, keeps every name the attached application announces (an element
    // named as it appears, such as a toast): a short-lived element is seen however
    // slowly a busy machine walks the tree. False when the session's registry did not
    // take the subscription (waitForShownOrAnnounced then only walks the tree).
    bool listenForNames();
    // True once an element named so is showing, or was announced since listenForNames().
    bool waitForShownOrAnnounced(const QString& name, double timeoutSeconds = 20) const;
    // The application's showing windows (its menus and popovers among them).
    std::vector<AccessibleNode> windows() const;
    // Every showing element inside `node`, in tree order, with role and place.
    std::vector<AccessibleNode> subtree(const AccessibleNode& node) const;

    // The element's description, which a reader says after its name.
    QString description(const AccessibleNode& node) const;
    // The element's value (a slider's), as its value interface reports it; `increment`
    // is its minimum increment (0 when it reports none).
    struct Value {
        double current = 0, minimum = 0, maximum = 0, increment = 0;
    };
    std::optional<Value> value(const AccessibleNode& node) const;
    // The elements the element is labelled by (its title beside it), with their names.
    std::vector<AccessibleNode> labelledBy(const AccessibleNode& node) const;
    // From now on, keeps the path of every element of the attached application that
    // reports it starts showing (a reader speaks a notification then). False when the
    // registry did not take the subscription. Call it on a thread with an event loop:
    // the signals arrive through it.
    bool listenForShowing();
    // True once the element at `path` was reported showing since listenForShowing().
    bool wasReportedShowing(const QString& path) const;
    // How many times it was reported showing since then (a screen reader speaks a
    // notification each time).
    int timesReportedShowing(const QString& path) const;

private:
    // Connects `listener`'s `slot` to the bus's `signal` of object events and asks the
    // registry for `event`; false when either is refused.
    bool subscribe(QObject* listener, const char* signal, const char* slot, const QString& event);
    void walk(const QString& path, int depth, const std::function<bool(const AccessibleNode&)>& visit) const;
    // Name and state (cheap, for every element); role and place (for the ones found).
    AccessibleNode describe(const QString& path) const;
    void complete(AccessibleNode& node) const;

    QObject* nameListener_ = nullptr;
    QObject* showingListener_ = nullptr;
    QString connectionName_;
    QString service_;
    bool connected_ = false;
    QString error_;
};

} // namespace VeskTest
