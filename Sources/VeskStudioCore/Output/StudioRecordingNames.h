#pragma once

#include "VeskDate.h"

#include <filesystem>
#include <optional>
#include <string>

// Where recordings and replay clips go and what they are called. Stateless; callable
// from any thread. Time zones are IANA ids ("Europe/Istanbul"); an empty id means
// the system's zone.
namespace StudioRecordingNames {

// The XDG videos folder + "VeskStudio". Not created here.
std::filesystem::path defaultOutputDirectory();

// "VeskStudio-yyyyMMdd-HHmmss.mp4" for `date` in that time zone.
std::string makeRecordingFilename(VeskDate date, const std::string& timeZoneId = {});

// `prefix` + "yyyyMMdd-HHmmss" of `date` in that zone (the shared date part).
std::string makeDatedBaseName(const std::string& prefix, VeskDate date, const std::string& timeZoneId = {});

// The first free path in `directory` for `fileName`: the name itself, then
// base-2 ... base-999 (same extension), then base + "-" + six upper-case UUID
// characters. Only tests for existing items; creates nothing.
std::filesystem::path makeUniqueFileURL(const std::filesystem::path& directory, const std::string& fileName);

// The unique recording file in `directory` (default: defaultOutputDirectory()).
std::filesystem::path makeRecordingURL(const std::optional<std::filesystem::path>& directory, VeskDate date,
                                       const std::string& timeZoneId = {});

// "mm:ss" below an hour, else "h:mm:ss"; seconds are floored, negative or non-finite
// values count as 0.
std::string formatDuration(double seconds);

} // namespace StudioRecordingNames
