#pragma once

class QComboBox;
class QLineEdit;
class QTextEdit;

// Styles a text field as glass: no bezel, 12.5 pt regular text in the primary text
// colour, the given padding, a surface2 plate and a borderSubtle hairline.
void veskGlassInputField(QLineEdit* field, double cornerRadius = 8, double horizontalPadding = 10,
                         double verticalPadding = 7);

// Styles a pop-up picker the same way (its list on a dark plate), at the given text size.
void veskGlassComboBox(QComboBox* box, double points = 11.5);
