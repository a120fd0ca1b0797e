/*
 * Builds a labelled combo box of language choices backed by a VeskLanguagePickerState. Rows are
 * added once in build(), and afterwards only texts and the current row change. A user choice goes
 * from the combo's activated signal to select(), which updates the state and calls the owner's
 * handler. Every path that changes the state or the language ends in syncSelection(), which moves
 * the combo to the row matching selection() with its signals blocked, so no choice is fired back.
 */
#include "VeskLanguagePicker.h"

#include "VeskText.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>

namespace {
// Item data for the system row. Language rows carry their raw value, so one lookup by data finds
// either kind.
const QString kSystemTag = QStringLiteral("system");
}

VeskLanguagePicker::VeskLanguagePicker(std::optional<QString> title, VeskLanguage language, bool showTitle,
                                       VeskLanguagePickerState::SelectHandler onSelect, QWidget* parent)
    : QWidget(parent),
      title_(std::move(title)),
      language_(language),
      showTitle_(showTitle),
      onSelect_(std::move(onSelect)),
      state_(new VeskLanguagePickerState(this)),
      label_(new QLabel(this)),
      combo_(new QComboBox(this)) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(label_);
    layout->addWidget(combo_, 1);
    // The title labels the picker for a screen reader (which names a combo box by
    // its current entry).
    label_->setBuddy(combo_);
    // Without a title the label stays in the layout but hidden, and the combo sizes itself to its
    // longest entry between 190 and 260 pixels.
    if (!showTitle_) {
        label_->hide();
        combo_->setMinimumWidth(190);
        combo_->setMaximumWidth(260);
        combo_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    }
    // activated fires only for user choices, so programmatic changes of the current index never
    // reach the handler. Data that is neither the system tag nor a parsable raw value is ignored.
    connect(combo_, &QComboBox::activated, this, [this](int index) {
        QString tag = combo_->itemData(index).toString();
        if (tag == kSystemTag) {
            select(VeskLanguageSelection::system());
        } else if (auto lang = VeskLanguage::fromRawValue(tag.toStdString())) {
            select(VeskLanguageSelection::explicitLanguage(*lang));
        }
    });
    // A flag change from syncFromDefaults() or another view updates the row shown.
    connect(state_, &VeskLanguagePickerState::followingSystemChanged, this, [this] { syncSelection(); });
    build();
}

void VeskLanguagePicker::setLanguage(VeskLanguage language) {
    // The same language triggers no text refresh.
    if (language == language_) return;
    language_ = language;
    refreshTexts();
}

// Reports language_ when not following the system, so an explicit choice shows once the owner
// passes it back through setLanguage().
VeskLanguageSelection VeskLanguagePicker::selection() const {
    return state_->isFollowingSystem() ? VeskLanguageSelection::system()
                                       : VeskLanguageSelection::explicitLanguage(language_);
}

void VeskLanguagePicker::select(const VeskLanguageSelection& selection) {
    // For a non-system selection, explicitValue() is dereferenced without a check.
    if (selection.isSystem()) state_->chooseSystem(onSelect_);
    else state_->chooseLanguage(*selection.explicitValue(), onSelect_);
    syncSelection();
}

void VeskLanguagePicker::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    state_->syncFromDefaults();
    syncSelection();
}

void VeskLanguagePicker::build() {
    // Blocked so that adding rows does not emit index-change signals while the picker is being
    // built.
    QSignalBlocker block(combo_);
    combo_->addItem(QString(), kSystemTag);
    // The separator sits at row 1, right after the system row added at row 0.
    combo_->insertSeparator(1);
    for (VeskLanguage lang : VeskLanguage::sortedCases())
        combo_->addItem(QString::fromStdString(lang.displayName()),
                        QString::fromUtf8(lang.rawValue().data(), static_cast<int>(lang.rawValue().size())));
    refreshTexts();
}

// The rows stay; only the texts that depend on the view's language change (an owner
// may set the language while the combo box is still delivering the choice).
void VeskLanguagePicker::refreshTexts() {
    // A supplied title is used as given. Otherwise the title is the localized default, which is
    // why it is recomputed whenever the language changes.
    QString title = title_.value_or(QString::fromStdString(veskText("Language", "Dil", std::nullopt, language_)));
    label_->setText(showTitle_ ? title : QString());
    combo_->setAccessibleName(title);
    // Row 0 is always the system row, so its label can be replaced in place without rebuilding.
    combo_->setItemText(0, VeskLanguagePickerState::systemMenuLabel(language_));
    syncSelection();
}

void VeskLanguagePicker::syncSelection() {
    // The blocker keeps setCurrentIndex from emitting index-change signals.
    QSignalBlocker block(combo_);
    auto current = selection();
    QString tag = current.isSystem() ? kSystemTag
                                     : QString::fromUtf8(current.explicitValue()->rawValue().data(),
                                                         static_cast<int>(current.explicitValue()->rawValue().size()));
    // findData returns -1 when no row carries the tag, and setCurrentIndex(-1) leaves the combo
    // with no current row.
    combo_->setCurrentIndex(combo_->findData(tag));
}
