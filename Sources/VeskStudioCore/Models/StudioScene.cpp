/*
 * Builds a scene from its parts and converts it to and from a JSON object; the id passes through
 * the canonical UUID form on construction, so scenes made either way hold it alike.
 */
#include "StudioScene.h"

#include "StudioJSONCoding.h"

#include <utility>

StudioScene::StudioScene(std::string id, std::string name, std::string iconSymbol, StudioPersonaMode personaTag,
                         std::vector<StudioSourceLayer> layers)
    : name(std::move(name)), iconSymbol(std::move(iconSymbol)), personaTag(personaTag), layers(std::move(layers)),
      id_(StudioJSONCoding::canonicalUUID(id)) {}

StudioScene StudioScene::fromJSON(const VeskJSONValue& json) {
    using namespace VeskJSON;
    requireObject(json);
    // Each key is read straight into the constructor argument at the same position, so the order
    // here must follow the constructor's parameters.
    return StudioScene(StudioJSONCoding::requireUUID(json, "id"), require<std::string>(json, "name"),
                       require<std::string>(json, "iconSymbol"), require<StudioPersonaMode>(json, "personaTag"),
                       require<std::vector<StudioSourceLayer>>(json, "layers"));
}

VeskJSONValue StudioScene::toJSON() const {
    using namespace VeskJSON;
    // These five keys are exactly the ones fromJSON reads.
    return {{"id", StudioJSONCoding::encodeUUID(id_, "id")},
            {"name", name},
            {"iconSymbol", iconSymbol},
            {"personaTag", encode(personaTag)},
            {"layers", encode(layers)}};
}
