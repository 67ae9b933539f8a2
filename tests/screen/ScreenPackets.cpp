/*
 * Builds the packets by joining strings: packet() puts the field list of fieldsOf() before the
 * rows of rowOf(), passing both the same flag. Rows carry bare values matched to fields by
 * position, so the two functions must add the same columns in the same order: 21 for an analytic
 * packet, 14 for a summary.
 */
#include "ScreenPackets.h"

namespace sdxtest {

namespace {
const char* kTextFields[] = {"CDFILIAL",     "NMFILIAL",     "NRINSJURCLIE", "NMFANTCLIE",
                             "CDCONSUMIDOR", "CDIDCONSUMID", "NMCONSUMIDOR", "CDCCUSCLIE",
                             "NMCCUSCLIE",   "CDTIPOCONS"};
// Paired with kTextFields by index; the loop in fieldsOf() relies on ten entries in both.
const int kTextSizes[] = {4, 30, 20, 50, 21, 21, 50, 10, 40, 2};

std::string fieldsOf(bool analytic) {
    std::string f;
    auto add = [&f](const std::string& name, const char* type, int size) {
        if (!f.empty()) f += ",";
        f += "{\"name\":\"" + name + "\",\"type\":\"" + type + "\"";
        // Size 0 means the field has none, as for numbers and dates, and the key is left out.
        if (size) f += ",\"size\":" + std::to_string(size);
        f += "}";
    };
    for (int i = 0; i < 10; ++i) add(kTextFields[i], "string", kTextSizes[i]);
    if (analytic) {
        add("CDPRODUTO", "string", 10);
        add("NMPRODUTO", "string", 50);
    }
    add("NMVERBA", "string", 40);
    add("NMLOCAL", "string", 40);
    if (analytic) {
        add("CDCAIXA", "string", 3);
        add("CDTIPORECE", "string", 3);
        add("NRCUPOM", "string", 9);
    }
    add("QTVENDIDA", "number", 0);
    if (analytic) add("VRUNIT", "number", 0);
    add("VRTOTAL", "number", 0);
    if (analytic) add("DTVENDA", "datetime", 0);
    return f;
}

std::string rowOf(bool analytic, int i) {
    // Tells the rows apart: row 0 gives 00000010, row 1 gives 00000011.
    std::string consumer = "000000" + std::to_string(10 + i);
    std::string r =
        "[\"0001\",\"Filial São Paulo\",\"11222333000181\",\"Restaurante Bom Gosto\",\"" +
        consumer + "\",\"ID" + std::to_string(i) +
        "\",\"Maria da Conceição\",\"000001\",\"Administração\",\"01\"";
    if (analytic) r += ",\"000123\",\"Prato feito\"";
    r += ",\"Almoço\",\"Refeitório Central\"";
    if (analytic) r += ",\"001\",\"001\",\"000000123\"";
    r += analytic ? ",1,12.50,12.50,\"2024-03-05T12:31:07\"]" : ",20,250]";
    return r;
}

std::string packet(bool analytic, int rows) {
    std::string p = "{\"fields\":[" + fieldsOf(analytic) + "],\"rows\":[";
    // The comma precedes every row but the first, so zero rows give an empty array.
    for (int i = 0; i < rows; ++i) p += (i ? "," : "") + rowOf(analytic, i);
    return p + "]}";
}
} // namespace

std::string analyticPacket(int rows) { return packet(true, rows); }
std::string summaryPacket(int rows) { return packet(false, rows); }

} // namespace sdxtest
