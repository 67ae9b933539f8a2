#pragma once
// Decoding of a data packet ({"fields":[{name,type,size}],"rows":[[...]]}) into a data set.

#include <QString>

#include <simdjson.h>

#include <vector>

namespace sdx {

class RowBatchObserver;
class TDataSet;
class TField;

// Replaces the data set's whole content by the packet's. Fields the data set declared keep
// their settings and must be present in the packet; the packet's other fields are added.
// Raises Error naming what is wrong; the data set is then left closed and empty.
void decodeDataPacket(simdjson::ondemand::value& packet, TDataSet& ds);

// Loads a packet piece by piece, for a packet read while it still arrives: its fields, then
// its rows in any number of batches, then the end. Every step raises Error naming what is
// wrong and leaves the data set closed and empty; the loader is then spent. The data set's
// RowObserver, if any, hears of the load's start, of the fields and of every batch decoded.
class PacketLoader {
public:
    explicit PacketLoader(TDataSet& ds); // empties the data set
    // Empties the data set again for another packet, keeping the parser's memory: for many
    // small packets in a row.
    void reload();
    // The packet's "fields" array, as JSON text padded for simdjson.
    void fields(simdjson::padded_string_view json);
    // Rows as the JSON text of an array of rows ("[[...],[...]]"), padded for simdjson.
    void rows(simdjson::padded_string_view json);
    // Ends the load: applies the index and opens the data set.
    void finish();
    bool hasFields() const { return hasFields_; }
    std::size_t rowCount() const { return rows_; }

private:
    template <typename Step> void guarded(Step&& step);

    TDataSet& ds_;
    RowBatchObserver* observer_;
    simdjson::ondemand::parser parser_;
    std::vector<TField*> columns_;
    bool hasFields_ = false;
    std::size_t rows_ = 0;
};

// What a JSON reading error means, in the user's words (simdjson's own texts are English).
QString jsonErrorText(simdjson::error_code error);

} // namespace sdx
