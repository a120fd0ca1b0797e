/*
 * Builds plain display models for the suite strip, the offload progress banner, the virtual-memory
 * pill and the virtual-memory card from the summary records, with every visible string chosen
 * through t for English or Turkish. It also sends suite actions over the command bus and turns the
 * outcome into feedback text. Installed and running checks go through a shared cache. On the
 * event-loop thread, the first lookup in a turn schedules a zero-delay timer that clears the
 * cache, and every send clears it at once. State colours come from the glass tokens or from four
 * local tints.
 */
#include "VeskSuiteWidgetPresenters.h"

#include "VeskByteFormatter.h"
#include "VeskGlassTokens.h"
#include "VeskSuiteCommandBus.h"
#include "VeskText.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include <cmath>
#include <limits>
#include <map>

namespace {

const QColor kViolet(169, 139, 255);
const QColor kCrimson(255, 107, 129);
const QColor kCyan(56, 232, 255);
const QColor kMint(71, 230, 193);

// Picks the English or Turkish text for `language` through veskText.
std::string t(VeskLanguage language, std::string_view en, std::string_view tr) {
    return veskText(en, tr, std::nullopt, language);
}

std::string fmt(std::int64_t bytes) { return VeskByteFormatter::format(bytes); }

// The names are joined with ", ", and an empty list gives an empty string: {"a", "b"} gives "a,
// b".
std::string joined(const std::vector<std::string>& names) {
    std::string out;
    for (size_t i = 0; i < names.size(); ++i) out += (i ? ", " : "") + names[i];
    return out;
}

// Shows the rounded whole percent followed by "%", or a dash when veskRoundedPercent gives no
// value (NaN, infinity or out of range). For example, 49.5 gives "50%".
std::string percentText(double percent) {
    const auto p = veskRoundedPercent(percent);
    return p ? std::to_string(*p) + "%" : std::string("—");
}

// Both maps are keyed by the app's integer value. `scheduled` records that a clearing timer is
// pending, so no second timer is queued.
struct StateCache {
    std::map<int, bool> installed, running;
    bool scheduled = false;
};

StateCache& cache() {
    // This is a function-local static, so one cache is shared by every caller in the process and
    // is created on first use.
    static StateCache c;
    return c;
}

// Cached only on the thread that runs the event loop, where a turn ends.
bool cacheable() {
    // Without an application object, or on any other thread, this returns false, and callers then
    // query the app directly every time.
    auto* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

// Queues at most one timer per turn. invalidate resets `scheduled`, so the next lookup after a
// clear can queue another timer.
void scheduleInvalidate() {
    if (cache().scheduled) return;
    cache().scheduled = true;
    // A zero-delay single shot runs on the next event-loop turn of this thread, which cacheable
    // has limited to the application's thread.
    QTimer::singleShot(0, [] { VeskSuiteAppStateCache::invalidate(); });
}

} // namespace

// MARK: - State cache

namespace VeskSuiteAppStateCache {

// The first query for an app in a turn asks the app and stores the answer. Later queries in the
// same turn get the stored value, even if the installation has changed in between.
bool isInstalled(VeskSuiteApp app) {
    if (!cacheable()) return app.isInstalled();
    auto& map = cache().installed;
    auto it = map.find(static_cast<int>(app));
    if (it != map.end()) return it->second;
    scheduleInvalidate();
    // The subscript creates the entry, and the assignment returns the stored result.
    return map[static_cast<int>(app)] = app.isInstalled();
}

bool isRunning(VeskSuiteApp app) {
    if (!cacheable()) return app.isRunning();
    auto& map = cache().running;
    auto it = map.find(static_cast<int>(app));
    if (it != map.end()) return it->second;
    scheduleInvalidate();
    return map[static_cast<int>(app)] = app.isRunning();
}

// Clears both maps at once. A timer that was already queued still fires and just clears them
// again.
void invalidate() {
    cache().installed.clear();
    cache().running.clear();
    cache().scheduled = false;
}

} // namespace VeskSuiteAppStateCache

// MARK: - Sending

std::string veskSuiteSendFailureText(VeskSuiteApp target, bool installed, VeskLanguage language) {
    // A target that is not installed gets the "not installed" text; any other failure gets the
    // "could not send" text. Both name the target by its raw value.
    const std::string name = target.rawValue();
    if (!installed) return t(language, name + " is not installed", name + " kurulu değil");
    return t(language, "Could not send the command to " + name, "Komut gönderilemedi: " + name);
}

std::string veskSendSuiteAction(const VeskSuiteAction& action, VeskSuiteApp source, VeskLanguage language,
                                bool* delivered) {
    // Passes the action's kind and target, the host as source, and the action's bringToFront flag.
    const bool ok = VeskSuiteCommandBus::shared().send(action.kind, source, action.target, std::nullopt, std::nullopt,
                                                        std::nullopt, true, action.bringToFront);
    // The send changed what runs; the next redraw asks again.
    VeskSuiteAppStateCache::invalidate();
    // `delivered` may be null, in which case the caller gets only the text.
    if (delivered) *delivered = ok;
    if (ok) return action.successText;
    // Installation is asked directly here rather than through the cache, which the line above has
    // just cleared.
    return veskSuiteSendFailureText(action.target, action.target.isInstalled(), language);
}

std::optional<long long> veskRoundedPercent(double percent) {
    // NaN and infinities have no rounded value.
    if (!std::isfinite(percent)) return std::nullopt;
    const double r = std::round(percent);   // halves away from zero
    // The bound sits just inside the range of long long (about 9.22e18), so the cast below cannot
    // overflow. For example, 2.5 gives 3 and -2.5 gives -3.
    if (r >= 9.2e18 || r <= -9.2e18) return std::nullopt;
    return static_cast<long long>(r);
}

// MARK: - Strip

VeskSuiteStripModel veskPresentSuiteStrip(VeskSuiteApp currentApp, const std::optional<VeskVirtualMemorySummary>& vm,
                                          const std::optional<VeskKillLiveStatus>& kill, VeskLanguage L, bool compact,
                                          const std::function<bool(VeskSuiteApp)>& isInstalled) {
    VeskSuiteStripModel m;
    m.compact = compact;
    // An app counts only when it is not the host and the given predicate reports it installed, so
    // a host never offers chips for itself.
    auto present = [&](VeskSuiteApp app) { return app != currentApp && isInstalled(app); };
    const bool ram = present(VeskSuiteApp::veskRAM), killer = present(VeskSuiteApp::veskKill),
               pulse = present(VeskSuiteApp::veskPulse);
    // With no sibling present, the model comes back with no caption and no chips.
    m.isVisible = ram || killer || pulse;
    if (!m.isVisible) return m;
    if (!compact) m.caption = t(L, "Suite Actions", "Suite Hızlı İşlemler");

    // Chips are appended in call order, so the strip shows the VeskRAM chips, then the VeskKill
    // chips, then the VeskPulse chips.
    auto chip = [&](std::string id, std::string title, const char* symbol, QColor tint, bool emphasized,
                    std::string help, VeskSuiteCommandKind kind, VeskSuiteApp target, bool front, std::string ok) {
        m.chips.push_back({std::move(id), std::move(title), symbol, tint, emphasized, std::move(help),
                           VeskSuiteAction{kind, target, front, std::move(ok)}});
    };
    if (ram) {
        chip("smartOffload", t(L, "Smart RAM Offload", "Akıllı RAM Aç"), "bolt.fill", kViolet, false,
             t(L, "Trigger VeskRAM smart memory offload in the background",
               "Arka planda VeskRAM akıllı bellek rahatlatmayı çalıştır"),
             VeskSuiteCommandKind::ramSmartOffload, VeskSuiteApp::veskRAM, false,
             t(L, "Sent Smart RAM Offload to VeskRAM", "VeskRAM Akıllı RAM Açma tetiklendi"));
        // The thaw chip appears only when at least one app is frozen, and its title carries the
        // count, as in "Thaw Apps (3)".
        if (vm && vm->frozenAppCount >= 1) {
            const std::string n = std::to_string(vm->frozenAppCount);
            chip("thaw", t(L, "Thaw Apps (" + n + ")", "Donukları Uyandır (" + n + ")"), "sun.max.fill",
                 VeskGlassTokens::warning(), false,
                 t(L, "Resume all apps frozen by VeskRAM", "VeskRAM tarafından dondurulan tüm uygulamaları uyandır"),
                 VeskSuiteCommandKind::ramThawAll, VeskSuiteApp::veskRAM, false,
                 t(L, "Sent Thaw All command to VeskRAM", "VeskRAM tüm donukları uyandırma komutu gönderildi"));
        }
        // Compact strips leave out the three chips that pass bringToFront as true: diskLab,
        // analytics24h and thermals.
        if (!compact)
            chip("diskLab", t(L, "Virtual Disk Lab", "Sanal Disk Lab"), "externaldrive.badge.timemachine", kViolet,
                 false,
                 t(L, "Open VeskRAM Virtual Disk & mmap Pool Lab",
                   "VeskRAM Sanal Disk ve Bellek Havuzu Laboratuvarını aç"),
                 VeskSuiteCommandKind::ramOpenDiskLab, VeskSuiteApp::veskRAM, true,
                 t(L, "Opening VeskRAM Virtual Disk Lab", "VeskRAM Sanal Disk Laboratuvarı açılıyor"));
    }
    if (killer) {
        // When VeskKill reports a count of at least 1, the title shows that count and the chip is
        // emphasized. Without a count, it falls back to the plain title.
        const bool counted = kill && kill->problematicCount >= 1;
        const std::string n = counted ? std::to_string(kill->problematicCount) : std::string();
        chip("killFrozen",
             counted ? t(L, "Kill Frozen (" + n + ")", "Donmuşları Öldür (" + n + ")")
                     : t(L, "Kill Frozen", "Donmuşları Öldür"),
             "xmark.octagon.fill", VeskGlassTokens::danger(), counted,
             t(L, "Terminate unresponsive or frozen apps via VeskKill",
               "Yanıt vermeyen/donmuş uygulamaları VeskKill ile sonlandır"),
             VeskSuiteCommandKind::killAllFrozen, VeskSuiteApp::veskKill, false,
             t(L, "Sent Kill All Frozen command to VeskKill", "VeskKill'e donmuş uygulamaları öldürme komutu gönderildi"));
        chip("targetWindow", t(L, "Target Window", "Pencere Hedefle"), "scope", kCrimson, false,
             t(L, "Activate VeskKill crosshair to click-kill any frozen window",
               "Herhangi bir donmuş pencereyi tıklayıp öldürmek için VeskKill nişangahını aç"),
             VeskSuiteCommandKind::killOpenCrosshair, VeskSuiteApp::veskKill, false,
             t(L, "VeskKill window targeter activated", "VeskKill pencere hedefleme nişangahı açıldı"));
        chip("quickKillHUD", t(L, "Quick Kill HUD", "Hızlı Öldür HUD"), "bolt.circle.fill", kCrimson, false,
             t(L, "Toggle VeskKill floating Quick Kill HUD", "VeskKill yüzen Hızlı Öldürme panelini aç/kapat"),
             VeskSuiteCommandKind::killToggleQuickHUD, VeskSuiteApp::veskKill, false,
             t(L, "Toggled VeskKill Quick HUD", "VeskKill Hızlı Öldür HUD açıldı/kapatıldı"));
        if (!compact)
            chip("analytics24h", t(L, "24h Usage", "24s Analiz"), "chart.bar.xaxis", kCrimson, false,
                 t(L, "Open VeskKill 24h CPU / RAM / Disk analytics", "VeskKill 24 saatlik CPU / RAM / Disk analizini aç"),
                 VeskSuiteCommandKind::killOpenAnalytics24h, VeskSuiteApp::veskKill, true,
                 t(L, "Opening VeskKill 24h Analytics", "VeskKill 24 Saatlik Analiz açılıyor"));
    }
    if (pulse) {
        // The "Pulse HUD" title is the same in both languages.
        chip("pulseHUD", "Pulse HUD", "rectangle.inset.topright.filled", kCyan, false,
             t(L, "Show or hide the VeskPulse floating desktop telemetry HUD",
               "VeskPulse masaüstü yüzen sensör HUD'unu aç/kapat"),
             VeskSuiteCommandKind::pulseToggleHUD, VeskSuiteApp::veskPulse, false,
             t(L, "Toggled VeskPulse Floating HUD", "VeskPulse Masaüstü HUD açıldı/kapatıldı"));
        if (!compact)
            chip("thermals", t(L, "Thermals & Fan", "Sıcaklık & Fan"), "thermometer.medium", kCyan, false,
                 t(L, "Open VeskPulse live thermal sensors, fan RPM & power view",
                   "VeskPulse canlı sıcaklık sensörleri, fan RPM ve güç ekranını aç"),
                 VeskSuiteCommandKind::pulseOpenThermalsPower, VeskSuiteApp::veskPulse, true,
                 t(L, "Opening VeskPulse Thermals & Power", "VeskPulse Sıcaklık ve Fan ekranı açılıyor"));
    }
    return m;
}

// MARK: - Banner

double veskProgressFillWidth(double fraction, double trackWidth, double minimum) {
    // NaN, a fraction of zero or less, and an empty or negative track all give no fill.
    if (std::isnan(fraction) || fraction <= 0 || trackWidth <= 0) return 0;
    const double clamped = std::min(fraction, 1.0);
    // The fraction is capped at 1, and the fill is raised to `minimum` but never past the track.
    // With a track of 200 and a minimum of 8, a fraction of 0.01 gives 8 and a fraction of 1.5
    // gives 200.
    return std::min(trackWidth, std::max(minimum, clamped * trackWidth));
}

VeskOffloadBannerModel veskPresentOffloadBanner(const VeskRAMOffloadLiveProgress& p, VeskLanguage L, bool compact,
                                                bool hasCancel, bool hasDismiss) {
    VeskOffloadBannerModel m;
    // Completion takes precedence over pressure. After that, critical gives danger, warning gives
    // warning, and anything else gives violet.
    if (p.isCompletedSummary()) m.accent = VeskGlassTokens::success();
    else if (p.livePressure() == "critical") m.accent = VeskGlassTokens::danger();
    else if (p.livePressure() == "warning") m.accent = VeskGlassTokens::warning();
    else m.accent = kViolet;

    m.showsSpinner = p.isRunning();
    // The step counter reads, for example, "2/4".
    const std::string steps = std::to_string(p.stepIndex()) + "/" + std::to_string(p.totalSteps());
    m.badge = p.isCompletedSummary() ? t(L, "DONE", "TAMAMLANDI") : t(L, "STEP " + steps, "ADIM " + steps);
    m.phaseTitle = t(L, p.phaseTitleEN(), p.phaseTitleTR());
    // The byte progress text is shown only while the offload runs and its target is positive.
    if (p.isRunning() && p.targetBytes() > 0) m.byteText = fmt(p.allocatedBytes()) + " / " + fmt(p.targetBytes());
    // The text keeps the value (150%); the bar is clamped to the card.
    m.percentText = percentText(p.fractionCompleted() * 100.0);
    const double f = p.fractionCompleted();
    // The bar uses the same fraction as the text, with NaN taken as empty and the value clamped to
    // the range 0 to 1.
    m.fillFraction = std::isnan(f) ? 0 : std::clamp(f, 0.0, 1.0);
    // A running offload offers cancel and a stopped one offers dismiss, each only if the host
    // supplied that handler. Otherwise the button stays at the model's default.
    if (p.isRunning() && hasCancel) m.button = VeskOffloadBannerModel::Button::cancel;
    else if (!p.isRunning() && hasDismiss) m.button = VeskOffloadBannerModel::Button::dismiss;
    m.cancelTitle = t(L, "Cancel", "İptal");
    m.dismissHelp = t(L, "Dismiss", "Kapat");
    // The detail is set only when the chosen language's text is not empty.
    if (auto d = t(L, p.detailEN(), p.detailTR()); !d.empty()) m.detail = d;
    // Compact banners allow two detail lines but hide the step grid; full banners allow one line
    // and show the grid.
    m.detailMaxLines = compact ? 2 : 1;
    m.showsStepGrid = !compact;

    static constexpr std::array<std::array<const char*, 2>, 4> titles{{{"1. Measure RAM", "1. Bellek Ölçümü"},
                                                                       {"2. Freeze Idle Apps", "2. Pasifleri Dondur"},
                                                                       {"3. Swap Wave", "3. Swap Dalgası"},
                                                                       {"4. Release & Verify", "4. İade & Sonuç"}}};
    const long long s = p.stepIndex();
    // Each of the four steps is compared with stepIndex. If the summary is completed, every step
    // is done, and step s is also current while the offload still runs. If it is running but not
    // completed, steps before s are done and s is current. Otherwise steps before s are done and
    // the rest are pending. For example, running with s = 3 gives done, done, current, pending.
    for (int i = 1; i <= 4; ++i) {
        bool done = false, current = false;
        if (p.isCompletedSummary()) {
            done = true;
            current = p.isRunning() && i == s;
        } else if (p.isRunning()) {
            done = i < s;
            current = i == s;
        } else {
            done = i < s;
        }
        auto& pill = m.steps[static_cast<size_t>(i - 1)];
        pill.title = t(L, titles[static_cast<size_t>(i - 1)][0], titles[static_cast<size_t>(i - 1)][1]);
        // A step that is both done and current keeps the check mark and the success colour but
        // gets the stronger 0.22 background.
        if (done) {
            pill.state = VeskStepState::done;
            pill.alsoCurrent = current;
            pill.symbol = "checkmark.circle.fill";
            pill.color = VeskGlassTokens::success();
            pill.backgroundOpacity = current ? 0.22 : 0.14;
        } else if (current) {
            pill.state = VeskStepState::current;
            pill.symbol = "bolt.circle.fill";
            pill.color = m.accent;
            pill.backgroundOpacity = 0.22;
        } else {
            pill.state = VeskStepState::pending;
            pill.symbol = "circle";
            pill.color = VeskGlassTokens::textMuted();
            pill.backgroundOpacity = 0.06;
        }
    }
    return m;
}

// MARK: - Pill

VeskVirtualMemoryPillModel veskPresentVirtualMemoryPill(const VeskVirtualMemorySummary& s, VeskLanguage L) {
    VeskVirtualMemoryPillModel m;
    const bool expansion = s.isVeskRAMVirtualExpansionActive();
    // Critical pressure outranks VeskRAM expansion, and expansion outranks warning; anything else
    // gives cyan.
    if (s.pressureLevel == "critical") m.tint = VeskGlassTokens::danger();
    else if (expansion) m.tint = kViolet;
    else if (s.pressureLevel == "warning") m.tint = VeskGlassTokens::warning();
    else m.tint = kCyan;
    m.symbol = expansion ? "externaldrive.badge.timemachine" : "memorychip";
    const std::string badge = s.compactBadgeText();
    // The title reads, for example, "VM: " followed by the badge, or "VM ON" when the badge is
    // empty.
    m.title = t(L, "VM", "Sanal Bellek") + (badge.empty() ? std::string(" ON") : ": " + badge);
    m.toolTip = t(L, "Virtual Memory active — click to open VeskRAM",
                  "Sanal Bellek aktif — VeskRAM ile yönetmek için tıklayın");
    return m;
}

// MARK: - Card

VeskVirtualMemoryCardModel veskPresentVirtualMemoryCard(const VeskVirtualMemorySummary& s, VeskLanguage L,
                                                         const QColor& accent, bool installed) {
    VeskVirtualMemoryCardModel m;
    const bool expansion = s.isVeskRAMVirtualExpansionActive();
    // Critical pressure gives danger, then expansion gives violet, then any swap in use gives
    // cyan, and otherwise the colour is success.
    if (s.pressureLevel == "critical") m.statusColor = VeskGlassTokens::danger();
    else if (expansion) m.statusColor = kViolet;
    else if (s.swapUsedBytes >= 1) m.statusColor = kCyan;
    else m.statusColor = VeskGlassTokens::success();

    m.title = t(L, "Virtual Memory & VeskRAM Pools", "Sanal Bellek & VeskRAM Havuzları");
    m.stateBadge = s.isAnyVirtualMemoryActive() ? t(L, "ACTIVE", "AÇIK") : t(L, "STANDBY", "HAZIR");
    m.showsLiveBadge = s.isVeskRAMRunning;
    m.liveBadge = "VeskRAM Live";
    // The effective-capacity badge appears only when some virtual memory is allocated.
    if (s.totalVirtualAllocatedBytes() >= 1)
        m.capacityBadge = t(L, "Effective: ", "Efektif: ") + fmt(s.totalEffectiveMemoryCapacityBytes());

    // VeskRAM buttons are offered only when it is installed. Smart Offload comes first and is the
    // only emphasized one. Thaw needs a frozen app, and Disk Lab brings VeskRAM to the front with
    // an empty success text.
    if (installed) {
        m.buttons.push_back({"smartOffload", t(L, "Smart Offload", "Akıllı RAM Aç"), "bolt.fill", true,
                             {VeskSuiteCommandKind::ramSmartOffload, VeskSuiteApp::veskRAM, false,
                              t(L, "Triggered VeskRAM Smart RAM Offload", "VeskRAM Akıllı RAM Açma tetiklendi")}});
        if (s.frozenAppCount >= 1) {
            const std::string n = std::to_string(s.frozenAppCount);
            m.buttons.push_back({"thaw", t(L, "Thaw (" + n + ")", "Uyandır (" + n + ")"), "sun.max.fill", false,
                                 {VeskSuiteCommandKind::ramThawAll, VeskSuiteApp::veskRAM, false,
                                  t(L, "Sent Thaw All to VeskRAM", "VeskRAM donukları uyandırma komutu gönderildi")}});
        }
        m.buttons.push_back({"diskLab", "Disk Lab", "externaldrive.badge.timemachine", false,
                             {VeskSuiteCommandKind::ramOpenDiskLab, VeskSuiteApp::veskRAM, true, ""}});
    }

    // The bar fraction is the used percent divided by 100, with no clamping done here.
    m.physical = {t(L, "Physical RAM", "Fiziksel RAM"),
                  fmt(s.physicalUsedBytes) + " / " + fmt(s.physicalTotalBytes) + " (" +
                      percentText(s.physicalUsedPercent()) + ")",
                  s.physicalUsedPercent() / 100.0, accent};
    m.virtualArea.title = t(L, "Virtual RAM Area (Swap + VeskRAM)", "Sanal RAM Alanı (Swap + VeskRAM)");
    // With nothing allocated, the area shows its standby text instead of the used/allocated
    // figures.
    m.virtualArea.valueText = s.totalVirtualAllocatedBytes() < 1
                                  ? t(L, "0 B (Standby)", "0 B (Boşta)")
                                  : fmt(s.totalVirtualUsedBytes()) + " / " + fmt(s.totalVirtualAllocatedBytes()) +
                                        " (" + percentText(s.virtualUsedPercent()) + ")";
    m.virtualArea.fraction = s.virtualUsedPercent() / 100.0;
    m.virtualArea.tint = m.statusColor;

    auto& swap = m.pills[0];
    // The swap label carries the file count when there is at least one file, as in "Swap (2)".
    swap.label = s.swapFileCount >= 1 ? "Swap (" + std::to_string(s.swapFileCount) + ")" : "Swap";
    swap.value = fmt(s.swapUsedBytes) + " / " + fmt(s.swapTotalBytes);
    // The detail appears only when there is some total swap. "Plain" stays in English in both
    // languages.
    if (s.swapTotalBytes >= 1)
        swap.detail = percentText(s.swapUsedPercent()) + " • " +
                      (s.swapEncrypted ? t(L, "Encrypted", "Şifreli") : std::string("Plain"));
    swap.tint = s.swapUsedBytes >= 1 ? kCyan : VeskGlassTokens::textSecondary();

    // The pool and sparse-disk pills: space taken on disk first, the virtual size second.
    auto store = [&](VeskStatPillModel& pill, std::string label, std::int64_t count, std::int64_t actual,
                     std::int64_t virtualBytes, const std::vector<std::string>& names, const QColor& on) {
        // A pill with a count below 1 reads "Off" and is muted. Otherwise it shows the on-disk
        // bytes over the virtual bytes, in the given tint.
        pill.label = std::move(label);
        pill.value = count < 1 ? t(L, "Off", "Kapalı") : fmt(actual) + " / " + fmt(virtualBytes);
        if (!names.empty()) pill.detail = joined(names);
        pill.tint = count >= 1 ? on : VeskGlassTokens::textMuted();
    };
    store(m.pills[1], t(L, "mmap Disk Pools", "Disk Bellek Havuzu"), s.activeDiskPoolCount, s.diskPoolActualDiskBytes,
          s.diskPoolVirtualBytes, s.diskPoolNames, kViolet);
    store(m.pills[2], t(L, "Virtual Sparse Disk", "Sanal Seyrek Disk"), s.mountedSparseDiskCount,
          s.sparseDiskActualBytes, s.sparseDiskVirtualBytes, s.sparseDiskNames, kMint);

    auto& ram = m.pills[3];
    ram.label = t(L, "RAM-Disk / Frozen", "RAM-Disk / Donuk");
    // Without a mounted RAM disk, the value is the frozen-app count, as in "2 frozen"; with one,
    // it is the RAM disks' total size.
    ram.value = s.mountedRAMDiskCount < 1
                    ? std::to_string(s.frozenAppCount) + " " + t(L, "frozen", "donuk")
                    : fmt(s.ramDiskTotalBytes);
    // Memory reclaimed from frozen apps takes the detail ahead of the RAM-disk names.
    if (s.reclaimedFromFrozenBytes >= 1) ram.detail = "↓ " + fmt(s.reclaimedFromFrozenBytes);
    else if (!s.ramDiskNames.empty()) ram.detail = joined(s.ramDiskNames);
    // The pill turns to the warning tint when any RAM disk is mounted or any app is frozen.
    ram.tint = s.mountedRAMDiskCount >= 1 || s.frozenAppCount >= 1 ? VeskGlassTokens::warning()
                                                                    : VeskGlassTokens::textMuted();
    return m;
}
