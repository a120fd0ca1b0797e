#pragma once

#include "BuiltInSoundEffect.h"
#include "VeskJSON.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// One pad of the soundboard.
class SoundPadItem {
public:
    SoundPadItem(std::string id, std::string titleEN, std::string titleTR, std::string symbolName,
                 std::uint32_t colorHex, BuiltInSoundEffect effect,
                 std::optional<std::string> customAudioPath = std::nullopt);

    const std::string& id() const { return id_; }

    std::string titleEN;
    std::string titleTR;
    std::string symbolName;
    std::uint32_t colorHex;   // 0xRRGGBB
    BuiltInSoundEffect effect;
    std::optional<std::string> customAudioPath;   // used when effect is customFile

    // The six built-in pads with fixed identifiers, built once.
    static const std::vector<SoundPadItem>& defaultPads();

    // Strict: id, titles, symbol, colour and effect are required.
    static SoundPadItem fromJSON(const VeskJSONValue& json);
    VeskJSONValue toJSON() const;

    friend bool operator==(const SoundPadItem&, const SoundPadItem&) = default;

private:
    std::string id_;
};
