#include "topology/edits/face_shell_edits.h"

#include "object/model/class_registry.h"
#include "object/surface/surface_record.h"
#include "surface/knots/knot_insertion.h"
#include "topology/records/topology_builders.h"

namespace {

// Whether the knot at node is of full multiplicity m along the grid link
// (equal knots share one stored value, the outermost knot is not stored).
bool full_end(const ks_snode *node, ks_snode *ks_snode::*link, double *ks_snode::*knot, int m)
{
    int run = 1;
    for (const ks_snode *n = node; run < m && n->*link && (n->*link)->*knot == n->*knot; n = n->*link)
        ++run;
    return run >= m;
}

} // namespace

extern "C" ks_face *ks_face_srf(struct ks_surface *srf)
{
    if (!srf || ks_id_object(srf) != KS_SURFACE_ID || !srf->node0 || !srf->noden || !srf->node0->u ||
        !srf->node0->v || !srf->noden->u || !srf->noden->v)
        return nullptr;
    // The loop and the face are built first: clamping cannot be undone, so
    // the surface is touched only once nothing more can fail.  Clamping keeps
    // the shape and the domain, so the side curves are those of the clamped
    // surface.
    ks_boundary *bnd = ks_bld_srf_bnd(srf, 1);
    if (!bnd)
        return nullptr;
    ks_face *face = ks_bld_face(nullptr, nullptr, nullptr, srf, 0, 0, bnd);
    if (!face) {
        ks_db_bnd(&bnd);
        return nullptr;
    }
    const double u0 = *srf->node0->u, u1 = *srf->noden->u;
    const double v0 = *srf->node0->v, v1 = *srf->noden->v;
    if (!full_end(srf->node0, &ks_snode::uprev, &ks_snode::u, srf->mu) ||
        !full_end(srf->noden, &ks_snode::unext, &ks_snode::u, srf->mu))
        ks_srf_knmeu(u0, u1, srf);
    if (!full_end(srf->node0, &ks_snode::vprev, &ks_snode::v, srf->mv) ||
        !full_end(srf->noden, &ks_snode::vnext, &ks_snode::v, srf->mv))
        ks_srf_knmev(v0, v1, srf);
    if (srf->formu == 2)
        srf->formu = 1;
    if (srf->formv == 2)
        srf->formv = 1;
    return face;
}
