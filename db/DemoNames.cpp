/*
 * Makes up names for branches, companies, people and cost centres from fixed Portuguese word
 * lists. Branch and cost centre names depend on the index alone: the list comes first, then a
 * numbered name. Company and person names are put together from words drawn with the caller's
 * generator, so the same generator state gives the same names. Changing the length of a drawn list
 * changes the range of its draws and with it the generated data. Some entries hold quotes or
 * semicolons on purpose of variety, and the drawn names are cut to 50 characters.
 */
#include "db/DemoNames.h"

#include <QStringList>

namespace sdx::db::demo {

namespace {

// Sixteen entries, used in this order; a new one at the end replaces the numbered name of that
// index.
const QStringList& branches() {
    static const QStringList list = {
        QStringLiteral("São Paulo - Paulista"),     QStringLiteral("Rio de Janeiro - Centro"),
        QStringLiteral("Belo Horizonte - Savassi"), QStringLiteral("Curitiba - Batel"),
        QStringLiteral("Porto Alegre - Moinhos"),   QStringLiteral("Recife - Boa Viagem"),
        QStringLiteral("Salvador - Pituba"),        QStringLiteral("Fortaleza - Aldeota"),
        QStringLiteral("Brasília - Asa Sul"),       QStringLiteral("Campinas - Cambuí"),
        QStringLiteral("Florianópolis - Centro"),   QStringLiteral("Goiânia - Setor Bueno"),
        QStringLiteral("Manaus - Adrianópolis"),    QStringLiteral("Belém - Nazaré"),
        QStringLiteral("Vitória - Praia do Canto"), QStringLiteral("São Luís - Renascença"),
    };
    return list;
}

// The length also decides where companyName() starts numbering: with twelve kinds, from index 12
// on.
const QStringList& companyKinds() {
    static const QStringList list = {
        QStringLiteral("Construtora"),    QStringLiteral("Metalúrgica"),
        QStringLiteral("Indústria"),      QStringLiteral("Hospital"),
        QStringLiteral("Transportadora"), QStringLiteral("Laboratório"),
        QStringLiteral("Colégio"),        QStringLiteral("Têxtil"),
        QStringLiteral("Mineração"),      QStringLiteral("Distribuidora"),
        QStringLiteral("Cooperativa"),    QStringLiteral("Usina"),
    };
    return list;
}

const QStringList& companyCores() {
    static const QStringList list = {
        QStringLiteral("Horizonte"),     QStringLiteral("Araucária"), QStringLiteral("São Jorge"),
        QStringLiteral("Boa Esperança"), QStringLiteral("Pinheiros"), QStringLiteral("Ipê Amarelo"),
        QStringLiteral("Cerrado"),       QStringLiteral("Atlântico"), QStringLiteral("Jequitibá"),
        QStringLiteral("Conceição"),     QStringLiteral("Paraná"),    QStringLiteral("Ouro Verde"),
        QStringLiteral("Açaí"),          QStringLiteral("Guaraní"),   QStringLiteral("Maracanã"),
        QStringLiteral("Sertão"),        QStringLiteral("Ribeirão"),  QStringLiteral("Itaúna"),
    };
    return list;
}

const QStringList& companySuffixes() {
    static const QStringList list = {QStringLiteral("Ltda"), QStringLiteral("S.A."),
                                     QStringLiteral("Ltda - ME"), QStringLiteral("EIRELI")};
    return list;
}

const QStringList& firstNames() {
    static const QStringList list = {
        QStringLiteral("João"),      QStringLiteral("José"),     QStringLiteral("Antônio"),
        QStringLiteral("Francisco"), QStringLiteral("Luís"),     QStringLiteral("Márcio"),
        QStringLiteral("Sérgio"),    QStringLiteral("Fábio"),    QStringLiteral("André"),
        QStringLiteral("Cláudio"),   QStringLiteral("Caio"),     QStringLiteral("Cauã"),
        QStringLiteral("Raí"),       QStringLiteral("Simão"),    QStringLiteral("Otávio"),
        QStringLiteral("Maria"),     QStringLiteral("Ana"),      QStringLiteral("Conceição"),
        QStringLiteral("Fátima"),    QStringLiteral("Lúcia"),    QStringLiteral("Luíza"),
        QStringLiteral("Débora"),    QStringLiteral("Patrícia"), QStringLiteral("Mônica"),
        QStringLiteral("Vânia"),     QStringLiteral("Cecília"),  QStringLiteral("Júlia"),
        QStringLiteral("Letícia"),   QStringLiteral("Thaís"),    QStringLiteral("Inês"),
    };
    return list;
}

const QStringList& lastNames() {
    static const QStringList list = {
        QStringLiteral("Silva"),     QStringLiteral("Santos"),   QStringLiteral("Oliveira"),
        QStringLiteral("Souza"),     QStringLiteral("Pereira"),  QStringLiteral("Lima"),
        QStringLiteral("Gonçalves"), QStringLiteral("Araújo"),   QStringLiteral("Magalhães"),
        QStringLiteral("Conceição"), QStringLiteral("Assunção"), QStringLiteral("Brandão"),
        QStringLiteral("Romão"),     QStringLiteral("Falcão"),   QStringLiteral("Guimarães"),
        QStringLiteral("Simões"),    QStringLiteral("Barbosa"),  QStringLiteral("Rocha"),
        QStringLiteral("Mendonça"),  QStringLiteral("Carvalho"), QStringLiteral("Ribeiro"),
        QStringLiteral("Gusmão"),    QStringLiteral("Sá"),       QStringLiteral("Nóbrega"),
        QStringLiteral("Peçanha"),   QStringLiteral("Damião"),   QStringLiteral("Antunes"),
    };
    return list;
}

const QStringList& nicknames() {
    static const QStringList list = {QStringLiteral("Zé"), QStringLiteral("Tião"),
                                     QStringLiteral("Nena"), QStringLiteral("Quinho")};
    return list;
}

// Used by position, so each client gets the same names in the same order. The entry with quotes is
// the eighth and appears only when a client has at least eight cost centres.
const QStringList& costCentres() {
    static const QStringList list = {
        QStringLiteral("Administração"),
        QStringLiteral("Produção"),
        QStringLiteral("Manutenção; Obras"),
        QStringLiteral("Logística"),
        QStringLiteral("Recursos Humanos"),
        QStringLiteral("Financeiro"),
        QStringLiteral("Comercial"),
        QStringLiteral("Turno \"B\""),
        QStringLiteral("Qualidade"),
        QStringLiteral("Tecnologia da Informação"),
        QStringLiteral("Expedição"),
        QStringLiteral("Almoxarifado"),
        QStringLiteral("Segurança do Trabalho"),
        QStringLiteral("Diretoria"),
        QStringLiteral("Pesquisa e Desenvolvimento"),
        QStringLiteral("Serviços Gerais"),
    };
    return list;
}

// Returns a reference into the list, so the list must outlive the use; the static lists here do.
// It must not be empty, or the upper bound would be -1.
template <class T> const QString& pickFrom(Rng& rng, const T& list) {
    return list[qsizetype(rng.between(0, list.size() - 1))];
}

} // namespace

// Index 16 is the first past the list and gives "Filial 0017", the same number as the four-digit
// branch code that writeBranches() makes.
QString branchName(int index) {
    if (index < branches().size()) return branches()[index];
    return QStringLiteral("Filial %1").arg(index + 1, 4, 10, QLatin1Char('0'));
}

// The index is the client's zero-based position, and the result holds the legal name and then the
// trade name. Indexes 2 and 5 return fixed names without drawing, so they leave the generator as
// it was.
CompanyName companyName(Rng& rng, int index) {
    if (index == 2)
        return {QStringLiteral("Restaurante \"Bom Gosto\" Ltda"),
                QStringLiteral("Restaurante \"Bom Gosto\"")};
    if (index == 5)
        return {QStringLiteral("Café; Bar Central Comércio de Alimentos Ltda"),
                QStringLiteral("Café; Bar Central")};
    // These three draws stay separate statements, which fixes their order; as operands of one
    // expression their order could vary and change the names.
    const QString& kind = pickFrom(rng, companyKinds());
    const QString& core = pickFrom(rng, companyCores());
    const QString& suffix = pickFrom(rng, companySuffixes());
    QString trade = kind + u' ' + core;
    // Several clients may draw the same words; a number keeps the trade names apart.
    if (index >= companyKinds().size()) trade += QStringLiteral(" %1").arg(index + 1);
    // The suffix goes into the legal name alone: index 12 may give "Usina Cerrado 13 Ltda" with
    // trade name "Usina Cerrado 13". With six-digit numbers the present lists reach 45 characters
    // at most, so the cut matters only for longer words.
    return {(trade + u' ' + suffix).left(50), trade.left(50)};
}

// Builds a first name, perhaps a quoted nickname, perhaps "da" or "de", and two last names, which
// may be equal. The number of draws varies with the optional parts. Names can repeat between
// people, so they cannot serve as keys. The longest result of the present lists has 41 characters,
// below the cut at 50.
QString personName(Rng& rng) {
    QString name = pickFrom(rng, firstNames());
    if (rng.chance(5)) name += QStringLiteral(" \"%1\"").arg(pickFrom(rng, nicknames()));
    if (rng.chance(300)) name += rng.chance(500) ? QStringLiteral(" da") : QStringLiteral(" de");
    name += u' ' + pickFrom(rng, lastNames());
    name += u' ' + pickFrom(rng, lastNames());
    return name.left(50);
}

// Index 16 is the first past the list and gives "Setor 17". Unlike the branch numbers, this one is
// not zero-filled.
QString costCentreName(int index) {
    if (index < costCentres().size()) return costCentres()[index];
    return QStringLiteral("Setor %1").arg(index + 1);
}

} // namespace sdx::db::demo
