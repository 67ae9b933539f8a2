#pragma once
// The one seam for everything that talks to the user in a dialog: error and information
// messages, the single and multiple pick lists, the folder chooser and the wait indicator.
// The host installs the Qt implementation, tests a recording one, batch runs a console one.

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

class QWidget;

namespace sdx {

class TDataSet;

// What a pick list shows: the data set's visible fields, each through its display text.
struct PickRequest {
    QString title;
    TDataSet* dataSet = nullptr;
    QString keyField;     // multi pick: the column whose values are the keys
    QString emptyMessage; // shown instead of the list when the data set holds no row
    QStringList marked;   // multi pick: keys marked when the list opens
};

class Dialogs {
public:
    virtual ~Dialogs() = default;

    virtual void Error(const QString& text) = 0;
    virtual void Information(const QString& text) = 0;

    // Single pick: the position (in the data set's order) of the picked row, or nothing
    // when the user cancelled or the list was empty (after showing its empty message).
    virtual std::optional<std::size_t> PickOne(const PickRequest& request) = 0;

    // Multi pick: the keys the user marked, in list order, or nothing when cancelled or the
    // list was empty.
    virtual std::optional<QStringList> PickMany(const PickRequest& request) = 0;

    // Folder chooser that may create a new folder after asking. The chosen path without a
    // trailing separator, or nothing when cancelled.
    virtual std::optional<QString> ChooseFolder() = 0;

    // Wait indicator over the main window; input to the screen is blocked while it shows.
    virtual void ShowWait(const QString& text) = 0;
    // Progress of a long step; called a few times a second at most.
    virtual void WaitProgress(qint64 done, qint64 total) = 0;
    virtual void HideWait() = 0;
    virtual bool WaitShown() const = 0;
    // A cancel that the wait indicator offers while it shows (Esc and a "Cancelar" button),
    // called from the indicator's own event handling; empty takes it away.
    virtual void SetWaitCancel(std::function<void()> cancel) = 0;
    // Whether the user can reach that cancel: a wait may then take the user's input, of
    // which the indicator lets only its cancel through.
    virtual bool WaitTakesInput() const = 0;
};

// The dialogs in use by this process. Never null once the host (or a test) installed one.
Dialogs& CurrentDialogs();
void SetCurrentDialogs(Dialogs* dialogs);

// The framework's shorthands.
// Shows the error; with `abort` (always true on the screens) then raises the silent abort.
void MensErro(const QString& text, bool abort = true);
// Wait indicator over `form`'s main window; `kind` is the animation (0 or 6), kept for the
// caller's intent only.
void ActiveShowAvi(QWidget* form, int kind, const QString& text = QString());
void DeactiveShowAvi();

// The wait indicator for the lifetime of the object: shown on construction, closed on every
// path out of the scope, a failure included.
class TShowAvi {
public:
    TShowAvi(QWidget* form, int kind, const QString& text = QString()) {
        ActiveShowAvi(form, kind, text);
    }
    ~TShowAvi() { DeactiveShowAvi(); }
    TShowAvi(const TShowAvi&) = delete;
    TShowAvi& operator=(const TShowAvi&) = delete;
};

// A cancel offered on the wait indicator for the lifetime of the object.
class TWaitCancel {
public:
    explicit TWaitCancel(std::function<void()> cancel) {
        CurrentDialogs().SetWaitCancel(std::move(cancel));
    }
    ~TWaitCancel() { CurrentDialogs().SetWaitCancel({}); }
    TWaitCancel(const TWaitCancel&) = delete;
    TWaitCancel& operator=(const TWaitCancel&) = delete;
};

} // namespace sdx
