/*
 * Supplies the labels and option lists of the settings sheet, each text picked for the interface
 * language by StudioDisplayText::text. The option builders pair each value with its title in the
 * order the list is given; microphoneOptions puts System Default first, which is why
 * microphoneIndex counts devices from 1. A second form of performanceOptions rewrites the current
 * profile's title when the frame rate actually applied differs from that profile's target.
 * permissionButtons and permissionHelp describe the three capture sources on Linux from granted
 * flags the caller passes in.
 */
#include "SettingsSheetPresenter.h"

#include "StudioDisplayText.h"
#include "StudioSheetText.h"

namespace SettingsSheetPresenter {
using StudioDisplayText::text;

// Texts is filled by position, so the order of these strings must match the order of its fields;
// inserting or moving one shifts every label after it.
Texts texts(VeskLanguage l) {
    return {
        text(l, "VeskStudio Settings", "VeskStudio Ayarları"),
        // The encoder is the processor's (libx264 / libx265), not a hardware one.
        text(l, "Video Canvas & Encoder", "Video Tuvali & Kodlayıcı"),
        text(l, "Canvas Resolution", "Tuval Çözünürlüğü"),
        text(l, "Frame Rate", "Kare Hızı"),
        text(l, "Codec", "Kodek"),
        text(l, "Performance Profile", "Performans Profili"),
        text(l, "Pre-Recording Countdown", "Kayıt Öncesi Geri Sayım"),
        text(l, "Recording Quality", "Kayıt Kalitesi"),
        text(l, "Auto-export YouTube .chapters.txt & .json next to recordings",
          "Kayıt yanına YouTube .chapters.txt ve .json otomatik oluştur"),
        text(l, "Show saved MP4 in the file manager after stopping recording",
          "Kayıt durunca MP4 dosyasını dosya yöneticisinde göster"),
        text(l, "Audio DSP & Automation", "Ses DSP & Otomasyon"),
        text(l, "Hardware Microphone", "Donanım Mikrofonu"),
        text(l, "Mic Noise Gate Threshold", "Mikrofon Gürültü Kapısı Eşiği"),
        text(l, "Auto-Ducking Reduction Depth", "Otomatik Ses Kısma Oranı"),
        text(l, "Auto-stamp a Chapter Marker whenever scene changes during recording",
          "Kayıt sırasında sahne değiştiğinde otomatik bölüm damgası ekle"),
        text(l, "Permissions & Language", "İzinler & Dil"),
        text(l, "Language", "Dil"),
        text(l, "Launch at Login", "Açılışta Başlat"),
    };
}

// The list's order is the order given here; titles come from label() and do not depend on the
// language.
std::vector<Option<CanvasResolutionPreset>> resolutionOptions() {
    std::vector<Option<CanvasResolutionPreset>> options;
    for (const auto p : {CanvasResolutionPreset::hd720, CanvasResolutionPreset::fullHD1080,
                         CanvasResolutionPreset::qhd1440, CanvasResolutionPreset::verticalShorts1080})
        options.push_back({p, label(p)});
    return options;
}

// Codec titles come from displayName and are the same in both languages.
std::vector<Option<VideoCodecOption>> codecOptions() {
    return {{VideoCodecOption::h264, displayName(VideoCodecOption::h264)},
            {VideoCodecOption::hevc, displayName(VideoCodecOption::hevc)}};
}

std::vector<Option<StudioPerformanceMode>> performanceOptions(VeskLanguage l) {
    std::vector<Option<StudioPerformanceMode>> options;
    for (const auto m : {StudioPerformanceMode::ecoLowCPU, StudioPerformanceMode::balanced, StudioPerformanceMode::ultra60})
        options.push_back({m, text(l, labelEN(m), labelTR(m))});
    return options;
}

// Returns the plain list when the applied rate equals the current profile's target; otherwise only
// the current profile's title changes. Example: with a title such as "Balanced (60 FPS)" and 30
// applied, the text between "(" and ")" becomes "30 FPS", giving "Balanced (30 FPS)"; a title
// without "(… FPS)" gets " · 30 FPS" appended.
std::vector<Option<StudioPerformanceMode>> performanceOptions(VeskLanguage l, StudioPerformanceMode current,
                                                              std::int64_t appliedFPS) {
    auto options = performanceOptions(l);
    if (appliedFPS == targetRenderFPS(current)) return options;
    const std::string rate = std::to_string(appliedFPS) + " FPS";
    for (auto& option : options) {
        if (option.value != current) continue;
        // "(30 FPS)" names the rate: it becomes the applied one; a title without one gets it added.
        const auto open = option.title.rfind(" FPS)");
        // The "(" is searched backwards from " FPS)", so only the parenthesis that opens the rate
        // is matched, not an earlier one in the title.
        const auto start = open == std::string::npos ? std::string::npos : option.title.rfind('(', open);
        if (start != std::string::npos) option.title.replace(start + 1, open + 4 - start - 1, rate);
        else option.title += " · " + rate;
    }
    return options;
}

std::vector<Option<RecordingQualityPreset>> qualityOptions(VeskLanguage l) {
    std::vector<Option<RecordingQualityPreset>> options;
    for (const auto q : {RecordingQualityPreset::balanced, RecordingQualityPreset::high, RecordingQualityPreset::ultra})
        options.push_back({q, text(l, labelEN(q), labelTR(q))});
    return options;
}

// Values are frames per second; the titles are not translated.
std::vector<Option<std::int64_t>> frameRateOptions() { return {{30, "30 FPS"}, {60, "60 FPS"}}; }

// Values are seconds, 0 meaning no countdown; only "Off" is translated.
std::vector<Option<std::int64_t>> countdownOptions(VeskLanguage l) {
    return {{0, text(l, "Off", "Kapalı")}, {3, "3s"}, {5, "5s"}};
}

std::vector<Option<std::optional<std::string>>> microphoneOptions(
    const std::vector<AudioInputDeviceDescriptor>& microphones, VeskLanguage l) {
    // nullopt stands for the system default and always comes first, so device i sits at option i +
    // 1.
    std::vector<Option<std::optional<std::string>>> options{{std::nullopt, text(l, "System Default", "Sistem Varsayılanı")}};
    for (const auto& m : microphones) options.push_back({m.id, m.name});
    return options;
}

// Returns the index into microphoneOptions: 0 with no selection, i + 1 for device i, and -1 when
// the selected id is not among the devices.
int microphoneIndex(const std::vector<AudioInputDeviceDescriptor>& microphones,
                    const std::optional<std::string>& selected) {
    if (!selected) return 0;
    for (std::size_t i = 0; i < microphones.size(); ++i)
        if (microphones[i].id == *selected) return static_cast<int>(i) + 1;
    return -1;
}

// Three decimals, e.g. 0.02 gives "0.020".
std::string gateText(double threshold) { return StudioDisplayText::formatted("%.3f", threshold); }

// A minus sign marks the reduction, so a percent text P becomes "-P"; the placeholder "—" from
// percent() is returned without a sign.
std::string duckingText(double reduction) {
    const std::string percent = StudioSheetText::percent(reduction);
    return percent == "—" ? percent : "-" + percent;
}

// Each button carries its permission, its title and the caller's flag, in the order screen,
// camera, microphone.
std::vector<PermissionButton> permissionButtons(bool screen, bool camera, bool microphone, VeskLanguage l) {
    return {{Permission::screenRecording, text(l, "Screen Recording", "Ekran Kaydı"), screen},
            {Permission::camera, text(l, "Camera", "Kamera"), camera},
            {Permission::microphone, text(l, "Microphone", "Mikrofon"), microphone}};
}

// The status line only reports the granted flag passed in; this function runs no checks itself. A
// Permission value the switch does not list leaves every field default-constructed.
PermissionHelp permissionHelp(Permission permission, bool granted, VeskLanguage l) {
    PermissionHelp help;
    switch (permission) {
    case Permission::screenRecording:
        help.title = text(l, "Screen Recording", "Ekran Kaydı");
        help.body = text(l,
                      "Linux asks no permission for screen capture. It needs an X11 session (Xorg, or XWayland for X11 "
                      "windows) whose display offers the MIT-SHM and Composite extensions. If capture does not start, "
                      "log in to an X11 session and check that DISPLAY is set.",
                      "Linux ekran yakalama için izin istemez. MIT-SHM ve Composite uzantılarını sunan bir X11 oturumu "
                      "(Xorg ya da X11 pencereleri için XWayland) gerekir. Yakalama başlamıyorsa bir X11 oturumuyla "
                      "giriş yapın ve DISPLAY değişkeninin tanımlı olduğunu kontrol edin.");
        help.status = granted ? text(l, "The X11 display and its extensions answer.", "X11 ekranı ve uzantıları yanıt veriyor.")
                              : text(l, "No X11 display with MIT-SHM and Composite was found.",
                                  "MIT-SHM ve Composite sunan bir X11 ekranı bulunamadı.");
        break;
    case Permission::camera:
        help.title = text(l, "Camera", "Kamera");
        help.body = text(l,
                      "Cameras are V4L2 devices (/dev/video*). Check that the camera is connected and that your user "
                      "is in the \"video\" group (sudo usermod -aG video $USER, then log in again).",
                      "Kameralar V4L2 aygıtlarıdır (/dev/video*). Kameranın bağlı olduğunu ve kullanıcınızın \"video\" "
                      "grubunda olduğunu kontrol edin (sudo usermod -aG video $USER, ardından yeniden giriş yapın).");
        help.status = granted ? text(l, "A camera device opens for capture.", "Bir kamera aygıtı yakalama için açılıyor.")
                              : text(l, "No camera device could be opened.", "Hiçbir kamera aygıtı açılamadı.");
        break;
    case Permission::microphone:
        help.title = text(l, "Microphone", "Mikrofon");
        help.body = text(l,
                      "Microphones come from the sound server. Check that PulseAudio, or PipeWire with pipewire-pulse, "
                      "runs in your session (pactl info shows it) and that the microphone is not muted there.",
                      "Mikrofonlar ses sunucusundan gelir. Oturumunuzda PulseAudio'nun ya da pipewire-pulse ile "
                      "PipeWire'ın çalıştığını (pactl info gösterir) ve mikrofonun orada sessize alınmadığını kontrol edin.");
        help.status = granted ? text(l, "The sound server answers.", "Ses sunucusu yanıt veriyor.")
                              : text(l, "The sound server does not answer.", "Ses sunucusu yanıt vermiyor.");
        break;
    }
    return help;
}

} // namespace SettingsSheetPresenter
