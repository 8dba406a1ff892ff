// Benchmark main: starts the kernel once, then runs every registered benchmark.
#include <benchmark/benchmark.h>

#include "object/model/startup.h"

int main(int argc, char **argv)
{
    ks_init();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
