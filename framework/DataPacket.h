#pragma once
// Decoding of a data packet ({"fields":[{name,type,size}],"rows":[[...]]}) into a data set.

#include <QString>

#include <simdjson.h>

namespace sdx {

class TDataSet;

// Replaces the data set's whole content by the packet's. Fields the data set declared keep
// their settings and must be present in the packet; the packet's other fields are added.
// Raises Error naming what is wrong; the data set is then left closed and empty.
void decodeDataPacket(simdjson::ondemand::value& packet, TDataSet& ds);

// What a JSON reading error means, in the user's words (simdjson's own texts are English).
QString jsonErrorText(simdjson::error_code error);

} // namespace sdx
