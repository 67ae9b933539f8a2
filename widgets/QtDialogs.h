#pragma once
// The dialogs of the host window: message boxes, the pick lists, the folder chooser and the
// wait layer, all parented to the main window.

#include "framework/Dialogs.h"

#include <QPointer>
#include <QWidget>

namespace sdx {

class WaitOverlay;

class QtDialogs : public Dialogs {
public:
    QtDialogs() = default;
    ~QtDialogs() override;

    // The window the dialogs belong to and the wait layer covers; without one, the active
    // window at the time of the call.
    void SetMainWindow(QWidget* window);
    QWidget* MainWindow() const;

    void Error(const QString& text) override;
    void Information(const QString& text) override;
    std::optional<std::size_t> PickOne(const PickRequest& request) override;
    std::optional<QStringList> PickMany(const PickRequest& request) override;
    std::optional<QString> ChooseFolder() override;
    void ShowWait(const QString& text) override;
    void WaitProgress(qint64 done, qint64 total) override;
    void HideWait() override;
    bool WaitShown() const override;
    void SetWaitCancel(std::function<void()> cancel) override;
    bool WaitTakesInput() const override;
    WaitOverlay* waitLayer() const;

private:
    // Shows the empty-list message; true when the list has no row.
    bool emptyList(const PickRequest& request);

    QPointer<QWidget> main_;
    QPointer<WaitOverlay> wait_;
    std::function<void()> cancel_;
};

} // namespace sdx
