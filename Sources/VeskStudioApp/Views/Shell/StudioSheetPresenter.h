#pragma once

#include "StudioShellSlots.h"

#include <QObject>
#include <QPointer>

#include <array>
#include <functional>

class QDialog;
class QWidget;
class StudioViewModel;
template <typename T>
class StudioPublished;

// Shows each of the studio window's sheets while its controller flag is true and
// clears the flag when the sheet closes, however it closes; a flag cleared elsewhere
// closes its sheet.
class StudioSheetPresenter : public QObject {
    Q_OBJECT
public:
    using Factory = std::function<QDialog*(StudioShellSlots::Sheet, StudioViewModel&, const QColor& accent,
                                           const QColor& coral, QWidget* parent)>;
    // `factory` makes a sheet's dialog (the shell's slots unless given).
    StudioSheetPresenter(StudioViewModel& viewModel, QWidget* window, Factory factory = {});

    // The open dialog of a sheet, or null.
    QDialog* openSheet(StudioShellSlots::Sheet sheet) const;
    // The minimum size a sheet is shown at.
    static QSize minimumSize(StudioShellSlots::Sheet sheet);

private:
    const StudioPublished<bool>& flag(StudioShellSlots::Sheet sheet) const;
    void sync(StudioShellSlots::Sheet sheet);

    StudioViewModel& vm_;
    QWidget* window_;
    Factory factory_;
    std::array<QPointer<QDialog>, 4> open_;
};
