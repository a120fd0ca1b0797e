#pragma once

#include "VeskSuiteWidgetPresenters.h"

#include <QPushButton>
#include <QWidget>

#include <functional>
#include <vector>

class VeskGlassButtonStyle;

// A one-line capsule for a window header: whether virtual memory is in use and how
// much. A click calls onTap, or else brings the memory utility forward (or starts it).
class VeskVirtualMemoryHeaderPill : public QPushButton {
    Q_OBJECT
public:
    VeskVirtualMemoryHeaderPill(VeskVirtualMemorySummary summary, VeskLanguage language, std::function<void()> onTap,
                                QWidget* parent = nullptr);
    void setSummary(VeskVirtualMemorySummary summary);
    const VeskVirtualMemoryPillModel& model() const { return model_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void present();
    VeskVirtualMemorySummary summary_;
    VeskLanguage language_;
    std::function<void()> onTap_;
    VeskVirtualMemoryPillModel model_;
};

// Physical and virtual memory at a glance, the memory utility's stores and frozen
// applications, and (when it is installed) its offload, thaw and Disk Lab commands.
class VeskVirtualMemoryGaugeCard : public QWidget {
    Q_OBJECT
public:
    VeskVirtualMemoryGaugeCard(VeskVirtualMemorySummary summary, VeskLanguage language, QColor accentColor,
                               VeskSuiteApp sourceApp, std::function<void(const std::string&)> onFeedback,
                               QWidget* parent = nullptr);
    void setSummary(VeskVirtualMemorySummary summary);
    const VeskVirtualMemoryCardModel& model() const { return model_; }
    QPushButton* button(const std::string& id) const;
    // True when the header stacks its title and buttons (narrow card).
    bool headerIsStacked() const { return stacked_; }
    int gaugeColumns() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Layout;
    Layout layoutFor(double width) const;
    void present();
    void placeButtons();

    VeskVirtualMemorySummary summary_;
    VeskLanguage language_;
    QColor accent_;
    VeskSuiteApp sourceApp_;
    std::function<void(const std::string&)> onFeedback_;
    VeskVirtualMemoryCardModel model_;
    std::vector<std::pair<std::string, VeskGlassButtonStyle*>> buttons_;
    bool stacked_ = false;
};
