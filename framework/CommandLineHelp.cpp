/*
 * Translates the English that Qt's command line parser puts into its help and error texts by
 * matching its exact wording, so a phrase that fits no table entry stays in English.
 */
#include "framework/CommandLineHelp.h"

#include <QCommandLineParser>
#include <QRegularExpression>

namespace sdx {

QString PortugueseHelpText(const QCommandLineParser& parser) {
    QString text = parser.helpText();
    // Qt's words, in the order and form its parser writes them.
    const std::pair<const char*, const char*> kWords[] = {
        {"Usage: ", "Uso: "},
        {"[options]", "[opções]"},
        {"\nOptions:\n", "\nOpções:\n"},
        {"\nArguments:\n", "\nArgumentos:\n"},
        {"Displays help on commandline options.", "Mostra esta ajuda."},
        {"Displays help including Qt specific options.", "Mostra esta ajuda e as opções do Qt."},
        {"Displays version information.", "Mostra a versão."},
    };
    // Each phrase is replaced wherever it occurs, the program's own descriptions included; the
    // line breaks around the headings keep an "Options:" in mid-line from matching.
    for (const auto& [english, portuguese] : kWords)
        text.replace(QLatin1String(english), QString::fromUtf8(portuguese));
    return text;
}

QString PortugueseParseError(const QCommandLineParser& parser) {
    const QString error = parser.errorText();
    const std::pair<const char*, const char*> kErrors[] = {
        {"^Unknown option '(.*)'\\.$", "Opção desconhecida: %1."},
        {"^Unknown options: (.*)\\.$", "Opções desconhecidas: %1."},
        {"^Missing value after '(.*)'\\.$", "Falta o valor de %1."},
        {"^Unexpected value after '(.*)'\\.$", "A opção %1 não leva valor."},
    };
    // The patterns are anchored and begin differently, so at most one fits: "Unknown option 'x'."
    // captures x without its quotes and gives "Opção desconhecida: x."
    for (const auto& [pattern, portuguese] : kErrors) {
        const QRegularExpressionMatch m = QRegularExpression(QLatin1String(pattern)).match(error);
        if (m.hasMatch()) return QString::fromUtf8(portuguese).arg(m.captured(1));
    }
    return error;
}

} // namespace sdx
