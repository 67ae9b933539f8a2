#include "automation/Application.h"

#include "automation/TextBlockReader.h"

#include <vector>

namespace sdx::automation {

struct Application::Session {
    quint64 id = 0;
    std::unique_ptr<Backend> backend;
    std::vector<TextImport> workbooks; // the last one is the active workbook
};

namespace {

[[noreturn]] void failStale(const char* call, const QString& why) {
    throw AutomationError(QStringLiteral("%1: %2").arg(QLatin1String(call), why));
}

// The guarded pointer turns null when the client is destroyed, so this has to run before sessionOf
// touches a member.
Application& liveClient(const QPointer<Application>& app, const char* call) {
    if (!app) failStale(call, QStringLiteral("o cliente de automação já foi destruído."));
    return *app;
}

} // namespace

Application::Application(QObject* owner, BackendFactory factory)
    : QObject(owner), factory_(std::move(factory)) {}

Application::~Application() = default;

Application::Session& Application::connect() {
    if (session_) return *session_;
    std::unique_ptr<Backend> backend;
    try {
        if (factory_) backend = factory_();
    } catch (const std::exception& e) {
        throw AutomationError(QStringLiteral("Não foi possível iniciar o programa de planilhas: %1")
                                  .arg(QString::fromUtf8(e.what())));
    }
    if (!backend)
        throw AutomationError(QStringLiteral(
            "Não foi possível iniciar o programa de planilhas: ele não está disponível."));
    // The session is stored only once a backend exists, so a failed start leaves the client
    // unconnected and the next call tries again.
    auto session = std::make_unique<Session>();
    session->id = ++lastSessionId_;
    session->backend = std::move(backend);
    session_ = std::move(session);
    return *session_;
}

Application::Session& Application::sessionOf(quint64 id, const char* call) {
    // Ids start at 1 and grow with each connection: after Disconnect and a reconnect, a handle
    // with id 1 meets session 2 and is refused.
    if (!session_ || session_->id != id)
        failStale(call, QStringLiteral("a conexão com o programa de planilhas de que este objeto "
                                       "veio já foi encerrada."));
    return *session_;
}

WorkbookCollection Application::Workbooks() { return WorkbookCollection(this, connect().id); }

Workbook Application::ActiveWorkbook() {
    Session& session = connect();
    if (session.workbooks.empty())
        throw AutomationError(QStringLiteral("ActiveWorkbook: nenhuma pasta de trabalho aberta."));
    // The index is fixed here, so opening another text later does not redirect this handle.
    return Workbook(this, session.id, session.workbooks.size() - 1);
}

void Application::SetProgress(ConversionProgress progress) { progress_ = std::move(progress); }

void Application::Disconnect() noexcept { session_.reset(); }

void Application::Quit() {
    Session& session = connect();
    // The destructor drops the session even when quit() throws.
    struct Release {
        Application* app;
        ~Release() { app->session_.reset(); }
    } release{this};
    session.backend->quit();
}

void WorkbookCollection::OpenText(const OpenTextArgs& args) const {
    auto& session = liveClient(app_, "OpenText").sessionOf(session_, "OpenText");
    TextImport import = checkOpenText(args);
    TextBlockReader{import.path}; // fails now, as the program does, on a file that cannot be opened
    // Added last, so a rejected argument or a file that does not open leaves the active workbook
    // unchanged.
    session.workbooks.push_back(std::move(import));
}

void Workbook::SaveAs(const SaveAsArgs& args) const {
    auto& session = liveClient(app_, "SaveAs").sessionOf(session_, "SaveAs");
    const QString fileName = checkSaveAs(args);
    try {
        session.backend->saveWorkbook(session.workbooks.at(index_), fileName, app_->progress_);
    } catch (const sdx::Error&) {
        throw; // the user's text already (a failed save, a cancel)
    } catch (const std::exception& e) {
        throw AutomationError(QStringLiteral("SaveAs: falha inesperada ao gravar \"%1\": %2")
                                  .arg(fileName, QString::fromUtf8(e.what())));
    }
}

} // namespace sdx::automation
