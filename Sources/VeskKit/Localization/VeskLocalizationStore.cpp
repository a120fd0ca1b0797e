/*
 * Resolves interface texts and caches each language's merged pack texts. resolve tries the custom
 * overrides, returns English or Turkish from the call site, and otherwise asks the language's
 * catalog, then its regional parent's. loadCatalogFromDisk builds a catalog once from every pack
 * in the candidate folders, and it is then shared read-only. lock_ guards the overrides, cache and
 * folder list; files are read and templates matched without it, and cacheGeneration_ keeps a load
 * that overlapped a reset out of the cache.
 */
#include "VeskLocalizationStore.h"

#include "VeskJSON.h"
#include "VeskLZFSE.h"
#include "VeskLocalizationPack.h"
#include "VeskPaths.h"
#include "VeskRegularFile.h"

#include <algorithm>

namespace fs = std::filesystem;

namespace {

// Reads at most maxPackFileBytes; the error text is copied out only when the caller passes
// somewhere to put it.
std::optional<std::string> readWholeFile(const fs::path& file, std::string* error = nullptr) {
    auto contents = VeskRegularFile::read(file, VeskLocalizationStore::maxPackFileBytes);
    if (!contents && error) *error = contents.error;
    return std::move(contents.bytes);
}

// The check ignores ASCII case, so "fr.json.LZFSE" is also decompressed.
bool isCompressed(const fs::path& file) {
    return VeskTextUtilities::equalsIgnoringASCIICase(file.extension().string(), ".lzfse");
}

// Empty texts neither add nor overwrite; everything else overwrites.
template <class Source>
void mergeTexts(VeskLocalizationStore::TextTable& into, const Source& from) {
    // Callers merge lower-priority sources first, so a later non-empty text replaces an earlier
    // one, while an empty one leaves it in place.
    for (const auto& [key, text] : from)
        if (!text.empty()) into.insert_or_assign(key, text);
}

std::string placeholder(std::size_t n) { return "{" + std::to_string(n) + "}"; }

} // namespace

// ---- templates -------------------------------------------------------------

std::optional<VeskLocalizationStore::CompiledTemplate> VeskLocalizationStore::CompiledTemplate::make(
    std::string_view source, std::string_view target) {
    // Splits the source at {0}, {1}, ... in number order, each searched after the previous; the
    // first number not found ends the split, so an out-of-order marker stays fixed text. "Exported
    // {0} of {1} clips" gives "Exported ", " of " and " clips", one literal more than
    // placeholders, with weight 9 + 4 + 6 = 19 characters.
    CompiledTemplate t;
    std::size_t pos = 0;
    for (std::size_t n = 0;; ++n) {
        const std::string marker = placeholder(n);
        const auto found = source.find(marker, pos);
        if (found == std::string_view::npos) break;
        t.sourceLiterals_.emplace_back(source.substr(pos, found - pos));
        pos = found + marker.size();
    }
    if (t.sourceLiterals_.empty()) return std::nullopt;
    t.sourceLiterals_.emplace_back(source.substr(pos));
    for (const auto& literal : t.sourceLiterals_) t.literalWeight_ += VeskGraphemeText::countOf(literal);
    if (t.literalWeight_ < 2) return std::nullopt;
    t.targetTemplate_ = std::string(target);
    return t;
}

std::optional<std::string> VeskLocalizationStore::CompiledTemplate::apply(std::string_view text) const {
    return apply(VeskGraphemeText(text));
}

std::optional<std::string> VeskLocalizationStore::CompiledTemplate::apply(const VeskGraphemeText& g) const {
    const std::string_view text = g.text();
    // Each capture needs at least one character, so this is only a lower bound on the length.
    if (g.count() < literalWeight_) return std::nullopt;
    const std::string& first = sourceLiterals_.front();
    const std::string& last = sourceLiterals_.back();
    // Fixed texts must match whole characters: "e" is not a prefix of "é" written
    // as e + combining accent.
    // Templates in one bucket share their leading text, so the trailing text is
    // the quick test; its final byte rejects most candidates without a compare.
    if (!last.empty()) {
        if (last.size() > text.size() || text.back() != last.back() || !text.ends_with(last) ||
            !g.isBoundary(text.size() - last.size()))
            return std::nullopt;
    }
    if (!first.empty() && (!text.starts_with(first) || !g.isBoundary(first.size()))) return std::nullopt;
    const std::size_t regionBegin = first.size();
    if (last.size() > text.size()) return std::nullopt;
    const std::size_t regionEnd = text.size() - last.size();
    // The leading and trailing texts may overlap in a short text: with "ab{0}ba" and "aba" the
    // region runs from byte 2 to byte 1 and is rejected.
    if (regionEnd < regionBegin) return std::nullopt;

    std::vector<std::string_view> captures;
    captures.reserve(sourceLiterals_.size() - 1);
    std::size_t pos = regionBegin;
    // Takes each middle text at its leftmost whole-character occurrence, so earlier captures are
    // as short as possible: "Copy {0} to {1}" on "Copy a to b to c" captures "a" and "b to c".
    for (std::size_t i = 1; i + 1 < sourceLiterals_.size(); ++i) {
        const std::string& middle = sourceLiterals_[i];
        // Adjacent placeholders such as "{0}{1}" leave an empty middle text, and such a template
        // never fits.
        if (middle.empty()) return std::nullopt;
        std::size_t from = pos, found = std::string_view::npos;
        while (true) {
            const auto hit = text.find(middle, from);
            // Hits only move right, so once one runs into the trailing text no later one can fit.
            if (hit == std::string_view::npos || hit + middle.size() > regionEnd) break;
            if (g.isBoundary(hit) && g.isBoundary(hit + middle.size())) {
                found = hit;
                break;
            }
            from = hit + 1;
        }
        if (found == std::string_view::npos) return std::nullopt;
        captures.push_back(text.substr(pos, found - pos));
        pos = found + middle.size();
    }
    captures.push_back(text.substr(pos, regionEnd - pos));
    for (auto capture : captures)
        if (capture.empty()) return std::nullopt;

    // Placeholders are replaced in number order, so a capture that itself reads
    // like a later placeholder is replaced again (as the pack format has it).
    std::string result = targetTemplate_;
    for (std::size_t i = 0; i < captures.size(); ++i) {
        const std::string marker = placeholder(i);
        std::string next;
        next.reserve(result.size() + captures[i].size());
        std::size_t at = 0;
        // Every occurrence of the marker is replaced; a marker with no capture, such as {2} when
        // there are two captures, stays as written.
        for (auto hit = result.find(marker); hit != std::string::npos; hit = result.find(marker, at)) {
            next.append(result, at, hit - at).append(captures[i]);
            at = hit + marker.size();
        }
        next.append(result, at, std::string::npos);
        result = std::move(next);
    }
    return result;
}

// ---- catalogs --------------------------------------------------------------

VeskLocalizationStore::LoadedLanguageCatalog::LoadedLanguageCatalog(TextTable strings, const TextTable& templates)
    : strings_(std::move(strings)) {
    // Sorted by source so that equally heavy templates tie the same way every run.
    std::vector<std::pair<std::string_view, std::string_view>> entries(templates.begin(), templates.end());
    std::sort(entries.begin(), entries.end());
    for (const auto& [source, target] : entries) {
        if (target.empty()) continue;
        auto compiled = CompiledTemplate::make(source, target);
        if (!compiled) continue;
        const std::string& first = compiled->sourceLiterals().front();
        const std::string& last = compiled->sourceLiterals().back();
        const VeskGraphemeText firstText(first), lastText(last);
        // The key is up to three leading characters of the text before {0}, or, when that has
        // fewer than two, up to three trailing characters of the text after the last placeholder.
        // A template with neither, such as "{0} of {1}", gets no bucket and lookup never tries it.
        if (firstText.count() >= 2) {
            byPrefix_[first.substr(0, firstText.prefixBytes(3))].push_back(std::move(*compiled));
        } else if (lastText.count() >= 2) {
            bySuffix_[last.substr(last.size() - lastText.suffixBytes(3))].push_back(std::move(*compiled));
        }
    }
    // Heaviest first, so the more specific of two fitting templates wins; stable_sort keeps the
    // source order among equal weights.
    for (auto* buckets : {&byPrefix_, &bySuffix_})
        for (auto& [key, list] : *buckets)
            std::stable_sort(list.begin(), list.end(), [](const CompiledTemplate& a, const CompiledTemplate& b) {
                return a.literalWeight() > b.literalWeight();
            });
}

const std::shared_ptr<const VeskLocalizationStore::LoadedLanguageCatalog>& VeskLocalizationStore::LoadedLanguageCatalog::empty() {
    // One shared, non-null empty catalog: caching it for a language without a pack stops later
    // lookups from reading the folders again.
    static const std::shared_ptr<const LoadedLanguageCatalog> instance = std::make_shared<const LoadedLanguageCatalog>();
    return instance;
}

const std::vector<VeskLocalizationStore::CompiledTemplate>& VeskLocalizationStore::LoadedLanguageCatalog::bucket(
    const Buckets& buckets, std::string_view key) {
    static const std::vector<CompiledTemplate> none;
    const auto it = buckets.find(key);
    return it == buckets.end() ? none : it->second;
}

const std::vector<VeskLocalizationStore::CompiledTemplate>& VeskLocalizationStore::LoadedLanguageCatalog::prefixBucket(
    std::string_view key) const {
    return bucket(byPrefix_, key);
}

const std::vector<VeskLocalizationStore::CompiledTemplate>& VeskLocalizationStore::LoadedLanguageCatalog::suffixBucket(
    std::string_view key) const {
    return bucket(bySuffix_, key);
}

std::optional<std::string> VeskLocalizationStore::LoadedLanguageCatalog::lookup(std::optional<std::string_view> key,
                                                                               std::string_view en) const {
    if (key) {
        const auto it = strings_.find(*key);
        if (it != strings_.end() && !it->second.empty()) return it->second;
    }
    if (const auto it = strings_.find(en); it != strings_.end() && !it->second.empty()) return it->second;
    if (byPrefix_.empty() && bySuffix_.empty()) return std::nullopt;

    const VeskGraphemeText text(en);
    // A template fits only with at least two fixed characters plus one per placeholder, so texts
    // of two characters or fewer cannot match.
    if (text.count() <= 2) return std::nullopt;
    const std::size_t count = text.count();
    auto tryBucket = [&](const Buckets& buckets, std::string_view bucketKey) -> std::optional<std::string> {
        for (const auto& t : bucket(buckets, bucketKey))
            if (t.mayApply(en, count))
                if (auto result = t.apply(text)) return result;
        return std::nullopt;
    };
    // Three-character keys come before two-character ones, for templates whose leading text has
    // just two; suffix buckets are tried only after every prefix bucket fails. For "Saved 3 files"
    // the keys are "Sav", "Sa", "les", "es".
    for (std::size_t n : {3, 2})
        if (auto r = tryBucket(byPrefix_, en.substr(0, text.prefixBytes(n)))) return r;
    for (std::size_t n : {3, 2})
        if (auto r = tryBucket(bySuffix_, en.substr(en.size() - text.suffixBytes(n)))) return r;
    return std::nullopt;
}

// ---- the store -------------------------------------------------------------

VeskLocalizationStore& VeskLocalizationStore::shared() {
    // Never destroyed: texts may still be looked up while the process exits.
    static auto* instance = new VeskLocalizationStore();
    return *instance;
}

VeskLocalizationStore::VeskLocalizationStore(std::vector<fs::path> searchDirectories)
    : extraSearchDirectories_(std::move(searchDirectories)) {}

fs::path VeskLocalizationStore::sharedSuiteLocalizationsDirectory() {
    return VeskPaths::makerSupportDirectory() / "Localizations";
}

fs::path VeskLocalizationStore::customLanguagePacksDirectory() { return sharedSuiteLocalizationsDirectory() / "Custom"; }

fs::path VeskLocalizationStore::resourcesLocalizationsDirectory() { return VeskPaths::resourcesDirectory() / "Localizations"; }

std::vector<fs::path> VeskLocalizationStore::candidateDirectories() const {
    std::vector<fs::path> out;
    {
        std::lock_guard guard(lock_);
        out = extraSearchDirectories_;
    }
    out.push_back(customLanguagePacksDirectory());
    // Highest priority first: registered folders, the user's Custom folder, the resources
    // Localizations folder when there is a resources folder, then the shared suite folder.
    if (const auto resources = VeskPaths::resourcesDirectory(); !resources.empty()) out.push_back(resources / "Localizations");
    out.push_back(sharedSuiteLocalizationsDirectory());
    return out;
}

void VeskLocalizationStore::registerSearchDirectory(const fs::path& directory) {
    std::lock_guard guard(lock_);
    // A folder already listed keeps its place; either way every cached catalog is dropped and the
    // generation moves on, so loads in flight are not cached.
    if (std::find(extraSearchDirectories_.begin(), extraSearchDirectories_.end(), directory) == extraSearchDirectories_.end())
        extraSearchDirectories_.insert(extraSearchDirectories_.begin(), directory);
    loadedCatalogs_ = {};
    ++cacheGeneration_;
}

void VeskLocalizationStore::reloadCatalogs() {
    std::lock_guard guard(lock_);
    loadedCatalogs_ = {};
    ++cacheGeneration_;
}

std::shared_ptr<const VeskLocalizationStore::LoadedLanguageCatalog> VeskLocalizationStore::loadCatalogFromDisk(
    std::string_view code) const {
    // Only the 37 codes name files, so a code can never step out of a folder.
    if (!VeskLanguage::fromRawValue(code)) return LoadedLanguageCatalog::empty();
    TextTable strings, templates;
    const auto directories = candidateDirectories();
    // Walks from lowest to highest priority so that mergeTexts lets higher folders win. In each
    // folder the compressed file is tried before the plain one, and the first that gives texts
    // ends that folder.
    for (auto dir = directories.rbegin(); dir != directories.rend(); ++dir) {
        for (const std::string& name : {std::string(code) + ".json.lzfse", std::string(code) + ".json"}) {
            const fs::path file = *dir / name;
            auto bytes = readWholeFile(file);
            // Missing files, failed decompression and bad JSON are skipped silently here; only
            // loadJSONPack reports errors.
            if (!bytes) continue;
            if (isCompressed(file)) {
                try {
                    bytes = VeskLZFSE::decompress(*bytes);
                } catch (const VeskLZFSEError&) {
                    continue;
                }
            }
            nlohmann::json json;
            try {
                json = VeskJSON::parse(*bytes);
            } catch (const VeskJSONError&) {
                continue;
            }
            try {
                const auto pack = VeskLocalizationPack::fromJSON(json);
                // A pack with neither table, or JSON that does not decode as a pack, is tried
                // again as a flat object: {"strings": "Chaînes"} fails as a pack and loads as one
                // flat text.
                if (!pack.strings.empty() || !pack.templates.empty()) {
                    mergeTexts(strings, pack.strings);
                    mergeTexts(templates, pack.templates);
                    break;
                }
            } catch (const VeskJSONError&) {
            }
            try {
                mergeTexts(strings, VeskLocalizationPack::flatTextsFromJSON(json));
                break;
            } catch (const VeskJSONError&) {
            }
        }
    }
    // Also reached when every text found was empty.
    if (strings.empty() && templates.empty()) return LoadedLanguageCatalog::empty();
    return std::make_shared<const LoadedLanguageCatalog>(std::move(strings), templates);
}

std::shared_ptr<const VeskLocalizationStore::LoadedLanguageCatalog> VeskLocalizationStore::catalog(VeskLanguage language) {
    std::uint64_t generation = 0;
    {
        std::lock_guard guard(lock_);
        // A cached entry, even the shared empty catalog, is returned without touching disk; the
        // generation is noted before the lock is released.
        if (const auto& cached = loadedCatalogs_[language.index()]) return cached;
        generation = cacheGeneration_;
    }
    // Read without the lock, so two threads may load the same language; the later store replaces
    // the earlier.
    auto loaded = loadCatalogFromDisk(language.rawValue());
    {
        std::lock_guard guard(lock_);
        // If a reset ran meanwhile, this caller still gets the catalog, but it is not cached.
        if (generation == cacheGeneration_) loadedCatalogs_[language.index()] = loaded;
    }
    return loaded;
}

void VeskLocalizationStore::preloadIfNeeded(VeskLanguage language) {
    if (language == VeskLanguage::en || language == VeskLanguage::tr) return;
    catalog(language);
}

void VeskLocalizationStore::loadJSONPack(const fs::path& file) {
    std::string error;
    auto bytes = readWholeFile(file, &error);
    if (!bytes) throw VeskLocalizationError(VeskLocalizationError::Kind::unreadable, error);
    if (isCompressed(file)) {
        try {
            bytes = VeskLZFSE::decompress(*bytes);
        } catch (const VeskLZFSEError& e) {
            throw VeskLocalizationError(VeskLocalizationError::Kind::undecompressable, file.string() + ": " + e.what());
        }
    }
    // The table is built completely before the lock is taken, so any failure leaves the old
    // overrides in place.
    TextTable overrides;
    try {
        const auto json = VeskJSON::parse(*bytes);
        std::map<std::string, std::string> texts;
        // A flat file is tried first; otherwise only the pack's strings are used and its templates
        // are ignored. A decode error in either form becomes undecodable with the file name in
        // front.
        try {
            texts = VeskLocalizationPack::flatTextsFromJSON(json);
        } catch (const VeskJSONError&) {
            texts = VeskLocalizationPack::fromJSON(json).strings;
        }
        overrides.insert(texts.begin(), texts.end());
    } catch (const VeskJSONError& e) {
        throw VeskLocalizationError(VeskLocalizationError::Kind::undecodable, file.string() + ": " + e.what());
    }
    std::lock_guard guard(lock_);
    customOverrides_ = std::move(overrides);
}

void VeskLocalizationStore::clearCustomPack() {
    std::lock_guard guard(lock_);
    customOverrides_.clear();
}

std::string VeskLocalizationStore::resolve(std::optional<std::string_view> key, std::string_view en, std::string_view tr,
                                           VeskLanguage language) {
    {
        std::lock_guard guard(lock_);
        // The key is tried before the English text, and empty overrides count as missing. The text
        // is copied into the return value before the guard is destroyed, so a concurrent
        // loadJSONPack cannot replace it mid-copy.
        if (!customOverrides_.empty()) {
            if (key) {
                const auto it = customOverrides_.find(*key);
                if (it != customOverrides_.end() && !it->second.empty()) return it->second;
            }
            const auto it = customOverrides_.find(en);
            if (it != customOverrides_.end() && !it->second.empty()) return it->second;
        }
    }
    if (language == VeskLanguage::en) return std::string(en);
    if (language == VeskLanguage::tr) return std::string(tr.empty() ? en : tr);
    // The returned shared_ptr lives to the end of the full expression, so the catalog outlives
    // lookup even if the cache is reset meanwhile.
    if (auto text = catalog(language)->lookup(key, en)) return std::move(*text);
    if (const auto parent = language.fallbackParent())
        if (auto text = catalog(*parent)->lookup(key, en)) return std::move(*text);
    return std::string(en);
}
