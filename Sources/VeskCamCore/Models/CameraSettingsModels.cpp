/*
 * Decoding and encoding for the persisted models. CameraAdjustments, TeleprompterSettings and
 * CamPersistedPayload decode tolerantly: requireObject rejects a non-object, then each starts from
 * a default-built value and overwrites only the keys readIfPresent finds. Scripts decode strictly
 * through require. Encoders write every field and pass each double through VeskJSON::number with
 * its key name. CamPersistedPayload nests the other types' JSON so that one payload becomes one
 * object.
 */
#include "CamPersistedPayload.h"
#include "CameraAdjustments.h"
#include "TeleprompterScript.h"
#include "TeleprompterSettings.h"
#include "VeskUUID.h"

using nlohmann::json;

// Example: {"saturation": 1.2} gives saturation 1.2 and every other field its default, such as
// contrast 1.02; keys not named below are never read.
CameraAdjustments CameraAdjustments::fromJSON(const json& j) {
    VeskJSON::requireObject(j);
    CameraAdjustments a;
    VeskJSON::readIfPresent(j, "lookPreset", a.lookPreset);
    VeskJSON::readIfPresent(j, "portraitBackgroundMode", a.portraitBackgroundMode);
    VeskJSON::readIfPresent(j, "isMirrored", a.isMirrored);
    VeskJSON::readIfPresent(j, "autoFaceFraming", a.autoFaceFraming);
    VeskJSON::readIfPresent(j, "showFramingGrid", a.showFramingGrid);
    VeskJSON::readIfPresent(j, "showLowerThird", a.showLowerThird);
    VeskJSON::readIfPresent(j, "lowerThirdName", a.lowerThirdName);
    VeskJSON::readIfPresent(j, "lowerThirdTitle", a.lowerThirdTitle);
    VeskJSON::readIfPresent(j, "exposureEV", a.exposureEV);
    VeskJSON::readIfPresent(j, "warmthShift", a.warmthShift);
    VeskJSON::readIfPresent(j, "saturation", a.saturation);
    VeskJSON::readIfPresent(j, "contrast", a.contrast);
    VeskJSON::readIfPresent(j, "vignetteIntensity", a.vignetteIntensity);
    VeskJSON::readIfPresent(j, "digitalZoom", a.digitalZoom);
    VeskJSON::readIfPresent(j, "revealRecordingInFinder", a.revealRecordingInFinder);
    return a;
}

// Enums go out through encode as their VeskEnumNames strings; bools and strings go out as they
// are, and only the doubles pass the number check, which carries the key name into its error.
json CameraAdjustments::toJSON() const {
    return json{
        {"lookPreset", VeskJSON::encode(lookPreset)},
        {"portraitBackgroundMode", VeskJSON::encode(portraitBackgroundMode)},
        {"isMirrored", isMirrored},
        {"autoFaceFraming", autoFaceFraming},
        {"showFramingGrid", showFramingGrid},
        {"showLowerThird", showLowerThird},
        {"lowerThirdName", lowerThirdName},
        {"lowerThirdTitle", lowerThirdTitle},
        {"exposureEV", VeskJSON::number(exposureEV, "exposureEV")},
        {"warmthShift", VeskJSON::number(warmthShift, "warmthShift")},
        {"saturation", VeskJSON::number(saturation, "saturation")},
        {"contrast", VeskJSON::number(contrast, "contrast")},
        {"vignetteIntensity", VeskJSON::number(vignetteIntensity, "vignetteIntensity")},
        {"digitalZoom", VeskJSON::number(digitalZoom, "digitalZoom")},
        {"revealRecordingInFinder", revealRecordingInFinder},
    };
}

// Same pattern as CameraAdjustments::fromJSON; the two std::int64_t fields are read into integer
// members.
TeleprompterSettings TeleprompterSettings::fromJSON(const json& j) {
    VeskJSON::requireObject(j);
    TeleprompterSettings s;
    VeskJSON::readIfPresent(j, "wordsPerMinute", s.wordsPerMinute);
    VeskJSON::readIfPresent(j, "fontSize", s.fontSize);
    VeskJSON::readIfPresent(j, "panelWidth", s.panelWidth);
    VeskJSON::readIfPresent(j, "panelHeight", s.panelHeight);
    VeskJSON::readIfPresent(j, "panelOpacity", s.panelOpacity);
    VeskJSON::readIfPresent(j, "mirrorTextHorizontally", s.mirrorTextHorizontally);
    VeskJSON::readIfPresent(j, "hideFromScreenShare", s.hideFromScreenShare);
    VeskJSON::readIfPresent(j, "voicePacingEnabled", s.voicePacingEnabled);
    VeskJSON::readIfPresent(j, "voiceThresholdRMS", s.voiceThresholdRMS);
    VeskJSON::readIfPresent(j, "countdownSecondsBeforeStart", s.countdownSecondsBeforeStart);
    VeskJSON::readIfPresent(j, "remoteControlPort", s.remoteControlPort);
    return s;
}

// The integers are written unconverted, so they stay JSON integers: a port of 8791 is written as
// 8791, not 8791.0.
json TeleprompterSettings::toJSON() const {
    return json{
        {"wordsPerMinute", VeskJSON::number(wordsPerMinute, "wordsPerMinute")},
        {"fontSize", VeskJSON::number(fontSize, "fontSize")},
        {"panelWidth", VeskJSON::number(panelWidth, "panelWidth")},
        {"panelHeight", VeskJSON::number(panelHeight, "panelHeight")},
        {"panelOpacity", VeskJSON::number(panelOpacity, "panelOpacity")},
        {"mirrorTextHorizontally", mirrorTextHorizontally},
        {"hideFromScreenShare", hideFromScreenShare},
        {"voicePacingEnabled", voicePacingEnabled},
        {"voiceThresholdRMS", VeskJSON::number(voiceThresholdRMS, "voiceThresholdRMS")},
        {"countdownSecondsBeforeStart", countdownSecondsBeforeStart},
        {"remoteControlPort", remoteControlPort},
    };
}

TeleprompterScript TeleprompterScript::fromJSON(const json& j) {
    TeleprompterScript s;
    auto id = VeskJSON::require<std::string>(j, "id");
    // normalized returns nothing for text that is not a UUID; the error then quotes the raw id
    // from the file.
    auto canonical = VeskUUID::normalized(id);
    if (!canonical) throw VeskJSONError("id: invalid UUID \"" + id + "\"");
    s.id = *canonical;
    s.title = VeskJSON::require<std::string>(j, "title");
    s.body = VeskJSON::require<std::string>(j, "body");
    // Every key uses require, so one bad script makes the whole payload decode throw.
    s.updatedAt = VeskJSON::require<VeskDate>(j, "updatedAt");
    return s;
}

json TeleprompterScript::toJSON() const {
    return json{
        {"id", VeskUUID::normalized(id).value_or(id)},
        {"title", title},
        {"body", body},
        {"updatedAt", VeskJSON::encode(updatedAt)},
    };
}

const std::vector<TeleprompterScript>& TeleprompterScript::sampleScripts() {
    // A function-local static is initialised once, on first call, even with threads; later calls
    // return the same vector.
    static const std::vector<TeleprompterScript> samples = [] {
        // Taken once, so both samples carry the same updatedAt.
        const VeskDate now = std::chrono::system_clock::now();
        return std::vector<TeleprompterScript>{
            {"22222222-2222-4222-8222-222222222201", "Product Demo Intro",
             "Welcome everyone! Today I will show you how effortlessly Brennark's tools speed up your daily "
             "Linux workflow, from the very first idea to the finished recording, without ever getting in your "
             "way.\n\nNotice that I keep steady eye contact with the camera lens: VeskCam's transparent "
             "teleprompter stays anchored at the top of my screen, just below the camera.\n\nWith Voice Pacing "
             "on, the text pauses the moment I stop talking and smoothly resumes as soon as I speak to all of "
             "you again.",
             now},
            {"22222222-2222-4222-8222-222222222202", "Türkçe Sunum Açılışı",
             "Herkese merhaba! Bugün yerel çalışan ve gizliliğe önem veren bir Linux iş akışına birlikte "
             "bakacağız.\n\nVeskCam'in ekranın üstündeki cam teleprompteri sayesinde kameraya bakmaya devam "
             "ediyorum; metin kameranın hemen altında duruyor.\n\nŞimdi de hazırsanız hep birlikte canlı örneğe "
             "geçelim ve her şeyi adım adım inceleyelim.",
             now},
        };
    }();
    return samples;
}

CamPersistedPayload CamPersistedPayload::fromJSON(const json& j) {
    VeskJSON::requireObject(j);
    CamPersistedPayload p;
    // A missing "scripts" key keeps the two samples from the member's initialiser.
    VeskJSON::readIfPresent(j, "scripts", p.scripts);
    VeskJSON::readIfPresent(j, "teleprompter", p.teleprompter);
    VeskJSON::readIfPresent(j, "camera", p.camera);
    VeskJSON::readIfPresent(j, "overlayMode", p.overlayMode);
    return p;
}

json CamPersistedPayload::toJSON() const {
    return json{
        {"scripts", VeskJSON::encode(scripts)},
        {"teleprompter", teleprompter.toJSON()},
        {"camera", camera.toJSON()},
        {"overlayMode", VeskJSON::encode(overlayMode)},
    };
}
