/*
 * Lists the screens as a full frame plus the area left free for windows. When Qt reports one
 * screen or none but the X server reports several Xinerama heads, the heads are used instead.
 * screenAt and primary both build the list anew on each call.
 */
#include "VeskScreenLayout.h"

#include "VeskX11.h"

#include <QGuiApplication>
#include <QScreen>

namespace VeskScreenLayout {

std::vector<VeskScreen> screens() {
    std::vector<VeskScreen> out;
    const auto qtScreens = QGuiApplication::screens();
    if (qtScreens.size() <= 1) {
        const auto heads = VeskX11::xineramaHeads();
        if (heads.size() > 1) {
            const QRect work = VeskX11::workArea();
            for (const QRect& head : heads) {
                // A missing work area, or one that does not overlap the head, falls back to the
                // whole head.
                const QRect available = work.isValid() ? head.intersected(work) : head;
                out.push_back({head, available.isValid() ? available : head});
            }
            // The heads come in the order the X server reports them, with no primary placed first.
            return out;
        }
    }
    // The primary screen first: callers take the first entry as the main screen.
    QScreen* primaryScreen = QGuiApplication::primaryScreen();
    // Qt can report no primary screen; the list then holds only the other screens.
    if (primaryScreen) out.push_back({primaryScreen->geometry(), primaryScreen->availableGeometry()});
    for (QScreen* s : qtScreens)
        if (s != primaryScreen) out.push_back({s->geometry(), s->availableGeometry()});
    return out;
}

std::optional<VeskScreen> screenAt(const QPoint& point) {
    // The first frame that contains the point wins; a point outside every frame gives none.
    for (const auto& s : screens())
        if (s.frame.contains(point)) return s;
    return std::nullopt;
}

std::optional<VeskScreen> primary() {
    auto all = screens();
    if (all.empty()) return std::nullopt;
    return all.front();
}

} // namespace VeskScreenLayout
