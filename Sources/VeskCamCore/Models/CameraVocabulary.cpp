/*
 * Maps each value of the three camera enums to English and Turkish display text, and
 * PortraitBackgroundMode and PresentationOverlayMode also to a short form or a symbol name. Each
 * function is a switch with a case for every enumerator. The trailing empty string is reached only
 * for a value outside the enumerators, such as one made by a cast, and gives the function a return
 * on every path. A new enumerator needs a case in every function for its enum, or it shows as
 * empty text.
 */
#include "CameraLookPreset.h"
#include "PortraitBackgroundMode.h"
#include "PresentationOverlayMode.h"

// Returns string literals, which have static storage, so callers may keep the pointers.
const char* labelEN(CameraLookPreset preset) {
    switch (preset) {
    case CameraLookPreset::natural: return "Natural";
    case CameraLookPreset::deepSeaCinema: return "Deep Sea Cinema";
    case CameraLookPreset::warmStudio: return "Warm Studio";
    case CameraLookPreset::crispDaylight: return "Crisp Daylight";
    case CameraLookPreset::noirMono: return "Noir Mono";
    }
    return "";
}

// Matches labelEN case for case; the views pass the two together.
const char* labelTR(CameraLookPreset preset) {
    switch (preset) {
    case CameraLookPreset::natural: return "Doğal";
    case CameraLookPreset::deepSeaCinema: return "Derin Deniz Sinema";
    case CameraLookPreset::warmStudio: return "Sıcak Stüdyo";
    case CameraLookPreset::crispDaylight: return "Net Gün Işığı";
    case CameraLookPreset::noirMono: return "Siyah Beyaz";
    }
    return "";
}

const char* labelEN(PortraitBackgroundMode mode) {
    switch (mode) {
    case PortraitBackgroundMode::off: return "Off";
    case PortraitBackgroundMode::softBlur: return "Soft Blur";
    case PortraitBackgroundMode::strongBlur: return "Strong Blur";
    case PortraitBackgroundMode::studioDim: return "Studio Dim";
    }
    return "";
}

const char* labelTR(PortraitBackgroundMode mode) {
    switch (mode) {
    case PortraitBackgroundMode::off: return "Kapalı";
    case PortraitBackgroundMode::softBlur: return "Hafif Bulanık";
    case PortraitBackgroundMode::strongBlur: return "Güçlü Bulanık";
    case PortraitBackgroundMode::studioDim: return "Stüdyo Karartma";
    }
    return "";
}

// Short forms for narrow controls; "Off" is the same as its full label.
const char* shortLabelEN(PortraitBackgroundMode mode) {
    switch (mode) {
    case PortraitBackgroundMode::off: return "Off";
    case PortraitBackgroundMode::softBlur: return "Soft";
    case PortraitBackgroundMode::strongBlur: return "Strong";
    case PortraitBackgroundMode::studioDim: return "Dim";
    }
    return "";
}

const char* shortLabelTR(PortraitBackgroundMode mode) {
    switch (mode) {
    case PortraitBackgroundMode::off: return "Kapalı";
    case PortraitBackgroundMode::softBlur: return "Hafif";
    case PortraitBackgroundMode::strongBlur: return "Güçlü";
    case PortraitBackgroundMode::studioDim: return "Karart";
    }
    return "";
}

// Names from the symbol table drawn through the icon font, not display text.
const char* symbolName(PortraitBackgroundMode mode) {
    switch (mode) {
    case PortraitBackgroundMode::off: return "person.crop.rectangle";
    case PortraitBackgroundMode::softBlur: return "aqi.low";
    case PortraitBackgroundMode::strongBlur: return "aqi.medium";
    case PortraitBackgroundMode::studioDim: return "light.recessed";
    }
    return "";
}

// The numbered stamp's label carries its "(1,2,3)" hint in both languages.
const char* labelEN(PresentationOverlayMode mode) {
    switch (mode) {
    case PresentationOverlayMode::fadingLaser: return "Fading Laser";
    case PresentationOverlayMode::freehandPen: return "Freehand Pen";
    case PresentationOverlayMode::arrowTool: return "Arrow Pointer";
    case PresentationOverlayMode::highlightBox: return "Highlight Box";
    case PresentationOverlayMode::numberedStamp: return "Step Stamp (1,2,3)";
    case PresentationOverlayMode::cursorSpotlight: return "Cursor Spotlight";
    }
    return "";
}

const char* labelTR(PresentationOverlayMode mode) {
    switch (mode) {
    case PresentationOverlayMode::fadingLaser: return "Sönen Lazer";
    case PresentationOverlayMode::freehandPen: return "Sunum Kalemi";
    case PresentationOverlayMode::arrowTool: return "Ok İşareti";
    case PresentationOverlayMode::highlightBox: return "Vurgu Kutusu";
    case PresentationOverlayMode::numberedStamp: return "Adım Damgası (1,2,3)";
    case PresentationOverlayMode::cursorSpotlight: return "İmleç Spot Işığı";
    }
    return "";
}

// Symbol names for the overlay tools, looked up in the same table as the portrait modes.
const char* symbolName(PresentationOverlayMode mode) {
    switch (mode) {
    case PresentationOverlayMode::fadingLaser: return "wand.and.stars";
    case PresentationOverlayMode::freehandPen: return "pencil.tip.crop.circle";
    case PresentationOverlayMode::arrowTool: return "arrow.up.right.circle.fill";
    case PresentationOverlayMode::highlightBox: return "rectangle.dashed";
    case PresentationOverlayMode::numberedStamp: return "1.circle.fill";
    case PresentationOverlayMode::cursorSpotlight: return "flashlight.on.fill";
    }
    return "";
}
