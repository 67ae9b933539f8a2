/*
 * Turns exceptions into text and pads, cuts or masks strings for display.
 */
#include "framework/Helpers.h"

#include "framework/Errors.h"

namespace sdx {

QString errorText(const std::exception& e) {
    // Error keeps its QString, so its text needs no conversion; other exceptions have what() read
    // as UTF-8.
    if (auto* s = dynamic_cast<const Error*>(&e)) return s->message();
    return QString::fromUtf8(e.what());
}

bool EmptyString(const QString& text) {
    for (QChar c : text)
        if (c.isLetterOrNumber()) return false;
    return true;
}

// For width 3, "7" becomes "007" and "12345" becomes "345".
QString Ajusta(const QString& text, int width) {
    if (text.size() >= width) return text.right(width);
    return QString(width - text.size(), QLatin1Char('0')) + text;
}

QString TamFixo(const QString& text, int width) {
    if (text.size() >= width) return text.left(width);
    return text + QString(width - text.size(), QLatin1Char(' '));
}

namespace {
bool takesCharacter(QChar m) {
    switch (m.unicode()) {
    case '0':
    case '9':
    case '#':
    case 'L':
    case 'l':
    case 'A':
    case 'a':
    case 'C':
    case 'c': return true;
    default: return false;
    }
}
} // namespace

// Walks the picture and the value side by side, where next moves only at positions that take a
// character. "99.999" with "1234" gives "12.34" and one trailing blank.
QString FormatMaskText(const QString& mask, const QString& value) {
    // Only the picture part counts: "99.999;0;_" carries options after the first ";".
    QString picture = mask.section(QLatin1Char(';'), 0, 0);
    QString out;
    qsizetype next = 0;
    for (qsizetype i = 0; i < picture.size(); ++i) {
        QChar m = picture[i];
        // These marks produce no output and use up no character of the value.
        if (m == QLatin1Char('>') || m == QLatin1Char('<') || m == QLatin1Char('!')) continue;
        // A backslash makes the following mask character a literal, so "\9" prints 9.
        if (m == QLatin1Char('\\') && i + 1 < picture.size()) {
            out += picture[++i];
        } else if (takesCharacter(m)) {
            out += next < value.size() ? value[next++] : QLatin1Char(' ');
        } else {
            out += m;
        }
    }
    return out;
}

} // namespace sdx
