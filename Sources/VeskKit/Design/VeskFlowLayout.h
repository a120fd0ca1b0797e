#pragma once

#include <QLayout>
#include <QList>
#include <QRectF>
#include <QSizeF>

#include <optional>
#include <vector>

// A wrapping row layout: items keep their ideal size and wrap to a new row when the
// next one would pass the right edge. Measuring wraps strictly; placing allows half a
// point of overshoot, so an item that ends up to 0.5 pt past the edge stays on its row.
class VeskFlowLayout : public QLayout {
    Q_OBJECT
public:
    explicit VeskFlowLayout(QWidget* parent = nullptr, double spacing = 8, double lineSpacing = 8);
    ~VeskFlowLayout() override;

    double itemSpacing() const { return spacing_; }
    double lineSpacing() const { return lineSpacing_; }
    void setItemSpacing(double spacing);
    void setLineSpacing(double lineSpacing);

    // The two layout operations on plain sizes (no proposed width = unbounded).
    static QSizeF measure(const std::vector<QSizeF>& sizes, std::optional<double> proposedWidth, double spacing,
                          double lineSpacing);
    static std::vector<QRectF> place(const std::vector<QSizeF>& sizes, const QRectF& bounds, double spacing,
                                     double lineSpacing);

    // QLayout
    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;

private:
    std::vector<QSizeF> itemSizes() const;
    QList<QLayoutItem*> items_;
    double spacing_;
    double lineSpacing_;
};
