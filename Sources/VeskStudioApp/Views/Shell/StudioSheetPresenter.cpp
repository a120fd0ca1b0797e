/*
 * Keeps each studio sheet's dialog in step with its view-model flag. The constructor observes
 * every flag and syncs it once, so a flag already true at start opens its sheet. sync opens a
 * dialog through the factory when the flag is true and closes it when false. Dialog end or
 * destruction clears the flag again.
 */
#include "StudioSheetPresenter.h"

#include "StudioShellText.h"
#include "StudioViewModel.h"
#include "VeskSheetFrame.h"
#include "VeskAppLogger.h"

#include <QDialog>

using StudioShellSlots::Sheet;

namespace {
// open_ is indexed by each sheet's numeric value, so these values must lie in 0–3 to fit its four
// slots.
constexpr Sheet kSheets[] = {Sheet::veskCam, Sheet::streamAndDeck, Sheet::library, Sheet::settings};
}

StudioSheetPresenter::StudioSheetPresenter(StudioViewModel& viewModel, QWidget* window, Factory factory)
    : QObject(window), vm_(viewModel), window_(window),
      factory_(factory ? std::move(factory) : Factory(&StudioShellSlots::makeSheet)) {
    for (const Sheet sheet : kSheets) {
        flag(sheet).observe(this, std::function<void()>([this, sheet] { sync(sheet); }));
        sync(sheet);
    }
}

const StudioPublished<bool>& StudioSheetPresenter::flag(Sheet sheet) const { return vm_.sheetShown(sheet); }

QSize StudioSheetPresenter::minimumSize(Sheet sheet) {
    switch (sheet) {
    case Sheet::veskCam: return {780, 580};
    case Sheet::streamAndDeck: return {780, 580};
    case Sheet::library: return {780, 560};
    case Sheet::settings: return {760, 600};
    }
    // Reached only for a value outside the switch's cases.
    return {760, 600};
}

QDialog* StudioSheetPresenter::openSheet(Sheet sheet) const { return open_[static_cast<std::size_t>(sheet)]; }

void StudioSheetPresenter::sync(Sheet sheet) {
    QPointer<QDialog>& open = open_[static_cast<std::size_t>(sheet)];
    const StudioPublished<bool>& shown = flag(sheet);
    if (!shown()) {
        if (open) open->close();
        return;
    }
    // A flag set true again while its sheet is open opens no second dialog.
    if (open) return;
    QDialog* dialog = factory_(sheet, vm_, StudioShellText::accent(), StudioShellText::coral(), window_);
    if (!dialog) {
        vm_.logger().info("Sheet " + std::to_string(static_cast<int>(sheet)) + " is not available in this build.",
                          "lifecycle");
        // Clearing the flag runs sync again with the flag false and no dialog open, which just
        // returns.
        vm_.closeSheet(sheet);
        return;
    }
    open = dialog;
    // Closing deletes the dialog, and the QPointer then reads null, so the next true flag makes a
    // fresh one.
    dialog->setAttribute(Qt::WA_DeleteOnClose, true);
    dialog->setWindowModality(Qt::WindowModal);
    // Keeps the larger of the dialog's own minimum and the table's. Example: an own minimum of
    // 800×500 for the library gives 800×560.
    dialog->setMinimumSize(dialog->minimumSize().expandedTo(minimumSize(sheet)));
    // However it ends (Escape, close, accept, reject, deletion), the flag goes back.
    connect(dialog, &QDialog::finished, this, [this, sheet] { vm_.closeSheet(sheet); });
    connect(dialog, &QObject::destroyed, this, [this, sheet] { vm_.closeSheet(sheet); });
    VeskSheetFrame::present(dialog);
}
