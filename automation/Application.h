#pragma once
// Automation client of the spreadsheet program: the `Application` object of its object model,
// with the calls the screen makes to turn a text file into a workbook.
//
//     Application excel(owner);                        // unconnected
//     OpenTextArgs text;
//     text.Filename = "/dados/retorno.txt";
//     text.FieldInfo = {{1, xlTextFormat}, {2, xlGeneralFormat}};
//     excel.Workbooks().OpenText(text);                // connects, opens the file
//     SaveAsArgs save;
//     save.FileName = "/dados/retorno.xlsx";
//     excel.ActiveWorkbook().SaveAs(save);             // writes the workbook
//     excel.Disconnect();
//     excel.Quit();                                    // connects again, ends the session
//
// Every call reports failure by throwing AutomationError with a Portuguese text for the user.

#include "automation/AutomationError.h"
#include "automation/Backend.h"
#include "automation/OpenTextSaveAsArgs.h"

#include <QObject>
#include <QPointer>
#include <cstddef>
#include <memory>

namespace sdx::automation {

class Application;

// The open workbooks of one session. A handle, cheap to copy; once its session has ended
// (Disconnect, Quit, the client destroyed) its calls throw.
class WorkbookCollection {
public:
    // Opens a text file as a new workbook, which becomes the active one. Throws when an
    // argument is not supported (see OpenTextSaveAsArgs.h) or the file cannot be opened; the rows
    // are read when the workbook is saved.
    void OpenText(const OpenTextArgs& args) const;

private:
    friend class Application;
    WorkbookCollection(Application* app, quint64 session) : app_(app), session_(session) {}
    QPointer<Application> app_;
    quint64 session_;
};

// One open workbook. A handle like WorkbookCollection.
class Workbook {
public:
    // Writes the workbook to args.FileName as .xlsx, replacing an existing file without asking;
    // a failed save leaves no file under that name and an older one intact. The workbook stays
    // open and may be saved again.
    void SaveAs(const SaveAsArgs& args) const;

private:
    friend class Application;
    Workbook(Application* app, quint64 session, std::size_t index)
        : app_(app), session_(session), index_(index) {}
    QPointer<Application> app_;
    quint64 session_;
    std::size_t index_;
};

class Application : public QObject {
    Q_OBJECT
public:
    // Unconnected: the factory is called by the first call that needs the program.
    explicit Application(QObject* owner = nullptr, BackendFactory factory = xlsxBackendFactory());
    // Releases the session without ending it, like Disconnect().
    ~Application() override;

    // Connects if needed; throws when the program is absent.
    WorkbookCollection Workbooks();
    // Connects if needed; the workbook opened last. Throws when none is open.
    Workbook ActiveWorkbook();
    // Not of the program's object model: where the rows written by each SaveAs are reported
    // while it runs (see ConversionProgress); none by default.
    void SetProgress(ConversionProgress progress);
    // Drops the connection and with it the session's workbooks; the next call connects again.
    void Disconnect() noexcept;
    // Connects if needed, then ends the session, open workbooks included; nothing is asked.
    void Quit();

private:
    friend class WorkbookCollection;
    friend class Workbook;
    struct Session;

    Session& connect();
    // The session a handle came from; throws naming `call` when it has ended.
    Session& sessionOf(quint64 id, const char* call);

    BackendFactory factory_;
    ConversionProgress progress_;
    std::unique_ptr<Session> session_;
    quint64 lastSessionId_ = 0;
};

} // namespace sdx::automation
