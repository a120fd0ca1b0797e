#include "ChromaKeyConfig.h"

const ChromaKeyConfig ChromaKeyConfig::greenScreen{true, 0.08, 0.78, 0.22, 0.28, 0.09, 0.45};
const ChromaKeyConfig ChromaKeyConfig::blueScreen{true, 0.10, 0.28, 0.85, 0.28, 0.09, 0.45};

ChromaKeyConfig ChromaKeyConfig::fromJSON(const VeskJSONValue& json) {
    using namespace VeskJSON;
    return ChromaKeyConfig(require<bool>(json, "enabled"), require<double>(json, "keyRed"),
                           require<double>(json, "keyGreen"), require<double>(json, "keyBlue"),
                           require<double>(json, "tolerance"), require<double>(json, "smoothness"),
                           require<double>(json, "spillSuppression"));
}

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
