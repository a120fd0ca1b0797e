#pragma once

#include "VeskSuiteWidgetPresenters.h"

#include <QWidget>

#include <functional>

class QPushButton;
class QTimer;

// The memory utility's four-step offload as a banner: header row (spinner or seal,
// step badge, phase title, bytes, percent, Cancel or a close button), a progress bar
// clamped to the card, the detail line and the step grid (regular form only). The
// host rebuilds it with each newer record and decides what its buttons do.
class VeskOffloadProgressBanner : public QWidget {
    Q_OBJECT
public:
    VeskOffloadProgressBanner(VeskRAMOffloadLiveProgress progress, VeskLanguage language, bool compact,
                              std::function<void()> onCancel, std::function<void()> onDismiss, QWidget* parent = nullptr);

    void setProgress(VeskRAMOffloadLiveProgress progress);
    const VeskOffloadBannerModel& model() const { return model_; }
    QPushButton* cancelButton() const { return cancel_; }
    QPushButton* dismissButton() const { return dismiss_; }
    // The bar's filled rectangle as last drawn (tests).
    QRectF lastFillRect() const { return lastFill_; }
    QRectF lastTrackRect() const { return lastTrack_; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Metrics;
    Metrics metrics() const;
    void present();
    void placeButtons();
    int gridColumns(double width) const;

    VeskRAMOffloadLiveProgress progress_;
    VeskLanguage language_;
    bool compact_;
    std::function<void()> onCancel_, onDismiss_;
    VeskOffloadBannerModel model_;
    QPushButton* cancel_ = nullptr;
    QPushButton* dismiss_ = nullptr;
    QTimer* spin_ = nullptr;
    int spinAngle_ = 0;
    QRectF lastFill_, lastTrack_;
};
