// Orientation edits of faces and shells: the trimming data follows the
// surface when its parameters are exchanged or mirrored.
#include "boolean/records/orientation_edits.h"

#include <cmath>

#include "topology/classification/edge_continuity.h"
#include "boolean/face_face/edge_reparametrisation.h"
#include "curve/editing/curve_merge.h"
#include "object/curve/curve_record.h"
#include "object/model/derived_data.h"
#include "object/parametric/parametric.h"
#include "object/point/box.h"
#include "object/point/box_validity.h"
#include "object/surface/surface_record.h"
#include "object/topology/topology_ring_internal.h"
#include "surface/editing/surface_orientation.h"
#include "object/topology/tedge_accessors.h"

namespace {

// How the parameter-plane coordinates of the trimming data change.
struct UvMap {
    int axis;   // -1 exchange u and v; 0 or 1 mirror that coordinate
    double sum; // lo + hi of the mirrored coordinate
};

void map_box(ks_mmbox *box, const UvMap &m)
{
#if defined(PNKS_EDITION_32)
    if (m.axis < 0) {
        ks_box_swap_uv(box); // leaves a stale box alone, as below
        return;
    }
#endif
    if (!ks_q_box_valid(box))
        return; // a stale box is recomputed when next asked for
    if (m.axis < 0) {
        double t = box->min[0];
        box->min[0] = box->min[1];
        box->min[1] = t;
        t = box->max[0];
        box->max[0] = box->max[1];
        box->max[1] = t;
    } else {
        const double lo = m.sum - box->max[m.axis], hi = m.sum - box->min[m.axis];
        box->min[m.axis] = lo;
        box->max[m.axis] = hi;
    }
}

void map_spline(ks_spline *bs, const UvMap &m)
{
    if (bs->dim < 2)
        return;
    for (ks_cnode *c = bs->node0; c && c->Pw; c = c->next) {
        double *P = c->Pw;
        if (m.axis < 0) {
            const double t = P[0];
            P[0] = P[1];
            P[1] = t;
        } else {
            // Weighted coordinates mirror about the weighted sum.
            const double w = bs->rat < 0 ? P[bs->dim] : 1.0;
            P[m.axis] = m.sum * w - P[m.axis];
        }
    }
    ks_sub_str_clr(&bs->sub);
    map_box(bs->box, m);
}

void map_curve(ks_curve *crv, const UvMap &m)
{
    if (!crv)
        return;
    ks::ring_each(crv->bs0, [&](ks_spline *bs) { map_spline(bs, m); });
    map_box(crv->box, m);
}

// Reverses the loop (next and prev exchanged, the former last edge first)
// and every p-curve: an edge with a 3-D curve keeps its p-curve on the
// curve's parameters, negated, and has its reversal flag toggled; one
// without keeps its p-curve's domain.  With map given, the p-curves'
// coordinates and the boxes follow it.
void reverse_loop(ks_boundary *bnd, const UvMap *map)
{
    bool closed = false;
    const long long count = ks::ring_members(bnd->te0, &closed);
    if (count <= 0)
        return;
    ks_tedge *last = bnd->te0->prev;
    ks_tedge *te = bnd->te0;
    for (long long i = 0; i < count && te; ++i) {
        ks_tedge *next = te->next;
        if (!closed && i == count - 1)
            last = te;
        te->next = te->prev;
        te->prev = next;
        if (te->pedge) {
            if (ks_edge_of_te(te)) {
                ks_crv_rev_dir(te->pedge);
                te->revedge = te->revedge == 1 ? 0 : 1;
            } else {
                ks_crv_dir_rev(te->pedge);
            }
            if (map)
                map_curve(te->pedge, *map);
        }
        te = next;
    }
    if (last)
        bnd->te0 = last;
    if (map)
        map_box(bnd->box, *map);
}

void map_face_loops(ks_face *face, const UvMap &map)
{
    ks::ring_each(face->ob, [&](ks_boundary *bnd) { reverse_loop(bnd, &map); });
}

} // namespace

extern "C" void ks_sh_flipnrm(ks_shell *shell)
{
    if (!shell || !shell->face0)
        return;
    ks::ring_each(shell->face0, [](ks_face *f) { f->flipnorm = f->flipnorm ? 0 : 1; });
    if (shell->outer == 1 || shell->outer == -1)
        shell->outer = -shell->outer;
}

extern "C" void ks_sh_no_flipnrm(ks_shell *shell)
{
    if (!shell || !shell->face0)
        return;
    ks::ring_each(shell->face0, [](ks_face *f) {
        if (f->flipnorm && f->srf) {
            ks_face_trns(f);
            f->flipnorm = 0;
        }
    });
}

extern "C" int ks_face_trns(ks_face *face)
{
    if (!face || !face->srf)
        return 1;
    ks_srf_trns(face->srf);
    map_face_loops(face, UvMap{-1, 0.0});
    ks_reset_face_gcon(face, 0);
    int err = 0;
    ks_face_re_par(face, &err);
    return err ? -1 : 0;
}

extern "C" int ks_face_transpose_u_and_v(ks_face *face, int with_surface)
{
    if (!face || !face->srf)
        return 1;
    map_face_loops(face, UvMap{-1, 0.0});
    face->flipnorm = face->flipnorm ? 0 : 1;
    if (with_surface)
        ks_srf_trns(face->srf);
    return 0;
}

extern "C" int ks_face_dir_rev_u_or_v(ks_face *face, int dir, int with_surface)
{
    if (!face || !face->srf || (dir != 0 && dir != 1))
        return 1;
    double dom[4];
    if (ks_domain(face->srf, dom) != 0)
        return 1;
    const double lo = dom[dir], hi = dom[dir + 2];
    if (!std::isfinite(lo + hi))
        return 1;
    map_face_loops(face, UvMap{dir, lo + hi});
    face->flipnorm = face->flipnorm ? 0 : 1;
    if (with_surface) {
        if (dir == 0) {
            ks_srf_rev_dir_u(face->srf);
            ks_srf_chv_lnu(face->srf, lo, hi);
        } else {
            ks_srf_rev_dir_v(face->srf);
            ks_srf_chv_lnv(face->srf, lo, hi);
        }
    }
    return 0;
}

extern "C" int ks_bnd_dir_rev(ks_boundary *bnd)
{
    if (!bnd)
        return 1;
    reverse_loop(bnd, nullptr);
    bnd->btype = bnd->btype == 1 ? 0 : 1;
    return 0;
}
