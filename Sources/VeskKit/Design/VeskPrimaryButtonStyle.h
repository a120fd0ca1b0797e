#pragma once

#include <QPropertyAnimation>
#include <QPushButton>

// The call-to-action button: a near-white plate (radius 9, 14×7 padding) with a dark
// semibold label. Pressing scales it to 0.98 and lightens the plate to 0.82 white,
// animated with an ease-out curve over 0.12 s. A disabled button is drawn at 0.4.
class VeskPrimaryButtonStyle : public QPushButton {
    Q_OBJECT
    Q_PROPERTY(double pressProgress READ pressProgress WRITE setPressProgress)
public:
    explicit VeskPrimaryButtonStyle(const QString& text = {}, QWidget* parent = nullptr);

    // 0 = released, 1 = fully pressed; animated between the two.
    double pressProgress() const { return pressProgress_; }
    void setPressProgress(double progress);

    // The symbol shown before the label (a name of the symbol table), or none.
    void setSymbol(const QString& symbolName);
    QString symbol() const { return symbol_; }

    double currentScale() const { return 1.0 - 0.02 * pressProgress_; }
    double currentPlateOpacity() const { return 0.96 - 0.14 * pressProgress_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    static constexpr double kCornerRadius = 9;
    static constexpr int kAnimationMilliseconds = 120;
    static constexpr double kDisabledOpacity = 0.4;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;

private:
    void animateTo(double target);
    double pressProgress_ = 0;
    QString symbol_;
    QPropertyAnimation animation_;
};
