#include "StudioBottomOverlay.h"

#include "PostExportActionCard.h"
#include "StudioObserve.h"
#include "StudioViewModel.h"
#include "VeskAccessibility.h"
#include "VeskToastBanner.h"

#include <QApplication>
#include <QLayout>
#include <QPainter>
#include <QTimer>
#include <QVariantAnimation>
#include <QWidget>

#include <algorithm>

namespace {

// Carries one overlay (the card or the toast) in and out: while it moves it paints a
// still of its content at the animation's opacity, and at rest it shows the content
// itself. (A graphics effect would repaint the content inside other paints, which
// the frame surfaces' repaints must never meet.)
class OverlaySlide : public QWidget {
public:
    OverlaySlide(QWidget* content, QWidget* host) : QWidget(host), content_(content) {
        setAttribute(Qt::WA_TranslucentBackground);
        setAttribute(Qt::WA_NoSystemBackground);
        content->setParent(this);
        content->move(0, 0);
    }

    QWidget* content() const { return content_; }

    // Moves between `hidden` and `shown` (progress 0 to 1), fading with it; `done`
    // runs at the end.
    void animate(QPoint hidden, QPoint shown, double from, double to, int milliseconds, std::function<void()> done) {
        hidden_ = hidden;
        shown_ = shown;
        if (QLayout* layout = content_->layout()) layout->activate();
        still_ = content_->grab();
        content_->hide();
        auto* animation = new QVariantAnimation(this);
        animation->setDuration(milliseconds);
        animation->setEasingCurve(QEasingCurve::InOutQuad);
        animation->setStartValue(from);
        animation->setEndValue(to);
        connect(animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) { place(v.toDouble()); });
        connect(animation, &QVariantAnimation::finished, this, [this, done = std::move(done)] {
            still_ = QPixmap();
            if (done) done();
        });
        place(from);
        show();
        raise();
        animation->start(QAbstractAnimation::DeleteWhenStopped);
    }

    bool isMoving() const { return !still_.isNull(); }
    void settle(QPoint shown) {
        shown_ = shown;
        if (!isMoving()) move(shown);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        if (still_.isNull()) return;
        QPainter p(this);
        p.setOpacity(progress_);
        p.drawPixmap(0, 0, still_);
    }

private:
    void place(double progress) {
        progress_ = progress;
        move(hidden_ + (shown_ - hidden_) * progress);
        update();
    }

    QWidget* content_;
    QPixmap still_;
    QPoint hidden_, shown_;
    double progress_ = 0;
};

OverlaySlide* slideOf(QWidget* content) { return content ? static_cast<OverlaySlide*>(content->parentWidget()) : nullptr; }

} // namespace

StudioBottomOverlay::StudioBottomOverlay(StudioViewModel& viewModel, QWidget* host)
    : QObject(host), vm_(viewModel), host_(host) {
    studioObserve(this, [this] { refresh(); }, vm_.recentExportBanner, vm_.toastMessage, vm_.toastIsError,
                  vm_.toastSequence);
    // Sheets and popovers opening and closing move a showing toast with them.
    qApp->installEventFilter(this);
    refresh();
}

namespace {
constexpr const char* kShowsToastsProperty = "veskShowsToasts";
}

void StudioBottomOverlay::showsToasts(QWidget* popover) { popover->setProperty(kShowsToastsProperty, true); }

QWidget* StudioBottomOverlay::toastHost() const {
    // The studio's popover that the front pop-up belongs to (a combo box's list or a
    // menu opened from the popover keeps the toast in the popover), else the sheet over
    // the studio window.
    for (QWidget* popup = QApplication::activePopupWidget(); popup && popup->windowType() == Qt::Popup;
         popup = popup->parentWidget() ? popup->parentWidget()->window() : nullptr)
        if (popup->isVisible() && popup->property(kShowsToastsProperty).toBool()) return popup;
    if (QWidget* modal = QApplication::activeModalWidget(); modal && modal->isVisible() && modal != host_->window())
        return modal;
    return host_;
}

QWidget* StudioBottomOverlay::hostOf(const QWidget* content) const {
    const QWidget* slide = content ? content->parentWidget() : nullptr;
    return slide && slide->parentWidget() ? slide->parentWidget() : host_;
}

bool StudioBottomOverlay::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if ((type == QEvent::Show || type == QEvent::Hide) && toast_ && !followPending_) {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget && widget->isWindow() && widget != host_->window()) {
            // After the change has settled: a hiding popup is still the active one now.
            followPending_ = true;
            QTimer::singleShot(0, this, [this] {
                followPending_ = false;
                followFrontWindow();
            });
        }
    }
    return QObject::eventFilter(watched, event);
}

void StudioBottomOverlay::followFrontWindow() {
    if (!toast_) return;
    auto* slide = static_cast<QWidget*>(toast_->parentWidget());
    QWidget* front = toastHost();
    if (!slide || slide->parentWidget() == front) return;
    const bool moving = toast_->isHidden();   // still sliding in: it lands in the new place
    // Heard once, as it appeared: the bus does not hear it hide and show again.
    VeskAccessibility::moveQuietly(slide, [&] {
        slide->setParent(front);
        slide->show();
        slide->raise();
        if (!moving) toast_->show();
    });
    relayout();
}

QRect StudioBottomOverlay::targetGeometry(QWidget* widget, int bottomMargin) const {
    QWidget* host = hostOf(widget);
    if (host != host_) {
        // Over a sheet or popover: at its bottom, centred, inside its edges.
        QSize size = widget->sizeHint();
        size.setWidth(std::min(size.width(), std::max(100, host->width() - 16)));
        if (widget->hasHeightForWidth()) size.setHeight(widget->heightForWidth(size.width()));
        const int x = (host->width() - size.width()) / 2;
        const int y = host->height() - freeAreaMargin - size.height() + VeskToastBanner::kShadowMargin;
        return QRect(QPoint(x, y), size);
    }
    const int maxWidth = std::max(100, host_->width() - 80);
    const QRect area = freeArea_ ? freeArea_() : QRect();
    if (auto* card = qobject_cast<PostExportActionCard*>(widget)) {
        // Its capsule stays inside the free area: where one row is too wide, two.
        card->setStacked(false);
        if (area.isValid() && card->sizeHint().width() - 2 * PostExportActionCard::kShadowMargin > area.width())
            card->setStacked(true);
    }
    QSize size = widget->sizeHint();
    size.setWidth(std::min(size.width(), maxWidth));
    if (widget->hasHeightForWidth()) size.setHeight(widget->heightForWidth(size.width()));
    // The widgets carry a transparent margin for their shadow; the visible shape sits
    // that far inside.
    const int shadow = qobject_cast<PostExportActionCard*>(widget) ? PostExportActionCard::kShadowMargin
                                                                   : VeskToastBanner::kShadowMargin;
    if (area.isValid()) {
        // At the top of the free area: the call to action and the docks below stay free.
        const int x = std::clamp(area.center().x() + 1 - size.width() / 2, 0, std::max(0, host_->width() - size.width()));
        return QRect(QPoint(x, area.top() + freeAreaMargin - shadow), size);
    }
    const int x = (host_->width() - size.width()) / 2;
    const int y = host_->height() - bottomMargin - size.height() + shadow;
    return QRect(QPoint(x, y), size);
}

void StudioBottomOverlay::enter(QWidget* widget, int bottomMargin, int milliseconds) {
    QWidget* host = qobject_cast<PostExportActionCard*>(widget) ? host_ : toastHost();
    auto* slide = new OverlaySlide(widget, host);
    const QRect target = targetGeometry(widget, bottomMargin);
    widget->resize(target.size());
    slide->resize(target.size());
    widget->show();
    QPointer<QWidget> content = widget;
    slide->animate(QPoint(target.x(), host->height()), target.topLeft(), 0.0, 1.0, milliseconds, [content] {
        if (content) content->show();
    });
}

void StudioBottomOverlay::leave(QWidget* widget, int milliseconds) {
    OverlaySlide* slide = slideOf(widget);
    if (!slide) return;
    // Focus inside the leaving card goes where the person continues, not to the
    // window's first control.
    if (QWidget* focused = QApplication::focusWidget(); focused && widget->isAncestorOf(focused) && focusReturn_)
        if (QWidget* target = focusReturn_(); target && target->isVisible())
            target->setFocus(Qt::OtherFocusReason);
    widget->setProperty("veskLeaving", true);
    slide->animate(QPoint(slide->x(), slide->parentWidget()->height()), slide->pos(), 1.0, 0.0, milliseconds,
                   [slide] { slide->deleteLater(); });
}

void StudioBottomOverlay::refresh() {
    const auto& banner = vm_.recentExportBanner();
    const std::string bannerID = banner ? banner->id : std::string();
    if (bannerID != cardBannerID_) {
        leave(card_, cardMilliseconds);
        card_ = nullptr;
        cardBannerID_ = bannerID;
        if (banner) {
            card_ = new PostExportActionCard(vm_, *banner, host_);
            enter(card_, cardBottomMargin, cardMilliseconds);
        }
    }

    // The toast shows only while no card does.
    const std::optional<std::string> wanted = banner ? std::nullopt : vm_.toastMessage();
    const std::uint64_t sequence = vm_.toastSequence();
    const bool same = toast_ && wanted && toastText_ == wanted && toastSequence_ == sequence &&
                      toast_->isError() == vm_.toastIsError();
    if (same) return;
    if (!toast_ && !wanted) return;
    leave(toast_, toastMilliseconds);
    toast_ = nullptr;
    toastText_ = wanted;
    toastSequence_ = sequence;
    if (wanted) {
        toast_ = new VeskToastBanner(QString::fromStdString(*wanted), vm_.toastIsError(), host_);
        toast_->setAccessibleName(QString::fromStdString(*wanted));
        // Spoken as it appears, as a notice is.
        VeskAccessibility::markNotification(toast_);
        enter(toast_, toastBottomMargin, toastMilliseconds);
    }
}

void StudioBottomOverlay::relayout() {
    for (QWidget* content : {static_cast<QWidget*>(card_), static_cast<QWidget*>(toast_)}) {
        if (!content) continue;
        const QRect target = targetGeometry(content, content == card_ ? cardBottomMargin : toastBottomMargin);
        content->resize(target.size());
        OverlaySlide* slide = slideOf(content);
        if (!slide) continue;
        slide->resize(target.size());
        slide->settle(target.topLeft());
    }
}
