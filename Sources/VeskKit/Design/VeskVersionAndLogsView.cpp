/*
 * Builds a panel of three glass cards: a version summary, the release history and filtered runtime
 * logs. With an onClose action it is a presented sheet, with a scroll area, a draggable header, a
 * close button, Escape handling and its own painted ground. Without one, it sits flat in the
 * host's column. showEvent() runs reloadAll(), which loads the bundled release records (or the
 * fallback list) and asks the logger for entries at selectedMinLevel_. rebuildReleases() and
 * rebuildEntries() then empty their layouts and recreate every row, and updateControls() resyncs
 * the level buttons and the copy label.
 */
#include "VeskVersionAndLogsView.h"

#include "VeskAppIdentity.h"
#include "VeskBrandMark.h"
#include "VeskAccessibility.h"
#include "VeskChoiceGroup.h"
#include "VeskContinuousShape.h"
#include "VeskFeedbackButton.h"
#include "VeskFonts.h"
#include "VeskGlassButtonStyle.h"
#include "VeskGlassCard.h"
#include "VeskGlassTokens.h"
#include "VeskGroundBackground.h"
#include "VeskReleaseLogReader.h"
#include "VeskSheetFrame.h"
#include "VeskSymbols.h"
#include "VeskText.h"
#include "VeskVersionBadge.h"
#include "VeskWindowDragArea.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QVBoxLayout>

namespace {

// Qt style sheets accept the #AARRGGBB form, which keeps the alpha of translucent tokens.
QString css(const QColor& c) { return c.name(QColor::HexArgb); }

QLabel* makeLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent = nullptr) {
    auto* l = new QLabel(parent);
    l->setTextFormat(Qt::PlainText);   // log lines and release notes are data, never markup
    l->setText(text);
    l->setFont(font);
    // The transparent background lets the plate or card behind the label show through.
    l->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(css(color)));
    return l;
}

// A symbol and a text side by side, like a label view; `textLabel` receives the text's label.
QWidget* symbolLabel(const QString& symbol, const QString& text, const QFont& font, const QColor& color,
                     QLabel** textLabel = nullptr) {
    auto* w = new QWidget;
    auto* row = new QHBoxLayout(w);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    auto* icon = new QLabel;
    // The icon square equals the font's line height, so the symbol matches the text in size.
    const double side = QFontMetricsF(font).height();
    icon->setPixmap(QPixmap::fromImage(VeskSymbols::image(symbol, side, color, 2.0)));
    icon->setFixedSize(static_cast<int>(side), static_cast<int>(side));
    icon->setScaledContents(true);
    row->addWidget(icon);
    QLabel* label = makeLabel(text, font, color);
    row->addWidget(label);
    // Gives callers the text label, which the logs card uses as an accessibility label.
    if (textLabel) *textLabel = label;
    return w;
}

// A widget painting a continuous rounded plate behind its layout.
class Plate : public QWidget {
public:
    // Draws only its fill; children are placed by whatever layout is set on it.
    Plate(QColor fill, double radius, QWidget* parent = nullptr) : QWidget(parent), fill_(fill), radius_(radius) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        VeskContinuousShape::fill(p, VeskContinuousShape::roundedRect(rect(), radius_), fill_);
    }

private:
    QColor fill_;
    double radius_;
};

QWidget* infoChip(const QString& title, const QString& value) {
    auto* chip = new Plate(VeskGlassTokens::surface2(), 6);
    auto* row = new QHBoxLayout(chip);
    row->setContentsMargins(8, 4, 8, 4);
    row->setSpacing(4);
    row->addWidget(makeLabel(title + ":", VeskFonts::interface(10), VeskGlassTokens::textMuted()));
    row->addWidget(makeLabel(value, VeskFonts::monospace(10, QFont::Bold), VeskGlassTokens::textPrimary()));
    chip->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return chip;
}

void clearLayout(QLayout* layout) {
    // Takes items from the front until the layout is empty, deleting each widget and then its
    // item.
    while (QLayoutItem* item = layout->takeAt(0)) {
        delete item->widget();   // rows hold no control that could be mid-signal here
        delete item;
    }
}

QColor levelColor(VeskLogLevel level) {
    switch (level) {
    case VeskLogLevel::debug: return VeskGlassTokens::textMuted();
    case VeskLogLevel::info: return VeskGlassTokens::success();
    case VeskLogLevel::warn: return VeskGlassTokens::warning();
    case VeskLogLevel::error: return VeskGlassTokens::danger();
    }
    // Reached only for a value outside the four listed levels.
    return VeskGlassTokens::textMuted();
}

} // namespace

VeskVersionAndLogsView::VeskVersionAndLogsView(std::string appName, VeskAppVersion version, VeskAppLogger& logger,
                                               VeskProductPalette palette, VeskLanguage language,
                                               std::vector<VeskReleaseLogRecord> fallbackReleases,
                                               std::function<void()> onClose, QWidget* parent)
    : QWidget(parent),
      appName_(std::move(appName)),
      version_(std::move(version)),
      logger_(logger),
      palette_(palette),
      language_(language),
      fallbackReleases_(std::move(fallbackReleases)),
      onClose_(std::move(onClose)) {
    setObjectName(QStringLiteral("veskVersionAndLogsView"));
    // The layout is mirrored whenever the language reads right to left.
    setLayoutDirection(language.isRTL() ? Qt::RightToLeft : Qt::LeftToRight);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    auto* content = new QWidget;
    // Presented, it scrolls in its own window with its own margins; embedded (no close
    // action), its cards sit in the host's column, which scrolls and spaces them.
    QScrollArea* scroll = nullptr;
    // onClose_ alone selects the mode, and the later steps test it again.
    if (onClose_) {
        scroll = new QScrollArea;
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setStyleSheet(VeskSheetFrame::scrollStyle());
        root->addWidget(scroll);
        scroll->setWidget(content);
        // Neither the viewport nor the content fills its background, so the ground painted in
        // paintEvent shows through.
        scroll->viewport()->setAutoFillBackground(false);
        content->setAutoFillBackground(false);
    } else {
        root->addWidget(content);
    }
    auto* stack = new QVBoxLayout(content);
    // Presented, it uses 18 margins and 16 spacing; embedded, it uses no margins and 14 spacing,
    // leaving the outer spacing to the host.
    const int margin = onClose_ ? 18 : 0;
    stack->setContentsMargins(margin, margin, margin, margin);
    stack->setSpacing(onClose_ ? 16 : 14);

    if (onClose_) {
        // The header is the sheet's title bar: dragging it moves the sheet.
        auto* headerArea = new VeskWindowDragArea;
        headerArea->setDoubleClickFollowsDesktop(false);
        auto* header = new QHBoxLayout(headerArea);
        header->setContentsMargins(0, 0, 0, 0);
        header->setSpacing(10);
        // Shows the app's own mark when its name resolves to an identity, otherwise the running
        // app's mark.
        const auto identity = VeskAppIdentities::resolve(appName_);
        header->addWidget(new VeskBrandMark(24, identity ? VeskBrandMarkStyle::app(*identity)
                                                         : VeskBrandMarkStyle::currentApp()));
        auto* title = makeLabel(QString::fromStdString(appName_) + QStringLiteral(" · ") + t("Version & Logs", "Sürüm & Loglar"),
                                VeskFonts::interface(16, QFont::Bold), Qt::white);
        title->setObjectName(QStringLiteral("title"));
        header->addWidget(title);
        header->addStretch(1);
        auto* close = new QPushButton;
        close->setObjectName(QStringLiteral("closeButton"));
        close->setFlat(true);
        close->setCursor(Qt::PointingHandCursor);
        close->setIcon(QIcon(QPixmap::fromImage(VeskSymbols::image("xmark.circle.fill", 18, VeskGlassTokens::textSecondary(), 2.0))));
        close->setIconSize(QSize(18, 18));
        close->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; }"));
        close->setAccessibleName(t("Close", "Kapat"));
        // The button and Escape both call onClose_, which is checked again at call time.
        connect(close, &QPushButton::clicked, this, [this] { if (onClose_) onClose_(); });
        header->addWidget(close);
        close_ = close;
        auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
        // Escape fires only while focus is inside this view.
        escape->setContext(Qt::WidgetWithChildrenShortcut);
        connect(escape, &QShortcut::activated, this, [this] { if (onClose_) onClose_(); });
        stack->addWidget(headerArea);
    }

    // Version summary.
    auto* summary = new VeskGlassCard(16, 14);
    summary->contentLayout()->setSpacing(10);
    auto* top = new QHBoxLayout;
    top->setSpacing(10);
    top->addWidget(symbolLabel("tag.fill", t("Version & Release Info", "Sürüm Bilgileri"),
                               VeskFonts::interface(13, QFont::DemiBold), VeskPalette::accentColor(palette_)));
    top->addStretch(1);
    top->addWidget(new VeskVersionBadge(version_, true));
    summary->contentLayout()->addLayout(top);
    auto* blurb = makeLabel(t("Application version details, full release changelog from initial release to latest, and runtime logs.",
                              "Uygulama sürüm bilgileri, ilk sürümden son sürüme kadar tüm değişiklik geçmişi ve çalışma logları."),
                            VeskFonts::interface(11), VeskGlassTokens::textSecondary());
    blurb->setWordWrap(true);
    summary->contentLayout()->addWidget(blurb);
    auto* chips = new QHBoxLayout;
    chips->setSpacing(12);
    // The chips read "v" followed by shortVersion, and "#" followed by buildNumber.
    chips->addWidget(infoChip(t("Version", "Sürüm"), QString::fromStdString("v" + version_.shortVersion)));
    chips->addWidget(infoChip(QStringLiteral("Build"), QString::fromStdString("#" + version_.buildNumber)));
    chips->addStretch(1);
    chips->addWidget(new VeskFeedbackButton(appName_, version_, VeskFeedbackKind::feature, language_,
                                            VeskFeedbackButtonStyle::labeledPill));
    // Shows only the file name of the current log file, not its folder.
    auto* fileName = makeLabel(QString::fromStdString(logger_.currentLogFileURL().filename().string()),
                               VeskFonts::monospace(10), VeskGlassTokens::textMuted());
    fileName->setObjectName(QStringLiteral("logFileName"));
    chips->addWidget(fileName);
    summary->contentLayout()->addLayout(chips);
    stack->addWidget(summary);

    // Release history.
    auto* history = new VeskGlassCard(16, 14);
    history->contentLayout()->setSpacing(12);
    history->contentLayout()->addWidget(symbolLabel("clock.arrow.circlepath",
                                                    t("Release History (CHANGELOG)", "Sürüm Geçmişi (Değişiklik Logu)"),
                                                    VeskFonts::interface(13, QFont::DemiBold), VeskGlassTokens::textPrimary()));
    // rebuildReleases() fills this list and fills it again on every reload.
    releaseList_ = new QVBoxLayout;
    releaseList_->setSpacing(12);
    history->contentLayout()->addLayout(releaseList_);
    stack->addWidget(history);

    // Runtime logs.
    auto* logs = new VeskGlassCard(16, 14);
    logs->contentLayout()->setSpacing(12);
    // The title above its controls: in one row they were wider than a settings
    // sheet's column, which cut the level buttons.
    QLabel* logsTitle = nullptr;
    logs->contentLayout()->addWidget(symbolLabel("doc.text.magnifyingglass",
                                                 t("Rotating Runtime Logs", "Uygulama Çalışma Logları"),
                                                 VeskFonts::interface(13, QFont::DemiBold), VeskGlassTokens::textPrimary(),
                                                 &logsTitle));
    auto* toolbar = new QHBoxLayout;
    toolbar->setSpacing(8);
    auto* picker = new QWidget;
    picker->setObjectName(QStringLiteral("levelPicker"));
    // The filter under the card's title: a panel named by it, each level read with it.
    picker->setAccessibleName(logsTitle->text());
    VeskAccessibility::markGroup(picker);
    // At least 230, and never less than its four buttons need.
    picker->setMinimumWidth(230);
    auto* pickerRow = new QHBoxLayout(picker);
    pickerRow->setContentsMargins(0, 0, 0, 0);
    pickerRow->setSpacing(2);
    const std::pair<VeskLogLevel, QString> choices[] = {{VeskLogLevel::debug, t("All", "Tümü")},
                                                        {VeskLogLevel::info, QStringLiteral("INFO+")},
                                                        {VeskLogLevel::warn, QStringLiteral("WARN+")},
                                                        {VeskLogLevel::error, QStringLiteral("ERROR")}};
    // One choice: the filter shown is the one a screen reader hears as chosen.
    auto* levels = new VeskChoiceGroup(picker);
    for (const auto& [level, label] : choices) {
        auto* b = new VeskGlassButtonStyle(label, false);
        levels->add(b);
        VeskAccessibility::setLabelledBy(b, logsTitle);
        // The button that starts active is the one for selectedMinLevel_ at construction.
        b->setActive(level == selectedMinLevel_);
        b->setFont(VeskFonts::interface(11, QFont::Medium));
        // updateControls() finds the active button by comparing this name, so the "level-" prefix
        // and rawValue must match there.
        b->setObjectName(QStringLiteral("level-") + QString::fromStdString(VeskLogLevels::rawValue(level)));
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // The level is captured by value, so each button keeps its own level.
        connect(b, &QPushButton::clicked, this, [this, level] { selectMinLevel(level); });
        pickerRow->addWidget(b);
        levelButtons_.push_back(b);
    }
    toolbar->addWidget(picker);
    toolbar->addStretch(1);
    // Captures toolbar by reference; each button it makes is appended to that row in call order.
    auto addButton = [&](const char* name, const QString& label, const char* symbol, auto action) {
        auto* b = new VeskGlassButtonStyle(label, false);
        b->setObjectName(QString::fromLatin1(name));
        b->setSymbol(QString::fromLatin1(symbol));
        b->setFont(VeskFonts::interface(11, QFont::Medium));
        connect(b, &QPushButton::clicked, this, action);
        toolbar->addWidget(b);
        return b;
    };
    // This button shows only an icon, so its tooltip text doubles as the accessible name.
    auto* refreshButton = addButton("refreshButton", {}, "arrow.clockwise", [this] { refresh(); });
    refreshButton->setToolTip(t("Refresh logs", "Logları yenile"));
    refreshButton->setAccessibleName(refreshButton->toolTip());
    // Kept so updateControls() can switch its label between Copy and Copied.
    copyButton_ = addButton("copyButton", t("Copy", "Kopyala"), "doc.on.doc", [this] { copyLog(); });
    addButton("folderButton", t("Folder", "Klasör"), "folder", [this] { revealFolder(); });
    addButton("clearButton", t("Clear", "Temizle"), "trash", [this] { clearLog(); });
    logs->contentLayout()->addLayout(toolbar);
    entryList_ = new QVBoxLayout;
    entryList_->setSpacing(4);
    logs->contentLayout()->addLayout(entryList_);
    stack->addWidget(logs);
    // The stretch keeps the cards at the top when the view is taller than they are.
    stack->addStretch(1);

    // Builds rows from whatever releases_ and entries_ hold now; the real data arrives with the
    // first showEvent().
    rebuildReleases();
    rebuildEntries();
    // Rows wrap their text; only the toolbars set a floor, and the view grows to it
    // instead of scrolling sideways.
    if (scroll) {
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // The minimum width is the content's minimum width plus the vertical scroll bar's width,
        // so the toolbars are never clipped when the bar appears.
        scroll->setMinimumWidth(content->minimumSizeHint().width() + scroll->verticalScrollBar()->sizeHint().width());
    }
}

// Picks the English or Turkish text according to language_.
QString VeskVersionAndLogsView::t(const char* en, const char* tr) const {
    return QString::fromStdString(veskText(en, tr, std::nullopt, language_));
}

// Returns the eight characters after the 'T', so "…T14:03:59.120Z" gives "14:03:59". Without a 'T'
// it returns the first eight characters, or the whole string if it is shorter.
std::string VeskVersionAndLogsView::timeColumn(const std::string& timestamp) {
    const auto at = timestamp.find('T');
    if (at == std::string::npos) return timestamp.substr(0, 8);
    return timestamp.substr(at + 1, 8);
}

void VeskVersionAndLogsView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Reloads each time the view appears, so a reopened view shows current logs and release
    // records.
    reloadAll();
}

void VeskVersionAndLogsView::paintEvent(QPaintEvent*) {
    // When embedded, nothing is painted, so the host's background stays visible.
    if (!onClose_) return;
    QPainter p(this);
    p.drawImage(rect(), VeskGroundBackground::render(size(), palette_, devicePixelRatioF()));
}

void VeskVersionAndLogsView::reloadAll() {
    auto records = VeskReleaseLogReader::loadBundled(appName_, resources_);
    // Uses the list passed at construction only when no bundled records were found.
    if (records.empty()) records = fallbackReleases_;
    releases_ = std::move(records);
    rebuildReleases();
    loadEntries();
}

void VeskVersionAndLogsView::loadEntries() {
    // Fetches entries from the logger using entryLimit and the chosen level, then rebuilds every
    // row.
    entries_ = logger_.recentEntries(entryLimit, selectedMinLevel_);
    rebuildEntries();
}

void VeskVersionAndLogsView::selectMinLevel(VeskLogLevel level) {
    // Changing the level always reloads from the logger instead of reusing entries_.
    selectedMinLevel_ = level;
    loadEntries();
}

void VeskVersionAndLogsView::refresh() { loadEntries(); }

void VeskVersionAndLogsView::copyLog() {
    const std::string text = logger_.exportPlainText(copyLimit, selectedMinLevel_);
    QClipboard* clipboard = QApplication::clipboard();
    // Clears the clipboard first, then sets the new text.
    clipboard->clear();
    clipboard->setText(QString::fromStdString(text));
    // Makes updateControls() label the copy button "Copied".
    copiedToast_ = true;
    updateControls();
}

void VeskVersionAndLogsView::revealFolder() { logger_.revealInFileManager(); }

void VeskVersionAndLogsView::clearLog() {
    logger_.clear();
    // Reloads so the list reflects the cleared log.
    loadEntries();
}

void VeskVersionAndLogsView::updateControls() {
    // The active button is the one whose name carries selectedMinLevel_'s raw value.
    for (auto* b : levelButtons_)
        b->setActive(b->objectName() == QStringLiteral("level-") + QString::fromStdString(VeskLogLevels::rawValue(selectedMinLevel_)));
    copyButton_->setText(copiedToast_ ? t("Copied", "Kopyalandı") : t("Copy", "Kopyala"));
    // The label's length changes, so the layout must measure it again.
    copyButton_->updateGeometry();
}

void VeskVersionAndLogsView::rebuildReleases() {
    // Old rows are deleted before new ones are made; no row is reused.
    clearLayout(releaseList_);
    // With no records, the card shows a single placeholder named emptyHistory.
    if (releases_.empty()) {
        auto* empty = makeLabel(t("No release log records found for this build.", "Bu derleme için sürüm geçmişi kaydı bulunamadı."),
                                VeskFonts::interface(11), VeskGlassTokens::textSecondary());
        empty->setObjectName(QStringLiteral("emptyHistory"));
        releaseList_->addWidget(empty);
        return;
    }
    const QColor accent = VeskPalette::accentColor(palette_);
    for (const auto& record : releases_) {
        auto* row = new Plate(VeskGlassTokens::surface1(), 10);
        row->setObjectName(QStringLiteral("release-row"));
        // Each row carries its record's id in the recordId property.
        row->setProperty("recordId", QString::fromStdString(record.id()));
        auto* column = new QVBoxLayout(row);
        column->setContentsMargins(10, 10, 10, 10);
        column->setSpacing(5);
        auto* head = new QHBoxLayout;
        head->setSpacing(8);
        // The head line shows the version in the accent colour, then the build, bump kind and
        // section; the stretch pushes the short date to the far end.
        head->addWidget(makeLabel(QString::fromStdString("v" + record.toVersion), VeskFonts::monospace(12, QFont::Bold), accent));
        head->addWidget(makeLabel(QString::fromStdString("Build " + std::to_string(record.toBuild) + " · " + record.bumpKind + "/" + record.section),
                                  VeskFonts::monospace(10), VeskGlassTokens::textSecondary()));
        head->addStretch(1);
        head->addWidget(makeLabel(QString::fromStdString(record.shortDate()), VeskFonts::monospace(10), VeskGlassTokens::textMuted()));
        column->addLayout(head);
        // The summary line appears only when the record has one in the current language.
        if (auto s = record.localizedSummary(language_); !s.empty()) {
            auto* l = makeLabel(QString::fromStdString(s), VeskFonts::interface(11, QFont::Medium), VeskGlassTokens::textPrimary());
            l->setWordWrap(true);
            column->addWidget(l);
        }
        // Adds one bulleted, wrapping label per detail line.
        for (const auto& line : record.localizedDetails(language_)) {
            auto* l = makeLabel(QString::fromStdString("• " + line), VeskFonts::interface(10), VeskGlassTokens::textSecondary());
            l->setWordWrap(true);
            column->addWidget(l);
        }
        releaseList_->addWidget(row);
    }
}

void VeskVersionAndLogsView::rebuildEntries() {
    clearLayout(entryList_);
    // Runs on every rebuild, so the level buttons and the copy label follow the current state.
    updateControls();
    // An empty result shows the emptyLog placeholder instead of rows.
    if (entries_.empty()) {
        auto* empty = makeLabel(t("No runtime log entries match the filter yet.", "Filtreye uyan çalışma logu henüz yok."),
                                VeskFonts::interface(11), VeskGlassTokens::textSecondary());
        empty->setObjectName(QStringLiteral("emptyLog"));
        empty->setContentsMargins(0, 8, 0, 8);
        entryList_->addWidget(empty);
        return;
    }
    QColor plate = VeskGlassTokens::surface1();
    // Scales the token's own alpha, so 0.8 becomes 0.52.
    plate.setAlphaF(plate.alphaF() * 0.65);
    QColor category = VeskPalette::accentColor(palette_);
    // Sets a fixed alpha, whatever the accent's own alpha was.
    category.setAlphaF(0.9);
    for (const auto& entry : entries_) {
        auto* row = new Plate(plate, 6);
        row->setObjectName(QStringLiteral("log-row"));
        auto* cols = new QHBoxLayout(row);
        cols->setContentsMargins(6, 3, 6, 3);
        cols->setSpacing(8);
        // Time, level and category get fixed widths of 66, 42 and 82, so their columns line up
        // across rows. Top alignment keeps them on the first line when the message wraps.
        auto fixed = [](QLabel* l, int width) {
            l->setFixedWidth(width);
            l->setAlignment(Qt::AlignLeading | Qt::AlignTop);
            return l;
        };
        cols->addWidget(fixed(makeLabel(QString::fromStdString(timeColumn(entry.timestamp)), VeskFonts::monospace(10),
                                        VeskGlassTokens::textMuted()), 66), 0, Qt::AlignTop);
        cols->addWidget(fixed(makeLabel(QString::fromStdString(VeskLogLevels::label(entry.level)),
                                        VeskFonts::monospace(9.5, QFont::Bold), levelColor(entry.level)), 42), 0, Qt::AlignTop);
        cols->addWidget(fixed(makeLabel(QString::fromStdString("[" + entry.category + "]"), VeskFonts::monospace(10), category), 82),
                        0, Qt::AlignTop);
        auto* message = makeLabel(QString::fromStdString(entry.message), VeskFonts::interface(11), VeskGlassTokens::textPrimary());
        // The message can be selected with the mouse and, with stretch 1, takes all the remaining
        // width.
        message->setTextInteractionFlags(Qt::TextSelectableByMouse);
        message->setWordWrap(true);
        message->setTextFormat(Qt::PlainText);
        cols->addWidget(message, 1);
        entryList_->addWidget(row);
    }
}
