#pragma once

#include "VeskAppVersion.h"

#include <QWidget>

// The small capsule that shows an application's version: «v1.4.2», or
// «v1.4.2 (100)» with the build. The text is shown as is, never translated.
class VeskVersionBadge : public QWidget {
    Q_OBJECT
public:
    explicit VeskVersionBadge(VeskAppVersion version, bool showBuild = false, QWidget* parent = nullptr);

    QString text() const;
    const VeskAppVersion& version() const { return version_; }
    bool showBuild() const { return showBuild_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    VeskAppVersion version_;
    bool showBuild_;
};
