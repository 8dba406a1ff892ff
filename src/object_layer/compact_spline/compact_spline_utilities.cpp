/*
 * Edits a compact spline in place and answers questions about its knots and control points.
 * Reparametrisation writes the stored knots directly, while trimming, degree raising and reversal
 * work on a temporary kernel spline from toKS and load the result back through takeBack. Until
 * that last step the compact spline is untouched, so an earlier failure leaves it as it was. The
 * knot queries compare values exactly, without a tolerance.
 */
#include "object_layer/compact_spline/compact_spline_utilities.h"

#include <cmath>

#include "curve/editing/curve_merge.h"
#include "curve/records/curve_records.h"
#include "curve/forms/degree_elevation.h"
#include "curve/forms/spline_reparam.h"
#include "object/model/attributes.h"
#include "object/model/generic.h"
#include "object/spline/spline_record.h"
#include "eval/compact/compact_surface.h"
#include "task_api/common/tolerances.h"

namespace zmKS {

namespace {

// Accepts null and nulls the caller's pointer, so failure paths can call it on pieces that were
// never made.
void deleteSpline(ks_spline *&bs)
{
    if (bs) {
        ks_ob *ob = bs;
        ks_delete(&ob);
        bs = nullptr;
    }
}

// The piece of k from t0 to t1 followed by the piece from t2 to t3, as one
// spline parametrised on [a, b].  An empty piece (an end wrapped onto the
// seam) is left out; a piece that cannot be cut, or a join that does not
// happen, gives null rather than a spline over part of [a, b].
ks_spline *joinedPieces(ks_spline *k, double t0, double t1, double t2, double t3, double a,
                        double b)
{
    const bool wantP = t1 > t0, wantQ = t3 > t2;
    ks_spline *p = wantP ? ks_bs_trim(t0, t1, k) : nullptr;
    ks_spline *q = wantQ ? ks_bs_trim(t2, t3, k) : nullptr;
    if ((wantP && !p) || (wantQ && !q)) {
        deleteSpline(p);
        deleteSpline(q);
        return nullptr;
    }
    if (p && q) {
        ks_bs_merge(p, &q); // deletes and nulls q once joined
        if (q) {
            deleteSpline(p);
            deleteSpline(q);
            return nullptr;
        }
    } else if (q) {
        // With the first piece empty, the second takes its place, so the rescaling below handles a
        // single pointer.
        p = q;
        q = nullptr;
    }
    // The pieces still carry knots of the old domain, so they are mapped onto [a, b] here. If both
    // pieces were empty, p is null and the caller sees a failure.
    if (p)
        ks_bs_chv_ln(p, a, b);
    return p;
}

// Replaces s by the kernel spline r and deletes r.
void takeBack(ksCompactSpline &s, ks_spline *&r, bool &ok)
{
    // r is deleted whether or not the load succeeds; ok is the only record of the outcome.
    ok = s.fromKS(r);
    deleteSpline(r);
}

} // namespace

void reparameterise(ksCompactSpline &s, double a, double b)
{
    // An empty, reversed or non-finite interval would leave knots that no
    // longer rise: nothing then.
    if (!s.block || !std::isfinite(a) || !std::isfinite(b) || !(a < b))
        return;
    double start, end;
    s.getDomain(start, end);
    if (start == a && end == b)
        return;
    const double len = end - start;
    for (int i = s.knotFirst; i <= s.knotLast; ++i) {
        // q is 0 at the domain start and 1 at its end, which the blend below sends exactly to a
        // and b. Knots outside the domain are extrapolated: mapping [0, 2] onto [10, 20] sends 0.5
        // to 12.5 and -1 to 5.
        const double q = (s.knot(i) - start) / len;
        s.knot(i) = (1 - q) * a + q * b;
    }
    s.modified();
}

bool trim(ksCompactSpline &s, double a, double b, bool &changed)
{
    changed = false;
    if (!s.block || !std::isfinite(a) || !std::isfinite(b))
        return false;
    double tol = 1e-10;
    KSI_getKnotTolerance(&tol);
    double start, end;
    s.getDomain(start, end);
    // Merely touching the domain at an end counts as a miss. Closed splines are no exception: on a
    // domain of [0, 10], the interval [12, 15] is refused, not wrapped round.
    if (a + tol >= end || start >= b - tol)
        return false;
    if (std::fabs(start - a) < tol && std::fabs(end - b) < tol) {
        if (start != a || end != b) {
            reparameterise(s, a, b);
            changed = true;
        }
        return true;
    }
    // An interval that covers the whole domain succeeds without an edit: knots and form stay, and
    // changed remains false.
    if (a <= start && b >= end)
        return true;
    // This also refuses a reversed interval, whose length is negative.
    if (b - a < 10 * tol)
        return false;
    ks_spline *k = s.toKS();
    if (!k)
        return false;
    ks_spline *r = nullptr;
    if (s.form == 1 || s.form == 2) {
        // At most one end can lie outside here, because an interval covering the domain has
        // already returned. For a domain of [0, 10] and a request of [-2, 5], the start wraps to
        // 8, and the pieces [8, 10] and [0, 5] are joined and mapped onto [-2, 5].
        if (a < start) {
            double aw = a;
            periodicWrap(aw, start, end);
            r = joinedPieces(k, aw, end, start, b, a, b);
        } else if (b > end) {
            double bw = b;
            periodicWrap(bw, start, end);
            r = joinedPieces(k, a, end, start, bw, a, b);
        } else {
            r = ks_bs_trim(a, b, k);
        }
        // No falling back on a plain cut when a join fails: that piece
        // would cover only part of [a, b].
    } else {
        r = ks_bs_trim(a, b, k);
    }
    deleteSpline(k);
    if (!r)
        return false;
    // A piece cut from a closed spline is open, so the form is cleared before loading back.
    ks_set_form_bs_value(r, 0);
    bool ok;
    takeBack(s, r, ok);
    changed = true;
    return ok;
}

void raiseDegree(ksCompactSpline &s, int degree)
{
    if (!s.block || s.degree >= degree)
        return;
    ks_spline *k = s.toKS();
    if (!k)
        return;
    // The kernel spline is raised in place, so k is both the input and the result that takeBack
    // consumes.
    if (ks_set_deg_bs(k, degree) != 0) {
        deleteSpline(k);
        return;
    }
    bool ok;
    takeBack(s, k, ok);
}

void reverse(ksCompactSpline &s)
{
    if (!s.block)
        return;
    ks_spline *k = s.toKS();
    if (!k)
        return;
    if (ks_bs_dir_rev(k) != 0) {
        deleteSpline(k);
        return;
    }
    bool ok;
    takeBack(s, k, ok);
}

bool hasMultiKnot(const ksCompactSpline &s)
{
    if (!s.block)
        return false;
    for (int i = s.knotFirst + 1; i <= s.knotLast; ++i)
        if (s.knot(i) == s.knot(i - 1))
            return true;
    return false;
}

bool hasMultipleEndKnots(const ksCompactSpline &s)
{
    if (!s.block)
        return false;
    // Both counts start at 1 for the end knot itself. For degree 3, stored knots 0 0 0 0 1 1 1 1
    // give 4 and 4, which passes; two equal knots at either end would not.
    int front = 1;
    while (s.knotFirst + front <= s.knotLast && s.knot(s.knotFirst + front) == s.knot(s.knotFirst))
        ++front;
    int back = 1;
    while (s.knotLast - back >= s.knotFirst && s.knot(s.knotLast - back) == s.knot(s.knotLast))
        ++back;
    return front >= s.degree && back >= s.degree;
}

int numNonTrivialSpans(const ksCompactSpline &s)
{
    if (!s.block)
        return 0;
    int n = 0;
    // Only knots 0 to span are compared, so repeated knots beyond the domain do not matter: 0, 1,
    // 1, 2 has three spans, two of them non-trivial.
    for (int i = 1; i <= s.span; ++i)
        if (s.knot(i) != s.knot(i - 1))
            ++n;
    return n;
}

bool isSplineISO(const ksCompactSpline &s, int coordinate, double tol)
{
    const int n = s.block ? s.getNumCVs() : 0;
    if (n < 2 || coordinate < 0 || coordinate >= s.dimh)
        return true;
    const double first = s.CV(0)[coordinate];
    // The negated comparison makes a NaN coordinate fail the test. The bound is strict, so a tol
    // of 0 rejects even identical values.
    for (int i = 1; i < n; ++i)
        if (!(std::fabs(s.CV(i)[coordinate] - first) < tol))
            return false;
    return true;
}

int isSplineMonotonic(const ksCompactSpline &s, int coordinate)
{
    const int n = s.block ? s.getNumCVs() : 0;
    if (n < 2 || coordinate < 0 || coordinate >= s.dimh)
        return 2;
    bool rise = false, fall = false;
    // Equal neighbours set neither flag: 1, 1, 3 counts as rising, while 1, 3, 2 stops with 0 at
    // the last point.
    for (int i = 1; i < n; ++i) {
        const double p = s.CV(i - 1)[coordinate], q = s.CV(i)[coordinate];
        if (q > p)
            rise = true;
        else if (q < p)
            fall = true;
        if (rise && fall)
            return 0;
    }
    return rise ? 1 : fall ? -1 : 2;
}

void get_knot_mult_array(const double *knots, int count, zm::vector<int> &mults,
                         zm::vector<double> &values)
{
    mults.clear();
    values.clear();
    int i = 0;
    // Each round consumes one run: 0, 0, 0, 1, 2, 2 gives multiplicities 3, 1, 2 and values 0, 1,
    // 2. Null knots leave both arrays empty.
    while (knots && i < count) {
        int j = i + 1;
        while (j < count && knots[j] == knots[i])
            ++j;
        // The first push may have succeeded when the second fails, so both arrays are cleared to
        // keep their lengths equal.
        if (!mults.push_back(j - i) || !values.push_back(knots[i])) {
            mults.clear();
            values.clear();
            return;
        }
        i = j;
    }
}

void get_knot_array(const double *knots, int count, zm::vector<double> &values)
{
    values.clear();
    int i = 0;
    while (knots && i < count) {
        int j = i + 1;
        while (j < count && knots[j] == knots[i])
            ++j;
        if (!values.push_back(knots[i])) {
            values.clear();
            return;
        }
        i = j;
    }
}

void getKnotMults(const ksCompactSpline &s, zm::vector<double> &values, zm::vector<int> &mults)
{
    if (!s.block) {
        values.clear();
        mults.clear();
        return;
    }
    // The extra end knots are left out, so a clamped cubic with simple inner knots reports
    // multiplicity 1 at its ends, not 4. The helper takes the two arrays in the opposite order.
    get_knot_mult_array(s.knots(0), s.span + 1, mults, values);
}

} // namespace zmKS
