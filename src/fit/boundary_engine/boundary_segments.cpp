/*
 * Turns chains of curves and trimming edges into oriented segments and samples them as data points
 * for a surface fit. ks_ffb_bnd_init checks the input, copies each member's curve, orients the
 * copies into one chain and records ends, tangents and corners. ks_ffb_bnd_sample then spaces
 * parameters along those copies but evaluates the caller's members, so the members must outlive
 * sampling. Both treat a refused allocation as a failure, and ks_ffb_bnd_free releases what they
 * built.
 */
#include <climits>
#include <cmath>
#include <cstring>

#include "eval/arc_length.h"
#include "eval/surface_normals.h"
#include "least_squares/allocation_watch_internal.h"
#include "fit/boundary_engine/engine_context_internal.h"
#include "fit/boundary_engine/engine_memory_internal.h"
#include "curve/editing/curve_merge.h"
#include "least_squares/surface_deviation.h"
#include "core/tolerance.h"
#include "object/curve/curve_record.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/topology/tedge_accessors.h"
#include "object/topology/tedge_queries.h"
#include "object/topology/topology_records.h"

using ks_ffb_mem::alloc;
using ks_ffb_mem::release;

namespace {

// Most samples one boundary segment may take: keeps every count in an int.
const long long kMaxSamples = INT_MAX / 8;

double dist2(const double *a, const double *b)
{
    const double x = a[0] - b[0], y = a[1] - b[1], z = a[2] - b[2];
    return x * x + y * y + z * z;
}

void cross(const double *a, const double *b, double *c)
{
    c[0] = a[1] * b[2] - a[2] * b[1];
    c[1] = a[2] * b[0] - a[0] * b[2];
    c[2] = a[0] * b[1] - a[1] * b[0];
}

// The negated test also turns away a NaN length. On false, v keeps its old value.
bool unit(double *v)
{
    const double l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (!(l > 0.0) || !std::isfinite(l))
        return false;
    v[0] /= l;
    v[1] /= l;
    v[2] /= l;
    return true;
}

void fill(double *v, double x)
{
    v[0] = v[1] = v[2] = x;
}

void segment_defaults(ks_ffb_seg &s)
{
    // Zeroing comes first to make the pointers null and the sample set empty; the -99 marks are
    // laid over that.
    std::memset(&s, 0, sizeof(s));
    s.type = -99;
    s.rev = -99;
    s.t0 = s.t1 = -99.0;
    fill(s.P0, -99.0);
    fill(s.P1, -99.0);
    fill(s.T0, -99.0);
    fill(s.T1, -99.0);
    fill(s.N0, -99.0);
    fill(s.N1, -99.0);
    fill(s.Nc, -99.0);
    s.smooth = -99;
}

// The domain runs from the first knot of bs0 to the last knot of bs0->prev, taken as the chain's
// last spline. An empty or reversed domain answers false.
bool curve_domain(const ks_curve *c, double *a, double *b)
{
    if (!c || !c->bs0 || !c->bs0->node0 || !c->bs0->prev || !c->bs0->prev->noden ||
        !c->bs0->node0->t || !c->bs0->prev->noden->t)
        return false;
    *a = *c->bs0->node0->t;
    *b = *c->bs0->prev->noden->t;
    return std::isfinite(*a) && std::isfinite(*b) && *b > *a;
}

bool curve_ends(ks_curve *c, double *S, double *E)
{
    double a, b;
    if (!curve_domain(c, &a, &b))
        return false;
    ks_ob *o = reinterpret_cast<ks_ob *>(c);
    // The end from below: a closed curve, or one whose last span is empty,
    // answers for the start or not at all from above.
    return ks_eval1_0(a, o, S) >= 0 && ks_evalb1_0(b, o, E) >= 0;
}

// The segment evaluation at parameter t of the segment's crv: point,
// unit tangent in chain direction and (trimming edges) the surface's unit
// normal.  Outputs may be null.  False when the evaluation fails.
bool segment_eval(const ks_ffb_seg &s, double t, double *P, double *T, double *N)
{
    // Limits from inside the domain: from below at the end of crv, where a
    // closed member would otherwise answer for its start.
    int side = t >= s.t1 ? -1 : 1;
    // The caller's member is evaluated, not the reversed copy, so t is mapped back by negation.
    // For a member on [2, 5] the reversed copy runs over [-5, -2]: t = -5 becomes 5, and side
    // turns from 1 to -1 so that the limit still comes from inside the domain.
    if (s.rev == 1) {
        t = -t;
        side = -side;
    }
    double p[3], tg[3], n[3];
    if (s.type == KS_CURVE_ID) {
        if (ks_eval1_0tk(t, s.ob, side, p, tg, nullptr) < 0)
            return false;
    } else {
        auto *te = reinterpret_cast<ks_tedge *>(s.ob);
        ks_face *face = ks_face_of_te(te);
        if (!face || !face->srf || !te->pedge)
            return false;
        // A reversed edge runs against its parameter curve and needs a second negation. When rev
        // and revedge both hold, the two cancel.
        if (te->revedge) {
            t = -t;
            side = -side;
        }
        double uv[3] = {0, 0, 0}, duv[3] = {0, 0, 0};
        double *out[2] = {uv, duv};
        if (te->pedge->dim != 2 || ks_eval1_n(t, reinterpret_cast<ks_ob *>(te->pedge), side, 1, out) < 0)
            return false;
        double Su[3], Sv[3];
        if (ks_eval_srf_1_n(uv[0], uv[1], face->srf, p, Su, Sv, n) < 0)
            return false;
        // Chain rule: duv = (2, 0), for example, gives 2 Su. Scaling to unit length follows, so a
        // vanishing derivative makes the evaluation fail.
        for (int k = 0; k < 3; ++k)
            tg[k] = duv[0] * Su[k] + duv[1] * Sv[k];
        if (!unit(tg))
            return false;
        if (te->revedge)
            for (double &x : tg)
                x = -x;
    }
    if (s.rev == 1)
        for (double &x : tg)
            x = -x;
    for (int k = 0; k < 3; ++k)
        if (!std::isfinite(p[k]) || !std::isfinite(tg[k]))
            return false;
    // Outputs are written only after the checks above, so a failed call leaves them as they were.
    // For plain curves N is left alone, and N0 and N1 keep their -99.
    if (P)
        std::memcpy(P, p, sizeof(p));
    if (T)
        std::memcpy(T, tg, sizeof(tg));
    if (N && s.type == KS_TEDGE_ID)
        std::memcpy(N, n, sizeof(n));
    return true;
}

// Builds the segments of one boundary; 0, 1 or 2 as ks_ffb_bnd_init.
int build_segments(ks_ffb_bnd &b)
{
    if (b.nseg <= 0)
        return 0;
    b.segs = alloc<ks_ffb_seg>(b.nseg);
    if (!b.segs)
        return 1;
    // Every record gets its defaults before a later step can fail, because ks_ffb_bnd_free walks
    // all nseg records however far the build came.
    for (int k = 0; k < b.nseg; ++k)
        segment_defaults(b.segs[k]);
    // Copies of the members' curves.
    for (int k = 0; k < b.nseg; ++k) {
        ks_ffb_seg &s = b.segs[k];
        ks_ob *o = b.crvs[k];
        if (!o)
            return 1;
        const ks_class_id id = *reinterpret_cast<ks_class_id *>(o);
        ks_curve *src = nullptr;
        if (id == KS_CURVE_ID)
            src = reinterpret_cast<ks_curve *>(o);
        else if (id == KS_TEDGE_ID)
            src = ks_edge_of_te(reinterpret_cast<ks_tedge *>(o));
        else
            return 1;
        s.ob = o;
        s.type = id;
        if (!src || src->dim != 3)
            return 1;
        // The chain may need the curve reversed in place, so a copy is used and the caller's curve
        // stays as it is.
        s.crv = reinterpret_cast<ks_curve *>(ks_copy(reinterpret_cast<ks_ob *>(src)));
        if (!s.crv)
            return 1;
    }
    // Orientation into one chain.
    double S0[3], E0[3], run[3];
    if (!curve_ends(b.segs[0].crv, S0, E0))
        return 1;
    const double eq = KS_tol_dist2;
    if (b.nseg == 1) {
        b.segs[0].rev = 0;
    } else {
        double S1[3], E1[3];
        if (!curve_ends(b.segs[1].crv, S1, E1))
            return 1;
        // The second member settles the direction of the first. For (0,0,0)-(1,0,0) followed by
        // (2,0,0)-(1,0,0), E0 equals E1, so the first stays forward and run is (1,0,0); the loop
        // then matches run with Ek, reverses the second and moves run to (2,0,0). If both ends of
        // the first touch the second, forward wins.
        if (dist2(E0, S1) <= eq || dist2(E0, E1) <= eq) {
            b.segs[0].rev = 0;
            std::memcpy(run, E0, sizeof(run));
        } else if (dist2(S0, S1) <= eq || dist2(S0, E1) <= eq) {
            b.segs[0].rev = 1;
            std::memcpy(run, S0, sizeof(run));
            ks_crv_rev_dir(b.segs[0].crv);
        } else {
            return 2;
        }
        for (int k = 1; k < b.nseg; ++k) {
            double Sk[3], Ek[3];
            ks_ffb_seg &s = b.segs[k];
            if (!curve_ends(s.crv, Sk, Ek))
                return 1;
            // run is the free end of the chain so far. Testing the start first leaves a closed
            // member unreversed.
            if (dist2(run, Sk) <= eq) {
                s.rev = 0;
                std::memcpy(run, Ek, sizeof(run));
            } else if (dist2(run, Ek) <= eq) {
                s.rev = 1;
                std::memcpy(run, Sk, sizeof(run));
                ks_crv_rev_dir(s.crv);
            } else {
                return 2;
            }
        }
    }
    // Ends, tangents and normals.
    for (int k = 0; k < b.nseg; ++k) {
        ks_ffb_seg &s = b.segs[k];
        // Read after the reversal, which changes the copy's domain, and before segment_eval, which
        // compares t with t1 to choose the side of the limit.
        if (!curve_domain(s.crv, &s.t0, &s.t1))
            return 1;
        if (!segment_eval(s, s.t0, s.P0, s.T0, s.N0) || !segment_eval(s, s.t1, s.P1, s.T1, s.N1))
            return 1;
    }
    // Corner normals.
    const bool closed = dist2(b.segs[0].P0, b.segs[b.nseg - 1].P1) <= KS_tol_dist * KS_tol_dist;
    const int last = closed ? b.nseg : b.nseg - 1;
    for (int k = 0; k < last; ++k) {
        ks_ffb_seg &s = b.segs[k];
        const ks_ffb_seg &nx = b.segs[(k + 1) % b.nseg];
        double c[3];
        cross(s.T1, nx.T0, c);
        const double l = std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
        // For unit tangents l is the sine of the angle between them, so the limit of 0.01 is about
        // 0.57 degrees.
        if (l > 0.01) {
            s.smooth = 0;
            for (int i = 0; i < 3; ++i)
                s.Nc[i] = c[i] / l;
        } else {
            s.smooth = 1;
            fill(s.Nc, 0.0);
        }
    }
    return 0;
}

void free_segment_samples(ks_pnt_set &ps)
{
    // Arrays are released with the count they were allocated for, so n is cleared last. Unlike in
    // a shape set, P and N are owned here.
    const int n = ps.n;
    ks_dal_pdps(&ps.P, n, 3);
    ks_dal_pdps(&ps.N, n, 3);
    ks_dal_pdps(&ps.uv, n, 2);
    release(ps.t, n);
    release(ps.pw, n);
    release(ps.nw, n);
    release(ps.dev, n);
    ps.n = 0;
}

// Samples per non-empty span of the spline, in span order, into k (when
// given); answers their sum, -1 when it would not fit.
long long span_counts(ks_spline *bs, double dens, int *k)
{
    long long sum = 0;
    int i = 0;
    ks_cnode *keep = bs->node;
    for (ks_cnode *nd = bs->node0; nd && nd != bs->noden && nd->next; nd = nd->next) {
        if (!nd->t || !nd->next->t || !(*nd->next->t > *nd->t))
            continue;
        // The cursor is moved to the span to be measured and put back on both ways out.
        bs->node = nd;
        int err = 0;
        double L = ks_len_sp(bs, 0.1, &err);
        if (err || !std::isfinite(L))
            L = 1.0;
        // The count is length times density, cut to a whole number but at least bs->m and 2. With
        // dens 10 and bs->m 4, a length of 3.75 gives 37, and 0.2 gives 2, raised to 4. The limit
        // is tested as a double because converting too large a value is undefined.
        const double x = L * dens;
        long long c = x < static_cast<double>(kMaxSamples) ? static_cast<long long>(x) : kMaxSamples;
        if (c < bs->m)
            c = bs->m;
        if (c < 2)
            c = 2;
        if (k)
            k[i] = static_cast<int>(c);
        ++i;
        sum += c;
        if (sum > kMaxSamples) {
            bs->node = keep;
            return -1;
        }
    }
    bs->node = keep;
    return sum;
}

// Must use the same test for a non-empty span as span_counts, since it sizes the array that
// span_counts fills.
int non_empty_spans(const ks_spline *bs)
{
    int c = 0;
    for (ks_cnode *nd = bs->node0; nd && nd != bs->noden && nd->next; nd = nd->next)
        if (nd->t && nd->next->t && *nd->next->t > *nd->t)
            ++c;
    return c;
}

// Fills one segment's sample set; false on a refusal or failed evaluation.
bool sample_segment(const ks_ffb_bnd &b, ks_ffb_seg &s)
{
    ks_pnt_set &ps = s.ps;
    ps.w = b.w;
    ps.tol = b.tol;
    ps.atol = b.atol;
    ps.frac = 1.0;
    ks_curve *c = s.crv;
    if (!c || !c->bs0 || c->nbs < 1 || !c->bs0->node0 || !c->bs0->node0->t)
        return false;
    // Starts at 1 for the first knot; spans with 4 and 6 samples then give 11 in total.
    long long total = 1;
    ks_spline *bs = c->bs0;
    for (int i = 0; i < c->nbs; ++i, bs = bs->next) {
        const long long add = span_counts(bs, b.dens, nullptr);
        if (add < 0 || total + add > kMaxSamples)
            return false;
        total += add;
    }
    const int n = static_cast<int>(total);
    // Set before the first allocation, so that free_segment_samples knows the size if one is
    // refused.
    ps.n = n;
    ps.t = alloc<double>(n);
    // Each allocation is tried only if the one before succeeded, so checking the last is enough.
    ps.pw = ps.t ? alloc<double>(n) : nullptr;
    ps.dev = ps.pw ? alloc<double>(n) : nullptr;
    ps.P = ps.dev ? ks_al_pdps(n, 3) : nullptr;
    const bool edge = s.type == KS_TEDGE_ID;
    if (edge) {
        ps.N = ps.P ? ks_al_pdps(n, 3) : nullptr;
        ps.nw = ps.N ? alloc<double>(n) : nullptr;
    }
    if (!ps.P || (edge && !ps.nw))
        return false;
    // Parameters: the first knot, then k steps through every non-empty span.
    int j = 0;
    ps.t[j++] = *c->bs0->node0->t;
    bs = c->bs0;
    for (int i = 0; i < c->nbs; ++i, bs = bs->next) {
        const int ns = non_empty_spans(bs);
        if (ns == 0)
            continue;
        int *k = alloc<int>(ns);
        if (!k)
            return false;
        span_counts(bs, b.dens, k);
        int si = 0;
        for (ks_cnode *nd = bs->node0; nd && nd != bs->noden && nd->next; nd = nd->next) {
            if (!nd->t || !nd->next->t || !(*nd->next->t > *nd->t))
                continue;
            const double ta = *nd->t, tb = *nd->next->t;
            const int kk = k[si++];
            const double h = (tb - ta) / kk;
            // Inner samples add up h, while the end is set to tb itself so that rounding does not
            // carry past a knot. The span [0, 1] with kk = 4 gives 0.25, 0.5, 0.75 and then 1.
            for (int q = 1; q < kk; ++q, ++j)
                ps.t[j] = ps.t[j - 1] + h;
            ps.t[j++] = tb;
        }
        release(k, ns);
    }
    for (int i = 0; i < n; ++i) {
        ps.pw[i] = b.w;
        ps.dev[i] = -99.0;
        if (ps.nw)
            ps.nw[i] = b.w;
        if (!segment_eval(s, ps.t[i], ps.P[i], nullptr, edge ? ps.N[i] : nullptr))
            return false;
    }
    return true;
}

void free_all_samples(ks_ffb *ffb)
{
    for (int i = 0; i < ffb->nbnd; ++i)
        if (ffb->bnd[i].segs)
            for (int k = 0; k < ffb->bnd[i].nseg; ++k)
                free_segment_samples(ffb->bnd[i].segs[k].ps);
}

bool finite_or_absent(const double *a, int i) { return !a || std::isfinite(a[i]); }

} // namespace

// Stops at the first boundary that fails and passes on its code, so a chain with a gap answers 2.
// The arrays after crvs may be null.
int ks_ffb_bnd_init(ks_ffb *ffb, int nbnd, int *nseg, ks_ob ***crvs, int *trim, double *w,
                    double *dens, double *tol, double *atol)
{
    if (!ffb)
        return 1;
    ks_ffb_bnd_free(ffb);
    if (nbnd <= 0) {
        ffb->nbnd = 0;
        return 0;
    }
    if (!nseg || !crvs)
        return 1;
    ks_fit::AllocationWatch watch;
    ffb->bnd = alloc<ks_ffb_bnd>(nbnd);
    if (!ffb->bnd)
        return 1;
    std::memset(ffb->bnd, 0, static_cast<size_t>(nbnd) * sizeof(ks_ffb_bnd));
    ffb->nbnd = nbnd;
    for (int i = 0; i < nbnd; ++i) {
        ks_ffb_bnd &b = ffb->bnd[i];
        if (nseg[i] < 0 || (nseg[i] > 0 && !crvs[i]))
            return 1;
        if (!finite_or_absent(w, i) || !finite_or_absent(dens, i) || !finite_or_absent(tol, i) ||
            !finite_or_absent(atol, i))
            return 1;
        b.crvs = crvs[i];
        b.trim = trim ? trim[i] : 1;
        b.w = w ? w[i] : 1.0;
        // A given tolerance below KS_tol_mach gives way to the default, whereas
        // ks_ffb_shape_sets_init takes it as it is.
        b.tol = (tol && !(tol[i] < KS_tol_mach)) ? tol[i] : 1000.0 * KS_tol_dist;
        b.atol = (atol && !(atol[i] < KS_tol_mach)) ? atol[i] : 0.001745;
        // Needs b.tol set first. The default density rises as the tolerance falls: 0.01 gives 0.5
        // / 0.1 = 5 samples per unit of length, 0.0001 gives 50.
        b.dens = (dens && !(dens[i] < KS_tol_dist)) ? dens[i] : 0.5 / std::sqrt(b.tol);
        b.nseg = nseg[i];
        const int r = build_segments(b);
        if (r)
            return r;
        // Catches a refusal that a called service passed over while build_segments still answered
        // 0.
        if (watch.refused())
            return 1;
    }
    return 0;
}

// Old samples are dropped first, so the call can be repeated. One failing segment discards the
// samples of every boundary.
int ks_ffb_bnd_sample(ks_ffb *ffb)
{
    if (!ffb)
        return 1;
    free_all_samples(ffb);
    ks_fit::AllocationWatch watch;
    for (int i = 0; i < ffb->nbnd; ++i) {
        ks_ffb_bnd &b = ffb->bnd[i];
        if (!b.segs)
            continue;
        for (int k = 0; k < b.nseg; ++k)
            if (!sample_segment(b, b.segs[k]) || watch.refused()) {
                free_all_samples(ffb);
                return 1;
            }
    }
    return 0;
}

// ffb must not be null. The caller's members behind ob and crvs are not freed.
void ks_ffb_bnd_free(ks_ffb *ffb)
{
    if (!ffb->bnd)
        return;
    for (int i = 0; i < ffb->nbnd; ++i) {
        ks_ffb_bnd &b = ffb->bnd[i];
        if (!b.segs)
            continue;
        for (int k = 0; k < b.nseg; ++k) {
            if (b.segs[k].crv) {
                ks_ob *o = reinterpret_cast<ks_ob *>(b.segs[k].crv);
                ks_delete(&o);
                b.segs[k].crv = nullptr;
            }
            free_segment_samples(b.segs[k].ps);
        }
        release(b.segs, b.nseg);
    }
    release(ffb->bnd, ffb->nbnd);
    ffb->nbnd = 0;
}
