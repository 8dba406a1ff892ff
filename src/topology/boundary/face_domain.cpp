/*
 * Shrinks a face's surface to the uv box of its outer loop and changes the surface's parameter
 * range without losing the fit of the trimming edges. Both trimming functions start from
 * outer_box, which measures the loop afresh. ks_face_sub_trim goes on to ks_face_chv_ln, once for
 * u and once for v, when little of the surface is left. That function changes the surface first,
 * then walks the loops, mapping pedge points into the new range and matching pedge domains to
 * their 3-D curves. Cached boxes are dropped as geometry changes.
 */
#include "topology/boundary/face_domain.h"

#include <cmath>

#include "curve/editing/curve_edit.h"
#include "curve/forms/spline_reparam.h"
#include "eval/knot_vectors.h"
#include "eval/spline_knots.h"
#include "core/tolerance.h"
#include "object/curve/curve_record.h"
#include "object/model/generic.h"
#include "object/point/box.h"
#include "object/spline/spline_record.h"
#include "object/surface/surface_record.h"
#include "surface/editing/sub_surface.h"
#include "surface/editing/surface_orientation.h"
#include "object/topology/tedge_accessors.h"

namespace {

double knot_of(const ks_snode *n, int dir) { return dir == 0 ? *n->u : *n->v; }
const ks_snode *step(const ks_snode *n, int dir, bool forward)
{
    if (dir == 0)
        return forward ? n->unext : n->uprev;
    return forward ? n->vnext : n->vprev;
}

bool has_grid(const ks_surface *srf)
{
    return srf && srf->node0 && srf->noden && srf->node0->u && srf->node0->v && srf->noden->u &&
           srf->noden->v;
}

// The outer loop's uv box; false when there is none.
bool outer_box(ks_face *face, double *lo, double *hi)
{
    if (!face || !has_grid(face->srf) || !face->ob)
        return false;
    // A stored box could predate a change to the loop, so it is dropped to force a new
    // measurement. Boxes that are not finite or have low above high are refused, which leaves the
    // callers' surfaces untouched.
    ks_boxdel(face->ob);
    if (ks_box_get(face->ob, lo, hi) != 0)
        return false;
    return std::isfinite(lo[0]) && std::isfinite(lo[1]) && std::isfinite(hi[0]) &&
           std::isfinite(hi[1]) && lo[0] <= hi[0] && lo[1] <= hi[1];
}

// Reads the first and last grid nodes without checks, so has_grid must hold; outer_box has tested
// it for the caller.
void surface_range(const ks_surface *srf, double *lo, double *hi)
{
    lo[0] = *srf->node0->u;
    lo[1] = *srf->node0->v;
    hi[0] = *srf->noden->u;
    hi[1] = *srf->noden->v;
}

// Chord-length parametrisation of a 3-D curve in place, spline by spline
// from its first start; its new end in *e.
void chord_parametrise(ks_curve *c, double *f, double *e)
{
    ks_spline *bs = c->bs0;
    *f = *bs->node0->t;
    double h = *f;
    do {
        // Starting at 2 with chord lengths 3 and 5, the splines get [2, 5] and [5, 10], and *e
        // becomes 10. Each spline begins where the previous one ended.
        const double len = ks_d_chd_bs(bs);
        // A spline without length keeps its own parameter length, so the
        // knots stay rising.
        const double w = len > KS_tol_knot ? len : *bs->noden->t - *bs->node0->t;
        ks_bs_chv_ln(bs, h, h + w);
        h += w;
        bs = bs->next;
    } while (bs && bs != c->bs0);
    *e = h;
    ks_boxdel(c);
}

// Maps coordinate dir of every control point of the pedge.
void map_pedge_points(ks_curve *pe, int dir, double d, double c, double a, double b)
{
    // Takes the old range [d, c] linearly to [a, b]: from [2, 6] to [0, 10] the factor is 2.5 and
    // 3 becomes 2.5. With weight 2 that point is stored as 6 and goes back as 5. The range c - d
    // must not be zero; ks_face_chv_ln checks it beforehand.
    const double s = (b - a) / (c - d);
    ks_spline *bs = pe->bs0;
    do {
        const int dimh = KS_BS_DIMH(bs);
        for (ks_cnode *nd = bs->node0; nd; nd = nd->next) {
            if (!nd->Pw)
                continue;
            // Weighted coordinates are unweighted for the map.
            const double w = bs->rat == -1 ? nd->Pw[dimh - 1] : 1.0;
            const double x = nd->Pw[dir] / w;
            nd->Pw[dir] = ((x - d) * s + a) * w;
        }
        ks_boxdel(bs);
        bs = bs->next;
    } while (bs && bs != pe->bs0);
    ks_boxdel(pe);
}

// A single non-rational straight 2-D segment of one span whose coordinate
// other than dir is constant: it lies along dir's lines.
bool iso_segment(const ks_curve *pe, int dir)
{
    const ks_spline *bs = pe->bs0;
    if (!bs || bs->next != bs || bs->dim != 2 || bs->rat != 0 || bs->m != 1 || bs->n != 1 || !bs->node0 ||
        !bs->noden || !bs->node0->Pw || !bs->noden->Pw)
        return false;
    // dir 1 (v changes): the pedge is a v-line when its u is constant.
    const int fixed = dir == 1 ? 0 : 1;
    return std::fabs(bs->node0->Pw[fixed] - bs->noden->Pw[fixed]) <= KS_tol_knot;
}

void map_domain(ks_curve *pe, int revedge, double f, double e)
{
    // A pedge with revedge 1 runs against its 3-D curve, so its parameter is the curve's negated:
    // a curve on [2, 10] gives a pedge on [-10, -2], which still rises.
    if (revedge == 1)
        ks_crv_chv_ln(pe, -e, -f);
    else
        ks_crv_chv_ln(pe, f, e);
    ks_boxdel(pe);
}

} // namespace

extern "C" double ks_adjust_trim_srf_knot_down(struct ks_surface *srf, double x, int dir)
{
    if (!has_grid(srf) || (dir != 0 && dir != 1) || !std::isfinite(x))
        return x;
    const ks_snode *n = srf->node0;
    if (x < knot_of(n, dir))
        return x;
    const double last = knot_of(srf->noden, dir);
    double k = knot_of(n, dir);
    // For knots 0, 1, 2, 3 an x of 1.4 gives 1, and an x of 5 gives the last knot 3. Repeated
    // knots only set k to the same value again, and an x equal to a knot returns that knot.
    for (const ks_snode *m = step(n, dir, true); m; m = step(m, dir, true)) {
        const double v = knot_of(m, dir);
        if (v > x || v > last)
            break;
        k = v;
    }
    return k;
}

extern "C" double ks_adjust_trim_srf_knot_up(struct ks_surface *srf, double x, int dir)
{
    if (!has_grid(srf) || (dir != 0 && dir != 1) || !std::isfinite(x))
        return x;
    const ks_snode *n = srf->noden;
    if (x > knot_of(n, dir))
        return x;
    const double first = knot_of(srf->node0, dir);
    double k = knot_of(n, dir);
    // The mirror walk from the last node: for knots 0, 1, 2, 3 an x of 1.4 gives 2, and an x of -1
    // gives the first knot 0.
    for (const ks_snode *m = step(n, dir, false); m; m = step(m, dir, false)) {
        const double v = knot_of(m, dir);
        if (v < x || v < first)
            break;
        k = v;
    }
    return k;
}

extern "C" void ks_face_sub_trim_natural(ks_face *face, int extend_u, int extend_v)
{
    double lo[2], hi[2];
    if (!outer_box(face, lo, hi))
        return;
    double uv0[2], uv1[2];
    const int ext[2] = {extend_u, extend_v};
    for (int d = 0; d < 2; ++d) {
        if (ext[d]) {
            // A box from 0 to 10 widens to [-0.2, 10.2]. In the other branch, with knots 0, 1, 2,
            // 3, a box from 1.2 to 1.7 grows to [1, 2].
            const double w = 0.02 * (hi[d] - lo[d]);
            uv0[d] = lo[d] - w;
            uv1[d] = hi[d] + w;
        } else {
            uv0[d] = ks_adjust_trim_srf_knot_down(face->srf, lo[d], d);
            uv1[d] = ks_adjust_trim_srf_knot_up(face->srf, hi[d], d);
        }
    }
    ks_srf_sub_trim(uv0, uv1, face->srf);
    ks_boxdel(face);
    for (ks_boundary *b = face->ob; b;) {
        ks_boxdel(b);
        b = b->next;
        if (b == face->ob)
            break;
    }
}

extern "C" int ks_face_sub_trim(ks_face *face)
{
    double lo[2], hi[2];
    if (!outer_box(face, lo, hi))
        return 0;
    double r0[2], r1[2];
    surface_range(face->srf, r0, r1);
    ks_srf_sub_trim(lo, hi, face->srf);
    ks_boxdel(face);
    double n0[2], n1[2];
    surface_range(face->srf, n0, n1);
    // One direction below half is enough: u going from [0, 10] to [2, 6] leaves 4, less than 5.
    // Both directions are then re-parametrised.
    if (!(n1[0] - n0[0] < 0.5 * (r1[0] - r0[0]) || n1[1] - n0[1] < 0.5 * (r1[1] - r0[1])))
        return 0;
    // Both chords are measured on the trimmed surface before either direction is changed.
    const double cu = ks_d_chd_srf(face->srf, 0, 4);
    const double cv = ks_d_chd_srf(face->srf, 1, 4);
    // Without a measurable chord the face stays trimmed only.
    if (!(std::isfinite(cu) && std::isfinite(cv) && cu >= KS_tol_knot && cv >= KS_tol_knot))
        return 0;
    ks_face_chv_ln(face, 0.0, cu, 0);
    ks_face_chv_ln(face, 0.0, cv, 1);
    return 1;
}

extern "C" int ks_face_chv_ln(ks_face *face, double a, double b, int dir)
{
    if (!face || !has_grid(face->srf) || (dir != 0 && dir != 1) || !std::isfinite(a) || !std::isfinite(b) ||
        b - a < KS_tol_knot)
        return 0;
    ks_surface *srf = face->srf;
    // The old range must be read before the surface is changed, since the pedge points below are
    // still in the old parameters.
    const double d = dir == 0 ? *srf->node0->u : *srf->node0->v;
    const double c = dir == 0 ? *srf->noden->u : *srf->noden->v;
    if (dir == 0)
        ks_srf_chv_lnu(srf, a, b);
    else
        ks_srf_chv_lnv(srf, a, b);
    ks_boxdel(face);
    // The surface already has its new range here, but a vanishing old range offers no factor for
    // mapping the pedges, so the loops are left alone.
    if (c - d < KS_tol_knot)
        return 0;
    ks_boundary *b0 = face->ob;
    if (!b0)
        return 1;
    ks_boundary *bnd = b0;
    do {
        ks_tedge *t0 = bnd->te0;
        ks_tedge *te = t0;
        while (te) {
            ks_curve *pe = te->pedge;
            ks_curve *edge = ks_edge_of_te(te);
            if (pe && pe->bs0) {
                bool mapd = false;
                double f = 0, e = 0;
                if (edge && edge->bs0) {
                    // When both tedges of an edge lie on this face, the curve comes by twice. The
                    // start and the chord lengths are the same the second time, so the same range
                    // results.
                    chord_parametrise(edge, &f, &e);
                    mapd = true;
                } else if (iso_segment(pe, dir)) {
                    // Without a 3-D curve, a pedge running along dir takes [a, b] as its domain;
                    // another one keeps its domain and has only its points mapped.
                    f = a;
                    e = b;
                    mapd = true;
                }
                map_pedge_points(pe, dir, d, c, a, b);
                if (mapd) {
                    map_domain(pe, te->revedge, f, e);
                    // The twin's pedge follows its shared curve, so its face
                    // stays consistent too.
                    ks_tedge *tw = te->twin;
                    // Only the twin's domain changes here. Its points lie in its own face's
                    // parameters, and if that is this face they are mapped when the walk reaches
                    // the twin itself.
                    if (edge && tw && tw != te && tw->pedge && tw->pedge->bs0) {
                        map_domain(tw->pedge, tw->revedge, f, e);
                        if (tw->owner)
                            ks_boxdel(tw->owner);
                    }
                }
            }
            te = te->next;
            if (te == t0)
                break;
        }
        ks_boxdel(bnd);
        bnd = bnd->next;
    } while (bnd && bnd != b0);
    return 1;
}
