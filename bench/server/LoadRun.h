#pragma once

#include <QStringList>

namespace sdx::bench {

struct LoadResult {
    int clients = 0;
    int callsPerClient = 0;
    double seconds = 0;
    double callsPerSecond = 0;
    double medianMs = 0;
    double p99Ms = 0;
    double maxMs = 0;
    int errors = 0;
};

// Many clients at once, each on its own connection and thread, each making a mix of calls
// in turn: getVerbaConsumo, getLocalConsumo, getConsumidor (all), and a small getArquivo
// (one consumer, one month). consumerKeys gives each client its consumer.
LoadResult runLoad(quint16 port, int clients, int callsPerClient, const QStringList& consumerKeys);

} // namespace sdx::bench
