#pragma once

#include <QColor>
#include <QImage>
#include <QPainter>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <filesystem>
#include <string>

namespace RecorderTest {

// ffprobe's view of a file: streams with codec, profile, size, tag and the frames it
// actually decodes. An empty object when ffprobe cannot read the file.
inline nlohmann::json probe(const std::filesystem::path& file) {
    // The path is a temporary folder of our own; quote it for the shell all the same.
    std::string quoted = "'";
    for (char c : file.string()) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    quoted += "'";
    const std::string command =
        "ffprobe -v error -count_frames -show_entries "
        "stream=codec_type,codec_name,profile,width,height,nb_read_frames,codec_tag_string,sample_rate,channels,"
        "start_time,duration "
        "-of json " + quoted + " 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return nlohmann::json::object();
    std::string out;
    char buffer[4096];
    std::size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    const int status = pclose(pipe);
    if (status != 0) return nlohmann::json::object();
    return nlohmann::json::parse(out, nullptr, false);
}

inline nlohmann::json stream(const nlohmann::json& probed, const std::string& type) {
    if (!probed.contains("streams")) return {};
    for (const auto& s : probed["streams"])
        if (s.value("codec_type", "") == type) return s;
    return {};
}

// A moving, camera-like picture so the encoder has real work.
inline QImage frame(int w, int h, int index) {
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.fill(QColor(40, 60, 90));
    QPainter p(&img);
    p.fillRect((index * 7) % std::max(1, w - 20), h / 3, 20, 20, QColor(230, 190, 40));
    p.fillRect(0, 0, w, 4, QColor::fromHsv((index * 11) % 360, 200, 220));
    return img;
}

} // namespace RecorderTest
