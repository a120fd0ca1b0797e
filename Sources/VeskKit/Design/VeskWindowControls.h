#pragma once

#include "VeskLanguage.h"

#include <QAbstractButton>
#include <QWidget>

// One of the three standard window buttons drawn by the header: a 14 px disc in
// its colour with the action's glyph shown while the pointer is over the group.
class VeskWindowControlButton : public QAbstractButton {
    Q_OBJECT
public:
    enum class Role { close, minimize, zoom };
    VeskWindowControlButton(Role role, QWidget* parent = nullptr);
    Role role() const { return role_; }
    QSize sizeHint() const override { return {kDiameter, kDiameter}; }

    static constexpr int kDiameter = 14;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    Role role_;
    bool hovered_ = false;
};

// Close, minimise and zoom at the leading edge of a header, 8 px apart, with a 12 px
// leading margin, vertically centred: the window's standard buttons under
// client-side decorations. Zoom toggles maximised.
class VeskWindowControls : public QWidget {
    Q_OBJECT
public:
    explicit VeskWindowControls(QWidget* parent = nullptr);
    VeskWindowControlButton* closeButton() const { return close_; }
    VeskWindowControlButton* minimizeButton() const { return minimize_; }
    VeskWindowControlButton* zoomButton() const { return zoom_; }
    // Names the buttons in the interface language.
    void setLanguage(VeskLanguage language);

    static constexpr int kLeadingMargin = 12;
    static constexpr int kSpacing = 8;

private:
    VeskWindowControlButton* close_;
    VeskWindowControlButton* minimize_;
    VeskWindowControlButton* zoom_;
};
