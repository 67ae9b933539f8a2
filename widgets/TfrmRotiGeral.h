#pragma once
// The base form of the host's screens: a data area on the left, a button column on the right
// with the confirm button, the screen-code label and the message list. A screen derives from
// it, fills the data area and the catalogue, and binds its handlers.

#include "framework/TMessages.h"

#include <QKeySequence>
#include <QList>
#include <QWidget>

#include <functional>

class QFrame;
class QGroupBox;
class QLabel;

namespace sdx {

class TButtonFlat;

class TfrmRotiGeral : public QWidget {
    Q_OBJECT
public:
    explicit TfrmRotiGeral(QWidget* parent = nullptr);
    ~TfrmRotiGeral() override;

    QLabel* lblCodTela;
    QGroupBox* grbDadosRel;
    QFrame* panMenu;
    QFrame* panBotoes;
    TButtonFlat* sbtConfirma;
    TMessages msgPadrao;

    // The keys that press sbtConfirma from anywhere in the screen: Ctrl+Enter, with either
    // Enter key.
    static QList<QKeySequence> ConfirmShortcuts();

    // The base form's creation step; a screen's own FormCreate runs it first.
    virtual void FormCreate();
    // Runs the screen's activation handler (through the event binding); the host calls it
    // when the screen becomes the active child window.
    void Activate();
    // Fixes the client area and lays out the inherited parts for a data area of the given
    // width and height.
    void SetClientArea(int width, int height, int dataWidth);

    // Called when the form is destroyed (closing the screen destroys it).
    std::function<void()> OnDestroyForm;

    // The screen's long run (the server's answer, the files), for the lifetime of the object.
    // Closing the screen meanwhile (its window, its child window, the host) calls `cancel`, as
    // the wait indicator's cancel would, and keeps the screen open until the run has ended;
    // then the screen closes, and whoever asked to close it hears closedAfterRun().
    class RunScope {
    public:
        RunScope(TfrmRotiGeral& form, std::function<void()> cancel);
        ~RunScope();
        RunScope(const RunScope&) = delete;
        RunScope& operator=(const RunScope&) = delete;

    private:
        TfrmRotiGeral& form_;
    };
    bool RunWorking() const { return bool(runCancel_); }
    // Whether a close is waiting for the run: the run ends without further messages.
    bool CloseAfterRun() const { return closeAfterRun_; }

signals:
    // A close that waited for the run was carried out (the screen closes right after).
    void closedAfterRun();

protected:
    virtual void FormActivate() {}
    bool event(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    std::function<void()> runCancel_;
    bool closeAfterRun_ = false;
};

} // namespace sdx
