/*
 * Approximates a surface, or an offset of it, by a non-rational surface whose net is found by
 * least-squares spline fits in two passes. build_template prepares a surface with a zero net over
 * the source's domain, fit_net samples the target and fills the net, and measure compares the two.
 * separable_refit repeats these steps with more knots while the deviations are too large and still
 * shrink fast enough. The net must be zero before each fit, since a column whose fit fails leaves
 * its control points untouched. The exported function at the end checks the input first, because
 * the helpers dereference the corner nodes without testing them.
 */
#include "fit/surface_refit/separable_refit.h"

#include <algorithm>
#include <cmath>

#include "least_squares/cubic_fit.h"
#include "fit/surface_knots.h"
#include "fit/surface_refit/hook_array_internal.h"
#include "fit/surface_refit/separable_refit_internal.h"
#include "object/model/temp_pools.h"
#include "core/tolerance.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/surface/surface_attributes.h"
#include "object/surface/surface_predicates.h"
#include "query/iterations/foot_iteration.h"
#include "surface/knots/knot_insertion.h"

namespace ks_fit {
namespace {


// The parameter rectangle as plain values, so later writes through a surface's knot pointers do
// not change it.
struct Domain {
    double umin, umax, vmin, vmax;
};

Domain domain_of(const ks_surface *s)
{
    return {*s->node0->u, *s->noden->u, *s->node0->v, *s->noden->v};
}

// Quadrant of one-sided evaluation: from above except at a maximum.
int quadrant(const Domain &D, double u, double v)
{
    // On the domain [0, 1] x [0, 1], (0.5, 0.5) gives 1, (1, 0) gives 2, (1, 1) gives 3 and (0, 1)
    // gives 4. In quadrant 2, u is approached from below and v from above.
    const bool at_u = u >= D.umax, at_v = v >= D.vmax;
    if (!at_u && !at_v)
        return 1;
    if (at_u && !at_v)
        return 2;
    if (!at_u)
        return 4;
    return 3;
}

// The target at (u, v) into P (and its unit normal into N when given).
// Non-zero marks the sample as failed.
int eval_target(const RefitTarget &t, const Domain &D, double u, double v, double *P, double *N)
{
    const int q = quadrant(D, u, v);
    if (t.kind == 1) {
        if (N)
            return ks_eval2_0normal(u, v, t.srf, q, P, N) < 0 ? 1 : 0;
        return ks_eval2_0(u, v, t.srf, P) < 0 ? 1 : 0;
    }
    // An offset needs the normal even when the caller wants none, so it goes into a local array
    // first.
    double n[3];
    int r = ks_eval2_0normal(u, v, t.srf, q, P, n);
    if (r < 0)
        return 1;
    double s = t.d;
    if (t.kind == 3) {
        double F[4] = {0, 0, 0, 0};
        const int rf = ks_eval2_0(u, v, t.dist, F);
        if (rf < 0)
            return 1;
        r = rf;
        // With d = 2 and a first coordinate of 0.5, the point moves by 1 along the normal.
        s *= F[0];
    }
    for (int k = 0; k < 3; ++k)
        P[k] += s * n[k];
    if (N)
        for (int k = 0; k < 3; ++k)
            N[k] = n[k];
    // A positive status left in r reaches the callers, which test for non-zero and drop the
    // sample; kind 1 accepts such a status.
    return r;
}

// Knot values from node0 to the domain end in u (dir 0) or v; false when
// memory is refused.
bool domain_knots(const ks_surface *s, int dir, HookArray<double> &k)
{
    const int n = dir == 0 ? s->nu : s->nv;
    // n spans have n + 1 end values. A repeated knot gives equal neighbours, which the callers
    // pass over as an empty span.
    if (!k.reserve(static_cast<long long>(n) + 1))
        return false;
    const ks_snode *a = s->node0;
    for (int i = 0; a && i <= n; ++i, a = dir == 0 ? a->unext : a->vnext)
        k.push(dir == 0 ? *a->u : *a->v);
    return true;
}

// Sample parameters of one direction of T: every non-empty span gives its
// start and k interior values (k the degree, the degree + 2 in the first
// and the last span); the domain end closes the list.  False when memory
// is refused.
bool sample_params(const ks_surface *T, int dir, HookArray<double> &out)
{
    HookArray<double> k;
    if (!domain_knots(T, dir, k))
        return false;
    const int m = dir == 0 ? T->mu : T->mv;
    // first and last are the indices of the outermost non-empty spans; without one they stay -1
    // and the list comes out empty.
    long long spans = 0, first = -1, last = -1;
    for (long long i = 0; i + 1 < k.size(); ++i)
        if (k[i + 1] > k[i]) {
            ++spans;
            if (first < 0)
                first = i;
            last = i;
        }
    // An upper bound: each span gives its start and at most m + 2 interior values, and the domain
    // end adds one.
    if (!out.reserve(spans * (m + 3) + 1))
        return false;
    for (long long i = 0; i + 1 < k.size(); ++i) {
        if (!(k[i + 1] > k[i]))
            continue;
        // For degree 3 and knots 0, 1, 2, 3 the outer spans get five interior values and the
        // middle one three: 6 + 4 + 6 + 1 = 17 parameters, within the 19 reserved.
        const int c = (i == first || i == last) ? m + 2 : m;
        const double a = k[i], w = (k[i + 1] - a) / (c + 1);
        out.push(a);
        for (int j = 1; j <= c; ++j)
            out.push(a + j * w);
    }
    if (last >= 0)
        out.push(k[last + 1]);
    return true;
}

// Every control point of T set to zero.
void zero_net(ks_surface *T)
{
    for (ks_snode *r = T->node0; r; r = r->vnext)
        for (ks_snode *c = r; c; c = c->unext)
            if (c->Pw)
                for (int k = 0; k < 3; ++k)
                    c->Pw[k] = 0.0;
}

// Inserts the distinct interior knots of B in one direction into T, a knot
// of multiplicity k with max(1, k - m(B) + 2).  False when memory ran out.
bool insert_input_knots(ks_surface *B, ks_surface *T, int dir)
{
    const int n = dir == 0 ? B->nu : B->nv;
    const int mB = dir == 0 ? B->mu : B->mv;
    const double lo = dir == 0 ? *B->node0->u : *B->node0->v;
    const double hi = dir == 0 ? *B->noden->u : *B->noden->v;
    struct Ins {
        double x;
        int mult;
    };
    HookArray<Ins> ins(static_cast<long long>(n) + 1);
    if (!ins.ok())
        return false;
    const ks_snode *a = B->node0;
    const double *prev = nullptr;
    for (int i = 0; a && i <= n; ++i, a = dir == 0 ? a->unext : a->vnext) {
        const double *t = dir == 0 ? a->u : a->v;
        // Nodes of a repeated knot share one stored value, so comparing pointers is enough to take
        // each knot once.
        if (t == prev)
            continue;
        prev = t;
        // For B of degree 3, a triple knot becomes a double one and a simple knot stays simple. In
        // a cubic T a double knot still allows a continuous first derivative.
        if (*t > lo && *t < hi)
            ins.push({*t, std::max(1, ks_mlt_kn_srf(a, dir) - mB + 2)});
    }
    for (const Ins &x : ins) {
        // A multiplicity above T's degree would let the surface come apart at the knot.
        const int mult = std::min(x.mult, dir == 0 ? T->mu : T->mv);
        const int r = dir == 0 ? ks_srf_add_knu(x.x, mult, T, KS_tol_knot)
                               : ks_srf_add_knv(x.x, mult, T, KS_tol_knot);
        if (r <= 0)
            return false;
    }
    return true;
}

// c knots at equal steps into every non-empty span of T in one direction.
bool split_spans(ks_surface *T, int dir, int c)
{
    if (c <= 0)
        return true;
    HookArray<double> k;
    if (!domain_knots(T, dir, k))
        return false;
    // The new knots are listed in full before T changes, because each insertion alters the node
    // chain they are computed from.
    HookArray<double> ins(k.size() * static_cast<long long>(c));
    if (!ins.ok())
        return false;
    // The span [0, 1] with c = 3 gets 0.25, 0.5 and 0.75; empty spans get nothing.
    for (long long i = 0; i + 1 < k.size(); ++i)
        if (k[i + 1] > k[i])
            for (int j = 1; j <= c; ++j)
                ins.push(k[i] + j * (k[i + 1] - k[i]) / (c + 1));
    for (double x : ins) {
        const int r = dir == 0 ? ks_srf_add_knu(x, 1, T, KS_tol_knot)
                               : ks_srf_add_knv(x, 1, T, KS_tol_knot);
        if (r <= 0)
            return false;
    }
    return true;
}

// The template: T or a new bicubic patch, forms and poles of B, net zero,
// ends on B's domain, B's knots (new template without a span request) and
// the added knots per span.  Null when memory ran out (a new patch is then
// freed).
ks_surface *build_template(ks_surface *B, ks_surface *T, int a, int b, int cu, int cv)
{
    const bool fresh = T == nullptr;
    if (fresh)
        T = ks_get_bi_Bez(3, 3, 0, 0, 3);
    if (!T)
        return nullptr;
    T->formu = B->formu;
    T->formv = B->formv;
    T->poleu = B->poleu;
    T->polev = B->polev;
    zero_net(T);
    // The domain ends are set before any knot goes in, because the knots taken from B lie in B's
    // domain.
    const Domain D = domain_of(B);
    *T->node0->u = D.umin;
    *T->noden->u = D.umax;
    *T->node0->v = D.vmin;
    *T->noden->v = D.vmax;
    bool ok = true;
    // A requested span count leaves B's knots out, so that equal steps in the single span of the
    // new patch give uniform spans.
    if (fresh && a == 0)
        ok = insert_input_knots(B, T, 0);
    if (ok && fresh && b == 0)
        ok = insert_input_knots(B, T, 1);
    // c counts knots, not spans: a request for 4 spans puts 3 knots into the one span of a new
    // patch.
    int c = a != 0 ? a - 1 : cu;
    // Without a count, B's degree decides: degree 5 gives 2 knots per span, while degree 3 or less
    // gives none, as split_spans ignores c <= 0.
    if (c <= 0)
        c = B->mu - 3;
    if (ok)
        ok = split_spans(T, 0, c);
    c = b != 0 ? b - 1 : cv;
    if (c <= 0)
        c = B->mv - 3;
    if (ok)
        ok = split_spans(T, 1, c);
    // A start is not freed here, but its net is already zero and some knots may have been added.
    if (!ok) {
        if (fresh)
            ks_db_srf(&T);
        return nullptr;
    }
    ks_boxdel(T);
    return T;
}

// Control nodes of a spline from node0 on; false when memory is refused.
bool control_nodes(ks_spline *bs, HookArray<ks_cnode *> &v)
{
    if (!v.reserve(static_cast<long long>(bs->n) + bs->m))
        return false;
    // Stops at the first node without Pw, since the chain can go on with nodes that hold just a
    // knot.
    for (ks_cnode *c = bs->node0; c && c->Pw; c = c->next)
        if (!v.push(c))
            break;
    return true;
}

// Owns the splines pushed into it and frees them on whichever return fit_net takes. Pointers to
// them held elsewhere, as in rows, are borrowed.
struct SplineList {
    HookArray<ks_spline *> s;
    explicit SplineList(long long cap) : s(cap) {}
    ~SplineList()
    {
        for (ks_spline *&x : s)
            if (x)
                ks_db_bs(&x);
    }
};

// After kFitFailed the driver still returns the surface and reports the failure; after
// kFitNoMemory it gives the surface up and returns null.
enum FitResult { kFitOk, kFitFailed, kFitNoMemory };

// Rows of the net along u at every v sample, then the columns along v.
FitResult fit_net(const RefitTarget &t, ks_surface *B, ks_surface *T)
{
    const Domain D = domain_of(B);
    HookArray<double> us, vs;
    if (!sample_params(T, 0, us) || !sample_params(T, 1, vs))
        return kFitNoMemory;
    if (us.size() < 2 || vs.size() < 2)
        return kFitFailed;
    // ptrs serves both passes, over us for the rows and over the kept rows for the columns, so the
    // longer list sets its size.
    const long long most = std::max(us.size(), vs.size());
    // Room for one copy per row, as a dropped row's spline is used again, plus proto and col.
    SplineList keep(vs.size() + 2);
    HookArray<double> block(3 * most), par(most), kept_v(vs.size());
    HookArray<double *> ptrs(most);
    HookArray<ks_spline *> rows(vs.size());
    if (!keep.s.ok() || !block.ok() || !par.ok() || !kept_v.ok() || !ptrs.ok() || !rows.ok())
        return kFitNoMemory;
    // Each kept row is fitted in its own copy of proto, because its control points are the data of
    // the second pass. col is a single work spline, overwritten for each column.
    ks_spline *proto = ks_bld_bs_srf_u(T, 3);
    if (!proto)
        return kFitNoMemory;
    keep.s.push(proto);
    ks_spline *col = ks_bld_bs_srf_v(T, 3);
    if (!col)
        return kFitNoMemory;
    keep.s.push(col);
    const bool clamp_u = ks_q_srf_mek_u(T) != 0, clamp_v = ks_q_srf_mek_v(T) != 0;

    bool first_kept = false, last_kept = false;
    ks_spline *spare = nullptr;
    HookArray<ks_cnode *> cn;
    for (long long r = 0; r < vs.size(); ++r) {
        if (!spare) {
            spare = static_cast<ks_spline *>(ks_copy(proto));
            if (!spare || !keep.s.push(spare)) {
                if (spare)
                    ks_db_bs(&spare);
                return kFitNoMemory;
            }
        }
        int m = 0;
        bool first_ok = false, last_ok = false;
        for (long long i = 0; i < us.size(); ++i) {
            // A failed sample does not advance m, so the next one overwrites its slot.
            double *P = &block[3LL * m];
            if (eval_target(t, D, us[i], vs[r], P, nullptr) != 0)
                continue;
            first_ok = first_ok || i == 0;
            // Ends up true just when the very last parameter succeeded: a failure there skips this
            // line and leaves the false of an earlier sample.
            last_ok = i + 1 == us.size();
            ptrs[m] = P;
            par[m] = us[i];
            ++m;
        }
        if (m < 1)
            continue;
        if (!control_nodes(spare, cn))
            return kFitNoMemory;
        int i0 = 0, i1 = 0;
        // The end control point is set to the end sample and i0 tells the fit so. This needs the
        // sample at the domain end itself; if that one failed, ptrs[0] lies further inside.
        if (clamp_u && first_ok) {
            std::copy(ptrs[0], ptrs[0] + 3, cn[0]->Pw);
            i0 = 1;
        }
        if (clamp_u && last_ok) {
            std::copy(ptrs[m - 1], ptrs[m - 1] + 3, cn.back()->Pw);
            i1 = 1;
        }
        int e = 0;
        ks_bs_lst_sq(spare, m, par.data(), ptrs.data(), i0, i1, &e);
        // Code 3 counts as refused memory just when there are more samples than control points;
        // with 3 samples for 4 control points the row is merely dropped.
        if (e == 3 && m > cn.size())
            return kFitNoMemory;
        if (e != 0)
            continue; // the row is dropped and its spline serves the next
        // keep still owns the spline; clearing spare below makes the next row take a fresh copy.
        rows.push(spare);
        kept_v.push(vs[r]);
        first_kept = first_kept || r == 0;
        // A dropped last row never gets here, so the flag then stays false from the row before.
        last_kept = r + 1 == vs.size();
        spare = nullptr;
    }
    if (rows.empty())
        return kFitFailed;

    // One walking control node per kept row, stepped column by column.
    const long long nk = rows.size();
    HookArray<ks_cnode *> cur(nk), ccn;
    if (!cur.ok() || !control_nodes(col, ccn))
        return kFitNoMemory;
    for (ks_spline *row : rows)
        cur.push(row->node0);
    ks_snode *base = T->node0;
    bool failed = false;
    for (; base && base->Pw; base = base->unext) {
        bool have = true;
        // Tests the whole column before any pointer moves, so the pass ends as soon as one row has
        // no further control point.
        for (long long j = 0; j < nk; ++j)
            have = have && cur[j] && cur[j]->Pw;
        if (!have)
            break;
        for (long long j = 0; j < nk; ++j) {
            // The data are the rows' own control points, not copies; they stay valid because keep
            // holds the rows until the function returns.
            ptrs[j] = cur[j]->Pw;
            cur[j] = cur[j]->next;
        }
        int i0 = 0, i1 = 0;
        // Pinned just when the row at vmin was kept, as otherwise ptrs[0] belongs to a row inside
        // the domain.
        if (clamp_v && first_kept) {
            std::copy(ptrs[0], ptrs[0] + 3, ccn[0]->Pw);
            i0 = 1;
        }
        if (clamp_v && last_kept) {
            std::copy(ptrs[nk - 1], ptrs[nk - 1] + 3, ccn.back()->Pw);
            i1 = 1;
        }
        int e = 0;
        ks_bs_lst_sq(col, static_cast<int>(nk), kept_v.data(), ptrs.data(), i0, i1, &e);
        if (e == 3 && nk > ccn.size())
            return kFitNoMemory;
        if (e != 0) {
            failed = true; // the other columns are still fitted
            continue;
        }
        // Column i of the fitted control points goes to the nodes above base, one step in v per
        // control point.
        ks_snode *a = base;
        for (long long j = 0; a && a->Pw && j < ccn.size(); ++j, a = a->vnext)
            std::copy(ccn[j]->Pw, ccn[j]->Pw + 3, a->Pw);
    }
    ks_set_poleuv(T);
    ks_set_formuv(T);
    ks_boxdel(T);
    return failed ? kFitFailed : kFitOk;
}

// Deviation of T from the target on a grid of at most about 1000 cells.
void measure(const RefitTarget &t, ks_surface *T, bool normals, RefitDeviation *out)
{
    const Domain D = domain_of(T);
    long nu = static_cast<long>(ks_n_spu_in_srf(T)) * T->mu + 1;
    long nv = static_cast<long>(ks_n_spv_in_srf(T)) * T->mv + 1;
    while (nu * nv > 1000) {
        // For 61 x 61 the factor is about 0.52, giving 31 x 31 = 961 cells. Rounding down keeps
        // the product under the limit unless a floor at the degree takes over.
        const double f = std::sqrt(1000.5 / static_cast<double>(nu * nv));
        const long a = std::max<long>(T->mu, static_cast<long>(nu * f));
        const long b = std::max<long>(T->mv, static_cast<long>(nv * f));
        // Both counts at their floors: the grid can shrink no further.
        if (a == nu && b == nv)
            break;
        nu = a;
        nv = b;
    }
    // Replacing a step below the knot tolerance by 1 avoids a walk of nearly equal parameters; on
    // a domain shorter than 1 it then tests little more than the lower end.
    double hu = (D.umax - D.umin) / nu, hv = (D.vmax - D.vmin) / nv;
    if (hu < KS_tol_knot)
        hu = 1;
    if (hv < KS_tol_knot)
        hv = 1;
    RefitDeviation r;
    double sum = 0;
    for (long j = 0;; ++j) {
        double v = D.vmin + j * hv;
        // Rounding can put the last step slightly past vmax, which would lose the boundary row.
        // Snapping keeps it and lets the edge test below compare exactly.
        if (std::fabs(v - D.vmax) <= KS_tol_knot)
            v = D.vmax;
        if (v > D.vmax)
            break;
        for (long i = 0;; ++i) {
            double u = D.umin + i * hu;
            if (std::fabs(u - D.umax) <= KS_tol_knot)
                u = D.umax;
            if (u > D.umax)
                break;
            const bool edge = u == D.umin || u == D.umax || v == D.vmin || v == D.vmax;
            const bool test_n = normals && edge;
            double P[3], N[3], Q[3], NT[3];
            if (eval_target(t, D, u, v, P, test_n ? N : nullptr) != 0)
                continue;
            // The distance is taken to a foot point on T, searched from the same (u, v), so a mere
            // shift in parametrization is not counted as deviation.
            double uu = u, vv = v;
            ks_pt_nrm_srf_it2(T, P, &uu, &vv, nullptr);
            if (ks_eval2_0(uu, vv, T, Q) < 0)
                continue;
            const double dist = std::sqrt((P[0] - Q[0]) * (P[0] - Q[0]) +
                                          (P[1] - Q[1]) * (P[1] - Q[1]) +
                                          (P[2] - Q[2]) * (P[2] - Q[2]));
            r.max = std::max(r.max, dist);
            sum += dist;
            ++r.count;
            // The absolute value makes opposite normals count as equal. mincos keeps its 1.0 when
            // no normal was compared.
            if (test_n && ks_eval2_0normal(uu, vv, T, quadrant(D, uu, vv), Q, NT) >= 0)
                r.mincos = std::min(r.mincos, std::fabs(N[0] * NT[0] + N[1] * NT[1] + N[2] * NT[2]));
        }
    }
    r.mean = r.count > 0 ? sum / r.count : 0.0;
    *out = r;
}

} // namespace

ks_surface *separable_refit(const RefitTarget &target, ks_surface *start, int nu, int nv,
                            double tol, double ntol, bool normals, RefitDeviation *dev,
                            bool *fit_failed)
{
    *fit_failed = false;
    ks_surface *B = target.srf;
    ks_surface *T = build_template(B, start, nu, nv, 0, 0);
    if (!T)
        return nullptr;
    // Frees a template of our own; a caller's start stays the caller's.
    auto drop = [&]() {
        // The lambda refers to the variable T, so it frees whichever template is current at the
        // call.
        if (T != start)
            ks_db_srf(&T);
        return static_cast<ks_surface *>(nullptr);
    };
    FitResult fr = fit_net(target, B, T);
    if (fr == kFitNoMemory)
        return drop();
    // Chooses how to refine: with a span request or a start, T itself is split further; otherwise
    // a new template is built from B's knots each time.
    const bool second = nu > 0 || nv > 0 || start;
    const int limit = normals ? 6 : 4;
    // One more knot per span than the first template had: for degree 5 that one used 2, and the
    // next ones use 3, 4 and so on.
    int cu = B->mu - 2, cv = B->mv - 2;
    double prev = 0;
    for (int i = 0;; ++i) {
        if (fr == kFitFailed) {
            *fit_failed = true;
            break;
        }
        // When the limit ends the loop, the last fit is returned unmeasured and *dev describes the
        // one before it. With limit 4 there are up to five fits and four measurements.
        if (!(tol > 0 && i < limit))
            break;
        RefitDeviation d;
        measure(target, T, normals, &d);
        *dev = d;
        // Without normals a small mean is enough even if the maximum exceeds tol; with normals
        // both the maximum and the cosine must pass.
        if (normals ? (d.max < tol && d.mincos >= ntol) : (d.max < tol || d.mean < 0.1 * tol))
            break;
        if (!second) {
            // Stops when a round gains less than a tenth: after 0.010, a maximum of 0.0095 is
            // above 0.009 and ends the refinement.
            if (!normals && i >= 1 && d.max > 0.9 * prev)
                break;
            ks_surface *next = build_template(B, nullptr, 0, 0, cu, cv);
            if (!next)
                return drop();
            // The old template is released once its successor exists, so that drop has a valid
            // surface to free if the build fails.
            ks_db_srf(&T);
            T = next;
            ++cu;
            ++cv;
        } else {
            // Halving every span adds many knots, so a gain of at least a fifth is asked for here.
            if (!normals && i >= 1 && d.max > 0.8 * prev)
                break;
            // Zeroes the net of T and puts one knot in the middle of each span, so 4 spans become
            // 8, then 16.
            if (!build_template(B, T, 0, 0, 1, 1))
                return drop();
        }
        prev = d.max;
        fr = fit_net(target, B, T);
        if (fr == kFitNoMemory)
            return drop();
    }
    // The pole tolerance is a tenth of tol but at least KS_tol_dist, which also covers a tol of
    // zero or less.
    ks_srf_fit_pole(T, std::fmax(0.1 * tol, KS_tol_dist));
    return T;
}

// Input the refits can work on: a finite 3-D surface with a domain, and a
// start of dimension 3 that is not rational.
bool usable(const ks_surface *srf, const ks_surface *start)
{
    // These tests come first because domain_of reads through both corner nodes.
    if (!srf || srf->dim != 3 || !srf->node0 || !srf->noden)
        return false;
    const Domain D = domain_of(srf);
    if (!std::isfinite(D.umin) || !std::isfinite(D.umax) || !(D.umax > D.umin) ||
        !std::isfinite(D.vmin) || !std::isfinite(D.vmax) || !(D.vmax > D.vmin))
        return false;
    // The fits write three coordinates per control point and no weight, so a rational start cannot
    // serve as template.
    if (start && (start->dim != 3 || start->ratu || start->ratv || !start->node0 || !start->noden))
        return false;
    return true;
}

} // namespace ks_fit

extern "C" ks_surface *ks_srf_fit_pts_norm_lsq(ks_surface *srf, ks_surface *start, int nu, int nv,
                                               double tol, double ntol, double *maxdev,
                                               double *mincos, double *meandev, int *count,
                                               int *err)
{
    // Stays 1 for rejected input and refused memory, where the result is null and the other
    // outputs are not written.
    int e = 1;
    ks_surface *res = nullptr;
    if (ks_fit::usable(srf, start) && !std::isnan(tol) && !std::isnan(ntol)) {
        ks_fit::RefitTarget t{1, srf, nullptr, 0.0};
        ks_fit::RefitDeviation d;
        bool failed = false;
        // A null mincos switches the normal test off, which also changes the stopping rule and the
        // round limit.
        res = ks_fit::separable_refit(t, start, nu, nv, tol, ntol, mincos != nullptr, &d, &failed);
        // If nothing was measured, as with tol <= 0, the outputs get the defaults of d: 0 for
        // maximum, mean and count, 1 for the cosine.
        if (res) {
            e = failed ? 1 : 0;
            if (maxdev)
                *maxdev = d.max;
            if (meandev)
                *meandev = d.mean;
            if (count)
                *count = d.count;
            if (mincos)
                *mincos = d.mincos;
        }
    }
    if (err)
        *err = e;
    return res;
}
