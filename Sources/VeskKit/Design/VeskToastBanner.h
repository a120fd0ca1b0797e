#pragma once

#include <QWidget>

// A capsule notice: a check mark (success) or a triangle (error) and the message as
// given. It neither places nor times out itself; its owner does both.
class VeskToastBanner : public QWidget {
    Q_OBJECT
public:
    explicit VeskToastBanner(const QString& message = {}, bool isError = false, QWidget* parent = nullptr);

    QString message() const { return message_; }
    bool isError() const { return isError_; }
    void setMessage(const QString& message, bool isError);

    // The symbol name shown for the current state.
    QString symbolName() const;

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

    // Room around the capsule for its shadow (radius 12, y offset 4).
    static constexpr int kShadowMargin = 16;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QRectF capsuleRect() const;
    QSizeF capsuleSizeFor(double maxWidth) const;
    QString message_;
    bool isError_;
};
