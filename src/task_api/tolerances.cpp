#include "task_api/tolerances.h"

namespace {

// Process-wide, like the kernel's tolerance globals; the task-level setters
// are the only writers.
double g_knot_tolerance = 1e-10;

} // namespace

extern "C" int KSI_getKnotTolerance(double *out)
{
    if (!out)
        return -1;
    *out = g_knot_tolerance;
    return 0;
}
