#pragma once

#include "StudioInspectorTab.h"
#include "VeskGlassCard.h"

#include <QAbstractButton>
#include <QColor>

#include <cstdint>
#include <vector>

class QScrollArea;
class StudioViewModel;

// One tab of the inspector's bar: symbol over label, tinted when it is the selected
// tab.
class InspectorTabButton : public QAbstractButton {
    Q_OBJECT
public:
    InspectorTabButton(const QString& symbol, QColor tint, QWidget* parent = nullptr);
    void setSelected(bool selected);
    bool isSelected() const { return selected_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void nextCheckState() override {}

private:
    QString symbol_;
    QColor tint_;
    bool selected_ = false;
};

// The inspector column: a glass card with the Source, VeskCam, Teach and Gamer tabs
// over a scrolling column with the selected tab's content. The selected tab is the
// controller's; switching tabs replaces the content, and a language change rebuilds it.
class InspectorAndToolsPanelView : public VeskGlassCard {
    Q_OBJECT
public:
    InspectorAndToolsPanelView(StudioViewModel& viewModel, QColor accent, QColor coral,
                               std::vector<std::uint32_t> colorPaletteHex = defaultPalette(), QWidget* parent = nullptr);

    // The swatches of every colour row, in order.
    static std::vector<std::uint32_t> defaultPalette();

    InspectorTabButton* tabButton(StudioInspectorTab tab) const;
    QWidget* body() const { return body_; }
    QScrollArea* scrollArea() const { return scroll_; }

private:
    void retitle();
    void showTab();

    StudioViewModel& vm_;
    QColor accent_;
    QColor coral_;
    std::vector<std::uint32_t> palette_;
    std::vector<std::pair<StudioInspectorTab, InspectorTabButton*>> tabs_;
    QScrollArea* scroll_ = nullptr;
    QWidget* body_ = nullptr;
};
