/*
 * Builds a scrollable feedback form: kind tiles, email, name, title and details fields, a
 * screenshot strip fed from the clipboard or a file dialog, an error banner and a send button. A
 * receipt card replaces the form once a submission succeeds. All visible state lives in members
 * (kind_, screenshots_, statusHint_, errorMessage_, isSubmitting_, receipt_). Every action changes
 * them and then calls refresh, which updates the tiles, rebuilds the thumbnail strip and receipt
 * card, toggles visibility and emits stateChanged. Submission hands a copy of the form to
 * VeskFeedbackService::submit and applies the outcome in its callback.
 */
#include "VeskFeedbackSheet.h"

#include "VeskAppIdentity.h"
#include "VeskBrandMark.h"
#include "VeskContinuousShape.h"
#include "VeskFonts.h"
#include "VeskGlassButtonStyle.h"
#include "VeskGlassCard.h"
#include "VeskGlassInputField.h"
#include "VeskGlassTokens.h"
#include "VeskGroundBackground.h"
#include "VeskRegularFile.h"
#include "VeskSymbols.h"
#include "VeskText.h"
#include "VeskUUID.h"

#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QVBoxLayout>

#include <algorithm>
#include <system_error>

namespace {

// Uses the #AARRGGBB form, so the alpha of translucent tokens survives in style sheets.
QString css(const QColor& c) { return c.name(QColor::HexArgb); }

// Plain-text format shows app names and server messages literally, never as rich text; the
// transparent background lets the card beneath show through.
QLabel* makeLabel(const QString& text, const QFont& font, const QColor& color) {
    auto* l = new QLabel;
    l->setTextFormat(Qt::PlainText);
    l->setText(text);
    l->setFont(font);
    l->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(css(color)));
    return l;
}

QLabel* fieldHeading(const QString& text) {
    return makeLabel(text, VeskFonts::interface(11, QFont::DemiBold), VeskGlassTokens::textSecondary());
}

// setScaledContents fits whatever image VeskSymbols returns into the fixed size × size label.
QLabel* symbolIcon(const char* symbol, double size, const QColor& color) {
    auto* icon = new QLabel;
    icon->setPixmap(QPixmap::fromImage(VeskSymbols::image(symbol, size, color, 2.0)));
    icon->setFixedSize(static_cast<int>(size), static_cast<int>(size));
    icon->setScaledContents(true);
    return icon;
}

// A painted rounded panel used for the error banner, the thumbnails and the receipt's reference
// chip; child layouts sit on top of it.
class Plate : public QWidget {
public:
    Plate(QColor fill, double radius, QColor stroke = Qt::transparent)
        : fill_(fill), stroke_(stroke), radius_(radius) {}
    void setColors(QColor fill, QColor stroke) {
        fill_ = fill;
        stroke_ = stroke;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        VeskContinuousShape::fill(p, VeskContinuousShape::roundedRect(rect(), radius_), fill_);
        // The default transparent stroke skips the border entirely.
        if (stroke_.alpha() > 0) VeskContinuousShape::strokeInside(p, rect(), radius_, stroke_);
    }

private:
    QColor fill_, stroke_;
    double radius_;
};

// A kind tile: symbol, title, a plate that lights up when selected.
class KindTile : public QPushButton {
public:
    KindTile(VeskFeedbackKind kind, QString title, QColor accent) : kind_(kind), title_(std::move(title)), accent_(accent) {
        // refresh finds the selected tile by this object name, so it must stay "kind-" followed by
        // the kind's raw value.
        setObjectName(QStringLiteral("kind-") + QString::fromLatin1(kind.rawValue().data(), static_cast<int>(kind.rawValue().size())));
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setFixedHeight(36);
        setAccessibleName(title_);
    }
    void setSelected(bool selected) {
        selected_ = selected;
        update();
    }
    bool isSelected() const { return selected_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = rect();
        VeskContinuousShape::fill(p, VeskContinuousShape::roundedRect(r, 10),
                                  selected_ ? VeskGlassTokens::surface3() : VeskGlassTokens::surface1());
        QColor outline = accent_;
        outline.setAlphaF(0.85);
        VeskContinuousShape::strokeInside(p, r, 10, selected_ ? outline : VeskGlassTokens::borderSubtle());
        // In right-to-left layouts the icon moves to the right edge and the text aligns right.
        // Text starts 31 in from the icon side (10 padding, 13 icon, 8 gap) and is 41 narrower
        // than the tile, so in left-to-right a 200-wide tile gets text from 31 to 190.
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        const QRectF icon(rtl ? r.right() - 10 - 13 : r.left() + 10, r.center().y() - 6.5, 13, 13);
        VeskSymbols::draw(p, QString::fromLatin1(kind_.symbolName().data(), static_cast<int>(kind_.symbolName().size())), icon, 13,
                          selected_ ? accent_ : VeskGlassTokens::textSecondary());
        p.setFont(VeskFonts::interface(11, selected_ ? QFont::DemiBold : QFont::Medium));
        p.setPen(Qt::white);
        const QRectF text = rtl ? QRectF(r.left() + 10, r.top(), r.width() - 41, r.height())
                                : QRectF(r.left() + 31, r.top(), r.width() - 41, r.height());
        p.drawText(text, Qt::AlignVCenter | (rtl ? Qt::AlignRight : Qt::AlignLeft), title_);
    }

private:
    VeskFeedbackKind kind_;
    QString title_;
    QColor accent_;
    bool selected_ = false;
};

// A filled accent button. Its disabled look (surface3 background, muted text) is what the send
// button shows while a submission runs.
QPushButton* prominentButton(const QString& text, const QColor& accent) {
    auto* b = new QPushButton(text);
    b->setFont(VeskFonts::callout(QFont::DemiBold));
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(QStringLiteral("QPushButton { color: white; background: %1; border: none; border-radius: 8px; padding: 7px 14px; }"
                                    "QPushButton:disabled { background: %2; color: %3; }")
                         .arg(css(accent), css(VeskGlassTokens::surface3()), css(VeskGlassTokens::textMuted())));
    return b;
}

VeskGlassButtonStyle* glassButton(const QString& text, const char* symbol, const char* name) {
    auto* b = new VeskGlassButtonStyle(text, false);
    b->setSymbol(QString::fromLatin1(symbol));
    b->setFont(VeskFonts::interface(11, QFont::Medium));
    b->setObjectName(QString::fromLatin1(name));
    return b;
}

} // namespace

// Builds the whole widget tree once; later only the thumbnail strip and the receipt card are
// rebuilt, by refresh. onClose_ decides whether the close button, Escape and the receipt's Done
// button exist at all.
VeskFeedbackSheet::VeskFeedbackSheet(std::string appName, VeskAppVersion version, VeskProductPalette palette,
                                     VeskLanguage language, std::optional<std::string> baseURL,
                                     std::function<void()> onClose, QWidget* parent)
    : QWidget(parent),
      appName_(std::move(appName)),
      version_(std::move(version)),
      palette_(palette),
      language_(language),
      baseURL_(std::move(baseURL)),
      onClose_(std::move(onClose)) {
    setObjectName(QStringLiteral("veskFeedbackSheet"));
    setMinimumSize(560, 540);
    // The sheet's language, not the widget default, sets the direction, which KindTile's painting
    // reads back.
    setLayoutDirection(language.isRTL() ? Qt::RightToLeft : Qt::LeftToRight);
    const QColor accent = VeskPalette::accentColor(palette_);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    root->addWidget(scroll);
    auto* content = new QWidget;
    scroll->setWidget(content);
    auto* stack = new QVBoxLayout(content);
    stack->setContentsMargins(20, 20, 20, 20);
    stack->setSpacing(16);

    // Header.
    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    // An app name that resolves to a known identity shows that app's mark; otherwise the running
    // app's mark is shown.
    const auto identity = VeskAppIdentities::resolve(appName_);
    header->addWidget(new VeskBrandMark(28, identity ? VeskBrandMarkStyle::app(*identity) : VeskBrandMarkStyle::currentApp()),
                      0, Qt::AlignTop);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(4);
    auto* title = makeLabel(t("We continuously improve our programs by listening to you",
                              "Sizi dinleyerek programlarımızı sürekli geliştiriyoruz"),
                            VeskFonts::interface(16, QFont::Bold), Qt::white);
    title->setObjectName(QStringLiteral("title"));
    title->setWordWrap(true);
    titles->addWidget(title);
    auto* subtitle = makeLabel(t("Spotted a bug in " + appName_ + ", have a feature wish, or a new app idea? Share your email and an optional screenshot.",
                                 appName_ + " içinde bir hata mı gördünüz, özellik öneriniz ya da yeni bir program fikriniz mi var? E-postanız ve ekran görüntüsüyle bize yazın."),
                               VeskFonts::interface(11), VeskGlassTokens::textSecondary());
    subtitle->setWordWrap(true);
    titles->addWidget(subtitle);
    header->addLayout(titles, 1);
    if (onClose_) {
        auto* close = new QPushButton;
        close->setObjectName(QStringLiteral("closeButton"));
        close->setCursor(Qt::PointingHandCursor);
        close->setIcon(QIcon(QPixmap::fromImage(VeskSymbols::image("xmark.circle.fill", 18, VeskGlassTokens::textSecondary(), 2.0))));
        close->setIconSize(QSize(18, 18));
        close->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; }"));
        close->setAccessibleName(t("Close", "Kapat"));
        connect(close, &QPushButton::clicked, this, [this] { if (onClose_) onClose_(); });
        header->addWidget(close, 0, Qt::AlignTop);
        // WidgetWithChildrenShortcut lets Escape close the sheet while focus is in any of its
        // fields, without catching Escape elsewhere in the window.
        auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
        escape->setContext(Qt::WidgetWithChildrenShortcut);
        connect(escape, &QShortcut::activated, this, [this] { if (onClose_) onClose_(); });
    }
    stack->addLayout(header);

    // Composer.
    composer_ = new QWidget;
    composer_->setObjectName(QStringLiteral("composer"));
    auto* form = new QVBoxLayout(composer_);
    form->setContentsMargins(0, 0, 0, 0);
    form->setSpacing(14);

    auto* kindCard = new VeskGlassCard(14, 14);
    kindCard->contentLayout()->setSpacing(10);
    kindCard->contentLayout()->addWidget(fieldHeading(t("What is this about?", "Konu türü")));
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(8);
    int index = 0;
    for (auto kind : VeskFeedbackKind::allCases()) {
        auto* tile = new KindTile(kind, QString::fromStdString(kind.title(language_)), accent);
        connect(tile, &QPushButton::clicked, this, [this, kind] { chooseKind(kind); });
        // Two columns filled row by row: the fifth kind (index 4) goes to row 2, column 0.
        grid->addWidget(tile, index / 2, index % 2);
        kindTiles_.push_back(tile);
        ++index;
    }
    kindCard->contentLayout()->addLayout(grid);
    form->addWidget(kindCard);

    auto* contactCard = new VeskGlassCard(14, 14);
    contactCard->contentLayout()->setSpacing(12);
    auto column = [](QLabel* heading, QWidget* field) {
        auto* c = new QVBoxLayout;
        c->setSpacing(4);
        c->addWidget(heading);
        c->addWidget(field);
        return c;
    };
    auto lineEdit = [](const char* name, const QString& placeholder) {
        auto* e = new QLineEdit;
        e->setObjectName(QString::fromLatin1(name));
        e->setPlaceholderText(placeholder);
        veskGlassInputField(e);
        return e;
    };
    email_ = lineEdit("email", t("you@example.com", "siz@ornek.com"));
    name_ = lineEdit("senderName", t("Optional", "Opsiyonel"));
    subject_ = lineEdit("subject", t("Summarize in one line…", "Konuyu tek cümlede özetleyin…"));
    auto* pair = new QHBoxLayout;
    pair->setSpacing(10);
    pair->addLayout(column(fieldHeading(t("Your Email *", "E-posta Adresiniz *")), email_));
    pair->addLayout(column(fieldHeading(t("Name (optional)", "Adınız (opsiyonel)")), name_));
    contactCard->contentLayout()->addLayout(pair);
    contactCard->contentLayout()->addLayout(column(fieldHeading(t("Short Title *", "Kısa Başlık *")), subject_));
    message_ = new QPlainTextEdit;
    message_->setObjectName(QStringLiteral("message"));
    message_->setFont(VeskFonts::interface(13));
    message_->setMinimumHeight(105);
    // Tab moves to the next field instead of inserting a tab character.
    message_->setTabChangesFocus(true);
    message_->setStyleSheet(QStringLiteral("QPlainTextEdit { color: %1; background: %2; border: 1px solid %3; border-radius: 8px; padding: 6px; }")
                                .arg(css(VeskGlassTokens::textPrimary()), css(VeskGlassTokens::surface1()), css(VeskGlassTokens::borderSubtle())));
    contactCard->contentLayout()->addLayout(column(fieldHeading(t("Details *", "Detaylar / Fikriniz *")), message_));
    form->addWidget(contactCard);

    auto* shotCard = new VeskGlassCard(14, 14);
    shotCard->contentLayout()->setSpacing(10);
    auto* shotHead = new QHBoxLayout;
    shotHead->addWidget(symbolIcon("photo.on.rectangle.angled", 14, Qt::white));
    shotHead->addWidget(makeLabel(t("Screenshots (optional, up to 5)", "Ekran Görüntüleri (opsiyonel, en fazla 5)"),
                                  VeskFonts::interface(11, QFont::DemiBold), Qt::white));
    shotHead->addStretch(1);
    auto* paste = glassButton(t("Paste Clipboard", "Panodan Yapıştır"), "doc.on.clipboard", "pasteButton");
    auto* choose = glassButton(t("Choose Image…", "Görsel Seç…"), "plus.circle", "chooseButton");
    connect(paste, &QPushButton::clicked, this, &VeskFeedbackSheet::pasteFromClipboard);
    connect(choose, &QPushButton::clicked, this, &VeskFeedbackSheet::pickScreenshotsFromDisk);
    shotHead->addWidget(paste);
    shotHead->addWidget(choose);
    shotCard->contentLayout()->addLayout(shotHead);
    hint_ = makeLabel({}, VeskFonts::interface(10), VeskGlassTokens::textSecondary());
    hint_->setObjectName(QStringLiteral("statusHint"));
    hint_->setWordWrap(true);
    shotCard->contentLayout()->addWidget(hint_);
    auto* stripScroll = new QScrollArea;
    stripScroll->setObjectName(QStringLiteral("screenshotStrip"));
    stripScroll->setFrameShape(QFrame::NoFrame);
    stripScroll->setWidgetResizable(true);
    stripScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    stripScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    stripScroll->setFixedHeight(118);
    strip_ = stripScroll;
    auto* stripContent = new QWidget;
    stripRow_ = new QHBoxLayout(stripContent);
    stripRow_->setContentsMargins(0, 0, 0, 0);
    stripRow_->setSpacing(10);
    // This stretch must stay the row's last item: rebuildThumbnails deletes everything before it
    // and inserts thumbnails ahead of it, packing them toward the start.
    stripRow_->addStretch(1);
    stripScroll->setWidget(stripContent);
    shotCard->contentLayout()->addWidget(stripScroll);
    form->addWidget(shotCard);

    // Hidden until errorMessage_ is set; refresh copies the message into errorText_ on each call.
    QColor bannerFill = VeskGlassTokens::danger();
    bannerFill.setAlphaF(0.22);
    auto* banner = new Plate(bannerFill, 10);
    banner->setObjectName(QStringLiteral("errorBanner"));
    auto* bannerRow = new QHBoxLayout(banner);
    bannerRow->setContentsMargins(10, 10, 10, 10);
    bannerRow->setSpacing(8);
    bannerRow->addWidget(symbolIcon("exclamationmark.triangle.fill", 14, VeskGlassTokens::warning()));
    errorText_ = makeLabel({}, VeskFonts::interface(11), Qt::white);
    errorText_->setObjectName(QStringLiteral("errorText"));
    errorText_->setWordWrap(true);
    bannerRow->addWidget(errorText_, 1);
    errorBanner_ = banner;
    form->addWidget(banner);

    auto* footer = new QHBoxLayout;
    footer->setSpacing(10);
    auto* browser = glassButton(t("Open in Browser", "Tarayıcıda Aç"), "safari", "openInBrowserButton");
    connect(browser, &QPushButton::clicked, this, &VeskFeedbackSheet::openInBrowser);
    footer->addWidget(browser);
    footer->addStretch(1);
    footer->addWidget(makeLabel(QString::fromStdString(appName_ + " v" + version_.shortVersion), VeskFonts::monospace(10),
                                VeskGlassTokens::textMuted()));
    // The text is left empty here because refresh sets it from isSubmitting_.
    send_ = prominentButton({}, accent);
    send_->setObjectName(QStringLiteral("sendButton"));
    connect(send_, &QPushButton::clicked, this, &VeskFeedbackSheet::submitFeedback);
    footer->addWidget(send_);
    form->addLayout(footer);
    stack->addWidget(composer_);

    receiptCard_ = new VeskGlassCard(20, 14);
    receiptCard_->setObjectName(QStringLiteral("receiptCard"));
    receiptCard_->contentLayout()->setSpacing(12);
    stack->addWidget(receiptCard_);
    stack->addStretch(1);
    // Marks the tile of the initial kind_, hides the empty strip, banner and receipt card, and
    // labels the send button.
    refresh();
}

// Picks English or Turkish text through veskText for the sheet's own language_.
QString VeskFeedbackSheet::t(const std::string& en, const std::string& tr) const {
    return QString::fromStdString(veskText(en, tr, std::nullopt, language_));
}

// The ground background is rendered for the current size and device pixel ratio on every paint.
void VeskFeedbackSheet::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.drawImage(rect(), VeskGroundBackground::render(size(), palette_, devicePixelRatioF()));
}

// Maps by extension alone, ignoring case: "Shot.JPG" gives "jpg" and image/jpeg. A .png, a missing
// extension or any unknown one falls to image/png. The file's content is never inspected.
std::string VeskFeedbackSheet::mimeTypeForPath(const std::filesystem::path& path) {
    std::string ext = path.extension().string();
    if (!ext.empty()) ext.erase(0, 1);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (ext == "jpg" || ext == "jpeg") return "image/jpeg";
    if (ext == "webp") return "image/webp";
    if (ext == "gif") return "image/gif";
    return "image/png";
}

void VeskFeedbackSheet::chooseKind(VeskFeedbackKind kind) {
    kind_ = kind;
    refresh();
}

// Clears the previous error first. A missing image sets only statusHint_, while an oversized one
// sets the error and leaves the hint as it was.
void VeskFeedbackSheet::pasteFromClipboard() {
    errorMessage_.reset();
    // More than four means five or more are attached; with that many, nothing is read from the
    // clipboard.
    if (screenshots_.size() > 4) {
        errorMessage_ = VeskFeedbackError::tooManyScreenshots(VeskFeedbackService::maxScreenshots).what();
        refresh();
        return;
    }
    auto shot = VeskFeedbackService::readScreenshotFromPasteboard();
    if (!shot) {
        statusHint_ = t("No image found on the clipboard right now. Take a screenshot first, then click Paste.",
                        "Panoda görsel bulunamadı. Önce ekran görüntüsü alıp ardından Panodan Yapıştır'a tıklayın.")
                          .toStdString();
    } else if (static_cast<std::int64_t>(shot->data.size()) > VeskFeedbackService::maxScreenshotBytes) {
        errorMessage_ = VeskFeedbackError::screenshotTooLarge(5).what();
    } else {
        screenshots_.push_back(std::move(*shot));
        statusHint_ = t("Screenshot pasted from clipboard.", "Panodaki ekran görüntüsü eklendi.").toStdString();
    }
    refresh();
}

// Refreshing before the modal dialog opens clears a stale error banner while files are picked.
// Cancelling returns no names and changes nothing further.
void VeskFeedbackSheet::pickScreenshotsFromDisk() {
    errorMessage_.reset();
    refresh();
    const QStringList files = QFileDialog::getOpenFileNames(this, {}, {}, QStringLiteral("Images (*.png *.jpg *.jpeg *.webp *.gif)"));
    std::vector<std::filesystem::path> paths;
    for (const auto& f : files) paths.emplace_back(f.toStdString());
    if (!paths.empty()) addScreenshotFiles(paths);
}

// Adds files in order and stops with the too-many error once five are attached. An oversized file
// sets the too-large error, but the loop goes on, so smaller files after it are still added. The
// last error set is the one shown, and one refresh runs at the end.
void VeskFeedbackSheet::addScreenshotFiles(const std::vector<std::filesystem::path>& files) {
    errorMessage_.reset();
    for (const auto& file : files) {
        if (screenshots_.size() > 4) {
            errorMessage_ = VeskFeedbackError::tooManyScreenshots(VeskFeedbackService::maxScreenshots).what();
            break;
        }
        // The size decides before anything is read: a huge file is never loaded, and
        // a FIFO or device picked by mistake is passed over without waiting on it.
        auto contents =
            VeskRegularFile::read(file, static_cast<std::size_t>(VeskFeedbackService::maxScreenshotBytes));
        if (contents.failure == VeskRegularFile::Failure::tooLarge) {
            errorMessage_ = VeskFeedbackError::screenshotTooLarge(5).what();
            continue;
        }
        // A failed read other than too-large, or a zero-byte file, adds nothing and sets no error.
        if (!contents || contents.bytes->empty()) continue;
        std::string data = std::move(*contents.bytes);
        // Each entry gets a fresh id, which removeScreenshot matches on; the display name is the
        // file name without its directory.
        screenshots_.push_back({VeskUUID::make(), file.filename().string(), mimeTypeForPath(file), std::move(data)});
    }
    refresh();
}

// Removes every screenshot with that id; an unknown id only refreshes.
void VeskFeedbackSheet::removeScreenshot(const std::string& id) {
    std::erase_if(screenshots_, [&](const VeskFeedbackScreenshot& s) { return s.id == id; });
    refresh();
}

// Reads the fields as they stand and copies screenshots_, so later edits to the form do not change
// what is sent. isSubmitting_ disables the send button, through refresh, until the callback clears
// it.
void VeskFeedbackSheet::submitFeedback() {
    if (isSubmitting_) return;   // one upload at a time, whatever calls this
    errorMessage_.reset();
    isSubmitting_ = true;
    VeskFeedbackSubmission s;
    s.appName = appName_;
    s.version = version_;
    s.kind = kind_;
    s.email = email_->text().toStdString();
    s.senderName = name_->text().toStdString();
    s.subject = subject_->text().toStdString();
    s.message = message_->toPlainText().toStdString();
    s.screenshots = screenshots_;
    s.language = language_;
    s.baseURL = baseURL_;
    refresh();
    // The upload is not tied to the sheet: closing it neither cancels the upload nor
    // touches a destroyed sheet when the answer arrives.
    QPointer<VeskFeedbackSheet> self(this);
    // Success stores the receipt, so refresh hides the composer and shows the receipt card.
    // Failure leaves every field as filled and shows the error's text in the banner.
    VeskFeedbackService::submit(std::move(s), [self](VeskFeedbackService::VeskFeedbackOutcome outcome) {
        if (!self) return;
        self->isSubmitting_ = false;
        if (auto* receipt = std::get_if<VeskFeedbackReceipt>(&outcome)) self->receipt_ = *receipt;
        else self->errorMessage_ = std::get<VeskFeedbackError>(outcome).what();
        self->refresh();
    });
}

// Passes only the stored app, version, kind, language and base URL; nothing typed in the form goes
// along.
void VeskFeedbackSheet::openInBrowser() {
    VeskFeedbackService::openInBrowser(appName_, version_, kind_, language_, baseURL_);
}

// Returns from the receipt to an emptied composer for another note; the email, name, chosen kind
// and status hint are kept.
void VeskFeedbackSheet::startOver() {
    receipt_.reset();
    subject_->clear();
    message_->clear();
    screenshots_.clear();
    errorMessage_.reset();
    refresh();
}

// Runs on every refresh, so the thumbnails always follow screenshots_ in order. An image that
// fails to decode still gets a tile with its size and remove button, only without a picture.
void VeskFeedbackSheet::rebuildThumbnails() {
    // Takes every item but the trailing stretch, always from the front.
    while (stripRow_->count() > 1) {
        QLayoutItem* item = stripRow_->takeAt(0);
        delete item->widget();
        delete item;
    }
    int at = 0;
    for (const auto& shot : screenshots_) {
        auto* thumb = new Plate(VeskGlassTokens::surface1(), 10);
        thumb->setObjectName(QStringLiteral("thumbnail"));
        thumb->setFixedWidth(124);
        auto* col = new QVBoxLayout(thumb);
        col->setContentsMargins(6, 6, 6, 6);
        col->setSpacing(4);
        QImage image;
        if (image.loadFromData(QByteArray::fromStdString(shot.data))) {
            auto* picture = new QLabel;
            picture->setObjectName(QStringLiteral("thumbnailImage"));
            picture->setFixedSize(112, 68);
            // Scales to cover the 112×68 box, then centres and clips to a rounded rect. A 1600×900
            // image scales by the larger ratio, 68/900, to about 121×68 and is drawn at x ≈ −4.5,
            // so both sides lose a little.
            const QImage filled = image.scaled(QSize(112, 68), Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
            QImage clipped(QSize(112, 68), QImage::Format_ARGB32_Premultiplied);
            clipped.fill(Qt::transparent);
            QPainter p(&clipped);
            p.setRenderHint(QPainter::Antialiasing);
            p.setClipPath(VeskContinuousShape::roundedRect(QRectF(0, 0, 112, 68), 8));
            p.drawImage(QPointF((112 - filled.width()) / 2.0, (68 - filled.height()) / 2.0), filled);
            p.end();
            picture->setPixmap(QPixmap::fromImage(clipped));
            col->addWidget(picture);
        }
        auto* row = new QHBoxLayout;
        row->setSpacing(4);
        row->addWidget(makeLabel(QString::fromStdString(shot.formattedSize()), VeskFonts::monospace(10), VeskGlassTokens::textMuted()));
        row->addStretch(1);
        auto* remove = new QPushButton;
        remove->setObjectName(QStringLiteral("removeScreenshot"));
        remove->setCursor(Qt::PointingHandCursor);
        remove->setIcon(QIcon(QPixmap::fromImage(VeskSymbols::image("xmark.circle.fill", 12, VeskGlassTokens::danger(), 2.0))));
        remove->setIconSize(QSize(12, 12));
        remove->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; }"));
        const std::string id = shot.id;
        // Queued, because removeScreenshot leads to this rebuild, which deletes the button at
        // once; the call waits until the button's click handling has returned.
        connect(remove, &QPushButton::clicked, this, [this, id] { removeScreenshot(id); }, Qt::QueuedConnection);
        row->addWidget(remove);
        col->addLayout(row);
        // Inserted at increasing indices, so the thumbnails keep screenshots_ order ahead of the
        // stretch.
        stripRow_->insertWidget(at++, thumb);
    }
}

// Empties the receipt card and, when receipt_ is set, fills it with a thank-you heading, the
// server's message and the reference code. It also adds an attachment count when there is at least
// one, the Send Another button and, with onClose_, a Done button.
void VeskFeedbackSheet::rebuildReceipt() {
    QLayout* layout = receiptCard_->contentLayout();
    // Removes items one nesting level deep. Widgets placed directly in the card or in its row
    // layouts are scheduled with deleteLater, so a button whose click led here is not destroyed
    // inside its own signal. The layouts themselves are deleted with their items.
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (item->layout()) {
            while (QLayoutItem* inner = item->layout()->takeAt(0)) {
                if (inner->widget()) inner->widget()->deleteLater();
                delete inner;
            }
        }
        if (item->widget()) item->widget()->deleteLater();
        delete item;
    }
    // Without a receipt the card stays empty, and refresh also hides it.
    if (!receipt_) return;
    const QColor accent = VeskPalette::accentColor(palette_);
    auto* head = new QHBoxLayout;
    head->setSpacing(8);
    head->addWidget(symbolIcon("checkmark.seal.fill", 22, VeskGlassTokens::success()));
    head->addWidget(makeLabel(t("Thank you for sharing!", "Zaman ayırıp yazdığınız için teşekkürler!"),
                              VeskFonts::interface(13, QFont::DemiBold), Qt::white));
    head->addStretch(1);
    receiptCard_->contentLayout()->addLayout(head);
    auto* message = makeLabel(QString::fromStdString(receipt_->message), VeskFonts::callout(), VeskGlassTokens::textSecondary());
    message->setObjectName(QStringLiteral("receiptMessage"));
    message->setWordWrap(true);
    receiptCard_->contentLayout()->addWidget(message);
    auto* chips = new QHBoxLayout;
    chips->setSpacing(10);
    auto* chip = new Plate(VeskGlassTokens::surface2(), 8);
    auto* chipRow = new QHBoxLayout(chip);
    chipRow->setContentsMargins(10, 5, 10, 5);
    auto* reference = makeLabel(t("Reference", "Takip Kodu") + QStringLiteral(": ") + QString::fromStdString(receipt_->referenceCode),
                                VeskFonts::monospace(11, QFont::Bold), VeskGlassTokens::textPrimary());
    reference->setObjectName(QStringLiteral("referenceChip"));
    chipRow->addWidget(reference);
    chips->addWidget(chip);
    if (receipt_->attachmentsCount >= 1) {
        auto* count = makeLabel(QStringLiteral("📷 ") + QString::number(receipt_->attachmentsCount), VeskFonts::interface(11),
                                VeskGlassTokens::textSecondary());
        count->setObjectName(QStringLiteral("attachmentCount"));
        chips->addWidget(count);
    }
    chips->addStretch(1);
    receiptCard_->contentLayout()->addLayout(chips);
    auto* actions = new QHBoxLayout;
    actions->setContentsMargins(0, 4, 0, 0);
    auto* again = glassButton(t("Send Another Note", "Yeni Bildirim Gönder"), "", "sendAnotherButton");
    again->setSymbol({});
    // Queued, so startOver and the rebuild it triggers run after this button's click handling
    // ends.
    connect(again, &QPushButton::clicked, this, &VeskFeedbackSheet::startOver, Qt::QueuedConnection);
    actions->addWidget(again);
    actions->addStretch(1);
    if (onClose_) {
        auto* done = prominentButton(t("Done", "Tamam"), accent);
        done->setObjectName(QStringLiteral("doneButton"));
        connect(done, &QPushButton::clicked, this, [this] { if (onClose_) onClose_(); });
        actions->addWidget(done);
    }
    receiptCard_->contentLayout()->addLayout(actions);
}

// Pushes all member state into the widgets; every state change in the sheet ends here. It rebuilds
// both the thumbnails and the receipt card each time, then emits stateChanged for observers.
void VeskFeedbackSheet::refresh() {
    for (auto* tile : kindTiles_) {
        auto* k = static_cast<KindTile*>(tile);
        // The tile whose object name matches kind_'s raw value is selected; every other tile is
        // cleared.
        k->setSelected(k->objectName() == QStringLiteral("kind-") + QString::fromLatin1(kind_.rawValue().data(), static_cast<int>(kind_.rawValue().size())));
    }
    // The hint shows whenever statusHint_ holds text; the sheet's actions replace it, but none of
    // them clears it.
    hint_->setVisible(statusHint_.has_value());
    hint_->setText(statusHint_ ? QString::fromStdString(*statusHint_) : QString());
    rebuildThumbnails();
    strip_->setVisible(!screenshots_.empty());
    errorBanner_->setVisible(errorMessage_.has_value());
    errorText_->setText(errorMessage_ ? QString::fromStdString(*errorMessage_) : QString());
    send_->setEnabled(!isSubmitting_);
    send_->setText(isSubmitting_ ? t("Sending…", "Gönderiliyor…") : t("Send Feedback", "Geri Bildirimi Gönder"));
    // The composer and the receipt card are never shown together; receipt_ decides which one is
    // visible.
    composer_->setVisible(!receipt_.has_value());
    rebuildReceipt();
    receiptCard_->setVisible(receipt_.has_value());
    emit stateChanged();
}
