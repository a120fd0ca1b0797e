#pragma once

#include <QColor>
#include <QPushButton>

#include <optional>

// The everyday compact button: one-line medium label on a translucent plate (radius 8,
// 11×6 padding), brighter plate and border when active; 0.78 opacity while pressed,
// without animation, 0.4 while disabled. The whole plate is clickable.
class VeskGlassButtonStyle : public QPushButton {
    Q_OBJECT
    Q_PROPERTY(bool active READ isActive WRITE setActive)
public:
    explicit VeskGlassButtonStyle(const QString& text = {}, bool isActive = false, QWidget* parent = nullptr);

    bool isActive() const { return active_; }
    // In a VeskChoiceGroup, active is the member's chosen state.
    void setActive(bool active);
    // A button that turns something on and off: screen readers hear "active" as its
    // checked state. The owner still decides the state through setActive; a click
    // only asks.
    void setTogglesActive(bool toggles);

    // The symbol shown before the label (a name of the symbol table), or none.
    void setSymbol(const QString& symbolName);
    QString symbol() const { return symbol_; }
    // The symbol's tint (a destructive action's red); none: the label's colour.
    void setSymbolColor(const std::optional<QColor>& color);

    // Symbol and label centred on the plate (the default) or from its leading edge,
    // as rows of a list read.
    void setContentAlignment(Qt::Alignment alignment);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    static constexpr double kCornerRadius = 8;
    static constexpr double kHorizontalPadding = 11;
    static constexpr double kVerticalPadding = 6;
    static constexpr double kPressedOpacity = 0.78;
    static constexpr double kDisabledOpacity = 0.4;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;
    void nextCheckState() override {}

private:
    bool active_;
    QString symbol_;
    std::optional<QColor> symbolColor_;
    Qt::Alignment alignment_ = Qt::AlignHCenter;
};
