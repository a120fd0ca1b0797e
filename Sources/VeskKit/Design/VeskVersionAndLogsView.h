#pragma once

#include "VeskAppLogger.h"
#include "VeskAppVersion.h"
#include "VeskLanguage.h"
#include "VeskProductPalette.h"
#include "VeskReleaseLogRecord.h"

#include <QWidget>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QAbstractButton;
class QLabel;
class QVBoxLayout;
class VeskGlassButtonStyle;

// The current build's surface: version and build, the release history from the
// bundled release log, and the newest runtime-log entries with a level filter and
// Refresh, Copy, Folder and Clear. With a close action it is the presented form
// (ground background, header with brand mark, title and close button, Escape
// closes); without one only its three cards show, in the host's scrolling column.
class VeskVersionAndLogsView : public QWidget {
    Q_OBJECT
public:
    VeskVersionAndLogsView(std::string appName, VeskAppVersion version, VeskAppLogger& logger,
                           VeskProductPalette palette, VeskLanguage language,
                           std::vector<VeskReleaseLogRecord> fallbackReleases,
                           std::function<void()> onClose = {}, QWidget* parent = nullptr);

    static constexpr int entryLimit = 120;
    static constexpr int copyLimit = 250;

    // Where the bundled release log is looked up (default: the resources folder).
    void setResourcesDirectory(std::optional<std::filesystem::path> directory) { resources_ = std::move(directory); }

    VeskLogLevel selectedMinLevel() const { return selectedMinLevel_; }
    const std::vector<VeskLogEntry>& entries() const { return entries_; }
    const std::vector<VeskReleaseLogRecord>& releases() const { return releases_; }
    bool copiedToast() const { return copiedToast_; }
    bool isPresentedForm() const { return static_cast<bool>(onClose_); }
    // The presented form's close button (null embedded).
    QAbstractButton* closeButton() const { return close_; }

    void selectMinLevel(VeskLogLevel level);
    void refresh();
    void copyLog();
    void revealFolder();
    void clearLog();

    // The time column: up to 8 characters after the first "T", else the first 8.
    static std::string timeColumn(const std::string& timestamp);

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void reloadAll();
    void loadEntries();
    void rebuildReleases();
    void rebuildEntries();
    void updateControls();
    QString t(const char* en, const char* tr) const;

    std::string appName_;
    VeskAppVersion version_;
    VeskAppLogger& logger_;
    VeskProductPalette palette_;
    VeskLanguage language_;
    std::vector<VeskReleaseLogRecord> fallbackReleases_;
    std::function<void()> onClose_;
    std::optional<std::filesystem::path> resources_;

    VeskLogLevel selectedMinLevel_ = VeskLogLevel::debug;
    std::vector<VeskLogEntry> entries_;
    std::vector<VeskReleaseLogRecord> releases_;
    bool copiedToast_ = false;

    QVBoxLayout* releaseList_ = nullptr;
    QVBoxLayout* entryList_ = nullptr;
    std::vector<VeskGlassButtonStyle*> levelButtons_;
    VeskGlassButtonStyle* copyButton_ = nullptr;
    QAbstractButton* close_ = nullptr;
};
