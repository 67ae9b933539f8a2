#pragma once
// Dialogs for tests: records every message and wait indicator, and answers pick lists and
// the folder chooser from queued answers. Test support only: no shipped library holds it.

#include "framework/Dialogs.h"

#include <deque>
#include <functional>

class QWidget;

namespace sdx {

class RecordingDialogs : public Dialogs {
public:
    struct Event {
        enum Kind { Error, Information, PickOne, PickMany, ChooseFolder, ShowWait, HideWait };
        Kind kind;
        QString text;             // message, wait text or pick title
        QWidget* focus = nullptr; // the focus widget when the event happened
    };

    // Answers, consumed in order; an empty queue cancels.
    std::deque<std::optional<std::size_t>> pickOneAnswers;
    std::deque<std::optional<QStringList>> pickManyAnswers;
    std::deque<std::optional<QString>> folderAnswers;
    // Called when a pick list opens, to inspect what it shows.
    std::function<void(const PickRequest&)> onPick;
    // Called when the wait indicator shows, with its text.
    std::function<void(const QString&)> onShowWait;
    // Tells which widget has the focus when an event is recorded; widget tests set it to
    // QApplication::focusWidget (this library knows no widgets).
    std::function<QWidget*()> focusProbe;

    std::vector<Event> events;
    std::vector<std::pair<qint64, qint64>> progress;
    // The wait indicator's text at each progress report, beside `progress`.
    QStringList progressSteps;
    // Called at each progress report, after it was recorded (a test closes the screen there).
    std::function<void(qint64 done, qint64 total)> onProgress;

    QStringList texts(Event::Kind kind) const;
    QStringList messages() const; // errors and informations, in order
    void clear() {
        events.clear();
        progress.clear();
        progressSteps.clear();
    }

    void Error(const QString& text) override;
    void Information(const QString& text) override;
    std::optional<std::size_t> PickOne(const PickRequest& request) override;
    std::optional<QStringList> PickMany(const PickRequest& request) override;
    std::optional<QString> ChooseFolder() override;
    void ShowWait(const QString& text) override;
    void WaitProgress(qint64 done, qint64 total) override;
    void HideWait() override;
    bool WaitShown() const override { return waitShown_; }
    void SetWaitCancel(std::function<void()> cancel) override { waitCancel_ = std::move(cancel); }
    bool WaitTakesInput() const override { return false; }

    // Presses the wait indicator's cancel as the user would; false when none is offered.
    bool PressWaitCancel();
    bool WaitCancelOffered() const { return bool(waitCancel_); }

private:
    void record(Event::Kind kind, const QString& text);
    bool waitShown_ = false;
    QString waitText_;
    std::function<void()> waitCancel_;
};

// Installs a RecordingDialogs for the lifetime of the object.
class ScopedRecordingDialogs : public RecordingDialogs {
public:
    ScopedRecordingDialogs() { SetCurrentDialogs(this); }
    ~ScopedRecordingDialogs() override { SetCurrentDialogs(nullptr); }
};

} // namespace sdx
