// sdx-host: the host application. A main window with the modules' screens, or with --batch
// one unattended run of the return-file screen.

#include "framework/ConsoleDialogs.h"
#include "framework/Errors.h"
#include "framework/HostContext.h"
#include "framework/Version.h"
#include "host/BatchRunner.h"
#include "host/HostArguments.h"
#include "host/HostStartup.h"
#include "host/HostWindow.h"
#include "host/PackageLoader.h"
#include "host/QtTranslations.h"
#include "widgets/QtDialogs.h"

#include <QApplication>
#include <QTimer>

#include <iostream>

using namespace sdx::host;

namespace {

// Qt's own diagnostics would mix with the messages that an unattended run reports on its
// output streams; only its critical ones are kept.
void batchMessageHandler(QtMsgType type, const QMessageLogContext&, const QString& text) {
    // A fatal message still ends the process, as Qt aborts once the handler returns.
    if (type == QtCriticalMsg || type == QtFatalMsg)
        std::cerr << "sdx-host: " << text.toStdString() << std::endl;
}

// Failures are caught here, so the connection is closed and the dialogs are unregistered on either
// outcome. The registration is a bare pointer to a local object and must be cleared before that
// object goes.
int runBatchMode(const HostArguments& args) {
    sdx::ConsoleDialogs dialogs(std::cout, std::cerr);
    sdx::SetCurrentDialogs(&dialogs);
    int status = kFailed;
    try {
        HostSettings settings = startHost(args.configPath, QApplication::applicationDirPath());
        PackageLoader loader(settings.modulePath);
        status = runBatch(args.batch, loader, dialogs, std::cout);
    } catch (const std::exception& e) {
        dialogs.Error(sdx::errorText(e));
        status = kFailed;
    }
    stopHost();
    sdx::SetCurrentDialogs(nullptr);
    return status;
}

int runWindowMode(QApplication& app, const HostArguments& args) {
    sdx::QtDialogs dialogs;
    sdx::SetCurrentDialogs(&dialogs);
    HostSettings settings;
    try {
        settings = startHost(args.configPath, QApplication::applicationDirPath());
    } catch (const std::exception& e) {
        // Also on the error stream, for whoever started the host from a terminal or a script.
        std::cerr << "sdx-host: " << sdx::errorText(e).toStdString() << std::endl;
        dialogs.Error(sdx::errorText(e));
        sdx::SetCurrentDialogs(nullptr);
        return 1;
    }
    PackageLoader loader(settings.modulePath);
    int status = 0;
    {
        // The inner block destroys the window, and whatever screens it holds, before stopHost
        // closes the connection and the dialogs are unregistered.
        HostWindow window(loader);
        sdx::HostContext& host = sdx::CurrentHost();
        window.setWindowTitle(
            host.branchName.isEmpty()
                ? QStringLiteral("SDX - Filial %1").arg(host.branchCode)
                : QStringLiteral("SDX - Filial %1 - %2").arg(host.branchCode, host.branchName));
        dialogs.SetMainWindow(&window);
        host.mainWindow = &window;
        // The lambda refers to the local window, so showForm is emptied again before this block
        // ends.
        host.showForm = [&window](QWidget* form) { window.ShowForm(form); };
        window.show();
        // A zero timer fires only once app.exec() runs, so the screen opens in a window already
        // shown.
        if (args.open) QTimer::singleShot(0, &window, &HostWindow::OpenReturnFileScreen);
        if (!args.screenshot.isEmpty()) {
            // Once the screen has been shown and painted by the display.
            QTimer::singleShot(1500, &window, [&] {
                // Qt does not support exceptions passing through its event loop, so a failed save
                // has to end here.
                try {
                    window.SaveActiveChildImage(args.screenshot);
                } catch (const std::exception& e) {
                    std::cerr << "sdx-host: " << sdx::errorText(e).toStdString() << std::endl;
                    status = 1;
                }
                // The status travels through exit() because the assignment from app.exec()
                // overwrites the variable: a failed save sets 1, exec() returns 1, and the process
                // ends with 1.
                QApplication::exit(status);
            });
        }
        status = app.exec();
        // Screens close while the host context, the connection and the dialogs are still in place
        // for their closing code.
        window.CloseAllScreens();
        host.showForm = nullptr;
        host.mainWindow = nullptr;
    }
    stopHost();
    sdx::SetCurrentDialogs(nullptr);
    return status;
}

} // namespace

int main(int argc, char** argv) {
    // The arguments first: --help and a usage error need no display, and a host without one
    // must still answer them.
    QStringList arguments;
    for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
    HostArguments args;
    try {
        args = parseHostArguments(arguments);
    } catch (const UsageError& e) {
        std::cerr << "sdx-host: " << e.message().toStdString() << "\n\n"
                  << usageText().toStdString() << std::flush;
        return kBadUsage;
    }
    if (args.help) {
        std::cout << usageText().toStdString() << std::flush;
        return 0;
    }
    if (args.version) {
        std::cout << "sdx-host " << sdx::kVersion << std::endl;
        return 0;
    }
    if (args.batchMode) {
        qInstallMessageHandler(batchMessageHandler);
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("sdx-host"));
    installQtTranslations(hostLocale(QLocale::system()));
    return args.batchMode ? runBatchMode(args) : runWindowMode(app, args);
}
