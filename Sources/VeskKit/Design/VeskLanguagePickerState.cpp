/*
 * Holds a view's follow-system flag and carries out the two kinds of choice. The flag starts from
 * the stored preference, and syncFromDefaults() re-reads it later. Both choose methods update the
 * flag before calling the handler, so connected views update their checks before the owner reacts.
 */
#include "VeskLanguagePickerState.h"

#include "VeskText.h"

// The initial flag comes from the stored preference, with no signal emitted.
VeskLanguagePickerState::VeskLanguagePickerState(QObject* parent)
    : QObject(parent), following_(VeskLanguage::isFollowingSystem()) {}

void VeskLanguagePickerState::setFollowingSystem(bool following) {
    // Repeated values are dropped, so followingSystemChanged fires only on a real change.
    if (following_ == following) return;
    following_ = following;
    emit followingSystemChanged(following);
}

void VeskLanguagePickerState::syncFromDefaults() { setFollowingSystem(VeskLanguage::isFollowingSystem()); }

void VeskLanguagePickerState::chooseSystem(const SelectHandler& onSelect) {
    // The flag is set before the preference is applied, and the handler runs inside
    // applyFollowSystem's callback with the resolved system language.
    setFollowingSystem(true);
    VeskLanguage::applyFollowSystem([&] {
        if (onSelect) onSelect(VeskLanguage::systemResolved());
    });
}

void VeskLanguagePickerState::chooseLanguage(VeskLanguage language, const SelectHandler& onSelect) {
    // The language is stored before the flag is cleared and before the handler runs.
    VeskLanguage::setCurrent(language);
    setFollowingSystem(false);
    if (onSelect) onSelect(language);
}

QString VeskLanguagePickerState::systemMenuLabel(VeskLanguage language) {
    // Joins the localized "System Language" with the resolved system language's native name in
    // parentheses.
    std::string text = veskText("System Language", "Sistem Dili", std::nullopt, language) + " (" +
                       std::string(VeskLanguage::systemResolved().nativeName()) + ")";
    return QString::fromStdString(text);
}

Qt::LayoutDirection veskLayoutDirection(VeskLanguage language) {
    // The direction comes only from the language's isRTL().
    return language.isRTL() ? Qt::RightToLeft : Qt::LeftToRight;
}
