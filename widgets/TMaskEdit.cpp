/*
 * Translates a Delphi edit mask into a Qt input mask plus a table that tells, for each displayed
 * position, whether it is typed or literal. QLineEdit enforces the mask while typing; Text() and
 * contentEnd() walk the displayed text beside the table to tell the value from its decoration. The
 * two must stay in step, which is why addLiteral and addInput add to both at once. Without a mask
 * the table is empty and the class acts as a plain line edit.
 */
#include "widgets/TMaskEdit.h"

#include "widgets/EventBinding.h"

#include <QMouseEvent>

namespace sdx {

namespace {

// Characters with a meaning in a Qt input mask; as Delphi literals they need an escape.
bool qtMeta(QChar c) {
    static const QString meta = QStringLiteral("AaNnXx90Dd#HhBb><!;[]{}\\");
    return meta.contains(c);
}

void addLiteral(EditMaskLayout& out, QChar c) {
    // The escape lengthens the mask only: an escaped literal is two mask characters but one
    // displayed position, so it gets one entry in the table.
    if (qtMeta(c)) out.inputMask += QLatin1Char('\\');
    out.inputMask += c;
    out.input.push_back(false);
}

void addInput(EditMaskLayout& out, char qtChar) {
    out.inputMask += QLatin1Char(qtChar);
    out.input.push_back(true);
}

} // namespace

EditMaskLayout TranslateEditMask(const QString& delphiMask) {
    EditMaskLayout out;
    if (delphiMask.isEmpty()) return out;

    // The options sit after the last separators: "picture;save;blank" or "picture;save".
    QString picture = delphiMask;
    // The options are taken from the end, so with three or more parts any semicolons inside the
    // picture survive. "!99/99/9999;1; " splits into the picture, "1" and a space.
    QStringList parts = delphiMask.split(QLatin1Char(';'));
    if (parts.size() >= 3) {
        QString blank = parts.takeLast();
        QString save = parts.takeLast();
        picture = parts.join(QLatin1Char(';'));
        // An empty last part leaves the default blank in place.
        if (!blank.isEmpty()) out.blank = blank.at(0);
        out.saveLiterals = save != QLatin1String("0");
    } else if (parts.size() == 2) {
        picture = parts.at(0);
        out.saveLiterals = parts.at(1) != QLatin1String("0");
    }

    for (qsizetype i = 0; i < picture.size(); ++i) {
        QChar c = picture.at(i);
        switch (c.unicode()) {
        case '!': break;
        case '>': out.inputMask += QLatin1Char('>'); break;
        case '<':
            if (i + 1 < picture.size() && picture.at(i + 1) == QLatin1Char('>')) {
                // In a Qt mask "!" switches case conversion off, while the Delphi "!" above adds
                // nothing.
                out.inputMask += QLatin1Char('!');
                ++i;
            } else {
                out.inputMask += QLatin1Char('<');
            }
            break;
        case '\\':
            // A backslash at the very end has nothing to escape and is dropped.
            if (i + 1 < picture.size()) addLiteral(out, picture.at(++i));
            break;
        case '_': addLiteral(out, QLatin1Char(' ')); break;
        case 'L': addInput(out, 'A'); break;
        case 'l': addInput(out, 'a'); break;
        case 'A': addInput(out, 'N'); break;
        case 'a': addInput(out, 'n'); break;
        case 'C': addInput(out, 'X'); break;
        case 'c': addInput(out, 'x'); break;
        // The two digits trade places: a required digit is 0 in Delphi and 9 in Qt, an optional
        // one 9 in Delphi and 0 in Qt.
        case '0': addInput(out, '9'); break;
        case '9': addInput(out, '0'); break;
        case '#': addInput(out, '#'); break;
        default: addLiteral(out, c); break;
        }
    }
    // Qt reads the character after the semicolon as the blank, so the date mask ends up as
    // "00/00/0000; ".
    out.inputMask += QLatin1Char(';');
    out.inputMask += out.blank;
    return out;
}

TMaskEdit::TMaskEdit(QWidget* parent) : QLineEdit(parent) {
    connect(this, &QLineEdit::textChanged, this, [this] {
        // The signal goes out before OnChange runs, and carries the value by the mask's rules, not
        // the raw text of textChanged.
        emit changed(Text());
        if (OnChange) RunHandler([this] { OnChange(*this); });
    });
}

TMaskEdit::TMaskEdit(const QString& editMask, QWidget* parent) : TMaskEdit(parent) {
    SetEditMask(editMask);
}

void TMaskEdit::SetEditMask(const QString& editMask) {
    editMask_ = editMask;
    // The layout is replaced before the mask is set, because setInputMask can change the text and
    // so call Text(), which reads the layout.
    layout_ = TranslateEditMask(editMask);
    setInputMask(layout_.inputMask);
}

QString TMaskEdit::Text() const {
    if (layout_.input.empty()) return text();
    const QString shown = displayText();
    QString out;
    out.reserve(shown.size());
    const qsizetype n = std::min<qsizetype>(shown.size(), qsizetype(layout_.input.size()));
    for (qsizetype i = 0; i < n; ++i) {
        QChar c = shown.at(i);
        if (!layout_.input[std::size_t(i)]) {
            if (layout_.saveLiterals) out += c;
        } else if (c != layout_.blank) {
            out += c;
        } else if (layout_.saveLiterals) {
            out += QLatin1Char(' ');
        }
    }
    return out;
}

int TMaskEdit::contentEnd() const {
    // Just after the last typed character, past any literals that follow it.
    const QString shown = displayText();
    int end = 0;
    for (int i = 0; i < int(shown.size()) && i < int(layout_.input.size()); ++i)
        if (layout_.input[std::size_t(i)] && shown.at(i) != layout_.blank) end = i + 1;
    while (end < int(layout_.input.size()) && !layout_.input[std::size_t(end)]) ++end;
    return end;
}

void TMaskEdit::mousePressEvent(QMouseEvent* event) {
    QLineEdit::mousePressEvent(event);
    // A click into the blanks after the value would start typing in the middle of nowhere.
    if (!layout_.input.empty() && event->button() == Qt::LeftButton && !hasSelectedText()) {
        int end = contentEnd();
        // The cursor only moves back: a click inside the value stays where the base class put it.
        if (cursorPosition() > end) setCursorPosition(end);
    }
}

} // namespace sdx
