/*
 * Builds the secondary-click menu for one stage layer as a QMenu parented to the given widget,
 * where every item runs one view-model call when triggered. Each title is the view model's English
 * or Turkish text, passed through the stage's menu escaping. Each icon is a symbol image tinted
 * with the menu's text colour. The items capture only the layer's id and a pointer to the view
 * model, so they never read the layer passed in after `build` returns. Camera layers get a style
 * item and a shape submenu first. Every layer then gets placement, stacking, lock, shadow,
 * duplicate, hide and delete.
 */
#include "StageLayerContextMenu.h"

#include "CanvasInteractionState.h"
#include "StudioStageText.h"
#include "StudioViewModel.h"
#include "VeskSymbols.h"

#include <QAction>
#include <QMenu>
#include <QPixmap>

namespace StageLayerContextMenu {

namespace {

// The symbol is rendered at 16 points and at the menu's device pixel ratio, so it stays sharp on
// high-density screens. It takes the menu's WindowText colour so the icon matches the item text.
QIcon symbolIcon(const QWidget* menu, const char* symbol) {
    const double ratio = menu->devicePixelRatioF();
    QImage image = VeskSymbols::image(QString::fromLatin1(symbol), 16, menu->palette().color(QPalette::WindowText), ratio);
    return QIcon(QPixmap::fromImage(std::move(image)));
}

// The menu is the connection's context object, so the connection ends with the menu. A null
// `symbol` leaves the item without an icon, which is how the snap items are added.
QAction* addItem(QMenu* menu, const std::string& title, const char* symbol, std::function<void()> action) {
    auto* item = menu->addAction(QString::fromStdString(StudioStageText::menuEscaped(title)));
    if (symbol) item->setIcon(symbolIcon(menu, symbol));
    QObject::connect(item, &QAction::triggered, menu, std::move(action));
    return item;
}

} // namespace

QMenu* build(StudioViewModel& vm, CanvasInteractionState& interaction, const StudioSourceLayer& layer, QWidget* parent) {
    auto* menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("layerContextMenu"));
    // The id is copied because `layer` may be an element of the overlay's layer list, which
    // `refreshLayers` clears and refills before an item is chosen.
    const std::string id = layer.id();
    StudioViewModel* model = &vm;
    // `t` captures the view model by reference and is only called while the menu is built; it is
    // never stored in an item's action.
    const auto t = [&vm](std::string_view en, std::string_view tr) { return vm.text(en, tr); };

    if (layer.kind == StudioSourceKind::veskCam) {
        // The layer is selected before the popover flag is set, so the popover opens with this
        // layer as the selection.
        addItem(menu, t("Camera Shape & Image Settings...", "Kamera Şekli & Görüntü Ayarları..."), "slider.horizontal.3",
                [model, &interaction, id] {
                    model->selectLayer(id);
                    interaction.showCameraStylePopover.set(true);
                });
        QMenu* shapes = menu->addMenu(QString::fromStdString(StudioStageText::menuEscaped(t("Camera Shape", "Kamera Şekli"))));
        // Walks every camera mask shape in the enum's name table. The raw name is not needed: each
        // item takes its labels and symbol from the shape itself.
        for (const auto& [shape, raw] : VeskEnumNames<CameraMaskShape>::values) {
            (void)raw;
            addItem(shapes, t(labelEN(shape), labelTR(shape)), symbolName(shape),
                    [model, id, shape = shape] { model->applyCameraShape(shape, id); });
        }
        menu->addSeparator();
    }

    QMenu* transform = menu->addMenu(QString::fromStdString(StudioStageText::menuEscaped(t("Transform", "Konum & Boyut"))));
    addItem(transform, t("Fit to Screen", "Ekrana Sığdır"), "arrow.up.left.and.arrow.down.right",
            [model, id] { model->fitLayerToCanvas(id); });
    addItem(transform, t("Center on Canvas", "Sahneye Ortala"), "align.horizontal.center",
            [model, id] { model->centerLayerOnCanvas(id); });
    transform->addSeparator();
    // Each anchor key is passed to `anchorLayer` as a string, paired with its English and Turkish
    // labels.
    const std::pair<const char*, std::pair<const char*, const char*>> anchors[] = {
        {"topLeft", {"Snap Top-Left ↖", "Sol Üst Köşe ↖"}},
        {"topRight", {"Snap Top-Right ↗", "Sağ Üst Köşe ↗"}},
        {"bottomLeft", {"Snap Bottom-Left ↙", "Sol Alt Köşe ↙"}},
        {"bottomRight", {"Snap Bottom-Right ↘", "Sağ Alt Köşe ↘"}},
    };
    for (const auto& [anchor, labels] : anchors)
        addItem(transform, t(labels.first, labels.second), nullptr,
                [model, id, anchor = std::string(anchor)] { model->anchorLayer(id, anchor); });

    QMenu* order = menu->addMenu(QString::fromStdString(StudioStageText::menuEscaped(t("Order (Z-Index)", "Katman Sırası"))));
    addItem(order, t("Bring to Front", "En Öne Getir"), "square.3.layers.3d.top.filled",
            [model, id] { model->bringLayerToFront(id); });
    // The argument is a signed step: 1 moves the layer one place up the stack and -1 one place
    // down.
    addItem(order, t("Move Forward", "Bir Öne Getir"), "chevron.up", [model, id] { model->moveLayer(id, 1); });
    addItem(order, t("Move Backward", "Bir Arkaya Gönder"), "chevron.down", [model, id] { model->moveLayer(id, -1); });
    addItem(order, t("Send to Back", "En Arkaya Gönder"), "square.3.layers.3d.bottom.filled",
            [model, id] { model->sendLayerToBack(id); });
    menu->addSeparator();

    // The label and icon show the lock state from when the menu opened. The action toggles
    // whatever the state is when the item is chosen.
    addItem(menu, layer.isLocked ? t("Unlock Layer", "Kilidi Aç") : t("Lock Layer", "Katmanı Kilitle"),
            layer.isLocked ? "lock.open" : "lock", [model, id] { model->toggleLayerLocked(id); });
    addItem(menu, layer.shadowEnabled ? t("Disable Drop Shadow", "Gölgeyi Kapat") : t("Enable Drop Shadow", "Stüdyo Gölgesini Aç"),
            "shadow", [model, id] { model->toggleLayerShadow(id); });
    addItem(menu, t("Duplicate Layer", "Katmanı Çoğalt"), "plus.square.on.square", [model, id] { model->duplicateLayer(id); });
    addItem(menu, t("Hide Layer", "Katmanı Gizle"), "eye.slash", [model, id] { model->hideLayer(id); });
    menu->addSeparator();
    addItem(menu, t("Delete Layer", "Katmanı Sil"), "trash", [model, id] { model->deleteLayer(id); });
    return menu;
}

} // namespace StageLayerContextMenu
