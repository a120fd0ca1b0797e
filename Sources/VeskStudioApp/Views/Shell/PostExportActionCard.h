#pragma once

#include "RecentExportBannerInfo.h"

#include <QWidget>

class QAbstractButton;
class QLabel;
class StudioSymbolLabel;
class StudioViewModel;

// The card shown after a recording or a replay clip was saved: what was saved and
// the next steps (play, show in the folder, copy its chapters, open in the
// converter, dismiss). One card per banner; the shell replaces it for a new one.
class PostExportActionCard : public QWidget {
    Q_OBJECT
public:
    PostExportActionCard(StudioViewModel& viewModel, RecentExportBannerInfo banner, QWidget* parent = nullptr);

    const RecentExportBannerInfo& banner() const { return banner_; }
    // By accessible name, for tests; null when the card has no such button.
    QAbstractButton* button(const QString& accessibleName) const;

    // Two rows (the title and file over the buttons) instead of one, for a narrow place.
    void setStacked(bool stacked);
    bool isStacked() const { return stacked_; }

    // Room left around the capsule for its shadow.
    static constexpr int kShadowMargin = 24;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void retitle();
    void arrange();

    StudioViewModel& vm_;
    RecentExportBannerInfo banner_;
    bool stacked_ = false;
    QWidget* icon_ = nullptr;
    StudioSymbolLabel* title_ = nullptr;
    QLabel* fileName_ = nullptr;
    QAbstractButton* play_ = nullptr;
    QAbstractButton* reveal_ = nullptr;
    QAbstractButton* chapters_ = nullptr;
    QAbstractButton* convert_ = nullptr;
    QAbstractButton* dismiss_ = nullptr;
};
