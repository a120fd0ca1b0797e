#pragma once

#include "VeskFeedbackService.h"
#include "VeskGlassButtonStyle.h"

#include <optional>
#include <string>

enum class VeskFeedbackButtonStyle { compactIcon, labeledPill };

// Opens the maker's web feedback form in the default browser. compactIcon: the
// symbol alone in a small fixed-size capsule (for headers); labeledPill: a glass
// button with the text "Send Feedback & Ideas".
class VeskFeedbackButton : public VeskGlassButtonStyle {
    Q_OBJECT
public:
    VeskFeedbackButton(std::string appName, VeskAppVersion version, VeskFeedbackKind kind, VeskLanguage language,
                       VeskFeedbackButtonStyle style, std::optional<std::string> baseURL = std::nullopt,
                       QWidget* parent = nullptr);

    VeskFeedbackButtonStyle style() const { return style_; }
    VeskFeedbackKind kind() const { return kind_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    static constexpr const char* symbolName = "bubble.left.and.exclamationmark.bubble.right";

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;

private:
    std::string appName_;
    VeskAppVersion version_;
    VeskFeedbackKind kind_;
    VeskLanguage language_;
    VeskFeedbackButtonStyle style_;
    std::optional<std::string> baseURL_;
};
