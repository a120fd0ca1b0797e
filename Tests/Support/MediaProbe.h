/*
 * Runs ffprobe and ffmpeg as child processes and turns their output into JSON, numbers or samples
 * that tests can assert on. probe and probeLive return ffprobe's JSON, or an object with an
 * "error" key when the exit code is nonzero. stream and number pick values out of that JSON. The
 * remaining helpers parse raw decoder output. Only probe, probeLive and decodeErrors check the
 * exit code; the others parse whatever standard output came back.
 */
#pragma once

// Reads media files back with Debian's ffprobe/ffmpeg, the peers our files must
// satisfy.

#include "VeskProcessRunner.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace MediaProbe {

inline nlohmann::json probe(const std::filesystem::path& file, bool countFrames = true) {
    std::vector<std::string> args = {"-v", "error", "-print_format", "json", "-show_streams", "-show_format"};
    // -count_frames makes ffprobe decode each stream to report nb_read_frames, so leaving it out
    // is faster when no frame count is needed.
    if (countFrames) args.push_back("-count_frames");
    args.push_back(file.string());
    const auto r = VeskProcessRunner::run("/usr/bin/ffprobe", args, std::nullopt, std::nullopt, true);
    if (r.exitCode != 0) return nlohmann::json{{"error", r.stderrString()}};
    // parse throws if the output is not JSON.
    return nlohmann::json::parse(r.standardOutput);
}

// The streams of a live stream at `url` (an RTMP server's), or {"error": …}.
inline nlohmann::json probeLive(const std::string& url, int timeoutSeconds = 8) {
    // -rw_timeout is in microseconds, so the default of 8 seconds is passed as 8000000.
    const auto r = VeskProcessRunner::run("/usr/bin/ffprobe",
                                          {"-v", "error", "-rw_timeout", std::to_string(timeoutSeconds * 1000000),
                                           "-print_format", "json", "-show_streams", url},
                                          std::nullopt, std::nullopt, true);
    if (r.exitCode != 0) return nlohmann::json{{"error", r.stderrString()}};
    return nlohmann::json::parse(r.standardOutput);
}

// Returns the first stream whose codec_type equals `type`, such as "video" or "audio". It returns
// JSON null when there is no match, including for an {"error": …} result, which has no "streams".
inline nlohmann::json stream(const nlohmann::json& probed, const std::string& type) {
    for (const auto& s : probed.value("streams", nlohmann::json::array()))
        if (s.value("codec_type", "") == type) return s;
    return nullptr;
}

// ffprobe gives many numbers as strings (for example "duration": "2.000000"), hence stod. A
// missing key or a non-object, such as the null from stream(), gives -1.
inline double number(const nlohmann::json& j, const char* key) {
    if (!j.is_object() || !j.contains(key)) return -1;
    return j[key].is_string() ? std::stod(j[key].get<std::string>()) : j[key].get<double>();
}

// Presentation times of the video frames, in order.
inline std::vector<double> videoFrameTimes(const std::filesystem::path& file) {
    // "csv=p=0" prints one pts_time per line with no section name.
    const auto r = VeskProcessRunner::run(
        "/usr/bin/ffprobe",
        {"-v", "error", "-select_streams", "v:0", "-show_entries", "frame=pts_time", "-of", "csv=p=0", file.string()},
        std::nullopt, std::nullopt, true);
    std::vector<double> times;
    std::size_t start = 0;
    const std::string& out = r.standardOutput;
    while (start < out.size()) {
        std::size_t end = out.find('\n', start);
        if (end == std::string::npos) end = out.size();
        const std::string line = out.substr(start, end - start);
        // Frames without a time print "N/A" and are skipped. A last line with no newline is still
        // read, because end falls back to the size.
        if (!line.empty() && line != "N/A") times.push_back(std::stod(line));
        start = end + 1;
    }
    return times;
}

// Mean luma of each decoded video frame (scaled to 8×8).
inline std::vector<double> frameBrightness(const std::filesystem::path& file) {
    // passthrough keeps every decoded frame as it is, without duplicating or dropping frames to
    // reach a constant rate. This keeps one mean per frame.
    const auto r = VeskProcessRunner::run("/usr/bin/ffmpeg",
                                          {"-v", "error", "-i", file.string(), "-map", "0:v:0", "-vf", "scale=8:8",
                                           "-fps_mode", "passthrough", "-pix_fmt", "gray", "-f", "rawvideo", "-"},
                                          std::nullopt, std::nullopt, true);
    std::vector<double> means;
    // Each frame scaled to 8×8 gray is 64 bytes, and the mean is in 0–255. A trailing partial
    // frame is ignored.
    for (std::size_t i = 0; i + 64 <= r.standardOutput.size(); i += 64) {
        double sum = 0;
        for (std::size_t k = 0; k < 64; ++k) sum += static_cast<unsigned char>(r.standardOutput[i + k]);
        means.push_back(sum / 64);
    }
    return means;
}

// The audio as mono 48 kHz samples, from the stream's own start.
inline std::vector<std::int16_t> monoSamples(const std::filesystem::path& file) {
    const auto r = VeskProcessRunner::run(
        "/usr/bin/ffmpeg",
        {"-v", "error", "-i", file.string(), "-map", "0:a:0", "-ac", "1", "-ar", "48000", "-f", "s16le", "-"},
        std::nullopt, std::nullopt, true);
    // s16le uses two bytes per sample, so a trailing odd byte is dropped by the division.
    std::vector<std::int16_t> samples(r.standardOutput.size() / 2);
    std::memcpy(samples.data(), r.standardOutput.data(), samples.size() * 2);
    return samples;
}

// What a full decode of every stream reports as damage; empty for a file that plays
// cleanly to its end.
inline std::string decodeErrors(const std::filesystem::path& file) {
    // "-f null" decodes every stream and discards the output, so only decode complaints reach
    // stderr.
    const auto r = VeskProcessRunner::run("/usr/bin/ffmpeg", {"-v", "error", "-i", file.string(), "-fps_mode", "passthrough", "-f", "null", "-"},
                                          std::nullopt, std::nullopt, true);
    if (r.exitCode != 0) return "exit " + std::to_string(r.exitCode) + ": " + r.stderrString();
    // The null output's own complaints about the decoded frames' times are not damage.
    std::string damage, line;
    const std::string err = r.stderrString();
    bool afterNull = false;
    // Walks stderr line by line and keeps each line as damage unless it comes from the null muxer.
    for (std::size_t start = 0; start < err.size();) {
        std::size_t end = err.find('\n', start);
        if (end == std::string::npos) end = err.size();
        line = err.substr(start, end - start);
        start = end + 1;
        const bool repeat = line.find("Last message repeated") != std::string::npos;
        // Lines starting with "[null @" are dropped. A "Last message repeated" line is also
        // dropped, but only directly after one of them. Any other line resets afterNull, so a
        // repeat that follows a real error line is kept.
        if (line.rfind("[null @", 0) == 0 || (repeat && afterNull)) {
            afterNull = true;
            continue;
        }
        afterNull = false;
        damage += line + "\n";
    }
    return damage;
}

} // namespace MediaProbe
