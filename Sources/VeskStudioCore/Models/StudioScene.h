#pragma once

#include "StudioPersonaMode.h"
#include "StudioSourceLayer.h"
#include "VeskJSON.h"

#include <string>
#include <vector>

// A named stack of layers; the first layer is drawn first (bottom).
class StudioScene {
public:
    // Stores the values unchanged; `id` is kept in canonical upper case.
    StudioScene(std::string id, std::string name, std::string iconSymbol, StudioPersonaMode personaTag,
                std::vector<StudioSourceLayer> layers);

    const std::string& id() const { return id_; }

    std::string name;
    std::string iconSymbol;
    StudioPersonaMode personaTag;
    std::vector<StudioSourceLayer> layers;

    // Strict: one layer that fails makes the whole scene fail.
    static StudioScene fromJSON(const VeskJSONValue& json);
    VeskJSONValue toJSON() const;

    friend bool operator==(const StudioScene&, const StudioScene&) = default;

private:
    std::string id_;
};
