#pragma once

#include "CameraPopoverPresenter.h"

#include <QColor>
#include <QWidget>

#include <vector>

class InspectorSliderRow;
class InspectorSwatchRow;
class QComboBox;
class QLabel;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;
class StudioChip;
class StudioCheckBox;
class StudioSegmentedPicker;
class StudioViewModel;
class VeskGlassButtonStyle;
class VeskPrimaryButtonStyle;

// The camera appearance popover's content: the camera layer's shape, frame, border,
// glow, opacity, shadow and fill (Shape & Style), the shared camera look (Image & AI)
// and the layer's chroma key (Chroma Key). It keeps only the tab; every value comes
// from the controller and every edit is a controller operation. A drag of one slider
// is one undo step for that control and layer; look edits are not scene edits and
// record none.
//
// The stage hangs it in its popup under the "Cam Style" chip (make() is the factory
// it asks); it is 344 wide and scrolls past 375 of content.
class CameraAppearancePopoverView : public QWidget {
    Q_OBJECT
public:
    explicit CameraAppearancePopoverView(StudioViewModel& viewModel, QWidget* parent = nullptr);

    // The stage's factory: a new popover content for the controller.
    static QWidget* make(StudioViewModel& viewModel, QWidget* parent);

    static constexpr int contentWidth = 344;
    static constexpr int maxScrollHeight = 375;

    CameraPopoverTab tab() const { return tab_; }
    void setTab(CameraPopoverTab tab);

    // For tests and the stage: the controls, by what they edit.
    const std::vector<StudioChip*>& tabChips() const { return tabChips_; }
    VeskPrimaryButtonStyle* addButton() const { return addButton_; }
    QLabel* shapeHint() const { return shapeHint_; }
    const std::vector<VeskGlassButtonStyle*>& shapeTiles() const { return shapeTiles_; }
    const std::vector<VeskGlassButtonStyle*>& aspectButtons() const { return aspectButtons_; }
    const std::vector<VeskGlassButtonStyle*>& sizeButtons() const { return sizeButtons_; }
    const std::vector<VeskGlassButtonStyle*>& positionButtons() const { return positionButtons_; }
    InspectorSliderRow* cornerRadiusRow() const { return radiusRow_; }
    InspectorSliderRow* borderRow() const { return borderRow_; }
    InspectorSliderRow* opacityRow() const { return opacityRow_; }
    InspectorSwatchRow* swatchRow() const { return swatchRow_; }
    StudioCheckBox* shadowToggle() const { return shadowToggle_; }
    StudioSegmentedPicker* fitPicker() const { return fitPicker_; }
    QComboBox* cameraPicker() const { return cameraPicker_; }
    StudioCheckBox* faceFramingToggle() const { return faceFraming_; }
    StudioCheckBox* mirrorToggle() const { return mirror_; }
    const std::vector<VeskGlassButtonStyle*>& portraitButtons() const { return portraitButtons_; }
    QComboBox* lookPicker() const { return lookPicker_; }
    const std::vector<InspectorSliderRow*>& imageRows() const { return imageRows_; }
    VeskGlassButtonStyle* resetButton() const { return resetButton_; }
    QLabel* chromaHint() const { return chromaHint_; }
    StudioCheckBox* chromaToggle() const { return chromaToggle_; }
    VeskGlassButtonStyle* greenScreenButton() const { return greenButton_; }
    VeskGlassButtonStyle* blueScreenButton() const { return blueButton_; }
    const std::vector<InspectorSliderRow*>& chromaRows() const { return chromaRows_; }
    QScrollArea* scrollArea() const { return scroll_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* buildShapeTab();
    QWidget* buildImageTab();
    QWidget* buildChromaTab();
    void refreshFrame();
    void refreshShape();
    void refreshImage();
    void refreshChroma();
    void refreshCurrentTab();
    void fitScrollHeight();
    QString t(std::string_view en, std::string_view tr) const;

    StudioViewModel& vm_;
    CameraPopoverTab tab_ = CameraPopoverTab::shape;
    QColor coral_;
    QColor accent_;

    QLabel* title_ = nullptr;
    VeskPrimaryButtonStyle* addButton_ = nullptr;
    std::vector<StudioChip*> tabChips_;
    QScrollArea* scroll_ = nullptr;
    QStackedWidget* pages_ = nullptr;

    // Shape & Style
    QLabel* shapeHint_ = nullptr;
    QWidget* shapeControls_ = nullptr;
    std::vector<QLabel*> shapeLabels_;
    std::vector<VeskGlassButtonStyle*> shapeTiles_;
    std::vector<VeskGlassButtonStyle*> aspectButtons_;
    std::vector<VeskGlassButtonStyle*> sizeButtons_;
    std::vector<VeskGlassButtonStyle*> positionButtons_;
    InspectorSliderRow* radiusRow_ = nullptr;
    InspectorSliderRow* borderRow_ = nullptr;
    InspectorSwatchRow* swatchRow_ = nullptr;
    InspectorSliderRow* opacityRow_ = nullptr;
    StudioCheckBox* shadowToggle_ = nullptr;
    StudioSegmentedPicker* fitPicker_ = nullptr;

    // Image & AI
    QWidget* cameraGroup_ = nullptr;
    QLabel* cameraLabel_ = nullptr;
    QComboBox* cameraPicker_ = nullptr;
    StudioCheckBox* faceFraming_ = nullptr;
    StudioCheckBox* mirror_ = nullptr;
    QLabel* portraitLabel_ = nullptr;
    QWidget* portraitPanel_ = nullptr;
    std::vector<VeskGlassButtonStyle*> portraitButtons_;
    QLabel* lookLabel_ = nullptr;
    QComboBox* lookPicker_ = nullptr;
    std::vector<InspectorSliderRow*> imageRows_;
    VeskGlassButtonStyle* resetButton_ = nullptr;

    // Chroma Key
    QLabel* chromaHint_ = nullptr;
    QWidget* chromaControls_ = nullptr;
    StudioCheckBox* chromaToggle_ = nullptr;
    VeskGlassButtonStyle* greenButton_ = nullptr;
    VeskGlassButtonStyle* blueButton_ = nullptr;
    std::vector<InspectorSliderRow*> chromaRows_;
};
