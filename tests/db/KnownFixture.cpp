/*
 * Fills an empty database with a fixed set of hand-picked rows, whose codes, times and amounts
 * tests can rely on exactly. The schema comes first, then master data, then sales and their lines,
 * and one commit ends the run. Rows refer to each other by code, so a code changed in one place
 * must be changed wherever it is used.
 */
#include "KnownFixture.h"

#include "db/HostWriter.h"
#include "db/Registration.h"
#include "db/Schema.h"

namespace sdx::fixture {

using namespace sdx::db;

void writeKnownFixture(QSqlDatabase& db) {
    createSchema(db);
    HostWriter w(db);
    // Rows are added parents first: a row that names a branch, client, cost centre or product
    // comes after the row that defines it.
    w.add(Branch{"0001", "São Paulo - Paulista"});
    w.add(Branch{"0002", "Rio de Janeiro"});

    w.add(Client{"000001", "11222333000181", "Construtora Horizonte Ltda",
                 QStringLiteral("Horizonte"), "J"});
    // Twelve digits go in; the helper supplies the two check digits that complete a 14-digit CNPJ.
    // The quotes in the name exercise escaping.
    w.add(Client{"000002", cnpjWithCheckDigits(u"459974180001"), "Restaurante \"Bom Gosto\" Ltda",
                 QStringLiteral("Restaurante \"Bom Gosto\""), "J"});
    // A person (F) has an 11-digit CPF instead of a CNPJ, and this one has no trade name.
    w.add(Client{"000003", "52998224725", "Maria da Conceição", std::nullopt, "F"});
    w.add(Client{"000004", "11444777000161", "Café; Bar Central Ltda", QStringLiteral("Café; Bar"),
                 "J"});
    w.add(ClientBranch{"000001", "0001"});
    w.add(ClientBranch{"000002", "0001"});
    w.add(ClientBranch{"000002", "0002"});
    w.add(ClientBranch{"000003", "0002"});
    w.add(ClientBranch{"000004", "0001"});

    w.add(CostCentre{"000001", "000001", "Administração"});
    w.add(CostCentre{"000001", "000002", "Produção"});
    w.add(CostCentre{"000002", "000001", "Cozinha"});
    w.add(CostCentre{"000003", "000001", "Pessoal"});
    w.add(CostCentre{"000004", "000001", "Salão"});

    // The second and third fields together pick a cost centre, whose code is unique only within
    // its client: 000001 exists under all four. The fourth field is optional, and consumer 3 puts
    // a backslash and a tab in it.
    w.add(Consumer{"00000001", "000001", "000001", QStringLiteral("MAT-1"), "Ana Souza", "01"});
    w.add(Consumer{"00000002", "000001", "000002", std::nullopt, "Bruno Lima", "02"});
    w.add(Consumer{"00000003", "000002", "000001", QStringLiteral("X\\Y\t1"),
                   "José \"Zé\" Conceição", "01"});
    w.add(Consumer{"00000004", "000003", "000001", QStringLiteral("52998224725"), "Álvaro Peçanha",
                   "01"});
    w.add(Consumer{"00000005", "000004", "000001", QStringLiteral("MAT-5"), "Carla; Dias", "03"});

    w.add(Budget{"001", "Café da Manhã"});
    w.add(Budget{"002", "Almoço"});
    w.add(Budget{"003", "Jantar"});
    w.add(Place{"001", "Refeitório Central"});
    w.add(Place{"002", "Lanchonete"});

    // A tree code extends its parent's: 01 is the group, 0101 the subgroup and 0101001 a product.
    // The last field is the level, and sales lines use level 3 only.
    w.add(Product{"000001", "01", "Refeições", 1});
    w.add(Product{"000002", "0101", "Pratos", 2});
    w.add(Product{"000003", "0101001", "Prato Feito", 3});
    w.add(Product{"000004", "0101002", "Açaí 500ml", 3});
    w.add(Product{"000005", "0101003", "Refeição por Quilo", 3});

    struct S {
        const char* branch;
        const char* till;
        const char* receipt;
        const char* time;
        const char* consumer;
        const char* budget;
        const char* place;
    };
    // Receipt numbers repeat across tills and branches, so a sale is identified by branch, till
    // and receipt together. Two sales share 12:31:07, which leaves their order to something other
    // than time.
    const S sales[] = {
        {"0001", "001", "000000001", "2024-02-29 23:59:59", "00000001", "003", "001"},
        {"0001", "001", "000000002", "2024-03-01 00:00:00", "00000001", "001", "001"},
        {"0001", "002", "000000001", "2024-03-05 12:31:07", "00000002", "002", "002"},
        {"0001", "001", "000000003", "2024-03-05 12:31:07", "00000003", "002", "001"},
        {"0001", "001", "000000004", "2024-03-15 19:00:00", "00000005", "003", "002"},
        {"0001", "001", "000000005", "2024-03-31 23:59:59", "00000001", "002", "001"},
        {"0001", "001", "000000006", "2024-04-01 00:00:00", "00000001", "002", "001"},
        {"0002", "001", "000000001", "2024-03-10 12:00:00", "00000004", "002", "001"},
        {"0002", "001", "000000002", "2024-03-10 12:05:00", "00000003", "002", "001"},
    };
    for (const S& s : sales)
        w.add(Sale{s.branch, s.till, s.receipt, "001", s.time, s.consumer, s.budget, s.place});

    struct L {
        const char* branch;
        const char* till;
        const char* receipt;
        int sequence;
        const char* product;
        qint64 quantity; // thousandths
        qint64 unit;     // thousandths
    };
    // Quantity times unit value is in millionths, so dividing by 10000 gives cents: 452 * 69900 =
    // 31594800, or 3159.48, stored as 3159. The halves round away from zero: 1000 * 4125 gives
    // 412.5, hence 413. Receipt 3 sums to 2290 - 2290 + 413 = 413 cents.
    const L lines[] = {
        {"0001", "001", "000000001", 1, "000003", 1000, 22900},
        {"0001", "001", "000000002", 1, "000004", 2000, 14900},
        {"0001", "001", "000000002", 2, "000003", 1000, 22900},
        {"0001", "002", "000000001", 1, "000005", 452, 69900}, // 31.5948 -> 31.59
        {"0001", "001", "000000003", 1, "000003", 1000, 22900},
        {"0001", "001", "000000003", 2, "000003", -1000, 22900}, // cancelled
        {"0001", "001", "000000003", 3, "000004", 1000, 4125},   // 4.125 -> 4.13
        {"0001", "001", "000000004", 1, "000004", 3000, 14900},
        {"0001", "001", "000000005", 1, "000003", 1000, 125}, // 0.125 -> 0.13
        {"0001", "001", "000000006", 1, "000003", 1000, 22900},
        {"0002", "001", "000000001", 1, "000003", 1000, 22900},
        {"0002", "001", "000000002", 1, "000004", 1000, 14900},
    };
    // The total is computed from the same quantity and unit that are stored, so the three cannot
    // disagree when a row of the table is edited.
    for (const L& l : lines)
        w.add(SaleLine{l.branch, l.till, l.receipt, l.sequence, l.product, l.quantity, l.unit,
                       lineTotalCents(l.quantity, l.unit)});
    // Comes after the last add, so it covers the whole set.
    w.commit();
}

} // namespace sdx::fixture
