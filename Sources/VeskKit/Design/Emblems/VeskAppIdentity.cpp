/*
 * Maps names of the running process to a VeskAppIdentity row. resolve reduces a bundle identifier
 * or name to a key, which is looked up first in the alias table and then in the raw ids.
 * firstResolving tries names in order, and current feeds it the desktop-file id, display name,
 * application name and /proc process name, so the first one that resolves wins.
 */
#include "VeskAppIdentity.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QString>

#include <fstream>
#include <map>

namespace {

// Alias keys name rows this build does not carry; none apply to the two rows here.
const std::map<std::string, VeskAppIdentity>& aliases() {
    // Empty, so every lookup falls through to the raw ids.
    static const std::map<std::string, VeskAppIdentity> table;
    return table;
}

std::string processName() {
    std::ifstream in("/proc/self/comm");
    std::string name;
    std::getline(in, name);
    return name;
}

} // namespace

namespace VeskAppIdentities {

std::optional<VeskAppIdentity> fromRawValue(std::string_view raw) { return VeskJSON::fromRawValue<VeskAppIdentity>(raw); }

std::string rawValue(VeskAppIdentity identity) { return VeskJSON::rawValue(identity); }

std::vector<VeskAppIdentity> allCases() { return VeskJSON::allCases<VeskAppIdentity>(); }

std::optional<VeskAppIdentity> resolve(std::string_view name) {
    const QString input = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
    const QStringList parts = input.split(QLatin1Char('.'), Qt::SkipEmptyParts);
    // Only the last dot-separated part is kept: "org.x.Vesk Studio" gives "Vesk Studio", which
    // becomes the key "veskstudio" and resolves to veskStudio.
    const QString kept = parts.isEmpty() ? input : parts.back();
    const QString lowered = kept.toLower();
    QString key;
    for (char32_t c : lowered.toUcs4()) {
        if (QChar::isLetterOrNumber(c) || QChar::isMark(c)) key.append(QString::fromUcs4(&c, 1));
    }
    const std::string k = key.toStdString();
    if (auto it = aliases().find(k); it != aliases().end()) return it->second;
    return fromRawValue(k);
}

std::optional<VeskAppIdentity> firstResolving(const std::vector<std::string>& names) {
    // last is set only by resolve, and the loop returns as soon as it holds a row, so the result
    // is nullopt whenever no name resolves.
    std::optional<VeskAppIdentity> last;
    for (const auto& n : names) {
        if (n.empty()) continue;
        last = resolve(n);
        if (last) return last;
    }
    return last;
}

std::optional<VeskAppIdentity> current() {
    std::vector<std::string> names;
    names.push_back(QGuiApplication::desktopFileName().toStdString());
    names.push_back(QGuiApplication::applicationDisplayName().toStdString());
    names.push_back(QCoreApplication::applicationName().toStdString());
    names.push_back(processName());
    return firstResolving(names);
}

} // namespace VeskAppIdentities
