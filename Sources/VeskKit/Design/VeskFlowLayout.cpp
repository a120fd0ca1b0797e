/*
 * Lays out items in rows that wrap at the right edge, each item at its size hint. Two static
 * functions do the arithmetic on plain sizes: measure gives the size a run of items needs, and
 * place gives each item's frame inside given bounds. The QLayout overrides collect the size hints
 * of non-empty items, take the margins off, and pass them through these functions. setGeometry
 * then pairs the frames with those same items in order.
 */
#include "VeskFlowLayout.h"

#include <QWidget>

#include <algorithm>
#include <cmath>
#include <limits>

VeskFlowLayout::VeskFlowLayout(QWidget* parent, double spacing, double lineSpacing)
    : QLayout(parent), spacing_(spacing), lineSpacing_(lineSpacing) {
    setContentsMargins(0, 0, 0, 0);
}

VeskFlowLayout::~VeskFlowLayout() {
    while (auto* item = takeAt(0)) delete item;
}

void VeskFlowLayout::setItemSpacing(double spacing) {
    spacing_ = spacing;
    invalidate();
}

void VeskFlowLayout::setLineSpacing(double lineSpacing) {
    lineSpacing_ = lineSpacing;
    invalidate();
}

QSizeF VeskFlowLayout::measure(const std::vector<QSizeF>& sizes, std::optional<double> proposedWidth, double spacing,
                               double lineSpacing) {
    // Example: three 50×20 items, spacing 8, line spacing 8, width 120. The second item ends at
    // 58+50=108, within 120. The third would end at 166, so it wraps, giving a stacked height of
    // 8+20=28 and a result of 120×48. With no width nothing passes infinity, so every item shares
    // one row.
    const double maxWidth = proposedWidth.value_or(std::numeric_limits<double>::infinity());
    double x = 0, rowHeight = 0, stackedHeight = 0, widestRow = 0;
    for (const auto& s : sizes) {
        // The x > 0 test keeps an item wider than the bound on a row of its own instead of
        // wrapping before it.
        if (x > 0 && x + s.width() > maxWidth) {
            stackedHeight += lineSpacing + rowHeight;
            rowHeight = 0;
            x = 0;
        }
        widestRow = std::max(widestRow, x + s.width());
        x += s.width() + spacing;
        rowHeight = std::max(rowHeight, s.height());
    }
    // A bounded measure reports the proposed width itself, not the widest row.
    return {std::isfinite(maxWidth) ? maxWidth : widestRow, stackedHeight + rowHeight};
}

std::vector<QRectF> VeskFlowLayout::place(const std::vector<QSizeF>& sizes, const QRectF& bounds, double spacing,
                                          double lineSpacing) {
    std::vector<QRectF> out;
    out.reserve(sizes.size());
    double x = bounds.left(), y = bounds.top(), rowHeight = 0;
    for (const auto& s : sizes) {
        // The extra 0.5 lets an item that overshoots the right edge only by rounding stay on its
        // row.
        if (x > bounds.left() && x + s.width() > bounds.right() + 0.5) {
            y += lineSpacing + rowHeight;
            x = bounds.left();
            rowHeight = 0;
        }
        out.emplace_back(x, y, s.width(), s.height());
        x += s.width() + spacing;
        rowHeight = std::max(rowHeight, s.height());
    }
    return out;
}

void VeskFlowLayout::addItem(QLayoutItem* item) { items_.append(item); }
int VeskFlowLayout::count() const { return static_cast<int>(items_.size()); }
QLayoutItem* VeskFlowLayout::itemAt(int index) const { return items_.value(index); }
QLayoutItem* VeskFlowLayout::takeAt(int index) {
    return (index >= 0 && index < items_.size()) ? items_.takeAt(index) : nullptr;
}

std::vector<QSizeF> VeskFlowLayout::itemSizes() const {
    std::vector<QSizeF> sizes;
    for (auto* item : items_)
        if (!item->isEmpty()) sizes.emplace_back(item->sizeHint());
    return sizes;
}

int VeskFlowLayout::heightForWidth(int width) const {
    const auto m = contentsMargins();
    // Clamped at zero. A width below the margins then measures every item on a row of its own.
    const double inner = std::max(0, width - m.left() - m.right());
    return static_cast<int>(std::ceil(measure(itemSizes(), inner, spacing_, lineSpacing_).height())) + m.top() + m.bottom();
}

QSize VeskFlowLayout::sizeHint() const {
    const auto m = contentsMargins();
    QSizeF s = measure(itemSizes(), std::nullopt, spacing_, lineSpacing_);
    return QSize(static_cast<int>(std::ceil(s.width())) + m.left() + m.right(),
                 static_cast<int>(std::ceil(s.height())) + m.top() + m.bottom());
}

QSize VeskFlowLayout::minimumSize() const {
    QSize s;
    // The largest single minimum, since at the narrowest width each item can sit alone on its row.
    for (auto* item : items_) s = s.expandedTo(item->minimumSize());
    const auto m = contentsMargins();
    return s + QSize(m.left() + m.right(), m.top() + m.bottom());
}

void VeskFlowLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    const QRectF bounds = contentsRect();
    std::vector<QLayoutItem*> visible;
    for (auto* item : items_)
        if (!item->isEmpty()) visible.push_back(item);
    const auto frames = place(itemSizes(), bounds, spacing_, lineSpacing_);
    for (size_t i = 0; i < visible.size(); ++i) visible[i]->setGeometry(frames[i].toAlignedRect());
}
