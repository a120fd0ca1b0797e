/*
 * Builds the camera-look popover: a header with a title and an add-camera button, three tab chips,
 * and a scroll area holding a stack of three pages (shape and style, image, chroma key). Each page
 * is built once with blank widgets kept in members. The refresh methods then fill in text, checked
 * states and visibility from the view model and the CameraPopoverPresenter functions. Observers on
 * view-model fields call refreshFrame and the refresh of the tab on show, and fitScrollHeight
 * resizes the scroll area to that page. Controls write only through view-model calls, so what they
 * show comes back through those same observers. The constructor must build every page before the
 * first refresh, because the refreshes index the widget vectors by position.
 */
#include "CameraAppearancePopoverView.h"

#include "InspectorControls.h"
#include "StudioObserve.h"
#include "StudioSheetWidgets.h"
#include "StudioShellText.h"
#include "StudioShellWidgets.h"
#include "StudioViewModel.h"
#include "VeskAccessibility.h"
#include "VeskChoiceGroup.h"
#include "VeskFonts.h"
#include "VeskGlassButtonStyle.h"
#include "VeskGlassTokens.h"
#include "VeskPrimaryButtonStyle.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

using StudioShellStyle::qs;
namespace P = CameraPopoverPresenter;

namespace {

// Opaque fill painted by paintEvent behind the whole popover; the scroll area, its viewport and
// the page stack have auto-fill turned off so this colour shows through them.
constexpr QColor kBackground(26, 16, 48);

// A small bold caption over a group of controls.
QLabel* sectionLabel(QWidget* parent) {
    // Created with no text; the refresh methods give each caption its words in the current
    // language.
    return studioSheetLabel(10.5, VeskGlassTokens::textSecondary(), parent, QFont::Bold);
}

// A compact glass button sharing its row's width: one line at 10.5 pt semibold with
// 4 pt more room above and below.
VeskGlassButtonStyle* miniButton(QWidget* parent) {
    auto* button = new VeskGlassButtonStyle(QString(), false, parent);
    button->setFont(VeskFonts::interface(10.5, QFont::DemiBold));
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The small minimum lets several Expanding buttons share one narrow row. refreshShape raises
    // it to the text width for the preset buttons, while the chroma preset buttons keep it.
    button->setMinimumWidth(20);
    button->setFixedHeight(button->sizeHint().height() + 8);
    return button;
}

// Sets a slider row's label, its shown value text and its position together. The value text
// arrives already formatted, so the row never formats the number itself.
void setRow(InspectorSliderRow* row, const QString& title, const QString& valueText, double value) {
    row->setLabel(title);
    row->setValueText(valueText);
    row->setValue(value);
}

// A vertical layout installed directly on owner with no margins, so nested groups line up with the
// page edge.
QVBoxLayout* column(QWidget* owner, int spacing) {
    auto* layout = new QVBoxLayout(owner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

} // namespace

// Factory used in place of the constructor; with a non-null parent, Qt's parent ownership deletes
// the popover with it.
QWidget* CameraAppearancePopoverView::make(StudioViewModel& viewModel, QWidget* parent) {
    return new CameraAppearancePopoverView(viewModel, parent);
}

// The coral and accent colours are read once here and are not re-read on later refreshes.
CameraAppearancePopoverView::CameraAppearancePopoverView(StudioViewModel& viewModel, QWidget* parent)
    : QWidget(parent), vm_(viewModel), coral_(StudioShellText::coral()), accent_(StudioShellText::accent()) {
    setObjectName(QStringLiteral("cameraAppearancePopover"));
    // The width is fixed, and fitScrollHeight relies on it: contentWidth less the 14 + 14 side
    // margins set just below is the width the pages are measured at.
    setFixedWidth(contentWidth);
    auto* main = new QVBoxLayout(this);
    main->setContentsMargins(14, 14, 14, 14);
    main->setSpacing(10);

    // Header: icon, title, and "+ Add VeskCam" while the scene has no camera layer.
    auto* header = new QHBoxLayout();
    header->setSpacing(8);
    auto* icon = new StudioSymbolLabel(this);
    icon->setStyle(VeskFonts::interface(13), 15, coral_, 0);
    icon->setContent(QStringLiteral("camera.aperture"), QString());
    header->addWidget(icon);
    title_ = studioSheetLabel(13, Qt::white, this, QFont::Bold);
    header->addWidget(title_, 1);
    addButton_ = new VeskPrimaryButtonStyle(QString(), this);
    // Adds a VeskCam source to the scene. refreshFrame hides this button once a primary camera
    // layer exists.
    connect(addButton_, &QAbstractButton::clicked, this, [this] { vm_.addSource(StudioSourceKind::veskCam); });
    header->addWidget(addButton_);
    main->addLayout(header);

    // The three tab chips, sharing the row.
    auto* chips = new QHBoxLayout();
    chips->setSpacing(4);
    auto* tabChoice = new VeskChoiceGroup(this);
    // Only the tab each chip stands for is used here. Its look, symbol and title are applied by
    // refreshFrame, which pairs chips to tabChips_ by position.
    for (const auto& chip : P::tabChips(tab_, vm_.language())) {
        auto* button = new StudioChip(this);
        tabChoice->add(button);
        const CameraPopoverTab tab = chip.tab;
        // The tab is copied into the lambda so each chip switches to its own tab.
        connect(button, &QAbstractButton::clicked, this, [this, tab] { setTab(tab); });
        chips->addWidget(button, 1);
        tabChips_.push_back(button);
    }
    main->addLayout(chips);
    main->addWidget(new StudioDivider(Qt::Horizontal, 0, this));

    scroll_ = new QScrollArea(this);
    scroll_->setObjectName(QStringLiteral("cameraPopoverScroll"));
    // Resizable, so the page stack always takes the viewport's full width; the horizontal bar is
    // off because pages are sized to that width.
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setStyleSheet(QStringLiteral(
        "QScrollArea { background: transparent; }"
        "QScrollBar:vertical { background: transparent; width: 6px; margin: 0; }"
        "QScrollBar::handle:vertical { background: rgba(255,255,255,0.22); border-radius: 3px; min-height: 20px; }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
        "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }"));
    scroll_->viewport()->setAutoFillBackground(false);
    // Page order is fixed: shape at 0, image at 1 and chroma at 2. refreshCurrentTab selects pages
    // by these indices.
    pages_ = new QStackedWidget(scroll_);
    pages_->addWidget(buildShapeTab());
    pages_->addWidget(buildImageTab());
    pages_->addWidget(buildChromaTab());
    scroll_->setWidget(pages_);
    pages_->setAutoFillBackground(false);
    main->addWidget(scroll_);

    // What each part shows, from the fields it reads.
    const auto layerChanged = [this] {
        refreshFrame();
        if (tab_ == CameraPopoverTab::shape) refreshShape();
        if (tab_ == CameraPopoverTab::chroma) refreshChroma();
        fitScrollHeight();
    };
    // Each of these fields is watched with layerChanged, which re-reads the primary camera layer
    // on every call.
    studioObserve(this, layerChanged, vm_.scenes, vm_.selectedLayerID, vm_.activeSceneID, vm_.previewSceneID,
                  vm_.studioModeEnabled);
    // Camera adjustments and the camera device list only affect the image tab, so nothing runs
    // unless that tab is on show.
    studioObserve(this, [this] {
        if (tab_ == CameraPopoverTab::image) {
            refreshImage();
            fitScrollHeight();
        }
    }, vm_.veskCamAdjustments, vm_.availableCameras, vm_.selectedCameraID);
    // A language change rewrites the header, the chips and the page on show. Other pages get their
    // new words when they are next opened.
    studioObserve(this, [this] {
        refreshFrame();
        refreshCurrentTab();
    }, vm_.language);
    // First fill, run after every page and member exists, so the popover opens with text and the
    // right height.
    refreshFrame();
    refreshCurrentTab();
}

// Picks the English or Turkish string through the view model's language and converts it to a
// QString.
QString CameraAppearancePopoverView::t(std::string_view en, std::string_view tr) const { return qs(vm_.text(en, tr)); }

// The width is always contentWidth; only the height follows the layout.
QSize CameraAppearancePopoverView::sizeHint() const { return {contentWidth, QWidget::sizeHint().height()}; }

void CameraAppearancePopoverView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), kBackground);
}

// Choosing the tab already on show does nothing. Otherwise the chips are restyled first, then the
// page switches and is refreshed.
void CameraAppearancePopoverView::setTab(CameraPopoverTab tab) {
    if (tab == tab_) return;
    tab_ = tab;
    refreshFrame();
    refreshCurrentTab();
}

// ---- frame ----------------------------------------------------------------------

void CameraAppearancePopoverView::refreshFrame() {
    const VeskLanguage l = vm_.language();
    title_->setText(qs(P::title(l)));
    // The presenter gets whether a primary camera layer exists and returns a title only when the
    // button should show. An empty result hides the button and leaves its last text in place.
    const auto add = P::addButtonTitle(vm_.primaryVeskCamLayer().has_value(), l);
    addButton_->setVisible(add.has_value());
    if (add) {
        addButton_->setText(qs(*add));
        addButton_->setAccessibleName(qs(*add));
    }
    const auto chips = P::tabChips(tab_, l);
    // Bounded by both lists, so a mismatch between presenter chips and built chips never reads
    // past either vector.
    for (std::size_t i = 0; i < chips.size() && i < tabChips_.size(); ++i) {
        StudioChipLook look;
        look.font = VeskFonts::interface(10.5, chips[i].selected ? QFont::Bold : QFont::Medium);
        look.symbolPoints = 11;
        look.textColor = chips[i].selected ? Qt::white : VeskGlassTokens::textSecondary();
        look.symbolColor = look.textColor;
        // The selected chip is filled with coral at 32% opacity and bordered with coral at 75%;
        // the others use the plain glass surface and the subtle border.
        look.fill = chips[i].selected ? veskWithOpacity(coral_, 0.32) : VeskGlassTokens::surface1();
        look.border = chips[i].selected ? veskWithOpacity(coral_, 0.75) : VeskGlassTokens::borderSubtle();
        look.radius = 8;
        look.paddingH = 4;
        look.paddingV = 6;
        look.spacing = 4;
        look.stretches = true;
        tabChips_[i]->setLook(look);
        tabChips_[i]->setContent(qs(chips[i].symbol), qs(chips[i].title));
        tabChips_[i]->setCheckedState(chips[i].selected, true);
    }
}

// Maps the tab to its stack index, refreshes only that page, and always finishes by refitting the
// height.
void CameraAppearancePopoverView::refreshCurrentTab() {
    switch (tab_) {
    case CameraPopoverTab::shape:
        pages_->setCurrentIndex(0);
        refreshShape();
        break;
    case CameraPopoverTab::image:
        pages_->setCurrentIndex(1);
        refreshImage();
        break;
    case CameraPopoverTab::chroma:
        pages_->setCurrentIndex(2);
        refreshChroma();
        break;
    }
    fitScrollHeight();
}

// In a QStackedWidget, a page whose vertical policy is Ignored is left out of the stack's size
// hint. Marking every hidden page that way makes the stack's hint follow the page on show only.
void CameraAppearancePopoverView::fitScrollHeight() {
    // The stack takes the height of the page shown, and the scroll area that height up
    // to its limit.
    for (int i = 0; i < pages_->count(); ++i) {
        QWidget* page = pages_->widget(i);
        const bool current = i == pages_->currentIndex();
        page->setSizePolicy(QSizePolicy::Preferred, current ? QSizePolicy::Preferred : QSizePolicy::Ignored);
    }
    QWidget* page = pages_->currentWidget();
    // The page's height at the width it gets (the popover's less its insets); wrapped
    // hints grow with their text.
    const int width = contentWidth - 28;
    // Pages with word-wrapped hints report a height for the given width, so longer text in another
    // language gives a taller page.
    const int wanted = page->hasHeightForWidth() ? page->heightForWidth(width) : page->sizeHint().height();
    // For example, a page wanting more than maxScrollHeight is clipped to maxScrollHeight and gets
    // a scroll bar. A shorter page gets exactly its own height and no bar.
    scroll_->setFixedHeight(std::min(wanted, maxScrollHeight));
    // A bar only when the page is taller than the popover may grow.
    scroll_->setVerticalScrollBarPolicy(wanted > maxScrollHeight ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    updateGeometry();
    // When the popover sits inside another window that is visible, that window is resized to the
    // new height. This is skipped when the popover is its own window or the window is hidden.
    if (QWidget* frame = window(); frame && frame != this && frame->isVisible()) frame->adjustSize();
}

// ---- Shape & Style ----------------------------------------------------------------

QWidget* CameraAppearancePopoverView::buildShapeTab() {
    // The page holds a wrapped hint, shown when there is no camera layer, and a controls
    // container, shown when there is one. The trailing stretch keeps both at the top.
    auto* page = new QWidget();
    auto* layout = column(page, 11);
    layout->setContentsMargins(0, 0, 2, 0);
    shapeHint_ = studioSheetLabel(10, VeskGlassTokens::textSecondary(), page);
    shapeHint_->setWordWrap(true);
    layout->addWidget(shapeHint_);
    shapeControls_ = new QWidget(page);
    auto* controls = column(shapeControls_, 11);
    layout->addWidget(shapeControls_);
    layout->addStretch(1);

    // Shapes, two to a row.
    auto* shapeBlock = new QVBoxLayout();
    shapeBlock->setSpacing(6);
    // shapeLabels_ fills in order: shape caption at 0, aspect-and-size at 1, quick position at 2.
    // refreshShape sets their text by these indices.
    shapeLabels_.push_back(sectionLabel(shapeControls_));
    shapeBlock->addWidget(shapeLabels_.back());
    auto* grid = new QGridLayout();
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(6);
    // fullFrame only stands in as the current shape; here just the count and each tile's shape are
    // used. refreshShape asks again with the layer's real shape and pairs tiles by index, so both
    // calls must return the same order.
    const auto tiles = P::shapeTiles(CameraMaskShape::fullFrame, vm_.language());
    auto* shapeChoice = new VeskChoiceGroup(shapeControls_);
    for (std::size_t i = 0; i < tiles.size(); ++i) {
        auto* tile = new VeskGlassButtonStyle(QString(), false, shapeControls_);
        shapeChoice->add(tile);
        tile->setFont(VeskFonts::interface(11, QFont::DemiBold));
        tile->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        tile->setMinimumWidth(40);
        const CameraMaskShape shape = tiles[i].shape;
        // Does nothing when there is no primary camera layer; otherwise the shape goes to that
        // layer by its id.
        connect(tile, &QAbstractButton::clicked, this, [this, shape] {
            if (const auto camera = vm_.primaryVeskCamLayer()) vm_.applyCameraShape(shape, camera->id());
        });
        // Two columns: tile i sits at row i / 2, column i % 2, so tile 3 lands at row 1, column 1.
        grid->addWidget(tile, static_cast<int>(i / 2), static_cast<int>(i % 2));
        shapeTiles_.push_back(tile);
    }
    shapeBlock->addLayout(grid);
    controls->addLayout(shapeBlock);

    // Aspect ratio and size, then quick positions.
    auto* sizeBlock = new QVBoxLayout();
    sizeBlock->setSpacing(6);
    shapeLabels_.push_back(sectionLabel(shapeControls_));
    sizeBlock->addWidget(shapeLabels_.back());
    // Aspect and size each show their current preset as chosen; positions are actions.
    const auto presetRow = [this](QVBoxLayout* block, const std::vector<P::FramePreset>& presets,
                                  std::vector<VeskGlassButtonStyle*>& buttons, bool choice) {
        auto* row = new QHBoxLayout();
        row->setSpacing(5);
        auto* group = choice ? new VeskChoiceGroup(shapeControls_) : nullptr;
        for (const auto& preset : presets) {
            auto* button = miniButton(shapeControls_);
            if (group) group->add(button);
            connect(button, &QAbstractButton::clicked, this, [this, preset] {
                // A full preset first resets the mask to full frame with no undo tag, then applies
                // the geometry in a second view-model call.
                if (preset.full) {
                    vm_.updatePrimaryVeskCamLayer(std::nullopt, [](StudioSourceLayer& layer) {
                        layer.cameraMaskShape = CameraMaskShape::fullFrame;
                    });
                }
                vm_.applyCameraPresetGeometry(preset.widthFraction, preset.aspectRatio, preset.anchor);
            });
            row->addWidget(button, 1);
            buttons.push_back(button);
        }
        block->addLayout(row);
    };
    // Each button vector fills in the same order as its preset list. refreshShape calls the same
    // preset functions again and pairs buttons to presets by index.
    presetRow(sizeBlock, P::aspectPresets(), aspectButtons_, true);
    presetRow(sizeBlock, P::sizePresets(vm_.language()), sizeButtons_, true);
    controls->addLayout(sizeBlock);
    auto* placeBlock = new QVBoxLayout();
    placeBlock->setSpacing(6);
    shapeLabels_.push_back(sectionLabel(shapeControls_));
    placeBlock->addWidget(shapeLabels_.back());
    presetRow(placeBlock, P::positionPresets(vm_.language()), positionButtons_, false);
    controls->addLayout(placeBlock);

    // Sliders; a drag is one undo step of its control on this layer.
    const auto layerSlider = [this](P::SliderRange range, const char* control,
                                    void (*write)(StudioSourceLayer&, double)) {
        auto* row = new InspectorSliderRow(shapeControls_);
        row->setRange(range.minimum, range.maximum);
        const std::string name = control;
        // The control name is copied into a std::string so the lambda owns it after the char
        // pointer's caller returns. Edits made while there is no camera layer are dropped.
        connect(row, &InspectorSliderRow::edited, this, [this, name, write](double value) {
            const auto camera = vm_.primaryVeskCamLayer();
            if (!camera) return;
            vm_.updatePrimaryVeskCamLayer(StudioViewModel::controlUndoTag(name, camera->id()),
                                          [write, value](StudioSourceLayer& layer) { write(layer, value); });
        });
        return row;
    };
    // Captureless lambdas convert to the plain function pointer the helper takes.
    radiusRow_ = layerSlider(P::cornerRadiusRange, "cam-radius",
                             [](StudioSourceLayer& l, double v) { l.cornerRadius = v; });
    controls->addWidget(radiusRow_);
    borderRow_ = layerSlider(P::borderRange, "cam-border", [](StudioSourceLayer& l, double v) { l.borderWidth = v; });
    controls->addWidget(borderRow_);
    swatchRow_ = new InspectorSwatchRow(P::swatches(), vm_.language(), shapeControls_);
    // A picked colour is written with no undo tag, unlike the sliders.
    connect(swatchRow_, &InspectorSwatchRow::picked, this, [this](std::uint32_t hex) {
        vm_.updatePrimaryVeskCamLayer(std::nullopt, [hex](StudioSourceLayer& layer) { layer.borderColorHex = hex; });
    });
    controls->addWidget(swatchRow_);
    opacityRow_ = layerSlider(P::opacityRange, "cam-opacity", [](StudioSourceLayer& l, double v) { l.opacity = v; });
    opacityRow_->setShownScale(100);
    controls->addWidget(opacityRow_);

    // Shadow and fill.
    auto* bottom = new QHBoxLayout();
    shadowToggle_ = new StudioCheckBox(shapeControls_);
    shadowToggle_->setFont(VeskFonts::interface(11, QFont::DemiBold));
    // clicked passes the new checked state, which is written straight to the layer.
    connect(shadowToggle_, &QAbstractButton::clicked, this, [this](bool on) {
        vm_.updatePrimaryVeskCamLayer(std::nullopt, [on](StudioSourceLayer& layer) { layer.shadowEnabled = on; });
    });
    bottom->addWidget(shadowToggle_);
    bottom->addStretch(1);
    fitPicker_ = new StudioSegmentedPicker(shapeControls_);
    fitPicker_->setFixedWidth(132);
    connect(fitPicker_, &StudioSegmentedPicker::picked, this, [this](int index) {
        // Index 0 means fill and any other index means fit. This matches the option order Fill,
        // Fit that refreshShape sets on the picker.
        const LayerFitMode mode = index == 0 ? LayerFitMode::aspectFill : LayerFitMode::aspectFit;
        vm_.updatePrimaryVeskCamLayer(std::nullopt, [mode](StudioSourceLayer& layer) { layer.fitMode = mode; });
    });
    bottom->addWidget(fitPicker_);
    controls->addLayout(bottom);
    return page;
}

// The hint text is set even when hidden, so it is already in the current language when the layer
// disappears. Without a layer the function returns early, and the hidden controls keep their last
// values.
void CameraAppearancePopoverView::refreshShape() {
    const VeskLanguage l = vm_.language();
    const auto camera = vm_.primaryVeskCamLayer();
    shapeHint_->setVisible(!camera);
    shapeControls_->setVisible(camera.has_value());
    shapeHint_->setText(qs(P::noLayerHint(l)));
    if (!camera) return;
    shapeLabels_[0]->setText(t("Camera Shape / Frame Type", "Kamera Tipi & Şekli"));
    shapeLabels_[1]->setText(t("Aspect Ratio & Size", "En-Boy Oranı & Boyut"));
    shapeLabels_[2]->setText(t("Quick Position", "Hızlı Konum"));
    // Asked with the layer's own mask shape, so only the matching tile comes back active.
    const auto tiles = P::shapeTiles(camera->cameraMaskShape, l);
    for (std::size_t i = 0; i < tiles.size(); ++i) {
        studioSheetSetButtonText(shapeTiles_[i], qs(tiles[i].title));
        shapeTiles_[i]->setSymbol(qs(tiles[i].symbol));
        shapeTiles_[i]->setActive(tiles[i].active);
    }
    // Relabels each preset button by index. An empty spoken name keeps whatever accessible name
    // and tooltip the button already had.
    const auto label = [](std::vector<VeskGlassButtonStyle*>& buttons, const std::vector<P::FramePreset>& presets) {
        for (std::size_t i = 0; i < presets.size(); ++i) {
            studioSheetSetButtonText(buttons[i], qs(presets[i].title));
            if (!presets[i].spokenName.empty()) {
                buttons[i]->setAccessibleName(qs(presets[i].spokenName));
                buttons[i]->setToolTip(qs(presets[i].spokenName));
            }
            // A word ("Merkez") keeps its width; the arrows beside it give way.
            buttons[i]->setMinimumWidth(buttons[i]->sizeHint().width());
        }
    };
    label(aspectButtons_, P::aspectPresets());
    label(sizeButtons_, P::sizePresets(l));
    label(positionButtons_, P::positionPresets(l));
    // The canvas aspect comes from the output resolution, so isCurrent judges a preset against the
    // layer's rect relative to that canvas.
    const double canvasAspect = StudioViewModel::canvasAspectRatio(vm_.output().resolution);
    // Only aspect and size buttons are marked current; position buttons are never shown as chosen.
    const auto chosen = [&](std::vector<VeskGlassButtonStyle*>& buttons, const std::vector<P::FramePreset>& presets) {
        for (std::size_t i = 0; i < presets.size(); ++i) buttons[i]->setActive(P::isCurrent(presets[i], camera->rect, canvasAspect));
    };
    chosen(aspectButtons_, P::aspectPresets());
    chosen(sizeButtons_, P::sizePresets(l));
    // The presenter supplies the values and their formatted texts. The radius row is hidden for
    // shapes where it does not apply, but it is still filled.
    const auto style = P::shapeStyle(*camera);
    radiusRow_->setVisible(style.showsCornerRadius);
    setRow(radiusRow_, t("Corner Radius", "Köşe Yuvarlama"), qs(style.cornerRadiusText), style.cornerRadius);
    setRow(borderRow_, t("Border Thickness", "Çerçeve Kalınlığı"), qs(style.borderText), style.borderWidth);
    swatchRow_->setTitle(t("Frame Glow Color", "Çerçeve Rengi"));
    swatchRow_->setSelected(camera->borderColorHex);
    setRow(opacityRow_, t("Opacity", "Opaklık"), qs(style.opacityText), style.opacity);
    shadowToggle_->setText(t("Studio Drop Shadow", "Stüdyo Gölgesi"));
    shadowToggle_->setAccessibleName(shadowToggle_->text());
    studioSheetSetChecked(shadowToggle_, style.shadowEnabled);
    // Options are reset on every refresh so a language change relabels them.
    fitPicker_->setOptions({t("Fill", "Doldur"), t("Fit", "Sığdır")});
    fitPicker_->setCurrentIndex(style.fitMode == LayerFitMode::aspectFill ? 0 : 1);
}

// ---- Image & AI -------------------------------------------------------------------

QWidget* CameraAppearancePopoverView::buildImageTab() {
    // The camera group can be hidden as a whole when refreshImage gets no picker from the
    // presenter.
    auto* page = new QWidget();
    auto* layout = column(page, 9);
    layout->setContentsMargins(0, 0, 2, 0);

    cameraGroup_ = new QWidget(page);
    auto* cameraColumn = column(cameraGroup_, 4);
    cameraLabel_ = sectionLabel(cameraGroup_);
    cameraColumn->addWidget(cameraLabel_);
    cameraPicker_ = studioSheetComboBox(QString(), cameraGroup_);
    cameraPicker_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    // The combo box is sized to about twelve characters, however long the device names are.
    cameraPicker_->setMinimumContentsLength(12);
    cameraLabel_->setBuddy(cameraPicker_);
    connect(cameraPicker_, &QComboBox::activated, this, [this](int index) {
        const auto& cameras = vm_.availableCameras();
        // The index is checked against the view model's camera list; -1 or a stale index past its
        // end is ignored.
        if (index < 0 || index >= static_cast<int>(cameras.size())) return;
        vm_.selectCameraDevice(cameras[static_cast<std::size_t>(index)].id);
    });
    cameraColumn->addWidget(cameraPicker_);
    layout->addWidget(cameraGroup_);

    auto* toggles = new QHBoxLayout();
    toggles->setSpacing(8);
    faceFraming_ = new StudioCheckBox(page);
    faceFraming_->setFont(VeskFonts::interface(11, QFont::DemiBold));
    connect(faceFraming_, &QAbstractButton::clicked, this,
            [this](bool on) { vm_.updateVeskCamAdjustments([on](CameraAdjustments& a) { a.autoFaceFraming = on; }); });
    toggles->addWidget(faceFraming_);
    toggles->addStretch(1);
    mirror_ = new StudioCheckBox(page);
    mirror_->setFont(VeskFonts::interface(11, QFont::DemiBold));
    connect(mirror_, &QAbstractButton::clicked, this,
            [this](bool on) { vm_.updateVeskCamAdjustments([on](CameraAdjustments& a) { a.isMirrored = on; }); });
    toggles->addWidget(mirror_);
    layout->addLayout(toggles);

    auto* portrait = new QVBoxLayout();
    portrait->setSpacing(5);
    portraitLabel_ = sectionLabel(page);
    portrait->addWidget(portraitLabel_);
    // The modes under their title: a panel named by it, each mode read with it.
    portraitPanel_ = new QWidget(page);
    // The group's accessible name is set from the caption in refreshImage.
    VeskAccessibility::markGroup(portraitPanel_);
    auto* grid = new QGridLayout(portraitPanel_);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setVerticalSpacing(5);
    grid->setHorizontalSpacing(8);
    // Off only stands in as the current mode; refreshImage marks the real one active and pairs
    // buttons by index.
    const auto buttons = P::portraitButtons(PortraitBackgroundMode::off, vm_.language());
    auto* portraitChoice = new VeskChoiceGroup(page);
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        auto* button = new VeskGlassButtonStyle(QString(), false, portraitPanel_);
        portraitChoice->add(button);
        VeskAccessibility::setLabelledBy(button, portraitLabel_);
        button->setFont(VeskFonts::interface(10.5));
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        button->setMinimumWidth(40);
        const PortraitBackgroundMode mode = buttons[i].mode;
        // The current mode pressed again still runs the whole look chain.
        connect(button, &QAbstractButton::clicked, this, [this, mode] {
            vm_.updateVeskCamAdjustments([mode](CameraAdjustments& a) { a.portraitBackgroundMode = mode; });
        });
        grid->addWidget(button, static_cast<int>(i / 2), static_cast<int>(i % 2));
        portraitButtons_.push_back(button);
    }
    portrait->addWidget(portraitPanel_);
    layout->addLayout(portrait);

    auto* look = new QVBoxLayout();
    look->setSpacing(5);
    lookLabel_ = sectionLabel(page);
    look->addWidget(lookLabel_);
    lookPicker_ = studioSheetComboBox(QString(), page);
    lookLabel_->setBuddy(lookPicker_);
    // The entries are fetched again for the current language and indexed in the same order
    // refreshImage lists them. An out-of-range index is ignored.
    connect(lookPicker_, &QComboBox::activated, this, [this](int index) {
        const auto entries = P::lookEntries(vm_.language());
        if (index < 0 || index >= static_cast<int>(entries.size())) return;
        const CameraLookPreset preset = entries[static_cast<std::size_t>(index)].preset;
        vm_.updateVeskCamAdjustments([preset](CameraAdjustments& a) { a.lookPreset = preset; });
    });
    look->addWidget(lookPicker_);
    layout->addLayout(look);

    // Only each slider's range, scale and field are used at build time; titles and values come
    // from refreshImage in the same order.
    for (const auto& slider : P::imageSliders(vm_.veskCamAdjustments(), vm_.language())) {
        auto* row = new InspectorSliderRow(page);
        row->setRange(slider.range.minimum, slider.range.maximum);
        row->setShownScale(slider.shownScale);
        const P::ImageField field = slider.field;
        // Look edits are not scene edits: the whole drag leaves the undo history alone.
        connect(row, &InspectorSliderRow::edited, this, [this, field](double value) {
            vm_.updateVeskCamAdjustments([field, value](CameraAdjustments& a) { P::setImageField(a, field, value); });
        });
        layout->addWidget(row);
        imageRows_.push_back(row);
    }

    auto* reset = new QHBoxLayout();
    reset->addStretch(1);
    resetButton_ = new VeskGlassButtonStyle(QString(), false, page);
    resetButton_->setSymbol(QStringLiteral("arrow.counterclockwise"));
    connect(resetButton_, &QAbstractButton::clicked, this, [this] { vm_.resetVeskCamImageAdjustments(); });
    reset->addWidget(resetButton_);
    layout->addLayout(reset);
    // The stretch keeps the controls at the top when the page gets more height than it needs.
    layout->addStretch(1);
    return page;
}

void CameraAppearancePopoverView::refreshImage() {
    const VeskLanguage l = vm_.language();
    const CameraAdjustments& look = vm_.veskCamAdjustments();
    const auto picker = P::cameraPicker(vm_.availableCameras(), vm_.selectedCameraID());
    // With no picker from the presenter, the group is hidden and the combo box keeps its old
    // entries.
    cameraGroup_->setVisible(picker.has_value());
    cameraLabel_->setText(t("Camera Device", "Kamera Cihazı"));
    cameraPicker_->setAccessibleName(cameraLabel_->text());
    if (picker) {
        std::vector<QString> names;
        for (const auto& camera : picker->entries) names.push_back(qs(camera.name));
        studioSheetSetComboEntries(cameraPicker_, names, picker->selectedIndex);
    }
    faceFraming_->setText(t("AI Face Tracking", "AI Yüz Takibi"));
    faceFraming_->setAccessibleName(faceFraming_->text());
    studioSheetSetChecked(faceFraming_, look.autoFaceFraming);
    mirror_->setText(t("Mirror", "Aynala"));
    mirror_->setAccessibleName(mirror_->text());
    studioSheetSetChecked(mirror_, look.isMirrored);
    portraitLabel_->setText(t("AI Portrait Background", "AI Arka Plan Bulanıklığı"));
    portraitPanel_->setAccessibleName(portraitLabel_->text());
    const auto buttons = P::portraitButtons(look.portraitBackgroundMode, l);
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        studioSheetSetButtonText(portraitButtons_[i], qs(buttons[i].title));
        portraitButtons_[i]->setSymbol(qs(buttons[i].symbol));
        portraitButtons_[i]->setActive(buttons[i].active);
    }
    lookLabel_->setText(t("Color Look (VeskCam LUT)", "Renk Stili (VeskCam LUT)"));
    lookPicker_->setAccessibleName(lookLabel_->text());
    std::vector<QString> looks;
    // Stays -1 when no entry matches the stored preset; that index is passed on unchanged to the
    // combo helper.
    int current = -1;
    const auto entries = P::lookEntries(l);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        looks.push_back(qs(entries[i].title));
        if (entries[i].preset == look.lookPreset) current = static_cast<int>(i);
    }
    studioSheetSetComboEntries(lookPicker_, looks, current);
    const auto sliders = P::imageSliders(look, l);
    // Rows pair with sliders by index; both lists come from imageSliders, so their counts match.
    for (std::size_t i = 0; i < sliders.size(); ++i)
        setRow(imageRows_[i], qs(sliders[i].title), qs(sliders[i].valueText), sliders[i].value);
    studioSheetSetButtonText(resetButton_, t("Reset Image", "Görüntüyü Sıfırla"));
}

// ---- Chroma Key -------------------------------------------------------------------

QWidget* CameraAppearancePopoverView::buildChromaTab() {
    // Same hint-or-controls layout as the shape page, with the stretch holding both at the top.
    auto* page = new QWidget();
    auto* layout = column(page, 11);
    layout->setContentsMargins(0, 0, 2, 0);
    chromaHint_ = studioSheetLabel(10, VeskGlassTokens::textSecondary(), page);
    chromaHint_->setWordWrap(true);
    layout->addWidget(chromaHint_);
    chromaControls_ = new QWidget(page);
    auto* controls = column(chromaControls_, 11);
    layout->addWidget(chromaControls_);
    layout->addStretch(1);

    chromaToggle_ = new StudioCheckBox(chromaControls_);
    chromaToggle_->setFont(VeskFonts::interface(12, QFont::Bold));
    // Only the enabled flag changes; the key's other settings stay as they are.
    connect(chromaToggle_, &QAbstractButton::clicked, this, [this](bool on) {
        vm_.updatePrimaryVeskCamLayer(std::nullopt, [on](StudioSourceLayer& layer) { layer.chromaKey.enabled = on; });
    });
    controls->addWidget(chromaToggle_);
    auto* presets = new QHBoxLayout();
    presets->setSpacing(8);
    greenButton_ = miniButton(chromaControls_);
    // Replaces the layer's whole key configuration with the preset, not just its colour; no undo
    // tag is given.
    connect(greenButton_, &QAbstractButton::clicked, this, [this] {
        vm_.updatePrimaryVeskCamLayer(std::nullopt, [](StudioSourceLayer& l) { l.chromaKey = ChromaKeyConfig::greenScreen; });
    });
    blueButton_ = miniButton(chromaControls_);
    connect(blueButton_, &QAbstractButton::clicked, this, [this] {
        vm_.updatePrimaryVeskCamLayer(std::nullopt, [](StudioSourceLayer& l) { l.chromaKey = ChromaKeyConfig::blueScreen; });
    });
    presets->addWidget(greenButton_);
    presets->addWidget(blueButton_);
    presets->addStretch(1);
    controls->addLayout(presets);
    // The green-screen preset is only used to learn each slider's range, scale and field;
    // refreshChroma fills in the layer's own values.
    for (const auto& slider : P::chromaSliders(ChromaKeyConfig::greenScreen, vm_.language())) {
        auto* row = new InspectorSliderRow(chromaControls_);
        row->setRange(slider.range.minimum, slider.range.maximum);
        row->setShownScale(slider.shownScale);
        const P::ChromaField field = slider.field;
        connect(row, &InspectorSliderRow::edited, this, [this, field](double value) {
            const auto camera = vm_.primaryVeskCamLayer();
            if (!camera) return;
            // Each chroma field gets its own undo control name, joined with the layer id.
            vm_.updatePrimaryVeskCamLayer(StudioViewModel::controlUndoTag(P::chromaUndoControl(field), camera->id()),
                                          [field, value](StudioSourceLayer& layer) {
                                              P::setChromaField(layer.chromaKey, field, value);
                                          });
        });
        controls->addWidget(row);
        chromaRows_.push_back(row);
    }
    return page;
}

// As in refreshShape, the hint text is always updated, and hidden controls keep stale values until
// a layer exists again.
void CameraAppearancePopoverView::refreshChroma() {
    const auto camera = vm_.primaryVeskCamLayer();
    chromaHint_->setVisible(!camera);
    chromaControls_->setVisible(camera.has_value());
    chromaHint_->setText(qs(P::chromaHint(vm_.language())));
    if (!camera) return;
    // The key runs in the processor's compositor here, not on a graphics card.
    chromaToggle_->setText(t("Enable Chroma Key", "Yeşil/Mavi Perde Aktif"));
    chromaToggle_->setAccessibleName(chromaToggle_->text());
    studioSheetSetChecked(chromaToggle_, camera->chromaKey.enabled);
    studioSheetSetButtonText(greenButton_, t("Green Screen", "Yeşil Perde"));
    studioSheetSetButtonText(blueButton_, t("Blue Screen", "Mavi Perde"));
    // Built from the layer's own key config and paired with chromaRows_ by index, in build order.
    const auto sliders = P::chromaSliders(camera->chromaKey, vm_.language());
    for (std::size_t i = 0; i < sliders.size(); ++i)
        setRow(chromaRows_[i], qs(sliders[i].title), qs(sliders[i].valueText), sliders[i].value);
}
