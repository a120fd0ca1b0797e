#include "StudioSheets.h"

#include "MediaLibrarySheetView.h"

namespace StudioSheets {

QDialog* make(StudioShellSlots::Sheet sheet, StudioViewModel& viewModel, const QColor& accent, const QColor&,
              QWidget* parent) {
    using StudioShellSlots::Sheet;
    switch (sheet) {
    case Sheet::library: return new MediaLibrarySheetView(viewModel, accent, parent);
    case Sheet::veskCam:
    case Sheet::streamAndDeck:
    case Sheet::settings: return nullptr;
    }
    return nullptr;
}

} // namespace StudioSheets
