#pragma once

#include <QString>
#include <vector>

namespace sdx::db::demo {

// What the demo's restaurants sell and when: the product tree (groups, subgroups, items),
// the consumption budgets, the places and the meals that tie them together.

struct CatalogueItem {
    QString name;
    int priceCents = 0;
    bool byWeight = false; // sold per kilogram: quantity with three decimals
};

struct CatalogueSubgroup {
    QString name;
    std::vector<CatalogueItem> items;
};

struct CatalogueGroup {
    QString name;
    std::vector<CatalogueSubgroup> subgroups;
};

const std::vector<CatalogueGroup>& catalogue();

// Suffixes that make further products out of an item when more products are asked for
// than the catalogue names ("Suco de Laranja Grande").
const std::vector<QString>& productVariants();

struct NamedCode {
    QString code;
    QString name;
};

const std::vector<NamedCode>& budgets(); // VERBACONSUMO
const std::vector<NamedCode>& places();  // LOCALCONSUMO

struct Meal {
    int budget = 0;              // index into budgets()
    int startMinute = 0;         // of the day, inclusive
    int endMinute = 0;           // exclusive
    int weight = 0;              // how often
    std::vector<int> mainGroups; // indexes into catalogue(): the receipt's first line
    std::vector<int> sideGroups; // the other lines
};

const std::vector<Meal>& meals();

} // namespace sdx::db::demo
