#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QWidget>

#include <vector>

class StudioViewModel;
struct CanvasInteractionState;

// A 24-point round button that is only its symbol on a tinted circle (the quick bar's
// buttons carry no chrome of their own).
class StageRoundSymbolButton : public QAbstractButton {
    Q_OBJECT
public:
    StageRoundSymbolButton(const QString& symbol, double points, QWidget* parent = nullptr);
    void setColors(QColor symbol, QColor circle);
    QSize sizeHint() const override { return {24, 24}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString symbol_;
    double points_;
    QColor symbolColor_ = Qt::white;
    QColor circleColor_ = QColor(255, 255, 255, 31);
};

// The dark capsule that floats over the selected camera layer of an interactive pane:
// the six mask shapes, portrait blur, mirroring and the camera style popover. It shows
// while a camera layer is selected, drawing is off and no layer is being dragged, and
// follows the layer's stored rectangle.
class StageCameraQuickBar : public QWidget {
    Q_OBJECT
public:
    StageCameraQuickBar(StudioViewModel& viewModel, CanvasInteractionState& interaction, QColor coral,
                        QWidget* parent = nullptr);

    // Shows or hides the bar and moves it for the current canvas size.
    void refresh();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void retitle();

    StudioViewModel& vm_;
    CanvasInteractionState& interaction_;
    QColor coral_;
    std::vector<StageRoundSymbolButton*> maskButtons_;
    StageRoundSymbolButton* blurButton_ = nullptr;
    StageRoundSymbolButton* mirrorButton_ = nullptr;
    QAbstractButton* styleButton_ = nullptr;
};
