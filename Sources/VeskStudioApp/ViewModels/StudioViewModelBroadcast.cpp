// Around the recording: instant-replay clips, chapter markers, going live, stream
// keys, the recordings folders, the converter and the media library.
#include "StudioViewModel.h"

#include "ReplayBufferEngine.h"
#include "StudioVideoRecorder.h"
#include "VeskAppLogger.h"
#include "VeskDesktop.h"
#include "VeskRegularFile.h"
#include "VeskTextUtilities.h"

#include <fmt/format.h>

#include <algorithm>

namespace {
// Category tag passed with every logger warning in this file.
constexpr const char* streamCategory = "stream";
// A chapter list is a line per marker; a larger file is not one of ours.
constexpr std::size_t chapterListReadLimit = 1 << 20;

// Carries the clip save result from the replay queue back to the completion handler. `clip` is set
// on success, and `error` holds the exception text otherwise.
struct ClipOutcome {
    std::optional<ReplayClipResult> clip;
    std::string error;
};

// `missingKey` and `ffmpegMissing` come from the RTMPStreamError kind. `snapshot` is taken after
// every start attempt, whether it succeeded or failed.
struct LiveOutcome {
    bool ok = false;
    bool missingKey = false;
    bool ffmpegMissing = false;
    std::string error;
    RTMPStreamSnapshot snapshot;
};

struct KeyOutcome {
    std::optional<std::string> error;
    bool hasKey = false;
};

// `space` is measured even when moving to the trash throws, but the completion handler uses it
// only on success.
struct TrashOutcome {
    std::optional<std::string> error;
    DiskSpaceStatus space{0};
};

// C0 is 0x00–0x1F, DEL is 0x7F and C1 is 0x80–0x9F. For example, tab (0x09) and NEL (0x85) count
// as control characters, while 'A' (0x41) does not.
bool isControl(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

// Shows `url` selected, or the folder when it is not there.
void revealOrOpen(const std::filesystem::path& folder, const std::optional<std::filesystem::path>& lastSaved) {
    std::error_code ec;
    // A failure to create the folder is swallowed through `ec`, and opening still goes ahead.
    std::filesystem::create_directories(folder, ec);
    // The file is revealed only if it still exists as a regular file. A moved or deleted recording
    // falls back to opening the folder.
    if (lastSaved && std::filesystem::is_regular_file(*lastSaved, ec)) VeskDesktop::reveal(*lastSaved, folder);
    else VeskDesktop::openPath(folder);
}
} // namespace

// ---- instant replay --------------------------------------------------------

void StudioViewModel::saveInstantReplayClip() {
    // This guard stops a second save from overlapping the first. The flag is cleared only in the
    // completion handler, on both the success path and the error path.
    if (isSavingReplay()) return;
    isSavingReplay.set(true);
    // The save runs on replayQueue_ using the captured replayBuffer_. Its ClipOutcome is then
    // handed to the second lambda.
    ioWork(*replayQueue_, [replay = replayBuffer_] {
        ClipOutcome outcome;
        try {
            outcome.clip = replay->saveReplayClip();
        } catch (const std::exception& e) {
            outcome.error = e.what();
        }
        return outcome;
    }, [this](ClipOutcome outcome) {
        if (outcome.clip) {
            const ReplayClipResult& clip = *outcome.clip;
            lastSavedReplayURL.set(clip.url);
            // The duration is formatted with one decimal, so 12.345 seconds shows as "12.3s".
            triggerAlert(AlertStyleKind::replaySaved, text("INSTANT REPLAY SAVED", "ANLIK KLİP KAYDEDİLDİ"),
                         clip.url.filename().string() + " · " + fmt::format("{:.1f}s", clip.durationSeconds));
            showRecentExportBanner(clip.url, clip.durationSeconds, true, false);
        } else {
            showToast(outcome.error, true);
        }
        isSavingReplay.set(false);
    });
}

// ---- folders and the converter ----------------------------------------------

void StudioViewModel::openRecordingsFolder() {
    revealOrOpen(StudioVideoRecorder::defaultOutputDirectory(), lastSavedRecordingURL());
}

void StudioViewModel::openClipsFolder() {
    revealOrOpen(ReplayBufferEngine::defaultClipsDirectory(), lastSavedReplayURL());
}

void StudioViewModel::openFileInVeskConvert(const std::filesystem::path& file) {
    // The converter is looked up first by desktop entry and then by executable name. If it is not
    // found, or the launch fails, the file is revealed instead.
    const auto converter = VeskDesktop::findApplication("com.brennark.veskconvert.desktop", "veskconvert");
    if (converter && VeskDesktop::launch(*converter, {file.string()})) return;
    VeskDesktop::reveal(file);
}

// ---- chapters --------------------------------------------------------------

std::string StudioViewModel::sanitizedChapterTitle(const std::string& title) {
    // Control characters (C0, DEL, C1) become spaces and runs of white space one
    // space; bytes that are not UTF-8 become U+FFFD; then the title is cut at whole
    // characters.
    std::string cleaned;
    cleaned.reserve(title.size());
    bool lastWasSpace = false;
    const auto appendSpace = [&] {
        if (!lastWasSpace) cleaned += ' ';
        lastWasSpace = true;
    };
    for (std::size_t i = 0; i < title.size();) {
        const auto lead = static_cast<unsigned char>(title[i]);
        // The sequence length comes from the lead byte: 0xxxxxxx gives 1, 110xxxxx gives 2,
        // 1110xxxx gives 3 and 11110xxx gives 4. A continuation byte or 0xF8 and above gives 0,
        // which is invalid. For example, 0xC3 >> 5 is 6, so the length is 2.
        std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
        // This rejects a sequence cut off by the end of the string, and also the two-byte leads
        // 0xC0 and 0xC1.
        bool valid = length > 0 && i + length <= title.size() && (length != 2 || lead >= 0xC2);
        for (std::size_t k = 1; valid && k < length; ++k)
            valid = (static_cast<unsigned char>(title[i + k]) & 0xC0) == 0x80;
        if (!valid) {
            cleaned += "\uFFFD";
            lastWasSpace = false;
            ++i;
            continue;
        }
        // Only 1- and 2-byte sequences are decoded. Longer ones can hold no control or space here,
        // so they are copied unchanged.
        char32_t code = lead;
        if (length == 2) code = ((lead & 0x1Fu) << 6) | (static_cast<unsigned char>(title[i + 1]) & 0x3Fu);
        // C1 controls arrive as two bytes; 0xC2 0x85 decodes to 0x85 and becomes a space. Together
        // with appendSpace, "a \t\n b" collapses to "a b".
        if (length <= 2 && (isControl(code) || code == U' ')) {
            appendSpace();
        } else {
            cleaned.append(title, i, length);
            lastWasSpace = false;
        }
        i += length;
    }
    // Trimming happens before the cut, so leading spaces do not use up the limit. prefixBytes
    // keeps at most chapterTitleLimit characters without splitting any of them.
    const std::string_view trimmed = VeskTextUtilities::trimmed(cleaned);
    const VeskGraphemeText characters(trimmed);
    return std::string(trimmed.substr(0, characters.prefixBytes(chapterTitleLimit)));
}

void StudioViewModel::addChapterMarker(const std::optional<std::string>& title, bool isAuto) {
    // Without a recording the marker is stamped at 0 s; the next start resets the list.
    const double at = isRecording() ? recordingElapsedSeconds() : 0.0;
    const auto program = activeScene();
    // The scene name is cleaned too, and "Scene" is used when there are no scenes.
    const std::string sceneName = sanitizedChapterTitle(program ? program->name : "Scene");
    std::string chosen = title ? sanitizedChapterTitle(*title) : std::string();
    // An empty result here also covers a supplied title that was nothing but white space or
    // control characters.
    if (chosen.empty()) {
        // The default number is the current marker count plus one. With two markers already, the
        // title becomes "Chapter 3 · Main".
        const std::string number = std::to_string(chapterEngine_.markers().size() + 1);
        // The generated title is cleaned again, so a long scene name is cut to the title limit.
        chosen = sanitizedChapterTitle(text("Chapter " + number + " · " + sceneName,
                                            "Bölüm " + number + " · " + sceneName));
    }
    chapterEngine_.addMarker(at, chosen, sceneName, isAuto);
    // After every change the whole marker list is published again from the engine.
    chapters.set(chapterEngine_.markers());
    // Automatic markers are added silently, and only manual ones show a toast.
    if (!isAuto) {
        const std::string stamp = ChapterMarkerEngine::formatTimestamp(at);
        showToast(text("Chapter marked at " + stamp, "Bölüm işaretlendi: " + stamp), false);
    }
}

void StudioViewModel::deleteChapterMarker(const std::string& id) {
    chapterEngine_.removeMarker(id);
    chapters.set(chapterEngine_.markers());
}

void StudioViewModel::setAutoChapterOnSceneSwitch(bool enabled) {
    runEdit(EditSteps::saved(), [&] { autoChapterOnSceneSwitch.set(enabled); });
}

void StudioViewModel::copyYouTubeChaptersToClipboard() {
    VeskDesktop::copyText(chapterEngine_.formattedYouTubeChapters(text("Intro", "Giriş")));
    showToast(text("Copied YouTube chapter list.", "YouTube bölüm listesi kopyalandı."), false);
}

void StudioViewModel::copyRecordingChaptersToClipboard(const std::filesystem::path& recording,
                                                       ChapterCopyOrigin origin) {
    // The list of that recording, not the markers of whatever runs now.
    const std::filesystem::path sidecar = ChapterMarkerEngine::sidecarURLs(recording).textURL;
    // The read is capped at 1 MiB. A larger or unreadable file takes the error path in the
    // completion handler.
    ioWork(*ioQueue_, [sidecar] { return VeskRegularFile::read(sidecar, chapterListReadLimit); },
           [this, sidecar, origin](VeskRegularFile::Contents contents) {
               if (!contents) {
                   logger_->warn("Chapter list not copied: " + contents.error, streamCategory);
                   showToast(text("The chapter list of this recording could not be read.",
                                  "Bu kaydın bölüm listesi okunamadı."),
                             true);
                   return;
               }
               VeskDesktop::copyText(*contents.bytes);
               // `origin` changes only the wording of the toast. The same text is copied either
               // way.
               if (origin == ChapterCopyOrigin::library)
                   showToast(text("Copied YouTube chapters.", "YouTube bölümleri kopyalandı."), false);
               else
                   showToast(text("Copied YouTube chapter list.", "YouTube bölüm listesi kopyalandı."), false);
           });
}

// ---- stream keys -----------------------------------------------------------

void StudioViewModel::saveStreamKey(const std::string& key) {
    // The platform is captured now so that a result arriving after the user switches platforms is
    // not applied to the new one.
    const StreamPlatformPreset platform = streamDestination->platform;
    // The keyring answers over D-Bus: off the main thread. The key lives only in this
    // task and in the keyring.
    ioWork(*ioQueue_, [key, platform] {
        KeyOutcome outcome;
        try {
            RTMPStreamPublisher::saveStreamKey(key, platform);
            // After saving, the flag is re-read from the keyring instead of being assumed true.
            outcome.hasKey = RTMPStreamPublisher::hasStreamKey(platform);
        } catch (const std::exception& e) {
            outcome.error = e.what();
        }
        return outcome;
    }, [this, platform](KeyOutcome outcome) {
        if (outcome.error) {
            showToast(*outcome.error, true);
            return;
        }
        // The flag is updated only if the platform is still the one saved for, but the toast is
        // shown in either case.
        if (streamDestination->platform == platform) hasSavedStreamKey.set(outcome.hasKey);
        showToast(text("Stream key securely saved to the system keyring.",
                       "Yayın anahtarı sistem anahtarlığına güvenle kaydedildi."),
                  false);
    });
}

void StudioViewModel::clearStreamKey() {
    const StreamPlatformPreset platform = streamDestination->platform;
    ioWork(*ioQueue_, [platform] {
        RTMPStreamPublisher::deleteStreamKey(platform);
        // The completion handler receives whether a key is still stored after the delete, and that
        // value becomes the new flag.
        return RTMPStreamPublisher::hasStreamKey(platform);
    }, [this, platform](bool stillThere) {
        if (streamDestination->platform == platform) hasSavedStreamKey.set(stillThere);
        showToast(text("Removed stream key from the system keyring.", "Yayın anahtarı sistem anahtarlığından silindi."),
                  false);
    });
}

void StudioViewModel::refreshSavedStreamKeyState() {
    const StreamPlatformPreset platform = streamDestination->platform;
    ioWork(*ioQueue_, [platform] { return RTMPStreamPublisher::hasStreamKey(platform); },
           [this, platform](bool has) {
               if (streamDestination->platform == platform) hasSavedStreamKey.set(has);
           });
}

void StudioViewModel::setStreamPlatform(StreamPlatformPreset platform) {
    runEdit(EditSteps::saved(),
            [&] { streamDestination.modify([platform](StreamDestinationConfig& d) { d.platform = platform; }); });
    // Saved-key state is kept per platform, so it has to be looked up again after a switch.
    refreshSavedStreamKeyState();
}

void StudioViewModel::setCustomIngestURL(std::string url) {
    runEdit(EditSteps::saved(), [&] {
        streamDestination.modify([&url](StreamDestinationConfig& d) { d.customIngestURL = std::move(url); });
    });
}

void StudioViewModel::lookUpFFmpeg(std::string customPath, QObject* context, std::function<void(bool found)> done) {
    // The lookup runs off the main thread, and `done` receives whether an ffmpeg binary was
    // located, using the custom path when one is given.
    ioWorkFor<bool>(
        context, [path = std::move(customPath)] { return RTMPStreamPublisher::locateFFmpeg(path).has_value(); },
        std::move(done));
}

// ---- live ------------------------------------------------------------------

void StudioViewModel::toggleLiveStreaming() {
    if (isChangingLiveStream()) return;   // a start or stop is still on its way
    isChangingLiveStream.set(true);
    // The path is copied before any queue work, so both branches use the same value even if
    // settings change meanwhile.
    const std::string ffmpegPath = streamDestination->customFFmpegPath;
    if (rtmpPublisher_->isLive()) {
        // Stopping waits for ffmpeg to finish the stream.
        ioWork(*ioQueue_, [publisher = rtmpPublisher_, ffmpegPath] {
            publisher->stopStream();
            // The snapshot is taken only after stopStream returns, so it reflects the finished
            // stream.
            return publisher->snapshot(ffmpegPath);
        }, [this](RTMPStreamSnapshot snapshot) {
            publishStreamSnapshot(snapshot);
            isChangingLiveStream.set(false);
            showToast(text("Live stream ended.", "Canlı yayın sonlandırıldı."), false);
        });
        return;
    }
    // The destination and output settings are copied here, so edits made while the stream starts
    // do not reach this attempt.
    const StreamDestinationConfig destination = streamDestination();
    const BroadcastOutputSettings settings = output();
    ioWork(*ioQueue_, [publisher = rtmpPublisher_, destination, settings, ffmpegPath] {
        LiveOutcome outcome;
        try {
            publisher->startStream(destination, settings);
            outcome.ok = true;
        } catch (const RTMPStreamError& e) {
            outcome.error = e.what();
            outcome.missingKey = e.kind() == RTMPStreamError::Kind::missingStreamKey;
            outcome.ffmpegMissing = e.kind() == RTMPStreamError::Kind::ffmpegMissing;
        } catch (const std::exception& e) {
            outcome.error = e.what();
        }
        // The snapshot is taken after both success and failure, so the UI shows the publisher's
        // real state either way.
        outcome.snapshot = publisher->snapshot(ffmpegPath);
        return outcome;
    }, [this, ffmpegPath](LiveOutcome outcome) {
        // The flag is cleared first, so every path out of this handler allows another toggle.
        isChangingLiveStream.set(false);
        if (!outcome.ok) {
            streamSnapshot.set(outcome.snapshot);
            logger_->warn("Go live failed: " + outcome.error, streamCategory);
            // The one start error a Turkish reader can act on without English.
            showToast(outcome.ffmpegMissing
                          ? text(outcome.error,
                                 "Canlı RTMP yayını için ffmpeg gerekir (`sudo apt install ffmpeg` ile kurun). Yerel "
                                 "kayıt, Anlık Klip ve LAN VeskDeck ffmpeg olmadan yerel olarak çalışır.")
                          : outcome.error,
                      true);
            // A missing key opens the stream settings sheet, where the key can be entered.
            if (outcome.missingKey) showStreamAndDeckSheet.set(true);
            return;
        }
        // Connecting now: the started toast waits for the server to accept the stream.
        // A fresh look, since a connection or failure may have been reported meanwhile.
        announceLiveStart_ = true;
        publishStreamSnapshot(rtmpPublisher_->snapshot(ffmpegPath));
    });
}

// announceLiveStart_ is armed after a successful start. The toast fires once, on the first
// snapshot that is live and no longer connecting. A snapshot that is not live disarms it, so a
// stream that drops while connecting never announces later.
void StudioViewModel::publishStreamSnapshot(const RTMPStreamSnapshot& snapshot) {
    streamSnapshot.set(snapshot);
    if (!snapshot.isLive) {
        announceLiveStart_ = false;
        return;
    }
    if (!announceLiveStart_ || snapshot.isConnecting) return;
    announceLiveStart_ = false;
    const std::string& name = snapshot.platformName;
    showToast(text("Live stream started on " + name + "!", name + " canlı yayını başladı!"), false);
}

// ---- media library ---------------------------------------------------------

void StudioViewModel::refreshMediaLibrary() {
    ioWork(*ioQueue_, [freeSpace = options_.diskSpace] {
        // The free-space check and the library scan run together off the main thread. The library
        // listing is capped at 60 items.
        return std::make_pair(freeSpace(), StudioLibraryService::loadLibraryItems(std::nullopt, std::nullopt, 60));
    }, [this](std::pair<DiskSpaceStatus, std::vector<StudioMediaItem>> result) {
        diskSpace.set(result.first);
        libraryItems.set(std::move(result.second));
    });
}

void StudioViewModel::deleteLibraryItem(const StudioMediaItem& item) {
    ioWork(*ioQueue_, [item, freeSpace = options_.diskSpace] {
        TrashOutcome outcome;
        try {
            StudioLibraryService::moveToTrash(item);
        } catch (const std::exception& e) {
            outcome.error = e.what();
        }
        outcome.space = freeSpace();
        return outcome;
    }, [this, id = item.id, filename = item.filename](TrashOutcome outcome) {
        if (outcome.error) {
            showToast(*outcome.error, true);
            return;
        }
        // The deleted item is removed from the current list by id instead of reloading the whole
        // library.
        libraryItems.modify([&](auto& items) {
            std::erase_if(items, [&](const StudioMediaItem& i) { return i.id == id; });
        });
        diskSpace.set(outcome.space);
        showToast(text("Moved to Trash: " + filename, "Çöp Sepetine taşındı: " + filename), false);
    });
}
