#pragma once

#include "StreamPlatformPreset.h"
#include "VeskJSON.h"

#include <optional>
#include <string>
#include <string_view>

// Where a live stream goes: the platform, an optional custom ingest address and an
// optional ffmpeg path (empty strings mean "use the default").
struct StreamDestinationConfig {
    StreamPlatformPreset platform;
    std::string customIngestURL;
    std::string customFFmpegPath;

    StreamDestinationConfig(StreamPlatformPreset platform, std::string customIngestURL, std::string customFFmpegPath)
        : platform(platform), customIngestURL(std::move(customIngestURL)),
          customFFmpegPath(std::move(customFFmpegPath)) {}

    static StreamDestinationConfig studioDefaults() { return {StreamPlatformPreset::youtube, "", ""}; }

    // The ingest base address to publish to: the trimmed custom address when one is
    // typed (whatever the platform), else the platform's default. A custom address
    // becomes an ffmpeg output, so it is used only when it is an rtmp:// or
    // rtmps:// address; any other typed text gives nullopt rather than silently
    // streaming somewhere the user did not ask for.
    std::optional<std::string> resolvedIngestBaseURL() const;

    // The custom address with white space and line breaks trimmed from both ends.
    std::string trimmedCustomIngestURL() const;

    // True for "rtmp://host..." or "rtmps://host..." (scheme in any case) with a
    // host and no white space or control characters.
    static bool isAcceptableIngestURL(std::string_view url);

    // Strict: all three keys are required; other keys are ignored.
    static StreamDestinationConfig fromJSON(const VeskJSONValue& json);
    VeskJSONValue toJSON() const;

    friend bool operator==(const StreamDestinationConfig&, const StreamDestinationConfig&) = default;
};
