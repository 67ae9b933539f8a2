#pragma once
// What the host application knows and a module asks for: the current branch, whether it may
// be changed, the application server's address and the display pictures. The host fills it
// from its settings; a module reads it at the moment it needs a value.

#include "framework/TlsSetup.h"

#include <QMap>
#include <QString>

#include <functional>

class QWidget;

namespace sdx {

struct HostContext {
    QString branchCode;       // FiliProc
    QString branchName;       // NomeFiliProc
    bool branchFixed = false; // ModuFili: true when the branch may not be changed
    QString serverHost = QStringLiteral("127.0.0.1"); // WebURL
    int serverPort = 8211;                            // WebPort
    TlsClientSettings serverTls; // how the server connection speaks TLS, when it does
    // A call whose answer sends nothing for this long is sent again on a new connection.
    int serverProgressTimeoutS = 30;
    // Display pictures by kind; kind 0 is the product tree code.
    QMap<int, QString> pictures{{0, QStringLiteral("99.99.999")}};
    // Registration-number masks by person type.
    QMap<QString, QString> personPictures{
        {QStringLiteral("J"), QStringLiteral("99.999.999/9999-99;0;_")},
        {QStringLiteral("F"), QStringLiteral("999.999.999-99;0;_")}};
    // Workbooks compressed for a smaller file (slower) instead of for speed.
    bool smallWorkbooks = false;
    // Unattended runs: a missing destination folder is created when the run is about to
    // write its files (not before, so that a run that fails earlier leaves no folder).
    bool createDestinationFolder = false;
    QWidget* mainWindow = nullptr;
    // Shows a module's screen: as a child window of the main window in the host, as a
    // window of its own elsewhere.
    std::function<void(QWidget*)> showForm;
};

HostContext& CurrentHost();

QString FiliProc();
QString NomeFiliProc();
bool ModuFili();
QString WebURL();
int WebPort();
int ServerProgressTimeoutS();
QString DBPict(int kind);
QString PictPess(const QString& personType);

// A picture of a code made of groups of digits, such as "99.99.999".
class TDBPict {
public:
    explicit TDBPict(QString picture) : picture_(std::move(picture)) {}
    // The number of groups, which is the number of levels of the code's tree.
    int GetTtNiveis() const;
    const QString& Picture() const { return picture_; }

private:
    QString picture_;
};

TDBPict DBPictObj(int kind);

} // namespace sdx
