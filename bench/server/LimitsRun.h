#pragma once

#include "BenchSupport.h"

namespace sdx::bench {

struct LimitsResult {
    int clients = 0;       // as many as the server's workers
    double starvedMs = -1; // a new client's getVerbaConsumo among non-reading clients; -1: none
    double longKeyMs = -1; // the same among clients sending one 1 MB product key
    double stalledKiBPerConnection = 0; // the server's memory per non-reading connection
    double quietMedianMs = 0;           // getVerbaConsumo alone
    double parsingMedianMs = 0; // the same while 8 clients send 0.9 MB requests that fail late
};

// Two hostile cases, each with as many clients as the server has workers, then a new client
// timed (up to timeoutMs): clients that send three getArquivo of the whole data set and read
// nothing; clients that send getArquivo with one product key of about 1 MB. Then the median
// of a client's getVerbaConsumo alone and while 8 clients keep sending requests of 0.9 MB
// (50 000 consumer keys) whose last argument is wrong.
LimitsResult runLimits(const QString& program, const BenchData& data, int workers, int timeoutMs);

} // namespace sdx::bench
