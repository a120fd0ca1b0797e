// Project file and scene history costs for a project of 8 scenes x 12 layers:
// save (with fsync on the working disk, and on tmpfs where fsync costs nothing),
// encode alone, load, and one undo checkpoint.
#include "StudioPersistenceStore.h"
#include "StudioPresetFactory.h"
#include "StudioUndoHistoryStack.h"
#include "VeskUUID.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

StudioPersistedProject bigProject() {
    auto p = StudioPersistedProject::defaults();
    auto scenes = StudioPresetFactory::defaultScenes(StudioPersonaMode::hybrid, VeskLanguage::en, "Ada", "Teacher");
    for (auto& s : scenes) {
        while (s.layers.size() < 12) {
            auto l = s.layers.back();
            s.layers.push_back(StudioSourceLayer(VeskUUID::make(), l.name + " copy", l.kind, l.rect, l.isVisible,
                                                 l.isLocked, l.opacity, l.cornerRadius, l.borderWidth,
                                                 l.borderColorHex, l.shadowEnabled, l.fitMode, 1, 2,
                                                 std::string("Window title"), l.cameraMaskShape,
                                                 l.syncWithVeskCamStore, l.chromaKey, l.primaryText, l.secondaryText,
                                                 l.accentHex, l.backdropTheme,
                                                 std::string("/home/ada/Pictures/logo.png"), l.timerDurationSeconds));
        }
    }
    p.scenes = std::move(scenes);
    p.activeSceneID = p.scenes[0].id();
    p.previewSceneID = p.scenes[1].id();
    return p;
}

fs::path benchDirectory(const fs::path& base) {
    auto dir = base / ("vesk-project-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    return dir;
}

void saveIn(benchmark::State& state, const fs::path& base) {
    auto dir = benchDirectory(base);
    StudioPersistenceStore store(dir);
    const auto project = bigProject();
    for (auto _ : state) {
        if (!store.save(project)) state.SkipWithError("save failed");
    }
    state.counters["bytes"] = static_cast<double>(fs::file_size(store.fileURL()));
    fs::remove_all(dir);
}

void BM_ProjectSave_DiskWithFsync(benchmark::State& state) { saveIn(state, fs::temp_directory_path()); }
BENCHMARK(BM_ProjectSave_DiskWithFsync)->Unit(benchmark::kMillisecond);

void BM_ProjectSave_Tmpfs(benchmark::State& state) {
    if (!fs::is_directory("/dev/shm")) {
        state.SkipWithError("no /dev/shm");
        return;
    }
    saveIn(state, "/dev/shm");
}
BENCHMARK(BM_ProjectSave_Tmpfs)->Unit(benchmark::kMillisecond);

// Encoding into a fresh string each time (a save reuses its buffer instead).
void BM_ProjectEncode(benchmark::State& state) {
    const auto project = bigProject();
    for (auto _ : state) benchmark::DoNotOptimize(StudioPersistenceStore::encode(project));
}
BENCHMARK(BM_ProjectEncode)->Unit(benchmark::kMillisecond);

// The two halves of encoding: building the JSON tree, and writing it as text.
void BM_ProjectToJSONTree(benchmark::State& state) {
    const auto project = bigProject();
    for (auto _ : state) benchmark::DoNotOptimize(project.toJSON());
}
BENCHMARK(BM_ProjectToJSONTree)->Unit(benchmark::kMillisecond);

void BM_ProjectTreeToText(benchmark::State& state) {
    const auto tree = bigProject().toJSON();
    for (auto _ : state) benchmark::DoNotOptimize(VeskJSON::dump(tree, true));
}
BENCHMARK(BM_ProjectTreeToText)->Unit(benchmark::kMillisecond);

void BM_ProjectLoad(benchmark::State& state) {
    auto dir = benchDirectory(fs::temp_directory_path());
    StudioPersistenceStore store(dir);
    if (!store.save(bigProject())) state.SkipWithError("save failed");
    for (auto _ : state) {
        auto loaded = store.loadProject();
        if (loaded.status != StudioPersistenceStore::LoadStatus::loaded) state.SkipWithError("load failed");
        benchmark::DoNotOptimize(loaded);
    }
    fs::remove_all(dir);
}
BENCHMARK(BM_ProjectLoad)->Unit(benchmark::kMillisecond);

// What the controller does before each edit: copy the scene list into a snapshot
// and record it in a full history of depth 40. Each snapshot differs from the
// newest one only in the last layer, the slowest case for the comparison.
void BM_UndoCheckpoint(benchmark::State& state) {
    auto project = bigProject();
    StudioUndoHistoryStack history(40);
    for (int i = 0; i < 40; ++i) {
        project.scenes.back().layers.back().rect.x = i * 0.001;
        history.recordBeforeChange({project.scenes, *project.activeSceneID, *project.previewSceneID, std::nullopt});
    }
    int i = 40;
    for (auto _ : state) {
        project.scenes.back().layers.back().rect.x = (i++ % 1000) * 0.001;
        history.recordBeforeChange({project.scenes, *project.activeSceneID, *project.previewSceneID, std::nullopt});
    }
}
BENCHMARK(BM_UndoCheckpoint)->Unit(benchmark::kMicrosecond);

} // namespace
