#pragma once

#include "StudioPublished.h"

#include <type_traits>
#include <utility>

// Tests arrange the controller's state directly (a recording running, a scene list,
// a sheet shown) without going through the flows that would normally get there. The
// studio itself writes published fields only inside the controller.
struct StudioPublishedTestWriter {
    template <typename T>
    static bool set(StudioPublished<T>& field, T value) { return field.set(std::move(value)); }
    template <typename T, typename F>
    static bool modify(StudioPublished<T>& field, F&& mutate) { return field.modify(std::forward<F>(mutate)); }
};

template <typename T>
bool testSet(StudioPublished<T>& field, std::type_identity_t<T> value) {
    return StudioPublishedTestWriter::set(field, std::move(value));
}

template <typename T, typename F>
bool testModify(StudioPublished<T>& field, F&& mutate) {
    return StudioPublishedTestWriter::modify(field, std::forward<F>(mutate));
}
