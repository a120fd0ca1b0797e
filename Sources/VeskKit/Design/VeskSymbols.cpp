/*
 * Turns the symbol names kept in the app's data into Material Icons ligature words and draws them
 * with that icon font. A name is looked up in one static table, with "help_outline" for unknown
 * names. The resulting word is drawn as text in the icon font, which shows it as a single glyph.
 * The font family is registered once on first use and reused after that. `draw` paints into any
 * painter, and `image` builds a transparent square bitmap and paints the symbol into it through
 * `draw`, so both paths share the same lookup, font and tinting.
 */
#include "VeskSymbols.h"

#include "VeskFonts.h"

#include <QFontDatabase>
#include <QHash>
#include <QPainter>

#include <mutex>

namespace {

// Symbol name -> Material Icons ligature. Extend here when a view needs a new symbol.
const QHash<QString, QString>& table() {
    // Built once on first call as a function-local static, so every lookup shares this one hash.
    // Keys are the symbol names stored in data and views; values are the ligature words the icon
    // font turns into glyphs. A key that is missing here is drawn as the question-mark glyph, not
    // as blank text.
    static const QHash<QString, QString> t = {
        {"checkmark.circle.fill", "check_circle"},
        {"checkmark", "check"},
        {"exclamationmark.triangle.fill", "warning"},
        {"exclamationmark.circle.fill", "error"},
        {"xmark", "close"},
        {"xmark.circle.fill", "cancel"},
        {"globe", "language"},
        {"play.fill", "play_arrow"},
        {"pause.fill", "pause"},
        {"stop.fill", "stop"},
        {"record.circle", "fiber_manual_record"},
        {"record.circle.fill", "fiber_manual_record"},
        {"play.tv.fill", "live_tv"},
        {"dot.radiowaves.left.and.right", "sensors"},
        {"mic.fill", "mic"},
        {"mic.slash.fill", "mic_off"},
        {"speaker.wave.2.fill", "volume_up"},
        {"speaker.slash.fill", "volume_off"},
        {"video.fill", "videocam"},
        {"video.slash.fill", "videocam_off"},
        {"camera.fill", "photo_camera"},
        {"display", "desktop_windows"},
        {"macwindow", "web_asset"},
        {"rectangle.on.rectangle", "filter_none"},
        {"photo", "image"},
        {"text.below.photo", "subtitles"},
        {"textformat", "text_fields"},
        {"timer", "timer"},
        {"gauge", "speed"},
        {"keyboard", "keyboard"},
        {"paintpalette.fill", "palette"},
        {"pencil.tip", "edit"},
        {"scribble", "gesture"},
        {"arrow.up.right", "north_east"},
        {"square.dashed", "crop_free"},
        {"number.circle.fill", "looks_one"},
        {"cursorarrow.rays", "ads_click"},
        {"wand.and.stars", "auto_fix_high"},
        {"gearshape.fill", "settings"},
        {"gearshape", "settings"},
        {"folder.fill", "folder"},
        {"trash", "delete"},
        {"trash.fill", "delete"},
        {"doc.on.doc", "content_copy"},
        {"square.and.arrow.up", "ios_share"},
        {"arrow.clockwise", "refresh"},
        {"arrow.uturn.backward", "undo"},
        {"arrow.uturn.forward", "redo"},
        {"bookmark.fill", "bookmark"},
        {"flag.fill", "flag"},
        {"bell.fill", "notifications"},
        {"star.fill", "star"},
        {"heart.fill", "favorite"},
        {"bolt.fill", "bolt"},
        {"sparkles", "auto_awesome"},
        {"person.fill", "person"},
        {"person.2.fill", "group"},
        {"iphone", "smartphone"},
        {"qrcode", "qr_code"},
        {"link", "link"},
        {"lock.fill", "lock"},
        {"lock.open.fill", "lock_open"},
        {"eye", "visibility"},
        {"eye.slash", "visibility_off"},
        {"info.circle", "info"},
        {"questionmark.circle", "help_outline"},
        {"plus", "add"},
        {"minus", "remove"},
        {"ellipsis", "more_horiz"},
        {"chevron.down", "expand_more"},
        {"chevron.up", "expand_less"},
        {"chevron.left", "chevron_left"},
        {"chevron.right", "chevron_right"},
        {"square.grid.2x2", "grid_view"},
        {"rectangle.3.group", "view_quilt"},
        {"film", "movie"},
        {"film.stack", "video_library"},
        {"graduationcap.fill", "school"},
        {"gamecontroller.fill", "sports_esports"},
        {"music.note", "music_note"},
        {"hand.thumbsup.fill", "thumb_up"},
        {"party.popper.fill", "celebration"},
        {"cpu", "memory"},
        {"memorychip", "memory"},
        {"square.grid.2x2.fill", "grid_view"},
        {"externaldrive.badge.timemachine", "settings_backup_restore"},
        {"xmark.octagon.fill", "dangerous"},
        {"bolt.circle.fill", "offline_bolt"},
        {"chart.bar.xaxis", "bar_chart"},
        {"rectangle.inset.topright.filled", "picture_in_picture"},
        {"thermometer.medium", "device_thermostat"},
        {"circle", "radio_button_unchecked"},
        {"thermometer", "thermostat"},
        {"wifi", "wifi"},
        {"antenna.radiowaves.left.and.right", "cell_tower"},
        {"envelope.fill", "mail"},
        {"bubble.left.fill", "chat_bubble"},
        {"square.and.pencil", "edit_note"},
        {"ladybug.fill", "bug_report"},
        {"lightbulb.fill", "lightbulb"},
        {"scope", "center_focus_strong"},
        {"viewfinder", "center_focus_weak"},
        {"sun.max.fill", "wb_sunny"},
        {"moon.fill", "dark_mode"},
        {"circle.lefthalf.filled", "contrast"},
        {"camera.filters", "filter"},
        {"person.crop.rectangle", "portrait"},
        {"rectangle.inset.filled", "picture_in_picture"},
        {"slider.horizontal.3", "tune"},
        {"list.bullet", "list"},
        {"doc.text", "description"},
        {"text.alignleft", "format_align_left"},
        {"bubble.left.and.exclamationmark.bubble.right", "feedback"},
        {"bubble.left.and.bubble.right.fill", "forum"},
        {"photo.on.rectangle.angled", "photo_library"},
        {"doc.on.clipboard", "content_paste"},
        {"plus.circle", "add_circle_outline"},
        {"safari", "explore"},
        {"checkmark.seal.fill", "verified"},
        {"tag.fill", "local_offer"},
        {"clock.arrow.circlepath", "history"},
        {"doc.text.magnifyingglass", "find_in_page"},
        {"folder", "folder_open"},
        // The studio shell, docks and tray.
        {"sparkles.tv.fill", "auto_awesome_motion"},
        {"capsule.portrait.tophalf.filled", "picture_in_picture_alt"},
        {"rectangle.split.2x1", "vertical_split"},
        {"rectangle.stack.fill", "view_carousel"},
        {"faceid", "face"},
        {"aqi.medium", "blur_on"},
        {"circle.square", "crop_square"},
        {"checkerboard.rectangle", "texture"},
        {"plus.magnifyingglass", "zoom_in"},
        {"pencil.tip.crop.circle", "draw"},
        {"text.viewfinder", "subtitles"},
        // Floating windows: teleprompter controls and drawing tools.
        {"minus.circle", "remove_circle_outline"},
        {"backward.end.fill", "skip_previous"},
        {"arrow.up.right.circle.fill", "north_east"},
        {"rectangle.dashed", "highlight_alt"},
        {"1.circle.fill", "looks_one"},
        {"flashlight.on.fill", "flashlight_on"},
        {"waveform.badge.magnifyingglass", "graphic_eq"},
        {"bolt.circle", "offline_bolt"},
        {"bolt.circle.fill", "offline_bolt"},
        {"mic.badge.plus", "mic_external_on"},
        {"waveform.circle.fill", "equalizer"},
        {"square.3.layers.3d", "layers"},
        {"sparkles.rectangle.stack", "auto_awesome"},
        {"camera.aperture", "camera"},
        {"photo.on.rectangle", "photo_library"},
        {"person.text.rectangle", "badge"},
        {"textformat.alt", "title"},
        {"gauge.with.dots.needle.67percent", "speed"},
        {"lock.open", "lock_open"},
        {"eye.fill", "visibility"},
        {"arrow.up", "arrow_upward"},
        {"arrow.down", "arrow_downward"},
        {"speedometer", "speed"},
        {"aspectratio", "aspect_ratio"},
        {"thermometer.medium", "thermostat"},
        {"bolt.shield.fill", "shield"},
        {"internaldrive", "storage"},
        {"list.bullet.rectangle", "format_list_bulleted"},
        {"arrow.triangle.2.circlepath", "sync"},
        // Scene pack and sound pad symbols.
        {"display.and.arrow.down", "present_to_all"},
        {"person.crop.rectangle.fill", "co_present"},
        {"rectangle.split.2x1.fill", "vertical_split"},
        {"cup.and.saucer.fill", "coffee"},
        {"iphone.gen3", "phone_iphone"},
        {"trophy.fill", "emoji_events"},
        {"megaphone.fill", "campaign"},
        {"wind", "air"},
        // The sheets and the camera popover.
        {"film.fill", "movie"},
        {"arrow.counterclockwise", "restart_alt"},
        {"playpause.fill", "play_circle"},
        {"backward.end.fill", "skip_previous"},
        {"arrow.down.circle.fill", "arrow_circle_down"},
        {"arrow.up.circle.fill", "arrow_circle_up"},
        {"iphone.radiowaves.left.and.right", "phonelink_ring"},
        {"lock.shield", "security"},
        {"waveform", "graphic_eq"},
        // The canvas stage and the inspector.
        {"mic", "mic_none"},
        {"scribble.variable", "brush"},
        {"arrow.up.right.circle.fill", "north_east"},
        {"rectangle.dashed", "highlight_alt"},
        {"1.circle.fill", "looks_one"},
        {"flashlight.on.fill", "flashlight_on"},
        {"tv", "tv"},
        {"arrow.right.circle.fill", "arrow_circle_right"},
        {"rectangle", "crop_din"},
        {"rectangle.roundedtop", "rounded_corner"},
        {"app", "crop_square"},
        {"hexagon", "hexagon"},
        {"capsule.portrait", "crop_portrait"},
        {"aqi.low", "blur_linear"},
        {"light.recessed", "wb_incandescent"},
        {"arrow.left.and.right.righttriangle.left.righttriangle.right", "flip"},
        {"lock", "lock"},
        {"shadow", "tonality"},
        {"plus.square.on.square", "library_add"},
        {"arrow.up.left.and.arrow.down.right", "open_in_full"},
        {"align.horizontal.center", "align_horizontal_center"},
        {"square.3.layers.3d.top.filled", "flip_to_front"},
        {"square.3.layers.3d.bottom.filled", "flip_to_back"},
        {"slider.vertical.3", "tune"},
        {"photo.badge.plus", "add_photo_alternate"},
        {"arrow.down.circle", "arrow_circle_down"},
        {"arrow.up.circle", "arrow_circle_up"},
        {"arrow.up.forward.app", "launch"},
        {"slider.horizontal.below.rectangle", "video_settings"},
        {"questionmark.bubble.fill", "live_help"},
        {"plus.circle.fill", "add_circle"},
        {"flag.checkered", "sports_score"},
    };
    // Returned by reference: callers read the static table directly and never copy it.
    return t;
}

// Resolves the family name to hand to QFont. The result is cached in a static, so the font file is
// registered with the font database at most once per process.
QString fontFamily() {
    // The lambda runs only on the first call; C++ initialises the function-local static once, even
    // when several threads reach it together.
    static QString family = [] {
        const char* path = "/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf";
        // addApplicationFont returns -1 when the file is missing or cannot be loaded. The family
        // list is then left empty instead of being queried with a bad id.
        int id = QFontDatabase::addApplicationFont(QString::fromLatin1(path));
        auto families = id >= 0 ? QFontDatabase::applicationFontFamilies(id) : QStringList();
        // When the file did not load or reports no family, the family is requested by name. That
        // still works if an installed system font of that name exists. Otherwise QFont falls back
        // to another font, and the ligature words would appear as plain letters.
        return families.isEmpty() ? QStringLiteral("Material Icons") : families.front();
    }();
    return family;
}

} // namespace

namespace VeskSymbols {

// Lookup through QHash::value with a default value, so an unknown or empty name yields
// "help_outline" rather than an empty string.
QString materialName(const QString& symbolName) {
    return table().value(symbolName, QStringLiteral("help_outline"));
}

// Lets callers tell a real mapping apart from the "help_outline" fallback that materialName gives
// for unknown names.
bool isKnown(const QString& symbolName) { return table().contains(symbolName); }

// Design points are used directly as a pixel size, rounded half up and clamped to at least 1 px.
// For example, 13.4 gives 13, 13.5 gives 14, and 0.2 gives 1. The clamp keeps tiny or zero sizes
// from producing a pixel size of 0 or below.
QFont font(double points) {
    QFont f(fontFamily());
    f.setPixelSize(std::max(1, static_cast<int>(points + 0.5)));
    return f;
}

// Saves and later restores the painter state, so the icon font and tint pen do not leak into
// whatever the caller draws next. The ligature word is centred in `rect`, and the font renders it
// as one glyph coloured by the pen.
void draw(QPainter& painter, const QString& symbolName, const QRectF& rect, double points, const QColor& color) {
    painter.save();
    painter.setFont(font(points));
    painter.setPen(color);
    painter.drawText(rect, Qt::AlignCenter, materialName(symbolName));
    painter.restore();
}

// The bitmap side is points times the device pixel ratio, rounded and at least 1 px. For example,
// 16 pt at ratio 2.0 gives a 32×32 image, and 16 pt at 1.5 gives 24×24.
QImage image(const QString& symbolName, double points, const QColor& color, double devicePixelRatio) {
    const int side = std::max(1, static_cast<int>(points * devicePixelRatio + 0.5));
    QImage img(side, side, QImage::Format_ARGB32_Premultiplied);
    // A freshly constructed QImage holds undefined pixels, so it is cleared to transparent first.
    // Only the glyph is visible when the image is composited.
    img.fill(Qt::transparent);
    // With the ratio set on the image, the painter works in points. The rect 0…points then covers
    // the whole side×side bitmap and is drawn at full device resolution.
    img.setDevicePixelRatio(devicePixelRatio);
    QPainter p(&img);
    p.setRenderHint(QPainter::TextAntialiasing);
    draw(p, symbolName, QRectF(0, 0, points, points), points, color);
    return img;
}

} // namespace VeskSymbols
