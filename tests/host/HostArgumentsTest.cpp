/*
 * Checks how a command line becomes host arguments, in batch mode and in window mode. batch()
 * supplies a complete valid batch line to which a test appends the options it is about, and
 * usageError() turns the outcome of parsing into a text that can be compared. A case that needs a
 * required option to be absent has to spell out its whole line, because batch() already contains
 * them all.
 */
#include "host/HostArguments.h"

#include <gtest/gtest.h>

using namespace sdx::host;

namespace {

// Mixes "--de=value" with "--ate value" so both spellings are parsed. The extra options come last,
// so a second --de is still checked, as the bad date case shows.
QStringList batch(QStringList more) {
    return QStringList{"sdx-host", "--batch",    "--filial", "1",         "--de=01/03/2024",
                       "--ate",    "31/03/2024", "--dir",    "/tmp/saida"} +
           more;
}

// Catches UsageError alone; another exception type escapes and fails the test.
QString usageError(const QStringList& arguments) {
    try {
        parseHostArguments(arguments);
    } catch (const UsageError& e) {
        return e.message();
    }
    return "no error";
}

TEST(HostArguments, BatchOptionsAndKeyLists) {
    // The client list is split at commas, trimmed, and its empty last piece dropped, which leaves
    // two keys.
    const HostArguments a =
        parseHostArguments(batch({"--config", "h.ini", "--tipo", "excel", "--clientes",
                                  " 000001 , 000002,", "--produtos=", "--verbas", ""}));
    EXPECT_TRUE(a.batchMode);
    EXPECT_EQ(a.configPath, "h.ini");
    EXPECT_EQ(a.batch.branch, "1");
    EXPECT_EQ(a.batch.startDate, "01/03/2024");
    EXPECT_EQ(a.batch.endDate, "31/03/2024");
    EXPECT_EQ(a.batch.folder, "/tmp/saida");
    EXPECT_TRUE(a.batch.excel);
    EXPECT_EQ(a.batch.keys[int(Group::Clientes)], (QStringList{"000001", "000002"}));
    // Given empty: "Lista" with nothing picked; not given: "Todos".
    EXPECT_EQ(a.batch.keys[int(Group::Produtos)], QStringList{});
    EXPECT_EQ(a.batch.keys[int(Group::Verbas)], QStringList{});
    EXPECT_EQ(a.batch.keys[int(Group::CCusto)], std::nullopt);

    const HostArguments w = parseHostArguments({"sdx-host", "--open"});
    EXPECT_FALSE(w.batchMode);
    EXPECT_TRUE(w.open);
}

TEST(HostArguments, BadCommandLines) {
    // "--cliente" shows that a shortened "--clientes" is not accepted, and "--config" stands last
    // so that no value follows it.
    const std::pair<QStringList, QString> cases[] = {
        {{"sdx-host", "--batch", "--de", "01/03/2024", "--ate", "31/03/2024", "--dir", "x"},
         "Falta --filial (obrigatória com --batch)."},
        {{"sdx-host", "--batch", "--filial", "1", "--de", "01/03/2024", "--ate", "31/03/2024"},
         "Falta --dir (obrigatória com --batch)."},
        {batch({"--tipo", "pdf"}), "--tipo espera texto ou excel, não \"pdf\"."},
        {batch({"--cliente", "1"}), "Opção desconhecida: --cliente."},
        {batch({"--de", "2024-03-01"}), "--de espera uma data DD/MM/AAAA, não \"2024-03-01\"."},
        {batch({"--open"}), "A opção --open não vale com --batch."},
        {batch({"--config"}), "Falta o valor de --config."},
        {batch({"extra"}), "Argumento inesperado: \"extra\"."},
        {{"sdx-host", "--filial", "1"}, "A opção --filial só vale com --batch."},
    };
    for (const auto& [arguments, message] : cases)
        EXPECT_EQ(usageError(arguments), message) << arguments.join(' ').toStdString();
}

} // namespace

TEST(HostArguments, ScreenshotOpensTheScreenInWindowModeOnly) {
    const HostArguments a = parseHostArguments({"sdx-host", "--screenshot", "docs/screen.png"});
    // No --open was given: asking for a screenshot implies it.
    EXPECT_TRUE(a.open);
    EXPECT_EQ(a.screenshot, "docs/screen.png");
    EXPECT_EQ(usageError(batch({"--screenshot=x.png"})),
              "A opção --screenshot não vale com --batch.");
}
