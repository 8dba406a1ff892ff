// Edge parametrisations of a face brought into one normal form: 3-D curves
// start at 0 and every p-curve lies on [0, L] or, for a reversed edge, on
// [-L, 0].
#include "boolean/face_face/edge_reparametrisation.h"

#include <cmath>

#include "curve/editing/curve_edit.h"
#include "curve/editing/curve_merge.h"
#include "curve/records/curve_records.h"
#include "object/curve/curve_record.h"
#include "object/topology/topology_ring_internal.h"
#include "topology/records/face_settings.h"
#include "object/topology/tedge_accessors.h"

namespace {

// Shifts the p-curve of te onto [0, L] or [-L, 0] by its reversal flag.
void normalise_pedge(ks_tedge *te)
{
    double dom[2];
    if (!te || !te->pedge || ks_dom_def_crv(te->pedge, dom) != 0)
        return;
    const double L = dom[1] - dom[0];
    if (!std::isfinite(L))
        return;
    ks_crv_re_par(te->revedge == 1 ? -L : 0.0, te->pedge);
}

} // namespace

extern "C" void ks_face_re_par(ks_face *face, int *err)
{
    int local = 0;
    if (!err)
        err = &local;
    *err = 0;
    if (!face)
        return;
    ks_set_face_mono(face, err);
    if (*err)
        return;
    ks::ring_each(face->ob, [](ks_boundary *bnd) {
        ks::ring_each(bnd->te0, [](ks_tedge *te) {
            ks_curve *crv = ks_edge_of_te(te);
            if (!crv)
                return;
            if (te->revedge == 1 && !te->twin && te->edge) {
                ks_crv_rev_dir(te->edge);
                te->revedge = 0;
            }
            ks_crv_re_par(0.0, crv);
            normalise_pedge(te);
            if (te->twin && te->twin != te)
                normalise_pedge(te->twin);
        });
    });
}
