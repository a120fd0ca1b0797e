/*
 * Builds a two-card sheet: one card for the phone remote (address, copy, start and stop, open in
 * browser, QR code) and one for live streaming (ffmpeg status, platform, ingest address, stream
 * key, bitrate, Go Live). The constructor builds the widgets and wires each control to a
 * StudioViewModel call. It then observes the view model's values, so any change runs refresh(),
 * and a language change runs refreshTexts(), which ends by calling refresh(). refresh() checks
 * each widget against the controller's state and changes only what differs. It caches the QR image
 * per address and the ffmpeg answer per custom path. The stream key is only ever passed to
 * saveStreamKey and then cleared from the field.
 */
#include "StreamAndDeckSheetView.h"

#include "RTMPStreamPublisher.h"
#include "StudioDeckRemoteServer.h"
#include "StudioObserve.h"
#include "StudioShellText.h"
#include "StudioShellWidgets.h"
#include "StudioViewModel.h"
#include "VeskAccessibility.h"
#include "VeskDesktop.h"
#include "VeskFonts.h"
#include "VeskGlassButtonStyle.h"
#include "VeskGlassCard.h"
#include "VeskGlassTokens.h"
#include "VeskMainThread.h"
#include "VeskPrimaryButtonStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QSlider>
#include <QVBoxLayout>

using StudioShellStyle::qs;
namespace P = StreamDeckSheetPresenter;

namespace {

// Fixed side of the QR label in pixels. Whatever size the generated image has, it is scaled to 132
// by 132, and the plate's 8 px margins make the white plate 148 by 148.
constexpr int kQRSide = 132;

// A white plate (radius 12) behind the QR code, padded 8.
class QRPlate : public QWidget {
public:
    explicit QRPlate(QWidget* parent) : QWidget(parent) {}

protected:
    // Fills the whole widget with a white rounded rectangle and draws no outline. Antialiasing
    // keeps the 12 px corners smooth. The QR label sits inside this plate, inset by the plate
    // layout's margins.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawRoundedRect(QRectF(rect()), 12, 12);
    }
};

// Calls setText only when the text differs, so the repeated refreshes leave labels with equal text
// untouched.
void setTextIfChanged(QLabel* label, const QString& text) {
    if (label->text() != text) label->setText(text);
}

// The slider holds step indexes from 0 to bitrateSliderSteps(), not kbps. P::bitrateForSliderIndex
// and P::bitrateSliderIndex convert between steps and kbps in both directions. Page Up and Page
// Down move two steps.
QSlider* makeBitrateSlider(QWidget* parent) {
    auto* slider = new QSlider(Qt::Horizontal, parent);
    slider->setRange(0, P::bitrateSliderSteps());
    studioWheelNeedsFocus(slider);
    slider->setSingleStep(1);
    slider->setPageStep(2);
    slider->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    slider->setStyleSheet(
        "QSlider { min-height: 18px; max-height: 18px; background: transparent; }"
        "QSlider::groove:horizontal { height: 4px; border-radius: 2px; background: rgba(255,255,255,0.16); }"
        "QSlider::sub-page:horizontal { height: 4px; border-radius: 2px; background: rgba(169,139,255,0.9); }"
        "QSlider::handle:horizontal { width: 14px; height: 14px; margin: -5px 0; border-radius: 7px;"
        " background: rgba(255,255,255,0.96); }");
    return slider;
}

} // namespace

// ---- QR cache -------------------------------------------------------------------------

const std::optional<QImage>& StudioQRCodeCache::code(const std::string& text) {
    // Cache hit: the text equals the last one encoded, so the stored image_ comes back by
    // reference. That reference stays valid only until a call with different text replaces it,
    // which is why the view copies it into qrCode_.
    if (text_ && *text_ == text) return image_;
    // The text is stored before encoding. If generation fails, nullopt is cached for that text,
    // and later calls with the same text return nullopt without trying again.
    text_ = text;
    image_ = StudioDeckRemoteServer::generateQRCode(text);
    // Counts only real generateQRCode calls, never cache hits.
    ++encodings_;
    return image_;
}

// ---- the sheet ---------------------------------------------------------------------------

StreamAndDeckSheetView::StreamAndDeckSheetView(StudioViewModel& viewModel, QColor accent, QWidget* parent)
    : StudioSheetDialog(VeskProductPalette::deepViolet, parent), vm_(viewModel), accent_(accent) {
    setObjectName(QStringLiteral("streamAndDeckSheet"));
    // Closing the dialog is routed through the view model, naming this sheet.
    setOnClose([this] { vm_.closeSheet(StudioSheet::streamAndDeck); });

    // The phone remote.
    auto* deck = studioSheetCard(16, this);
    auto* deckRow = new QHBoxLayout();
    deckRow->setSpacing(16);
    auto* text = new QVBoxLayout();
    text->setSpacing(10);
    deckTitle_ = studioSheetCardTitle(QStringLiteral("iphone.radiowaves.left.and.right"), accent_, deck);
    text->addWidget(deckTitle_);
    deckText_ = studioSheetLabel(10, VeskGlassTokens::textSecondary(), deck);
    deckText_->setWordWrap(true);
    text->addWidget(deckText_);
    auto* addressRow = new QHBoxLayout();
    addressRow->setSpacing(8);
    address_ = studioSheetLabel(10, Qt::white, deck, QFont::Bold, true);
    address_->setObjectName(QStringLiteral("deckAddress"));
    address_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    address_->setStyleSheet(QStringLiteral("QLabel { background: rgba(255,255,255,0.10); border-radius: 8px;"
                                           " padding: 6px 10px; }"));
    address_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    address_->setMinimumWidth(60);
    addressRow->addWidget(address_, 1);
    copy_ = new VeskGlassButtonStyle(QString(), false, deck);
    copy_->setSymbol(QStringLiteral("doc.on.doc"));
    connect(copy_, &QAbstractButton::clicked, this, [this] { vm_.copyDeckURLToClipboard(); });
    addressRow->addWidget(copy_);
    text->addLayout(addressRow);
    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(8);
    deckButton_ = new VeskPrimaryButtonStyle(QString(), deck);
    connect(deckButton_, &QAbstractButton::clicked, this, [this] { vm_.toggleDeckServer(); });
    buttons->addWidget(deckButton_);
    open_ = new VeskGlassButtonStyle(QString(), false, deck);
    open_->setSymbol(QStringLiteral("safari"));
    connect(open_, &QAbstractButton::clicked, this, [this] { VeskDesktop::openURL(vm_.deckServerURL()); });
    buttons->addWidget(open_);
    buttons->addStretch(1);
    text->addLayout(buttons);
    text->addStretch(1);
    deckRow->addLayout(text, 1);
    // Groups the plate and its caption, so refresh() can hide both together when no QR image could
    // be made.
    qrBlock_ = new QWidget(deck);
    auto* qrColumn = new QVBoxLayout(qrBlock_);
    qrColumn->setContentsMargins(0, 0, 0, 0);
    qrColumn->setSpacing(6);
    auto* plate = new QRPlate(qrBlock_);
    auto* plateLayout = new QVBoxLayout(plate);
    plateLayout->setContentsMargins(8, 8, 8, 8);
    qrImage_ = new QLabel(plate);
    qrImage_->setObjectName(QStringLiteral("deckQRCode"));
    qrImage_->setFixedSize(kQRSide, kQRSide);
    plateLayout->addWidget(qrImage_);
    qrColumn->addWidget(plate, 0, Qt::AlignHCenter);
    qrCaption_ = studioSheetLabel(10, VeskGlassTokens::textMuted(), qrBlock_, QFont::Bold, true);
    qrColumn->addWidget(qrCaption_, 0, Qt::AlignHCenter);
    deckRow->addWidget(qrBlock_, 0, Qt::AlignTop);
    deck->contentLayout()->addLayout(deckRow);
    column()->addWidget(deck);

    // Live streaming.
    auto* live = studioSheetCard(16, this);
    live->contentLayout()->setSpacing(12);
    auto* header = new QHBoxLayout();
    liveTitle_ = studioSheetCardTitle(QStringLiteral("antenna.radiowaves.left.and.right"), StudioShellText::cyan(), live);
    header->addWidget(liveTitle_, 1);
    ffmpegChip_ = new StudioChip(live);
    ffmpegChip_->makeStatusTag();
    ffmpegChip_->hide();   // until the lookup answers
    header->addWidget(ffmpegChip_);
    live->contentLayout()->addLayout(header);

    auto* platformRow = new QHBoxLayout();
    platformRow->setSpacing(10);
    platformCaption_ = studioSheetLabel(10, VeskGlassTokens::textSecondary(), live);
    platformRow->addWidget(platformCaption_);
    platforms_ = new StudioSegmentedPicker(live);
    platforms_->setLabel(platformCaption_);
    // The picked index points into P::platformSegments(), the same order refresh() uses to build
    // the titles. An index outside that list is ignored.
    connect(platforms_, &StudioSegmentedPicker::picked, this, [this](int index) {
        const auto& segments = P::platformSegments();
        if (index < 0 || index >= static_cast<int>(segments.size())) return;
        vm_.setStreamPlatform(segments[static_cast<std::size_t>(index)].platform);
    });
    platformRow->addWidget(platforms_, 1);
    live->contentLayout()->addLayout(platformRow);

    auto* ingestColumn = new QVBoxLayout();
    ingestColumn->setSpacing(4);
    ingestCaption_ = studioSheetLabel(10, VeskGlassTokens::textSecondary(), live);
    ingestColumn->addWidget(ingestCaption_);
    ingest_ = studioSheetTextField(QString(), live);
    // Uses textEdited rather than textChanged. textEdited fires only on user edits, so the
    // programmatic setText in refresh() does not echo back into setCustomIngestURL.
    connect(ingest_, &QLineEdit::textEdited, this, [this](const QString& typed) {
        vm_.setCustomIngestURL(typed.toStdString());
    });
    ingestColumn->addWidget(ingest_);
    live->contentLayout()->addLayout(ingestColumn);

    auto* keyColumn = new QVBoxLayout();
    keyColumn->setSpacing(6);
    auto* keyHeader = new QHBoxLayout();
    keyCaption_ = studioSheetLabel(10, VeskGlassTokens::textSecondary(), live);
    keyHeader->addWidget(keyCaption_, 1);
    keyBadge_ = studioSheetLabel(10, VeskGlassTokens::success(), live, QFont::Bold);
    keyBadge_->setObjectName(QStringLiteral("streamKeyBadge"));
    keyHeader->addWidget(keyBadge_);
    keyColumn->addLayout(keyHeader);
    auto* keyRow = new QHBoxLayout();
    keyRow->setSpacing(8);
    // Typed or pasted, masked, never filled from the keyring.
    key_ = studioSheetTextField(QString(), live);
    key_->setEchoMode(QLineEdit::Password);
    key_->setObjectName(QStringLiteral("streamKeyField"));
    // textChanged also fires on clear(), so after a save the button is judged again on the empty
    // text through P::canSaveKey.
    connect(key_, &QLineEdit::textChanged, this,
            [this](const QString& typed) { saveKey_->setEnabled(P::canSaveKey(typed.toStdString())); });
    keyRow->addWidget(key_, 1);
    saveKey_ = new VeskPrimaryButtonStyle(QString(), live);
    // Starts disabled, because the field starts empty and no textChanged has fired yet.
    saveKey_->setEnabled(false);
    connect(saveKey_, &QAbstractButton::clicked, this, [this] {
        vm_.saveStreamKey(key_->text().toStdString());
        // Saved or not, the key leaves the field.
        key_->clear();
    });
    keyRow->addWidget(saveKey_);
    deleteKey_ = new VeskGlassButtonStyle(QString(), false, live);
    connect(deleteKey_, &QAbstractButton::clicked, this, [this] { vm_.clearStreamKey(); });
    keyRow->addWidget(deleteKey_);
    keyColumn->addLayout(keyRow);
    live->contentLayout()->addLayout(keyColumn);

    auto* bitrateRow = new QHBoxLayout();
    bitrateCaption_ = studioSheetLabel(10, VeskGlassTokens::textSecondary(), live);
    bitrateRow->addWidget(bitrateCaption_);
    bitrate_ = makeBitrateSlider(live);
    // Converts the step index to kbps and writes it into the output settings. refresh() blocks
    // this signal when it moves the slider itself, so only user moves reach updateOutputSettings.
    connect(bitrate_, &QSlider::valueChanged, this, [this](int index) {
        const std::int64_t kbps = P::bitrateForSliderIndex(index);
        vm_.updateOutputSettings([kbps](BroadcastOutputSettings& o) { o.streamBitrateKbps = kbps; });
    });
    bitrateRow->addWidget(bitrate_, 1);
    bitrateText_ = studioSheetLabel(10, Qt::white, live, QFont::Bold, true);
    bitrateText_->setObjectName(QStringLiteral("streamBitrate"));
    bitrateText_->setFixedWidth(78);
    bitrateText_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    bitrateRow->addWidget(bitrateText_);
    // Read in kbps, as the read-out shows it, not as the slider's step.
    VeskAccessibility::setShownValue(bitrate_, double(P::bitrateMinimum), double(P::bitrateMaximum), bitrateText_);
    live->contentLayout()->addLayout(bitrateRow);

    // Hidden until an ffmpeg answer arrives whose chip asks for the tip.
    tip_ = studioSheetLabel(10, VeskGlassTokens::warning(), live);
    tip_->setWordWrap(true);
    tip_->hide();
    live->contentLayout()->addWidget(tip_);

    auto* action = new QHBoxLayout();
    action->addStretch(1);
    live_ = new VeskPrimaryButtonStyle(QString(), live);
    live_->setSymbol(QStringLiteral("antenna.radiowaves.left.and.right"));
    connect(live_, &QAbstractButton::clicked, this, [this] { vm_.toggleLiveStreaming(); });
    action->addWidget(live_);
    live->contentLayout()->addLayout(action);
    column()->addWidget(live);
    column()->addStretch(1);

    // Any change to one of these six view-model values reruns refresh().
    studioObserve(this, [this] { refresh(); }, vm_.isDeckServerRunning, vm_.deckServerURL, vm_.streamDestination,
                  vm_.hasSavedStreamKey, vm_.output, vm_.streamSnapshot);
    studioObserve(this, [this] { refreshTexts(); }, vm_.language);
    // The first call fills every text, and through its closing refresh() call every control as
    // well.
    refreshTexts();
}

// The base class handles the show first. The keyring state is then asked for again on each show,
// because the badge depends on it.
void StreamAndDeckSheetView::showEvent(QShowEvent* event) {
    StudioSheetDialog::showEvent(event);
    // The badge is the keyring's answer for the platform now.
    vm_.refreshSavedStreamKeyState();
}

// Fetches the whole text bundle for the current language and sets every caption, tooltip and
// accessible name. It ends with refresh() because refresh() also sets language-dependent text: the
// deck card, the platform titles and the live button title.
void StreamAndDeckSheetView::refreshTexts() {
    const auto texts = P::texts(vm_.language());
    setTitles(qs(texts.title), qs(texts.subtitle));
    setCloseText(qs(vm_.text("Close", "Kapat")));
    deckTitle_->setContent(QStringLiteral("iphone.radiowaves.left.and.right"), qs(texts.deckTitle));
    deckText_->setText(qs(texts.deckDescription));
    copy_->setToolTip(qs(texts.copyAddress));
    copy_->setAccessibleName(qs(texts.copyAddress));
    studioSheetSetButtonText(open_, qs(texts.openInBrowser));
    liveTitle_->setContent(QStringLiteral("antenna.radiowaves.left.and.right"), qs(texts.liveTitle));
    platformCaption_->setText(qs(texts.platform));
    platforms_->setAccessibleName(qs(texts.platform));
    ingestCaption_->setText(qs(texts.ingestCaption));
    ingest_->setAccessibleName(qs(texts.ingestCaption));
    keyCaption_->setText(qs(texts.keyCaption));
    keyBadge_->setText(qs(texts.keyStored));
    key_->setPlaceholderText(qs(texts.keyPlaceholder));
    // Named by its caption: the placeholder goes once a key is typed.
    key_->setAccessibleName(qs(texts.keyCaption));
    studioSheetSetButtonText(saveKey_, qs(texts.saveKey));
    studioSheetSetButtonText(deleteKey_, qs(texts.deleteKey));
    bitrateCaption_->setText(qs(texts.bitrateCaption));
    bitrate_->setAccessibleName(qs(texts.bitrateCaption));
    tip_->setText(qs(texts.ffmpegTip));
    refresh();
}

// Returns nullopt when no answer has come yet, or when the answer is for a different path than the
// current customFFmpegPath. refresh() changes the chip and tip only when a value comes back.
std::optional<bool> StreamAndDeckSheetView::ffmpegFound() const {
    if (!ffmpegLookedUpFor_ || *ffmpegLookedUpFor_ != vm_.streamDestination->customFFmpegPath) return std::nullopt;
    return ffmpegFound_;
}

// Skips the lookup when the current path already has an answer or a request for it is pending. For
// example, the path "" is asked, then answered; that answer's refresh() calls here again, and the
// call returns at once. If the path changes while a request is pending, a new request goes out for
// the new path.
void StreamAndDeckSheetView::lookUpFFmpeg() {
    const std::string path = vm_.streamDestination->customFFmpegPath;
    if ((ffmpegLookedUpFor_ && *ffmpegLookedUpFor_ == path) || (ffmpegAskedFor_ && *ffmpegAskedFor_ == path)) return;
    ffmpegAskedFor_ = path;
    // Answered once per path.
    vm_.lookUpFFmpeg(path, this, [this, path](bool found) {
        // Records which path this answer belongs to, so ffmpegFound() can drop an answer that
        // arrives for an older path.
        ffmpegLookedUpFor_ = path;
        ffmpegFound_ = found;
        refresh();
    });
}

void StreamAndDeckSheetView::refresh() {
    const VeskLanguage l = vm_.language();
    const std::string& url = vm_.deckServerURL();
    const bool running = vm_.isDeckServerRunning();

    // Phone remote: the address (with its pairing token once the server runs).
    setTextIfChanged(address_, qs(url));
    // The deck card gives the start/stop title and symbol, whether Open in browser shows, and the
    // QR caption and its colour, all worked out from the running state, the URL and the language.
    const auto card = P::deckCard(running, url, l);
    studioSheetSetButtonText(deckButton_, qs(card.startStopTitle));
    if (deckButton_->symbol() != qs(card.startStopSymbol)) deckButton_->setSymbol(qs(card.startStopSymbol));
    open_->setVisible(card.showsOpenInBrowser);
    // Asks the cache only when the URL differs from the one last shown. When generation fails the
    // whole block is hidden, and the old pixmap stays behind it.
    if (!qrShownFor_ || *qrShownFor_ != url) {
        qrShownFor_ = url;
        qrCode_ = qr_.code(url);
        qrBlock_->setVisible(qrCode_.has_value());
        if (qrCode_) {
            // Sharp modules: drawn without smoothing.
            qrImage_->setPixmap(QPixmap::fromImage(
                qrCode_->scaled(kQRSide, kQRSide, Qt::IgnoreAspectRatio, Qt::FastTransformation)));
            qrImage_->setAccessibleName(qs(url));
        }
    }
    setTextIfChanged(qrCaption_, qs(card.qrCaption));
    studioSheetSetTextColor(qrCaption_, card.qrCaptionColor);

    // Live streaming.
    lookUpFFmpeg();
    if (const auto found = ffmpegFound()) {
        const auto chip = P::ffmpegChip(*found);
        StudioChipLook look;
        look.font = VeskFonts::monospace(10, QFont::Bold);
        look.textColor = chip.color;
        look.fill = VeskGlassTokens::surface2();
        look.paddingH = 8;
        look.paddingV = 3;
        ffmpegChip_->setLook(look);
        ffmpegChip_->setContent(QString(), qs(chip.text));
        ffmpegChip_->show();
        tip_->setVisible(chip.showsTip);
    }
    const StreamDestinationConfig& destination = vm_.streamDestination();
    const auto& segments = P::platformSegments();
    std::vector<QString> titles;
    int current = -1;
    // Builds the platform titles in segment order and finds the index of the saved platform.
    // current stays -1 when that platform is not in the list, and then the ingest placeholder is
    // left as it was.
    for (std::size_t i = 0; i < segments.size(); ++i) {
        titles.push_back(qs(segments[i].title));
        if (segments[i].platform == destination.platform) current = static_cast<int>(i);
    }
    platforms_->setOptions(titles);
    platforms_->setCurrentIndex(current);
    if (current >= 0) {
        const QString placeholder = qs(segments[static_cast<std::size_t>(current)].placeholder);
        if (ingest_->placeholderText() != placeholder) ingest_->setPlaceholderText(placeholder);
    }
    // Writes the field only when it differs from the saved URL. Text the user has typed was
    // already sent through textEdited, so it matches and is left in place.
    if (ingest_->text().toStdString() != destination.customIngestURL) ingest_->setText(qs(destination.customIngestURL));
    // The key field is never filled. Only the badge and the delete button show whether the keyring
    // holds a key.
    const bool hasKey = vm_.hasSavedStreamKey();
    keyBadge_->setVisible(hasKey);
    deleteKey_->setVisible(hasKey);

    const std::int64_t kbps = vm_.output->streamBitrateKbps;
    // While the user drags, the controller's value does not pull the handle back. The signal
    // blocker stops this programmatic setValue from writing the bitrate back through valueChanged.
    if (!bitrate_->isSliderDown()) {
        const QSignalBlocker quiet(bitrate_);
        bitrate_->setValue(P::bitrateSliderIndex(kbps));
    }
    // The read-out always shows the controller's kbps, even during a drag, and reaches the
    // slider's accessible value through setShownValue.
    setTextIfChanged(bitrateText_, qs(P::bitrateText(kbps)));
    // The live button's title follows the stream snapshot's isLive flag in the current language.
    studioSheetSetButtonText(live_, qs(P::liveButtonTitle(vm_.streamSnapshot->isLive, l)));
}
