#pragma once

#include <QMetaObject>
#include <QObject>

#include <functional>
#include <type_traits>
#include <utility>

// The change signal behind one published field (a template cannot carry Q_OBJECT).
class StudioPublishedSignal : public QObject {
    Q_OBJECT
signals:
    void changed();
};

class StudioViewModel;
struct StudioPublishedTestWriter;

// One published field of the controller: a value that tells its observers when it
// changes. Main thread only.
//
//   vm.isRecording.value()                  read
//   vm.isRecording.observe(widget, [](bool on) { ... })
//   isRecording.set(true)                   store (the controller only); observers run
//                                           only when it changed
//   scenes.modify([](auto& s) { ... })      edit a copy in place, then set it
//
// Only the controller writes: a view that wants a field changed calls the controller's
// operation for it, so every change runs the same steps (undo, render state, save).
// An observer runs synchronously inside set(), after the new value is stored, and is
// dropped when its context object is destroyed, so a view subscribes only to the
// fields it shows and goes away without unsubscribing.
template <typename T>
class StudioPublished {
public:
    using ValueType = T;

    template <typename U = T, std::enable_if_t<std::is_default_constructible_v<U>, int> = 0>
    StudioPublished() : value_() {}
    explicit StudioPublished(T initial) : value_(std::move(initial)) {}

    StudioPublished(const StudioPublished&) = delete;
    StudioPublished& operator=(const StudioPublished&) = delete;

    const T& value() const { return value_; }
    const T& operator()() const { return value_; }
    const T* operator->() const { return &value_; }

    // Calls `callback` with the new value after every change, on the main thread,
    // until `context` is destroyed (or the connection is disconnected).
    QMetaObject::Connection observe(QObject* context, std::function<void(const T&)> callback) const {
        return QObject::connect(&signal_, &StudioPublishedSignal::changed, context,
                                [this, cb = std::move(callback)] { cb(value_); });
    }
    // The same without the value: for observers that read several fields.
    QMetaObject::Connection observe(QObject* context, std::function<void()> callback) const {
        return QObject::connect(&signal_, &StudioPublishedSignal::changed, context, std::move(callback));
    }

    // The raw signal, for connecting Qt slots directly.
    const StudioPublishedSignal* changeSignal() const { return &signal_; }

protected:
    friend class StudioViewModel;
    friend struct StudioPublishedTestWriter;   // tests arrange states directly

    // Stores the value and notifies when it differs from the stored one. True when it
    // changed.
    bool set(T newValue) {
        if (value_ == newValue) return false;
        value_ = std::move(newValue);
        notify();
        return true;
    }

    // Applies `mutate` to a copy of the value and stores it as set() does.
    template <typename F>
    bool modify(F&& mutate) {
        T copy = value_;
        std::forward<F>(mutate)(copy);
        return set(std::move(copy));
    }

private:
    void notify() { emit signal_.changed(); }

    T value_;
    mutable StudioPublishedSignal signal_;
};

// A published value a view owns itself (a canvas gesture, a popover flag): the same
// observing, with set() and modify() open to its owner.
template <typename T>
class StudioViewState : public StudioPublished<T> {
public:
    using StudioPublished<T>::StudioPublished;
    using StudioPublished<T>::set;
    using StudioPublished<T>::modify;
};
