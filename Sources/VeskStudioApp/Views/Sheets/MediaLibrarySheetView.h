#pragma once

#include "MediaLibraryPresenter.h"
#include "StudioSheetWidgets.h"

#include <QColor>

#include <map>
#include <string>

class QLabel;
class QStackedWidget;
class QVBoxLayout;
class StudioViewModel;
class StudioSymbolLabel;
class VeskGlassButtonStyle;

// The media library: the studio's recordings and replay clips, newest first, with the
// free space of the recordings folder, a filter, and per file Play, Copy chapters,
// Convert, Show in file manager and Move to Trash. It loads the list each time it is
// shown and on Refresh; the list itself is the controller's (`libraryItems`).
class MediaLibrarySheetView : public StudioSheetDialog {
    Q_OBJECT
public:
    MediaLibrarySheetView(StudioViewModel& viewModel, QColor accent, QWidget* parent = nullptr);

    MediaFilter filter() const { return filter_; }
    void setFilter(MediaFilter filter);
    StudioSegmentedPicker* filterPicker() const { return filterPicker_; }
    VeskGlassButtonStyle* refreshButton() const { return refresh_; }
    // The row of an item (by id), while it is shown.
    QWidget* rowFor(const std::string& id) const;
    // The ids of the rows shown, top first.
    std::vector<std::string> shownIDs() const;
    bool showsEmptyState() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refreshTexts();
    void refreshHeader();
    void rebuildRows();
    QWidget* makeRow(const StudioMediaItem& item, const MediaLibraryPresenter::Row& row);

    StudioViewModel& vm_;
    QColor accent_;
    MediaFilter filter_ = MediaFilter::all;
    StudioSegmentedPicker* filterPicker_;
    VeskGlassButtonStyle* refresh_;
    QStackedWidget* stack_;
    QWidget* emptyState_;
    StudioSymbolLabel* emptySymbol_;
    QLabel* emptyTitle_;
    QLabel* emptyHint_;
    QVBoxLayout* list_;
    std::vector<std::pair<std::string, QWidget*>> rows_;
};
