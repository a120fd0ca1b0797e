#pragma once

#include "VeskAppLogger.h"
#include "VeskAppVersion.h"
#include "VeskLanguage.h"
#include "VeskProductPalette.h"

#include <QAbstractButton>
#include <QDialog>
#include <QPointer>
#include <QWidget>

#include "VeskVersionAndLogsView.h"

#include <string>

class QDialog;
class VeskFeedbackButton;
class VeskVersionAndLogsView;
class VeskVersionBadge;

// The version capsule of a window header as a plain button that opens the version
// and logs sheet, optionally followed by the compact feedback button.
class VeskVersionBadgeButton : public QWidget {
    Q_OBJECT
public:
    // With no logger the registry's logger for appName is used.
    VeskVersionBadgeButton(std::string appName, VeskAppVersion version, VeskAppLogger* logger,
                           VeskProductPalette palette, VeskLanguage language, bool showBuild,
                           bool showFeedbackButton, QWidget* parent = nullptr);

    QAbstractButton* badgeButton() const { return badgeButton_; }
    VeskVersionBadge* badge() const { return badge_; }
    VeskFeedbackButton* feedbackButton() const { return feedback_; }
    VeskAppLogger& logger() const { return logger_; }

    bool isPresented() const { return sheet_ != nullptr; }
    // The open sheet and its content, while presented.
    QDialog* sheet() const { return sheet_; }
    VeskVersionAndLogsView* sheetContent() const { return content_; }

    void present();
    void dismiss();

    static constexpr int sheetMinimumWidth = 720;
    static constexpr int sheetMinimumHeight = 560;

private:
    std::string appName_;
    VeskAppVersion version_;
    VeskAppLogger& logger_;
    VeskProductPalette palette_;
    VeskLanguage language_;
    QAbstractButton* badgeButton_;
    VeskVersionBadge* badge_;
    VeskFeedbackButton* feedback_ = nullptr;
    QPointer<QDialog> sheet_;
    QPointer<VeskVersionAndLogsView> content_;
};
