/*
 * Puts a version badge inside a borderless button, optionally followed by a compact feedback
 * button, and on click opens a window-modal sheet holding a VeskVersionAndLogsView. present()
 * builds a new dialog each time and records it in sheet_ and its view in content_. dismiss() and
 * the dialog's finished signal both clear those two pointers, so isPresented() is false whenever
 * no sheet is open. The logger is resolved once in the constructor and handed to every sheet.
 */
#include "VeskVersionBadgeButton.h"

#include "VeskFeedbackButton.h"
#include "VeskSheetFrame.h"
#include "VeskText.h"
#include "VeskVersionAndLogsView.h"
#include "VeskVersionBadge.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QPainter>

namespace {

// A borderless button whose whole face is the capsule it holds.
class PlainBadgeButton : public QAbstractButton {
public:
    // The badge becomes a child that ignores the mouse, so every click reaches the button; the
    // button paints nothing itself, and the badge fills its whole rectangle.
    explicit PlainBadgeButton(VeskVersionBadge* badge, QWidget* parent = nullptr) : QAbstractButton(parent), badge_(badge) {
        badge->setParent(this);
        badge->setAttribute(Qt::WA_TransparentForMouseEvents);
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    // The button is exactly as large as the badge it holds.
    QSize sizeHint() const override { return badge_->sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override {}
    void resizeEvent(QResizeEvent*) override { badge_->setGeometry(rect()); }

private:
    VeskVersionBadge* badge_;
};

// The version sheet's window: the palette's ground inside the sheet's edge.
class VersionSheetDialog : public QDialog {
public:
    VersionSheetDialog(VeskProductPalette palette, QWidget* parent) : QDialog(parent), palette_(palette) {}

protected:
    void paintEvent(QPaintEvent*) override { VeskSheetFrame::paint(this, palette_); }

private:
    VeskProductPalette palette_;
};

} // namespace

VeskVersionBadgeButton::VeskVersionBadgeButton(std::string appName, VeskAppVersion version, VeskAppLogger* logger,
                                               VeskProductPalette palette, VeskLanguage language, bool showBuild,
                                               bool showFeedbackButton, QWidget* parent)
    : QWidget(parent),
      appName_(std::move(appName)),
      version_(std::move(version)),
      logger_(logger ? *logger : VeskAppLogger::shared(appName_)),
      palette_(palette),
      language_(language),
      badge_(new VeskVersionBadge(version_, showBuild)) {
    setObjectName(QStringLiteral("veskVersionBadgeButton"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(5);
    badgeButton_ = new PlainBadgeButton(badge_, this);
    badgeButton_->setObjectName(QStringLiteral("versionBadgeButton"));
    // The tooltip uses the detailed version string and doubles as the accessible name, so screen
    // readers announce what the click does.
    const std::string v = version_.detailedDisplay();
    badgeButton_->setToolTip(QString::fromStdString(
        veskText("Version " + v + " — Click to view Release History & Logs",
                 "Sürüm " + v + " — Sürüm Geçmişi ve Logları görmek için tıklayın", std::nullopt, language_)));
    badgeButton_->setAccessibleName(badgeButton_->toolTip());
    row->addWidget(badgeButton_, 0, Qt::AlignVCenter);
    if (showFeedbackButton) {
        feedback_ = new VeskFeedbackButton(appName_, version_, VeskFeedbackKind::feature, language_,
                                           VeskFeedbackButtonStyle::compactIcon, std::nullopt, this);
        row->addWidget(feedback_, 0, Qt::AlignVCenter);
    }
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(badgeButton_, &QAbstractButton::clicked, this, &VeskVersionBadgeButton::present);
}

void VeskVersionBadgeButton::present() {
    // A second click while the sheet is open does nothing rather than stacking another dialog.
    if (sheet_) return;
    // A sheet: window-modal over the window that carries the badge, built anew each time.
    auto* dialog = new VersionSheetDialog(palette_, window());
    dialog->setObjectName(QStringLiteral("versionSheet"));
    VeskSheetFrame::attach(dialog, QString::fromStdString(appName_ + " · " +
                                                          veskText("Version & Logs", "Sürüm & Loglar", std::nullopt, language_)));
    // The dialog deletes itself on close; sheet_ and content_ are guarded pointers, so they also
    // become null if it is destroyed some other way.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setMinimumSize(sheetMinimumWidth, sheetMinimumHeight);
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(1, 1, 1, 1);   // the sheet's edge shows around the content
    // Passing a close action makes the view its presented form, with its own close button wired
    // back to dismiss(); no fallback releases are given.
    content_ = new VeskVersionAndLogsView(appName_, version_, logger_, palette_, language_, {},
                                          [this] { dismiss(); }, dialog);
    layout->addWidget(content_);
    // Any other way the dialog goes away (reject by the window manager) counts as closing.
    connect(dialog, &QDialog::finished, this, [this] { sheet_ = nullptr; content_ = nullptr; });
    sheet_ = dialog;
    // The minimum grows to whatever the content needs; content wanting 800×500 gives 800×560, and
    // the dialog then opens at that size.
    dialog->setMinimumSize(content_->minimumSizeHint().expandedTo(QSize(sheetMinimumWidth, sheetMinimumHeight)));
    dialog->resize(dialog->minimumSize());
    // It opens on its first control; its close button, first on screen, is Tab's last.
    VeskSheetFrame::openOnContent(dialog, content_->closeButton());
    VeskSheetFrame::present(dialog);
}

void VeskVersionBadgeButton::dismiss() {
    if (!sheet_) return;
    QDialog* dialog = sheet_;
    // The pointers are cleared before close() so the finished handler and any re-entrant present()
    // already see no sheet.
    sheet_ = nullptr;
    content_ = nullptr;
    dialog->close();
}
