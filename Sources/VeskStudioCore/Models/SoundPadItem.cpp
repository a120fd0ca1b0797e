/*
 * Builds sound pads, supplies the built-in default set, and converts a pad to and from JSON. Every
 * constructed pad stores its id only after passing it through StudioJSONCoding::canonicalUUID.
 * fromJSON reads the id with requireUUID and hands everything to the constructor. toJSON writes
 * the id back out through encodeUUID, and adds customAudioPath only through putOptional.
 */
#include "SoundPadItem.h"

#include "StudioJSONCoding.h"

#include <utility>

// Only the id is transformed; the titles, symbol, color, effect and path are stored as given.
SoundPadItem::SoundPadItem(std::string id, std::string titleEN_, std::string titleTR_, std::string symbolName_,
                           std::uint32_t colorHex_, BuiltInSoundEffect effect_,
                           std::optional<std::string> customAudioPath_)
    : titleEN(std::move(titleEN_)), titleTR(std::move(titleTR_)), symbolName(std::move(symbolName_)),
      colorHex(colorHex_), effect(effect_), customAudioPath(std::move(customAudioPath_)),
      id_(StudioJSONCoding::canonicalUUID(id)) {}

// Six pads, one for each synthesized effect; customFile has no default pad. The ids are fixed
// literals, so every run yields the same pad ids.
const std::vector<SoundPadItem>& SoundPadItem::defaultPads() {
    // A function-local static is built exactly once, whichever thread comes first.
    static const std::vector<SoundPadItem> pads = {
        {"55555555-5555-4555-8555-555555555501", "GG Fanfare", "GG Zafer", "trophy.fill", 0xFFB84D,
         BuiltInSoundEffect::ggFanfare},
        {"55555555-5555-4555-8555-555555555502", "Hype Horn", "Hype Korna", "megaphone.fill", 0xFF647C,
         BuiltInSoundEffect::hypeHorn},
        {"55555555-5555-4555-8555-555555555503", "Level Up", "Seviye Atla", "sparkles", 0x3EE6A8,
         BuiltInSoundEffect::levelUp},
        {"55555555-5555-4555-8555-555555555504", "Quiz Ding", "Doğru Cevap", "checkmark.seal.fill", 0x5CC4FF,
         BuiltInSoundEffect::quizCorrect},
        {"55555555-5555-4555-8555-555555555505", "Buzzer", "Uyarı Sesi", "exclamationmark.triangle.fill", 0xF472D0,
         BuiltInSoundEffect::buzzer},
        {"55555555-5555-4555-8555-555555555506", "Scene Whoosh", "Geçiş Efekti", "wind", 0xA98BFF,
         BuiltInSoundEffect::whooshTransition},
    };
    return pads;
}

SoundPadItem SoundPadItem::fromJSON(const VeskJSONValue& json) {
    using namespace VeskJSON;
    requireObject(json);
    // The id uses requireUUID rather than a plain string read. Five keys use require, and
    // customAudioPath alone is read with optional.
    return SoundPadItem(StudioJSONCoding::requireUUID(json, "id"), require<std::string>(json, "titleEN"),
                        require<std::string>(json, "titleTR"), require<std::string>(json, "symbolName"),
                        require<std::uint32_t>(json, "colorHex"), require<BuiltInSoundEffect>(json, "effect"),
                        optional<std::string>(json, "customAudioPath"));
}

VeskJSONValue SoundPadItem::toJSON() const {
    using namespace VeskJSON;
    // The id is written through encodeUUID rather than as the raw stored string. colorHex goes out
    // as a number, for example 0xFFB84D as 16758861.
    json j = {{"id", StudioJSONCoding::encodeUUID(id_, "id")},
              {"titleEN", titleEN},
              {"titleTR", titleTR},
              {"symbolName", symbolName},
              {"colorHex", colorHex},
              {"effect", encode(effect)}};
    // The custom path goes through putOptional, not the fixed key list.
    putOptional(j, "customAudioPath", customAudioPath);
    return j;
}
