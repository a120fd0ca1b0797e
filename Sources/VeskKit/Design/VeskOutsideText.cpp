#include "VeskOutsideText.h"

#include <QAbstractButton>
#include <QKeySequence>
#include <QTextDocument>

void veskSetOutsideButtonText(QAbstractButton* button, const QString& text) {
    button->setText(text);
    // setText grabs the mnemonic of an "&" in the text; an empty shortcut releases it.
    button->setShortcut(QKeySequence());
}

QString veskPlainToolTip(const QString& text) {
    if (!Qt::mightBeRichText(text)) return text;
    return Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal);
}
