/*
 * Holds the fixed tables from which the demo data is generated: a product tree with prices, name
 * suffixes, budgets, places and meals. Each accessor builds its table on the first call and then
 * returns a reference to that same constant object, so callers may keep the reference. The tables
 * point at one another by position: a meal names its budget and its product groups by index, not
 * by code. Reordering or removing a budget or a top-level group therefore means renumbering
 * meals() as well.
 */
#include "db/DemoCatalogue.h"

namespace sdx::db::demo {

namespace {

// Reads the name as UTF-8 bytes, so the accented literals rely on UTF-8 source text. The price is
// in cents: 2290 stands for 22.90.
CatalogueItem item(const char* name, int priceCents, bool byWeight = false) {
    return {QString::fromUtf8(name), priceCents, byWeight};
}

} // namespace

// Each subgroup needs at least one item, because writeProducts() divides by the item count. The
// number of subgroups also caps the leaves: twelve here allow 12 * 999 = 11988.
const std::vector<CatalogueGroup>& catalogue() {
    static const std::vector<CatalogueGroup> groups = {
        {QStringLiteral("Refeições"),
         {{QStringLiteral("Pratos Executivos"),
           {item("Prato Feito", 2290), item("Executivo de Frango", 2590),
            item("Executivo de Carne", 2990), item("Feijoada Completa", 3490),
            item("Moqueca de Peixe", 3890), item("Escondidinho de Carne-Seca", 2790),
            item("Strogonoff de Frango", 2490), item("Baião de Dois", 2390)}},
          {QStringLiteral("Self-Service"),
           {item("Refeição por Quilo", 6990, true), item("Churrasco por Quilo", 8990, true),
            item("Saladas por Quilo", 4990, true)}},
          {QStringLiteral("Guarnições"),
           {item("Arroz e Feijão", 890), item("Farofa da Casa", 590), item("Purê de Batata", 790),
            item("Vinagrete", 490)}}}},
        {QStringLiteral("Bebidas"),
         {{QStringLiteral("Sucos"),
           {item("Suco de Laranja", 790), item("Suco de Caju", 690), item("Suco de Maracujá", 750),
            item("Suco de Acerola", 690), item("Água de Coco", 650)}},
          {QStringLiteral("Refrigerantes"),
           {item("Guaraná", 590), item("Refrigerante de Cola", 590),
            item("Refrigerante \"Zero\"", 620)}},
          {QStringLiteral("Águas"), {item("Água Mineral", 350), item("Água com Gás", 400)}}}},
        {QStringLiteral("Cafeteria"),
         {{QStringLiteral("Cafés"),
           {item("Café Expresso", 450), item("Café com Leite", 550), item("Cappuccino", 790),
            item("Pingado", 400)}},
          {QStringLiteral("Padaria"),
           {item("Pão na Chapa", 650), item("Pão de Queijo", 450), item("Misto Quente", 990),
            item("Bolo de Fubá", 690), item("Tapioca de Coco", 890)}}}},
        {QStringLiteral("Sobremesas"),
         {{QStringLiteral("Doces"),
           {item("Pudim de Leite", 790), item("Brigadeiro", 350), item("Quindim", 590),
            item("Mousse de Maracujá", 690), item("Açaí na Tigela", 1490)}},
          {QStringLiteral("Frutas"),
           {item("Salada de Frutas", 790), item("Banana", 150), item("Maçã", 250),
            item("Mamão Papaia", 450)}}}},
        {QStringLiteral("Lanches"),
         {{QStringLiteral("Sanduíches"),
           {item("X-Salada", 1690), item("X-Tudo", 2290), item("Bauru", 1590),
            item("Sanduíche Natural", 1290)}},
          {QStringLiteral("Salgados"),
           {item("Coxinha", 690), item("Pastel de Carne", 790), item("Esfiha de Frango", 590),
            item("Empada de Palmito", 750)}}}},
    };
    return groups;
}

// The first suffix is empty, so the first round over the items keeps their plain names. The others
// bring their own leading space because they are appended as they are.
const std::vector<QString>& productVariants() {
    static const std::vector<QString> variants = {
        QString(),
        QStringLiteral(" Grande"),
        QStringLiteral(" Pequeno"),
        QStringLiteral(" Especial"),
        QStringLiteral(" da Casa"),
        QStringLiteral(" Light"),
        QStringLiteral(" Tradicional"),
        QStringLiteral(" Integral"),
        QStringLiteral(" Duplo"),
        QStringLiteral(" Kids"),
    };
    return variants;
}

const std::vector<NamedCode>& budgets() {
    static const std::vector<NamedCode> list = {
        {QStringLiteral("001"), QStringLiteral("Café da Manhã")},
        {QStringLiteral("002"), QStringLiteral("Almoço")},
        {QStringLiteral("003"), QStringLiteral("Lanche da Tarde")},
        {QStringLiteral("004"), QStringLiteral("Jantar")},
        {QStringLiteral("005"), QStringLiteral("Ceia")},
        {QStringLiteral("006"), QStringLiteral("Coffee Break; Reuniões")},
    };
    return list;
}

// drawReceipts() holds five weights, one per place in this order; a place added or removed needs
// the same change there.
const std::vector<NamedCode>& places() {
    static const std::vector<NamedCode> list = {
        {QStringLiteral("001"), QStringLiteral("Refeitório Central")},
        {QStringLiteral("002"), QStringLiteral("Refeitório Anexo")},
        {QStringLiteral("003"), QStringLiteral("Lanchonete")},
        {QStringLiteral("004"), QStringLiteral("Cafeteria do Térreo")},
        {QStringLiteral("005"), QStringLiteral("Quiosque \"Praça\"")},
    };
    return list;
}

// The weights add up to 100, so each reads as a percentage. The last meal ends at 24 * 60 = 1440,
// exclusive: its latest minute is 1439 and no sale spills into the next day.
const std::vector<Meal>& meals() {
    // Groups: 0 Refeições, 1 Bebidas, 2 Cafeteria, 3 Sobremesas, 4 Lanches.
    static const std::vector<Meal> list = {
        {0, 6 * 60, 9 * 60 + 30, 20, {2}, {1, 2, 3}},
        {5, 9 * 60 + 30, 10 * 60 + 30, 3, {2, 4}, {1, 2}},
        {1, 11 * 60, 14 * 60 + 30, 45, {0}, {0, 1, 3}},
        {2, 15 * 60, 17 * 60 + 30, 12, {4, 2}, {1, 3}},
        {3, 18 * 60, 21 * 60 + 30, 15, {0}, {0, 1, 3}},
        {4, 23 * 60, 24 * 60, 5, {4, 0}, {1}},
    };
    return list;
}

} // namespace sdx::db::demo
