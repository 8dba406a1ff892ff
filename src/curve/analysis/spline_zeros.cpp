// Zeros of the first coordinate of a spline: a walk over the spans that
// classifies each one by its control values and solves only the spans whose
// values change sign, in Bezier form.
#include "curve/analysis/spline_zeros.h"

#include <cmath>
#include <cstddef>
#include <initializer_list>

#include "curve/records/curve_records_internal.h"
#include "eval/span_conversion.h"
#include "eval/curve_eval.h"
#include "core/hooks.h"
#include "core/scratch_internal.h"
#include "object/model/temp_pools.h"
#include "core/tolerance.h"
#include "object/model/generic.h"
#include "object/point/box.h"

namespace {

// ------------------------------------------------------------ root records

ks_bspt *first_of(ks_bspt *r)
{
    while (r && r->prev)
        r = r->prev;
    return r;
}

// Answers null for a null list, which lets ks_bld_bspt start a new chain and append to an existing
// one with the same code.
ks_bspt *last_of(ks_bspt *r)
{
    while (r && r->next)
        r = r->next;
    return r;
}

// Takes one record out of the chain and frees it. Only head is kept up to date: a caller that
// removes the last record must first move its own tail back, as zero_stretch does, or tail would
// point at freed memory.
void unlink_free(ks_bspt *&head, ks_bspt *r)
{
    if (r->prev)
        r->prev->next = r->next;
    else
        head = r->next;
    if (r->next)
        r->next->prev = r->prev;
    void *p = r;
    ks_dal_mem(&p, sizeof(ks_bspt));
}

// ------------------------------------------------------- Bezier root finder

int sgn(double x) { return x > 0.0 ? 1 : (x < 0.0 ? -1 : 0); }

// Value and derivative (with respect to u on [0, 1]) by de Casteljau's rule;
// work holds d + 1 doubles.
double bez_value(const double *c, int d, double u, double *deriv, double *work)
{
    // The rule overwrites its points level by level, so it runs on a copy and the caller's control
    // values survive for the next evaluation.
    for (int i = 0; i <= d; ++i)
        work[i] = c[i];
    const double v = 1.0 - u;
    for (int r = d; r >= 1; --r) {
        // With two points left, d times their difference is the derivative, so it has to be taken
        // before the last blend overwrites work[0]. For c = {-1, 0, 3} at u = 0.5 the two points
        // are -0.5 and 1.5, giving derivative 4 and value 0.5.
        if (r == 1 && deriv)
            *deriv = d * (work[1] - work[0]);
        for (int i = 0; i < r; ++i)
            work[i] = v * work[i] + u * work[i + 1];
    }
    // A constant never enters the loop above, so its derivative is set here.
    if (d < 1 && deriv)
        *deriv = 0.0;
    return work[0];
}

// The root in the bracket [a, b] where f changes sign (fa, fb its end
// values): Newton steps where they stay inside and shrink fast enough,
// bisection otherwise.
double refine(const double *c, int d, double a, double b, double fa, double fb, double *work)
{
    if (fa == 0.0)
        return a;
    if (fb == 0.0)
        return b;
    // Without a sign change there is no bracket to work on; -1 lies outside [0, 1] and so cannot
    // be taken for a root. bez_roots calls only with end values of opposite sign.
    if (sgn(fa) == sgn(fb))
        return -1.0;
    // For a quadratic the closed formula narrows the bracket before the iteration starts. Its
    // results are not returned as they are unless f is exactly zero there, so rounding in the
    // formula cannot spoil the answer.
    if (d == 2) {
        // Power form of the quadratic in u, solved in its stable form.
        const double A = c[0] - 2.0 * c[1] + c[2];
        const double B = 2.0 * (c[1] - c[0]);
        const double C = c[0];
        const double disc = B * B - 4.0 * A * C;
        if (disc >= 0.0) {
            // q adds two terms of the same sign, which avoids cancellation; the roots are then q /
            // A and C / q. For c = {-1, 0, 3}: A = 2, B = 2, C = -1, disc = 12, q = -2.732, so r1
            // = -1.366 falls outside the bracket and r2 = 0.366 is used.
            const double q = -0.5 * (B + (B >= 0.0 ? 1.0 : -1.0) * std::sqrt(disc));
            const double r1 = A != 0.0 ? q / A : -1.0;
            const double r2 = q != 0.0 ? C / q : -1.0;
            for (double r : {r1, r2}) {
                if (r > a && r < b) {
                    const double fr = bez_value(c, d, r, nullptr, work);
                    if (fr == 0.0)
                        return r;
                    // Each candidate replaces the end whose sign it shares, so a and b still
                    // enclose the sign change.
                    if (sgn(fr) == sgn(fa)) {
                        a = r;
                        fa = fr;
                    } else {
                        b = r;
                        fb = fr;
                    }
                }
            }
        }
    }
    const double half_eps = KS_tol_mach / 2.0;
    // The number of halvings needed to reach half_eps from a unit interval, with 10 to spare and
    // at least 60.
    int limit = static_cast<int>(std::ceil(std::fabs(std::log2(half_eps)))) + 10;
    if (limit < 60)
        limit = 60;
    limit *= 2; // Newton and bisection share the count
    // Starts from the end whose value is nearer zero, the better guess for Newton.
    double x = std::fabs(fa) < std::fabs(fb) ? a : b;
    double step_prev = b - a, step_prev2 = b - a;
    for (int it = 0; it < limit; ++it) {
        double df = 0.0;
        const double fx = bez_value(c, d, x, &df, work);
        if (fx == 0.0)
            return x;
        // The bracket is tightened before the next point is chosen, so fa and fb keep opposite
        // signs and the midpoint below is a valid fallback on each pass.
        if (sgn(fx) == sgn(fa)) {
            a = x;
            fa = fx;
        } else {
            b = x;
            fb = fx;
        }
        double nx = 0.5 * (a + b);
        if (df != 0.0) {
            const double cand = x - fx / df;
            // A Newton point is taken only strictly inside the bracket and when its step is less
            // than half the step before last. Otherwise nx stays the midpoint, which stops Newton
            // from cycling or creeping.
            if (cand > a && cand < b && std::fabs(cand - x) < 0.5 * std::fabs(step_prev2))
                nx = cand;
        }
        const double step = std::fabs(nx - x);
        step_prev2 = step_prev;
        step_prev = step;
        x = nx;
        if (step <= half_eps * std::fabs(x) || b - a <= half_eps * std::fabs(x))
            break;
    }
    return x;
}

// Roots in [0, 1] of the Bezier polynomial c[0 .. d] on [0, 1], ascending,
// into out (room for d + 1); -1 when scratch memory is refused.
int bez_roots(const double *c_in, int d, double *out)
{
    if (d < 0)
        return 0;
    // One block holds three arrays in turn: the working copy c, the de Casteljau row work and the
    // derivative's roots dr, each with room for at least d + 1 values.
    ks::scratch<24> own(3 * (d + 1) + 2);
    if (!own)
        return -1;
    double *c = own.get();
    double *work = c + (d + 1);
    double *dr = work + (d + 1);
    for (int i = 0; i <= d; ++i)
        c[i] = c_in[i];
    // A vanishing third difference means the cubic is a raised quadratic, whose middle control
    // value is recovered here. For {0, 1, 2, 3} this gives {0, 1.5, 3}, which the next test lowers
    // again to the line {0, 3}.
    if (d == 3 && 3.0 * (c[2] - c[1]) + c[0] - c[3] == 0.0) {
        const double c1 = (3.0 * (c[1] + c[2]) - c[0] - c[3]) / 4.0;
        c[1] = c1;
        c[2] = c[3];
        d = 2;
    }
    if (d == 2 && c[0] - 2.0 * c[1] + c[2] == 0.0) {
        c[1] = c[2];
        d = 1;
    }
    int count = 0;
    // A root at 0 is recorded here because the interval loop below reports only sign changes and
    // zeros at the right end of an interval.
    if (c[0] == 0.0)
        out[count++] = 0.0;
    int first = 0;
    while (first <= d && c[first] == 0.0)
        ++first;
    // The zero polynomial gives at most the single root 0; stretches of zeros are handled by the
    // walk, not here.
    if (first > d)
        return count;
    bool opposite = false;
    for (int i = first + 1; i <= d; ++i)
        if (sgn(c[i]) == -sgn(c[first]))
            opposite = true;
    // Coefficients that do not differ in sign cannot sum to zero inside (0, 1), because the
    // Bernstein weights are positive there. A zero c[d] is not reported on this path; the walk
    // adds that end root itself.
    if (!opposite)
        return count;
    if (d == 1) {
        // The crossing of a line: {-1, 3} gives -1 / -4 = 0.25.
        out[count++] = c[1] == 0.0 ? 1.0 : c[0] / (c[0] - c[1]);
        return count;
    }
    ks::scratch<24> diff(d);
    if (!diff)
        return -1;
    // The differences are the derivative's control values without the factor d, which does not
    // move its roots. Between neighbouring roots of the derivative f is monotone and crosses zero
    // at most once, so the recursion on degree d - 1 supplies the brackets.
    double *df = diff.get();
    for (int i = 0; i < d; ++i)
        df[i] = c[i + 1] - c[i];
    const int nd = bez_roots(df, d - 1, dr);
    if (nd < 0)
        return -1;
    double prev = 0.0;
    double fprev = c[0];
    // One pass more than there are derivative roots, to close the last interval at 1. For {1, -2,
    // 1} the derivative vanishes at 0.5, where f is -0.5, so both halves change sign and give
    // roots 0.211 and 0.789.
    for (int k = 0; k <= nd; ++k) {
        const double bp = k < nd ? dr[k] : 1.0;
        // Skips breakpoints at 0 and repeated ones, whose interval would be empty.
        if (bp <= 0.0 || bp <= prev)
            continue;
        const double fb = k < nd ? bez_value(c, d, bp, nullptr, work) : c[d];
        // A root where f touches zero without crossing shows no sign change and is found only when
        // f is exactly zero at the breakpoint.
        if (sgn(fprev) * sgn(fb) < 0)
            out[count++] = refine(c, d, prev, bp, fprev, fb, work);
        else if (fb == 0.0)
            out[count++] = bp;
        prev = bp;
        fprev = fb;
    }
    return count;
}

// -------------------------------------------------------------- the walk

int sign99(double x) { return x > 0.0 ? 1 : (x < 0.0 ? -1 : -99); }

// The state of one walk: the scalar function, the tolerance and the chain of records in ascending
// parameter. tail serves both for appending and for spotting a root the previous span already
// reported. Once failed is set the walk ends and the whole chain is dropped.
struct walker {
    ks_spline *f;  // scalar spline: value (homogeneous when rational) and weight
    double tol;
    ks_bspt *head = nullptr;
    ks_bspt *tail = nullptr;
    bool failed = false;

    ks_bspt *add(double t, int pos, int iso)
    {
        ks_bspt *r = ks_bld_bspt(tail);
        if (!r) {
            failed = true;
            return nullptr;
        }
        if (!head)
            head = r;
        tail = r;
        r->t = t;
        r->position = pos;
        r->isolated = iso;
        // An isolated root starts with order 0 and may be raised once the walk is over; both ends
        // of a zero stretch have order 2 from the start.
        r->order = iso ? 0 : 2;
        return r;
    }

    // Euclidean control value of a node of f.
    double value(const ks_cnode *c) const { return f->rat ? c->Pw[0] / c->Pw[1] : c->Pw[0]; }

    // f, f' and f'' at t through the span starting at node.
    bool eval2(ks_cnode *span, double t, double *v, double *d1, double *d2)
    {
        // At a knot the cursor decides which side's derivatives are computed, so it is set before
        // each evaluation.
        f->node = span;
        return ks_eval_span_2(t, f, v, d1, d2) == 0;
    }
};

// Every control value and knot finite, every weight positive.
bool sound_spline(const ks_spline *bs)
{
    return bs->m >= 1 && bs->dim >= 1 && bs->n >= 1 && ks::spline_values_sound(bs);
}

} // namespace

extern "C" {

// Appends a zeroed record after the last one of list, whichever record of the chain is passed. The
// answer is the new record, not the head; on failure the list is left as it was.
ks_bspt *ks_bld_bspt(ks_bspt *list)
{
    ks_bspt *r = static_cast<ks_bspt *>(ks_al_mem(sizeof(ks_bspt)));
    if (!r)
        return nullptr;
    r->t = 0.0;
    r->next = nullptr;
    r->prev = nullptr;
    r->order = 0;
    r->sign_before = 0;
    r->sign_after = 0;
    r->position = 0;
    r->isolated = 0;
    ks_bspt *last = last_of(list);
    if (last) {
        last->next = r;
        r->prev = last;
    }
    return r;
}

// Rewinds to the first record, so any record of a chain frees the whole chain. Answers 1 when
// there is nothing to free and 0 otherwise.
int ks_db_bspt(ks_bspt **rec)
{
    if (!rec || !*rec)
        return 1;
    ks_bspt *r = first_of(*rec);
    while (r) {
        ks_bspt *next = r->next;
        void *p = r;
        ks_dal_mem(&p, sizeof(ks_bspt));
        r = next;
    }
    *rec = nullptr;
    return 0;
}

// Rejects or accepts the whole spline by its box, then walks the spans of a scalar copy, joins
// adjoining zero stretches and grades the isolated roots. Null stands both for no zeros and for a
// failure, so a caller cannot tell them apart from the result.
ks_bspt *ks_zeros_bs_tol(ks_spline *bs, double tol)
{
    if (!bs || !std::isfinite(tol) || tol < 0.0 || !sound_spline(bs))
        return nullptr;
    const ks_mmbox *box = ks_box(reinterpret_cast<ks_ob *>(bs));
    if (!box || !box->min || !box->max)
        return nullptr;
    const double lo = box->min[0];
    const double hi = box->max[0];
    if (!std::isfinite(lo) || !std::isfinite(hi))
        return nullptr;
    if (lo > tol || hi < -tol)
        return nullptr;

    const int m = bs->m;
    const double t_start = *bs->node0->t;
    const double t_end = *bs->noden->t;
    walker w;
    w.tol = tol;
    // The first coordinate stays within tol over the whole domain: the answer is one stretch, a
    // record at each end with positions -2 and 2.
    if (lo >= -tol && hi <= tol) {
        ks_bspt *a = w.add(t_start, -2, 0);
        ks_bspt *b = a ? w.add(t_end, 2, 0) : nullptr;
        if (!b) {
            ks_db_bspt(&w.head);
            return nullptr;
        }
        return w.head;
    }

    // The scalar function on the same knots, homogeneous when rational.
    ks_spline *f = ks_bld_bskn(bs, 1, nullptr, nullptr, 0, bs->rat ? -1 : 0, 0, 0.0);
    if (!f)
        return nullptr;
    w.f = f;
    for (ks_cnode *s = bs->node0, *d = f->node0; s && d; s = s->next, d = d->next) {
        if (!d->Pw) {
            ks_db_bs(&f);
            return nullptr;
        }
        if (bs->rat) {
            const double wt = s->Pw[bs->dim];
            // A positive rat holds Euclidean coordinates, which are multiplied by the weight; a
            // negative one holds the product already. A coordinate 2 with weight 3 is stored as 6
            // and 3, and value() divides back to 2.
            d->Pw[0] = bs->rat > 0 ? s->Pw[0] * wt : s->Pw[0];
            d->Pw[1] = wt;
        } else {
            d->Pw[0] = s->Pw[0];
        }
    }

    ks_spline *bez = nullptr;
    // The two arrays of m + 1 values leave at least m + 3 places for roots.
    ks::scratch<64> work(3 * (m > 10 ? m : 10) + 5);
    if (!work) {
        ks_db_bs(&f);
        return nullptr;
    }
    double *ev = work.get();          // Euclidean Bezier values
    double *hv = ev + (m + 1);        // numerator Bezier values
    double *roots = hv + (m + 1);     // room for m + 1 roots
    double last_examined = 0.0;       // a knot already tested as a span end
    bool have_examined = false;

    // Tests one end of a span whose control values do not change sign. The caller knows the sign
    // on the span's own side; the sign across the knot is estimated from the derivatives there.
    auto knot_root = [&](ks_cnode *span, double t, bool at_start, int pos, int side_sign) {
        // An end of the span where f may vanish without a sign change inside.
        if (have_examined && last_examined == t)
            return;
        double v = 0, d1 = 0, d2 = 0;
        if (!w.eval2(span, t, &v, &d1, &d2)) {
            w.failed = true;
            return;
        }
        if (std::fabs(v) > tol)
            return;
        if (w.tail && w.tail->t == t)
            return; // reported already
        ks_bspt *r = w.add(t, pos, 1);
        if (!r)
            return;
        int other;
        // Before a start knot a rising f was negative, hence the reversed sign of d1. With d1 zero
        // the curvature decides, as f then has the same sign on both sides; -99 marks a sign that
        // stays undecided.
        if (at_start)
            other = d1 > 0.0 ? -1 : (d1 < 0.0 ? 1 : sign99(d2));
        else
            other = d1 != 0.0 ? sgn(d1) : sign99(d2);
        if (at_start) {
            r->sign_before = other;
            r->sign_after = side_sign;
        } else {
            r->sign_before = side_sign;
            r->sign_after = other;
        }
    };
    auto zero_stretch = [&](double t0, double t1, int p0, int p1) {
        // A stretch opened at t0 absorbs an isolated root reported there.
        if (w.tail && w.tail->isolated && w.tail->t == t0) {
            ks_bspt *gone = w.tail;
            // tail moves back before the record is freed, since unlink_free corrects only head.
            w.tail = gone->prev;
            unlink_free(w.head, gone);
        }
        if (w.add(t0, p0, 0))
            w.add(t1, p1, 0);
    };

    for (ks_cnode *span = f->node0; span && span != f->noden && !w.failed; span = span->next) {
        ks_cnode *nx = span->next;
        // Repeated knots make spans of zero length, which carry no part of the curve.
        if (!nx || span->t == nx->t || *span->t == *nx->t)
            continue;
        const double t0 = *span->t, t1 = *nx->t;
        const bool first_span = t0 == t_start;
        const bool last_span = t1 == t_end;
        // Positions: -2 and 2 for the ends of the domain, -1 and 1 for the start and end of an
        // inner span, 0 for a root strictly inside a span.
        const int p0 = first_span ? -2 : -1;
        const int p1 = last_span ? 2 : 1;
        bool all_small = true, all_pos = true, all_neg = true;
        ks_cnode *c = span;
        // On this span f is a weighted mean of these m + 1 control values with weights that are
        // not negative, so their range bounds f.
        for (int i = 0; i <= m && c; ++i, c = c->next) {
            const double v = w.value(c);
            if (std::fabs(v) > tol)
                all_small = false;
            if (v < 0.0)
                all_pos = false;
            if (v > 0.0)
                all_neg = false;
        }
        if (all_small) {
            zero_stretch(t0, t1, p0, p1);
            last_examined = t1;
            have_examined = true;
            continue;
        }
        // f cannot change sign here, so only the two ends are tested. Both flags cannot hold at
        // once, because all values would then be zero and the span was caught above.
        if (all_pos || all_neg) {
            const int side = all_pos ? 1 : -1;
            // A root at the start knot found as the previous span's end
            // takes its sign after from this span.
            if (w.tail && w.tail->isolated && w.tail->t == t0)
                w.tail->sign_after = side;
            knot_root(span, t0, true, p0, side);
            knot_root(span, t1, false, p1, side);
            last_examined = t1;
            have_examined = true;
            continue;
        }
        f->node = span;
        bez = ks_bs_sp_to_Bez(f, bez);
        if (!bez) {
            w.failed = true;
            break;
        }
        double bmin = 0, bmax = 0;
        {
            int i = 0;
            for (ks_cnode *b = bez->node0; i <= m; ++i, b = b->next) {
                // hv holds the numerator, a polynomial to solve; ev holds the values of f itself,
                // to compare with tol. As the weights are positive, both have the same zeros and
                // signs.
                hv[i] = b->Pw[0];
                ev[i] = bez->rat ? b->Pw[0] / b->Pw[1] : b->Pw[0];
                if (bez->rat > 0)
                    hv[i] = b->Pw[0] * b->Pw[1];
                if (i == 0 || ev[i] < bmin)
                    bmin = ev[i];
                if (i == 0 || ev[i] > bmax)
                    bmax = ev[i];
            }
        }
        // The Bezier values bound f more closely than the spline's own, so a span may prove to be
        // a zero stretch only now.
        if (bmin >= -tol && bmax <= tol) {
            zero_stretch(t0, t1, p0, p1);
            last_examined = t1;
            have_examined = true;
            continue;
        }
        // This span may end without testing t1, so the next one must not skip that knot.
        have_examined = false;
        if (bmin > tol || bmax < -tol)
            continue;
        int nr = 0;
        bool interior_far = true;
        for (int i = 1; i < m; ++i)
            if (std::fabs(ev[i]) <= tol)
                interior_far = false;
        const bool end0 = std::fabs(ev[0]) <= tol, end1 = std::fabs(ev[m]) <= tol;
        // The ends alone are the roots only when nothing between them
        // changes sign.
        bool one_sign = true;
        int seen = 0;
        for (int i = 0; i <= m; ++i) {
            if (std::fabs(ev[i]) <= tol)
                continue;
            const int si = sgn(ev[i]);
            if (seen && si != seen)
                one_sign = false;
            seen = si;
        }
        // Takes the ends directly when only they lie within tol. With tol 1e-9 and values {0, 1,
        // 2, -1e-12} the roots are 0 and 1, where the finder would place the second one slightly
        // before 1.
        if ((end0 || end1) && interior_far && one_sign) {
            if (end0)
                roots[nr++] = 0.0;
            if (end1)
                roots[nr++] = 1.0;
        } else {
            nr = bez_roots(hv, m, roots);
            if (nr < 0) {
                w.failed = true;
                break;
            }
        }
        // Ends within the tolerance that the finder passed over.
        if (end0 && (nr == 0 || roots[0] > KS_tol_mach) && nr >= 0) {
            // Shifts the roots up so that 0 goes in front; the passes below rely on ascending
            // order.
            for (int k = nr; k > 0; --k)
                roots[k] = roots[k - 1];
            roots[0] = 0.0;
            ++nr;
        }
        if (end1 && (nr == 0 || roots[nr - 1] < 1.0 - KS_tol_mach) && nr <= m) {
            roots[nr++] = 1.0;
        }
        // A root at the start knot found as the previous span's end takes
        // its sign after from this span.
        if (w.tail && w.tail->isolated && w.tail->t == t0) {
            // Samples f halfway between t0 and the first root after it, or the end of the span.
            // With t0 = 2, t1 = 4 and a next root at u = 0.5 the sample is taken at 2.5.
            double u_next = 1.0;
            for (int k = 0; k < nr; ++k)
                if (roots[k] > KS_tol_mach) {
                    u_next = roots[k];
                    break;
                }
            double v = 0;
            f->node = span;
            if (ks_eval_span_0(t0 + 0.5 * u_next * (t1 - t0), f, &v) != 0) {
                w.failed = true;
                break;
            }
            w.tail->sign_after = sign99(v);
        }
        // Roots within rounding of a knot are set to the knot's exact value, because neighbouring
        // spans recognise a shared root by comparing parameters with ==.
        const double snap = (t1 - t0) * KS_tol_mach;
        ks_bspt *first_new = nullptr;
        for (int k = 0; k < nr && !w.failed; ++k) {
            double t = t0 + roots[k] * (t1 - t0);
            int pos = 0;
            if (t - t0 <= snap) {
                t = t0;
                pos = p0;
            } else if (t1 - t <= snap) {
                t = t1;
                pos = p1;
            }
            if (w.tail && w.tail->t == t)
                continue; // the neighbouring span reported it
            ks_bspt *r = w.add(t, pos, 1);
            if (r && !first_new)
                first_new = r;
        }
        if (w.failed)
            break;
        // Fills in the signs of this span's new records from left to right. Each root after the
        // first takes its sign before from its predecessor, and the sign between two roots is read
        // at their midpoint.
        for (ks_bspt *r = first_new; r; r = r->next) {
            double v = 0, d1 = 0, d2 = 0;
            if (r == first_new) {
                if (r->t > t0) {
                    r->sign_before = sign99(ev[0]);
                } else if (w.eval2(span, t0, &v, &d1, &d2)) {
                    r->sign_before = d1 > 0.0 ? -1 : (d1 < 0.0 ? 1 : sign99(d2));
                } else {
                    w.failed = true;
                }
            } else {
                r->sign_before = r->prev->sign_after;
            }
            if (!r->next) {
                if (r->t < t1) {
                    r->sign_after = sign99(ev[m]);
                } else if (w.eval2(span, t1, &v, &d1, &d2)) {
                    r->sign_after = d1 != 0.0 ? sgn(d1) : sign99(d2);
                } else {
                    w.failed = true;
                }
            } else {
                f->node = span;
                if (ks_eval_span_0(0.5 * (r->t + r->next->t), f, &v) != 0)
                    w.failed = true;
                r->sign_after = sign99(v);
            }
        }
        // The knot t1 is already reported, so knot_root need not test it again from the next span.
        if (w.tail && w.tail->t == t1) {
            last_examined = t1;
            have_examined = true;
        }
    }

    if (!w.failed) {
        // Zero stretches that meet at an interior knot become one.
        for (ks_bspt *r = w.head; r && r->next;) {
            ks_bspt *s = r->next;
            // Matches the end of one stretch followed by the start of another at the same knot.
            // Stretches [0, 1] and [1, 2] give records at 0, 1, 1, 2, and dropping the middle pair
            // leaves 0 and 2.
            if (!r->isolated && !s->isolated && r->position == 1 && s->t == r->t &&
                r->prev && !r->prev->isolated) {
                ks_bspt *after = s->next;
                unlink_free(w.head, r);
                unlink_free(w.head, s);
                // Goes on from the end of the joined stretch, so a third stretch that starts there
                // is joined too.
                r = after;
                continue;
            }
            r = s;
        }
        // Order of contact of the isolated roots.
        for (ks_bspt *r = w.head; r && !w.failed; r = r->next) {
            if (!r->isolated || r->order != 0)
                continue;
            ks_cnode *span = f->node0;
            // Picks the last span of nonzero length that starts at or before the root: the
            // right-hand one at an inner knot, the final one at the end of the domain.
            for (ks_cnode *s = f->node0; s && s != f->noden; s = s->next)
                if (s->next && *s->t <= r->t && *s->t < *s->next->t)
                    span = s;
            double v = 0, d1 = 0, d2 = 0;
            if (!w.eval2(span, r->t, &v, &d1, &d2)) {
                w.failed = true;
                break;
            }
            // Order 0 is a plain crossing, 1 a vanishing first derivative, 2 a vanishing second
            // one as well. At t = 0, t * t gives 1 and t * t * t gives 2.
            if (std::fabs(d1) <= KS_tol_machsqrt)
                r->order = std::fabs(d2) <= KS_tol_machsqrt ? 2 : 1;
        }
    }
    if (bez)
        ks_Bez_ret(&bez);
    // The records hold only numbers and links to each other, so the scalar copy can go before they
    // are returned.
    ks_db_bs(&f);
    if (w.failed) {
        ks_db_bspt(&w.head);
        return nullptr;
    }
    return w.head;
}

ks_bspt *ks_zeros_bs(ks_spline *bs)
{
    if (!bs)
        return nullptr;
    const ks_mmbox *box = ks_box(reinterpret_cast<ks_ob *>(bs));
    if (!box || !box->min || !box->max)
        return nullptr;
    double range = box->max[0] - box->min[0];
    if (!std::isfinite(range))
        return nullptr;
    // The tolerance grows with the extent of the first coordinate but never drops below that of a
    // unit range: an extent of 4 gives 4 * sqrt(KS_tol_mach), an extent of 0.01 gives
    // sqrt(KS_tol_mach).
    if (range < 1.0)
        range = 1.0;
    return ks_zeros_bs_tol(bs, range * std::sqrt(KS_tol_mach));
}

} // extern "C"
