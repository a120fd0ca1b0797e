#pragma once

#include "VeskAppIdentity.h"
#include "VeskEmblemTone.h"

class QPainter;

// Shapes several emblems share, in the 100-unit emblem box (y down, centre 50,50).
namespace VeskFlatDraw {
void displayFrame(QPainter& painter, const VeskEmblemTone& tone);
void foldedSheet(QPainter& painter, const VeskEmblemTone& tone);
void splitShield(QPainter& painter, const VeskEmblemTone& tone);
} // namespace VeskFlatDraw

// The emblem groups. A dispatcher draws the rows of its own group and answers false,
// drawing nothing, for every other row.
namespace VeskEmblemArtworkProductivity {
bool draw(VeskAppIdentity identity, QPainter& painter, const VeskEmblemTone& tone);
}

namespace VeskEmblemArtworkMedia {
// The companion camera application's emblem: a camera aperture.
void drawVeskCam(QPainter& painter, const VeskEmblemTone& tone);
// True for rows of the media group (the studio's own row included).
bool contains(VeskAppIdentity identity);
} // namespace VeskEmblemArtworkMedia

namespace VeskEmblemArtworkSystemNet {
bool draw(VeskAppIdentity identity, QPainter& painter, const VeskEmblemTone& tone);
}
