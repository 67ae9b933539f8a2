/*
 * Stands in for real dialogs without blocking: a call is logged through record(), then its
 * callback runs, and a pick or folder request returns the next answer its test queued. Progress
 * reports bypass `events` and go to their own two lists, paired with the wait text last shown.
 */
#include "support/RecordingDialogs.h"

namespace sdx {

namespace {
// Takes the next queued answer; an empty queue answers "cancelled".
template <typename T> std::optional<T> takeAnswer(std::deque<std::optional<T>>& queue) {
    if (queue.empty()) return std::nullopt;
    // A queued nullopt is a scripted cancel and uses up its place: with {2, nullopt} queued, the
    // calls give 2, then cancelled.
    bool given = queue.front().has_value();
    T value = given ? *queue.front() : T();
    queue.pop_front();
    if (!given) return std::nullopt;
    return value;
}
} // namespace

void RecordingDialogs::record(Event::Kind kind, const QString& text) {
    events.push_back({kind, text, focusProbe ? focusProbe() : nullptr});
}

QStringList RecordingDialogs::texts(Event::Kind kind) const {
    QStringList out;
    for (const Event& e : events)
        if (e.kind == kind) out << e.text;
    return out;
}

QStringList RecordingDialogs::messages() const {
    QStringList out;
    for (const Event& e : events)
        if (e.kind == Event::Error || e.kind == Event::Information) out << e.text;
    return out;
}

void RecordingDialogs::Error(const QString& text) { record(Event::Error, text); }
void RecordingDialogs::Information(const QString& text) { record(Event::Information, text); }

std::optional<std::size_t> RecordingDialogs::PickOne(const PickRequest& request) {
    record(Event::PickOne, request.title);
    // Runs before the answer is taken, so the callback can still queue the answer to this very
    // request.
    if (onPick) onPick(request);
    return takeAnswer(pickOneAnswers);
}

std::optional<QStringList> RecordingDialogs::PickMany(const PickRequest& request) {
    record(Event::PickMany, request.title);
    if (onPick) onPick(request);
    return takeAnswer(pickManyAnswers);
}

std::optional<QString> RecordingDialogs::ChooseFolder() {
    record(Event::ChooseFolder, QString());
    return takeAnswer(folderAnswers);
}

void RecordingDialogs::ShowWait(const QString& text) {
    // State is set before the event and callback, so onShowWait already sees WaitShown() true.
    waitShown_ = true;
    waitText_ = text;
    record(Event::ShowWait, text);
    if (onShowWait) onShowWait(text);
}

void RecordingDialogs::WaitProgress(qint64 done, qint64 total) {
    progress.emplace_back(done, total);
    progressSteps << waitText_;
    if (onProgress) onProgress(done, total);
}

bool RecordingDialogs::PressWaitCancel() {
    if (!waitCancel_) return false;
    // A copy: the cancel may end the scope that offered it.
    const std::function<void()> cancel = waitCancel_;
    cancel();
    return true;
}

void RecordingDialogs::HideWait() {
    // The text and the cancel stay set; only the shown flag drops.
    waitShown_ = false;
    record(Event::HideWait, QString());
}

} // namespace sdx
