#pragma once

#include <QWidget>

class VeskUnifiedHeaderBar;
class VeskVersionBadgeButton;

// The main window "studio": frameless (our own header draws the window controls),
// 1440×880 by default, never smaller than 1240×760, on the studio's dark ground.
class StudioMainWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int defaultWidth = 1440;
    static constexpr int defaultHeight = 880;
    static constexpr int minimumContentWidth = 1240;
    static constexpr int minimumContentHeight = 760;

    explicit StudioMainWindow(QWidget* parent = nullptr);

    // The top header: window controls, drag area, version badge and feedback button.
    VeskUnifiedHeaderBar* header() const { return header_; }
    VeskVersionBadgeButton* versionBadge() const { return versionBadge_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    VeskUnifiedHeaderBar* header_;
    VeskVersionBadgeButton* versionBadge_;
};
