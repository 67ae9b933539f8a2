// Qt's texts and the system's error texts in Portuguese.

#include "framework/SystemErrorText.h"
#include "host/QtTranslations.h"
#include "support/Waits.h"
#include "widgets/FolderChooser.h"

#include <QApplication>
#include <QComboBox>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTreeView>
#include <gtest/gtest.h>

#include <cerrno>

using namespace sdx::host;

// A Portuguese locale keeps its country, so Portugal stays pt_PT; the English and C locales both
// become pt_BR.
TEST(HostTranslations, PortugueseWhateverTheSystemSays) {
    EXPECT_EQ(hostLocale(QLocale(QLocale::English, QLocale::UnitedStates)).name(), "pt_BR");
    EXPECT_EQ(hostLocale(QLocale::c()).name(), "pt_BR");
    EXPECT_EQ(hostLocale(QLocale(QLocale::Portuguese, QLocale::Portugal)).name(), "pt_PT");
    EXPECT_EQ(hostLocale(QLocale(QLocale::Portuguese, QLocale::Brazil)).name(), "pt_BR");
}

TEST(HostTranslations, QtsOwnTextsComeInPortuguese) {
    // QApplication keeps a reference to argc and uses argv, so these variables are declared before
    // it and outlive it.
    int argc = 1;
    char name[] = "test";
    char* argv[] = {name, nullptr};
    // The platform plugin is chosen while QApplication is constructed, so this has to come first.
    // A value already set in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // A folder without translations loads nothing and keeps Qt's texts.
    QTemporaryDir empty;
    // An empty result means nothing was loaded. This case runs before the real installation, since
    // an installed translator would already turn "Name" into "Nome".
    EXPECT_EQ(installQtTranslations(hostLocale(QLocale::c()), empty.path()), QString());
    EXPECT_EQ(QCoreApplication::translate("QFileSystemModel", "Name"), "Name");

    // Without a folder argument the default place is searched, and the result names the locale
    // that was loaded.
    EXPECT_EQ(installQtTranslations(hostLocale(QLocale::c())), "pt_BR");
    // The folder chooser's columns and side list, the message boxes' buttons.
    EXPECT_EQ(QCoreApplication::translate("QFileSystemModel", "Name"), "Nome");
    // These lookups use Qt's own contexts and source texts, which must match exactly; an unknown
    // pair comes back untranslated.
    EXPECT_EQ(QCoreApplication::translate("QFileSystemModel", "Date Modified"),
              QString::fromUtf8("Data de modificação"));
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "&Yes"), "&Sim");
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "&No"), QString::fromUtf8("&Não"));
    // QLocale() is the process default, so numbers and dates formatted through it follow Brazilian
    // Portuguese too.
    EXPECT_EQ(QLocale().name(), "pt_BR");

    // As the user meets them in the folder chooser.
    sdx::FolderChooser chooser;
    // treeView and fileTypeCombo are object names inside Qt's own file dialog. The asserts stop
    // the test before a null pointer is used if a name is not found.
    auto* files = chooser.findChild<QTreeView*>(QStringLiteral("treeView"));
    ASSERT_TRUE(files);
    QStringList columns;
    for (int c = 0; c < files->model()->columnCount(); ++c)
        columns << files->model()->headerData(c, Qt::Horizontal).toString();
    EXPECT_EQ(columns,
              (QStringList{"Nome", "Tamanho", "Tipo", QString::fromUtf8("Data de modificação")}));
    auto* types = chooser.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
    ASSERT_TRUE(types);
    EXPECT_EQ(types->itemText(0), "Pastas");

    // A refused connection: with Qt's texts in Portuguese the same words are not said twice.
    QTcpServer probe;
    // Port 0 lets the system pick a free port; closing the listener then leaves a port number
    // where nothing answers.
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const quint16 closed = probe.serverPort();
    probe.close();
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, closed);
    EXPECT_FALSE(socket.waitForConnected(sdxtest::kCeilingMs));
    const QString refused = sdx::SocketErrorText(socket);
    EXPECT_TRUE(refused.startsWith(QString::fromUtf8("conexão recusada"))) << refused.toStdString();
    // Counting without regard to case also finds a capitalised form, so Qt's translated error text
    // following ours would make this 2.
    EXPECT_EQ(refused.count(QString::fromUtf8("onexão recusada"), Qt::CaseInsensitive), 1)
        << refused.toStdString();
}

// The Portuguese text comes first and the C library's own words follow in parentheses. Those words
// are English here, so the expected texts hold for an English or C message locale.
TEST(SystemErrorText, PortugueseFirstThenTheSystemsOwn) {
    EXPECT_EQ(sdx::SystemErrorText(ENOENT),
              QString::fromUtf8("arquivo ou pasta inexistente (No such file or directory)"));
    EXPECT_EQ(sdx::SystemErrorText(EACCES),
              QString::fromUtf8("permissão negada (Permission denied)"));
    EXPECT_EQ(sdx::SystemErrorText(ENOSPC),
              QString::fromUtf8("não há espaço livre no disco (No space left on device)"));
    // A number without a Portuguese text of its own still gives a readable message that carries
    // the number.
    EXPECT_TRUE(sdx::SystemErrorText(4242).startsWith("erro do sistema 4242"));
}
