// Micro-row removal on a face: the face's surface is cleaned and the old
// trimming is imposed again on the new surface by splitting an untrimmed
// face along the 3-D curves of the edges that do not run along a side of
// the new domain.
#include <cmath>

#include "topology/edits/face_shell_edits.h"
#include "curve/editing/curve_merge.h"
#include "eval/curve_eval.h"
#include "fillet/surface_fits/micro_rows.h"
#include "core/tolerance.h"
#include "object/curve/curve_record.h"
#include "object/spline/spline_record.h"
#include "object/surface/surface_record.h"
#include "object/topology/tedge_accessors.h"
#include "object/topology/topology_records.h"
#include "topology/splitting/face_splitting.h"

namespace {

// The side of the domain [umin, umax] x [vmin, vmax] a parameter curve lies
// on: 1 u-min, 2 v-min, 3 u-max, 4 v-max, 0 none.
int domain_side(ks_curve *pc, const double dom[4])
{
    // Answering 0 makes the caller split along the edge, so a missing or unusable parameter curve
    // counts as lying on no side.
    if (!pc || pc->id != KS_CURVE_ID || !pc->bs0 || pc->dim < 2)
        return 0;
    const double e = KS_tol_machsqrt;
    const double umin = dom[0], umax = dom[1], vmin = dom[2], vmax = dom[3];
    // The box of the control points (rational points divided out).
    double lo[2] = {HUGE_VAL, HUGE_VAL}, hi[2] = {-HUGE_VAL, -HUGE_VAL};
    ks_spline *bs = pc->bs0;
    // The splines may form a ring, hence the stop at the first one as well as at null.
    do {
        for (ks_cnode *c = bs->node0; c && c->Pw; c = c->next) {
            // With rat -1 the stored coordinates are multiplied by the weight, which follows them
            // at index dim.
            const double w = bs->rat == -1 ? c->Pw[bs->dim] : 1.0;
            for (int k = 0; k < 2; ++k) {
                lo[k] = std::fmin(lo[k], c->Pw[k] / w);
                hi[k] = std::fmax(hi[k], c->Pw[k] / w);
            }
        }
        bs = bs->next;
    } while (bs && bs != pc->bs0);
    // A box thinner than 2 e only nominates a side; the samples below must confirm it. For a tiny
    // curve near a corner the u sides win, because v is tried only while side is 0.
    int side = 0;
    if (hi[0] - lo[0] < 2 * e) {
        const double mid = 0.5 * (lo[0] + hi[0]);
        if (std::fabs(mid - umin) <= e)
            side = 1;
        else if (std::fabs(mid - umax) <= e)
            side = 3;
    }
    if (side == 0 && hi[1] - lo[1] < 2 * e) {
        const double mid = 0.5 * (lo[1] + hi[1]);
        if (std::fabs(mid - vmin) <= e)
            side = 2;
        else if (std::fabs(mid - vmax) <= e)
            side = 4;
    }
    ks_ob *ob = reinterpret_cast<ks_ob *>(pc);
    // In the ring the predecessor of the first spline is the last one, so t1 ends the whole curve.
    const double t0 = *pc->bs0->node0->t, t1 = *pc->bs0->prev->noden->t;
    double P[3];
    // When the box settles nothing, the middle point nominates the side. A curve that just crosses
    // a side there is nominated too, and the samples then reject it.
    if (side == 0) {
        if (ks_eval_crv_0(0.5 * (t0 + t1), ob, P) != 0)
            return 0;
        if (std::fabs(P[0] - umin) <= e)
            side = 1;
        else if (std::fabs(P[1] - vmin) <= e)
            side = 2;
        else if (std::fabs(P[0] - umax) <= e)
            side = 3;
        else if (std::fabs(P[1] - vmax) <= e)
            side = 4;
        else
            return 0;
    }
    // Tests one point against the nominated side only. A failed evaluation counts as off the side.
    auto on_side = [&](double t) {
        if (ks_eval_crv_0(t, ob, P) != 0)
            return false;
        switch (side) {
        case 1:
            return std::fabs(P[0] - umin) <= e;
        case 2:
            return std::fabs(P[1] - vmin) <= e;
        case 3:
            return std::fabs(P[0] - umax) <= e;
        default:
            return std::fabs(P[1] - vmax) <= e;
        }
    };
    // The loop below starts at k = 1 and takes the right end of each span, so the very first point
    // needs its own test.
    if (!on_side(t0))
        return 0;
    bs = pc->bs0;
    do {
        const int m = bs->m;
        for (ks_cnode *c = bs->node0; c && c != bs->noden; c = c->next) {
            const double a = *c->t, b = *c->next->t;
            // Repeated knots enclose no span and would only sample the same point again.
            if (!(b > a))
                continue;
            // Cubic spans are tested at 1/4, 1/2, 3/4 and 1, besides the left end already done. A
            // polynomial of degree m that vanishes at m + 1 points vanishes throughout, so a curve
            // cannot merely cross the side at all the samples.
            for (int k = 1; k <= m + 1; ++k)
                if (!on_side(a + (b - a) * k / (m + 1)))
                    return 0;
        }
        bs = bs->next;
    } while (bs && bs != pc->bs0);
    return side;
}

} // namespace

extern "C" ks_face *as_face_fix_pedges(ks_surface *srf, ks_boundary *boundaries, double tol,
                                       int *err)
{
    int dummy = 0;
    int *e = err ? err : &dummy;
    *e = 0;
    if (!srf || srf->id != KS_SURFACE_ID || !std::isfinite(tol))
        return nullptr;
    // Starts from the full domain of the surface; the splits below bring the trimming back.
    ks_face *face = ks_face_srf(srf);
    if (!face)
        return nullptr;
    // The old parameter curves are compared with the new surface's domain, so the test relies on
    // both surfaces sharing their parameters.
    const double dom[4] = {*face->srf->node0->u, *face->srf->noden->u, *face->srf->node0->v,
                           *face->srf->noden->v};
    ks_boundary *b = boundaries;
    // Without boundaries the untrimmed face is returned as it is.
    if (b)
        do {
            ks_tedge *te = b->te0;
            if (te)
                do {
                    ks_curve *crv = ks_edge_of_te(te);
                    // An edge along a domain side already bounds the untrimmed face, so only the
                    // others need a split.
                    if (crv && domain_side(te->pedge, dom) == 0) {
                        // The split gets the curve in the direction of the trimming edge, not of
                        // the underlying edge.
                        if (te->revedge)
                            ks_crv_rev_dir(crv);
                        int nnew = 0, nslot = 0;
                        ks_f_split_t(face, crv, nullptr, 0, tol, 1, &nnew, &nslot, e);
                        // The first failing split ends the work, and the face comes back with only
                        // the earlier splits applied. Callers must therefore read err even when
                        // the result is not null.
                        if (*e != 0)
                            return face;
                    }
                    te = te->next;
                } while (te && te != b->te0);
            b = b->next;
        } while (b && b != boundaries);
    return face;
}

extern "C" ks_face *as_face_rm_srf_micro_rows(ks_face *face, double tol, int *status)
{
    int dummy = 0;
    int *st = status ? status : &dummy;
    if (!face || face->id != KS_FACE_ID || !face->srf) {
        *st = -1;
        return nullptr;
    }
    // If no surface comes back, the status stored by this call is passed on unchanged.
    ks_surface *clean = as_srf_rm_micro_rows(face->srf, tol, st);
    if (!clean)
        return nullptr;
    int err = 0;
    // The edge curves were made for the old surface, and the cleaned one may deviate from it, so
    // the splits get ten times the tolerance: 0.001 becomes 0.01.
    ks_face *out = as_face_fix_pedges(clean, face->ob, 10.0 * tol, &err);
    // Null means that no face was built around the cleaned surface, so it is still owned here and
    // must be released.
    if (!out) {
        ks_db_srf(&clean);
        *st = -1;
        return nullptr;
    }
    // Status 2 replaces the cleaner's own status and marks a face whose trimming is incomplete;
    // the face is still returned.
    if (err != 0)
        *st = 2;
    return out;
}
