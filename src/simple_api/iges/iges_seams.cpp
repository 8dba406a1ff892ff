#include "simple_api/iges/iges_seams.h"

#include <algorithm>
#include <cmath>

#include "core/tolerance.h"
#include "object/curve/curve_record.h"
#include "object/model/generic.h"
#include "object/spline/spline_record.h"
#include "object/surface/surface_record.h"
#include "simple_api/iges/iges_messages.h"
#include "simple_api/iges/iges_messages_internal.h"
#include "surface/editing/sub_surface.h"
#include "surface/editing/surface_join.h"
#include "surface/editing/surface_orientation.h"
#include "object/topology/topology_records.h"

namespace ks {

namespace {

void free_ob(void *ob)
{
    ks_ob *gone = static_cast<ks_ob *>(ob);
    ks_delete(&gone);
}

double lo_of(const ks_surface *s, int d)
{
    return d == 0 ? *s->node0->u : *s->node0->v;
}

double hi_of(const ks_surface *s, int d)
{
    return d == 0 ? *s->noden->u : *s->noden->v;
}

bool closed_in(const ks_surface *s, int d)
{
    return (d == 0 ? s->formu : s->formv) != 0;
}

// The closed surface with its seam moved to t in u (along_v false) or v:
// the pieces on either side of t swapped and joined, the domain becoming
// [t, t + period].  Null when that cannot be done.
ks_surface *reseam(ks_surface *srf, double t, bool along_v)
{
    const double u0 = *srf->node0->u, u1 = *srf->noden->u, v0 = *srf->node0->v, v1 = *srf->noden->v;
    const double lo = along_v ? v0 : u0, hi = along_v ? v1 : u1;
    if (!(t > lo + KS_tol_knot && t < hi - KS_tol_knot))
        return nullptr;
    auto *a = static_cast<ks_surface *>(ks_copy(srf));
    auto *b = static_cast<ks_surface *>(ks_copy(srf));
    if (!a || !b) {
        free_ob(a);
        free_ob(b);
        return nullptr;
    }
    const double a0[2] = {along_v ? u0 : t, along_v ? t : v0}, a1[2] = {u1, v1};
    const double b0[2] = {u0, v0}, b1[2] = {along_v ? u1 : t, along_v ? t : v1};
    ks_srf_sub_trim(a0, a1, a);
    ks_srf_sub_trim(b0, b1, b);
    const double period = hi - lo;
    bool ok = along_v ? ks_srf_chv_lnv(b, hi, t + period) != 0 : ks_srf_chv_lnu(b, hi, t + period) != 0;
    ok = ok && std::fabs((along_v ? *a->node0->v : *a->node0->u) - t) <= KS_tol_knot;
    if (ok) {
        if (along_v)
            ks_srf_mrg_v(a, &b);
        else
            ks_srf_mrg_u(a, &b);
        ok = b == nullptr;
    }
    if (!ok) {
        free_ob(a);
        free_ob(b);
        return nullptr;
    }
    ks_box(a);
    return a;
}

// The knot of direction d (v along_v, else u) nearest to t within tol of
// it; t itself when there is none.
double nearest_knot(const ks_surface *s, double t, bool along_v, double tol)
{
    double best = t, gap = tol;
    for (const ks_snode *n = s->node0; n; n = along_v ? n->vnext : n->unext) {
        const double *at = along_v ? n->v : n->u;
        if (!at)
            continue;
        const double k = *at;
        if (std::fabs(k - t) <= gap) {
            gap = std::fabs(k - t);
            best = k;
        }
    }
    return best;
}

// Whole periods that bring [mn, mx] nearest the middle of [lo, hi].
double periods_off(double mn, double mx, double lo, double hi)
{
    return std::round((0.5 * (mn + mx) - 0.5 * (lo + hi)) / (hi - lo));
}

// Moves the control points of the parameter-space curve that lie within
// rounding of a side of the domain [lo, hi] onto that side.
void snap_curve(ks_curve *c, const double lo[2], const double hi[2])
{
    ks_spline *bs = c ? c->bs0 : nullptr;
    bool moved = false;
    for (int i = 0; c && i < c->nbs && bs; ++i, bs = bs->next) {
        bool here = false;
        for (ks_cnode *nd = bs->node0; nd && nd->Pw; nd = nd->next) {
            const double w = bs->rat < 0 ? nd->Pw[bs->dim] : 1.0;
            for (int d = 0; d < 2; ++d) {
                const double tol = iges_rounding(lo[d], hi[d]), x = nd->Pw[d] / w;
                for (double side : {lo[d], hi[d]})
                    if (x != side && std::fabs(x - side) <= tol) {
                        nd->Pw[d] = side * w;
                        here = true;
                    }
            }
        }
        if (here)
            ks_boxdel(bs);
        moved = moved || here;
    }
    if (moved)
        ks_boxdel(c);
}

void boundary_range(ks_boundary *b, double mn[2], double mx[2])
{
    ks_tedge *te = b->te0;
    if (!te)
        return;
    do {
        if (te->pedge)
            iges_uv_range(te->pedge, mn, mx);
        te = te->next;
    } while (te && te != b->te0);
}

template <typename F>
void each_boundary(ks_boundary *ring, F f)
{
    ks_boundary *b = ring;
    while (b) {
        f(b);
        b = b->next == ring ? nullptr : b->next;
    }
}

// Adds delta to coordinate d of every parameter-space curve of b.
void shift_boundary(ks_boundary *b, int d, double delta)
{
    ks_tedge *te = b->te0;
    if (!te)
        return;
    do {
        ks_curve *c = te->pedge;
        ks_spline *bs = c ? c->bs0 : nullptr;
        for (int i = 0; c && i < c->nbs && bs; ++i, bs = bs->next) {
            for (ks_cnode *nd = bs->node0; nd; nd = nd->next)
                nd->Pw[d] += delta * (bs->rat < 0 ? nd->Pw[bs->dim] : 1.0);
            ks_boxdel(bs);
        }
        if (c)
            ks_boxdel(c);
        te = te->next;
    } while (te && te != b->te0);
    ks_boxdel(b);
}

} // namespace

double iges_rounding(double lo, double hi)
{
    return 1e-8 * std::fabs(hi - lo);
}

void iges_snap_to_domain(const ks_surface *srf, ks_curve *c2)
{
    if (!srf || !c2)
        return;
    const double lo[2] = {lo_of(srf, 0), lo_of(srf, 1)}, hi[2] = {hi_of(srf, 0), hi_of(srf, 1)};
    snap_curve(c2, lo, hi);
}

void iges_uv_range(ks_curve *crv, double mn[2], double mx[2])
{
    ks_spline *bs = crv ? crv->bs0 : nullptr;
    for (int i = 0; crv && i < crv->nbs && bs; ++i, bs = bs->next)
        for (ks_cnode *nd = bs->node0; nd; nd = nd->next)
            for (int d = 0; d < 2; ++d) {
                const double x = bs->rat < 0 ? nd->Pw[d] / nd->Pw[bs->dim] : nd->Pw[d];
                mn[d] = std::min(mn[d], x);
                mx[d] = std::max(mx[d], x);
            }
}

ks_surface *iges_reseamed(ks_surface *srf, const double mn_in[2], const double mx_in[2])
{
    ks_surface *moved = nullptr;
    for (int d = 0; d < 2; ++d) {
        ks_surface *cur = moved ? moved : srf;
        const double lo = lo_of(cur, d), hi = hi_of(cur, d);
        const double period = hi - lo;
        double mn = mn_in[d], mx = mx_in[d];
        const double tol = iges_rounding(lo, hi);
        if (!closed_in(cur, d) || !(period > KS_tol_knot) || !std::isfinite(mn) || !std::isfinite(mx) ||
            mx - mn > period + tol)
            continue;
        const double k = periods_off(mn, mx, lo, hi);
        mn -= k * period;
        mx -= k * period;
        if (mn >= lo - tol && mx <= hi + tol)
            continue;
        // Far out the shift is lost to rounding and the loop stays away from
        // the domain: no seam can land it, make_bnd refuses it.
        if (!(mn >= lo - period && mx <= hi + period))
            continue;
        double t = mn - 0.5 * (period - (mx - mn));
        // At most a period or two off: the loop's range lies within one
        // period of the domain after the shift above.
        for (int i = 0; i < 4 && t <= lo; ++i)
            t += period;
        for (int i = 0; i < 4 && t >= hi; ++i)
            t -= period;
        // A loop that goes all the way round runs along its seam on both
        // sides, and the file's angles are rounded: the seam lands on it
        // within rounding, and on a knot there rather than a rounding away
        // (a span that short has coincident control points).  On the old
        // seam it stays.
        if (t - lo <= tol || hi - t <= tol)
            continue;
        t = nearest_knot(cur, t, d == 1, tol);
        ks_surface *next = reseam(cur, t, d == 1);
        if (!next)
            continue;
        iges_trace("Seam of the surface moved to %.15g in %c for its loop\n", t, d == 0 ? 'u' : 'v');
        free_ob(moved);
        moved = next;
    }
    return moved;
}

void iges_land_boundaries(ks_surface **srf, ks_boundary *outer, ks_boundary *inners)
{
    double mn[2] = {INFINITY, INFINITY}, mx[2] = {-INFINITY, -INFINITY};
    if (outer)
        each_boundary(outer, [&](ks_boundary *b) { boundary_range(b, mn, mx); });
    else
        each_boundary(inners, [&](ks_boundary *b) { boundary_range(b, mn, mx); });
    if (ks_surface *moved = iges_reseamed(*srf, mn, mx)) {
        free_ob(*srf);
        *srf = moved;
    }
    const ks_surface *s = *srf;
    auto land = [&](ks_boundary *b) {
        double bmn[2] = {INFINITY, INFINITY}, bmx[2] = {-INFINITY, -INFINITY};
        boundary_range(b, bmn, bmx);
        for (int d = 0; d < 2; ++d) {
            const double lo = lo_of(s, d), hi = hi_of(s, d);
            if (!closed_in(s, d) || !(hi - lo > KS_tol_knot) || !std::isfinite(bmn[d]) || !std::isfinite(bmx[d]))
                continue;
            if (bmn[d] >= lo - KS_tol_knot && bmx[d] <= hi + KS_tol_knot)
                continue;
            const double k = periods_off(bmn[d], bmx[d], lo, hi);
            if (k != 0.0 && std::isfinite(k))
                shift_boundary(b, d, -k * (hi - lo));
        }
        const double lo[2] = {lo_of(s, 0), lo_of(s, 1)}, hi[2] = {hi_of(s, 0), hi_of(s, 1)};
        ks_tedge *te = b->te0;
        if (!te)
            return;
        do {
            snap_curve(te->pedge, lo, hi);
            te = te->next;
        } while (te && te != b->te0);
        ks_boxdel(b);
    };
    each_boundary(outer, land);
    each_boundary(inners, land);
}

} // namespace ks
