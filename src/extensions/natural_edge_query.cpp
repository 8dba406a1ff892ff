/*
 * Tests a trimming edge in two stages: its side of the domain comes from ks_te_on_srf_e, then the
 * pcurve's box is measured along that side.
 */
#include "extensions/natural_edge_query.h"

#include "core/tolerance.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "topology/splitting/face_merging.h"

extern "C" int ks_q_te_nat(ks_tedge *te)
{
    if (!te || !te->owner || !te->owner->owner || !te->owner->owner->srf || !te->pedge)
        return -1;
    ks_surface *srf = te->owner->owner->srf;
    const int k = ks_te_on_srf_e(te, srf);
    if (k < 0)
        return k;
    double dom[4]; // umin, vmin, umax, vmax
    double lo[16], hi[16];
    const int dim = ks_dim(te->pedge);
    if (dim < 2 || dim > 16 || ks_domain(srf, dom) != 0 || ks_box_get(te->pedge, lo, hi) != 0)
        return -1;
    const double e = KS_tol_mach10;
    // Sides 0 and 2 run in u, sides 1 and 3 in v.
    const int c = (k == 0 || k == 2) ? 0 : 1;
    // dom holds both minima before both maxima, so c and c + 2 bound one parameter: side 1
    // compares lo[1] and hi[1] with vmin and vmax.
    const bool whole = lo[c] <= dom[c] + e && hi[c] >= dom[c + 2] - e;
    return whole ? k : -1;
}
