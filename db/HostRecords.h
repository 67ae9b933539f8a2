#pragma once

#include <QString>
#include <optional>

namespace sdx::db {

// One row of each host table, as the writer takes it. Codes are zero-filled digit texts of
// their table's width (the schema refuses any other). Money and quantities are integers in
// fixed units: thousandths for quantities and unit values, cents for totals.

struct Branch {
    QString code; // CDFILIAL, 4
    QString name; // NMFILIAL, up to 30
};

struct Client {
    QString code;                     // CDCLIENTE, 6
    QString registration;             // NRINSJURCLIE: CNPJ (14) or CPF (11), bare digits
    QString legalName;                // NMRAZSOCCLIE, up to 50
    std::optional<QString> tradeName; // NMFANTCLIE, up to 50
    QString personType;               // IDTPIJURCLIE: "J" company, "F" person
};

struct ClientBranch {
    QString client; // CDCLIENTE
    QString branch; // CDFILIAL
};

struct CostCentre {
    QString client; // CDCLIENTE
    QString code;   // CDCCUSCLIE, 6
    QString name;   // NMCCUSCLIE, up to 40
};

struct Product {
    QString code;     // CDPRODUTO, 6
    QString treeCode; // CDARVPROD, bare digits of the picture "99.99.999": "01", "0102", "0102003"
    QString name;     // NMPRODUTO, up to 50
    int level = 3;    // CDNVPRODUTO, 1..3
};

struct Budget {
    QString code; // CDVERBA, 3
    QString name; // NMVERBA, up to 40
};

struct Place {
    QString code; // CDLOCAL, 3
    QString name; // NMLOCAL, up to 40
};

struct Consumer {
    QString code;                          // CDCONSUMIDOR, 8, unique over all clients
    QString client;                        // CDCLIENTE
    QString costCentre;                    // CDCCUSCLIE of that client
    std::optional<QString> identification; // CDIDCONSUMID, up to 21
    QString name;                          // NMCONSUMIDOR, up to 50
    QString type;                          // CDTIPOCONS, 2
};

struct Sale {
    QString branch;      // CDFILIAL
    QString till;        // CDCAIXA, 3
    QString receipt;     // NRCUPOM, 9
    QString receiptType; // CDTIPORECE, 3
    QString dateTime;    // DTVENDA as "YYYY-MM-DD HH:MM:SS"
    QString consumer;    // CDCONSUMIDOR
    QString budget;      // CDVERBA
    QString place;       // CDLOCAL
};

struct SaleLine {
    QString branch; // CDFILIAL, CDCAIXA, NRCUPOM of its sale
    QString till;
    QString receipt;
    int sequence = 1;          // NRSEQITEM, from 1 within the receipt
    QString product;           // CDPRODUTO
    qint64 quantityMilli = 0;  // QTVENDIDA; negative on a cancelled line
    qint64 unitValueMilli = 0; // VRUNIT
    qint64 totalCents = 0;     // VRTOTAL
};

// The total of a line in cents: quantity times unit value, rounded half away from zero.
qint64 lineTotalCents(qint64 quantityMilli, qint64 unitValueMilli);

// An integer in fixed units as a decimal text: fixedText(-1500, 3) is "-1.500".
QString fixedText(qint64 units, int scale);

} // namespace sdx::db
