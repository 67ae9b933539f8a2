#pragma once
// Small text helpers of the framework.

#include <QString>

namespace sdx {

// True when nothing was entered: only blanks, or only the literal characters of an input
// mask ("  /  /    " of an empty date counts as empty).
bool EmptyString(const QString& text);

// Right-aligns text in exactly `width` characters, filling with "0" on the left.
// A longer text keeps its last `width` characters.
QString Ajusta(const QString& text, int width);

// Left-aligns text in exactly `width` characters: fills with blanks on the right, cuts what
// is longer.
QString TamFixo(const QString& text, int width);

// Formats a value by a Delphi-style edit mask ("99.999.999/9999-99", optionally followed by
// ";0;_"), the way a masked edit shows it: each mask position that takes a character takes
// the next character of the value, literals are inserted; characters beyond the mask are
// dropped, missing ones are shown as blanks.
QString FormatMaskText(const QString& mask, const QString& value);

} // namespace sdx
