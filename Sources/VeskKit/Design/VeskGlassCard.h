#pragma once

#include <QImage>
#include <QVBoxLayout>
#include <QWidget>

// A padded translucent panel with a hairline border. Content goes into contentLayout(),
// whose margins are the padding.
class VeskGlassCard : public QWidget {
    Q_OBJECT
public:
    explicit VeskGlassCard(double padding = 16, double cornerRadius = 16, QWidget* parent = nullptr);

    double padding() const { return padding_; }
    double cornerRadius() const { return cornerRadius_; }
    void setPadding(double padding);
    void setCornerRadius(double radius);

    QVBoxLayout* contentLayout() const { return layout_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void applyPadding();
    QVBoxLayout* layout_;
    double padding_;
    double cornerRadius_;
    QImage plate_;   // the drawn plate at the current size
};
