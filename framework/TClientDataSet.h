#pragma once
// A data set loaded from a data packet sent by the application server.

#include "framework/DataSet.h"
#include "framework/ServerResult.h"

namespace sdx {

class TClientDataSet : public TDataSet {
public:
    // Replaces the whole content by the packet's and opens the data set, ordered by
    // IndexFieldNames. Raises Error when the packet is malformed; the data set is then
    // closed and empty.
    void SetData(const TServerPayload& packet) { packet.DecodeInto(*this); }

    // Makes `fresh` empty, with this data set's name, index, row observer and declared
    // fields.
    void PrepareFresh(TClientDataSet& fresh) const {
        fresh.clearForLoad();
        fresh.Name = Name;
        fresh.RowObserver = RowObserver;
        if (fresh.declaredFieldCount() == 0) {
            for (std::size_t i = 0; i < declaredFieldCount(); ++i) {
                const TField& f = *Fields()[i];
                TField& copy = fresh.AddField(f.FieldName, f.DataType, f.Size);
                copy.DisplayLabel = f.DisplayLabel;
                copy.DisplayWidth = f.DisplayWidth;
                copy.Visible = f.Visible;
                copy.EditMask = f.EditMask;
                copy.OnGetText = f.OnGetText;
            }
            fresh.markDeclaredFields();
        }
        fresh.SetIndexFieldNames(IndexFieldNames());
    }

    // Takes the content of a data set made by PrepareFresh and filled; cannot fail.
    void TakeData(TClientDataSet& fresh) { takeContent(fresh); }
};

} // namespace sdx
