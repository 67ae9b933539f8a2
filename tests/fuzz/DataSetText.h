#pragma once
// A data set as text, for the harnesses that compare two ways of loading the same packet:
// every field with its type, then every value in index order.

#include "framework/DataSet.h"

#include <string>

namespace sdx::fuzz {

inline std::string dataSetText(TDataSet& ds) {
    std::string out;
    for (const auto& f : ds.Fields())
        out += f->FieldName.toStdString() + ":" + std::to_string(int(f->DataType)) + "|";
    out += "\n";
    for (ds.First(); !ds.Eof(); ds.Next()) {
        for (const auto& f : ds.Fields())
            out += (f->IsNull() ? std::string("<null>") : f->AsString().toStdString()) + "|";
        out += "\n";
    }
    return out;
}

} // namespace sdx::fuzz
