#pragma once

#include "VeskLanguage.h"

#include <QObject>

#include <functional>

// Whether a language view shows "follow the system" as chosen. Read from the stored
// preference when made and whenever the view appears; set directly by the view's
// own choices. Main thread only.
class VeskLanguagePickerState : public QObject {
    Q_OBJECT
public:
    using SelectHandler = std::function<void(VeskLanguage)>;

    explicit VeskLanguagePickerState(QObject* parent = nullptr);

    bool isFollowingSystem() const { return following_; }
    void setFollowingSystem(bool following);

    // Re-reads the stored preference; emits only when the flag changes.
    void syncFromDefaults();

    // Follow the system: store "system", then hand the resolved system language to
    // `onSelect` while an owner's setCurrent() cannot overwrite the stored "system".
    void chooseSystem(const SelectHandler& onSelect);
    // An explicit language: store it, drop the flag, hand it to `onSelect`.
    void chooseLanguage(VeskLanguage language, const SelectHandler& onSelect);

    // «System Language (Deutsch)»: the system entry's text in `language`.
    static QString systemMenuLabel(VeskLanguage language);

signals:
    void followingSystemChanged(bool following);

private:
    bool following_;
};

// The writing direction of a language: right to left for Arabic, Persian, Hebrew.
Qt::LayoutDirection veskLayoutDirection(VeskLanguage language);
