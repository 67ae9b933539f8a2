/*
 * Turns the command line into a HostArguments value in two stages. The loop takes the arguments
 * from left to right, storing values and refusing what it does not know; the checks after it look
 * at combinations, such as batch options without --batch or a required option left out, which can
 * be judged only once all have been read. Tables tie option names to the fields they fill, so a
 * new text or group option is mainly a new row. Every refusal is a UsageError with a text for the
 * user.
 */
#include "host/HostArguments.h"

#include <QRegularExpression>

namespace sdx::host {

namespace {

struct GroupOption {
    const char* name;
    Group group;
};

// The enum value, not the position in this table, selects the slot in BatchOptions::keys.
const GroupOption kGroupOptions[] = {
    {"clientes", Group::Clientes}, {"ccusto", Group::CCusto}, {"consumidores", Group::Consumidores},
    {"verbas", Group::Verbas},     {"locais", Group::Locais}, {"produtos", Group::Produtos},
};

// A key list as typed: keys separated by commas, blanks around them dropped; an empty text
// is an empty list.
QStringList splitKeys(const QString& text) {
    QStringList keys;
    // SkipEmptyParts drops "" but not " ", hence the second test after trimming: "1, ,2" gives the
    // keys 1 and 2, and "," gives an empty list.
    for (const QString& part : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString key = part.trimmed();
        if (!key.isEmpty()) keys << key;
    }
    return keys;
}

// Tests the shape alone: "1/2/2024" is refused, while "31/02/2024" passes, as the calendar is not
// consulted here.
void checkDate(const QString& option, const QString& value) {
    static const QRegularExpression shape(QStringLiteral("^\\d{2}/\\d{2}/\\d{4}$"));
    if (!shape.match(value).hasMatch())
        throw UsageError(
            QStringLiteral("--%1 espera uma data DD/MM/AAAA, não \"%2\".").arg(option, value));
}

} // namespace

HostArguments parseHostArguments(const QStringList& arguments) {
    // The text options of a batch run; the first four are required.
    struct TextOption {
        const char* name;
        // A pointer to the member lets one loop store, and later check, all four texts.
        QString BatchOptions::*member;
        // Tells an option that was left out from one given with an empty text; the two get
        // different messages.
        bool given = false;
    };
    TextOption texts[] = {{"filial", &BatchOptions::branch},
                          {"de", &BatchOptions::startDate},
                          {"ate", &BatchOptions::endDate},
                          {"dir", &BatchOptions::folder}};

    HostArguments a;
    QString firstBatchOption; // for the check against window mode
    // Starts at 1 because the first argument is the program's name.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString arg = arguments.at(i);
        // Refuses bare words, single-dash options and a lone "--", which does not act here as an
        // end-of-options mark.
        if (!arg.startsWith(QLatin1String("--")) || arg.size() == 2)
            throw UsageError(QStringLiteral("Argumento inesperado: \"%1\".").arg(arg));
        QString name = arg.mid(2);
        std::optional<QString> inlineValue;
        // Split at the first "=" only: "--dir=a=b" gives the name "dir" and the value "a=b".
        // "--dir=" gives an empty value, which differs from having none.
        if (const qsizetype eq = name.indexOf(QLatin1Char('=')); eq >= 0) {
            inlineValue = name.mid(eq + 1);
            name.truncate(eq);
        }
        auto flag = [&](bool& target) {
            if (inlineValue)
                throw UsageError(QStringLiteral("A opção --%1 não leva valor.").arg(name));
            target = true;
        };
        // Without an inline value this consumes the next argument by advancing the loop's index,
        // so it may be called once per option. The next argument is taken whatever it looks like:
        // in "--dir --open" the folder is "--open".
        auto value = [&]() -> QString {
            if (inlineValue) return *inlineValue;
            if (i + 1 >= arguments.size())
                throw UsageError(QStringLiteral("Falta o valor de --%1.").arg(name));
            return arguments.at(++i);
        };

        // Does not end the loop, so an unknown option after --help is still refused.
        if (name == QLatin1String("help")) {
            flag(a.help);
            continue;
        }
        if (name == QLatin1String("version")) {
            flag(a.version);
            continue;
        }
        if (name == QLatin1String("batch")) {
            flag(a.batchMode);
            continue;
        }
        if (name == QLatin1String("open")) {
            flag(a.open);
            continue;
        }
        if (name == QLatin1String("config")) {
            a.configPath = value();
            continue;
        }
        if (name == QLatin1String("screenshot")) {
            a.screenshot = value();
            a.open = true;
            continue;
        }

        // Reached by batch options and unknown names alone, since the branches above end in
        // continue. A repeated option replaces its earlier value.
        bool known = false;
        for (TextOption& t : texts)
            if (name == QLatin1String(t.name)) {
                a.batch.*t.member = value();
                t.given = known = true;
            }
        for (const GroupOption& g : kGroupOptions)
            if (name == QLatin1String(g.name)) {
                a.batch.keys[int(g.group)] = splitKeys(value());
                known = true;
            }
        if (name == QLatin1String("tipo")) {
            const QString tipo = value();
            if (tipo != QLatin1String("texto") && tipo != QLatin1String("excel"))
                throw UsageError(
                    QStringLiteral("--tipo espera texto ou excel, não \"%1\".").arg(tipo));
            a.batch.excel = tipo == QLatin1String("excel");
            known = true;
        }
        if (!known) throw UsageError(QStringLiteral("Opção desconhecida: --%1.").arg(name));
        // Keeps the first batch option as typed, to name it if --batch turns out to be absent.
        if (firstBatchOption.isEmpty()) firstBatchOption = name;
    }

    // Comes before the checks on combinations, so "--batch --help" works without the required
    // options.
    if (a.help || a.version) return a;
    if (!a.batchMode) {
        if (!firstBatchOption.isEmpty())
            throw UsageError(
                QStringLiteral("A opção --%1 só vale com --batch.").arg(firstBatchOption));
        return a;
    }
    // Tested before a.open, because --screenshot sets that too: the message then names the option
    // the user typed.
    if (!a.screenshot.isEmpty())
        throw UsageError(QStringLiteral("A opção --screenshot não vale com --batch."));
    if (a.open) throw UsageError(QStringLiteral("A opção --open não vale com --batch."));
    for (const TextOption& t : texts) {
        if (!t.given)
            throw UsageError(
                QStringLiteral("Falta --%1 (obrigatória com --batch).").arg(QLatin1String(t.name)));
        // Trimmed for the test only; the stored text stays as typed.
        if ((a.batch.*t.member).trimmed().isEmpty())
            throw UsageError(
                QStringLiteral("--%1 não pode ficar vazia.").arg(QLatin1String(t.name)));
    }
    // The dates are not trimmed either, so a blank before or after one fails the shape.
    checkDate(QStringLiteral("de"), a.batch.startDate);
    checkDate(QStringLiteral("ate"), a.batch.endDate);
    return a;
}

// The statuses in the last line are the values of BatchStatus and must be kept in step with them.
QString usageText() {
    return QStringLiteral(
        "Uso:\n"
        "  sdx-host [--config ARQUIVO] [--open] [--screenshot ARQUIVO.png]\n"
        "  sdx-host --batch [--config ARQUIVO] --filial CÓDIGO --de DD/MM/AAAA --ate DD/MM/AAAA\n"
        "           --dir PASTA [--tipo texto|excel] [--clientes K,K...] [--ccusto K,K...]\n"
        "           [--consumidores K,K...] [--verbas K,K...] [--locais K,K...] [--produtos "
        "K,K...]\n"
        "\n"
        "  --version         mostra a versão e encerra\n"
        "  --config ARQUIVO  configuração do host (padrão: sdx-host.ini na pasta atual ou ao\n"
        "                    lado do executável)\n"
        "  --open            abre a tela Arquivo Padrão de Retorno ao iniciar\n"
        "  --screenshot ARQUIVO.png  abre a tela, grava a imagem da sua janela como o\n"
        "                    servidor gráfico a mostra e encerra\n"
        "  --batch           execução sem janela: preenche a tela com as opções, confirma e\n"
        "                    lista os arquivos gerados; mensagens de erro na saída de erros,\n"
        "                    informações na saída padrão\n"
        "  --clientes ...    escolhe \"Lista\" no grupo com as chaves dadas, separadas por\n"
        "                    vírgula (sem a opção: \"Todos\"); o mesmo para --ccusto\n"
        "                    (cliente+centro de custo), --consumidores (cliente+consumidor),\n"
        "                    --verbas, --locais e --produtos\n"
        "\n"
        "Saída de --batch: 0 arquivos gerados, 3 sem dados, 1 erro, 2 uso incorreto.\n");
}

} // namespace sdx::host
