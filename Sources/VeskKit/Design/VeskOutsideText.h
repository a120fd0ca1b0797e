#pragma once

#include <QString>

class QAbstractButton;

// Text that came from outside the program (a name a person typed, a title read from a
// file or another application's window) shown where Qt would read more into it.

// Sets `text` on a button that paints its own text: shown as it is, and an "&" in it
// makes no Alt shortcut (a script named "Q&A" must not select itself on Alt+A).
void veskSetOutsideButtonText(QAbstractButton* button, const QString& text);

// `text` as a tooltip that always shows as plain text: Qt would render anything that
// looks like markup ("<b>x</b><img src=...>") as rich text.
QString veskPlainToolTip(const QString& text);
