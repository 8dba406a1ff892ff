/*
 * Looks up a spline's evaluator record in its derived-data list and answers queries through the
 * record's callbacks, or by sampling the curve where a slot is null. Boxes and caps sample through
 * ks_bs_node_box_f, which calls ks_bs_box_pwr_2 at doubling levels. Perpendicular feet and plane
 * crossings go through ks_bs_prc_zero, which brackets sign changes before refining them. Records
 * that share user data also share a holder count, joined when a record is built or copied and
 * given up in ks_bs_db_prc. Every record has its own callback table, so freeing one record leaves
 * the tables of the others intact.
 */
#include "curve/procedural/procedural_spline.h"

#include <cmath>
#include <cstddef>

#include "eval/curve_eval.h"
#include "numerics/roots.h"
#include "object/point/box.h"
#include "object/surface/bounding_cake.h"
#include "object/model/derived_data.h"
#include "core/shared_holders_internal.h"
#include "core/hooks.h"
#include "core/scratch_internal.h"
#include "object/spline/spline_record.h"
#include "core/tolerance.h"

namespace {

ks_prc_bs *record_of(const ks_spline *bs)
{
    if (!bs)
        return nullptr;
    // The lookup takes the address of a list head, so it gets a local copy and the spline's own
    // head is left alone.
    ks_sub_str *list = bs->sub;
    return static_cast<ks_prc_bs *>(ks_sub_str_get(&list, KS_SUB_PRC_SPLINE));
}

// A record and its table, the table's slots null; null when memory runs out.
ks_prc_bs *new_record()
{
    auto *rec = static_cast<ks_prc_bs *>(ks_al_mem(sizeof(ks_prc_bs)));
    if (!rec)
        return nullptr;
    auto *ops = static_cast<ks_prc_bs_ops *>(ks_al_mem(sizeof(ks_prc_bs_ops)));
    if (!ops) {
        void *mem = rec;
        ks_dal_mem(&mem, sizeof(ks_prc_bs));
        return nullptr;
    }
    *ops = ks_prc_bs_ops{};
    *rec = ks_prc_bs{};
    rec->ops = ops;
    return rec;
}

// Frees a record and its table without touching the shared data.
void free_record(ks_prc_bs *rec)
{
    void *ops = rec->ops;
    if (ops)
        ks_dal_mem(&ops, sizeof(ks_prc_bs_ops));
    void *mem = rec;
    ks_dal_mem(&mem, sizeof(ks_prc_bs));
}

using ks::join_holders;
using ks::leave_holders;

bool is_finite(double x) { return std::isfinite(x); }

// The domain [t0, t1] of a spline with a node chain.
bool domain_of(const ks_spline *bs, double *t0, double *t1)
{
    if (!bs || !bs->node0 || !bs->noden || !bs->node0->t || !bs->noden->t)
        return false;
    *t0 = *bs->node0->t;
    *t1 = *bs->noden->t;
    // Equal ends pass, so a domain of length zero is accepted here; callers that need a real span
    // test for it themselves.
    return is_finite(*t0) && is_finite(*t1) && *t0 <= *t1;
}

// The curve's point at t.  A procedural spline's point comes from its
// evaluator directly: the spline evaluator may ask for the form at the
// domain's ends, the form for the box, and the box is what is being sampled.
int curve_point(ks_spline *bs, double t, double *P)
{
    ks_prc_bs *prc = record_of(bs);
    if (prc && prc->ops && prc->ops->eval_fn) {
        double *out[1] = {P};
        // Derivative order 0 asks for the position alone, so a one-entry pointer array is enough.
        return prc->ops->eval_fn(t, 0, bs, out) != 0 ? -1 : 0;
    }
    return ks_eval_bs_0(t, bs, P) < 0 ? -1 : 0;
}

// One sample of the function (or of the curve's point) into out.
int sample(ks_spline *bs, double t, int n, ks_bs_sample_fn fn, void *fdata, double *out)
{
    const int rc = fn ? fn(bs, t, fdata, out) : curve_point(bs, t, out);
    if (rc != 0)
        return -1;
    // A NaN fails every comparison, so join_point would pass over it and the box would look
    // complete; it has to be stopped here.
    for (int i = 0; i < n; ++i)
        if (!is_finite(out[i]))
            return -1;
    return 0;
}

// A limit counts only when its flag and value arrays are both given and the flag is set. The tests
// are strict: with hi 2, a maximum of 2 is still inside and 2.1 has left.
bool limits_left(const ks_mmbox *box, int n, const int *lo_on, const int *hi_on, const double *lo,
                 const double *hi)
{
    for (int i = 0; i < n; ++i) {
        if (lo_on && lo && lo_on[i] && box->min[i] < lo[i])
            return true;
        if (hi_on && hi && hi_on[i] && box->max[i] > hi[i])
            return true;
    }
    return false;
}

// Widens the box in place, so the box must already hold the corners of at least one sample.
void join_point(ks_mmbox *box, const double *P, int n)
{
    for (int i = 0; i < n; ++i) {
        if (P[i] < box->min[i])
            box->min[i] = P[i];
        if (P[i] > box->max[i])
            box->max[i] = P[i];
    }
}

double dot(const double *A, const double *B, int d)
{
    double s = 0.0;
    for (int i = 0; i < d; ++i)
        s += A[i] * B[i];
    return s;
}

// Signed distance of the curve's point from a plane: data holds P and N.
struct plane_data {
    const double *P;
    const double *N;
};

// The value is (C - P) . N, a true distance only when N has unit length. Its sign and zeros, which
// the callers use, do not depend on the length of N. NaN reports a failed evaluation.
double plane_dist(ks_spline *bs, double t, void *data)
{
    const auto *pl = static_cast<const plane_data *>(data);
    ks::scratch<16> buf(bs->dim);
    double *C = buf.get();
    if (!C || ks_eval_bs_0(t, bs, C) < 0)
        return NAN;
    double s = 0.0;
    for (int i = 0; i < bs->dim; ++i)
        s += (C[i] - pl->P[i]) * pl->N[i];
    return s;
}

// Sign change of fa and fb, a zero counting as one.
bool brackets(double fa, double fb) { return fa == 0.0 || fb == 0.0 || (fa < 0.0) != (fb < 0.0); }

} // namespace

extern "C" {

ks_prc_bs *ks_prc_bs_bld(ks_spline *bs, double num, int flag, ks_prc_bs *owner, void *data,
                         int (*eval)(double t, int nd, ks_spline *bs, double **P),
                         void (*destroy)(ks_prc_bs *record, int x, int y))
{
    ks_prc_bs *rec = new_record();
    if (!rec)
        return nullptr;
    rec->bs = bs;
    rec->num = num;
    rec->flag = flag;
    rec->data = data;
    rec->ops->eval_fn = eval;
    rec->ops->free_fn = destroy;
    if (!owner || owner == rec) {
        // refs stays null, which together with owner == rec tells ks_bs_db_prc that this record
        // alone holds the data.
        rec->owner = rec;
        return rec;
    }
    // Evaluating through another record's data: hold it as a copy does.
    rec->owner = owner;
    bool made = false;
    if (!join_holders(owner, rec, &made)) {
        // Only the new record goes; destroy is not run, since the data still belongs to the owner.
        free_record(rec);
        return nullptr;
    }
    return rec;
}

// A record with a null eval_fn still counts, so an answer of 1 does not promise that
// ks_eval_bs_prc can evaluate.
int ks_q_bs_prc(const ks_spline *bs) { return record_of(bs) ? 1 : 0; }

int ks_eval_bs_prc(double t, int n, ks_spline *bs, double **out)
{
    ks_prc_bs *record = record_of(bs);
    // A record without an evaluator cannot stand in for the control net.
    if (!record || !record->ops || !record->ops->eval_fn)
        return 2;
    return record->ops->eval_fn(t, n, bs, out);
}

int ks_bs_copy_prc(ks_spline *src, ks_spline *dst, int mode)
{
    ks_prc_bs *from = record_of(src);
    if (!from)
        return 1;
    if (from->ops && from->ops->copy_fn)
        return from->ops->copy_fn(src, dst, mode);
    if (!dst)
        return -1;
    ks_prc_bs *rec = new_record();
    if (!rec)
        return -1;
    rec->bs = dst;
    rec->num = from->num;
    rec->flag = from->flag;
    rec->data = from->data;
    // The source may be freed before the copy, so this pointer may be compared but not followed
    // later; the lifetime of the data rests on refs.
    rec->owner = from;
    // The table is copied by value because free_record frees the table along with its record.
    if (from->ops)
        *rec->ops = *from->ops;
    bool made = false;
    // The new record joins the holders before dst's old one is released. If the old record shares
    // this data, or is the source itself, its release then cannot bring the count to zero.
    if (!join_holders(from, rec, &made)) {
        free_record(rec);
        return -1;
    }
    // Replace an existing entry in place: then nothing can fail after dst's
    // old evaluator is gone.
    for (ks_sub_str *e = dst->sub; e; e = e->next) {
        if (e->key != KS_SUB_PRC_SPLINE)
            continue;
        auto *old = static_cast<ks_prc_bs *>(e->data);
        const int old_value = e->value;
        e->data = rec;
        e->value = static_cast<int>(sizeof(ks_prc_bs));
        // The entry already points to the new record, so the list never refers to freed memory,
        // even while the old record's free callback runs.
        ks_bs_db_prc(&old, 0, old_value);
        return 0;
    }
    if (!ks_sub_str_add(&dst->sub, rec, KS_SUB_PRC_SPLINE, static_cast<int>(sizeof(ks_prc_bs)), 2)) {
        // The holder is withdrawn while rec still exists, and made tells the undo what the join
        // had done. dst has not been touched at this point.
        leave_holders(from, rec, made);
        free_record(rec);
        return -1;
    }
    return 0;
}

int ks_bs_db_prc(ks_prc_bs **record, int x, int y)
{
    if (!record || !*record)
        return 0;
    ks_prc_bs *r = *record;
    bool last;
    // With a count, the last holder to leave releases the data, whichever record that is. With
    // three holders the count goes 2, 1, 0, and the third call runs free_fn.
    if (r->refs) {
        last = --*r->refs == 0;
        if (last)
            ks::free_holder_count(&r->refs);
        // Cleared before the callback runs, so free_fn is not handed a pointer to a count that has
        // just been freed.
        r->refs = nullptr;
    } else {
        // Without a count, a record that names another owner is only borrowing the data and must
        // not release it.
        last = r->owner == r;
    }
    // The callback must run before free_record, because it receives the record and its pointer is
    // stored in the table.
    if (last && r->ops && r->ops->free_fn)
        r->ops->free_fn(r, x, y);
    free_record(r);
    *record = nullptr;
    return 0;
}

int ks_bs_prc_lin(ks_spline *bs)
{
    if (!bs || !bs->node0 || bs->dim < 1)
        return 1;
    const int dim = bs->dim;
    // A 64-bit count keeps count * dim from overflowing before it is compared with the cap, and
    // the cap keeps the later cast to int in range.
    long long count = 0;
    for (ks_cnode *nd = bs->node0; nd; nd = nd->next) {
        if (!nd->t || !nd->Pw)
            return 1;
        ++count;
    }
    // Evaluate every point first: without an evaluator the curve is its
    // control net, which must not change under the evaluations.
    const long long total = count * dim;
    if (total > 0x3fffffffLL)
        return 1;
    ks::scratch<64> buf(static_cast<int>(total));
    if (!buf)
        return 1;
    double *pts = buf.get();
    long long k = 0;
    for (ks_cnode *nd = bs->node0; nd; nd = nd->next, ++k) {
        // Point k fills dim consecutive slots: with dim 3, point 2 is at indices 6 to 8.
        double *P = pts + k * dim;
        if (ks_eval_bs_0(*nd->t, bs, P) < 0)
            return 1;
        for (int i = 0; i < dim; ++i)
            if (!is_finite(P[i]))
                return 1;
    }
    k = 0;
    // Nothing can fail from here on, so the control net is either fully rewritten or, after an
    // earlier return, not changed at all.
    for (ks_cnode *nd = bs->node0; nd; nd = nd->next, ++k) {
        const double *P = pts + k * dim;
        // Rational control points store coordinates already multiplied by the weight, which sits
        // at index dim. The point (1, 2) with weight 2 becomes 2, 4, and the stored weight stays
        // 2.
        const double w = bs->rat == -1 ? nd->Pw[dim] : 1.0;
        for (int i = 0; i < dim; ++i)
            nd->Pw[i] = P[i] * w;
    }
    return 0;
}

int ks_bs_box_prc(ks_spline *bs, int one_span, ks_mmbox *box)
{
    ks_prc_bs *prc = record_of(bs);
    if (!prc || !box)
        return 1;
    if (prc->ops && prc->ops->box_fn)
        return prc->ops->box_fn(bs, one_span, box) == 0 ? 0 : 1;
    double t0, t1;
    if (!domain_of(bs, &t0, &t1) || bs->dim < 1)
        return 1;
    ks_cnode *start = one_span == 0 ? bs->node0 : bs->node;
    if (!start || !start->t || !start->next || !start->next->t)
        return 1;
    // Written as negated comparisons so that a NaN knot is refused as well.
    if (!(*start->t < *start->next->t) || !(*start->t < t1))
        return 1;
    const int dim = bs->dim;
    // One buffer holds four corners of dim values: min and max of the joined box, then min and max
    // of the current span. With dim 3 they start at 0, 3, 6 and 9.
    ks::scratch<32> buf(4 * dim);
    if (!buf)
        return 1;
    ks_mmbox all = {buf.get(), buf.get() + dim};
    ks_mmbox one = {buf.get() + 2 * dim, buf.get() + 3 * dim};
    bool first = true;
    for (ks_cnode *nd = start; nd != bs->noden && nd->next && nd->next->t; nd = nd->next) {
        const double a = *nd->t;
        if (!(a < t1))
            break;
        // A span that reaches past the end of the domain is cut at t1.
        double b = *nd->next->t;
        if (b > t1)
            b = t1;
        // Repeated knots give spans of length zero, which add nothing and are skipped.
        if (b > a) {
            if (ks_bs_node_box_f(bs, a, b, dim, nullptr, nullptr, KS_tol_dist, &one, 0, nullptr,
                                 nullptr, nullptr, nullptr) != 0)
                return 1;
            if (first) {
                ks_box_copy(&one, &all, dim);
                first = false;
            } else {
                ks_box_box_join(&all, &one, &all, dim);
            }
        }
        if (one_span == 1)
            break;
    }
    if (first)
        return 1;
    // The caller's box is written only here, after all sampling has succeeded, which is what
    // leaves it unchanged on failure.
    ks_box_copy(&all, box, dim);
    return 0;
}

int ks_bs_box_pwr_2(ks_spline *bs, double a, double b, int k, int n, ks_bs_sample_fn fn,
                    void *fdata, ks_mmbox *box, double *growth, int check, const int *lo_on,
                    const int *hi_on, const double *lo, const double *hi)
{
    if (!bs || !box || n < 1 || k < 1 || !is_finite(a) || !is_finite(b))
        return -1;
    // Without fn the values are the curve's own coordinates, so no more than dim of them exist.
    if (!fn && n > bs->dim)
        return -1;
    // The evaluator writes all dim coordinates even when fewer are boxed, so the sample area takes
    // the larger of the two. With dim 3 and n 1 the buffer holds 3 + 2 values.
    const int width = n > bs->dim ? n : bs->dim;
    ks::scratch<48> buf(width + 2 * n);
    if (!buf)
        return -1;
    double *val = buf.get();
    double *min0 = val + width;
    double *max0 = min0 + n;
    double g = 0.0;
    if (k == 1) {
        if (sample(bs, a, n, fn, fdata, val) != 0)
            return -1;
        for (int i = 0; i < n; ++i)
            box->min[i] = box->max[i] = val[i];
        if (check && limits_left(box, n, lo_on, hi_on, lo, hi))
            return 1;
        if (sample(bs, b, n, fn, fdata, val) != 0)
            return -1;
        join_point(box, val, n);
        if (check && limits_left(box, n, lo_on, hi_on, lo, hi))
            return 1;
    } else {
        // Levels above 1 extend the box left by the coarser levels, so they must be called in
        // order on the same box. The old corners are saved to measure the growth.
        for (int i = 0; i < n; ++i) {
            min0[i] = box->min[i];
            max0[i] = box->max[i];
        }
        // Even multiples were already sampled at coarser levels. On [0, 8] with k 4 this visits 2
        // and 6; 4 came from level 2, and 0 and 8 from level 1.
        for (int i = 1; i < k; i += 2) {
            const double t = (i * b + (k - i) * a) / k;
            if (sample(bs, t, n, fn, fdata, val) != 0)
                return -1;
            join_point(box, val, n);
            if (check && limits_left(box, n, lo_on, hi_on, lo, hi))
                return 1;
        }
        // Growth is the largest outward move of a single corner coordinate: a minimum falling by
        // 0.2 and a maximum rising by 0.5 give 0.5.
        for (int i = 0; i < n; ++i) {
            const double dmin = min0[i] - box->min[i];
            const double dmax = box->max[i] - max0[i];
            if (dmin > g)
                g = dmin;
            if (dmax > g)
                g = dmax;
        }
    }
    // Reached only on success; when the level ends early, the caller's growth value keeps its old
    // content.
    if (growth)
        *growth = g;
    return 0;
}

int ks_bs_node_box_f(ks_spline *bs, double a, double b, int n, ks_bs_sample_fn fn, void *fdata,
                     double tol, ks_mmbox *box, int check, const int *lo_on, const int *hi_on,
                     const double *lo, const double *hi)
{
    if (!bs || !box || !box->min || !box->max || n < 1 || !is_finite(a) || !is_finite(b) ||
        !is_finite(tol) || tol < 0.0)
        return -1;
    // Running through all five levels costs 2 + 1 + 2 + 4 + 8 = 17 samples.
    double g[5] = {0.0, 0.0, 0.0, 0.0, 0.0}; // growths of levels 1, 2, 4, 8, 16
    int level = 1;
    for (int step = 0; step < 5; ++step, level *= 2) {
        const int rc = ks_bs_box_pwr_2(bs, a, b, level, n, fn, fdata, box, &g[step], check, lo_on,
                                       hi_on, lo, hi);
        // The box is left unpadded here, holding only the samples joined so far.
        if (rc != 0)
            return rc;
        // The first three levels cannot end the search, so at least nine points are sampled before
        // the box may count as settled.
        if (step < 3)
            continue;
        const double prev = g[step - 1];
        // Two levels in a row must be quiet, so one lucky set of samples does not end the search.
        // With tol 0.01 and growths 0.008 and 0.002 the box is settled and padded by 0.008; the
        // padding is never below tol / 10, here 0.001.
        if (prev <= tol && g[step] <= tol / 2) {
            double pad = prev > g[step] ? prev : g[step];
            if (tol / 10 > pad)
                pad = tol / 10;
            for (int i = 0; i < n; ++i) {
                box->min[i] -= pad;
                box->max[i] += pad;
            }
            return 0;
        }
    }
    // The growth never settled, so the margin is ten times the largest late growth, or ten times
    // tol if that is larger. With tol 0.01 and growths 0.3, 0.1 and 0.04 each side moves out by 3.
    // Limits are tested on samples only, so the padded box may pass them.
    double big = tol;
    for (int s = 2; s < 5; ++s)
        if (g[s] > big)
            big = g[s];
    for (int i = 0; i < n; ++i) {
        box->min[i] -= 10 * big;
        box->max[i] += 10 * big;
    }
    return 0;
}

int ks_bs_eval_sin2(ks_spline *bs, double t, void *seg, double *out)
{
    if (!bs || !seg || !out || bs->dim < 1)
        return -1;
    // Only the first pointer of seg is read.
    const double *A = static_cast<const double *const *>(seg)[0];
    const int dim = bs->dim;
    ks::scratch<32> buf(2 * dim);
    if (!buf)
        return -1;
    double *P = buf.get();
    double *T = P + dim;
    if (ks_eval_bs_0_t(t, bs, P, T) < 0)
        return -1;
    const double c = dot(T, A, dim);
    // For unit vectors c is the cosine of the angle, so 60 degrees gives 1 - 0.25 = 0.75. Rounding
    // can push c * c just above 1, hence the clamp. A tangent pointing exactly against the axis
    // also gives 0.
    const double s2 = 1.0 - c * c;
    *out = s2 > 0.0 ? s2 : 0.0;
    return 0;
}

int ks_bs_dist2_seg(ks_spline *bs, double t, void *seg, double *out)
{
    if (!bs || !seg || !out || bs->dim < 1)
        return -1;
    const double *A = static_cast<const double *const *>(seg)[0];
    const double *B = static_cast<const double *const *>(seg)[1];
    const int dim = bs->dim;
    ks::scratch<32> buf(dim);
    if (!buf)
        return -1;
    double *P = buf.get();
    if (ks_eval_bs_0(t, bs, P) < 0)
        return -1;
    double len2 = 0.0, proj = 0.0;
    for (int i = 0; i < dim; ++i) {
        const double d = B[i] - A[i];
        len2 += d * d;
        proj += (P[i] - A[i]) * d;
    }
    // The foot: A before the segment (or on a segment too short to have a
    // direction), B beyond it, else its projection.
    double s = 0.0;
    // Both proj and len2 carry a factor of the segment's length squared, so their ratio is the
    // parameter of the foot. With A (0, 0), B (4, 0) and P (1, 3), proj is 4, len2 is 16, s is
    // 0.25, and the squared distance is 9.
    if (len2 >= KS_tol_dist2 && proj > 0.0)
        s = proj >= len2 ? 1.0 : proj / len2;
    double d2 = 0.0;
    for (int i = 0; i < dim; ++i) {
        const double d = P[i] - (A[i] + s * (B[i] - A[i]));
        d2 += d * d;
    }
    *out = d2;
    return 0;
}

// This is half the derivative of the squared distance to P, so its zeros include farthest points
// as well as nearest ones.
double ks_bs_P_to_tan(ks_spline *bs, double t, void *data)
{
    if (!bs || !data || bs->dim < 1)
        return NAN;
    const double *P = static_cast<const double *const *>(data)[0];
    const int dim = bs->dim;
    ks::scratch<32> buf(2 * dim);
    if (!buf)
        return NAN;
    double *C = buf.get();
    double *D = C + dim;
    if (ks_eval_bs_1(t, bs, C, D) < 0)
        return NAN;
    double s = 0.0;
    for (int i = 0; i < dim; ++i)
        s += (C[i] - P[i]) * D[i];
    return s;
}

// Adapts a spline function to the form ks_zeroin calls, one parameter and a context pointer.
// Failure can only be reported in the returned double, hence NaN.
double ks_prc_bs_1d_f(double t, void *ctx)
{
    const auto *c = static_cast<const ks_prc_bs_1d_ctx *>(ctx);
    if (!c || !c->bs)
        return NAN;
    if (c->fn)
        return c->fn(c->bs, t, c->data);
    const int dim = c->bs->dim;
    if (dim < 1)
        return NAN;
    ks::scratch<32> buf(dim);
    if (!buf || ks_eval_bs_0(t, c->bs, buf.get()) < 0)
        return NAN;
    return buf.get()[0];
}

int ks_bs_prc_zero(ks_spline *bs, ks_bs_scalar_fn fn, void *data, double a, double b, int n,
                   double *out)
{
    if (!bs || !out || n < 1 || !is_finite(a) || !is_finite(b))
        return 0;
    ks_prc_bs_1d_ctx ctx = {bs, fn, data};
    // At least five parts are searched even for one root, and never more than ten: n 1 gives 5, n
    // 7 gives 7, n 50 gives 10. A caller asking for 50 therefore gets at most 10.
    const int parts = n < 5 ? 5 : (n > 10 ? 10 : n);
    const double step = (b - a) / parts;
    int found = 0;
    // Parts are visited from a towards b, so comparing a new root with the last one stored is
    // enough to catch a duplicate.
    for (int p = 0; p < parts && found < n; ++p) {
        double lo = a + p * step;
        // The last part ends at b itself, so rounding in the step cannot leave a gap or overshoot.
        double hi = p == parts - 1 ? b : a + (p + 1) * step;
        double flo = ks_prc_bs_1d_f(lo, &ctx);
        double fhi = ks_prc_bs_1d_f(hi, &ctx);
        bool bracket = true;
        // Two halvings narrow the part to a quarter, trying the left half first. On [0, 1] with a
        // zero at 0.6 the bracket becomes [0.5, 1], then [0.5, 0.75]. Testing midpoints also finds
        // a sign change that equal signs at both ends would hide.
        for (int s = 0; s < 2 && bracket; ++s) {
            const double mid = 0.5 * (lo + hi);
            const double fmid = ks_prc_bs_1d_f(mid, &ctx);
            if (brackets(flo, fmid)) {
                hi = mid;
                fhi = fmid;
            } else if (brackets(fmid, fhi)) {
                lo = mid;
                flo = fmid;
            } else {
                bracket = false;
            }
        }
        // NaN from a failed evaluation never brackets.
        if (!bracket || !is_finite(flo) || !is_finite(fhi))
            continue;
        const double r = ks_zeroin(lo, hi, KS_tol_machsqrt, ks_prc_bs_1d_f, &ctx);
        if (!is_finite(r))
            continue;
        // A zero on the border of two parts shows in both: keep it once.
        if (found > 0 && std::fabs(r - out[found - 1]) <= KS_tol_knot)
            continue;
        out[found++] = r;
    }
    return found;
}

int ks_prp_prc(const double *P, ks_spline *bs, double a, double b, double *out, int n)
{
    if (!P || !bs || !out || n < 1)
        return 0;
    ks_prc_bs *prc = record_of(bs);
    if (prc && prc->ops && prc->ops->prp_fn)
        return prc->ops->prp_fn(P, bs, a, b, out, n);
    // ks_bs_P_to_tan reads only the first entry, so an array of one pointer will do. This path
    // does not need a record: a plain spline is searched the same way.
    const double *pts[1] = {P};
    return ks_bs_prc_zero(bs, ks_bs_P_to_tan, pts, a, b, n, out);
}

int ks_x_ipl_prc_bs(const double *P, const double *N, ks_spline *bs, double *out, int n)
{
    ks_prc_bs *prc = record_of(bs);
    if (!prc || !P || !N || !out || n < 1)
        return 0;
    if (prc->ops && prc->ops->ipl_fn)
        return prc->ops->ipl_fn(P, N, bs, out, n);
    double t0, t1;
    if (!domain_of(bs, &t0, &t1) || bs->dim < 1)
        return 0;
    plane_data pl = {P, N};
    return ks_bs_prc_zero(bs, plane_dist, &pl, t0, t1, n, out);
}

int ks_q_prc_bs_pl(const double *P, const double *N, ks_spline *bs, int end)
{
    double t0, t1;
    if (!P || !N || !domain_of(bs, &t0, &t1) || bs->dim < 1)
        return 0;
    double roots[5];
    // Two crossings already settle the answer, so a short buffer is enough and the exact number
    // beyond that does not matter.
    const int k = ks_x_ipl_prc_bs(P, N, bs, roots, 5);
    if (k > 1)
        return 0;
    if (k == 1) {
        const bool at_start = std::fabs(roots[0] - t0) <= KS_tol_knot;
        const bool at_end = std::fabs(roots[0] - t1) <= KS_tol_knot;
        if (!((at_start && end == -1) || (at_end && end == 1)))
            return 0;
    }
    plane_data pl = {P, N};
    // With no crossing found inside the domain, one point speaks for the whole curve. The middle
    // is used because the ends may lie on the plane.
    const double s = plane_dist(bs, 0.5 * (t0 + t1), &pl);
    // A failed evaluation cannot vouch for a side.
    if (!is_finite(s))
        return 0;
    return s > 0.0 ? 1 : -1;
}

int ks_Bez_caps_prc(ks_spline *bs, double a, double b, ks_cap *cap)
{
    ks_prc_bs *prc = record_of(bs);
    if (!prc || !cap)
        return 1;
    if (prc->ops && prc->ops->cap_fn)
        return prc->ops->cap_fn(bs, a, b, cap);
    double t0, t1;
    // A record was found, so bs cannot be null here.
    const int dim = bs->dim;
    if (!domain_of(bs, &t0, &t1) || dim < 1 || dim > 3 || !is_finite(a) || !is_finite(b))
        return 1;
    if (a < t0)
        a = t0;
    if (b > t1)
        b = t1;
    // A stretch outside the domain turns around when cut: [2, 3] on the domain [0, 1] becomes a =
    // 2, b = 1. Equal ends pass and describe a single point.
    if (a > b)
        return 1;
    // Zero filling matters for dimensions 1 and 2, because three coordinates are copied into the
    // cap whatever dim is.
    double S[3] = {0.0, 0.0, 0.0}, E[3] = {0.0, 0.0, 0.0}, D[3] = {0.0, 0.0, 0.0};
    if (ks_eval_bs_0(a, bs, S) < 0 || ks_eval_bs_0(b, bs, E) < 0)
        return 1;
    double len2 = 0.0;
    for (int i = 0; i < dim; ++i)
        len2 += (E[i] - S[i]) * (E[i] - S[i]);
    const double len = std::sqrt(len2);
    if (!is_finite(len))
        return 1;
    // A closed or very short stretch has no usable chord direction, so the first axis stands in;
    // the bend is then measured against that axis.
    if (len < KS_tol_dist) {
        D[0] = 1.0;
    } else {
        for (int i = 0; i < dim; ++i)
            D[i] = (E[i] - S[i]) / len;
    }
    double lo = 0.0, hi = 0.0;
    ks_mmbox range = {&lo, &hi};
    // The bend bounds the whole stretch: sample all of it, no early stop.
    const double *axis[2] = {D, E};
    if (ks_bs_node_box_f(bs, a, b, 1, ks_bs_eval_sin2, axis, 0.001, &range, 0, nullptr, nullptr,
                         nullptr, nullptr) != 0)
        return 1;
    // Must be saved now, because the next sampling writes to the same lo and hi. The value
    // includes the box's padding, so a straight stretch gives about 0.0001 rather than 0.
    const double bend = hi;
    const double *chord[2] = {S, E};
    if (ks_bs_node_box_f(bs, a, b, 1, ks_bs_dist2_seg, chord, KS_tol_dist2, &range, 0, nullptr,
                         nullptr, nullptr, nullptr) != 0)
        return 1;
    // The sampled values are squared distances, which is why their tolerance is squared too; the
    // root turns the padded maximum back into a length.
    const double rad = std::sqrt(hi > 0.0 ? hi : 0.0);
    for (int i = 0; i < 3; ++i) {
        cap->P0[i] = S[i];
        cap->D[i] = D[i];
    }
    cap->len = len;
    cap->rad = rad;
    cap->bend = bend;
    return 0;
}

} // extern "C"
