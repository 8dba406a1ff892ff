// Making an array of surfaces compatible, and merging knot vectors.
//
// The steps run on working copies of the surfaces; the copies' contents are
// exchanged into the caller's records at the end.  That keeps every record's
// identity, and lets a failure that leaves the array unusable (memory
// running out half-way, inputs that cannot be matched) hand the array back
// exactly as it was.
#include "surface/knots/surface_array_compat.h"

#include <climits>
#include <cmath>
#include <cstddef>
#include <utility>

#include "eval/surface_eval.h"
#include "core/hooks.h"
#include "core/tolerance.h"
#include "object/model/derived_data.h"
#include "object/surface/surface_internal.h"
#include "surface/knots/knot_insertion.h"
#include "surface/control_net/surface_copy.h"
#include "surface/knots/surface_degree_elevation.h"
#include "surface/editing/surface_orientation.h"
#include "surface/control_net/surface_weights.h"

namespace {

// ------------------------------------------------------------ surface access

bool is_rational(const ks_surface *s)
{
    // One non-zero flag is enough, so a surface flagged rational in a single direction counts, and
    // so does one with the homogeneous value -1.
    return s->ratu != 0 || s->ratv != 0;
}

bool is_homogeneous(const ks_surface *s)
{
    return s->ratu == -1 || s->ratv == -1;
}

long long points_u(const ks_surface *s)
{
    // A direction with n spans of degree m has n + m control lines: 4 spans of degree 3 give 7
    // columns. The sum is taken in long long so that two large ints cannot overflow.
    return static_cast<long long>(s->nu) + s->mu;
}

long long points_v(const ks_surface *s)
{
    return static_cast<long long>(s->nv) + s->mv;
}

double u0(const ks_surface *s) { return *s->node0->u; }
double u1(const ks_surface *s) { return *s->noden->u; }
double v0(const ks_surface *s) { return *s->node0->v; }
double v1(const ks_surface *s) { return *s->noden->v; }

// The control node (i, j) counted from node0.
ks_snode *control(const ks_surface *s, long long i, long long j)
{
    // Steps along u first and then along v, and gives null when the net ends before (i, j) is
    // reached. Each call is a linear walk, so the steps fetch the start of an edge once and follow
    // the links from there.
    ks_snode *n = s->node0;
    for (long long k = 0; n && k < i; ++k)
        n = n->unext;
    for (long long k = 0; n && k < j; ++k)
        n = n->vnext;
    return n;
}

// A grid that can be worked on: the expected shape, finite knots, finite
// control points throughout the control region, a domain of positive length
// in both directions and no power-basis coefficients.
bool sound(const ks_surface *s)
{
    // The pointer, the id and the counts are tested before anything is derived from them, because
    // the sizes below and the walk over the grid depend on them.
    if (!s || s->id != KS_SURFACE_ID || !s->node0 || !s->noden || s->mu < 1 || s->mv < 1 ||
        s->nu < 1 || s->nv < 1 || s->dim < 1)
        return false;
    if (s->stype == 101 || s->stype == 102 || s->stype == 105)
        return false;
    // Knot columns include the m - 1 that lie before the control region. With nu = 4 and mu = 3
    // there are 9 columns, and the last 7 of them carry control points, which agrees with
    // points_u.
    const long long cols = static_cast<long long>(s->nu) + 2LL * s->mu - 1;
    const long long rows = static_cast<long long>(s->nv) + 2LL * s->mv - 1;
    const int dimh = KS_SRF_DIMH(s);
    long long j = 0;
    bool seen0 = false, seenn = false;
    for (const ks_snode *r = ks__srf_corner(s); r; r = r->vnext, ++j) {
        // The bound is checked on entry to each row, so a chain that is too long, or that loops
        // back on itself, ends the walk instead of running on.
        if (j >= rows)
            return false;
        long long i = 0;
        for (const ks_snode *n = r; n; n = n->unext, ++i) {
            if (i >= cols || !n->u || !n->v || !std::isfinite(*n->u) || !std::isfinite(*n->v))
                return false;
            // Pw must be present exactly inside the control region. Later steps read Pw there
            // without testing it, so a missing point has to be caught here, and a stray one
            // outside is refused too.
            const bool in_net = i >= s->mu - 1 && j >= s->mv - 1;
            if (in_net != (n->Pw != nullptr))
                return false;
            for (int c = 0; n->Pw && c < dimh; ++c)
                if (!std::isfinite(n->Pw[c]))
                    return false;
            // Both domain nodes have to be met during the walk, which proves that they belong to
            // this grid and not to some other one.
            seen0 = seen0 || n == s->node0;
            seenn = seenn || n == s->noden;
        }
        if (i != cols)
            return false;
    }
    // The order matters: the domain ends are read through node0 and noden only after both were
    // seen, and by then their knot pointers are known to be non-null and finite.
    return j == rows && seen0 && seenn && u0(s) < u1(s) && v0(s) < v1(s);
}

// After an edit of the net in place.
void edited(ks_surface *s)
{
    // The box and the derived data were computed from the old control points, so each in-place
    // change of Pw has to be followed by this call.
    ks__srf_box_stale(s);
    ks_sub_str_clr(&s->sub);
}

// ------------------------------------------------------------- knot merging

struct Dir {
    // Selects u or v through pointers to members, so that the merging code is written once. For a
    // node n, n->*d.knot() is the pointer to its knot and *(n->*d.knot()) the value.
    bool v;
    double *ks_snode::*knot() const { return v ? &ks_snode::v : &ks_snode::u; }
    ks_snode *ks_snode::*next() const { return v ? &ks_snode::vnext : &ks_snode::unext; }
    int degree(const ks_surface *s) const { return v ? s->mv : s->mu; }
    double lo(const ks_surface *s) const { return v ? v0(s) : u0(s); }
    double hi(const ks_surface *s) const { return v ? v1(s) : u1(s); }
    int insert(double t, int mult, ks_surface *s, double tol) const
    {
        return v ? ks_srf_add_knv(t, mult, s, tol) : ks_srf_add_knu(t, mult, s, tol);
    }
};

// Calls f(value, multiplicity) for every interior knot of s along d.
template <class F> void interior_knots(const ks_surface *s, const Dir &d, F f)
{
    // Equal knots are grouped by exact comparison, with no tolerance. From node0 on, the knots 0,
    // 1, 1, 2 over the domain 0 to 2 give the single call f(1, 2). f must not change s along d,
    // since the walk is still standing on its nodes.
    const double start = d.lo(s), end = d.hi(s);
    const ks_snode *n = s->node0;
    while (n && *(n->*d.knot()) == start)
        n = n->*d.next();
    while (n && *(n->*d.knot()) < end) {
        const double x = *(n->*d.knot());
        int mult = 0;
        while (n && *(n->*d.knot()) == x) {
            ++mult;
            n = n->*d.next();
        }
        f(x, mult);
    }
}

// Whether s holds x (within tol) at least mult times along d, or x lies
// where no knot is inserted (within tol of a domain end or outside).
bool holds(const ks_surface *s, const Dir &d, double x, int mult, double tol)
{
    // A value too close to a domain end, or outside the domain, counts as held because no
    // insertion is expected there. Over 0 to 1 with tol 0.01, x = 0.995 returns true without a
    // search; otherwise the caller would take it for a failed insertion.
    if (!(x - d.lo(s) >= tol && d.hi(s) - x >= tol))
        return true;
    // The multiplicity asked for is capped at the degree of s: a knot of multiplicity 5 looked for
    // in a cubic direction needs a run of only 3.
    const int need = mult < d.degree(s) ? mult : d.degree(s);
    ks_snode *n = ks__srf_corner(s);
    int run = 0;
    const double *prev = nullptr;
    for (; n; n = n->*d.next()) {
        const double *k = n->*d.knot();
        // run is the length of the run of exactly equal knots ending at this node. Two knots that
        // differ slightly form two runs of 1, even when both lie within tol of x.
        run = (prev && *k == *prev) ? run + 1 : 1;
        prev = k;
        if (std::fabs(*k - x) < tol && run >= need)
            return true;
    }
    return false;
}

// Inserts the interior knots of from into to, in place; the count added,
// -1 when an insertion fell short (memory ran out).
int refine_in_place(const ks_surface *from, ks_surface *to, const Dir &d, double tol)
{
    // The count returned by an insertion does not tell success from failure, since adding nothing
    // is normal when the knot is already there. So holds() looks at the result instead. After the
    // first shortfall the remaining knots are skipped, but those already inserted stay in to;
    // callers must therefore pass a working copy.
    int total = 0;
    bool ok = true;
    interior_knots(from, d, [&](double x, int mult) {
        if (!ok)
            return;
        total += d.insert(x, mult, to, tol);
        ok = holds(to, d, x, mult, tol);
    });
    return ok ? total : -1;
}

int refine(ks_surface *from, ks_surface *to, double tol, bool along_v)
{
    if (!from || !to || !std::isfinite(tol) || tol < 0.0 || !sound(from) || !sound(to))
        return -1;
    const Dir d{along_v};
    bool any = false;
    // A first pass only finds out whether there is anything to insert, so that a from without
    // interior knots costs no copy.
    interior_knots(from, d, [&](double, int) { any = true; });
    if (!any)
        return 0;
    // Worked on a copy, so that a shortfall half-way leaves to as it was.
    ks_surface *work = ks_srf_copy(to, nullptr);
    if (!work)
        return -1;
    const int added = refine_in_place(from, work, d, tol);
    // With nothing added, or after a shortfall, the caller's record is not touched. After an
    // exchange work owns the old contents of to, and releasing it below frees those.
    if (added > 0) {
        ks__srf_exchange(to, work);
        // The cursor is set on a node of the net that to now owns.
        to->node = to->node0;
    }
    ks_db_srf(&work);
    return added;
}

// ---------------------------------------------------------------- the steps

struct Array {
    ks_surface **s; // row by row
    int ncol, nrow;
    double *scratch; // 6 maxdim doubles
    // Rows are stored one after another: with ncol = 3, row 1, column 2 is element 5. The row is
    // widened before the multiplication to keep it out of int arithmetic.
    ks_surface *at(int r, int c) const { return s[static_cast<size_t>(r) * ncol + c]; }
    template <class F> void each(F f) const
    {
        for (int r = 0; r < nrow; ++r)
            for (int c = 0; c < ncol; ++c)
                f(at(r, c));
    }
};

int step_clamp(const Array &a)
{
    // Clamping brings the first and last control lines onto the surface's own edges, which is what
    // gives meaning to pairing those lines in steps 8 and 9.
    a.each([](ks_surface *s) {
        ks_srf_knmeu(u0(s), u1(s), s);
        ks_srf_knmev(v0(s), v1(s), s);
    });
    return 0;
}

int step_degrees(const Array &a)
{
    // The two maxima are independent, so the target may be a pair that no surface has: degrees (2,
    // 5) and (4, 1) lead to (4, 5).
    int mu = a.at(0, 0)->mu, mv = a.at(0, 0)->mv;
    a.each([&](ks_surface *s) {
        mu = s->mu > mu ? s->mu : mu;
        mv = s->mv > mv ? s->mv : mv;
    });
    bool all = true;
    a.each([&](ks_surface *s) { all = all && s->mu == mu && s->mv == mv; });
    if (all)
        return 0;
    // Reached only when some degree has to be raised. An array whose surfaces all have degree 40
    // has already returned 0, while a mix of 3 and 40 ends here, before any surface is changed.
    if (mu >= 32 || mv >= 32)
        return 201;
    for (int r = 0; r < a.nrow; ++r)
        for (int c = 0; c < a.ncol; ++c) {
            ks_surface *s = a.at(r, c);
            // Raising yields a new surface. Its contents are exchanged into s, so the pointer held
            // in the array stays valid, and t then carries the old contents to be freed. The loop
            // condition reads the degree that s has just received.
            while (s->mu < mu) {
                ks_surface *t = ks_srf_deg_up_u(s);
                if (!t)
                    return 202;
                ks__srf_exchange(s, t);
                ks_db_srf(&t);
            }
            while (s->mv < mv) {
                ks_surface *t = ks_srf_deg_up_v(s);
                if (!t)
                    return 203;
                ks__srf_exchange(s, t);
                ks_db_srf(&t);
            }
        }
    return 0;
}

int step_rational(const Array &a)
{
    const bool first = is_rational(a.at(0, 0));
    bool agree = true;
    // Only a mix calls for work. When all surfaces agree, even homogeneous ones are left in the
    // form they have.
    a.each([&](ks_surface *s) { agree = agree && is_rational(s) == first; });
    if (agree)
        return 0;
    int flag = 0;
    a.each([&](ks_surface *s) {
        // each() cannot be left early, so once a conversion has failed the remaining surfaces are
        // passed over here.
        if (flag)
            return;
        // Homogeneous points become coordinates and weight first, so that
        // the flags set below describe them truly.
        if (is_homogeneous(s))
            ks_srf_to_real(s);
        if (!is_rational(s)) {
            ks_srf_to_rat(s);
            // Success is judged by reading the flags again after the conversion.
            if (!is_rational(s)) {
                flag = 301;
                return;
            }
        }
        s->ratu = 1;
        s->ratv = 1;
    });
    return flag;
}

int step_domains(const Array &a, bool along_v)
{
    const int lines = along_v ? a.nrow : a.ncol;  // columns for u, rows for v
    const int across = along_v ? a.ncol : a.nrow; // surfaces in each
    // Lets one loop serve both directions: for u a line is a column and k runs over the rows, for
    // v the roles are swapped.
    auto at = [&](int line, int k) { return along_v ? a.at(line, k) : a.at(k, line); };
    auto lo = [&](const ks_surface *s) { return along_v ? v0(s) : u0(s); };
    auto hi = [&](const ks_surface *s) { return along_v ? v1(s) : u1(s); };
    for (int l = 0; l < lines; ++l) {
        double start = 0.0, width = 0.0;
        for (int k = 0; k < across; ++k) {
            start += lo(at(l, k));
            width += hi(at(l, k)) - lo(at(l, k));
        }
        // The predecessor has already been mapped, so its end is the new one, and the lines must
        // be handled in increasing order. Two surfaces with domains 0 to 2 and 1 to 5 in the first
        // column both get 0.5 to 3.5; a second column of mean width 1 then gets 3.5 to 4.5. The
        // summed start is used for the first line only.
        start = l == 0 ? start / across : hi(at(l - 1, 0));
        width /= across;
        for (int k = 0; k < across; ++k)
            if (!ks_srf_prm_ab(at(l, k), along_v ? 1 : 0, start, start + width))
                return along_v ? 501 : 401;
    }
    return 0;
}

int step_knots(const Array &a, bool along_v)
{
    const int lines = along_v ? a.nrow : a.ncol;
    const int across = along_v ? a.ncol : a.nrow;
    auto at = [&](int line, int k) { return along_v ? a.at(line, k) : a.at(k, line); };
    const Dir d{along_v};
    const int flag = along_v ? 701 : 601;
    for (int l = 0; l < lines; ++l) {
        ks_surface *first = at(l, 0);
        // The first pass gathers the union of the knots in the first surface, and the second hands
        // it out, so the order cannot be swapped. With interior knots {0.5}, {0.3} and {0.5, 0.7},
        // the first surface grows to {0.3, 0.5, 0.7} before the others receive them. The domains
        // must already agree: a knot outside the target's domain is treated as held and would be
        // dropped silently.
        for (int k = 1; k < across; ++k)
            if (refine_in_place(at(l, k), first, d, KS_tol_knot) < 0)
                return flag;
        for (int k = 1; k < across; ++k)
            if (refine_in_place(first, at(l, k), d, KS_tol_knot) < 0)
                return flag;
    }
    return 0;
}

int step_weights(const Array &a)
{
    if (!is_rational(a.at(0, 0)))
        return 0;
    for (int r = 0; r < a.nrow; ++r)
        for (int c = 0; c < a.ncol; ++c) {
            ks_surface *s = a.at(r, c);
            if (!is_rational(s))
                return 801;
            // Only the weight coordinate is scaled, which keeps the shape of
            // points stored as coordinates and weight.
            if (is_homogeneous(s)) {
                ks_srf_to_real(s);
                edited(s);
            }
            // The weight follows the dim coordinates, so it sits at index dim.
            const int w = s->dim;
            double f = 1.0;
            if (r == 0 && c == 0) {
                // A factor common to all weights cancels in the quotient, so changing every sign
                // leaves the shape as it is. Only the weight at node0 decides.
                f = s->node0->Pw[w] < 0.0 ? -1.0 : 1.0;
            } else {
                // The first column looks to the row below, the other columns to the left. As the
                // surfaces are visited row by row, the neighbour has already been scaled, and the
                // factors chain back to the first surface.
                const bool below = c == 0;
                const ks_surface *nb = below ? a.at(r - 1, 0) : a.at(r, c - 1);
                const long long count = below ? points_u(nb) : points_v(nb);
                if (count != (below ? points_u(s) : points_v(s)) || nb->dim != s->dim)
                    return 802;
                // The neighbour's last control row or column is paired point by point with the
                // first one of s, which starts at node0. That is why the counts must agree, as the
                // knot merging of steps 6 and 7 arranges.
                const ks_snode *p = below ? control(nb, 0, points_v(nb) - 1)
                                          : control(nb, points_u(nb) - 1, 0);
                const ks_snode *q = s->node0;
                double sum = 0.0;
                for (long long k = 0; k < count; ++k) {
                    if (!p || !q || q->Pw[w] == 0.0)
                        return 802;
                    sum += p->Pw[w] / q->Pw[w];
                    p = below ? p->unext : p->vnext;
                    q = below ? q->unext : q->vnext;
                }
                // The factor is the mean ratio. Neighbour weights 2, 4, 2 against 1, 2, 1 give f =
                // 2 and an exact match; ratios 2 and 3 give 2.5, which matches only on average and
                // leaves the rest to step 9.
                f = sum / static_cast<double>(count);
                // Ratios of opposite sign can cancel, as 1 and -1 do. A factor of zero would wipe
                // out every weight of the surface.
                if (!std::isfinite(f) || f == 0.0)
                    return 802;
            }
            if (f != 1.0) {
                // The walk begins at node0 because nodes before the control region have no Pw to
                // scale.
                for (ks_snode *row = s->node0; row; row = row->vnext)
                    for (ks_snode *n = row; n; n = n->unext)
                        n->Pw[w] *= f;
                edited(s);
            }
        }
    return 0;
}

int step_edges(const Array &a)
{
    const ks_surface *first = a.at(0, 0);
    const bool rational = is_rational(first);
    const int n = first->dim + (rational ? 1 : 0);
    bool fits = true;
    // All sizes and counts are compared before the first point is changed, since the averaging
    // below writes n doubles through both sides of every edge.
    a.each([&](ks_surface *s) { fits = fits && KS_SRF_DIMH(s) == n && s->dim == first->dim; });
    for (int r = 0; r + 1 < a.nrow && fits; ++r)
        for (int c = 0; c < a.ncol; ++c)
            fits = fits && points_u(a.at(r, c)) == points_u(a.at(r + 1, c));
    for (int c = 1; c < a.ncol && fits; ++c)
        for (int r = 0; r < a.nrow; ++r)
            fits = fits && points_v(a.at(r, c - 1)) == points_v(a.at(r, c));
    if (!fits)
        return 901;
    // Mid-points of coordinates and weight, the same storage on both sides.
    if (rational)
        a.each([](ks_surface *s) {
            if (is_homogeneous(s))
                ks_srf_to_real(s);
        });
    auto average = [n](ks_snode *p, ks_snode *q, bool along_u, long long count) {
        for (long long k = 0; k < count && p && q; ++k) {
            // Both nodes receive the same computed value, so the two sides agree exactly and not
            // just within rounding.
            for (int e = 0; e < n; ++e)
                p->Pw[e] = q->Pw[e] = 0.5 * (p->Pw[e] + q->Pw[e]);
            p = along_u ? p->unext : p->vnext;
            q = along_u ? q->unext : q->vnext;
        }
    };
    // Row boundaries come first, then column boundaries, and a corner shared by four surfaces
    // still ends up common to all. With 0 and 2 in the lower row and 4 and 10 in the upper one,
    // this pass gives 2 on the left and 6 on the right, and the next gives 4 everywhere, the mean
    // of the four.
    for (int r = 0; r + 1 < a.nrow; ++r)
        for (int c = 0; c < a.ncol; ++c) {
            ks_surface *lo = a.at(r, c), *hi = a.at(r + 1, c);
            average(control(lo, 0, points_v(lo) - 1), hi->node0, true, points_u(lo));
            edited(lo);
            edited(hi);
        }
    for (int c = 1; c < a.ncol; ++c)
        for (int r = 0; r < a.nrow; ++r) {
            ks_surface *left = a.at(r, c - 1), *right = a.at(r, c);
            average(control(left, points_u(left) - 1, 0), right->node0, false, points_v(left));
            edited(left);
            edited(right);
        }
    return 0;
}

double length(const double *x, int dim)
{
    double s = 0.0;
    for (int e = 0; e < dim; ++e)
        s += x[e] * x[e];
    // Very large components can overflow the sum to infinity; step_speeds tests the lengths for
    // that.
    return std::sqrt(s);
}

int step_speeds(const Array &a, bool along_v)
{
    const int bad = along_v ? 1101 : 1001;
    const int lines = along_v ? a.nrow : a.ncol; // boundaries between these
    const int across = along_v ? a.ncol : a.nrow;
    // One surface per line is measured, the middle one: index 1 of 3, index 2 of 4, index 0 of 1.
    const int m = across / 2;
    auto at = [&](int line, int k) { return along_v ? a.at(line, k) : a.at(k, line); };
    for (int l = 0; l + 1 < lines; ++l) {
        ks_surface *A = at(l, m), *B = at(l + 1, m);
        double len[2];
        for (int side = 0; side < 2; ++side) {
            // Side 0 is A at its end and side 1 is B at its start, so both derivatives are taken
            // on the common boundary, half-way along it.
            ks_surface *s = side ? B : A;
            const int dim = s->dim;
            double *p = a.scratch, *du = p + dim, *dv = du + dim;
            double u, v;
            if (along_v) {
                u = 0.5 * (u0(s) + u1(s));
                v = side ? v0(s) : v1(s);
            } else {
                u = side ? u0(s) : u1(s);
                v = 0.5 * (v0(s) + v1(s));
            }
            if (ks_eval_srf_1(u, v, s, p, du, dv) < 0)
                return bad + 1;
            len[side] = length(along_v ? dv : du, dim);
        }
        const double la = len[0], lb = len[1];
        if (!std::isfinite(la) || !std::isfinite(lb))
            return bad + 1;
        // The last test catches lengths of very different size, where the product is small against
        // the sum of squares. Dividing by la, or scaling by such a ratio, would give a useless
        // parameter range.
        if (la < KS_tol_mach || lb < KS_tol_mach || la * lb < KS_tol_dist * (la * la + lb * lb))
            return bad;
        // A derivative shrinks as its parameter range widens, so the width is multiplied by lb /
        // la. With la = 2, lb = 6 and w = 1 the new width is 3, and B's derivative becomes 6 / 3 =
        // 2. Only the later line is changed, and all its surfaces get the same range, so they keep
        // a common domain. The next boundary is then measured on the ranges set here.
        const double e = along_v ? v1(A) : u1(A);
        const double w = along_v ? v1(B) - v0(B) : u1(B) - u0(B);
        for (int k = 0; k < across; ++k)
            if (!ks_srf_prm_ab(at(l + 1, k), along_v ? 1 : 0, e, e + w * lb / la))
                return bad + 1;
    }
    return 0;
}

int run_step(const Array &a, int step)
{
    // Later steps build on earlier ones: knots are merged once degrees and domains agree, and
    // weights and edges are paired once the knots, and with them the control point counts, agree.
    switch (step) {
    case 1:
        return step_clamp(a);
    case 2:
        return step_degrees(a);
    case 3:
        return step_rational(a);
    case 4:
        return step_domains(a, false);
    case 5:
        return step_domains(a, true);
    case 6:
        return step_knots(a, false);
    case 7:
        return step_knots(a, true);
    case 8:
        return step_weights(a);
    case 9:
        return step_edges(a);
    case 10:
        return step_speeds(a, false);
    case 11:
        return step_speeds(a, true);
    default:
        return 0;
    }
}

// Failures after which the array keeps what was done before them.
bool keeps_progress(int flag)
{
    // These flags come from steps that stop between whole surfaces or lines, so the copies are
    // still usable. Any other flag discards the copies, including the work of steps that had
    // succeeded.
    return flag == 0 || flag == 201 || flag == 801 || flag == 1001 || flag == 1101;
}

} // namespace

extern "C" {

void ks_srf_ary_compat(ks_surface ***srfs, int ncol, int nrow, int ch, int *err)
{
    int local = 0;
    int *flag = err ? err : &local;
    *flag = 0;
    int first, last;
    if (ch >= 1 && ch <= 11) {
        first = last = ch;
    } else if (ch < 0) {
        first = 1;
        // The limit is tested before the sign is changed, so the most negative int is not negated,
        // which would overflow.
        last = ch < -11 ? 11 : -ch;
    } else {
        return;
    }
    if (!srfs || ncol < 1 || nrow < 1) {
        *flag = -1;
        return;
    }
    const long long count = static_cast<long long>(ncol) * nrow;
    // Keeps the byte size of the pointer array within the range of int; with 8-byte pointers that
    // allows 268435455 surfaces.
    if (count > INT_MAX / static_cast<long long>(sizeof(ks_surface *))) {
        *flag = -1;
        return;
    }
    int maxdim = 1;
    for (int r = 0; r < nrow; ++r) {
        if (!srfs[r]) {
            *flag = -1;
            return;
        }
        for (int c = 0; c < ncol; ++c) {
            // Every surface is checked before any memory is taken, so a bad one late in the array
            // costs nothing to refuse.
            if (!sound(srfs[r][c])) {
                *flag = -1;
                return;
            }
            maxdim = srfs[r][c]->dim > maxdim ? srfs[r][c]->dim : maxdim;
        }
    }
    const size_t bytes = static_cast<size_t>(count) * sizeof(ks_surface *);
    const size_t scratch_bytes = static_cast<size_t>(3) * static_cast<size_t>(maxdim) * sizeof(double);
    void *mem = ks_al_mem(bytes);
    void *scratch = mem ? ks_al_mem(scratch_bytes) : nullptr;
    if (!mem || !scratch) {
        if (mem)
            ks_dal_mem(&mem, bytes);
        *flag = -2;
        return;
    }
    Array a{static_cast<ks_surface **>(mem), ncol, nrow, static_cast<double *>(scratch)};
    bool copied = true;
    for (long long k = 0; k < count; ++k) {
        // After the first failed copy the remaining slots are set to null, so the clean-up loop
        // can test every slot, none of them being uninitialised.
        a.s[k] = copied ? ks_srf_copy(srfs[k / ncol][k % ncol], nullptr) : nullptr;
        copied = copied && a.s[k];
        if (a.s[k])
            a.s[k]->node = a.s[k]->node0;
    }
    // A failed copy gives -2, which skips the steps and the exchange and goes straight to the
    // clean-up.
    int f = copied ? 0 : -2;
    for (int step = first; step <= last && f == 0; ++step)
        f = run_step(a, step);
    // The exchange is the only point where the caller's surfaces change. Afterwards the copies
    // hold the former contents, so the loop below frees those on success and the abandoned work on
    // failure.
    if (keeps_progress(f))
        for (long long k = 0; k < count; ++k)
            ks__srf_exchange(srfs[k / ncol][k % ncol], a.s[k]);
    for (long long k = 0; k < count; ++k)
        if (a.s[k])
            ks_db_srf(&a.s[k]);
    ks_dal_mem(&scratch, scratch_bytes);
    ks_dal_mem(&mem, bytes);
    *flag = f;
}

int ks_refine_srf_u(ks_surface *from, ks_surface *to, double tol)
{
    return refine(from, to, tol, false);
}

int ks_refine_srf_v(ks_surface *from, ks_surface *to, double tol)
{
    return refine(from, to, tol, true);
}

} // extern "C"
