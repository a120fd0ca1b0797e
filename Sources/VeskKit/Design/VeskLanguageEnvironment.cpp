/*
 * Sets a language's locale or layout direction on a widget, and ignores a null widget.
 */
#include "VeskLanguageEnvironment.h"

#include "VeskLanguagePickerState.h"

#include <QLocale>
#include <QWidget>

void veskLocaleEnvironment(QWidget* widget, VeskLanguage language) {
    if (widget) widget->setLocale(QLocale(QString::fromStdString(language.locale())));
}

void veskContentLayoutDirection(QWidget* widget, VeskLanguage language) {
    if (widget) widget->setLayoutDirection(veskLayoutDirection(language));
}
