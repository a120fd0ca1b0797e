/*
 * Lists the kinds of scene layer and gives each one a JSON name, an English and a Turkish display
 * label, and an icon name. Each function maps a kind with one switch, so a new kind needs an entry
 * in the table and in all three switches.
 */
#pragma once

#include "VeskJSON.h"

// The ten kinds of layer a scene can hold.
enum class StudioSourceKind {
    // The cases appear in the same order here, in the table and in every switch below, which makes
    // a missing entry easy to spot.
    gradientBackdrop,
    displayCapture,
    windowCapture,
    veskCam,
    imageOverlay,
    lowerThird,
    textBanner,
    timerWidget,
    telemetryHUD,
    keystrokeHUD,
};

template <>
struct VeskEnumNames<StudioSourceKind> {
    // Pairs each case with a text equal to its own enumerator name; StudioSourceLayer reads and
    // writes its kind through the VeskJSON enum coding that this specialization serves.
    static constexpr std::array values{std::pair{StudioSourceKind::gradientBackdrop, "gradientBackdrop"},
                                       std::pair{StudioSourceKind::displayCapture, "displayCapture"},
                                       std::pair{StudioSourceKind::windowCapture, "windowCapture"},
                                       std::pair{StudioSourceKind::veskCam, "veskCam"},
                                       std::pair{StudioSourceKind::imageOverlay, "imageOverlay"},
                                       std::pair{StudioSourceKind::lowerThird, "lowerThird"},
                                       std::pair{StudioSourceKind::textBanner, "textBanner"},
                                       std::pair{StudioSourceKind::timerWidget, "timerWidget"},
                                       std::pair{StudioSourceKind::telemetryHUD, "telemetryHUD"},
                                       std::pair{StudioSourceKind::keystrokeHUD, "keystrokeHUD"}};
};

// The switch has no default, so a compiler that warns on unhandled enum cases flags a kind added
// without a label.
inline const char* labelEN(StudioSourceKind k) {
    switch (k) {
    case StudioSourceKind::gradientBackdrop: return "Studio Backdrop";
    case StudioSourceKind::displayCapture: return "Display Capture";
    case StudioSourceKind::windowCapture: return "Window / Game Capture";
    case StudioSourceKind::veskCam: return "VeskCam AI Camera";
    case StudioSourceKind::imageOverlay: return "Image / Logo";
    case StudioSourceKind::lowerThird: return "Lower-Third Nameplate";
    case StudioSourceKind::textBanner: return "Text / Lesson Badge";
    case StudioSourceKind::timerWidget: return "Countdown / Lesson Timer";
    case StudioSourceKind::telemetryHUD: return "Gamer Telemetry HUD";
    case StudioSourceKind::keystrokeHUD: return "Keystroke Shortcut HUD";
    }
    // Reached only by a value outside the ten cases, such as an integer cast to the enum; the
    // caller then gets an empty text.
    return "";
}

// Turkish labels, one per kind, in the same order as labelEN.
inline const char* labelTR(StudioSourceKind k) {
    switch (k) {
    case StudioSourceKind::gradientBackdrop: return "Stüdyo Arka Planı";
    case StudioSourceKind::displayCapture: return "Ekran Yakalama";
    case StudioSourceKind::windowCapture: return "Pencere / Oyun Yakalama";
    case StudioSourceKind::veskCam: return "VeskCam AI Kamera";
    case StudioSourceKind::imageOverlay: return "Görsel / Logo";
    case StudioSourceKind::lowerThird: return "Alt Bant (Lower-Third)";
    case StudioSourceKind::textBanner: return "Metin / Ders Rozeti";
    case StudioSourceKind::timerWidget: return "Geri Sayım / Ders Saati";
    case StudioSourceKind::telemetryHUD: return "Oyuncu Telemetri HUD";
    case StudioSourceKind::keystrokeHUD: return "Kısayol Tuş HUD";
    }
    return "";
}

// An icon name for each kind; like the labels, it falls back to an empty text for an out-of-range
// value.
inline const char* symbolName(StudioSourceKind k) {
    switch (k) {
    case StudioSourceKind::gradientBackdrop: return "sparkles.rectangle.stack";
    case StudioSourceKind::displayCapture: return "display";
    case StudioSourceKind::windowCapture: return "macwindow";
    case StudioSourceKind::veskCam: return "camera.aperture";
    case StudioSourceKind::imageOverlay: return "photo.on.rectangle";
    case StudioSourceKind::lowerThird: return "person.text.rectangle";
    case StudioSourceKind::textBanner: return "textformat.alt";
    case StudioSourceKind::timerWidget: return "timer";
    case StudioSourceKind::telemetryHUD: return "gauge.with.dots.needle.67percent";
    case StudioSourceKind::keystrokeHUD: return "keyboard";
    }
    return "";
}
