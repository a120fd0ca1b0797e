/*
 * Builds the inspector panel for the selected source layer and keeps it current. Every watched
 * view-model signal runs sync. sync rebuilds the whole content widget only when the layer id, its
 * kind or the language differs from what was last built. Otherwise it only runs the stored
 * refreshers against the current layer. build lays out the shared rows (header, quick layout grid,
 * opacity, radius, border, colour) and then calls addKindEditor for the per-kind editor. Each
 * section pushes a refresher lambda that copies layer state into its own widgets. User edits call
 * back into the view model, whose change signals return through sync and refresh the same widgets.
 */
#include "InspectorSourceBody.h"

#include "InspectorControls.h"
#include "StudioPresetFactory.h"
#include "StudioShellWidgets.h"
#include "StudioStageText.h"
#include "StudioViewModel.h"
#include "VeskChoiceGroup.h"
#include "VeskFonts.h"
#include "VeskGlassButtonStyle.h"
#include "VeskGlassInputField.h"
#include "VeskGlassTokens.h"
#include "VeskPrimaryButtonStyle.h"
#include "VeskSymbols.h"
#include "VeskOutsideText.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace {

using QuickLayoutSnap = StudioPresetFactory::QuickLayoutSnap;
// The order of the snaps sets each button's place in the quick layout grid, filled row by row.
constexpr QuickLayoutSnap allSnaps[] = {QuickLayoutSnap::fullCanvas,     QuickLayoutSnap::paddedCenter,
                                        QuickLayoutSnap::pipBottomRight, QuickLayoutSnap::pipBottomLeft,
                                        QuickLayoutSnap::pipTopRight,    QuickLayoutSnap::splitLeftMain,
                                        QuickLayoutSnap::splitRightCam,  QuickLayoutSnap::verticalTopGameplay,
                                        QuickLayoutSnap::verticalBottomCam};
// Order of the theme buttons in the backdrop editor, one button per row.
constexpr StudioBackdropTheme allThemes[] = {StudioBackdropTheme::deepViolet,    StudioBackdropTheme::cyberNeon,
                                             StudioBackdropTheme::educatorSlate, StudioBackdropTheme::deepCoral,
                                             StudioBackdropTheme::emeraldFocus,  StudioBackdropTheme::pitchBlack};
// Order of the camera mask buttons, filled two per row in the camera editor grid.
constexpr CameraMaskShape allShapes[] = {CameraMaskShape::fullFrame, CameraMaskShape::roundedRect,
                                         CameraMaskShape::circle,    CameraMaskShape::squircle,
                                         CameraMaskShape::hexagon,   CameraMaskShape::portraitPill};

// QString::fromStdString reads the bytes as UTF-8, so the Turkish strings returned by the view
// model keep their letters.
QString qs(const std::string& s) { return QString::fromStdString(s); }


// Small demi-bold caption above an editor section, tinted with the secondary text colour and owned
// by parent.
QLabel* editorTitle(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFont(VeskFonts::interface(11, QFont::DemiBold));
    // HexArgb keeps the token's alpha channel in the style sheet colour (#AARRGGBB) instead of
    // dropping it.
    label->setStyleSheet(QStringLiteral("color: %1;").arg(VeskGlassTokens::textSecondary().name(QColor::HexArgb)));
    return label;
}

// Glass-styled line edit with no separate label beside it, so its placeholder doubles as its
// accessible name.
QLineEdit* textField(const QString& placeholder, QWidget* parent) {
    auto* field = new QLineEdit(parent);
    veskGlassInputField(field);
    field->setPlaceholderText(placeholder);
    field->setAccessibleName(placeholder);
    return field;
}

// Shows `text` unless the field already does (keeps the cursor where it is).
void showText(QLineEdit* field, const std::string& text) {
    // Comparing before writing matters because setText moves the cursor to the end. A refresh that
    // follows the user's own keystroke finds equal text and leaves the field alone.
    const QString value = qs(text);
    if (field->text() == value) return;
    // Blocks textChanged and other signals for this programmatic update, so nothing connected to
    // the field reacts to the refresh itself.
    const QSignalBlocker quiet(field);
    field->setText(value);
}


} // namespace

// Keeps a reference to the view model, which must outlive this widget, since every handler and
// refresher calls into it.
InspectorSourceBody::InspectorSourceBody(StudioViewModel& viewModel, QColor accent, std::vector<std::uint32_t> palette,
                                         QWidget* parent)
    : QWidget(parent), vm_(viewModel), accent_(accent), palette_(std::move(palette)) {
    setObjectName(QStringLiteral("sourceInspector"));
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);
    // One shared lambda serves every signal. sync decides for itself whether to rebuild or
    // refresh, so it never matters which property changed.
    const auto changed = [this] { sync(); };
    for (const auto* signal :
         {vm_.scenes.changeSignal(), vm_.selectedLayerID.changeSignal(), vm_.activeSceneID.changeSignal(),
          vm_.previewSceneID.changeSignal(), vm_.studioModeEnabled.changeSignal(), vm_.language.changeSignal(),
          vm_.availableDisplays.changeSignal(), vm_.availableWindows.changeSignal(),
          vm_.isCountdownRunning.changeSignal()})
        connect(signal, &StudioPublishedSignal::changed, this, changed);
    // content_ is still null here, so this first sync always calls build.
    sync();
}

// Picks the English or Turkish text by the view model's current language. The language is part of
// the rebuild check, so text fetched during build stays correct until the next rebuild.
std::string InspectorSourceBody::t(std::string_view en, std::string_view tr) const { return vm_.text(en, tr); }

// Undo tag built from the control name and the shown layer id. Every edit of the same control on
// the same layer gets the same tag, while another control or another layer gets a different one.
// With no layer shown, the id part is an empty string.
std::string InspectorSourceBody::tag(std::string_view control) const {
    return StudioViewModel::controlUndoTag(control, shownID_.value_or(std::string()));
}

// Chooses between rebuilding and refreshing in place. It rebuilds when nothing is built yet, when
// the selection moved to another layer or to none, when the selected layer's kind changed, or when
// the language changed.
void InspectorSourceBody::sync() {
    const auto layer = vm_.selectedLayer();
    const std::optional<std::string> id = layer ? std::optional<std::string>(layer->id()) : std::nullopt;
    const std::optional<StudioSourceKind> kind = layer ? std::optional<StudioSourceKind>(layer->kind) : std::nullopt;
    // Example: dragging opacity changes scenes, but id and kind stay the same, so only refresh
    // runs and buildCount stays put. Selecting another layer changes the id and calls build.
    if (!content_ || id != shownID_ || kind != shownKind_ || shownLanguage_ != vm_.language()) {
        build(layer);
        return;
    }
    // With no layer selected and nothing else changed, the hint caption stays as it is and there
    // is nothing to refresh.
    if (layer) refresh(*layer);
}

// Replaces content_ with a freshly built widget tree for layer, or a hint caption when there is
// none. It records the id, kind and language it was built for, and finishes with one refresh so
// the new widgets show current values.
void InspectorSourceBody::build(const std::optional<StudioSourceLayer>& layer) {
    ++builds_;
    // The old refreshers capture widgets of the old content, so they are dropped before that
    // content is discarded. The row pointers are reset for the same reason, and stay null when no
    // layer is built.
    refreshers_.clear();
    opacity_ = radius_ = border_ = nullptr;
    colors_ = nullptr;
    if (content_) {
        // hide takes the old tree off screen at once. deleteLater defers destruction to the event
        // loop, so a handler of one of its widgets still on the call stack can finish first.
        content_->hide();
        content_->deleteLater();
    }
    content_ = new QWidget(this);
    column_->addWidget(content_);
    auto* rows = new QVBoxLayout(content_);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(12);
    // Recorded before the early return below, so the empty state is remembered too and sync does
    // not rebuild it on every signal.
    shownLanguage_ = vm_.language();
    shownID_ = layer ? std::optional<std::string>(layer->id()) : std::nullopt;
    shownKind_ = layer ? std::optional<StudioSourceKind>(layer->kind) : std::nullopt;
    // No selection: only the hint caption is shown and no refreshers are registered.
    if (!layer) {
        rows->addWidget(inspectorCaption(qs(t("Select a source layer on the canvas or left dock to edit.",
                                              "Düzenlemek için sahneden veya soldan bir kaynak seçin.")),
                                         11, VeskGlassTokens::textSecondary(), content_));
        return;
    }

    // The layer's name with its kind's symbol.
    auto* header = new InspectorSectionTitle(QString::fromLatin1(symbolName(layer->kind)), accent_, content_);
    header->setObjectName(QStringLiteral("sourceHeader"));
    rows->addWidget(header);
    // The icon is fixed by kind at build time. The name text comes from the refresher, so renaming
    // a layer refreshes the title without a rebuild.
    refreshers_.push_back([header](const StudioSourceLayer& l) { header->setText(qs(l.name)); });

    // Quick layouts.
    auto* quick = new QWidget(content_);
    auto* quickColumn = new QVBoxLayout(quick);
    quickColumn->setContentsMargins(0, 0, 0, 0);
    quickColumn->setSpacing(6);
    quickColumn->addWidget(editorTitle(qs(t("Quick Layout Snap", "Hızlı Konumlandırma")), quick));
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(5);
    for (int i = 0; i < static_cast<int>(std::size(allSnaps)); ++i) {
        const QuickLayoutSnap snap = allSnaps[i];
        // Labels come from the preset factory in the current language; a language change rebuilds
        // them.
        auto* b = inspectorGlassButton(qs(StudioPresetFactory::label(snap, vm_.language())), quick);
        b->setFont(VeskFonts::interface(10, QFont::Medium));
        // A tiny minimum width lets the buttons shrink with the panel instead of being held open
        // by their text.
        b->setMinimumWidth(10);
        // The snap is captured by value, so each button always applies its own layout.
        connect(b, &QPushButton::clicked, this, [this, snap] { vm_.applyQuickLayoutSnap(snap); });
        // Three columns: snap i sits at row i/3, column i%3. For example, splitLeftMain at index 5
        // lands at row 1, column 2, and the nine snaps fill a 3x3 grid.
        grid->addWidget(b, i / 3, i % 3);
    }
    quickColumn->addLayout(grid);
    rows->addWidget(quick);

    // Opacity, corner radius, border and colour.
    auto* common = new QWidget(content_);
    auto* commonColumn = new QVBoxLayout(common);
    commonColumn->setContentsMargins(0, 0, 0, 0);
    commonColumn->setSpacing(8);
    opacity_ = new InspectorSliderRow(common);
    opacity_->setLabel(qs(t("Opacity", "Opaklık")));
    // The stored opacity runs from 0.1 to 1.0, so the slider's lowest setting still leaves the
    // layer faintly visible.
    opacity_->setRange(0.1, 1.0);
    opacity_->setShownScale(100);
    // Each edited emission carries the opacity tag, so every step of one drag on this layer shares
    // the same tag.
    connect(opacity_, &InspectorSliderRow::edited, this,
            [this](double v) { vm_.updateSelectedLayer(tag("opacity"), [v](StudioSourceLayer& l) { l.opacity = v; }); });
    radius_ = new InspectorSliderRow(common);
    radius_->setLabel(qs(t("Corner Radius", "Köşe Yuvarlama")));
    radius_->setRange(0, 80);
    connect(radius_, &InspectorSliderRow::edited, this, [this](double v) {
        vm_.updateSelectedLayer(tag("cornerRadius"), [v](StudioSourceLayer& l) { l.cornerRadius = v; });
    });
    border_ = new InspectorSliderRow(common);
    border_->setLabel(qs(t("Neon / Glass Border", "Çerçeve Kalınlığı")));
    border_->setRange(0, 14);
    connect(border_, &InspectorSliderRow::edited, this, [this](double v) {
        vm_.updateSelectedLayer(tag("borderWidth"), [v](StudioSourceLayer& l) { l.borderWidth = v; });
    });
    colors_ = new InspectorSwatchRow(palette_, vm_.language(), common);
    colors_->setTitle(qs(t("Accent / Border Color", "Vurgu / Çerçeve Rengi")));
    // A swatch pick is a single click, so it passes no tag. It writes the same colour to both the
    // border and the accent.
    connect(colors_, &InspectorSwatchRow::picked, this, [this](std::uint32_t hex) {
        vm_.updateSelectedLayer(std::nullopt, [hex](StudioSourceLayer& l) {
            l.borderColorHex = hex;
            l.accentHex = hex;
        });
    });
    for (QWidget* w : std::initializer_list<QWidget*>{opacity_, radius_, border_, colors_}) commonColumn->addWidget(w);
    rows->addWidget(common);
    // Value texts are derived from the stored values: opacity through percentText, corner radius
    // and border width through pixelText.
    refreshers_.push_back([this](const StudioSourceLayer& l) {
        opacity_->setValue(l.opacity);
        opacity_->setValueText(qs(StudioStageText::percentText(l.opacity)));
        radius_->setValue(l.cornerRadius);
        radius_->setValueText(qs(StudioStageText::pixelText(l.cornerRadius)));
        border_->setValue(l.borderWidth);
        border_->setValueText(qs(StudioStageText::pixelText(l.borderWidth)));
        // Text-like and HUD kinds mark their accent colour in the swatch row; every other kind
        // marks its border colour. A pick writes both, so right after a pick the marked swatch is
        // the picked one either way.
        const bool marksAccent = l.kind == StudioSourceKind::lowerThird || l.kind == StudioSourceKind::textBanner ||
                                 l.kind == StudioSourceKind::timerWidget || l.kind == StudioSourceKind::telemetryHUD ||
                                 l.kind == StudioSourceKind::keystrokeHUD;
        colors_->setSelected(marksAccent ? l.accentHex : l.borderColorHex);
    });

    // The editor of the layer's kind.
    addKindEditor(*layer);
    // A stretch at the end keeps the rows packed at the top of the panel.
    rows->addStretch(0);
    // This first refresh fills every row just built with the layer's current values.
    refresh(*layer);
}

// Runs each refresher in registration order. Each one touches only the widgets its own section
// created.
void InspectorSourceBody::refresh(const StudioSourceLayer& layer) {
    for (const auto& r : refreshers_) r(layer);
}

// Dispatches on the layer's kind. lowerThird and textBanner share the text editor without timer
// controls, timerWidget gets it with them, and the two HUD kinds get only a caption with no
// refresher.
void InspectorSourceBody::addKindEditor(const StudioSourceLayer& layer) {
    switch (layer.kind) {
    case StudioSourceKind::gradientBackdrop: addBackdropEditor(); return;
    case StudioSourceKind::displayCapture: addDisplayEditor(); return;
    case StudioSourceKind::windowCapture: addWindowEditor(); return;
    case StudioSourceKind::veskCam: addCameraEditor(); return;
    case StudioSourceKind::imageOverlay: addImageEditor(); return;
    case StudioSourceKind::lowerThird:
    case StudioSourceKind::textBanner: addTextEditor(false); return;
    case StudioSourceKind::timerWidget: addTextEditor(true); return;
    case StudioSourceKind::telemetryHUD:
    case StudioSourceKind::keystrokeHUD:
        // content_->layout() is the rows layout created in build, so each kind editor is appended
        // after the shared rows and before the final stretch.
        content_->layout()->addWidget(
            inspectorCaption(qs(t("Renders live data directly into your composited recording & stream.",
                                  "Canlı veriyi doğrudan kayıt ve yayın görüntüsüne işler.")),
                             11, VeskGlassTokens::textSecondary(), content_));
        return;
    }
}

// One button per theme in a single column. The refresher marks the button whose theme equals the
// layer's backdropTheme.
void InspectorSourceBody::addBackdropEditor() {
    auto* editor = new QWidget(content_);
    editor->setObjectName(QStringLiteral("backdropEditor"));
    auto* column = new QVBoxLayout(editor);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->addWidget(editorTitle(qs(t("Backdrop Theme", "Arka Plan Teması")), editor));
    // The pairs are copied into the refresher. Their button pointers belong to content_, and build
    // clears the refreshers before it replaces content_.
    std::vector<std::pair<StudioBackdropTheme, VeskGlassButtonStyle*>> buttons;
    auto* themeChoice = new VeskChoiceGroup(editor);
    for (StudioBackdropTheme theme : allThemes) {
        auto* b = inspectorGlassButton(qs(t(labelEN(theme), labelTR(theme))), editor);
        themeChoice->add(b);
        b->setContentAlignment(Qt::AlignLeft);
        // Choosing a theme is a single edit, so no undo tag is passed.
        connect(b, &QPushButton::clicked, this,
                [this, theme] { vm_.updateSelectedLayer(std::nullopt, [theme](StudioSourceLayer& l) { l.backdropTheme = theme; }); });
        column->addWidget(b);
        buttons.emplace_back(theme, b);
    }
    content_->layout()->addWidget(editor);
    refreshers_.push_back([buttons](const StudioSourceLayer& l) {
        for (const auto& [theme, b] : buttons) b->setActive(theme == l.backdropTheme);
    });
}

// Lists the displays from availableDisplays as buttons. A click sets the layer's displayID and
// calls toggleScreenCapture with that display id. The buttons live inside the refresher because
// the display list can change without the panel being rebuilt.
void InspectorSourceBody::addDisplayEditor() {
    auto* editor = new QWidget(content_);
    editor->setObjectName(QStringLiteral("displayEditor"));
    auto* column = new QVBoxLayout(editor);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->addWidget(editorTitle(qs(t("Target Display", "Hedef Ekran")), editor));
    auto* list = new QWidget(editor);
    auto* displayChoice = new VeskChoiceGroup(list);
    auto* listColumn = new QVBoxLayout(list);
    listColumn->setContentsMargins(0, 0, 0, 0);
    listColumn->setSpacing(6);
    column->addWidget(list);
    auto* refresh = inspectorGlassButton(qs(t("Refresh Displays", "Ekranları Yenile")), editor, "arrow.clockwise");
    connect(refresh, &QPushButton::clicked, this, [this] { vm_.refreshShareableSources(); });
    column->addWidget(refresh);
    content_->layout()->addWidget(editor);

    // The rows follow the discovered displays; rebuilt only when that list changes.
    auto shown = std::make_shared<std::vector<StudioDisplayTarget>>();
    // Held in shared_ptrs so the refresher, which is copied into refreshers_, keeps one mutable
    // state across calls.
    auto rows = std::make_shared<std::vector<std::pair<std::uint32_t, VeskGlassButtonStyle*>>>();
    refreshers_.push_back([this, list, listColumn, displayChoice, shown, rows](const StudioSourceLayer& l) {
        const auto& displays = vm_.availableDisplays();
        // The buttons are recreated only when the discovered list differs from the one last shown.
        // Otherwise only the highlight below is updated.
        if (displays != *shown || rows->empty() != displays.empty()) {
            *shown = displays;
            for (auto& [id, b] : *rows) studioDiscard(b);
            rows->clear();
            for (const StudioDisplayTarget& display : displays) {
                auto* b = inspectorGlassButton(qs(display.title), list, "display");
                displayChoice->add(b);
                veskSetOutsideButtonText(b, qs(display.title));
                b->setContentAlignment(Qt::AlignLeft);
                // The display is captured by value, so the button keeps its id and title even
                // after the list is replaced.
                connect(b, &QPushButton::clicked, this, [this, display] {
                    vm_.updateSelectedLayer(std::nullopt, [id = display.id](StudioSourceLayer& layer) { layer.displayID = id; });
                    vm_.toggleScreenCapture(display.id, std::nullopt);
                });
                listColumn->addWidget(b);
                rows->emplace_back(display.id, b);
            }
        }
        // The highlighted button is the one whose id equals the layer's displayID. A layer without
        // a displayID highlights none.
        for (auto& [id, b] : *rows) b->setActive(l.displayID && *l.displayID == id);
    });
}

// Offers the open windows in a combo box that starts with a "Select a window..." row carrying data
// 0. Choosing a window stores its id and a title hint, renames the layer to the app name, and
// calls toggleScreenCapture with the window id.
void InspectorSourceBody::addWindowEditor() {
    auto* editor = new QWidget(content_);
    editor->setObjectName(QStringLiteral("windowEditor"));
    auto* column = new QVBoxLayout(editor);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->addWidget(editorTitle(qs(t("Target Window / Game", "Hedef Pencere / Oyun")), editor));
    auto* picker = new QComboBox(editor);
    picker->setObjectName(QStringLiteral("windowPicker"));
    picker->setAccessibleName(qs(t("Target Window / Game", "Hedef Pencere / Oyun")));
    veskGlassComboBox(picker);
    picker->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    picker->setMinimumContentsLength(10);
    column->addWidget(picker);
    auto* refresh = inspectorGlassButton(qs(t("Refresh Open Windows", "Açık Pencereleri Yenile")), editor, "arrow.clockwise");
    connect(refresh, &QPushButton::clicked, this, [this] { vm_.refreshShareableSources(); });
    column->addWidget(refresh);
    content_->layout()->addWidget(editor);

    connect(picker, &QComboBox::activated, this, [this, picker](int index) {
        // Item data holds the window id as a qulonglong; 0 marks the prompt row.
        const auto chosen = static_cast<std::uint32_t>(picker->itemData(index).toULongLong());
        // Looked up in the list as it is now: a window that went away (or the
        // "Select a window..." row) changes nothing.
        for (const StudioWindowTarget& window : vm_.availableWindows()) {
            // A listed window whose id is 0 is also skipped, because 0 is the prompt row's data.
            if (window.id != chosen || chosen == 0) continue;
            vm_.updateSelectedLayer(std::nullopt, [&window](StudioSourceLayer& l) {
                l.windowID = window.id;
                // Example: app "Editor" with window title "main.cpp" gives the hint "Editor —
                // main.cpp" and renames the layer to "Editor".
                l.windowTitleHint = window.appName + " — " + window.title;
                l.name = window.appName;
            });
            vm_.toggleScreenCapture(std::nullopt, window.id);
            // Stops at the first match.
            return;
        }
    });
    // The optional starts empty, so the first refresh always fills the picker, even when no
    // windows are open (leaving only the prompt row).
    auto shown = std::make_shared<std::optional<std::vector<StudioWindowTarget>>>();
    refreshers_.push_back([this, picker, shown](const StudioSourceLayer& l) {
        // Blocks currentIndexChanged and the like while items are replaced and the index is set,
        // so a refresh never reaches the activated handler as a choice.
        const QSignalBlocker quiet(picker);
        const auto& windows = vm_.availableWindows();
        if (!*shown || **shown != windows) {
            *shown = windows;
            picker->clear();
            picker->addItem(qs(t("Select a window...", "Pencere seçin...")), QVariant::fromValue<qulonglong>(0));
            for (const StudioWindowTarget& w : windows)
                picker->addItem(qs(w.appName + ": " + w.title), QVariant::fromValue<qulonglong>(w.id));
        }
        // A windowID missing from the list, or none at all (searched as 0), ends on the prompt
        // row. Example: windowID 42 not listed gives findData -1, and max turns it into 0.
        const int index = picker->findData(QVariant::fromValue<qulonglong>(l.windowID.value_or(0)));
        picker->setCurrentIndex(std::max(index, 0));
    });
}

// Shape buttons in a two-column grid, then a chroma key toggle, then a keyed section. The keyed
// section holds green and blue presets plus tolerance and spill sliders, and is shown only while
// chroma key is enabled.
void InspectorSourceBody::addCameraEditor() {
    auto* editor = new QWidget(content_);
    editor->setObjectName(QStringLiteral("cameraEditor"));
    auto* column = new QVBoxLayout(editor);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(editorTitle(qs(t("Camera Frame Shape", "Kamera Kadraj Şekli")), editor));
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(6);
    std::vector<std::pair<CameraMaskShape, VeskGlassButtonStyle*>> shapes;
    auto* shapeChoice = new VeskChoiceGroup(editor);
    for (int i = 0; i < static_cast<int>(std::size(allShapes)); ++i) {
        const CameraMaskShape shape = allShapes[i];
        auto* b = inspectorGlassButton(qs(t(labelEN(shape), labelTR(shape))), editor, symbolName(shape));
        shapeChoice->add(b);
        b->setFont(VeskFonts::interface(10.5));
        b->setMinimumWidth(10);
        // Only the mask: neither the corner radius nor the frame changes here.
        connect(b, &QPushButton::clicked, this,
                [this, shape] { vm_.updateSelectedLayer(std::nullopt, [shape](StudioSourceLayer& l) { l.cameraMaskShape = shape; }); });
        // Two columns: shape i sits at row i/2, column i%2, so the six shapes fill three rows of
        // two.
        grid->addWidget(b, i / 2, i % 2);
        shapes.emplace_back(shape, b);
    }
    column->addLayout(grid);
    column->addWidget(inspectorDivider(editor));
    auto* chroma = new InspectorToggle(QStringLiteral("checkerboard.rectangle"), VeskFonts::interface(11.5, QFont::DemiBold),
                                       accent_, editor);
    chroma->setText(qs(t("Chroma Key (Green Screen)", "Yeşil Perde (Chroma Key)")));
    chroma->setAccessibleName(chroma->text());
    // The checked argument of clicked goes straight into chromaKey.enabled. The refresher then
    // shows or hides the keyed section.
    connect(chroma, &QAbstractButton::clicked, this, [this](bool on) {
        vm_.updateSelectedLayer(std::nullopt, [on](StudioSourceLayer& l) { l.chromaKey.enabled = on; });
    });
    column->addWidget(chroma);

    auto* keyed = new QWidget(editor);
    auto* keyedColumn = new QVBoxLayout(keyed);
    keyedColumn->setContentsMargins(0, 0, 0, 0);
    keyedColumn->setSpacing(8);
    auto* presets = new QHBoxLayout;
    presets->setSpacing(6);
    auto* green = inspectorGlassButton(qs(t("Green", "Yeşil")), keyed);
    connect(green, &QPushButton::clicked, this,
            [this] { vm_.updateSelectedLayer(std::nullopt, [](StudioSourceLayer& l) { l.chromaKey = ChromaKeyConfig::greenScreen; }); });
    auto* blue = inspectorGlassButton(qs(t("Blue", "Mavi")), keyed);
    connect(blue, &QPushButton::clicked, this,
            [this] { vm_.updateSelectedLayer(std::nullopt, [](StudioSourceLayer& l) { l.chromaKey = ChromaKeyConfig::blueScreen; }); });
    presets->addWidget(green);
    presets->addWidget(blue);
    keyedColumn->addLayout(presets);
    auto* tolerance = new InspectorSliderRow(keyed);
    tolerance->setObjectName(QStringLiteral("toleranceRow"));
    tolerance->setLabel(qs(t("Tolerance", "Tolerans")));
    // Tolerance runs from 0.08 to 0.6. The chromaTolerance tag groups the emissions of one drag.
    tolerance->setRange(0.08, 0.6);
    connect(tolerance, &InspectorSliderRow::edited, this, [this](double v) {
        vm_.updateSelectedLayer(tag("chromaTolerance"), [v](StudioSourceLayer& l) { l.chromaKey.tolerance = v; });
    });
    auto* spill = new InspectorSliderRow(keyed);
    spill->setObjectName(QStringLiteral("spillRow"));
    spill->setLabel(qs(t("Spill Suppression", "Kenar Temizliği")));
    spill->setRange(0, 1);
    spill->setShownScale(100);
    connect(spill, &InspectorSliderRow::edited, this, [this](double v) {
        vm_.updateSelectedLayer(tag("chromaSpill"), [v](StudioSourceLayer& l) { l.chromaKey.spillSuppression = v; });
    });
    keyedColumn->addWidget(tolerance);
    keyedColumn->addWidget(spill);
    column->addWidget(keyed);
    content_->layout()->addWidget(editor);
    // Captures only widgets, not this, because every value it shows comes from the layer passed
    // in.
    refreshers_.push_back([shapes, chroma, keyed, tolerance, spill](const StudioSourceLayer& l) {
        for (const auto& [shape, b] : shapes) b->setActive(shape == l.cameraMaskShape);
        chroma->setOn(l.chromaKey.enabled);
        // The keyed controls are still refreshed while hidden, so they show current values as soon
        // as chroma key is turned on.
        keyed->setVisible(l.chromaKey.enabled);
        tolerance->setValue(l.chromaKey.tolerance);
        tolerance->setValueText(qs(StudioStageText::toleranceText(l.chromaKey.tolerance)));
        spill->setValue(l.chromaKey.spillSuppression);
        spill->setValueText(qs(StudioStageText::percentText(l.chromaKey.spillSuppression)));
    });
}

// Only a button that asks the view model to pick an image file for the selected layer. It
// registers no refresher of its own.
void InspectorSourceBody::addImageEditor() {
    auto* choose = new VeskPrimaryButtonStyle(qs(t("Choose PNG / JPG Image...", "PNG / JPG Görsel Seç...")), content_);
    choose->setObjectName(QStringLiteral("chooseImage"));
    choose->setSymbol(QStringLiteral("photo.badge.plus"));
    choose->setAccessibleName(choose->text());
    choose->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(choose, &QPushButton::clicked, this, [this] { vm_.pickImageFileForSelectedLayer(); });
    content_->layout()->addWidget(choose);
}

// Builds a primary text field, plus a subtitle field unless timer is set. For timers it also adds
// preset buttons and a start/pause button. One refresher writes the fields through showText, so
// typing is not disturbed.
void InspectorSourceBody::addTextEditor(bool timer) {
    auto* editor = new QWidget(content_);
    editor->setObjectName(timer ? QStringLiteral("timerEditor") : QStringLiteral("textEditor"));
    auto* column = new QVBoxLayout(editor);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* primary = textField(qs(timer ? t("Timer Label", "Sayaç Başlığı") : t("Primary Title", "Ana Başlık")), editor);
    primary->setObjectName(QStringLiteral("primaryText"));
    connect(primary, &QLineEdit::textEdited, this, [this](const QString& text) {
        // The text is converted to std::string once and captured by value in the edit function.
        vm_.updateSelectedLayer(tag("primaryText"), [v = text.toStdString()](StudioSourceLayer& l) { l.primaryText = v; });
    });
    column->addWidget(primary);
    QLineEdit* secondary = nullptr;
    if (!timer) {
        secondary = textField(qs(t("Subtitle", "Alt Başlık")), editor);
        secondary->setObjectName(QStringLiteral("secondaryText"));
        connect(secondary, &QLineEdit::textEdited, this, [this](const QString& text) {
            vm_.updateSelectedLayer(tag("secondaryText"),
                                    [v = text.toStdString()](StudioSourceLayer& l) { l.secondaryText = v; });
        });
        column->addWidget(secondary);
    }
    VeskPrimaryButtonStyle* startPause = nullptr;
    if (timer) {
        auto* row = new QHBoxLayout;
        row->setSpacing(6);
        // Preset lengths in seconds: 3m = 180, 5m = 300, 10m = 600, each passed to
        // resetCountdownTimer.
        const std::pair<const char*, std::int64_t> presets[] = {{"3m", 180}, {"5m", 300}, {"10m", 600}};
        for (const auto& [label, seconds] : presets) {
            auto* b = inspectorGlassButton(QString::fromLatin1(label), editor, nullptr, false);
            // The init-capture copies the structured binding, which a lambda cannot capture by
            // name before C++20.
            connect(b, &QPushButton::clicked, this, [this, seconds = seconds] { vm_.resetCountdownTimer(seconds); });
            row->addWidget(b);
        }
        row->addStretch(1);
        // Text and symbol start empty. The refresher sets them from isCountdownRunning, which is
        // among the signals the constructor connects to sync.
        startPause = new VeskPrimaryButtonStyle(QString(), editor);
        startPause->setObjectName(QStringLiteral("countdownStartPause"));
        connect(startPause, &QPushButton::clicked, this, [this] {
            // Reads the selected layer at click time so its current timerDurationSeconds is used.
            // With no selection, the click does nothing.
            if (const auto layer = vm_.selectedLayer()) vm_.toggleCountdownTimer(layer->timerDurationSeconds);
        });
        row->addWidget(startPause);
        column->addLayout(row);
    }
    content_->layout()->addWidget(editor);
    // secondary is null for timers and startPause is null for plain text editors, hence the checks
    // below.
    refreshers_.push_back([this, primary, secondary, startPause](const StudioSourceLayer& l) {
        showText(primary, l.primaryText);
        if (secondary) showText(secondary, l.secondaryText);
        if (startPause) {
            const bool running = vm_.isCountdownRunning();
            startPause->setText(qs(running ? t("Pause", "Dur") : t("Start", "Başlat")));
            startPause->setSymbol(running ? QStringLiteral("pause.fill") : QStringLiteral("play.fill"));
            startPause->setAccessibleName(startPause->text());
            // Start and Pause differ in length, so the new size hint is announced to the layout.
            startPause->updateGeometry();
        }
    });
}
