#pragma once

#include "PostExportActionCard.h"
#include "VeskToastBanner.h"

#include <QObject>
#include <QPointer>
#include <QRect>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

class QWidget;
class StudioViewModel;

// The shell's bottom overlay: the post-export card while a banner is set, else the
// toast while one is set, else nothing. Each enters from the bottom edge while
// fading in and leaves the same way (card 0.22 s, toast 0.18 s, ease in-out); a new
// banner or toast replaces the one shown with the same motion. The card has
// precedence: a toast raised while the card shows appears when the card goes, if it
// is still set then. A toast shows where the person is looking: over an open sheet
// or popover (at its bottom) while one is open, else in the studio window; it moves
// when one opens or closes while it shows. Screen readers hear it as a notification,
// once: not again when it moves.
class StudioBottomOverlay : public QObject {
    Q_OBJECT
public:
    StudioBottomOverlay(StudioViewModel& viewModel, QWidget* host);

    // What is shown (or entering) now; null when nothing of that kind is.
    PostExportActionCard* shownCard() const { return card_; }
    VeskToastBanner* shownToast() const { return toast_; }

    // Places the shown widgets again after the host changed size.
    void relayout();

    // Marks a pop-up window as one of the studio's popovers, which a toast shows over
    // while it is open. Other pop-ups (a combo box's list, a menu) are not followed.
    static void showsToasts(QWidget* popover);

    // Where an overlay may lie without hiding a control (the stage's picture, in host
    // coordinates): it is centred on that area, at its top, so the call to action,
    // the docks and the action deck stay usable. Without one, the host's bottom centre.
    void setFreeArea(std::function<QRect()> area) { freeArea_ = std::move(area); }
    // Where the keyboard focus goes when the card leaves while it has it (the record
    // control), instead of wherever the window's chain starts.
    void setFocusReturn(std::function<QWidget*()> target) { focusReturn_ = std::move(target); }
    static constexpr int freeAreaMargin = 16;

    static constexpr int cardBottomMargin = 40;
    static constexpr int toastBottomMargin = 34;
    static constexpr int cardMilliseconds = 220;
    static constexpr int toastMilliseconds = 180;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();
    // Where a toast goes now: the studio's open popover or sheet in front, else the
    // host.
    QWidget* toastHost() const;
    // The widget a shown card or toast lies in.
    QWidget* hostOf(const QWidget* content) const;
    QRect targetGeometry(QWidget* widget, int bottomMargin) const;
    void enter(QWidget* widget, int bottomMargin, int milliseconds);
    void leave(QWidget* widget, int milliseconds);
    // Moves a showing toast to the window now in front (a sheet opened or closed).
    void followFrontWindow();

    StudioViewModel& vm_;
    QWidget* host_;
    QPointer<PostExportActionCard> card_;
    QPointer<VeskToastBanner> toast_;
    std::string cardBannerID_;
    std::uint64_t toastSequence_ = 0;
    std::optional<std::string> toastText_;
    std::function<QRect()> freeArea_;
    std::function<QWidget*()> focusReturn_;
    bool followPending_ = false;
};
