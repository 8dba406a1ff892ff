// The turn at a vertex (not available in this build).
#include "boolean/vertex_turn.h"

extern "C" {

int ks_turn_at_V(const double *, int, double, ks_curve *, int, double, ks_curve *, double *,
                 double *, int *code)
{
    if (code)
        *code = 1;
    return 99;
}

} // extern "C"
