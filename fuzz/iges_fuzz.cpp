// libFuzzer target: arbitrary bytes as an IGES file.  The reader must refuse
// or read them without a crash, a hang, a leak or undefined behaviour, and
// what it hands out must be what it promises.
#include <cstdio>
#include <cstdlib>

#include "iges_input.h"
#include "object/model/startup.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    ks_init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const IgesInputOutcome r = iges_read_bytes(data, size);
    if (!r.broken.empty()) {
        std::fprintf(stderr, "IGES read answered %d: %s\n", r.code, r.broken.c_str());
        std::abort();
    }
    return 0;
}
