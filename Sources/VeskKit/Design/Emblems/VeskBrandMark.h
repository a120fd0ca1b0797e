#pragma once

#include "VeskAppIdentity.h"

#include <QPointF>
#include <QWidget>

#include <array>
#include <optional>
#include <vector>

class QPainter;

// What the brand mark shows: a given identity's emblem, the running application's, or
// the maker's suite mark.
struct VeskBrandMarkStyle {
    enum class Kind { app, currentApp, brennarkSuite };
    Kind kind = Kind::currentApp;
    VeskAppIdentity identity = VeskAppIdentity::veskStudio;   // for Kind::app

    static VeskBrandMarkStyle app(VeskAppIdentity identity) { return {Kind::app, identity}; }
    static VeskBrandMarkStyle currentApp() { return {Kind::currentApp, VeskAppIdentity::veskStudio}; }
    static VeskBrandMarkStyle brennarkSuite() { return {Kind::brennarkSuite, VeskAppIdentity::veskStudio}; }
};

// The suite mark's outline: three eight-corner pieces in a 64-unit square.
namespace VeskBrandMarkGeometry {
constexpr double viewBoxSize = 64;
using Piece = std::array<QPointF, 8>;
const Piece& topRightPiece();
const Piece& leftPiece();
const Piece& bottomRightPiece();
const std::vector<Piece>& allPieces();
} // namespace VeskBrandMarkGeometry

// The small square logo beside an application's name.
class VeskBrandMark : public QWidget {
    Q_OBJECT
public:
    VeskBrandMark(double size, VeskBrandMarkStyle style, QWidget* parent = nullptr);

    // The identity whose emblem is shown, or none when the suite mark is drawn.
    std::optional<VeskAppIdentity> shownIdentity() const;

    // The suite mark over a width × height canvas (stretched when not square).
    static void drawSuiteMark(QPainter& painter, double width, double height);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double size_;
    VeskBrandMarkStyle style_;
};
