#pragma once
// Search button beside a field: opens the single pick list over its data source and leaves
// the data set on the picked row. Also serves as a plain button (OnClick only).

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
    QWidget* Associate = nullptr; // the field the button serves; gets the focus after a pick
    QString EmptyError;           // shown instead of the list when the data set is empty

    // Runs first; clearing `flag` ends the press without opening the list.
    std::function<void(TBtnPesquisa& sender, bool& flag)> OnBeforePesq;
    // Runs after the user picked a row (the data set stands on it); not after a cancel.
    std::function<void(TBtnPesquisa& sender)> OnAfterPesq;
    // When set, a press runs only this.
    std::function<void(TBtnPesquisa& sender)> OnClick;

    // What a press does, as one handler run through RunHandler.
    void Press();
};

} // namespace sdx
