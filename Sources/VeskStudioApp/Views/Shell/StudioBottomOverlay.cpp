#include "StudioBottomOverlay.h"

#include "PostExportActionCard.h"
#include "StudioObserve.h"
#include "StudioViewModel.h"
#include "VeskToastBanner.h"

#include <QGraphicsOpacityEffect>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QWidget>

#include <algorithm>

StudioBottomOverlay::StudioBottomOverlay(StudioViewModel& viewModel, QWidget* host)
    : QObject(host), vm_(viewModel), host_(host) {
    studioObserve(this, [this] { refresh(); }, vm_.recentExportBanner, vm_.toastMessage, vm_.toastIsError,
                  vm_.toastSequence);
    refresh();
}

QRect StudioBottomOverlay::targetGeometry(QWidget* widget, int bottomMargin) const {
    const int maxWidth = std::max(100, host_->width() - 80);
    QSize size = widget->sizeHint();
    size.setWidth(std::min(size.width(), maxWidth));
    if (widget->hasHeightForWidth()) size.setHeight(widget->heightForWidth(size.width()));
    // The widgets carry a transparent margin for their shadow; the visible shape sits
    // that far inside.
    const int shadow = qobject_cast<PostExportActionCard*>(widget) ? PostExportActionCard::kShadowMargin
                                                                   : VeskToastBanner::kShadowMargin;
    const int x = (host_->width() - size.width()) / 2;
    const int y = host_->height() - bottomMargin - size.height() + shadow;
    return QRect(QPoint(x, y), size);
}

void StudioBottomOverlay::enter(QWidget* widget, int bottomMargin, int milliseconds) {
    const QRect target = targetGeometry(widget, bottomMargin);
    widget->setGeometry(target.translated(0, host_->height() - target.top()));
    auto* opacity = new QGraphicsOpacityEffect(widget);
    opacity->setOpacity(0);
    widget->setGraphicsEffect(opacity);
    widget->show();
    widget->raise();
    auto* group = new QParallelAnimationGroup(widget);
    auto* move = new QPropertyAnimation(widget, "pos", group);
    move->setDuration(milliseconds);
    move->setEasingCurve(QEasingCurve::InOutQuad);
    move->setEndValue(target.topLeft());
    auto* fade = new QPropertyAnimation(opacity, "opacity", group);
    fade->setDuration(milliseconds);
    fade->setEasingCurve(QEasingCurve::InOutQuad);
    fade->setEndValue(1.0);
    // Fully opaque at rest: drop the effect so the widget paints directly.
    connect(group, &QAbstractAnimation::finished, widget, [widget] { widget->setGraphicsEffect(nullptr); });
    group->start(QAbstractAnimation::DeleteWhenStopped);
}

void StudioBottomOverlay::leave(QWidget* widget, int milliseconds) {
    if (!widget) return;
    widget->setProperty("veskLeaving", true);
    auto* opacity = new QGraphicsOpacityEffect(widget);
    opacity->setOpacity(1);
    widget->setGraphicsEffect(opacity);
    auto* group = new QParallelAnimationGroup(widget);
    auto* move = new QPropertyAnimation(widget, "pos", group);
    move->setDuration(milliseconds);
    move->setEasingCurve(QEasingCurve::InOutQuad);
    move->setEndValue(QPoint(widget->x(), host_->height()));
    auto* fade = new QPropertyAnimation(opacity, "opacity", group);
    fade->setDuration(milliseconds);
    fade->setEasingCurve(QEasingCurve::InOutQuad);
    fade->setEndValue(0.0);
    connect(group, &QAbstractAnimation::finished, widget, &QObject::deleteLater);
    group->start(QAbstractAnimation::DeleteWhenStopped);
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
        enter(toast_, toastBottomMargin, toastMilliseconds);
    }
}

void StudioBottomOverlay::relayout() {
    if (card_) card_->setGeometry(targetGeometry(card_, cardBottomMargin));
    if (toast_) toast_->setGeometry(targetGeometry(toast_, toastBottomMargin));
}
