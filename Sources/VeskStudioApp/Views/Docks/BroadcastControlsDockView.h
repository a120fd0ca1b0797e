#pragma once

#include "VeskGlassCard.h"

#include <filesystem>

class QLabel;
class StudioChip;
class StudioSymbolLabel;
class StudioViewModel;
class VeskGlassButtonStyle;

// The workbench's transport: the status badge (recording time or ON AIR), record
// with the countdown and pause, go live and clip, chapter, recordings folder and
// teleprompter. Every button calls one controller operation.
class BroadcastControlsDockView : public VeskGlassCard {
    Q_OBJECT
public:
    explicit BroadcastControlsDockView(StudioViewModel& viewModel, QWidget* parent = nullptr);

    QLabel* statusBadge() const { return badge_; }
    StudioChip* recordButton() const { return record_; }
    VeskGlassButtonStyle* pauseButton() const { return pause_; }
    VeskGlassButtonStyle* liveButton() const { return live_; }
    VeskGlassButtonStyle* clipButton() const { return clip_; }
    VeskGlassButtonStyle* chapterButton() const { return chapter_; }
    VeskGlassButtonStyle* folderButton() const { return folder_; }
    VeskGlassButtonStyle* teleprompterButton() const { return prompter_; }

private:
    void refresh();

    StudioViewModel& vm_;
    std::filesystem::path recordingsFolder_;
    StudioSymbolLabel* title_ = nullptr;
    QLabel* badge_ = nullptr;
    StudioChip* record_ = nullptr;
    VeskGlassButtonStyle* pause_ = nullptr;
    VeskGlassButtonStyle* live_ = nullptr;
    VeskGlassButtonStyle* clip_ = nullptr;
    VeskGlassButtonStyle* chapter_ = nullptr;
    VeskGlassButtonStyle* folder_ = nullptr;
    VeskGlassButtonStyle* prompter_ = nullptr;
};
