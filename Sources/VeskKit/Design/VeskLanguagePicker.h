#pragma once

#include "VeskLanguagePickerState.h"

#include <QWidget>

#include <optional>

class QComboBox;
class QLabel;

// A menu-style language picker for settings forms: the system entry, a divider, then
// every language by English name. The owner keeps the language: it passes it in
// (setLanguage) and hears every choice through the handler.
class VeskLanguagePicker : public QWidget {
    Q_OBJECT
public:
    // A missing title is «Language» / «Dil» in `language`.
    VeskLanguagePicker(std::optional<QString> title, VeskLanguage language, bool showTitle,
                       VeskLanguagePickerState::SelectHandler onSelect, QWidget* parent = nullptr);

    void setLanguage(VeskLanguage language);
    VeskLanguage language() const { return language_; }

    // The computed selection: system while following it, else the language.
    VeskLanguageSelection selection() const;
    void select(const VeskLanguageSelection& selection);

    QComboBox* comboBox() const { return combo_; }
    QLabel* titleLabel() const { return label_; }
    VeskLanguagePickerState* state() const { return state_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void build();
    void refreshTexts();
    void syncSelection();

    std::optional<QString> title_;
    VeskLanguage language_;
    bool showTitle_;
    VeskLanguagePickerState::SelectHandler onSelect_;
    VeskLanguagePickerState* state_;
    QLabel* label_;
    QComboBox* combo_;
};
