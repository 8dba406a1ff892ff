// Whether a curve parameter lies at one of the curve's ends.
#include "topology/classification/vertex_parameter.h"

#include <cmath>

#include "curve/records/curve_records.h"
#include "core/tolerance.h"
#include "object/topology/tedge_accessors.h"

extern "C" {

int ks_at_V_edge(double t, ks_curve *crv)
{
    double dom[2];
    if (!crv || !std::isfinite(t) || ks_dom_def_crv(crv, dom) != 0)
        return 2;
    if (t <= dom[0] + KS_tol_knot)
        return -1;
    if (t >= dom[1] - KS_tol_knot)
        return 1;
    return 0;
}

int ks_at_V_tedge(double t, ks_tedge *te)
{
    if (!te)
        return 2;
    ks_curve *c = ks_edge_of_te(te);
    return ks_at_V_edge(t, c ? c : te->pedge);
}

} // extern "C"
