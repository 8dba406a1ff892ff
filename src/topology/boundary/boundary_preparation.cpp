// Boundary preparation: closing pedge gaps and dividing pedge splines into
// pieces whose control polygons are monotone in u and in v.
#include "topology/boundary/boundary_preparation.h"

#include <cmath>

#include "curve/conics/lines_circles.h"
#include "eval/span_conversion.h"
#include "curve/analysis/spline_algebra.h"
#include "curve/editing/spline_extend.h"
#include "curve/editing/spline_split.h"
#include "eval/knot_insertion.h"
#include "numerics/roots.h"
#include "core/hooks.h"
#include "core/scratch_internal.h"
#include "object/model/temp_pools.h"
#include "core/tolerance.h"
#include "object/curve/curve_predicates.h"
#include "object/curve/curve_record.h"
#include "object/model/attributes.h"
#include "object/model/generic.h"
#include "query/point_on/pole_test.h"
#include "topology/records/topology_builders.h"

namespace {

constexpr int kPrepRoutine = 6156;
constexpr int kWalkRoutine = 6077;
constexpr int kRefineRoutine = 6085;
// Midpoint refinement passes allowed for one run of spans, nested passes
// included.
constexpr int kMaxRefinePasses = 32;

void tell(int routine, int location)
{
    int code = location;
    ks_error(routine, location, KS_ERR_KIND_FAIL, 2, &code);
}

double coord(const ks_spline *bs, const ks_cnode *nd, int k)
{
    const double w = bs->rat ? nd->Pw[bs->dim] : 1.0;
    return bs->rat < 0 && w != 0.0 ? nd->Pw[k] / w : nd->Pw[k];
}

void set_coord(const ks_spline *bs, ks_cnode *nd, int k, double x)
{
    const double w = bs->rat ? nd->Pw[bs->dim] : 1.0;
    nd->Pw[k] = bs->rat < 0 ? x * w : x;
}

ks_cnode *last_cp(const ks_spline *bs)
{
    ks_cnode *nd = bs->node0;
    while (nd && nd->next && nd->next->Pw)
        nd = nd->next;
    return nd;
}

void drop_box(void *ob)
{
    ks_boxdel(static_cast<ks_ob *>(ob));
}

// The leg from the end node a to its neighbour b made exactly axis-parallel
// when it nearly is: b takes a's coordinate in the first such axis.
void snap_leg(ks_spline *bs, const ks_cnode *a, ks_cnode *b)
{
    for (int k = 0; k < 2; ++k)
        if (std::fabs(coord(bs, b, k) - coord(bs, a, k)) < KS_tol_mach10) {
            if (coord(bs, b, k) != coord(bs, a, k)) {
                set_coord(bs, b, k, coord(bs, a, k));
                drop_box(bs);
            }
            break;
        }
}

// Nearly axis-parallel end legs made exactly axis-parallel.
void snap_start(ks_spline *bs)
{
    if (!bs || bs->m <= 1 || !bs->node0 || !bs->node0->next || !bs->node0->next->Pw)
        return;
    snap_leg(bs, bs->node0, bs->node0->next);
}

void snap_end(ks_spline *bs)
{
    if (!bs || bs->m <= 1 || !bs->node0)
        return;
    ks_cnode *a = last_cp(bs);
    if (!a || a == bs->node0)
        return;
    snap_leg(bs, a, a->prev);
}

// Polygon code of count control points from node nd in coordinate k: 1
// non-decreasing, -1 non-increasing, 2 constant, 0 not monotone.
int poly_code(const ks_spline *bs, const ks_cnode *nd, int count, int k)
{
    bool rise = false, fall = false;
    for (int i = 1; i < count && nd && nd->next && nd->next->Pw; ++i, nd = nd->next) {
        const double d = coord(bs, nd->next, k) - coord(bs, nd, k);
        if (std::fabs(d) < KS_tol_knot)
            continue;
        if (d > 0)
            rise = true;
        else
            fall = true;
    }
    if (rise && fall)
        return 0;
    return rise ? 1 : (fall ? -1 : 2);
}

// Start / end direction of count control points from nd in coordinate k.
int start_dir(const ks_spline *bs, const ks_cnode *nd, int count, int k)
{
    for (int i = 1; i < count && nd && nd->next && nd->next->Pw; ++i, nd = nd->next) {
        const double d = coord(bs, nd->next, k) - coord(bs, nd, k);
        if (std::fabs(d) >= KS_tol_knot)
            return d > 0 ? 1 : -1;
    }
    return 0;
}

int end_dir(const ks_spline *bs, const ks_cnode *nd, int count, int k)
{
    const ks_cnode *e = nd;
    for (int i = 1; i < count && e->next && e->next->Pw; ++i)
        e = e->next;
    for (; e != nd; e = e->prev) {
        const double d = coord(bs, e, k) - coord(bs, e->prev, k);
        if (std::fabs(d) >= KS_tol_knot)
            return d > 0 ? 1 : -1;
    }
    return 0;
}

// Bezier values and weights of the quadratic span starting at node s in
// coordinate k.
bool quad_bez(const ks_spline *bs, const ks_cnode *s, int k, double B[3], double W[3])
{
    const ks_cnode *p0 = s, *p1 = s->next, *p2 = p1 ? p1->next : nullptr;
    if (!p1 || !p1->Pw || !p2 || !p2->Pw || !s->prev || !s->prev->t || !p1->next)
        return false;
    const double ta = *s->t, tc = *p1->t, tl = *s->prev->t, tr = *p2->t;
    auto w = [&](const ks_cnode *n) { return bs->rat ? n->Pw[bs->dim] : 1.0; };
    auto blend = [&](const ks_cnode *a, double fa, const ks_cnode *b, double fb, double *x,
                     double *wt) {
        const double s2 = fa + fb;
        *wt = (fa * w(a) + fb * w(b)) / s2;
        *x = (fa * w(a) * coord(bs, a, k) + fb * w(b) * coord(bs, b, k)) / s2 / *wt;
    };
    B[1] = coord(bs, p1, k);
    W[1] = w(p1);
    if (tl == ta) {
        B[0] = coord(bs, p0, k);
        W[0] = w(p0);
    } else
        blend(p0, tc - ta, p1, ta - tl, &B[0], &W[0]);
    if (tr == tc) {
        B[2] = coord(bs, p2, k);
        W[2] = w(p2);
    } else
        blend(p1, tr - tc, p2, tc - ta, &B[2], &W[2]);
    return true;
}

// The parameter *x of the extremum of coordinate k strictly inside the
// quadratic span at s; false when there is none inside.  Parameters may be
// of any sign, so the answer is not coded into the value.
bool quad_extremum(const ks_spline *bs, const ks_cnode *s, int k, double *x)
{
    double B[3], W[3];
    if (!quad_bez(bs, s, k, B, W))
        return false;
    const double A = (B[0] - B[1]) / W[2], M = (B[0] - B[2]) / (2.0 * W[1]),
                 K = (B[1] - B[2]) / W[0];
    const double D = A - 2.0 * M + K;
    double roots[2];
    int nr = 0;
    if (std::fabs(D) < KS_tol_mach10) {
        if (A != M)
            roots[nr++] = A / (2.0 * (A - M));
    } else {
        const double disc = M * M - K * A;
        if (disc >= 0.0) {
            const double r = std::sqrt(disc);
            roots[nr++] = (A - M + r) / D;
            roots[nr++] = (A - M - r) / D;
        }
    }
    bool found = false;
    double best = 0.0;
    for (int i = 0; i < nr; ++i)
        if (roots[i] > 0.0 && roots[i] < 1.0 && (!found || roots[i] < best)) {
            best = roots[i];
            found = true;
        }
    if (!found)
        return false;
    const double ta = *s->t, tc = *s->next->t;
    *x = ta + (tc - ta) * best;
    return true;
}

// ---------------------------------------------------------------- degree 3 and more

// The node opening the non-empty span that starts at the knot F (the last
// node of F's run), or null when there is none.  Spans are found again by
// their knots because knot insertion adds nodes.
ks_cnode *span_at(const ks_spline *bs, double F)
{
    for (ks_cnode *s = bs->node0; s && s != bs->noden && s->next; s = s->next)
        if (*s->t == F && *s->next->t > F)
            return s;
    return nullptr;
}

int knot_multiplicity(const ks_spline *bs, double t)
{
    int mult = 0;
    for (const ks_cnode *nd = bs->node0; nd; nd = nd->next)
        if (nd->t && *nd->t == t)
            ++mult;
    return mult;
}

int dir_of(int code) { return code == 2 ? 0 : code; }

bool span_monotone(const ks_spline *bs, const ks_cnode *s)
{
    return poly_code(bs, s, bs->m + 1, 0) != 0 && poly_code(bs, s, bs->m + 1, 1) != 0;
}

bool finite_spline(const ks_spline *bs)
{
    const int dimh = KS_BS_DIMH(bs);
    for (const ks_cnode *nd = bs->node0; nd; nd = nd->next) {
        if (!nd->t || !std::isfinite(*nd->t))
            return false;
        if (nd->Pw)
            for (int e = 0; e < dimh; ++e)
                if (!std::isfinite(nd->Pw[e]))
                    return false;
    }
    return true;
}

enum RefineResult { kRefined, kTooManyPasses, kRefused };

// One refinement pass over the spans from knot a to knot b: a knot at the
// middle of every span, then every maximal run of spans whose polygon is
// still not monotone in u or in v (or turns back against the span before
// it) refined again the same way.
RefineResult refine_pass(ks_spline *bs, double a, double b, int *passes)
{
    if (++*passes > kMaxRefinePasses)
        return kTooManyPasses;
    const int m = bs->m;
    int inserted = 0;
    for (ks_cnode *s = span_at(bs, a); s && *s->t < b;) {
        const double F = *s->t, G = *s->next->t;
        if (G - F > 2.0 * KS_tol_knot) {
            // The middle lies farther than the tolerance from every knot, so
            // nothing but refused memory keeps it out.
            if (ks_bs_add_knot(0.5 * (F + G), 1, bs, KS_tol_knot) != 1)
                return kRefused;
            ++inserted;
        }
        s = span_at(bs, G);
    }
    if (!inserted)
        return kTooManyPasses; // spans too short to be halved: no pass can help
    // Each round refines the first bad run again and tests the whole range
    // anew; every round spends a pass, so the passes bound the rounds.
    for (;;) {
        int before[2] = {2, 2};
        double ra = 0.0, prev_start = a;
        ks_cnode *bad = nullptr;
        for (ks_cnode *s = span_at(bs, a); s && *s->t < b; s = span_at(bs, *s->next->t)) {
            int code[2];
            bool turn = false;
            for (int k = 0; k < 2; ++k) {
                code[k] = poly_code(bs, s, m + 1, k);
                if (code[k] * before[k] == -1)
                    turn = true;
            }
            if (code[0] == 0 || code[1] == 0 || turn) {
                bad = s;
                ra = turn ? prev_start : *s->t;
                break;
            }
            for (int k = 0; k < 2; ++k)
                if (code[k] != 2)
                    before[k] = code[k];
            prev_start = *s->t;
        }
        if (!bad)
            return kRefined;
        double rb = *bad->next->t;
        for (ks_cnode *e = span_at(bs, rb); e && *e->t < b && !span_monotone(bs, e); e = span_at(bs, rb))
            rb = *e->next->t;
        const RefineResult r = refine_pass(bs, ra, rb, passes);
        if (r != kRefined)
            return r;
    }
}

// Refines the run of spans from knot a to knot b by midpoint knots until
// every span's control polygon is monotone in u and in v.  The curve does
// not change.  false, reported, when the passes run out (the curve itself is
// not monotone there, or its spans cannot be halved any more) or memory is
// refused.
bool ks_bs_mono_refine(ks_spline *bs, double a, double b)
{
    int passes = 0;
    const RefineResult r = refine_pass(bs, a, b, &passes);
    if (r == kRefined)
        return true;
    tell(kRefineRoutine, r == kRefused ? 2 : 1);
    return false;
}

// The first interior zero of the derivative, on [0, 1], of the coordinates
// of the Bezier span bez whose Bezier polygon code is 0: the smaller of the
// u and v zeros lying strictly between 10 knot tolerances and 1 minus that,
// -1 when there is none.  false when a derivative, a conversion or a
// coefficient block could not be had.
bool first_turn(ks_spline *bez, const int code[2], double *h)
{
    *h = -1.0;
    *bez->node0->t = 0.0;
    *bez->noden->t = 1.0;
    bez->ctype = KS_BEZIER01;
    ks_spline *der = ks_bs_der(bez);
    if (!der)
        return false;
    bool ok = ks_bs_Bez_to_pow(der) != nullptr && der->dim >= 2;
    const int deg = der->m;
    // On the stack below derivative degree 20, else from the memory hooks.
    ks::scratch<20> coef(deg + 1), roots(deg + 1);
    ok = ok && coef && roots;
    const double lo = 10.0 * KS_tol_knot, hi = 1.0 - 10.0 * KS_tol_knot;
    for (int k = 0; ok && k < 2; ++k) {
        if (code[k] != 0)
            continue;
        int i = 0;
        for (const ks_cnode *nd = der->node0; nd && nd->Pw && i <= deg; nd = nd->next)
            coef.get()[i++] = nd->Pw[k];
        if (i != deg + 1) {
            ok = false;
            break;
        }
        // A coordinate whose Bezier polygon turns has a derivative far from
        // zero, so -1 here means the root finder's memory was refused.
        const int nr = ks_ply_zero(coef.get(), deg, 0.0, 0, 1.0, 0, roots.get());
        if (nr < 0) {
            ok = false;
            break;
        }
        for (int j = 0; j < nr; ++j)
            if (roots.get()[j] > lo && roots.get()[j] < hi) {
                if (*h < 0.0 || roots.get()[j] < *h)
                    *h = roots.get()[j];
                break;
            }
    }
    ks_db_bs_loop(&der);
    return ok;
}

// The monotone end of a spline of degree 3 or more (see mono_end).  Spans
// whose B-spline polygon is monotone are taken as they are; spans monotone
// only in Bezier form are gathered into runs refined by midpoint knots; a
// span whose Bezier polygon turns gets a knot of full multiplicity at its
// first turning point, which is the result.  *failed when memory was
// refused or a refinement did not succeed (reported).
double mono_end_high(ks_spline *bs, bool *failed)
{
    const int m = bs->m;
    const double t1 = *bs->noden->t;
    ks_spline *bez = nullptr;
    bool pending = false;
    double run_a = 0.0, run_b = 0.0;
    auto join = [&](double F, double G) {
        if (!pending)
            run_a = F;
        pending = true;
        run_b = G;
    };
    // Refines the pending run; false (reported) when that fails.
    auto flush = [&]() {
        if (!pending)
            return true;
        pending = false;
        if (ks_bs_mono_refine(bs, run_a, run_b))
            return true;
        tell(kWalkRoutine, 1);
        return false;
    };
    int prev[2] = {0, 0};
    bool first = true, ok = true;
    double result = t1;
    for (ks_cnode *s = span_at(bs, *bs->node0->t); s;) {
        const double F = *s->t, G = *s->next->t;
        const int bc[2] = {poly_code(bs, s, m + 1, 0), poly_code(bs, s, m + 1, 1)};
        if (bc[0] != 0 && bc[1] != 0) {
            const int d[2] = {dir_of(bc[0]), dir_of(bc[1])};
            if (!first && (d[0] != prev[0] || d[1] != prev[1])) {
                result = F;
                break;
            }
            if (!(ok = flush()))
                break;
            prev[0] = d[0];
            prev[1] = d[1];
            first = false;
            s = span_at(bs, G);
            continue;
        }
        bs->node = s;
        bez = ks_bs_sp_to_Bez(bs, bez);
        if (!bez) {
            ok = false;
            break;
        }
        const int zc[2] = {poly_code(bez, bez->node0, m + 1, 0), poly_code(bez, bez->node0, m + 1, 1)};
        const int in[2] = {start_dir(bez, bez->node0, m + 1, 0), start_dir(bez, bez->node0, m + 1, 1)};
        if (!first && (in[0] != prev[0] || in[1] != prev[1])) {
            result = F;
            break;
        }
        const bool was_first = first;
        first = false;
        if (zc[0] != 0 && zc[1] != 0) {
            join(F, G);
            prev[0] = dir_of(zc[0]);
            prev[1] = dir_of(zc[1]);
            s = span_at(bs, G);
            continue;
        }
        const int out[2] = {end_dir(bez, bez->node0, m + 1, 0), end_dir(bez, bez->node0, m + 1, 1)};
        double h = -1.0;
        if (!(ok = first_turn(bez, zc, &h)))
            break;
        double x;
        bool stop = false;
        if (h < 0.0) {
            x = G;
            stop = true;
        } else if (h < 1e-6) {
            x = F;
            stop = !was_first;
        } else if (h > 0.999999) {
            x = G;
            stop = true;
        } else {
            x = F + (G - F) * h;
        }
        if (x >= F + KS_tol_knot && x <= G - KS_tol_knot) {
            // A knot of full multiplicity at the turning point: the division
            // there is exact, and the span before it is monotone.
            if (ks_bs_add_knot(x, m, bs, KS_tol_knot) != m) {
                ok = false;
                break;
            }
            ks_cnode *left = span_at(bs, F);
            if (!left || !span_monotone(bs, left))
                join(F, x);
            result = x;
            break;
        }
        join(F, G);
        prev[0] = out[0];
        prev[1] = out[1];
        if (stop) {
            result = x;
            break;
        }
        s = span_at(bs, G);
    }
    if (ok && pending && result < t1 && run_b == result) {
        // The spline is divided at the result: the run's last polygon must
        // end there and not reach into what follows, so the division's knot
        // goes in at full multiplicity before the run is refined.
        ks_bs_add_knot(result, m, bs, KS_tol_knot);
        ok = knot_multiplicity(bs, result) >= m;
    }
    if (ok)
        ok = flush();
    ks_Bez_ret(&bez);
    *failed = !ok;
    return result;
}

// The parameter where the spline's control polygon first stops being
// monotone in u or in v after its start, or its end when it never does.
// *ok false when the spline holds non-finite knots or control values (it
// is left alone); *failed when the search itself failed (memory refused, a
// refinement that did not succeed).
double mono_end(ks_spline *bs, bool *ok, bool *failed)
{
    *ok = true;
    *failed = false;
    const int m = bs->m;
    const double t0 = *bs->node0->t, t1 = *bs->noden->t;
    if (m >= 3) {
        if (!finite_spline(bs)) {
            *ok = false;
            return t1;
        }
        return mono_end_high(bs, failed);
    }
    int prev[2] = {0, 0};
    bool first = true;
    for (const ks_cnode *s = bs->node0; s && s != bs->noden; s = s->next) {
        if (*s->next->t == *s->t)
            continue;
        int sd[2], ed[2];
        for (int k = 0; k < 2; ++k) {
            sd[k] = start_dir(bs, s, m + 1, k);
            ed[k] = end_dir(bs, s, m + 1, k);
        }
        if (!first && (sd[0] != prev[0] || sd[1] != prev[1]))
            return *s->t;
        first = false;
        if (m == 2) {
            // A coordinate whose polygon legs in this span point opposite
            // ways turns inside it; the spline is divided at the first such
            // extremum.  A turn that cannot be divided at (none found, or
            // within the knot tolerance of either end of the spline) gives
            // the start back: no progress, so the tedge is not marked
            // monotone with a polygon that turns.
            bool have = false;
            double e = t0;
            for (int k = 0; k < 2; ++k)
                if (ed[k] != sd[k]) {
                    double x = t0;
                    if (!quad_extremum(bs, s, k, &x) || !(x > t0 + KS_tol_knot) ||
                        !(x < t1 - KS_tol_knot))
                        return t0;
                    if (!have || x < e)
                        e = x;
                    have = true;
                }
            if (have)
                return e;
        }
        prev[0] = ed[0];
        prev[1] = ed[1];
    }
    return t1;
}

int report(int location, int *err)
{
    int code = location;
    const int r = ks_error(kPrepRoutine, location, KS_ERR_KIND_FAIL, 2, &code);
    if (err)
        *err = code ? code : 1;
    return r;
}

// Closing one joint between tedge A and its successor B.
int close_joint(ks_tedge *A, ks_tedge *B, ks_surface *srf)
{
    if (!A->pedge || !B->pedge || !A->pedge->bs0 || !B->pedge->bs0)
        return -1;
    ks_spline *sa = A->pedge->bs0->prev, *sb = B->pedge->bs0;
    ks_cnode *E = last_cp(sa), *S = sb->node0;
    if (!E || E == sa->node0 || !S || !S->next || !S->next->Pw)
        return -1;
    ks_cnode *E1 = E->prev, *S1 = S->next;
    const double e[2] = {coord(sa, E, 0), coord(sa, E, 1)};
    const double s[2] = {coord(sb, S, 0), coord(sb, S, 1)};
    if (srf && std::hypot(e[0] - s[0], e[1] - s[1]) > KS_tol_dist) {
        int fe[4] = {0, 0, 0, 0}, fs[4] = {0, 0, 0, 0};
        if (ks_q_srf_singular_pt(srf, e, fe) && ks_q_srf_singular_pt(srf, s, fs)) {
            for (int i = 0; i < 4; ++i) {
                if (!(fe[i] && fs[i]))
                    continue;
                const int c = (i == 0 || i == 2) ? 0 : 1;
                double ta = e[c], tb = std::fmax(e[c], s[c]);
                if (tb - ta <= KS_tol_knot) // a range that starts at E and is not empty
                    tb = ta + std::fmax(1.0, std::fabs(s[c] - e[c]));
                ks_curve *line = ks_crv_line_t2pt(ta, tb, e, s, 2);
                if (!line)
                    return -3;
                ks_tedge *te = ks_bld_te(B, A, A->owner, nullptr, 0.0, 0, -1, 1, line,
                                         std::fmax(A->pe_tol, B->pe_tol), nullptr);
                if (!te) {
                    ks_db_crv(&line);
                    return -3;
                }
                return 20;
            }
        }
    }
    int code = 0;
    ks_cnode *nodes[4] = {E1, E, S, S1};
    ks_spline *owners[4] = {sa, sa, sb, sb};
    for (int k = 0; k < 2; ++k) {
        for (int i = 0; i < 4; ++i)
            if (std::fabs(coord(owners[i], nodes[i], k)) < KS_tol_mach10 &&
                coord(owners[i], nodes[i], k) != 0.0)
                set_coord(owners[i], nodes[i], k, 0.0);
        const double ek = coord(sa, E, k), sk = coord(sb, S, k);
        const double g = std::fabs(sk - ek);
        if (!(g > 0.0))
            continue;
        code = g < KS_tol_mach10 ? 1 : g < KS_tol_knot ? 2 : g < KS_tol_dist ? 3 : 10;
        const bool a_flat = coord(sa, E1, k) == ek;
        const bool b_flat = sk == coord(sb, S1, k);
        // Both end legs flat in k: one of them is shifted whole to keep it
        // flat, but never a leg that is its whole spline -- its far end is
        // another joint (or the seam to the next spline) and moving it
        // would open that one.  A curve tangent to a straight edge where
        // they meet (a curve running along an iso line of the face) ends
        // flat beside a flat line.
        const bool a_whole = E1 == sa->node0;
        const bool b_whole = last_cp(sb) == S1;
        if (a_flat && b_flat && b_whole) {
            if (!a_whole) {
                set_coord(sa, E1, k, sk);
                set_coord(sa, E, k, sk);
            } else {
                set_coord(sb, S, k, ek); // both whole: b's leg leans by the gap
            }
        } else if (a_flat) {
            set_coord(sb, S, k, ek);
            if (b_flat)
                set_coord(sb, S1, k, ek);
        } else if (b_flat) {
            set_coord(sb, S1, k, sk);
            set_coord(sa, E, k, sk);
        } else {
            const double mid = 0.5 * (ek + sk);
            set_coord(sa, E, k, mid);
            set_coord(sb, S, k, mid);
        }
    }
    snap_end(sa);
    snap_start(sb);
    drop_box(sa);
    drop_box(sb);
    drop_box(A->pedge);
    drop_box(B->pedge);
    return code;
}

} // namespace

extern "C" {

int ks_tes_pe_g0(ks_tedge *te_first, ks_tedge *te_last, ks_surface *srf, int type)
{
    if (!te_first || !te_last)
        return -1;
    int best = 0;
    if ((type & 1) && te_first->prev) {
        const int c = close_joint(te_first->prev, te_first, srf);
        if (c == -3)
            return -3;
        if (c > best)
            best = c;
    }
    for (ks_tedge *te = te_first; te && te != te_last; te = te->next) {
        if (!te->next)
            break;
        const int c = close_joint(te, te->next, srf);
        if (c == -1)
            return -2;
        if (c == -3)
            return -3;
        if (c > best)
            best = c;
        if (c == 20)
            te = te->next; // the inserted tedge closes the joint itself
    }
    if ((type & 2) && te_last->next) {
        const int c = close_joint(te_last, te_last->next, srf);
        if (c == -3)
            return -3;
        if (c > best)
            best = c;
    }
    return best;
}

int ks_tes_pre_bnd(ks_tedge *te_first, ks_tedge *te_last, ks_surface *srf, int *err)
{
    if (err)
        *err = 0;
    if (ks_tes_pe_g0(te_first, te_last, srf, 0) < 0)
        return report(1, err);
    for (ks_tedge *te = te_first; te; te = te->next) {
        ks_curve *crv = te->pedge;
        if (!crv || !crv->bs0) {
            te->mono = 1;
        } else {
            bool all_ok = true, changed = false;
            ks_spline *bs = crv->bs0;
            const int n0 = crv->nbs > 0 ? crv->nbs : 1;
            int nbs = n0;
            // The pedge's count, form and box brought up to date, also when
            // a failure stops the work after some divisions.
            auto settle = [&]() {
                crv->nbs = nbs;
                if (changed) {
                    ks_set_form_crv_invalid(crv);
                    drop_box(crv);
                }
            };
            for (int i = 0; i < n0 && bs; ++i) {
                ks_spline *next = bs->next;
                if (!ks_q_bs_mek(bs)) {
                    if (ks_bs_end_trim(*bs->node0->t, *bs->noden->t, bs) < 0) {
                        settle();
                        return report(1, err);
                    }
                }
                snap_start(bs);
                snap_end(bs);
                bool ok = true, failed = false;
                double split = *bs->node0->t;
                double e = mono_end(bs, &ok, &failed);
                while (!failed && ok && e < *bs->noden->t - KS_tol_knot && e > split + KS_tol_knot) {
                    ks_spline *left = ks_bs_div(bs, e);
                    if (!left || left == bs) {
                        settle();
                        return report(1, err);
                    }
                    snap_end(left);
                    snap_start(bs);
                    if (crv->bs0 == bs)
                        crv->bs0 = left;
                    ++nbs;
                    changed = true;
                    split = e;
                    e = mono_end(bs, &ok, &failed);
                }
                if (failed) {
                    settle();
                    return report(2, err);
                }
                if (!ok || e < *bs->noden->t - KS_tol_knot)
                    all_ok = false;
                if (*bs->noden->t > *bs->node0->t)
                    changed = true;
                bs = next;
            }
            settle();
            if (all_ok)
                te->mono = 1;
        }
        if (te == te_last)
            break;
    }
    return 0;
}

int ks_mono_poly_multi_internal_knot(ks_spline *bs, ks_cnode *node)
{
    if (!bs || !node || bs->m <= 1 || node == bs->node0 || node == bs->noden || !node->t)
        return 1;
    const int m = bs->m;
    ks_cnode *a = node, *b = node;
    while (a->prev && a->prev->t == node->t)
        a = a->prev;
    while (b->next && b->next->t == node->t)
        b = b->next;
    int mult = 1;
    for (ks_cnode *c = a; c != b; c = c->next)
        ++mult;
    if (mult != m || !a->Pw || !b->Pw)
        return 1;
    for (int k = 0; k < 2; ++k) {
        const int before = poly_code(bs, a, m + 1, k);
        const int after = poly_code(bs, b, m + 1, k);
        if (before == 0 || after == 0)
            return 0;
        if ((before == 1 && after == -1) || (before == -1 && after == 1))
            return 0;
    }
    return 1;
}

} // extern "C"
