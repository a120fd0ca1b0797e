#pragma once

#include "VeskLanguage.h"

class QWidget;

// Puts a language's locale or writing direction on a widget tree (children inherit
// both unless they set their own).
void veskLocaleEnvironment(QWidget* widget, VeskLanguage language);
void veskContentLayoutDirection(QWidget* widget, VeskLanguage language);
