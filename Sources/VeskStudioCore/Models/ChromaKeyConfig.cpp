/*
 * Reads and writes a layer's chroma-key settings as a JSON object with seven keys. The values pass
 * through unchanged in both directions.
 */
#include "ChromaKeyConfig.h"

ChromaKeyConfig ChromaKeyConfig::fromJSON(const VeskJSONValue& json) {
    using namespace VeskJSON;
    // The seven values go straight to the constructor, which stores them unchanged, so
    // out-of-range numbers survive decoding.
    return ChromaKeyConfig(require<bool>(json, "enabled"), require<double>(json, "keyRed"),
                           require<double>(json, "keyGreen"), require<double>(json, "keyBlue"),
                           require<double>(json, "tolerance"), require<double>(json, "smoothness"),
                           require<double>(json, "spillSuppression"));
}

// Every double passes through number() with its key name.
VeskJSONValue ChromaKeyConfig::toJSON() const {
    using VeskJSON::number;
    return {{"enabled", enabled},
            {"keyRed", number(keyRed, "keyRed")},
            {"keyGreen", number(keyGreen, "keyGreen")},
            {"keyBlue", number(keyBlue, "keyBlue")},
            {"tolerance", number(tolerance, "tolerance")},
            {"smoothness", number(smoothness, "smoothness")},
            {"spillSuppression", number(spillSuppression, "spillSuppression")}};
}
