#pragma once

#include "VeskLanguage.h"
#include "VeskTextUtilities.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// A custom pack that could not be read, decompressed or decoded.
class VeskLocalizationError : public std::runtime_error {
public:
    enum class Kind { unreadable, undecompressable, undecodable };
    VeskLocalizationError(Kind kind, const std::string& what) : std::runtime_error(what), kind_(kind) {}
    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

// Texts of the 35 languages that call sites do not spell out, from language
// packs, plus one table of custom overrides for every language. Safe to use from
// any thread: one mutex guards the overrides, the catalog cache and the folder
// list, and is never held while files are read or templates applied.
class VeskLocalizationStore {
public:
    // Packs are small; a larger file (or a FIFO, device or folder) is not a pack.
    static constexpr std::size_t maxPackFileBytes = 64u * 1024u * 1024u;

    using TextTable = std::unordered_map<std::string, std::string, VeskTextUtilities::Hash, std::equal_to<>>;

    // A pack pattern such as "Exported {0} of {1} clips", compiled into its fixed
    // texts (in characters, never bytes) and the translated pattern.
    class CompiledTemplate {
    public:
        // None when the source has no {0}, or fewer than 2 fixed characters.
        static std::optional<CompiledTemplate> make(std::string_view source, std::string_view target);

        // The translation of `text`, or none when the pattern does not fit it.
        std::optional<std::string> apply(std::string_view text) const;
        std::optional<std::string> apply(const VeskGraphemeText& text) const;
        // A cheap necessary condition for apply(): long enough and ending right.
        bool mayApply(std::string_view text, std::size_t characterCount) const {
            const std::string& last = sourceLiterals_.back();
            return characterCount >= literalWeight_ &&
                   (last.empty() || (last.size() <= text.size() && text.back() == last.back()));
        }

        const std::vector<std::string>& sourceLiterals() const { return sourceLiterals_; }
        std::size_t placeholderCount() const { return sourceLiterals_.size() - 1; }
        const std::string& targetTemplate() const { return targetTemplate_; }
        std::size_t literalWeight() const { return literalWeight_; }

    private:
        std::vector<std::string> sourceLiterals_;
        std::string targetTemplate_;
        std::size_t literalWeight_ = 0;
    };

    // One language's merged texts and templates, bucketed by up to three leading
    // (or, failing that, trailing) characters of their fixed text.
    class LoadedLanguageCatalog {
    public:
        LoadedLanguageCatalog() = default;
        LoadedLanguageCatalog(TextTable strings, const TextTable& templates);
        static const std::shared_ptr<const LoadedLanguageCatalog>& empty();

        // The key's text, then the English text's, then the first template that fits.
        std::optional<std::string> lookup(std::optional<std::string_view> key, std::string_view en) const;

        const TextTable& strings() const { return strings_; }
        bool isEmpty() const { return strings_.empty() && byPrefix_.empty() && bySuffix_.empty(); }
        // The templates of one bucket, heaviest first (empty when there is none).
        const std::vector<CompiledTemplate>& prefixBucket(std::string_view key) const;
        const std::vector<CompiledTemplate>& suffixBucket(std::string_view key) const;

    private:
        using Buckets = std::unordered_map<std::string, std::vector<CompiledTemplate>, VeskTextUtilities::Hash, std::equal_to<>>;
        static const std::vector<CompiledTemplate>& bucket(const Buckets& buckets, std::string_view key);
        TextTable strings_;
        Buckets byPrefix_;
        Buckets bySuffix_;
    };

    static VeskLocalizationStore& shared();
    // A store whose extra folders are `searchDirectories`, highest priority first.
    explicit VeskLocalizationStore(std::vector<std::filesystem::path> searchDirectories = {});

    // $XDG_DATA_HOME/Brennark/Localizations, shared by the maker's applications.
    static std::filesystem::path sharedSuiteLocalizationsDirectory();
    // Its "Custom" folder, for the user's own packs.
    static std::filesystem::path customLanguagePacksDirectory();
    // "Localizations" in the resources folder (VeskPaths::resourcesDirectory()).
    static std::filesystem::path resourcesLocalizationsDirectory();

    // Makes `directory` the highest-priority source of packs; forgets every catalog.
    void registerSearchDirectory(const std::filesystem::path& directory);
    // Forgets every catalog; the next lookup reads the files again.
    void reloadCatalogs();
    // Replaces the overrides with the texts of a flat or pack file (optionally
    // LZFSE-compressed). Throws VeskLocalizationError and keeps the old overrides.
    void loadJSONPack(const std::filesystem::path& file);
    void clearCustomPack();

    // Loads and caches the catalog of any language but English and Turkish.
    void preloadIfNeeded(VeskLanguage language);
    // The text for `language`: override, then the English/Turkish pair, then the
    // language's catalog, its regional parent's catalog, and finally English.
    std::string resolve(std::optional<std::string_view> key, std::string_view en, std::string_view tr,
                        VeskLanguage language);
    std::string string(std::string_view key, std::string_view en, std::string_view tr, VeskLanguage language) {
        return resolve(key, en, tr, language);
    }

    // The folders packs are read from, highest priority first.
    std::vector<std::filesystem::path> candidateDirectories() const;
    // The language's catalog, from the cache or freshly read from disk.
    std::shared_ptr<const LoadedLanguageCatalog> catalog(VeskLanguage language);
    std::shared_ptr<const LoadedLanguageCatalog> loadCatalogFromDisk(std::string_view code) const;

private:
    mutable std::mutex lock_;
    TextTable customOverrides_;
    std::array<std::shared_ptr<const LoadedLanguageCatalog>, VeskLanguage::caseCount> loadedCatalogs_;
    std::vector<std::filesystem::path> extraSearchDirectories_;
    // Bumped whenever the cache is emptied, so a load that started before cannot
    // put a catalog from the old folder list back.
    std::uint64_t cacheGeneration_ = 0;
};
