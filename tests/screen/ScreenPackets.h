#pragma once
// The getArquivo packets of the screen's tests, as JSON text; no screen needed to make them.

#include <string>

namespace sdxtest {

// A data packet with the analytic (or summary) fields and `rows` rows of one sale each.
std::string analyticPacket(int rows);
std::string summaryPacket(int rows);

} // namespace sdxtest
