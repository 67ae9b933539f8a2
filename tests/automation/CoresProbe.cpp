// Prints the worker count of a conversion with default options, for the test that runs it
// under taskset.

#include "automation/XlsxConverter.h"

#include <cstdio>

int main() {
    std::printf("%u\n", sdx::automation::conversionWorkers({}));
    return 0;
}
