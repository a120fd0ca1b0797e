#pragma once

#include "VeskSuiteWidgetPresenters.h"

#include <QPushButton>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>

class QHBoxLayout;
class QScrollArea;

// One-click commands to the sibling utilities (memory utility, process manager,
// system monitor), each chip sending one suite command and reporting the outcome
// through onFeedback as a short text in the strip's language. Draws nothing and takes
// no room unless a sibling other than the host is installed. The host passes newer
// records through setInputs; installation is checked again on every rebuild (cached
// for one event-loop turn).
class VeskSuiteQuickActionsStrip : public QWidget {
    Q_OBJECT
public:
    VeskSuiteQuickActionsStrip(VeskSuiteApp currentApp, std::optional<VeskVirtualMemorySummary> vmSummary,
                               std::optional<VeskKillLiveStatus> killStatus, VeskLanguage language, bool compact,
                               std::function<void(const std::string&)> onFeedback, QWidget* parent = nullptr);

    void setInputs(std::optional<VeskVirtualMemorySummary> vmSummary, std::optional<VeskKillLiveStatus> killStatus);
    void setLanguage(VeskLanguage language);
    // Re-reads installation and rebuilds the chips.
    void rebuild();

    const VeskSuiteStripModel& model() const { return model_; }
    // The chip with a model id ("smartOffload", "killFrozen", ...), or null.
    QPushButton* chip(const std::string& id) const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void press(const VeskSuiteChipModel& chip);

    VeskSuiteApp currentApp_;
    std::optional<VeskVirtualMemorySummary> vm_;
    std::optional<VeskKillLiveStatus> kill_;
    VeskLanguage language_;
    bool compact_;
    std::function<void(const std::string&)> onFeedback_;
    VeskSuiteStripModel model_;
    QScrollArea* scroll_ = nullptr;
    QWidget* row_ = nullptr;
    QHBoxLayout* rowLayout_ = nullptr;
};

// One chip: a capsule of the chip's tint with its symbol and title.
class VeskSuiteChip : public QPushButton {
    Q_OBJECT
public:
    VeskSuiteChip(const VeskSuiteChipModel& model, bool compact, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    const std::string& id() const { return id_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::string id_;
    QString symbol_;
    QColor tint_;
    bool emphasized_;
    bool compact_;
};
