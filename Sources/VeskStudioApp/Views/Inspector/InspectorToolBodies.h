#pragma once

#include <QColor>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <vector>

class StudioViewModel;

// The inspector's VeskCam, Teach and Gamer tabs. Each is built once for the current
// language and refreshes its rows in place when the controller fields it shows
// change; it keeps no state of its own.

// The camera look, the camera device and the companion camera with its teleprompter.
class InspectorVeskCamBody : public QWidget {
    Q_OBJECT
public:
    InspectorVeskCamBody(StudioViewModel& viewModel, QColor coral, QWidget* parent = nullptr);

private:
    StudioViewModel& vm_;
    std::vector<std::function<void()>> refreshers_;
};

// Drawing on the stage, the keystroke HUD, the question banner and lesson chapters.
class InspectorTeachBody : public QWidget {
    Q_OBJECT
public:
    InspectorTeachBody(StudioViewModel& viewModel, QColor accent, std::vector<std::uint32_t> palette,
                       QWidget* parent = nullptr);

private:
    void rebuildChapters();

    StudioViewModel& vm_;
    QWidget* chapters_ = nullptr;
    std::vector<std::function<void()>> refreshers_;
};

// Instant replay, the soundboard and the sample alerts.
class InspectorGamerBody : public QWidget {
    Q_OBJECT
public:
    InspectorGamerBody(StudioViewModel& viewModel, QColor accent, QWidget* parent = nullptr);

private:
    void rebuildPads();

    StudioViewModel& vm_;
    QWidget* pads_ = nullptr;
    std::vector<std::function<void()>> refreshers_;
};
