#pragma once
// A screen on a real SQLite host database and a scripted application server, with the
// recording dialogs, shown offscreen and activated like the host does.

#include "ScreenPackets.h"
#include "db/Schema.h"
#include "framework/HostContext.h"
#include "screen/TfrmArqPadraoRetorno.h"
#include "support/JsonRpcResponder.h"
#include "support/RecordingDialogs.h"
#include "support/Waits.h"

#include <QApplication>
#include <QLineEdit>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace sdxtest {

class ScreenFixture {
public:
    ScreenFixture() {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"));
        db.setDatabaseName(dir.filePath(QStringLiteral("host.db")));
        if (!db.open()) qFatal("cannot open the test database");
        sdx::db::createSchema(db);
        exec("INSERT INTO FILIAL (CDFILIAL, NMFILIAL) VALUES ('0001', 'Filial São Paulo'), "
             "('0002', 'Filial Conceição'), ('0010', 'Filial Dez')");
        sdx::HostContext& host = sdx::CurrentHost();
        host = sdx::HostContext();
        host.serverHost = QStringLiteral("127.0.0.1");
        host.serverPort = server.port();
        host.branchCode = QStringLiteral("0001");
        host.branchName = QStringLiteral("Filial São Paulo");
        dialogs.focusProbe = [] { return QApplication::focusWidget(); };
    }
    ~ScreenFixture() {
        form.reset();
        QSqlDatabase::database().close();
        QString name = QSqlDatabase::database().connectionName();
        QSqlDatabase::removeDatabase(name);
        sdx::CurrentHost() = sdx::HostContext();
    }

    void exec(const char* sql) {
        QSqlQuery q;
        if (!q.exec(QString::fromUtf8(sql))) qFatal("%s", qPrintable(q.lastError().text()));
    }

    // Makes the screen as the module does, shows and activates it.
    TfrmArqPadraoRetorno& open() {
        form = std::make_unique<TfrmArqPadraoRetorno>();
        form->setAttribute(Qt::WA_DeleteOnClose, false);
        form->FormCreate();
        form->show();
        form->activateWindow();
        if (!QTest::qWaitForWindowActive(form.get(), kCeilingMs)) qWarning("screen not active");
        return *form;
    }

    QTemporaryDir dir;
    JsonRpcResponder server;
    sdx::ScopedRecordingDialogs dialogs;
    std::unique_ptr<TfrmArqPadraoRetorno> form;
};

// The control that takes the keys for `w` (a date field's inner edit).
inline QWidget* focusTarget(QWidget* w) { return w->focusProxy() ? w->focusProxy() : w; }

// Replaces the text of `w` by typing, as a user does.
inline void typeInto(QWidget* w, const QString& text) {
    w = focusTarget(w);
    w->setFocus();
    if (auto* e = qobject_cast<QLineEdit*>(w)) e->selectAll();
    QTest::keyClick(w, Qt::Key_Delete);
    QTest::keyClicks(w, text);
}

} // namespace sdxtest
