#pragma once

#include "StreamDeckSheetPresenter.h"
#include "StudioSheetWidgets.h"

#include <QColor>
#include <QImage>

#include <optional>
#include <string>

class QLabel;
class QLineEdit;
class QSlider;
class StudioChip;
class StudioSymbolLabel;
class StudioViewModel;
class VeskGlassButtonStyle;
class VeskPrimaryButtonStyle;

// The phone remote's QR code, made again only when the address changes.
class StudioQRCodeCache {
public:
    // The code of `text` (error correction M, 10 px modules); none when it cannot be
    // made. The same text returns the image made before.
    const std::optional<QImage>& code(const std::string& text);
    std::size_t encodings() const { return encodings_; }

private:
    std::optional<std::string> text_;
    std::optional<QImage> image_;
    std::size_t encodings_ = 0;
};

// The stream and deck sheet: the phone remote (start and stop, its address with the
// pairing token, copy and open, the QR code of the address) and live streaming
// (ffmpeg, platform, ingest address, the stream key that goes to the system keyring
// and is never shown back, bitrate, Go Live). It keeps only the key being typed.
class StreamAndDeckSheetView : public StudioSheetDialog {
    Q_OBJECT
public:
    StreamAndDeckSheetView(StudioViewModel& viewModel, QColor accent, QWidget* parent = nullptr);

    // Brings every control in line with the controller; what did not change is left
    // alone (the QR code and the ffmpeg lookup are cached, the key badge is a field).
    void refresh();

    QLabel* addressLabel() const { return address_; }
    VeskGlassButtonStyle* copyButton() const { return copy_; }
    VeskPrimaryButtonStyle* deckButton() const { return deckButton_; }
    VeskGlassButtonStyle* openButton() const { return open_; }
    QLabel* qrImage() const { return qrImage_; }
    QLabel* qrCaption() const { return qrCaption_; }
    const std::optional<QImage>& qrCode() const { return qrCode_; }
    StudioChip* ffmpegChip() const { return ffmpegChip_; }
    StudioSegmentedPicker* platformPicker() const { return platforms_; }
    QLineEdit* ingestField() const { return ingest_; }
    QLineEdit* keyField() const { return key_; }
    QLabel* keyBadge() const { return keyBadge_; }
    VeskPrimaryButtonStyle* saveKeyButton() const { return saveKey_; }
    VeskGlassButtonStyle* deleteKeyButton() const { return deleteKey_; }
    QSlider* bitrateSlider() const { return bitrate_; }
    QLabel* bitrateLabel() const { return bitrateText_; }
    QLabel* ffmpegTip() const { return tip_; }
    VeskPrimaryButtonStyle* liveButton() const { return live_; }
    const StudioQRCodeCache& qrCache() const { return qr_; }
    // The ffmpeg lookup for the current custom path: none until it has answered.
    std::optional<bool> ffmpegFound() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refreshTexts();
    void lookUpFFmpeg();

    StudioViewModel& vm_;
    QColor accent_;
    StudioQRCodeCache qr_;
    std::optional<QImage> qrCode_;
    std::optional<std::string> qrShownFor_;
    // The custom ffmpeg path the last lookup was for, and what it found.
    std::optional<std::string> ffmpegLookedUpFor_;
    std::optional<std::string> ffmpegAskedFor_;
    bool ffmpegFound_ = false;

    StudioSymbolLabel* deckTitle_;
    QLabel* deckText_;
    QLabel* address_;
    VeskGlassButtonStyle* copy_;
    VeskPrimaryButtonStyle* deckButton_;
    VeskGlassButtonStyle* open_;
    QWidget* qrBlock_;
    QLabel* qrImage_;
    QLabel* qrCaption_;
    StudioSymbolLabel* liveTitle_;
    StudioChip* ffmpegChip_;
    QLabel* platformCaption_;
    StudioSegmentedPicker* platforms_;
    QLabel* ingestCaption_;
    QLineEdit* ingest_;
    QLabel* keyCaption_;
    QLabel* keyBadge_;
    QLineEdit* key_;
    VeskPrimaryButtonStyle* saveKey_;
    VeskGlassButtonStyle* deleteKey_;
    QLabel* bitrateCaption_;
    QSlider* bitrate_;
    QLabel* bitrateText_;
    QLabel* tip_;
    VeskPrimaryButtonStyle* live_;
};
