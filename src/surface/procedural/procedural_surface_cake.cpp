/*
 * Derives three things from a procedural surface's evaluator: a skewed slab that encloses a patch,
 * flags for sides collapsed to a point, and control points moved onto the exact surface. The slab
 * and the flags rest on the samplers of the box module, fed with sample functions for frame
 * coordinates, normal angles and distances. ks_srf_prc_bicof ties the parts together: it rewrites
 * the net, then refreshes the box and lastly the pole flags, whose tolerance depends on that box.
 */
#include "surface/procedural/procedural_surface_cake.h"

#include <cmath>

#include "eval/surface_eval.h"
#include "core/hooks.h"
#include "core/tolerance.h"
#include "object/model/cached_box_internal.h"
#include "object/model/derived_data.h"
#include "object/model/generic.h"
#include "object/surface/surface_attributes.h"
#include "surface/procedural/procedural_surface.h"
#include "surface/procedural/procedural_surface_box.h"

namespace {

double dot3(const double *a, const double *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

void cross3(const double *a, const double *b, double *out)
{
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

// Answers null also for a record without a table, so callers may read ops unchecked and need to
// test only the slot they use.
ks_prc_srf *record_of(ks_surface *srf)
{
    auto *rec = srf ? static_cast<ks_prc_srf *>(ks_sub_str_get(&srf->sub, KS_SUB_PRC_SURFACE))
                    : nullptr;
    return rec && rec->ops ? rec : nullptr;
}

bool domain_of(const ks_surface *srf, double *u0, double *v0, double *u1, double *v1)
{
    if (!srf->node0 || !srf->noden || !srf->node0->u || !srf->node0->v || !srf->noden->u ||
        !srf->noden->v)
        return false;
    *u0 = *srf->node0->u;
    *v0 = *srf->node0->v;
    *u1 = *srf->noden->u;
    *v1 = *srf->noden->v;
    // Midpoints and grid values are computed from these four numbers, so an infinite or NaN knot
    // counts as no domain.
    return std::isfinite(*u0) && std::isfinite(*v0) && std::isfinite(*u1) && std::isfinite(*v1);
}

// The largest extent of the surface's box (computed when stale); 0 without
// one.
double box_extent(ks_surface *srf)
{
    const ks_mmbox *box = ks_box(reinterpret_cast<ks_ob *>(srf));
    // With an extent of 0 the callers fall back to their smallest tolerances, KS_tol_dist for the
    // cake and 10 KS_tol_dist for the poles.
    if (!box || !box->min || !box->max || box->min[0] > box->max[0])
        return 0.0;
    double e = 0.0;
    for (int i = 0; i < srf->dim; ++i)
        e = std::fmax(e, box->max[i] - box->min[i]);
    return e;
}

} // namespace

extern "C" {

int ks_cake_prc_Bez(ks_surface *srf, ks_cake *cake)
{
    if (!srf || !cake)
        return -1;
    ks_prc_srf *rec = record_of(srf);
    if (rec && rec->ops->cake_fn)
        return rec->ops->cake_fn(srf, cake);
    double u0, v0, u1, v1;
    if (srf->dim != 3 || !domain_of(srf, &u0, &v0, &u1, &v1))
        return -1;
    ks_snode *cursor = srf->node;
    const double uc = 0.5 * (u0 + u1), vc = 0.5 * (v0 + v1);
    double P[3], Su[3], Sv[3];
    const double e = 0.001 * KS_tol_dist;
    int result = 0;
    if (ks_eval_srf_1(uc, vc, srf, P, Su, Sv) < 0) {
        result = 2;
    } else {
        const double lu = std::sqrt(dot3(Su, Su)), lv = std::sqrt(dot3(Sv, Sv));
        double N[3];
        // Written as a negated comparison so that a NaN length is rejected too.
        if (!(lu >= e) || !(lv >= e)) {
            result = 2;
        } else {
            double D1[3], D2[3];
            for (int i = 0; i < 3; ++i) {
                D1[i] = Su[i] / lu;
                D2[i] = Sv[i] / lv;
            }
            cross3(D1, D2, N);
            // D1 and D2 are unit vectors, so ln is the sine of the angle between them; nearly
            // parallel partials fail the next test however long they are.
            const double ln = std::sqrt(dot3(N, N));
            if (!(ln >= e)) {
                result = 2;
            } else {
                for (double &x : N)
                    x /= ln;
                ks_srf_cake_frame frame;
                double t[3];
                // N x D2 is perpendicular to both N and D2, so dividing it by its product with D1
                // gives E1.D1 = 1 and E1.D2 = 0. E2 is made the same way with D1 and D2 exchanged.
                cross3(N, D2, t);
                const double d1 = dot3(t, D1);
                cross3(N, D1, frame.E2);
                const double d2 = dot3(frame.E2, D2);
                for (int i = 0; i < 3; ++i) {
                    frame.O[i] = P[i];
                    frame.N[i] = N[i];
                    frame.E1[i] = t[i] / d1;
                    frame.E2[i] /= d2;
                }
                double mn[3], mx[3];
                ks_mmbox abc{mn, mx};
                // A tenth of the extent is enough for a bound: with extent 50 the tolerance is 5,
                // so a level settles at a growth of 2.5 or less and the slab is widened by at
                // least 0.5.
                const double tol = std::fmax(KS_tol_dist, 0.1 * box_extent(srf));
                ks_srf_sub_boxf(srf, u0, v0, u1, v1, 3, ks_eval_srf_cake, &frame, tol, &abc, 0,
                                nullptr, nullptr, nullptr, nullptr);
                if (mn[0] > mx[0]) {
                    result = 2; // no sample could be evaluated
                } else {
                    // Spread of the normals: stops at the first beyond 30 degrees.
                    double amn[2], amx[2];
                    ks_mmbox ang{amn, amx};
                    // Coordinate 0 is the cosine, tested from below against cos 30, and coordinate
                    // 1 the squared sine, tested from above against 0.25. The cosine also catches
                    // a normal turned past 90 degrees, whose squared sine may be small.
                    const int loflag[2] = {1, 0}, hiflag[2] = {0, 1};
                    const double lolim[2] = {0.8660254037844386, 0.0};
                    const double hilim[2] = {0.0, 0.25};
                    const int beyond = ks_srf_sub_boxf(srf, u0, v0, u1, v1, 2, ks_eval_srf_ang, N,
                                                       0.001, &ang, 1, loflag, hiflag, lolim,
                                                       hilim);
                    for (int i = 0; i < 3; ++i) {
                        // P0 is the corner at the least a and b, midway through the c range. For a
                        // in -2 .. 3 and c in -0.2 .. 0.6, len1 is 5, the shift along N is 0.2 and
                        // half is 0.4.
                        cake->P0[i] = P[i] + mn[0] * D1[i] + mn[1] * D2[i] +
                                      0.5 * (mn[2] + mx[2]) * N[i];
                        cake->e1[i] = D1[i];
                        cake->e2[i] = D2[i];
                        cake->N[i] = N[i];
                    }
                    cake->len1 = mx[0] - mn[0];
                    cake->len2 = mx[1] - mn[1];
                    cake->half = 0.5 * (mx[2] - mn[2]);
                    // An angle box without samples counts as fully bent. amx[1] includes the
                    // sampler's widening, so a flat patch gives about 0.0001, a tenth of the 0.001
                    // tolerance.
                    cake->bend = beyond == 1 ? 1.0 : (amn[0] > amx[0] ? 1.0 : amx[1]);
                }
            }
        }
    }
    srf->node = cursor;
    return result;
}

int ks_set_pole_prc(ks_surface *srf)
{
    ks_prc_srf *rec = record_of(srf);
    double u0, v0, u1, v1;
    if (!rec || !rec->ops->eval_fn || !domain_of(srf, &u0, &v0, &u1, &v1) || srf->dim < 1 ||
        srf->dim > KS_BOX_MAX_DIM)
        return -1;
    const double extent = box_extent(srf);
    // The two branches meet at extent 10; an extent of 200 gives 200 KS_tol_dist.
    const double t = extent > 10.0 ? KS_tol_dist * extent : 10.0 * KS_tol_dist;
    int poleu = 0, polev = 0;
    for (int side = 0; side < 4; ++side) {
        double Q[KS_BOX_MAX_DIM];
        double *out[1] = {Q};
        // Q is the point where the walk along this side has index 0, which is why the walk below
        // uses kind 1 and skips it.
        const double qu = side == 1 ? u1 : u0;
        const double qv = side == 2 ? v1 : v0;
        if (rec->ops->eval_fn(qu, qv, 0, 0, srf, out) != 1)
            continue;
        // The box starts as 0 .. 0, the distance of Q from itself, so it is not empty and the
        // samples join it.
        double mn = 0.0, mx = 0.0;
        ks_mmbox dist{&mn, &mx};
        const int hiflag = 1;
        const double hilim = t;
        const int far = ks_srf_box_ini_e(srf, side, u0, v0, u1, v1, 10, 1, 1, ks_eval_srf_dist, Q,
                                         &dist, 1, nullptr, &hiflag, nullptr, &hilim);
        if (far != 0)
            continue;
        // The order of the sides matters: v-min (0) comes before v-max (2), but u-max (1) before
        // u-min (3), so each later case looks for the flag its partner may have set.
        switch (side) {
        case 0: polev = 1; break;
        case 1: poleu = 2; break;
        case 2: polev = polev == 1 ? 3 : 2; break;
        default: poleu = poleu == 2 ? 3 : 1; break;
        }
    }
    srf->poleu = poleu;
    srf->polev = polev;
    return 0;
}

int ks_srf_prc_bicof(ks_surface *srf)
{
    ks_prc_srf *rec = record_of(srf);
    double u0, v0, u1, v1;
    if (!rec || !rec->ops->eval_fn || !domain_of(srf, &u0, &v0, &u1, &v1) || srf->dim < 1 ||
        srf->dim > KS_BOX_MAX_DIM)
        return -1;
    const int dim = srf->dim;
    const bool weighted = srf->ratu < 0 || srf->ratv < 0;
    // Count the control nodes in 64 bits before sizing the buffer.
    long long count = 0;
    for (ks_snode *c = srf->node0; c; c = c->unext)
        for (ks_snode *n = c; n; n = n->vnext) {
            // Checked for the whole net here, so the later passes can dereference these pointers
            // untested.
            if (!n->Pw || !n->u || !n->v)
                return -1;
            ++count;
        }
    const long long bytes = count * dim * static_cast<long long>(sizeof(double));
    // The byte count must fit a signed 32-bit value; at dim 3, 24 bytes a node, that allows
    // 89478485 nodes.
    if (count == 0 || bytes > 0x7fffffffLL)
        return -1;
    auto *buf = static_cast<double *>(ks_al_mem(static_cast<size_t>(bytes)));
    if (!buf)
        return -1;
    // Evaluate everything first: a failed evaluation leaves the net as it was.
    double *p = buf;
    bool ok = true;
    for (ks_snode *c = srf->node0; c && ok; c = c->unext)
        for (ks_snode *n = c; n && ok; n = n->vnext, p += dim) {
            double *out[1] = {p};
            ok = rec->ops->eval_fn(*n->u, *n->v, 0, 0, srf, out) == 1;
            for (int i = 0; ok && i < dim; ++i)
                ok = std::isfinite(p[i]);
        }
    if (ok) {
        p = buf;
        for (ks_snode *c = srf->node0; c; c = c->unext)
            for (ks_snode *n = c; n; n = n->vnext, p += dim) {
                // A weighted net stores coordinates multiplied by the weight, which itself stays
                // as it is: the point (1, 2, 3) with weight 2 becomes (2, 4, 6).
                const double w = weighted ? n->Pw[dim] : 1.0;
                for (int i = 0; i < dim; ++i)
                    n->Pw[i] = p[i] * w;
            }
    }
    void *mem = buf;
    // Released ahead of the test on ok, so both outcomes free the buffer.
    ks_dal_mem(&mem, static_cast<size_t>(bytes));
    if (!ok)
        return -1;
    ks_set_formuv(srf);
    // The box still describes the old net and has to be marked before ks_box, or the pole
    // tolerance would come from the old extent.
    ks::mark_box_stale(srf->box);
    ks_box(reinterpret_cast<ks_ob *>(srf));
    ks_set_pole_prc(srf);
    srf->stype = 0;
    return 0;
}

} // extern "C"
