#pragma once
// The dialogs of an unattended run: every message becomes one line of text, errors on the
// error stream and informations on the output stream, exactly as the screen words them; the
// pick lists and the folder chooser are answered from what the command line gave.

#include "framework/Dialogs.h"

#include <QMap>

#include <iosfwd>

namespace sdx {

class ConsoleDialogs : public Dialogs {
public:
    // Writes informations to `out` and errors to `err`, one flushed line each.
    ConsoleDialogs(std::ostream& out, std::ostream& err);

    // Answers of the multi picks: by list title, the keys to pick.
    void SetPickAnswers(QMap<QString, QStringList> answers) { answers_ = std::move(answers); }
    // The folder the chooser answers, as given (a trailing separator is dropped).
    void SetFolder(const QString& folder);

    const QStringList& Errors() const { return errors_; }
    const QStringList& Informations() const { return informations_; }

    void Error(const QString& text) override;
    void Information(const QString& text) override;
    // Nobody is there to pick one row: always nothing.
    std::optional<std::size_t> PickOne(const PickRequest& request) override;
    // The keys given for the request's title, in list order without repeats; nothing when no
    // answer is given for the title. An empty list shows its empty message (as the host
    // window does) and answers nothing. A given key that the list does not hold raises
    // Error naming the key and the list.
    std::optional<QStringList> PickMany(const PickRequest& request) override;
    // The folder set by SetFolder; nothing when none is set.
    std::optional<QString> ChooseFolder() override;
    // No wait indicator: the output streams stay for the messages.
    void ShowWait(const QString& text) override;
    void WaitProgress(qint64 done, qint64 total) override;
    void HideWait() override;
    bool WaitShown() const override { return waitShown_; }
    // Nobody can press a cancel: none is offered.
    void SetWaitCancel(std::function<void()>) override {}
    bool WaitTakesInput() const override { return false; }

private:
    std::ostream& out_;
    std::ostream& err_;
    QMap<QString, QStringList> answers_;
    std::optional<QString> folder_;
    QStringList errors_;
    QStringList informations_;
    bool waitShown_ = false;
};

} // namespace sdx
