#pragma once

#include "VeskFeedbackService.h"
#include "VeskProductPalette.h"

#include <QWidget>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;
class VeskGlassCard;

// The in-application feedback composer: kind, contact e-mail, optional name, short
// title, details and up to five screenshots (clipboard or files), sent through
// VeskFeedbackService; a receipt with the reference code replaces the form after a
// successful upload. Without a close action there is no close button, no "Done"
// and Escape does nothing.
class VeskFeedbackSheet : public QWidget {
    Q_OBJECT
public:
    VeskFeedbackSheet(std::string appName, VeskAppVersion version, VeskProductPalette palette, VeskLanguage language,
                      std::optional<std::string> baseURL, std::function<void()> onClose, QWidget* parent = nullptr);

    // State, as the form shows it.
    VeskFeedbackKind kind() const { return kind_; }
    const std::vector<VeskFeedbackScreenshot>& screenshots() const { return screenshots_; }
    bool isSubmitting() const { return isSubmitting_; }
    const std::optional<std::string>& errorMessage() const { return errorMessage_; }
    const std::optional<std::string>& statusHint() const { return statusHint_; }
    const std::optional<VeskFeedbackReceipt>& receipt() const { return receipt_; }

    // Actions behind the controls.
    void chooseKind(VeskFeedbackKind kind);
    void pasteFromClipboard();
    void pickScreenshotsFromDisk();
    // The files the picker returned, in its order.
    void addScreenshotFiles(const std::vector<std::filesystem::path>& files);
    void removeScreenshot(const std::string& id);
    void submitFeedback();
    void openInBrowser();
    void startOver();

    // The media type from a file's extension (any letter case); PNG for the rest.
    static std::string mimeTypeForPath(const std::filesystem::path& path);

    QLineEdit* emailField() const { return email_; }
    QLineEdit* nameField() const { return name_; }
    QLineEdit* subjectField() const { return subject_; }
    QPlainTextEdit* messageEditor() const { return message_; }
    QPushButton* sendButton() const { return send_; }

signals:
    void stateChanged();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();
    void rebuildThumbnails();
    void rebuildReceipt();
    QString t(const std::string& en, const std::string& tr) const;

    std::string appName_;
    VeskAppVersion version_;
    VeskProductPalette palette_;
    VeskLanguage language_;
    std::optional<std::string> baseURL_;
    std::function<void()> onClose_;

    VeskFeedbackKind kind_ = VeskFeedbackKind::feature;
    std::vector<VeskFeedbackScreenshot> screenshots_;
    bool isSubmitting_ = false;
    std::optional<std::string> errorMessage_;
    std::optional<std::string> statusHint_;
    std::optional<VeskFeedbackReceipt> receipt_;

    QWidget* composer_ = nullptr;
    VeskGlassCard* receiptCard_ = nullptr;
    std::vector<QPushButton*> kindTiles_;
    QLineEdit* email_ = nullptr;
    QLineEdit* name_ = nullptr;
    QLineEdit* subject_ = nullptr;
    QPlainTextEdit* message_ = nullptr;
    QLabel* hint_ = nullptr;
    QWidget* strip_ = nullptr;
    QHBoxLayout* stripRow_ = nullptr;
    QWidget* errorBanner_ = nullptr;
    QLabel* errorText_ = nullptr;
    QPushButton* send_ = nullptr;
};
