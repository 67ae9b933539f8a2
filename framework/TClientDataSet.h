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

    // Decodes `packet` into `fresh`, made empty beforehand with this data set's name, index
    // and declared fields (names, types, sizes, display settings), so that a failure leaves
    // this data set as it was. Raises Error when the packet is malformed.
    void DecodeFresh(const TServerPayload& packet, TClientDataSet& fresh) const {
        PrepareFresh(fresh);
        fresh.SetData(packet);
    }

    // Makes `fresh` empty, with this data set's name, index and declared fields.
    void PrepareFresh(TClientDataSet& fresh) const {
        fresh.clearForLoad();
        fresh.Name = Name;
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

    // Takes the content of a data set filled by DecodeFresh; cannot fail.
    void TakeData(TClientDataSet& fresh) { takeContent(fresh); }
};

// Loads two packets into two data sets, or neither: both are decoded into fresh data sets
// first, and only when both succeeded do they replace the two contents. Raises the first
// packet's Error, else the second's; then both data sets keep what they held.
inline void SetDataOfBoth(TClientDataSet& first, const TServerPayload& firstPacket,
                          TClientDataSet& second, const TServerPayload& secondPacket) {
    TClientDataSet freshFirst, freshSecond;
    first.DecodeFresh(firstPacket, freshFirst);
    second.DecodeFresh(secondPacket, freshSecond);
    first.TakeData(freshFirst);
    second.TakeData(freshSecond);
}

} // namespace sdx
