#pragma once

#include "FloatingWindowsPresenter.h"
#include "TeleprompterSettings.h"

#include <QFont>
#include "VeskFloatingPanel.h"

#include <QObject>
#include <QPointer>
#include <QTextLayout>
#include <QWidget>

#include <memory>
#include <vector>

class FloatingPlainButton;
class FloatingText;
class QHBoxLayout;
class StudioViewModel;


// The script text of the teleprompter window: laid out once per text, font and width,
// then only moved. A tick paints the few lines inside the area at the new offset.
class PrompterScriptView : public QWidget {
    Q_OBJECT
public:
    static constexpr double sideInset = 20;
    static constexpr double topInset = 26;
    // How far the text fades in at the top edge and out at the bottom edge.
    static constexpr double fadeHeight = 22;
    static constexpr double lineSpacing = 6;

    explicit PrompterScriptView(QWidget* parent = nullptr);
    void setScript(const QString& body);
    void setFontSize(double points);
    // Points the text has moved up.
    void setOffset(double offset);
    double offset() const { return offset_; }

    // Where line `index` starts (its top) before the offset, once laid out; the
    // number of lines; how many layouts were made (tests: moving makes none).
    double lineTop(std::size_t index);
    std::size_t lineCount();
    int layoutCount() const { return layoutCount_; }
    // The lines a paint at the current offset draws.
    std::pair<std::size_t, std::size_t> visibleLines();

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    void ensureLayout();

    QString body_;
    double fontSize_ = 24;
    double offset_ = 0;
    std::unique_ptr<QTextLayout> layout_;
    std::vector<double> lineTops_;
    double laidOutWidth_ = -1;
    int layoutCount_ = 0;
};

// The window's content: the header (state, title, badge, pace and the five buttons),
// a divider and the script. It reads the controller's fields; its buttons call the
// controller's teleprompter operations.
class FloatingNotchPrompterView : public QWidget {
    Q_OBJECT
public:
    explicit FloatingNotchPrompterView(StudioViewModel& viewModel, QWidget* parent = nullptr);

    PrompterScriptView* scriptView() const { return script_; }
    FloatingPlainButton* button(FloatingWindowsPresenter::PrompterAction action) const;
    QString titleText() const;
    QString paceText() const;
    QString badgeText() const;
    bool isBadgeShown() const;
    // Whether the pace shows whole (never cut, whatever the width).
    bool isPaceWhole() const;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    void refreshHeader();
    // The badge gives way first when the window is too narrow for the whole header.
    void fitHeader();
    void refreshScript();
    void refreshOffset();

    StudioViewModel& vm_;
    QWidget* dot_ = nullptr;
    FloatingText* titleLabel_ = nullptr;
    FloatingText* badgeLabel_ = nullptr;
    FloatingText* paceLabel_ = nullptr;
    QHBoxLayout* header_ = nullptr;
    std::vector<std::pair<FloatingWindowsPresenter::PrompterAction, FloatingPlainButton*>> buttons_;
    PrompterScriptView* script_ = nullptr;
    double opacity_ = 0.88;
};

// The teleprompter window: made on the first show; every show applies the size from
// the settings (held to 240...2000 × 80...1200) and puts it back at the top centre of
// the primary screen. Follows the controller's isNotchPrompterVisible. ("Notch" is
// the top of the screen here: the prompter sits under the top edge, near the camera.)
class FloatingNotchPrompterController : public QObject {
    Q_OBJECT
public:
    explicit FloatingNotchPrompterController(StudioViewModel& viewModel, QObject* parent = nullptr);
    ~FloatingNotchPrompterController() override;

    void show(const TeleprompterSettings& settings);
    void hide();

    VeskDraggableFloatingPanel* panel() const { return panel_; }
    FloatingNotchPrompterView* view() const { return view_; }

private:
    StudioViewModel& vm_;
    QPointer<VeskDraggableFloatingPanel> panel_;
    QPointer<FloatingNotchPrompterView> view_;
};
