#pragma once
// A data set loaded from a data packet sent by the application server.

#include "framework/DataSet.h"
#include "framework/ServerResult.h"

namespace sdx {

class TClientDataSet : public TDataSet {
public:
    // Replaces the whole content by the packet's and opens the data set, ordered by
    // IndexFieldNames. Raises Error when the packet is malformed.
    void SetData(const TServerPayload& packet) { packet.DecodeInto(*this); }
};

} // namespace sdx
