/*
 * Checks the dialogs that work without a screen: messages go to two string streams, while pick
 * lists and the folder question are answered from values set beforehand. The fixture passes both
 * streams to the dialogs object and builds a three-row client table, which request() wraps into a
 * pick request. An answer is found by the request's title, so SetPickAnswers must use the same
 * "Cliente" that request() sets. The tests then compare the returned keys with what reached each
 * stream.
 */
#include "framework/ConsoleDialogs.h"

#include "framework/DataSet.h"
#include "framework/Errors.h"

#include <gtest/gtest.h>

#include <sstream>

using sdx::ConsoleDialogs;
using sdx::PickRequest;

namespace {

class ConsoleDialogsTest : public ::testing::Test {
protected:
    // Declared before dialogs because members are built in declaration order and dialogs is
    // constructed from both streams.
    std::ostringstream out, err;
    ConsoleDialogs dialogs{out, err};
    sdx::TDataSet clients;

    // A client list in the order "000003", "000001", "000002", standing on its second row.
    void SetUp() override {
        // This reference is still used after the second AddField below, so the loop relies on
        // adding a field not moving earlier ones.
        sdx::TField& code = clients.AddField("CDCLIENTE", sdx::TFieldType::String, 6);
        sdx::TField& name = clients.AddField("NMFANTCLIE", sdx::TFieldType::String, 50);
        for (const char* c : {"000003", "000001", "000002"}) {
            code.appendString(c);
            name.appendString("Cliente");
        }
        // The count must match the three values appended to each column.
        clients.finishLoad(3);
        clients.SetRecNo(1);
    }

    // Holds the data set by pointer, so it must outlive the request.
    PickRequest request(sdx::TDataSet* ds) {
        PickRequest r;
        r.title = "Cliente";
        r.dataSet = ds;
        r.keyField = "CDCLIENTE";
        r.emptyMessage = "Não há cliente cadastrado.";
        return r;
    }
};

TEST_F(ConsoleDialogsTest, MessagesGoOneLineEachToTheirStream) {
    dialogs.Error("Cliente deve ser informado.");
    dialogs.Information("Não há dados a serem listados.");
    dialogs.Error("Filial não cadastrada.");
    EXPECT_EQ(err.str(), "Cliente deve ser informado.\nFilial não cadastrada.\n");
    EXPECT_EQ(out.str(), "Não há dados a serem listados.\n");
    EXPECT_EQ(dialogs.Errors(),
              (QStringList{"Cliente deve ser informado.", "Filial não cadastrada."}));
    EXPECT_EQ(dialogs.Informations(), QStringList{"Não há dados a serem listados."});
}

TEST_F(ConsoleDialogsTest, PicksTheGivenKeysInListOrderOnce) {
    // The list order is 3, 1, 2, so the answer 2, 3, 2 comes back as 3, 2: sorted by row, with the
    // repeated key taken once.
    dialogs.SetPickAnswers({{"Cliente", {"000002", "000003", "000002"}}});
    EXPECT_EQ(dialogs.PickMany(request(&clients)), (QStringList{"000003", "000002"}));
    EXPECT_EQ(clients.RecNo(), 1u); // the list's cursor is left where it stood
    EXPECT_EQ(out.str() + err.str(), "");
}

TEST_F(ConsoleDialogsTest, AKeyNotInTheListIsAnErrorNamingIt) {
    // One known and one unknown key: the whole pick fails instead of returning "000001" alone.
    dialogs.SetPickAnswers({{"Cliente", {"000001", "000009"}}});
    try {
        dialogs.PickMany(request(&clients));
        FAIL() << "no error";
    } catch (const sdx::Error& e) {
        EXPECT_EQ(e.message(), "Chave \"000009\" não encontrada na lista Cliente.");
    }
    // Keys compare exactly: no zero-fill, no blanks.
    dialogs.SetPickAnswers({{"Cliente", {"1"}}});
    EXPECT_THROW(dialogs.PickMany(request(&clients)), sdx::Error);
}

TEST_F(ConsoleDialogsTest, WithoutAnAnswerOrWithAnEmptyListNothingIsPicked) {
    EXPECT_EQ(dialogs.PickMany(request(&clients)), std::nullopt);
    EXPECT_EQ(dialogs.PickOne(request(&clients)), std::nullopt);

    sdx::TDataSet empty;
    empty.AddField("CDCLIENTE", sdx::TFieldType::String, 6);
    empty.finishLoad(0);
    // The answer names a key the empty list lacks, yet the result is the request's emptyMessage
    // and no pick, not a key error.
    dialogs.SetPickAnswers({{"Cliente", {"000001"}}});
    EXPECT_EQ(dialogs.PickMany(request(&empty)), std::nullopt);
    EXPECT_EQ(out.str(), "Não há cliente cadastrado.\n");
}

TEST_F(ConsoleDialogsTest, FolderComesWithoutTrailingSeparator) {
    EXPECT_EQ(dialogs.ChooseFolder(), std::nullopt);
    const std::pair<QString, QString> cases[] = {
        {"/tmp/saida/", "/tmp/saida"},
        {"/tmp/saida//", "/tmp/saida"},
        {"/tmp/saida", "/tmp/saida"},
        {"/", ""}, // the screen appends the separator: the root stays the root
    };
    for (const auto& [given, answered] : cases) {
        dialogs.SetFolder(given);
        // Prints the given path on failure, since the loop's cases share this line.
        EXPECT_EQ(dialogs.ChooseFolder(), answered) << given.toStdString();
    }
}

TEST_F(ConsoleDialogsTest, WaitIndicatorWritesNothing) {
    dialogs.ShowWait("Aguarde a geração dos arquivos...");
    EXPECT_TRUE(dialogs.WaitShown());
    dialogs.WaitProgress(10, 20);
    dialogs.HideWait();
    EXPECT_FALSE(dialogs.WaitShown());
    EXPECT_EQ(out.str() + err.str(), "");
}

} // namespace
