/*
 * Builds three inspector tool panels: VeskCam camera controls, classroom annotation and chapter
 * tools, and the gamer replay, soundboard and alerts. Each constructor lays out its widgets once
 * and pushes refresher lambdas that copy view-model state into them. It connects the properties it
 * reads to one refresh that runs every refresher, then calls that refresh once at the end. Lists
 * whose length varies (chapter markers, sound pads) are torn down and rebuilt by rebuildChapters
 * and rebuildPads whenever their observed property changes. User actions call view-model methods
 * directly, and the resulting change signals come back through refresh or the rebuild methods.
 */
#include "InspectorToolBodies.h"

#include "ChapterMarkerEngine.h"
#include "InspectorControls.h"
#include "StudioShellWidgets.h"
#include "StudioStageText.h"
#include "StudioViewModel.h"
#include "VeskAccessibility.h"
#include "VeskChoiceGroup.h"
#include "VeskContinuousShape.h"
#include "VeskFonts.h"
#include "VeskGlassButtonStyle.h"
#include "VeskGlassInputField.h"
#include "VeskGlassTokens.h"
#include "VeskPrimaryButtonStyle.h"
#include "VeskProductPalette.h"
#include "VeskSymbols.h"
#include "VeskOutsideText.h"

#include <QComboBox>
#include <QFontMetricsF>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace {

// QString::fromStdString reads the bytes as UTF-8, so translated strings keep their letters.
QString qs(const std::string& s) { return QString::fromStdString(s); }

// Connects the changed signal of every given published field to refresh, one connect per field
// through a fold expression. context is the receiver, so Qt drops the connections when it is
// destroyed.
template <typename... Fields>
void onChange(QObject* context, const std::function<void()>& refresh, const Fields&... fields) {
    (QObject::connect(fields.changeSignal(), &StudioPublishedSignal::changed, context, refresh), ...);
}


// An icon-only glass button: its help text names it.



QComboBox* picker(const QString& name, QWidget* parent) {
    // Glass combo box that expands horizontally, is sized from an 8-character minimum rather than
    // its longest item, and uses name as its accessible name.
    auto* combo = new QComboBox(parent);
    combo->setAccessibleName(name);
    veskGlassComboBox(combo);
    combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    combo->setMinimumContentsLength(8);
    combo->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return combo;
}

// Installs a zero-margin vertical layout on widget with the given spacing and returns it for
// adding rows.
QVBoxLayout* column(QWidget* widget, int spacing) {
    auto* c = new QVBoxLayout(widget);
    c->setContentsMargins(0, 0, 0, 0);
    c->setSpacing(spacing);
    return c;
}

// Four modes, matching the fixed loop count of 4 in the VeskCam constructor, laid out two per row.
constexpr PortraitBackgroundMode allPortraitModes[] = {PortraitBackgroundMode::off, PortraitBackgroundMode::softBlur,
                                                       PortraitBackgroundMode::strongBlur, PortraitBackgroundMode::studioDim};
// The combo's items follow this order, so an item's index maps straight back to its preset here.
constexpr CameraLookPreset allLooks[] = {CameraLookPreset::natural, CameraLookPreset::deepSeaCinema,
                                         CameraLookPreset::warmStudio, CameraLookPreset::crispDaylight,
                                         CameraLookPreset::noirMono};
// Six tools, laid out two per row in the Teach panel.
constexpr PresentationOverlayMode allTools[] = {
    PresentationOverlayMode::fadingLaser,   PresentationOverlayMode::freehandPen,
    PresentationOverlayMode::arrowTool,     PresentationOverlayMode::highlightBox,
    PresentationOverlayMode::numberedStamp, PresentationOverlayMode::cursorSpotlight};

// A sound pad: its symbol and title on a plate tinted with the pad's colour.
class PadButton : public QAbstractButton {
public:
    // Takes the symbol and the colour from the pad. The title arrives already translated and also
    // serves as the accessible name and tooltip.
    PadButton(const SoundPadItem& pad, const QString& title, QWidget* parent)
        : QAbstractButton(parent), symbol_(qs(pad.symbolName)), color_(veskColor(pad.colorHex)) {
        veskSetOutsideButtonText(this, title);
        setAccessibleName(title);
        setToolTip(veskPlainToolTip(title));
        setFont(VeskFonts::interface(10.5, QFont::DemiBold));
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setMinimumWidth(10);
    }
    // Width is 6 pixels of padding on each side, a square icon one line high, a 5-pixel gap and
    // the text; height is one line plus 14. Example: line height 13 and text 40 wide give
    // 13+5+40+12 = 70 by 13+14 = 27.
    QSize sizeHint() const override {
        const QFontMetricsF fm(font());
        return {static_cast<int>(std::ceil(fm.height() + 5 + fm.horizontalAdvance(text()) + 12)),
                static_cast<int>(std::ceil(fm.height() + 14))};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // A pressed pad draws everything at 78% opacity.
        p.setOpacity(isDown() ? 0.78 : 1.0);
        const QRectF r = rect();
        // The plate is the pad colour at 16% opacity with a 45% outline, both with a corner radius
        // of 8.
        VeskContinuousShape::fill(p, VeskContinuousShape::roundedRect(r, 8), veskWithOpacity(color_, 0.16));
        VeskContinuousShape::strokeInside(p, r, 8, veskWithOpacity(color_, 0.45));
        const QFontMetricsF fm(font());
        const double side = fm.height();
        // room is the width inside the 6-pixel side padding.
        const double room = r.width() - 12;
        // The text width is capped at what remains after the icon and the gap, and never goes
        // below zero. In the 70-wide example, room is 58, leaving at most 58-13-5 = 40 for text.
        const double textWidth = std::min(fm.horizontalAdvance(text()), std::max(0.0, room - side - 5));
        // Icon and text are centred as one group by moving them right by half the leftover room.
        // In the 70-wide example the text fills the room exactly, so x = 6.
        const double x = r.left() + 6 + std::max(0.0, (room - side - 5 - textWidth) / 2);
        VeskSymbols::draw(p, symbol_, QRectF(x, (r.height() - side) / 2, side, side), side * 0.95, color_);
        p.setFont(font());
        p.setPen(VeskGlassTokens::textPrimary());
        p.drawText(QRectF(x + side + 5, 0, textWidth + 1, r.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   fm.elidedText(text(), Qt::ElideRight, textWidth + 1));
    }

private:
    QString symbol_;
    QColor color_;
};

} // namespace

// ---- VeskCam ------------------------------------------------------------------------

InspectorVeskCamBody::InspectorVeskCamBody(StudioViewModel& viewModel, QColor coral, QWidget* parent)
    : QWidget(parent), vm_(viewModel) {
    // Builds the VeskCam panel once; each section pushes its own refresher, and the properties
    // connected at the end re-run all of them.
    setObjectName(QStringLiteral("veskCamInspector"));
    // t returns a QString in the current language. Refreshers that switch labels at runtime
    // capture it by value.
    const auto t = [this](std::string_view en, std::string_view tr) { return qs(vm_.text(en, tr)); };
    auto* rows = column(this, 10);

    auto* title = new InspectorSectionTitle(QStringLiteral("camera.aperture"), coral, this);
    title->setText(t("VeskCam AI Engine", "VeskCam AI Motoru"));
    rows->addWidget(title);

    auto* sync = new QHBoxLayout;
    sync->setSpacing(6);
    auto* pull = inspectorGlassButton(t("Pull Sync", "VeskCam Çek"), this, "arrow.down.circle");
    connect(pull, &QPushButton::clicked, this, [this] { vm_.pullSettingsFromVeskCam(true); });
    auto* push = inspectorGlassButton(t("Push Sync", "VeskCam’e Yaz"), this, "arrow.up.circle");
    connect(push, &QPushButton::clicked, this, [this] { vm_.pushSettingsToVeskCam(); });
    sync->addWidget(pull);
    sync->addWidget(push);
    rows->addLayout(sync);

    auto* companion = new QHBoxLayout;
    companion->setSpacing(6);
    // Starts without text; the refresher sets Launch or Focus from the bridge status.
    auto* launch = inspectorGlassButton(QString(), this, "arrow.up.forward.app");
    launch->setObjectName(QStringLiteral("launchVeskCam"));
    connect(launch, &QPushButton::clicked, this, [this] { vm_.launchCompanionVeskCam(); });
    auto* console = inspectorIconButton("slider.horizontal.below.rectangle", t("Full VeskCam Bridge Console", "Tam VeskCam Köprü Konsolu"), this);
    connect(console, &QPushButton::clicked, this, [this] { vm_.showSheet(StudioSheet::veskCam); });
    companion->addWidget(launch, 1);
    companion->addWidget(console);
    rows->addLayout(companion);
    // When the companion app is running, the button reads Focus and is drawn active; otherwise it
    // reads Launch.
    refreshers_.push_back([this, launch, t] {
        const bool running = vm_.veskCamBridgeStatus().isAppRunning;
        launch->setText(running ? t("Focus VeskCam", "VeskCam’i Öne Getir") : t("Launch VeskCam", "VeskCam’i Aç"));
        launch->setAccessibleName(launch->text());
        launch->setActive(running);
    });

    // The camera device; only when the machine has cameras.
    auto* cameraRow = new QWidget(this);
    auto* cameraLayout = new QHBoxLayout(cameraRow);
    cameraLayout->setContentsMargins(0, 0, 0, 0);
    cameraLayout->setSpacing(8);
    auto* cameraCaption = inspectorCaption(t("Camera", "Kamera"), 11, VeskGlassTokens::textSecondary(), cameraRow);
    cameraLayout->addWidget(cameraCaption);
    auto* cameras = picker(t("Camera", "Kamera"), cameraRow);
    // The buddy ties the caption to the combo for keyboard focus and accessibility.
    cameraCaption->setBuddy(cameras);
    cameras->setObjectName(QStringLiteral("cameraPicker"));
    cameraLayout->addWidget(cameras, 1);
    rows->addWidget(cameraRow);
    connect(cameras, &QComboBox::activated, this, [this, cameras](int index) {
        // Item data holds the camera id string, which is passed on to selectCameraDevice.
        if (index >= 0) vm_.selectCameraDevice(cameras->itemData(index).toString().toStdString());
    });
    // The combo is refilled on every refresh, not only when the camera list changes. The blocker
    // keeps clear and addItem from emitting index signals, and the activated handler only reacts
    // to user choices.
    refreshers_.push_back([this, cameraRow, cameras] {
        const auto& list = vm_.availableCameras();
        cameraRow->setVisible(!list.empty());
        const QSignalBlocker quiet(cameras);
        cameras->clear();
        for (const auto& camera : list) cameras->addItem(qs(camera.name), qs(camera.id));
        // Shows the selected camera id, or the first camera when none is selected. With no
        // cameras, the empty id is searched, findData gives -1, max keeps index 0, and the row is
        // hidden anyway.
        const std::string shown = vm_.selectedCameraID().value_or(list.empty() ? std::string() : list.front().id);
        cameras->setCurrentIndex(std::max(0, cameras->findData(qs(shown))));
    });

    // Captures by reference only because it runs during construction, while rows and coral are
    // alive. The lambdas it connects capture this, the widget and the std::function objects by
    // value.
    const auto lookToggle = [&](const char* symbol, const QString& text, QFont font,
                                std::function<bool(const CameraAdjustments&)> read,
                                std::function<void(CameraAdjustments&, bool)> write) {
        // A null symbol gives an empty icon name, so the toggle shows no icon.
        auto* toggle = new InspectorToggle(symbol ? QString::fromLatin1(symbol) : QString(), font, coral, this);
        toggle->setText(text);
        toggle->setAccessibleName(text);
        connect(toggle, &QAbstractButton::clicked, this,
                [this, write](bool on) { vm_.updateVeskCamAdjustments([&](CameraAdjustments& look) { write(look, on); }); });
        refreshers_.push_back([this, toggle, read] { toggle->setOn(read(vm_.veskCamAdjustments())); });
        rows->addWidget(toggle);
    };
    lookToggle("faceid", t("AI Face Tracking", "AI Yüz Takibi"),
               VeskFonts::interface(11.5, QFont::DemiBold), [](const CameraAdjustments& a) { return a.autoFaceFraming; },
               [](CameraAdjustments& a, bool on) { a.autoFaceFraming = on; });
    lookToggle(nullptr, t("Mirror Webcam", "Kamerayı Aynala"), VeskFonts::interface(11.5),
               [](const CameraAdjustments& a) { return a.isMirrored; }, [](CameraAdjustments& a, bool on) { a.isMirrored = on; });

    // The portrait background: the studio's own segmentation, run on this machine.
    const QString portraitTitle = t("AI Portrait Background (on-device)", "AI Portre Arka Planı (cihaz üzerinde)");
    auto* portraitCaption = inspectorCaption(portraitTitle, 11, VeskGlassTokens::textSecondary(), this, true);
    rows->addWidget(portraitCaption);
    // The modes under their title: a panel named by it, each mode read with it.
    auto* modePanel = new QWidget(this);
    modePanel->setAccessibleName(portraitTitle);
    VeskAccessibility::markGroup(modePanel);
    auto* modes = new QGridLayout(modePanel);
    modes->setContentsMargins(0, 0, 0, 0);
    modes->setSpacing(5);
    std::vector<std::pair<PortraitBackgroundMode, VeskGlassButtonStyle*>> modeButtons;
    auto* modeChoice = new VeskChoiceGroup(this);
    // The count of 4 equals the size of allPortraitModes; modes fill a 2x2 grid at row i/2, column
    // i%2.
    for (int i = 0; i < 4; ++i) {
        const PortraitBackgroundMode mode = allPortraitModes[i];
        auto* b = inspectorGlassButton(t(shortLabelEN(mode), shortLabelTR(mode)), modePanel, symbolName(mode));
        modeChoice->add(b);
        VeskAccessibility::setLabelledBy(b, portraitCaption);
        b->setFont(VeskFonts::interface(10.5));
        b->setMinimumWidth(10);
        connect(b, &QPushButton::clicked, this, [this, mode] {
            vm_.updateVeskCamAdjustments([mode](CameraAdjustments& look) { look.portraitBackgroundMode = mode; });
        });
        modes->addWidget(b, i / 2, i % 2);
        modeButtons.emplace_back(mode, b);
    }
    rows->addWidget(modePanel);
    refreshers_.push_back([this, modeButtons] {
        for (const auto& [mode, b] : modeButtons) b->setActive(mode == vm_.veskCamAdjustments().portraitBackgroundMode);
    });

    auto* lookCaption = inspectorCaption(t("VeskCam Studio LUT", "VeskCam Stüdyo LUT"), 11, VeskGlassTokens::textSecondary(), this, true);
    rows->addWidget(lookCaption);
    auto* looks = picker(t("VeskCam Studio LUT", "VeskCam Stüdyo LUT"), this);
    lookCaption->setBuddy(looks);
    looks->setObjectName(QStringLiteral("lookPicker"));
    // Items follow the order of allLooks, with the enum value stored as item data.
    for (CameraLookPreset look : allLooks) looks->addItem(t(labelEN(look), labelTR(look)), static_cast<int>(look));
    connect(looks, &QComboBox::activated, this, [this](int index) {
        // Guards against -1 and any index beyond allLooks before mapping the index back to a
        // preset.
        if (index < 0 || index >= static_cast<int>(std::size(allLooks))) return;
        vm_.updateVeskCamAdjustments([look = allLooks[index]](CameraAdjustments& a) { a.lookPreset = look; });
    });
    rows->addWidget(looks);
    // Selects the item at the current preset's position. A preset not in allLooks leaves the index
    // as it was.
    refreshers_.push_back([this, looks] {
        const QSignalBlocker quiet(looks);
        for (int i = 0; i < static_cast<int>(std::size(allLooks)); ++i)
            if (allLooks[i] == vm_.veskCamAdjustments().lookPreset) looks->setCurrentIndex(i);
    });

    // Same pattern for numeric adjustments: the range is set once, edits go through write, and the
    // refresher formats the value text with the given function.
    const auto slider = [&](const char* name, const QString& label, double lo, double hi,
                            std::function<double(const CameraAdjustments&)> read,
                            std::function<void(CameraAdjustments&, double)> write, std::function<std::string(double)> text) {
        auto* row = new InspectorSliderRow(this);
        row->setObjectName(QString::fromLatin1(name));
        row->setLabel(label);
        row->setRange(lo, hi);
        connect(row, &InspectorSliderRow::edited, this,
                [this, write](double v) { vm_.updateVeskCamAdjustments([&](CameraAdjustments& look) { write(look, v); }); });
        refreshers_.push_back([this, row, read, text] {
            const double v = read(vm_.veskCamAdjustments());
            row->setValue(v);
            row->setValueText(qs(text(v)));
        });
        rows->addWidget(row);
    };
    // Exposure runs from -1.5 to +1.5 EV, warmth from -1 to 1, and digital zoom from 1x to 2x.
    slider("exposureRow", t("Exposure", "Pozlama"), -1.5, 1.5, [](const CameraAdjustments& a) { return a.exposureEV; },
           [](CameraAdjustments& a, double v) { a.exposureEV = v; }, StudioStageText::exposureText);
    slider("warmthRow", t("Warmth", "Sıcaklık"), -1, 1, [](const CameraAdjustments& a) { return a.warmthShift; },
           [](CameraAdjustments& a, double v) { a.warmthShift = v; }, StudioStageText::warmthText);
    slider("zoomRow", t("Digital Zoom", "Dijital Yakınlaştırma"), 1, 2, [](const CameraAdjustments& a) { return a.digitalZoom; },
           [](CameraAdjustments& a, double v) { a.digitalZoom = v; }, StudioStageText::zoomText);

    rows->addWidget(inspectorDivider(this));
    auto* prompter = new QWidget(this);
    auto* prompterColumn = column(prompter, 6);
    prompterColumn->addWidget(inspectorCaption(t("VeskCam Top-Screen Teleprompter", "VeskCam Üst Ekran Teleprompter"), 11, coral, prompter, true));
    auto* prompterRow = new QHBoxLayout;
    prompterRow->setSpacing(6);
    // Starts without text. A click hides or shows the overlay depending on isNotchPrompterVisible
    // at that moment, and the refresher flips the label to match.
    auto* hud = inspectorPrimaryButton(QString(), "text.viewfinder", prompter);
    hud->setObjectName(QStringLiteral("notchHUD"));
    connect(hud, &QPushButton::clicked, this, [this] {
        if (vm_.isNotchPrompterVisible()) vm_.hideNotchPrompterOverlay();
        else vm_.showNotchPrompterOverlay();
    });
    auto* slower = inspectorGlassButton(QStringLiteral("−"), prompter, nullptr, false);
    slower->setAccessibleName(t("Slower", "Yavaşlat"));
    slower->setToolTip(slower->accessibleName());
    // Minus and plus each send a words-per-minute change of 10 to VeskCam. The shown value is read
    // back from veskCamTeleprompterSettings, not counted locally.
    connect(slower, &QPushButton::clicked, this, [this] { vm_.sendRemoteCommandToVeskCam(TeleprompterRemoteCommand::wpmDown(10)); });
    auto* wpm = new QLabel(prompter);
    wpm->setObjectName(QStringLiteral("wordsPerMinute"));
    wpm->setFont(VeskFonts::monospace(10.5));
    wpm->setStyleSheet(QStringLiteral("color: %1;").arg(VeskGlassTokens::textPrimary().name(QColor::HexArgb)));
    auto* faster = inspectorGlassButton(QStringLiteral("+"), prompter, nullptr, false);
    faster->setAccessibleName(t("Faster", "Hızlandır"));
    faster->setToolTip(faster->accessibleName());
    connect(faster, &QPushButton::clicked, this, [this] { vm_.sendRemoteCommandToVeskCam(TeleprompterRemoteCommand::wpmUp(10)); });
    prompterRow->addWidget(hud, 1);
    prompterRow->addWidget(slower);
    prompterRow->addWidget(wpm);
    prompterRow->addWidget(faster);
    prompterColumn->addLayout(prompterRow);
    rows->addWidget(prompter);
    refreshers_.push_back([this, hud, wpm, t] {
        hud->setText(vm_.isNotchPrompterVisible() ? t("Close HUD", "HUD Kapat") : t("Top-Screen HUD", "Üst Ekran HUD"));
        hud->setAccessibleName(hud->text());
        hud->updateGeometry();
        wpm->setText(qs(StudioStageText::wordsPerMinuteText(vm_.veskCamTeleprompterSettings().wordsPerMinute)));
    });

    // Runs every refresher whenever any connected property changes.
    const auto refresh = [this] {
        for (const auto& r : refreshers_) r();
    };
    onChange(this, refresh, vm_.availableCameras, vm_.selectedCameraID, vm_.veskCamAdjustments, vm_.veskCamBridgeStatus,
             vm_.isNotchPrompterVisible, vm_.veskCamTeleprompterSettings);
    // The initial fill, since none of the connected properties has changed yet.
    refresh();
}

// ---- Teach --------------------------------------------------------------------------

InspectorTeachBody::InspectorTeachBody(StudioViewModel& viewModel, QColor, std::vector<std::uint32_t> palette,
                                       QWidget* parent)
    : QWidget(parent), vm_(viewModel) {
    // Builds the classroom panel with cobalt as its accent colour. Tool state goes through
    // refreshers; the chapter list is rebuilt on its own.
    setObjectName(QStringLiteral("teachInspector"));
    const auto t = [this](std::string_view en, std::string_view tr) { return qs(vm_.text(en, tr)); };
    const QColor cobalt = VeskPalette::accentColor(VeskProductPalette::deepCobalt);
    auto* rows = column(this, 10);

    auto* title = new InspectorSectionTitle(QStringLiteral("graduationcap.fill"), cobalt, this);
    title->setText(t("Educator Classroom Tools", "Eğitimci Ders Araçları"));
    rows->addWidget(title);

    auto* drawing = new InspectorToggle(QStringLiteral("pencil.tip.crop.circle"), VeskFonts::interface(12, QFont::DemiBold),
                                        cobalt, this);
    drawing->setObjectName(QStringLiteral("drawingToggle"));
    drawing->setText(t("On-Canvas Live Annotation", "Sahne Üzeri Canlı Çizim"));
    drawing->setAccessibleName(drawing->text());
    connect(drawing, &QAbstractButton::clicked, this, [this](bool on) { vm_.setAnnotationDrawingEnabled(on); });
    rows->addWidget(drawing);

    auto* tools = new QGridLayout;
    tools->setSpacing(5);
    std::vector<std::pair<PresentationOverlayMode, VeskGlassButtonStyle*>> toolButtons;
    // The tool in hand is the chosen one (none while drawing is off).
    auto* toolChoice = new VeskChoiceGroup(this);
    for (int i = 0; i < static_cast<int>(std::size(allTools)); ++i) {
        const PresentationOverlayMode tool = allTools[i];
        auto* b = inspectorGlassButton(qs(StudioStageText::toolTitle(vm_.language(), tool)), this, symbolName(tool));
        toolChoice->add(b);
        b->setFont(VeskFonts::interface(10));
        b->setMinimumWidth(10);
        // Choosing a tool also turns drawing on, so picking a tool works even while drawing is
        // off.
        connect(b, &QPushButton::clicked, this, [this, tool] {
            vm_.setActiveAnnotationMode(tool);
            vm_.setAnnotationDrawingEnabled(true);
        });
        tools->addWidget(b, i / 2, i % 2);
        toolButtons.emplace_back(tool, b);
    }
    rows->addLayout(tools);

    // The palette is moved into the swatch row, which keeps it from then on.
    auto* ink = new InspectorSwatchRow(std::move(palette), vm_.language(), this);
    ink->setObjectName(QStringLiteral("inkColors"));
    ink->setTitle(t("Ink / Laser Color", "Kalem / Lazer Rengi"));
    connect(ink, &InspectorSwatchRow::picked, this, [this](std::uint32_t hex) { vm_.setAnnotationColor(hex); });
    rows->addWidget(ink);

    auto* strokes = new QHBoxLayout;
    strokes->setSpacing(6);
    auto* undo = inspectorGlassButton(t("Undo", "Geri Al"), this, "arrow.uturn.backward");
    connect(undo, &QPushButton::clicked, this, [this] { vm_.undoLastAnnotation(); });
    auto* clear = inspectorGlassButton(t("Clear", "Temizle"), this, "trash");
    connect(clear, &QPushButton::clicked, this, [this] { vm_.clearAnnotations(); });
    strokes->addWidget(undo);
    strokes->addWidget(clear);
    rows->addLayout(strokes);
    rows->addWidget(inspectorDivider(this));

    // The monitor shows only Ctrl, Alt and Super chords: typed text, passwords
    // included, never reaches the stream.
    auto* keys = new InspectorToggle(QStringLiteral("keyboard"), VeskFonts::interface(11.5, QFont::Medium), cobalt, this);
    keys->setObjectName(QStringLiteral("keystrokeToggle"));
    keys->setText(t("Shortcut Keycap HUD (shortcuts only)", "Kısayol Tuş HUD (yalnız kısayollar)"));
    keys->setAccessibleName(keys->text());
    keys->setToolTip(t("Shows only Ctrl, Alt and Super combinations: plain typing, passwords included, never appears.",
                       "Yalnızca Ctrl, Alt ve Super birleşimlerini gösterir: şifreler dahil düz yazılanlar hiç görünmez."));
    connect(keys, &QAbstractButton::clicked, this, [this, keys] {
        vm_.toggleKeystrokeHUD();
        // A monitor that cannot start leaves the HUD off: the click's own check goes too.
        keys->setOn(vm_.keystrokeHUDEnabled());
    });
    rows->addWidget(keys);

    auto* question = inspectorGlassButton(t("Show Q&A Banner on Screen", "Ekranda Soru-Cevap Bandı Göster"), this,
                                 "questionmark.bubble.fill");
    connect(question, &QPushButton::clicked, this, [this] { vm_.triggerSampleAlert(AlertStyleKind::question); });
    rows->addWidget(question);
    rows->addWidget(inspectorDivider(this));

    auto* header = new QHBoxLayout;
    header->addWidget(inspectorCaption(t("Lesson Chapters", "Ders Bölüm İşaretçileri"), 11.5, VeskGlassTokens::textPrimary(), this, true), 1);
    auto* add = new InspectorIconButton(QStringLiteral("plus.circle.fill"), 13, VeskGlassTokens::textPrimary(), this);
    add->setAccessibleName(t("Add Chapter", "Bölüm Ekle"));
    add->setToolTip(add->accessibleName());
    connect(add, &QAbstractButton::clicked, this, [this] { vm_.addChapterMarker(std::nullopt, false); });
    auto* copy = new InspectorIconButton(QStringLiteral("doc.on.doc"), 12, VeskGlassTokens::textPrimary(), this);
    copy->setAccessibleName(t("Copy YouTube chapters", "YouTube bölümlerini kopyala"));
    copy->setToolTip(copy->accessibleName());
    connect(copy, &QAbstractButton::clicked, this, [this] { vm_.copyYouTubeChaptersToClipboard(); });
    header->addWidget(add);
    header->addWidget(copy);
    rows->addLayout(header);
    // chapters_ holds one row per marker. Its layout is created here by column and fetched again
    // in rebuildChapters.
    chapters_ = new QWidget(this);
    chapters_->setObjectName(QStringLiteral("chapterList"));
    column(chapters_, 4);
    rows->addWidget(chapters_);

    // Re-run whenever one of the four connected annotation properties changes.
    refreshers_.push_back([this, drawing, toolButtons, ink, keys] {
        drawing->setOn(vm_.annotationDrawingEnabled());
        for (const auto& [tool, b] : toolButtons)
            b->setActive(tool == vm_.activeAnnotationMode() && vm_.annotationDrawingEnabled());
        ink->setSelected(vm_.annotationColorHex());
        keys->setOn(vm_.keystrokeHUDEnabled());
    });
    const auto refresh = [this] {
        for (const auto& r : refreshers_) r();
    };
    onChange(this, refresh, vm_.annotationDrawingEnabled, vm_.activeAnnotationMode, vm_.annotationColorHex,
             vm_.keystrokeHUDEnabled);
    // Chapter changes go to rebuildChapters rather than refresh, because rows are added and
    // removed.
    vm_.chapters.observe(this, [this] { rebuildChapters(); });
    refresh();
    rebuildChapters();
}

// Discards every direct child of chapters_ and removes every layout item, then rebuilds from
// vm_.chapters(). An empty list shows the shortcut hint instead of rows.
void InspectorTeachBody::rebuildChapters() {
    auto* list = static_cast<QVBoxLayout*>(chapters_->layout());
    // Direct children cover both the marker rows and the empty-state caption, since both are
    // created with chapters_ as parent.
    for (QWidget* row : chapters_->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) studioDiscard(row);
    while (QLayoutItem* item = list->takeAt(0)) delete item;
    const auto& markers = vm_.chapters();
    if (markers.empty()) {
        list->addWidget(inspectorCaption(qs(vm_.text("Press ⌥⌘B or switch scenes during recording to auto-stamp YouTube chapters.",
                                                     "Kayıt sırasında ⌥⌘B basın veya sahne değiştirin — YouTube bölümleri otomatik kaydedilir.")),
                                         10, VeskGlassTokens::textMuted(), chapters_));
        return;
    }
    const QColor cobalt = VeskPalette::accentColor(VeskProductPalette::deepCobalt);
    for (const ChapterMarker& marker : markers) {
        auto* row = new QWidget(chapters_);
        // WA_StyledBackground lets a plain QWidget paint its style sheet background. The
        // object-name selector keeps that background on the row and off its labels.
        row->setAttribute(Qt::WA_StyledBackground);
        row->setStyleSheet(QStringLiteral("QWidget#chapterRow { background: %1; border-radius: 6px; }")
                               .arg(VeskGlassTokens::surface1().name(QColor::HexArgb)));
        row->setObjectName(QStringLiteral("chapterRow"));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(7, 4, 7, 4);
        line->setSpacing(6);
        auto* time = new QLabel(qs(ChapterMarkerEngine::formatTimestamp(marker.timestampSeconds)), row);
        time->setFont(VeskFonts::monospace(10, QFont::Bold));
        time->setStyleSheet(QStringLiteral("color: %1;").arg(cobalt.name()));
        auto* title = new QLabel(row);
        // Plain text format keeps a marker title from being read as rich text.
        title->setTextFormat(Qt::PlainText);
        title->setFont(VeskFonts::interface(11));
        title->setStyleSheet(QStringLiteral("color: %1;").arg(VeskGlassTokens::textPrimary().name(QColor::HexArgb)));
        // The visible title is elided to 190 pixels; the tooltip carries the full title.
        title->setText(QFontMetricsF(title->font()).elidedText(qs(marker.title), Qt::ElideRight, 190));
        title->setToolTip(veskPlainToolTip(qs(marker.title)));
        title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        auto* remove = new InspectorIconButton(QStringLiteral("xmark"), 9, VeskGlassTokens::textMuted(), row);
        remove->setAccessibleName(qs(vm_.text("Delete Chapter", "Bölümü Sil")));
        remove->setToolTip(remove->accessibleName());
        // Captures the marker id by value, so the button deletes the marker it was built for.
        connect(remove, &QAbstractButton::clicked, this, [this, id = marker.id()] { vm_.deleteChapterMarker(id); });
        line->addWidget(time);
        line->addWidget(title, 1);
        line->addWidget(remove);
        list->addWidget(row);
    }
}

// ---- Gamer ----------------------------------------------------------------------------

InspectorGamerBody::InspectorGamerBody(StudioViewModel& viewModel, QColor, QWidget* parent)
    : QWidget(parent), vm_(viewModel) {
    // Builds the gamer panel with cyan as its accent colour. Replay state goes through refreshers;
    // the sound pad grid is rebuilt on its own.
    setObjectName(QStringLiteral("gamerInspector"));
    const auto t = [this](std::string_view en, std::string_view tr) { return qs(vm_.text(en, tr)); };
    const QColor cyan = VeskPalette::accentColor(VeskProductPalette::deepCyan);
    auto* rows = column(this, 10);

    auto* title = new InspectorSectionTitle(QStringLiteral("gamecontroller.fill"), cyan, this);
    title->setText(t("Gamer Pro Toolkit", "Oyuncu Stüdyo Araçları"));
    rows->addWidget(title);

    auto* replay = new QWidget(this);
    auto* replayColumn = column(replay, 6);
    auto* buffer = new InspectorToggle(QString(), VeskFonts::interface(11.5, QFont::Bold), cyan, replay);
    buffer->setObjectName(QStringLiteral("replayBufferToggle"));
    buffer->setText(t("Instant Replay Buffer", "Anlık Klip Tamponu"));
    buffer->setAccessibleName(buffer->text());
    // Writes replayBufferEnabled through updateOutputSettings; the new output state comes back
    // through refresh.
    connect(buffer, &QAbstractButton::clicked, this,
            [this](bool on) { vm_.updateOutputSettings([on](BroadcastOutputSettings& o) { o.replayBufferEnabled = on; }); });
    replayColumn->addWidget(buffer);
    auto* lengths = new QHBoxLayout;
    lengths->setSpacing(4);
    std::vector<std::pair<std::int64_t, VeskGlassButtonStyle*>> lengthButtons;
    auto* lengthChoice = new VeskChoiceGroup(replay);
    // Lengths of 15, 30 and 60 seconds. Only the button equal to output().replayBufferSeconds is
    // active, so any other stored length highlights none.
    for (const std::int64_t seconds : {15, 30, 60}) {
        auto* b = inspectorGlassButton(QString::number(seconds) + QStringLiteral("s"), replay);
        lengthChoice->add(b);
        connect(b, &QPushButton::clicked, this, [this, seconds] {
            vm_.updateOutputSettings([seconds](BroadcastOutputSettings& o) { o.replayBufferSeconds = seconds; });
        });
        lengths->addWidget(b);
        lengthButtons.emplace_back(seconds, b);
    }
    replayColumn->addLayout(lengths);
    auto* saveRow = new QHBoxLayout;
    saveRow->setSpacing(6);
    auto* save = inspectorPrimaryButton(t("Save Clip (⌥⌘R)", "Klip Kaydet (⌥⌘R)"), "bolt.circle.fill", replay);
    save->setObjectName(QStringLiteral("saveClip"));
    connect(save, &QPushButton::clicked, this, [this] { vm_.saveInstantReplayClip(); });
    auto* folder = inspectorIconButton("folder", t("Open Clips Folder", "Klip Klasörünü Aç"), replay);
    connect(folder, &QPushButton::clicked, this, [this] { vm_.openClipsFolder(); });
    saveRow->addWidget(save, 1);
    saveRow->addWidget(folder);
    replayColumn->addLayout(saveRow);
    rows->addWidget(replay);
    refreshers_.push_back([this, buffer, lengthButtons] {
        buffer->setOn(vm_.output().replayBufferEnabled);
        for (const auto& [seconds, b] : lengthButtons) b->setActive(seconds == vm_.output().replayBufferSeconds);
    });
    rows->addWidget(inspectorDivider(this));

    auto* soundHeader = new QHBoxLayout;
    soundHeader->addWidget(inspectorCaption(t("Soundboard (SFX)", "Ses Tahtası (SFX)"), 11.5, VeskGlassTokens::textPrimary(), this, true), 1);
    auto* addAudio = inspectorGlassButton(t("Add Audio", "Ses Ekle"), this, "plus", false);
    addAudio->setFont(VeskFonts::interface(10));
    connect(addAudio, &QPushButton::clicked, this, [this] { vm_.importCustomSoundPad(); });
    soundHeader->addWidget(addAudio);
    rows->addLayout(soundHeader);
    // pads_ holds the sound pad grid, refilled by rebuildPads.
    pads_ = new QWidget(this);
    pads_->setObjectName(QStringLiteral("soundPads"));
    auto* grid = new QGridLayout(pads_);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(6);
    rows->addWidget(pads_);
    rows->addWidget(inspectorDivider(this));

    rows->addWidget(inspectorCaption(t("Live On-Canvas Alerts", "Canlı Sahne Uyarıları"), 11.5, VeskGlassTokens::textPrimary(), this, true));
    auto* alerts = new QHBoxLayout;
    alerts->setSpacing(6);
    auto* subscriber = inspectorGlassButton(t("Sub Alert", "Yeni Abone"), this, "heart.fill");
    connect(subscriber, &QPushButton::clicked, this, [this] { vm_.triggerSampleAlert(AlertStyleKind::subscriber); });
    auto* milestone = inspectorGlassButton(t("Milestone", "Hedef"), this, "flag.checkered");
    connect(milestone, &QPushButton::clicked, this, [this] { vm_.triggerSampleAlert(AlertStyleKind::milestone); });
    alerts->addWidget(subscriber);
    alerts->addWidget(milestone);
    rows->addLayout(alerts);

    const auto refresh = [this] {
        for (const auto& r : refreshers_) r();
    };
    // Only output is connected to refresh; the pad grid follows soundPads through rebuildPads
    // instead.
    onChange(this, refresh, vm_.output);
    vm_.soundPads.observe(this, [this] { rebuildPads(); });
    refresh();
    rebuildPads();
}

// Same teardown as the chapter list, then one PadButton per pad in two columns. Pad i goes to row
// i/2, column i%2, so the fifth pad (i = 4) lands at row 2, column 0.
void InspectorGamerBody::rebuildPads() {
    auto* grid = static_cast<QGridLayout*>(pads_->layout());
    for (QWidget* pad : pads_->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) studioDiscard(pad);
    while (QLayoutItem* item = grid->takeAt(0)) delete item;
    const auto& pads = vm_.soundPads();
    for (std::size_t i = 0; i < pads.size(); ++i) {
        const SoundPadItem& pad = pads[i];
        // The title is chosen by the language current at rebuild time.
        auto* button = new PadButton(pad, qs(vm_.text(pad.titleEN, pad.titleTR)), pads_);
        // The pad is captured by value, so the button plays the pad it was built for even after
        // the list changes.
        connect(button, &QAbstractButton::clicked, this, [this, pad] { vm_.playSoundPad(pad); });
        grid->addWidget(button, static_cast<int>(i / 2), static_cast<int>(i % 2));
    }
}
