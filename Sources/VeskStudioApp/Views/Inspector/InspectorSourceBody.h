#pragma once

#include "StudioSourceLayer.h"
#include "VeskLanguage.h"

#include <QColor>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class InspectorSliderRow;
class InspectorSwatchRow;
class QVBoxLayout;
class StudioViewModel;

// The Source tab: the selected layer of the edited scene with its name, the quick
// layouts, opacity, corner radius, border and colour, and the editor of its kind. The
// rows are built for one layer and kind and refreshed in place while they stay, so a
// slider under the pointer or a field being typed in is never rebuilt from under it.
// Every change goes through the controller's layer edit; a drag of one slider or the
// typing in one field is one undo step.
class InspectorSourceBody : public QWidget {
    Q_OBJECT
public:
    InspectorSourceBody(StudioViewModel& viewModel, QColor accent, std::vector<std::uint32_t> palette,
                        QWidget* parent = nullptr);

    // The layer the rows are built for, if any.
    const std::optional<std::string>& shownLayerID() const { return shownID_; }
    InspectorSliderRow* opacityRow() const { return opacity_; }
    InspectorSliderRow* cornerRadiusRow() const { return radius_; }
    InspectorSliderRow* borderRow() const { return border_; }
    InspectorSwatchRow* colorRow() const { return colors_; }
    // How many times the rows were built (for tests: edits refresh, they do not rebuild).
    int buildCount() const { return builds_; }

private:
    void sync();
    void build(const std::optional<StudioSourceLayer>& layer);
    void refresh(const StudioSourceLayer& layer);
    void addKindEditor(const StudioSourceLayer& layer);
    void addBackdropEditor();
    void addDisplayEditor();
    void addWindowEditor();
    void addCameraEditor();
    void addImageEditor();
    void addTextEditor(bool timer);
    std::string tag(std::string_view control) const;
    std::string t(std::string_view en, std::string_view tr) const;

    StudioViewModel& vm_;
    QColor accent_;
    std::vector<std::uint32_t> palette_;
    QVBoxLayout* column_;
    QWidget* content_ = nullptr;
    std::optional<std::string> shownID_;
    std::optional<StudioSourceKind> shownKind_;
    VeskLanguage shownLanguage_ = VeskLanguage::en;
    int builds_ = 0;

    InspectorSliderRow* opacity_ = nullptr;
    InspectorSliderRow* radius_ = nullptr;
    InspectorSliderRow* border_ = nullptr;
    InspectorSwatchRow* colors_ = nullptr;
    // What the built rows run to show a new state of the layer and the controller.
    std::vector<std::function<void(const StudioSourceLayer&)>> refreshers_;
};
