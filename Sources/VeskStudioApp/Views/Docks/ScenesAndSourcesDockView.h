/*
 * Declares the widgets of the scenes-and-sources dock: a self-painted, clickable scene row, a
 * source row with its own visibility and lock chips, and the dock that stacks the cards built from
 * those rows. Each row keeps its own copy of the presenter's row data. It reports user actions
 * upward only as signals that carry a scene or layer ID, so the dock decides what happens. The
 * dock owns the row lists, the menus and the rebuild counters, and exposes them through accessors.
 */
#pragma once

#include "StudioDocksPresenter.h"

#include <QAbstractButton>
#include <QColor>
#include <QWidget>

#include <string>
#include <tuple>
#include <vector>

// The header uses these types only through pointers and references, so forward declarations are
// enough and their headers stay out of every includer.
class QComboBox;
class QLabel;
class QMenu;
class QScrollArea;
class QVBoxLayout;
class StudioChip;
class StudioSlider;
class StudioSymbolLabel;
class StudioViewModel;
class VeskGlassButtonStyle;

// One row of the scenes card: icon, name, shortcut and PGM/PRV badges on the row's
// colours. Clicking selects the scene; the context menu duplicates or deletes it.
class StudioSceneRow : public QAbstractButton {
    Q_OBJECT
public:
    explicit StudioSceneRow(QWidget* parent = nullptr);
    void setRow(const StudioDocksPresenter::SceneRow& row);
    // The reference points at the row's own stored copy, so it stays valid only while the row
    // widget lives and changes on the next setRow.
    const StudioDocksPresenter::SceneRow& row() const { return row_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    // The position is in global screen coordinates, so a receiver can pop a menu there without
    // mapping it from the row.
    void contextMenuAsked(const QString& sceneID, const QPoint& globalPosition);

protected:
    void paintEvent(QPaintEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    // An empty override means a click never flips the checked state by itself, so the state shown
    // is only ever the one set from row data.
    void nextCheckState() override {}

private:
    // This is the data last passed to setRow; painting and the context-menu signal read it.
    StudioDocksPresenter::SceneRow row_;
};

// One row of the sources card: kind icon, name, and the visibility and lock buttons.
class StudioSourceRow : public QWidget {
    Q_OBJECT
public:
    explicit StudioSourceRow(QWidget* parent = nullptr);
    void setRow(const StudioDocksPresenter::SourceRow& row);
    const StudioDocksPresenter::SourceRow& row() const { return row_; }
    StudioChip* visibilityButton() const { return eye_; }
    StudioChip* lockButton() const { return lock_; }

signals:
    void selected(const QString& layerID);
    void visibilityToggled(const QString& layerID);
    void lockToggled(const QString& layerID);
    void contextMenuAsked(const QString& layerID, const QPoint& globalPosition);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    // This is the row data last passed to setRow; the signals take the layer ID from it.
    StudioDocksPresenter::SourceRow row_;
    StudioSymbolLabel* kind_;
    StudioSymbolLabel* name_;
    StudioChip* eye_;
    StudioChip* lock_;
};

// The workbench's left dock: the scenes card, the sources card of the scene being
// edited, and the scene transition card, stacked 12 apart.
class ScenesAndSourcesDockView : public QWidget {
    Q_OBJECT
public:
    // The view model is held by reference, not owned, so it must outlive the dock.
    ScenesAndSourcesDockView(StudioViewModel& viewModel, QColor accent, QWidget* parent = nullptr);

    // For tests.
    const std::vector<StudioSceneRow*>& sceneRows() const { return sceneRows_; }
    const std::vector<StudioSourceRow*>& sourceRows() const { return sourceRows_; }
    QScrollArea* sceneList() const { return sceneScroll_; }
    StudioChip* packMenuButton() const { return packButton_; }
    QMenu* packMenu() const { return packMenu_; }
    StudioChip* addSourceButton() const { return addButton_; }
    QMenu* addSourceMenu() const { return addMenu_; }
    QWidget* selectionBar() const { return selectionBar_; }
    QComboBox* transitionPicker() const { return picker_; }
    StudioSlider* transitionSlider() const { return slider_; }
    QLabel* transitionDurationLabel() const { return duration_; }
    // Builds the context menu of a scene or source row (shown by the rows).
    QMenu* sceneContextMenu(const QString& sceneID);
    QMenu* sourceContextMenu(const QString& layerID);
    // These counters rise only when a row list is rebuilt rather than updated in place, which lets
    // a test tell the two paths apart.
    int sceneRowRebuilds() const { return sceneRebuilds_; }
    int sourceRowRebuilds() const { return sourceRebuilds_; }

private:
    QWidget* buildScenesCard();
    QWidget* buildSourcesCard();
    QWidget* buildTransitionCard();
    void refreshScenes();
    void refreshSources();
    void refreshTransition();
    void retitle();
    void toggleLayerFlag(const QString& layerID, bool visibility);

    // Every card reads from and writes to this view model; the dock keeps no copy of its state.
    StudioViewModel& vm_;
    QColor accent_;
    StudioSymbolLabel* scenesTitle_ = nullptr;
    StudioChip* packButton_ = nullptr;
    QMenu* packMenu_ = nullptr;
    VeskGlassButtonStyle* newScene_ = nullptr;
    QScrollArea* sceneScroll_ = nullptr;
    QVBoxLayout* sceneList_ = nullptr;
    std::vector<StudioSceneRow*> sceneRows_;
    std::tuple<std::string, std::string, std::size_t> scrolledFor_;
    StudioSymbolLabel* sourcesTitle_ = nullptr;
    StudioChip* addButton_ = nullptr;
    QMenu* addMenu_ = nullptr;
    QVBoxLayout* sourceList_ = nullptr;
    std::vector<StudioSourceRow*> sourceRows_;
    QWidget* selectionBar_ = nullptr;
    VeskGlassButtonStyle* forward_ = nullptr;
    VeskGlassButtonStyle* backward_ = nullptr;
    VeskGlassButtonStyle* trash_ = nullptr;
    StudioSymbolLabel* transitionTitle_ = nullptr;
    QLabel* duration_ = nullptr;
    QComboBox* picker_ = nullptr;
    StudioSlider* slider_ = nullptr;
    int sceneRebuilds_ = 0;
    int sourceRebuilds_ = 0;
};
