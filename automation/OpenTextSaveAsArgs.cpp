/*
 * Validates call arguments one by one and stops at the first bad one with an exception whose text
 * begins with the call's name. checkOpenText tests the single values first and then translates the
 * request into a TextImport: the start row into lines to skip, the separator flags into a table
 * indexed by byte, FieldInfo into a type per column. checkSaveAs has nothing to translate and
 * returns the file name as given.
 */
#include "automation/OpenTextSaveAsArgs.h"

#include "automation/AutomationError.h"
#include "framework/Cp1252.h"

#include <set>

namespace sdx::automation {

namespace {

[[noreturn]] void reject(const char* call, const QString& text) {
    throw AutomationError(QStringLiteral("%1: %2").arg(QLatin1String(call), text));
}

void checkLcid(const char* call, int lcid) {
    if (lcid != lcidUserDefault && lcid != lcidPortugueseBrazil)
        reject(call, QStringLiteral("identificador de localidade %1 não suportado; só 0 (padrão) "
                                    "e 1046 (português do Brasil) são aceitos.")
                         .arg(lcid));
}

void checkVisualLayout(const char* call, const std::optional<int>& layout) {
    if (layout && *layout != 1)
        reject(call, QStringLiteral("TextVisualLayout %1 não suportado; só a leitura da esquerda "
                                    "para a direita (1) é aceita.")
                         .arg(*layout));
}

std::uint8_t otherDelimiter(const OpenTextArgs& args) {
    if (!args.OtherChar) reject("OpenText", QStringLiteral("Other foi pedido sem OtherChar."));
    const QChar c = *args.OtherChar;
    const char byte = sdx::cp1252::fromUnicode(c.unicode());
    // A '?' that did not come from '?' is taken as the replacement for a character outside the
    // code page, so a Greek omega is refused while a real '?' is accepted.
    if (byte == '?' && c != QLatin1Char('?'))
        reject("OpenText",
               QStringLiteral("o separador OtherChar \"%1\" não existe no Windows-1252.").arg(c));
    // A quote opens a quoted field, so the same byte cannot also end one.
    if (byte == '"')
        reject("OpenText", QStringLiteral("as aspas não podem ser separador: são o qualificador "
                                          "de texto."));
    if (byte == '\r' || byte == '\n')
        reject("OpenText", QStringLiteral("a quebra de linha não pode ser separador."));
    // Unsigned, because it indexes the 256-entry table: byte 0xA7 has to be 167, not -89.
    return std::uint8_t(byte);
}

} // namespace

TextImport checkOpenText(const OpenTextArgs& args) {
    if (args.Filename.isEmpty()) reject("OpenText", QStringLiteral("nome do arquivo vazio."));
    if (args.Origin && *args.Origin != xlWindows && *args.Origin != 1252)
        reject("OpenText", QStringLiteral("origem %1 não suportada; o arquivo é lido como "
                                          "Windows-1252 (origem nula, 2 ou 1252).")
                               .arg(*args.Origin));
    // Has to precede the subtraction below, where 0 would wrap round to a huge unsigned skip: row
    // 1 skips 0 lines, row 5 skips 4.
    if (args.StartRow < 1)
        reject(
            "OpenText",
            QStringLiteral("linha inicial %1 inválida; deve ser 1 ou maior.").arg(args.StartRow));
    if (args.DataType != xlDelimited)
        reject("OpenText", QStringLiteral("tipo de dados %1 não suportado; só o texto delimitado "
                                          "(1) é aceito.")
                               .arg(args.DataType));
    if (args.TextQualifier != xlTextQualifierDoubleQuote)
        reject("OpenText", QStringLiteral("qualificador de texto %1 não suportado; só as aspas "
                                          "duplas (1) são aceitas.")
                               .arg(args.TextQualifier));
    checkVisualLayout("OpenText", args.TextVisualLayout);
    checkLcid("OpenText", args.Lcid);

    TextImport import;
    import.path = args.Filename;
    import.skipLines = unsigned(args.StartRow - 1);
    import.mergeDelimiters = args.ConsecutiveDelimiter;
    import.delimiters['\t'] = args.Tab;
    import.delimiters[';'] = args.Semicolon;
    import.delimiters[','] = args.Comma;
    import.delimiters[' '] = args.Space;
    // Comes after the flags and can only switch an entry on, so OtherChar ';' works even with
    // Semicolon off. Without Other, OtherChar is not looked at.
    if (args.Other) import.delimiters[otherDelimiter(args)] = true;

    // Needed because columnTypes cannot tell a column set to General from one filled in as a gap.
    std::set<int> seen;
    for (const FieldInfoEntry& entry : args.FieldInfo) {
        if (entry.Column < 1 || unsigned(entry.Column) > kSheetMaxColumns)
            reject("OpenText", QStringLiteral("FieldInfo tem a coluna %1, fora de 1 a %2.")
                                   .arg(entry.Column)
                                   .arg(kSheetMaxColumns));
        if (!seen.insert(entry.Column).second)
            reject("OpenText", QStringLiteral("FieldInfo repete a coluna %1.").arg(entry.Column));
        if (entry.Type != xlGeneralFormat && entry.Type != xlTextFormat)
            reject("OpenText", QStringLiteral("FieldInfo dá à coluna %1 o tipo %2, não suportado; "
                                              "só geral (1) e texto (2) são aceitos.")
                                   .arg(entry.Column)
                                   .arg(entry.Type));
        const auto index = std::size_t(entry.Column - 1);
        // Entries may come in any order, so the vector only grows. {3, xlTextFormat} then {1,
        // xlGeneralFormat} gives size 3 at once, with columns 1 and 2 as General; a resize for the
        // second entry would cut column 3 off.
        if (import.columnTypes.size() <= index)
            import.columnTypes.resize(index + 1, TextImport::ColumnType::General);
        import.columnTypes[index] = entry.Type == xlTextFormat ? TextImport::ColumnType::Text
                                                               : TextImport::ColumnType::General;
    }
    return import;
}

QString checkSaveAs(const SaveAsArgs& args) {
    if (args.FileName.isEmpty()) reject("SaveAs", QStringLiteral("nome do arquivo vazio."));
    if (args.FileFormat != xlOpenXMLWorkbook)
        reject("SaveAs", QStringLiteral("formato de arquivo %1 não suportado; só a pasta de "
                                        "trabalho do Excel (51, .xlsx) é aceita.")
                             .arg(args.FileFormat));
    // Null and empty both mean no password; a real one is refused, since only the file name is
    // passed on to the writing.
    if (args.Password && !args.Password->isEmpty())
        reject("SaveAs", QStringLiteral("senha de abertura não suportada."));
    if (args.WriteResPassword && !args.WriteResPassword->isEmpty())
        reject("SaveAs", QStringLiteral("senha de gravação não suportada."));
    // Null counts as false, here and for CreateBackup.
    if (args.ReadOnlyRecommended.value_or(false))
        reject("SaveAs", QStringLiteral("a recomendação de somente leitura não é suportada."));
    if (args.CreateBackup.value_or(false))
        reject("SaveAs", QStringLiteral("a cópia de segurança (CreateBackup) não é suportada."));
    if (args.AccessMode != 0 && args.AccessMode != xlNoChange)
        reject("SaveAs", QStringLiteral("modo de acesso %1 não suportado; só 0 e 1 (sem "
                                        "alteração) são aceitos.")
                             .arg(args.AccessMode));
    // Only the range is checked: the value is not passed on, because the file name is all that
    // leaves this function.
    if (args.ConflictResolution && (*args.ConflictResolution < 1 || *args.ConflictResolution > 3))
        reject("SaveAs", QStringLiteral("ConflictResolution %1 inválido; os valores são 1 a 3.")
                             .arg(*args.ConflictResolution));
    // Any value is refused, even 1252, whereas the optional arguments above each have values that
    // pass.
    if (args.TextCodepage)
        reject("SaveAs", QStringLiteral("TextCodepage (%1) só vale para formatos de texto; deve "
                                        "ser nulo para a pasta de trabalho.")
                             .arg(*args.TextCodepage));
    checkVisualLayout("SaveAs", args.TextVisualLayout);
    checkLcid("SaveAs", args.Lcid);
    return args.FileName;
}

} // namespace sdx::automation
