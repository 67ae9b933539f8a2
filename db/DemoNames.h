#pragma once

#include "db/Rng.h"

#include <QString>

namespace sdx::db::demo {

// Brazilian names for the demo data. Every text fits the width of the column it goes to;
// a few hold a semicolon or double quotes on purpose, since the return files and the
// JSON answers must carry such names unharmed.

// NMFILIAL (30) of the branch with the given index (from 0).
QString branchName(int index);

struct CompanyName {
    QString legal; // NMRAZSOCCLIE (50)
    QString trade; // NMFANTCLIE (50)
};

// The client with the given index (from 0); some indexes give the names with ";" and '"'.
CompanyName companyName(Rng& rng, int index);

// A person's full name (up to 50), with accents; one in about 200 carries a nickname in
// double quotes.
QString personName(Rng& rng);

// NMCCUSCLIE (40) of a client's cost centre with the given index (from 0).
QString costCentreName(int index);

} // namespace sdx::db::demo
