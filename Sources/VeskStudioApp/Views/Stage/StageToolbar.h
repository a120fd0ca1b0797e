#pragma once

#include <QWidget>

#include <functional>
#include <vector>

class QComboBox;
class QMenu;
class QPushButton;
class StudioViewModel;
class VeskGlassButtonStyle;
struct CanvasInteractionState;

// Where the camera appearance popover plugs in: the stage asks this factory for the
// popover's content and shows it hanging from the toolbar's "Cam Style" chip. Until
// the popover exists the factory gives nothing and the flag that asked for it drops.
namespace StageCameraPopover {
using Factory = std::function<QWidget*(StudioViewModel& viewModel, QWidget* parent)>;
Factory& factory();
} // namespace StageCameraPopover

// The stage's first row: the capture switches with the capture-target menu, the
// camera style chip, cursor zoom, full-screen and stage drawing with the drawing tools,
// canvas undo and redo, and the canvas orientation. It keeps no state: every control
// reads the controller and calls it; the style chip opens the camera popover through
// the stage's interaction state.
class StageToolbar : public QWidget {
    Q_OBJECT
public:
    StageToolbar(StudioViewModel& viewModel, CanvasInteractionState& interaction, QWidget* parent = nullptr);

    VeskGlassButtonStyle* screenChip() const { return screenChip_; }
    QPushButton* targetMenuButton() const { return targetButton_; }
    QMenu* targetMenu() const { return targetMenu_; }
    VeskGlassButtonStyle* cameraChip() const { return cameraChip_; }
    VeskGlassButtonStyle* styleChip() const { return styleChip_; }
    VeskGlassButtonStyle* microphoneChip() const { return micChip_; }
    VeskGlassButtonStyle* zoomChip() const { return zoomChip_; }
    VeskGlassButtonStyle* screenDrawChip() const { return screenDrawChip_; }
    VeskGlassButtonStyle* drawChip() const { return drawChip_; }
    QWidget* toolsGroup() const { return toolsGroup_; }
    QComboBox* toolPicker() const { return toolPicker_; }
    QWidget* undoGroup() const { return undoGroup_; }
    VeskGlassButtonStyle* undoButton() const { return undoButton_; }
    VeskGlassButtonStyle* redoButton() const { return redoButton_; }
    VeskGlassButtonStyle* orientationChip() const { return orientationChip_; }
    // The open camera popover, or null.
    QWidget* cameraPopover() const { return popover_; }

    // Fills the capture-target menu from the published lists (also run when it opens).
    void rebuildTargetMenu();

    // Whether a chip shows only its symbol now, and how many rows the toolbar uses.
    bool isCollapsed(const VeskGlassButtonStyle* chip) const;
    int rowCount() const { return rows_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Collapsible {
        VeskGlassButtonStyle* chip;
        QString title;
        QString help;
        bool collapsed = false;
        bool namedWithHelp = false;   // the title alone repeats another control's name
    };
    struct Plan {
        int collapsed = 0;   // the first n of collapsible_
        int rows = 1;
    };
    Plan plan(int width) const;
    std::vector<QWidget*> captureItems() const;
    // With `everyState`, also the groups shown only in some states (drawing tools,
    // undo): the plan is made for all of them, so a state change moves no title.
    std::vector<QWidget*> drawingItems(bool everyState = false) const;
    std::vector<QWidget*> trailingItems(bool everyState = false) const;
    int rowWidth(const std::vector<QWidget*>& items, int collapsed) const;
    int chipWidth(const Collapsible& item, bool collapsed) const;
    int itemWidth(const QWidget* item, int collapsed) const;
    int rowHeight() const;
    void arrange();
    void setChipTitle(VeskGlassButtonStyle* chip, const std::string& title);
    void setChipHelp(VeskGlassButtonStyle* chip, const std::string& help);
    void applyChip(Collapsible& item);
    Collapsible* collapsibleFor(const QWidget* chip);

    void retitle();
    void refreshStates();
    void refreshTools();
    void refreshUndo();
    void syncPopover();

    StudioViewModel& vm_;
    CanvasInteractionState& interaction_;
    QWidget* screenGroup_ = nullptr;
    QWidget* separator_ = nullptr;
    std::vector<Collapsible> collapsible_;
    int rows_ = 1;
    bool arranging_ = false;
    VeskGlassButtonStyle* screenChip_ = nullptr;
    QPushButton* targetButton_ = nullptr;
    QMenu* targetMenu_ = nullptr;
    VeskGlassButtonStyle* cameraChip_ = nullptr;
    VeskGlassButtonStyle* styleChip_ = nullptr;
    VeskGlassButtonStyle* micChip_ = nullptr;
    VeskGlassButtonStyle* zoomChip_ = nullptr;
    VeskGlassButtonStyle* screenDrawChip_ = nullptr;
    VeskGlassButtonStyle* drawChip_ = nullptr;
    QWidget* toolsGroup_ = nullptr;
    QComboBox* toolPicker_ = nullptr;
    VeskGlassButtonStyle* undoStroke_ = nullptr;
    VeskGlassButtonStyle* clearStrokes_ = nullptr;
    QWidget* undoGroup_ = nullptr;
    VeskGlassButtonStyle* undoButton_ = nullptr;
    VeskGlassButtonStyle* redoButton_ = nullptr;
    VeskGlassButtonStyle* orientationChip_ = nullptr;
    QWidget* popover_ = nullptr;
};
