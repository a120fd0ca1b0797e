#pragma once

#include "StudioPublished.h"

#include <QObject>

#include <functional>

// Runs `refresh` after every change of each of the given published fields, until
// `context` is destroyed: a view lists exactly the fields it shows.
template <typename... Fields>
void studioObserve(QObject* context, const std::function<void()>& refresh, const Fields&... fields) {
    (fields.observe(context, std::function<void()>(refresh)), ...);
}
