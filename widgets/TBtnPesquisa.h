#pragma once
// Search button beside a field: opens the single pick list over its data source and leaves
// the data set on the picked row. Also serves as a plain button (OnClick only).
//
// The button takes no focus; the keyboard reaches it from its associated control, where F4
// or Alt+Down (the keys that open a field's list on Windows-style screens) press it.

#include <QKeySequence>
#include <QPointer>
#include <QString>
#include <QToolButton>

#include <functional>

namespace sdx {

class TDataSource;

class TBtnPesquisa : public QToolButton {
    Q_OBJECT
public:
    explicit TBtnPesquisa(QWidget* parent = nullptr);

    QString Title; // title of the pick list
    TDataSource* DataSource = nullptr;
    QString EmptyError; // shown instead of the list when the data set is empty

    // The field the button serves: it gets the focus after a pick, and its keys F4 and
    // Alt+Down press the button while the button is enabled. A composite control (a date
    // edit) is watched through its focus proxy.
    QWidget* Associate() const { return associate_; }
    void SetAssociate(QWidget* control);

    // The hint as the screen gives it ("Pesquisar"); the tooltip shows it followed by the
    // shortcut, "Pesquisar (F4)".
    QString Hint() const { return hint_; }
    void SetHint(const QString& hint);

    // The keys that press a search button from its associated control.
    static QKeySequence Shortcut() { return QKeySequence(Qt::Key_F4); }
    static bool IsShortcut(const QKeyEvent& key);

    // Runs first; clearing `flag` ends the press without opening the list.
    std::function<void(TBtnPesquisa& sender, bool& flag)> OnBeforePesq;
    // Runs after the user picked a row (the data set stands on it); not after a cancel.
    std::function<void(TBtnPesquisa& sender)> OnAfterPesq;
    // When set, a press runs only this.
    std::function<void(TBtnPesquisa& sender)> OnClick;

    // What a press does, as one handler run through RunHandler.
    void Press();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> associate_;
    QPointer<QWidget> watched_;
    QString hint_;
};

// "Text (F4)": a hint with the shortcut that does the same, as Qt shows it for actions.
QString HintWithShortcut(const QString& hint, const QKeySequence& shortcut);

} // namespace sdx
