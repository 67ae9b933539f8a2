#pragma once

#include "BenchSupport.h"

namespace sdx::bench {

struct LimitsResult {
    int clients = 0;       // as many as the server's workers
    double starvedMs = -1; // a new client's getVerbaConsumo among non-reading clients; -1: none
    double longKeyMs = -1; // the same among clients sending one 1 MB product key
    double stalledKiBPerConnection = 0; // the server's memory per non-reading connection
};

// Two hostile cases, each with as many clients as the server has workers, then a new client
// timed (up to timeoutMs): clients that send three getArquivo of the whole data set and read
// nothing; clients that send getArquivo with one product key of about 1 MB.
LimitsResult runLimits(const QString& program, const BenchData& data, int workers, int timeoutMs);

} // namespace sdx::bench
