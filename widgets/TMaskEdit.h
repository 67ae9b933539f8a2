#pragma once
// A line edit driven by a Delphi-style edit mask: "picture;save literals;blank", for example
// ">aaaa;0; " (up to four letters or digits, upper-cased, literals not kept, blank shown for
// an empty position) or "!99/99/9999;1; " (a date, separators kept).

#include <QLineEdit>

#include <functional>
#include <vector>

namespace sdx {

// A Delphi edit mask in the form QLineEdit understands.
struct EditMaskLayout {
    QString inputMask;        // for QLineEdit::setInputMask, blank character included
    std::vector<bool> input;  // per displayed position: takes a character (else a literal)
    bool saveLiterals = true; // Text() keeps the literals
    QChar blank = QLatin1Char('_');
};

// Translates a Delphi edit mask. Picture characters: L/l letter, A/a letter or digit,
// C/c any character, 0/9 digit, # digit or sign (upper case: required), > upper case,
// < lower case, <> no case change, \ takes the next character as a literal, _ a blank
// literal, ! (trim) ignored; anything else is a literal. An empty mask gives an empty layout.
EditMaskLayout TranslateEditMask(const QString& delphiMask);

class TMaskEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit TMaskEdit(QWidget* parent = nullptr);
    explicit TMaskEdit(const QString& editMask, QWidget* parent = nullptr);

    QString EditMask() const { return editMask_; }
    void SetEditMask(const QString& editMask);

    // The value: the typed characters, plus the literals when the mask keeps them (then
    // empty positions read as blanks). Without a mask, the text itself.
    QString Text() const;
    // Writes a value from code ("0001"); with a mask, literals in the value may be left out.
    void SetText(const QString& value) { setText(value); }

    // Runs (through RunHandler) on every change of the text, by typing or by code.
    std::function<void(TMaskEdit& sender)> OnChange;

signals:
    // Emitted on every change of the text, by typing or by code, with Text().
    void changed(const QString& text);

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    int contentEnd() const;

    QString editMask_;
    EditMaskLayout layout_;
};

} // namespace sdx
