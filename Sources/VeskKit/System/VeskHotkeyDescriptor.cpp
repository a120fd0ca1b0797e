/*
 * Turns a stored shortcut (positional key code plus modifier mask) into Linux display text and
 * JSON. displayText looks the key code up in the position table through VeskHotkeyKeyTable::entry,
 * then puts the modifier names in front of the key's label. toJSON and fromJSON carry the two
 * numbers unchanged, so a round trip yields a descriptor that compares equal to the original.
 */
#include "VeskHotkeyDescriptor.h"


namespace {

// Positions of the ANSI layout by virtual key code, with the X keysym of the key's
// unshifted symbol on a US layout.
constexpr VeskHotkeyKeyTable::Entry kTable[] = {
    {0, 0x0061, "A"}, {1, 0x0073, "S"}, {2, 0x0064, "D"}, {3, 0x0066, "F"},
    {4, 0x0068, "H"}, {5, 0x0067, "G"}, {6, 0x007a, "Z"}, {7, 0x0078, "X"},
    {8, 0x0063, "C"}, {9, 0x0076, "V"}, {11, 0x0062, "B"}, {12, 0x0071, "Q"},
    {13, 0x0077, "W"}, {14, 0x0065, "E"}, {15, 0x0072, "R"}, {16, 0x0079, "Y"},
    {17, 0x0074, "T"}, {18, 0x0031, "1"}, {19, 0x0032, "2"}, {20, 0x0033, "3"},
    {21, 0x0034, "4"}, {22, 0x0036, "6"}, {23, 0x0035, "5"}, {24, 0x003d, "="},
    {25, 0x0039, "9"}, {26, 0x0037, "7"}, {27, 0x002d, "-"}, {28, 0x0038, "8"},
    {29, 0x0030, "0"}, {30, 0x005d, "]"}, {31, 0x006f, "O"}, {32, 0x0075, "U"},
    {33, 0x005b, "["}, {34, 0x0069, "I"}, {35, 0x0070, "P"}, {36, 0xff0d, "Return"},
    {37, 0x006c, "L"}, {38, 0x006a, "J"}, {39, 0x0027, "'"}, {40, 0x006b, "K"},
    {41, 0x003b, ";"}, {42, 0x005c, "\\"}, {43, 0x002c, ","}, {44, 0x002f, "/"},
    {45, 0x006e, "N"}, {46, 0x006d, "M"}, {47, 0x002e, "."}, {48, 0xff09, "Tab"},
    {49, 0x0020, "Space"}, {50, 0x0060, "`"}, {51, 0xff08, "Backspace"}, {53, 0xff1b, "Esc"},
    {64, 0xffce, "F17"}, {65, 0xffae, "Num+."}, {67, 0xffaa, "Num+*"}, {69, 0xffab, "Num++"},
    {71, 0xff0b, "Clear"}, {75, 0xffaf, "Num+/"}, {76, 0xff8d, "Num+Enter"}, {78, 0xffad, "Num+-"},
    {79, 0xffcf, "F18"}, {80, 0xffd0, "F19"}, {81, 0xffbd, "Num+="}, {82, 0xffb0, "Num+0"},
    {83, 0xffb1, "Num+1"}, {84, 0xffb2, "Num+2"}, {85, 0xffb3, "Num+3"}, {86, 0xffb4, "Num+4"},
    {87, 0xffb5, "Num+5"}, {88, 0xffb6, "Num+6"}, {89, 0xffb7, "Num+7"}, {90, 0xffd1, "F20"},
    {91, 0xffb8, "Num+8"}, {92, 0xffb9, "Num+9"}, {96, 0xffc2, "F5"}, {97, 0xffc3, "F6"},
    {98, 0xffc4, "F7"}, {99, 0xffc0, "F3"}, {100, 0xffc5, "F8"}, {101, 0xffc6, "F9"},
    {103, 0xffc8, "F11"}, {105, 0xffca, "F13"}, {106, 0xffcd, "F16"}, {107, 0xffcb, "F14"},
    {109, 0xffc7, "F10"}, {111, 0xffc9, "F12"}, {113, 0xffcc, "F15"}, {114, 0xff6a, "Help"},
    {115, 0xff50, "Home"}, {116, 0xff55, "PgUp"}, {117, 0xffff, "Del"}, {118, 0xffc1, "F4"},
    {119, 0xff57, "End"}, {120, 0xffbf, "F2"}, {121, 0xff56, "PgDown"}, {122, 0xffbe, "F1"},
    {123, 0xff51, "Left"}, {124, 0xff53, "Right"}, {125, 0xff54, "Down"}, {126, 0xff52, "Up"},
    {10, 0x00a7, "§"}, {93, 0x00a5, "¥"}, {94, 0x005f, "_"},
};

} // namespace

// Scans the table in order and returns the first match. The table is not sorted by key code, which
// is why no binary search is used. A code that is not listed, such as 52, gives nullopt.
std::optional<VeskHotkeyKeyTable::Entry> VeskHotkeyKeyTable::entry(std::uint32_t keyCode) {
    for (const auto& e : kTable)
        if (e.keyCode == keyCode) return e;
    return std::nullopt;
}

std::optional<std::string> VeskHotkeyDescriptor::displayText() const {
    auto e = VeskHotkeyKeyTable::entry(keyCode);
    // An unmapped key gives nullopt even when modifiers are set, never a string holding only
    // modifiers.
    if (!e) return std::nullopt;
    std::string text;
    // Prefixes always come in the order Ctrl, Alt, Shift, Super, whatever the bit order. For
    // example, keyCode 15 with 0x900 gives "Ctrl+Alt+R", and keyCode 0 with 0x1200 gives
    // "Shift+Super+A". Bits outside the four flags add nothing.
    if (carbonModifiers & commandFlag) text += "Ctrl+";
    if (carbonModifiers & optionFlag) text += "Alt+";
    if (carbonModifiers & shiftFlag) text += "Shift+";
    if (carbonModifiers & controlFlag) text += "Super+";
    return text + e->label;
}

// Both fields are stored as plain numbers, without a lookup in the key table.
nlohmann::json VeskHotkeyDescriptor::toJSON() const {
    return {{"keyCode", keyCode}, {"carbonModifiers", carbonModifiers}};
}

// The key code is not checked against the table, so an unmapped code loads without error and only
// displayText reports it, by returning nullopt.
VeskHotkeyDescriptor VeskHotkeyDescriptor::fromJSON(const nlohmann::json& json) {
    VeskHotkeyDescriptor d;
    d.keyCode = VeskJSON::require<std::uint32_t>(json, "keyCode");
    d.carbonModifiers = VeskJSON::require<std::uint32_t>(json, "carbonModifiers");
    return d;
}
