#pragma once

#include "VeskLanguagePickerState.h"

#include <QAbstractButton>

class QMenu;

// A compact capsule showing a globe and the language's short code; pressing it
// opens the same choices as the picker as a menu, with a check on the entry in use.
class VeskLanguageMenuButton : public QAbstractButton {
    Q_OBJECT
public:
    VeskLanguageMenuButton(VeskLanguage language, VeskLanguagePickerState::SelectHandler onSelect,
                           QWidget* parent = nullptr);

    void setLanguage(VeskLanguage language);
    VeskLanguage language() const { return language_; }
    VeskLanguagePickerState* state() const { return state_; }

    // The menu with its checks brought up to date.
    QMenu* menu();

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void buildMenu();
    void refreshMenu();
    void openMenu();

    VeskLanguage language_;
    VeskLanguagePickerState::SelectHandler onSelect_;
    VeskLanguagePickerState* state_;
    QMenu* menu_;
};
