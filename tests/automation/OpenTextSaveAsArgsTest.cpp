// Arguments outside what the layer supports are refused with a text naming them.

#include "TestFiles.h"
#include "automation/Application.h"

#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

namespace sdx::automation::test {
namespace {

class Arguments : public ::testing::Test {
protected:
    // Both argument sets start out valid and the source file exists, so when a case changes one
    // thing, the refusal can only come from that change.
    Arguments() {
        text.Filename = dir.filePath(QStringLiteral("retorno.txt"));
        text.FieldInfo = {{1, xlTextFormat}, {2, xlGeneralFormat}};
        writeBytes(text.Filename, "0001;0000012,50;\r\n");
        save.FileName = dir.filePath(QStringLiteral("retorno.xlsx"));
    }

    QTemporaryDir dir;
    OpenTextArgs text;
    SaveAsArgs save;
};

TEST_F(Arguments, OpenTextRefusesWhatItDoesNotSupport) {
    struct Case {
        std::function<void(OpenTextArgs&)> set;
        const char* message;
    };
    // The messages are fragments, enough to show that the text names the argument and the refused
    // value.
    const Case cases[] = {
        {[](OpenTextArgs& a) { a.DataType = 2; }, "tipo de dados 2 não suportado"},
        {[](OpenTextArgs& a) { a.TextQualifier = -4142; },
         "qualificador de texto -4142 não suportado"},
        {[](OpenTextArgs& a) {
             a.FieldInfo = {{1, 9}};
         },
         "coluna 1 o tipo 9, não suportado"},
        {[](OpenTextArgs& a) {
             // Columns are numbered from 1, so 0 is just below the range; 16384 is the last column
             // of a sheet.
             a.FieldInfo = {{0, 2}};
         },
         "coluna 0, fora de 1 a 16384"},
        {[](OpenTextArgs& a) {
             // A second entry for a column is refused rather than letting the first or the last
             // one win.
             a.FieldInfo = {{3, 2}, {3, 1}};
         },
         "repete a coluna 3"},
        {[](OpenTextArgs& a) { a.StartRow = 0; }, "linha inicial 0 inválida"},
        {[](OpenTextArgs& a) { a.Origin = 437; }, "origem 437 não suportada"},
        {[](OpenTextArgs& a) { a.Other = true; }, "Other foi pedido sem OtherChar"},
        {[](OpenTextArgs& a) {
             a.Other = true;
             // The file is split as Windows-1252 bytes, so a delimiter without a byte in that code
             // page could never match.
             a.OtherChar = QChar(0x4E2D);
         },
         "não existe no Windows-1252"},
        {[](OpenTextArgs& a) {
             a.Other = true;
             // The same character cannot both separate fields and quote them.
             a.OtherChar = QLatin1Char('"');
         },
         "qualificador de texto"},
        {[](OpenTextArgs& a) { a.TextVisualLayout = 2; }, "TextVisualLayout 2 não suportado"},
        {[](OpenTextArgs& a) { a.Lcid = 1033; }, "localidade 1033 não suportado"},
        {[](OpenTextArgs& a) { a.Filename = a.Filename + QStringLiteral(".nao-existe"); },
         "Não foi possível abrir o arquivo"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // A fresh copy for each case, so that changes do not add up.
        OpenTextArgs args = text;
        c.set(args);
        // A new client for each case as well: a workbook left open by an earlier one would hide
        // what the refused call did. After the refusal there must be no active workbook.
        Application excel;
        EXPECT_PRED2(contains, failure([&] { excel.Workbooks().OpenText(args); }), c.message);
        EXPECT_PRED2(contains, failure([&] { excel.ActiveWorkbook(); }),
                     "nenhuma pasta de trabalho aberta");
    }
}

TEST_F(Arguments, SaveAsRefusesWhatItDoesNotSupportAndWritesNothing) {
    struct Case {
        std::function<void(SaveAsArgs&)> set;
        const char* message;
    };
    const Case cases[] = {
        {[](SaveAsArgs& a) { a.FileFormat = 56; }, "formato de arquivo 56 não suportado"},
        {[](SaveAsArgs& a) { a.FileFormat = 6; }, "formato de arquivo 6 não suportado"},
        {[](SaveAsArgs& a) { a.Password = QStringLiteral("x"); }, "senha de abertura"},
        {[](SaveAsArgs& a) { a.WriteResPassword = QStringLiteral("x"); }, "senha de gravação"},
        {[](SaveAsArgs& a) { a.ReadOnlyRecommended = true; }, "somente leitura"},
        {[](SaveAsArgs& a) { a.CreateBackup = true; }, "CreateBackup"},
        {[](SaveAsArgs& a) { a.AccessMode = 3; }, "modo de acesso 3"},
        {[](SaveAsArgs& a) { a.ConflictResolution = 7; }, "ConflictResolution 7"},
        {[](SaveAsArgs& a) { a.TextCodepage = 1252; }, "TextCodepage"},
        {[](SaveAsArgs& a) { a.Lcid = 1033; }, "localidade 1033"},
        {[](SaveAsArgs& a) { a.FileName.clear(); }, "nome do arquivo vazio"},
    };
    // One client serves all the cases, unlike above: a refused SaveAs must leave the workbook
    // open, and the accepted save at the end depends on it.
    Application excel;
    excel.Workbooks().OpenText(text);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        SaveAsArgs args = save;
        c.set(args);
        EXPECT_PRED2(contains, failure([&] { excel.ActiveWorkbook().SaveAs(args); }), c.message);
    }
    // Only the source is in the folder, so the refusals left neither a target nor a temporary
    // file.
    EXPECT_EQ(entriesOf(dir.path()), QStringList{QStringLiteral("retorno.txt")});

    // The defaults and the accepted variants still save.
    save.Password = QString();
    // These values differ from a plain save but ask for nothing unsupported. The null Password
    // counts as no password.
    save.AccessMode = xlNoChange;
    save.ConflictResolution = 1;
    save.AddToMru = true;
    save.Lcid = lcidPortugueseBrazil;
    // An empty result from failure() means that nothing was thrown.
    EXPECT_EQ(failure([&] { excel.ActiveWorkbook().SaveAs(save); }), QString());
    EXPECT_TRUE(QFile::exists(save.FileName));
}

} // namespace
} // namespace sdx::automation::test
