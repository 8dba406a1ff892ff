// The loop of a smooth face: its members sorted into a chain and sampled.
#include <cmath>
#include <utility>

#include "curve/editing/curve_merge.h"
#include "fit/smooth_face/smooth_face_internal.h"
#include "core/tolerance.h"
#include "object/model/attributes.h"
#include "object/model/generic.h"
#include "object/parametric/curve_domain_internal.h"
#include "object/parametric/parametric.h"

namespace ks_smooth {

namespace {

// Sorts the members of a closed loop, 3-D curves or trimming edges, into one head-to-tail chain
// and samples points along it, with surface normals for the trimming edges. context_new makes an
// empty record, chain_members fills and orders its segments, sample_members adds the sample
// arrays, and context_free releases whatever has been built by then, so it also serves after a
// failed step. The sample count is shared module state, so set_sample_count has to run before
// sample_members to affect it.
long long g_samples = 50;

bool finite3(const double *a) { return std::isfinite(a[0]) && std::isfinite(a[1]) && std::isfinite(a[2]); }

double dist2(const double *a, const double *b)
{
    const double d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
    return d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
}

void delete_curve(ks_curve *&c)
{
    if (!c)
        return;
    ks_ob *o = reinterpret_cast<ks_ob *>(c);
    ks_delete(&o);
    c = nullptr;
}

void delete_surface(ks_surface *&s)
{
    if (!s)
        return;
    ks_ob *o = reinterpret_cast<ks_ob *>(s);
    ks_delete(&o);
    s = nullptr;
}

bool usable_curve(const ks_curve *c) { return c && c->id == KS_CURVE_ID && c->dim == 3 && c->bs0; }

// The face surface a trimming edge lies on, or null.
ks_surface *edge_surface(const ks_tedge *te)
{
    if (!te->owner || !te->owner->owner)
        return nullptr;
    ks_surface *s = te->owner->owner->srf;
    return (s && s->id == KS_SURFACE_ID && s->dim == 3) ? s : nullptr;
}

// The record of one member in its own direction: domain, curve copy (a
// trimming edge's 3-D curve turned to run with its parameter-space curve)
// and its end points in P0, P1.  0; 1 for an unusable member; 7 when the
// copy is refused.
int init_member(ks_ob *ob, ks_smooth_face_seg &s)
{
    s.ob = ob;
    if (!ob)
        return 1;
    s.type = ks_id_object(ob);
    const ks_curve *src = nullptr;
    ks_ob *dom_of = ob;
    int turn = 0;
    if (s.type == KS_CURVE_ID) {
        src = reinterpret_cast<const ks_curve *>(ob);
    } else if (s.type == KS_TEDGE_ID) {
        const ks_tedge *te = reinterpret_cast<const ks_tedge *>(ob);
        // An edge without a 3-D curve of its own borrows its twin's; if neither has one,
        // usable_curve refuses the null below.
        src = te->edge ? te->edge : (te->twin ? te->twin->edge : nullptr);
        if (!te->pedge || te->pedge->dim != 2 || !te->pedge->bs0 || !edge_surface(te))
            return 1;
        // The domain comes from the parameter-space curve, not the 3-D one, because sample_members
        // evaluates that curve at these parameters.
        dom_of = reinterpret_cast<ks_ob *>(te->pedge);
        turn = te->revedge ? 1 : 0;
    } else {
        return 1;
    }
    if (!usable_curve(src))
        return 1;
    double dom[2] = {0.0, 0.0};
    if (ks::curve_domain(dom_of, dom) != 0 || !std::isfinite(dom[0]) || !std::isfinite(dom[1]) ||
        !(dom[1] > dom[0]))
        return 1;
    s.t0 = dom[0];
    s.t1 = dom[1];
    // Reversals here and in reverse_member act on this copy, so the member itself keeps its
    // direction.
    s.crv = reinterpret_cast<ks_curve *>(ks_copy(reinterpret_cast<ks_ob *>(const_cast<ks_curve *>(src))));
    if (!s.crv)
        return 7;
    if (turn)
        ks_crv_rev_dir(s.crv);
    ks_set_pt_soe_crv(s.crv, 0, s.P0);
    ks_set_pt_soe_crv(s.crv, 1, s.P1);
    if (!finite3(s.P0) || !finite3(s.P1))
        return 1;
    return 0;
}

// Turns the record to run against its member.
void reverse_member(ks_smooth_face_seg &s)
{
    s.rev = 1;
    const double t0 = s.t0;
    // Mirroring keeps the domain rising: [2, 5] becomes [-5, -2], and parameter t of the record is
    // -t on the member. The end points are swapped to match, so P1 is again the end that the next
    // member must meet.
    s.t0 = -s.t1;
    s.t1 = -t0;
    for (int c = 0; c < 3; ++c)
        std::swap(s.P0[c], s.P1[c]);
    ks_crv_rev_dir(s.crv);
}

} // namespace

long long sample_count() { return g_samples; }

// An a of 0 or an nseg below 1 leaves the previous count in force.
void set_sample_count(long long a, long long nseg)
{
    if (a == 0 || nseg < 1)
        return;
    // Integer division: a = 10 with 4 members gives 100 / 4 + 30 = 55 samples per member.
    g_samples = a * a / nseg + 30;
}

ks_smooth_face *context_new()
{
    ks_smooth_face *sf = alloc<ks_smooth_face>(1);
    if (!sf)
        return nullptr;
    sf->nseg = 0;
    sf->segs = nullptr;
    sf->isrf = sf->plane = sf->fsrf = nullptr;
    sf->bcrv = nullptr;
    sf->face = nullptr;
    return sf;
}

void context_free(ks_smooth_face **psf)
{
    if (!psf || !*psf)
        return;
    ks_smooth_face *sf = *psf;
    if (sf->segs) {
        for (int i = 0; i < sf->nseg; ++i) {
            ks_smooth_face_seg &s = sf->segs[i];
            delete_curve(s.crv);
            // The sizes repeat those of sample_members: one parameter, two surface coordinates and
            // three coordinates each for point and normal per sample. Both places must change
            // together.
            release(s.t, s.n);
            release(s.uv, 2LL * s.n);
            release(s.P, 3LL * s.n);
            release(s.N, 3LL * s.n);
        }
        release(sf->segs, sf->nseg);
    }
    delete_surface(sf->isrf);
    delete_surface(sf->plane);
    delete_surface(sf->fsrf);
    delete_curve(sf->bcrv);
    if (sf->face) {
        ks_ob *o = reinterpret_cast<ks_ob *>(sf->face);
        ks_delete(&o);
        sf->face = nullptr;
    }
    release(sf, 1);
    *psf = nullptr;
}

// Returns 0 for a closed chain, 1 for an unusable member or a gap, 7 for refused memory. Once the
// segments are allocated, a second call on the same context is refused with 1, even if the first
// one failed.
int chain_members(ks_list *list, ks_smooth_face *sf)
{
    if (!list || !sf || sf->segs)
        return 1;
    const long long n = list->length;
    if (n < 1)
        return 1;
    sf->segs = alloc<ks_smooth_face_seg>(n);
    if (!sf->segs)
        return 7;
    sf->nseg = static_cast<int>(n);
    // All records are blanked before any step can fail, so that context_free may walk the full
    // nseg entries after an early return.
    for (long long i = 0; i < n; ++i) {
        ks_smooth_face_seg &s = sf->segs[i];
        s.ob = nullptr;
        s.type = 0;
        s.rev = 0;
        s.t0 = s.t1 = 0.0;
        s.crv = nullptr;
        for (int c = 0; c < 3; ++c)
            s.P0[c] = s.P1[c] = 0.0;
        s.n = 0;
        s.t = s.uv = s.P = s.N = nullptr;
    }
    // Once round the ring from the cursor; every member is read before any
    // is judged, so the cursor ends where it started.
    for (long long i = 0; i < n; ++i)
        sf->segs[i].ob = ks_ob_list(list);
    for (long long i = 0; i < n; ++i) {
        const int rc = init_member(sf->segs[i].ob, sf->segs[i]);
        if (rc)
            return rc;
    }
    const double tol2 = KS_tol_dist2;
    // The first member keeps its direction and so sets that of the loop. Records before i are
    // final; the first one from i onwards that touches the open end is swapped into place i.
    for (long long i = 1; i < n; ++i) {
        const double *end = sf->segs[i - 1].P1;
        long long found = -1;
        bool backwards = false;
        for (long long j = i; j < n; ++j) {
            const ks_smooth_face_seg &s = sf->segs[j];
            const bool at_start = dist2(s.P0, end) <= tol2;
            const bool at_end = dist2(s.P1, end) <= tol2;
            if (at_start && at_end)
                return 1; // a closed member in the middle of the loop
            if (at_start || at_end) {
                found = j;
                backwards = at_end;
                break;
            }
        }
        if (found < 0)
            return 1;
        if (found != i)
            std::swap(sf->segs[i], sf->segs[found]);
        if (backwards)
            reverse_member(sf->segs[i]);
    }
    // With several members this tests the gap between last and first. A single member skips the
    // search above and passes only if it is closed itself.
    if (!(dist2(sf->segs[n - 1].P1, sf->segs[0].P0) <= tol2))
        return 1;
    return 0;
}

// Needs a successful chain_members first. Returns 7 for a bad count, refused memory or a failed
// evaluation; the arrays made so far stay in the record for context_free.
int sample_members(ks_smooth_face *sf)
{
    if (!sf || !sf->segs)
        return 7;
    const long long n = sample_count();
    // Sample arrays of a size that cannot be counted are refused whole.
    if (n < 2 || n > (1LL << 26))
        return 7;
    for (int i = 0; i < sf->nseg; ++i) {
        ks_smooth_face_seg &s = sf->segs[i];
        const bool edge = s.type == KS_TEDGE_ID;
        s.t = alloc<double>(n);
        s.uv = alloc<double>(2 * n);
        s.P = alloc<double>(3 * n);
        s.N = edge ? alloc<double>(3 * n) : nullptr;
        // Stored before the pointers are checked, since context_free takes the array sizes from
        // it.
        s.n = static_cast<int>(n);
        if (!s.t || !s.uv || !s.P || (edge && !s.N))
            return 7;
        const ks_tedge *te = edge ? reinterpret_cast<const ks_tedge *>(s.ob) : nullptr;
        ks_surface *srf = edge ? edge_surface(te) : nullptr;
        for (long long k = 0; k < n; ++k) {
            // The last sample takes s.t1 itself, so rounding cannot push it off the end of the
            // domain. Five samples over [0, 2] lie at 0, 0.5, 1, 1.5 and 2.
            const double t = k == n - 1 ? s.t1
                                        : s.t0 + static_cast<double>(k) * (s.t1 - s.t0) /
                                                     static_cast<double>(n - 1);
            s.t[k] = t;
            s.uv[2 * k] = s.uv[2 * k + 1] = 0.0;
            double *P = s.P + 3 * k;
            if (!edge) {
                // The copy runs in chain direction over the chain domain.
                if (ks_eval1_0(t, reinterpret_cast<ks_ob *>(s.crv), P) < 0 || !finite3(P))
                    return 7;
                continue;
            }
            double q[2];
            // Undoes the mirrored domain of a reversed member: if the member runs over [2, 5], the
            // first chain parameter -5 is evaluated at 5, the member's own end.
            const double tp = s.rev ? -t : t;
            if (ks_eval1_0(tp, reinterpret_cast<ks_ob *>(te->pedge), q) < 0 ||
                !std::isfinite(q[0]) || !std::isfinite(q[1]))
                return 7;
            double *N = s.N + 3 * k;
            if (ks_eval2_0normal(q[0], q[1], reinterpret_cast<ks_ob *>(srf), 1, P, N) < 0 ||
                !finite3(P) || !finite3(N))
                return 7;
        }
    }
    return 0;
}

} // namespace ks_smooth
