// Matching a 3-D curve parameter of a trimming edge with its parameter-space
// curve.  The matching needs the closest-point searches on surfaces, which
// this build does not carry; callers are told so and keep their own value.
#include "mapping/pedge_parameter.h"

extern "C" int rma_pedge_t_at_edge_t(struct ks_tedge *, double, double *, double *)
{
    return -1;
}
