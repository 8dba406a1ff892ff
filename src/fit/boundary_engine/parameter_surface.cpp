/*
 * Chooses or builds the surfaces a fitting context works with and installs them together with
 * matching span tables. Surfaces passed in are copied, never adopted. When a parameter surface has
 * to be built, the data points give a principal plane, are projected onto a bicubic copy of it,
 * and drive a faired least-squares solve that reshapes that copy. ks_ffb_psrf_srf_init prepares
 * its results in local pointers and swaps them into the context last. The earlier surfaces stay
 * alive until the tables succeed, so a failure can put the old fitted surface back.
 */
#include "fit/boundary_engine/parameter_surface.h"

#include <cmath>
#include <cstring>
#include <utility>

#include "least_squares/allocation_watch_internal.h"
#include "fit/principal_plane_internal.h"
#include "fit/boundary_engine/data_order_internal.h"
#include "fit/boundary_engine/engine_context_internal.h"
#include "fit/boundary_engine/parameter_surface_internal.h"
#include "least_squares/least_squares.h"
#include "least_squares/least_squares_conditions.h"
#include "least_squares/least_squares_fairing.h"
#include "least_squares/least_squares_geometric_conditions.h"
#include "least_squares/surface_deviation.h"
#include "core/tolerance.h"
#include "object/model/generic.h"
#include "query/integrals/mass_properties.h"

namespace {

bool finite3(const double *a)
{
    return a && std::isfinite(a[0]) && std::isfinite(a[1]) && std::isfinite(a[2]);
}

void delete_surface(ks_surface *&s)
{
    if (!s)
        return;
    ks_ob *o = reinterpret_cast<ks_ob *>(s);
    ks_delete(&o);
    s = nullptr;
}

ks_surface *copy_surface(ks_surface *s)
{
    return reinterpret_cast<ks_surface *>(ks_copy(reinterpret_cast<ks_ob *>(s)));
}

bool is_surface(const ks_surface *s) { return s && s->id == KS_SURFACE_ID; }

// Every usable data point in data order: fn(P, N) with N null for a point
// without a (finite) normal.
template <class Fn> void each_point(ks_ffb *ffb, Fn fn)
{
    ks_ffb_order::each_set(ffb, [&](ks_pnt_set &s) {
        if (!s.P)
            return true;
        for (int i = 0; i < s.n; ++i) {
            const double *P = s.P[i];
            if (!finite3(P))
                continue;
            const double *N = (s.N && finite3(s.N[i])) ? s.N[i] : nullptr;
            fn(P, N);
        }
        return true;
    });
}

// The bilinear plane through the principal axes of all points; null when
// no plane can be made.  *count = the points used.
ks_surface *principal_plane(ks_ffb *ffb, long long *count)
{
    return ks_fit::principal_plane(
        [ffb](auto fn) { each_point(ffb, [&](const double *P, const double *) { fn(P); }); }, 0.05, count);
}

// The faired bicubic parameter surface over the plane; null on failure.
ks_surface *faired_patch(ks_ffb *ffb, ks_surface *plane, long long count)
{
    ks_surface *ps = copy_surface(plane);
    if (!ps)
        return nullptr;
    if (ks_srf_up_mu_mv(ps, 3, 3) != 0) {
        delete_surface(ps);
        return nullptr;
    }
    int err = 0;
    ks_mvls *sys = ks_mvls_ob(reinterpret_cast<ks_ob *>(ps), 0, &err);
    if (!sys || err) {
        if (sys) {
            int e2 = 0;
            ks_mvls_db(&sys, &e2);
        }
        delete_surface(ps);
        return nullptr;
    }
    ks_mvls_fix(sys, &err);
    // ps is not solved yet, so it still has the shape of the plane and a point gets the parameters
    // of its foot there. Points that cannot be placed are skipped, and once err is set the
    // remaining points do nothing.
    each_point(ffb, [&](const double *P, const double *N) {
        if (err)
            return;
        double uv[2] = {0.0, 0.0};
        if (ks_ffb_pt_uv(plane, ps, P, uv, nullptr, nullptr, 0) != 0)
            return;
        if (N)
            ks_mvls_on_plane_s(sys, 0, uv, P, N, 1.0, &err);
        else
            ks_mvls_at_pt_s(sys, P, 0, uv, 1.0, &err);
    });
    if (!err)
        ks_mvls_haze_same(sys, 0, 1e-5, &err);
    // The factor grows with the number of points, each of which entered with 1.0: 99 points give
    // 0.5 * (1 + 99) = 50.
    if (!err)
        ks_haze_srf_smooth(sys, 0, 0.5 * (1.0 + static_cast<double>(count)), &err);
    if (!err)
        ks_mvls_solve(sys, &err);
    int e2 = 0;
    ks_mvls_db(&sys, &e2);
    // delete_surface also nulls ps, so the return below yields null after an error.
    if (err)
        delete_surface(ps);
    return ps;
}

// Sets the first and last knot values of direction u (along_u) or v of s
// to lo and hi.
void set_end_knots(ks_surface *s, bool along_u, double lo, double hi)
{
    // Both old end values are copied before the walk, because the loop overwrites the knots they
    // are read from.
    const double a = along_u ? *s->node0->u : *s->node0->v;
    const double b = along_u ? *s->noden->u : *s->noden->v;
    // Knots can lie before node0, so the walk first steps back to the start of the line. Only this
    // one line of nodes is visited; others change only through knot storage they share with it.
    ks_snode *nd = s->node0;
    while (along_u ? nd->uprev : nd->vprev)
        nd = along_u ? nd->uprev : nd->vprev;
    // Each stored knot is changed once, however many nodes share it.
    double *last_changed = nullptr;
    for (; nd; nd = along_u ? nd->unext : nd->vnext) {
        double *k = along_u ? nd->u : nd->v;
        // Moving [0, 1] to [1, 2] shows the need for the pointer test: the first knot becomes 1,
        // which equals the old end value b, and the next node sharing it would otherwise turn it
        // into 2.
        if (!k || k == last_changed)
            continue;
        if (*k == a) {
            *k = lo;
            last_changed = k;
        } else if (*k == b) {
            *k = hi;
            last_changed = k;
        }
    }
}

bool all_shape_sets_have_uv(const ks_ffb *ffb)
{
    for (const ks_pnt_set *s = ffb->psets; s; s = s->next)
        if (!s->uv)
            return false;
    return true;
}

bool raise_linear_degrees(ks_surface *s)
{
    return ks_srf_up_mu_mv(s, s->mu == 1 ? 3 : s->mu, s->mv == 1 ? 3 : s->mv) == 0;
}

} // namespace

extern "C" int ks_ffb_psrf_srf_init(ks_ffb *ffb, ks_surface *psrf, ks_surface *start, int *layers)
{
    if (!ffb || (psrf && !is_surface(psrf)) || (start && !is_surface(start)))
        return 1;
    ks_fit::AllocationWatch watch;
    ks_surface *plane = nullptr, *par = nullptr, *fit = nullptr;
    bool ok = true;
    // When this is false and psrf is null, par and plane stay null and ok stays true: the sets
    // already carry their parameters, so start alone is enough.
    const bool build = !psrf && (!start || !all_shape_sets_have_uv(ffb));
    if (build) {
        long long count = 0;
        plane = principal_plane(ffb, &count);
        par = plane ? faired_patch(ffb, plane, count) : nullptr;
        ok = par != nullptr;
        if (ok && start) {
            const double u0 = *start->node0->u, u1 = *start->noden->u;
            const double v0 = *start->node0->v, v1 = *start->noden->v;
            for (ks_surface *s : {plane, par}) {
                set_end_knots(s, true, u0, u1);
                set_end_knots(s, false, v0, v1);
            }
        }
    } else if (psrf) {
        par = copy_surface(psrf);
        ok = par != nullptr;
    }
    if (ok) {
        if (start)
            fit = copy_surface(start);
        else if (psrf)
            fit = copy_surface(psrf);
        else
            fit = copy_surface(par);
        ok = fit != nullptr;
        if (ok && psrf && !start)
            ok = raise_linear_degrees(fit);
    }
    if (ok && !watch.refused()) {
        // The new surfaces take the place of any earlier ones.
        ks_surface *keep_srf = ffb->srf;
        ffb->srf = fit;
        if (ks_ffb_tables(ffb) != 0 || watch.refused()) {
            ks_ffb_tables_free(ffb);
            ffb->srf = keep_srf;
            // ks_ffb_tables drops the old tables before it builds new ones, so they have to be
            // computed again for the restored surface.
            if (keep_srf)
                ks_ffb_tables(ffb);
            ok = false;
        } else {
            // par and plane may be null here, and the context then loses its earlier ones too, so
            // no stale parameter surface stays beside the new srf.
            delete_surface(keep_srf);
            delete_surface(ffb->psrf);
            delete_surface(ffb->plane);
            ffb->psrf = par;
            ffb->plane = plane;
            // Only the pointer is stored, so the caller's array must outlive its use through the
            // context.
            ffb->layers = layers;
            ffb->srf->stype = 0;
            if (ffb->psrf)
                ffb->psrf->stype = 0;
            return 0;
        }
    }
    // Failures after the argument check end here. ffb->srf does not point to fit at this stage,
    // and pointers that were never filled are null and skipped.
    delete_surface(fit);
    delete_surface(par);
    delete_surface(plane);
    return 1;
}
