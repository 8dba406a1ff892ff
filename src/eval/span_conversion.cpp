// Span extraction into Bezier form, and conversions between the Bezier basis
// and the power bases of one-span splines.
#include "eval/span_conversion.h"

#include <cmath>

#include "eval/spline_rational.h"
#include "numerics/binomial_internal.h"
#include "object/model/attributes.h"
#include "object/model/generic.h"
#include "core/scratch_internal.h"
#include "object/model/temp_pools.h"

namespace {

// The node count steps after node (backwards for negative count), or null
// when the chain ends first.
ks_cnode *step(ks_cnode *node, int count)
{
    for (; node && count > 0; --count)
        node = node->next;
    for (; node && count < 0; ++count)
        node = node->prev;
    return node;
}

// The span at the cursor of a spline, checked for extraction: the knot
// window t_-m+1 .. t_m around it and its m + 1 control points, all present
// and finite, and a span of positive length.
struct span_window {
    ks_cnode *first; // node of knot t_-m+1
    ks_cnode *span;  // the cursor, knot t_0 = a, control point P_0
    ks_cnode *last;  // node of knot t_m and control point P_m
    double a;
    double b;
};

bool locate_span(const ks_spline *bs, span_window &w)
{
    if (!bs || !bs->node || !bs->node->next || bs->m < 1 || bs->dim < 1)
        return false;
    ks_cnode *span = bs->node;
    if (!span->t || !span->next->t || span->t == span->next->t)
        return false;
    const int m = bs->m;
    const int dimh = KS_BS_DIMH(bs);
    w.span = span;
    w.first = step(span, -(m - 1));
    w.last = step(span, m);
    if (!w.first || !w.last)
        return false;
    for (ks_cnode *c = w.first; c != w.last->next; c = c->next)
        if (!c->t || !std::isfinite(*c->t))
            return false;
    for (ks_cnode *c = span; c != w.last->next; c = c->next) {
        if (!c->Pw)
            return false;
        for (int e = 0; e < dimh; ++e)
            if (!std::isfinite(c->Pw[e]))
                return false;
    }
    w.a = *span->t;
    w.b = *span->next->t;
    // Knots out of order or equal values in separate doubles: nothing to
    // extract.
    return w.a < w.b;
}

// Rows of a flat array of points.
struct flat_rows {
    double *p;
    int stride;
    double *operator[](int i) const { return p + static_cast<long long>(i) * stride; }
};

// The homogeneous Bezier points of the span into rows[0 .. m] (dimh doubles
// each), by inserting the end knot b and then the start knot a until each
// has multiplicity m.  K holds 2m doubles of scratch.
template <class Rows>
void bezier_points(const ks_spline *bs, const span_window &w, Rows rows, double *Kbase)
{
    const int m = bs->m;
    const int dim = bs->dim;
    const int dimh = KS_BS_DIMH(bs);
    double *K = Kbase + (m - 1); // K[-m+1 .. m]
    {
        int i = -(m - 1);
        for (ks_cnode *c = w.first; c != w.last->next; c = c->next, ++i)
            K[i] = *c->t;
        int k = 0;
        for (ks_cnode *c = w.span; c != w.last->next; c = c->next, ++k) {
            double *h = rows[k];
            const double wt = bs->rat == 1 ? c->Pw[dim] : 1.0;
            for (int e = 0; e < dim; ++e)
                h[e] = c->Pw[e] * wt;
            if (bs->rat)
                h[dim] = c->Pw[dim];
        }
    }
    const double a = w.a;
    const double b = w.b;

    // End knot: each insertion leaves the window K[-m+1 .. 0], b, K[1 .. m-1].
    int have = 1;
    while (have < m && K[have + 1] == b)
        ++have;
    for (; have < m; ++have) {
        for (int i = m; i >= 1; --i) {
            const double tl = K[i - m];
            const double tr = K[i];
            if (tr == b)
                continue;
            const double den = tr - tl;
            const double f = den != 0.0 ? (b - tl) / den : 0.0;
            double *q = rows[i];
            const double *p = rows[i - 1];
            for (int e = 0; e < dimh; ++e)
                q[e] = f * q[e] + (1.0 - f) * p[e];
        }
        for (int j = m; j >= 2; --j)
            K[j] = K[j - 1];
    }

    // Start knot: each insertion leaves the window K[-m+2 .. 0], a, K[1 .. m].
    have = 1;
    while (have < m && K[-have] == a)
        ++have;
    for (; have < m; ++have) {
        for (int i = 0; i < m; ++i) {
            const double tl = K[i + 1 - m];
            if (tl == a)
                continue;
            const double den = b - tl;
            const double g = den != 0.0 ? (b - a) / den : 0.0;
            double *q = rows[i];
            const double *p = rows[i + 1];
            for (int e = 0; e < dimh; ++e)
                q[e] = g * q[e] + (1.0 - g) * p[e];
        }
        for (int j = -m + 1; j <= -1; ++j)
            K[j] = K[j + 1];
    }
}

// A homogeneous point back into the storage form rat; a zero weight is
// left as it is rather than divided by.
void store_point(double *dst, const double *h, int dim, int rat)
{
    const double wt = rat ? h[dim] : 1.0;
    for (int e = 0; e < dim; ++e)
        dst[e] = rat == 1 && wt != 0.0 ? h[e] / wt : h[e];
    if (rat)
        dst[dim] = wt;
}

// True when the m + 1 nodes from node0 on all carry control points.
bool has_control_points(const ks_spline *bs)
{
    if (bs->m < 0)
        return false;
    ks_cnode *c = bs->node0;
    for (int i = 0; i <= bs->m; ++i, c = c->next)
        if (!c || !c->Pw)
            return false;
    return true;
}

} // namespace

extern "C" {

ks_spline *ks_bs_sp_to_Bez(ks_spline *bs, ks_spline *out)
{
    span_window w;
    if (!locate_span(bs, w))
        return nullptr;
    const int m = bs->m;
    const int dim = bs->dim;
    const int dimh = KS_BS_DIMH(bs);
    // A record of another shape would be overrun or freed with wrong sizes.
    if (out && (out->m != m || out->dim != dim || KS_BS_DIMH(out) != dimh || out->n != 1))
        return nullptr;

    ks::scratch<96> work(2 * m + (m + 1) * dimh);
    if (!work)
        return nullptr;
    double *H = work.get() + 2 * m;

    const bool fresh = out == nullptr;
    if (fresh) {
        out = ks_Bez_get(m, bs->rat, bs->ctype, dim);
        if (!out)
            return nullptr;
    }
    if (!out->node0 || !out->node0->t || !out->noden || !out->noden->t ||
        !has_control_points(out)) {
        if (fresh)
            ks_Bez_ret(&out);
        return nullptr;
    }

    bezier_points(bs, w, flat_rows{H, dimh}, work.get());
    ks_cnode *dst = out->node0;
    for (int i = 0; i <= m; ++i, dst = dst->next)
        store_point(dst->Pw, H + i * dimh, dim, bs->rat);
    *out->node0->t = w.a;
    *out->noden->t = w.b;
    out->rat = bs->rat;
    out->node = out->node0;
    if (out->box)
        (void)ks_boxdel(out);
    return out;
}

int ks_bs_sp_to_Bez_ary(ks_spline *bs, void *pts, int flag)
{
    // Row pointers of the flat form live in a fixed table.
    constexpr int kMaxFlatDegree = 50;
    span_window w;
    if (!pts || !locate_span(bs, w))
        return 1;
    const int m = bs->m;
    const int dim = bs->dim;
    const int rat = bs->rat;
    if (!flag) {
        if (m > kMaxFlatDegree)
            return 1;
        double K[2 * kMaxFlatDegree];
        const int dimh = KS_BS_DIMH(bs);
        double *flat = static_cast<double *>(pts);
        bezier_points(bs, w, flat_rows{flat, dimh}, K);
        for (int i = 0; i <= m; ++i)
            store_point(flat + i * dimh, flat + i * dimh, dim, rat);
        return 0;
    }
    double **rows = static_cast<double **>(pts);
    for (int i = 0; i <= m; ++i)
        if (!rows[i])
            return 1;
    ks::scratch<2 * kMaxFlatDegree> K(2 * m);
    if (!K)
        return 1;
    bezier_points(bs, w, rows, K.get());
    for (int i = 0; i <= m; ++i)
        store_point(rows[i], rows[i], dim, rat);
    return 0;
}

ks_spline *ks_bs_Bez_to_pow(ks_spline *bez)
{
    if (!bez || !has_control_points(bez))
        return nullptr;
    if (bez->rat == 1)
        ks_bs_to_hom(bez);
    bez->ctype = bez->ctype == KS_BEZIER01 ? KS_POWER01 : KS_POWER;
    const int m = bez->m;
    const int dimh = KS_BS_DIMH(bez);
    ks_cnode *last = step(bez->node0, m);
    // Forward differences in place: a_j = binom(m, j) * (j-th difference of P_0).
    for (int i = 1; i <= m; ++i) {
        int idx = m;
        for (ks_cnode *c = last; idx >= i; c = c->prev, --idx)
            for (int e = 0; e < dimh; ++e)
                c->Pw[e] -= c->prev->Pw[e];
        if (i >= 2) {
            const double f = ks::binom(m, i - 1);
            double *p = step(bez->node0, i - 1)->Pw;
            for (int e = 0; e < dimh; ++e)
                p[e] *= f;
        }
    }
    return bez;
}

ks_spline *ks_bs_pow_to_Bez(ks_spline *pw)
{
    if (!pw || !has_control_points(pw))
        return nullptr;
    const int m = pw->m;
    const int dimh = KS_BS_DIMH(pw);
    // b_i = sum over j <= i of binom(i, j) / binom(m, j) * a_j, formed from
    // the top down so the lower coefficients are still the power ones.
    ks_cnode *ci = step(pw->node0, m);
    for (int i = m; i >= 0; --i, ci = ci->prev) {
        const double top = ks::binom(m, i);
        for (int e = 0; e < dimh; ++e)
            ci->Pw[e] /= top;
        ks_cnode *cj = pw->node0;
        for (int j = 0; j < i; ++j, cj = cj->next) {
            const double f = ks::binom(i, j) / ks::binom(m, j);
            for (int e = 0; e < dimh; ++e)
                ci->Pw[e] += f * cj->Pw[e];
        }
    }
    pw->ctype = pw->ctype == KS_POWER01 ? KS_BEZIER01 : KS_BEZIER;
    ks_bs_to_real(pw);
    pw->form = -2;
    (void)ks_set_type_bs(pw);
    return pw;
}

void ks_bs_pow_std_to_pow(ks_spline *pw)
{
    if (!pw || (pw->ctype != KS_POWER_STD && pw->ctype != KS_POWER) || pw->n != 1 ||
        !pw->node0 || !pw->noden || !pw->node0->t || !pw->noden->t || !has_control_points(pw))
        return;
    const double t0 = *pw->node0->t;
    const double t1 = *pw->noden->t;
    // An empty span has no normalised parameter.
    if (!std::isfinite(t0) || !std::isfinite(t1) || !(t0 < t1))
        return;
    const bool to_normalised = pw->ctype == KS_POWER_STD;
    // The substitution old parameter = A * new parameter + B.
    const double A = to_normalised ? t1 - t0 : 1.0 / (t1 - t0);
    const double B = to_normalised ? t0 : -t0 * A;
    const int m = pw->m;
    const int dimh = KS_BS_DIMH(pw);
    // c'_i = A^i * sum over j >= i of binom(j, i) * B^(j - i) * c_j, in
    // increasing i so that each uses only coefficients not yet replaced.
    double Ai = 1.0;
    ks_cnode *ci = pw->node0;
    for (int i = 0; i <= m; ++i, ci = ci->next, Ai *= A) {
        for (int e = 0; e < dimh; ++e) {
            double sum = 0.0;
            double Bp = 1.0;
            ks_cnode *cj = ci;
            for (int j = i; j <= m; ++j, cj = cj->next, Bp *= B)
                sum += ks::binom(j, i) * Bp * cj->Pw[e];
            ci->Pw[e] = Ai * sum;
        }
    }
    pw->ctype = to_normalised ? KS_POWER : KS_POWER_STD;
}

ks_spline *ks_bs_sp_to_pow(ks_spline *bs, ks_spline *out, int *err)
{
    if (err)
        *err = 0;
    // With no out, ks_bs_sp_to_Bez takes the record from the pool itself and
    // gives it back when the span cannot be converted.
    return ks_bs_Bez_to_pow(ks_bs_sp_to_Bez(bs, out));
}

void ks_der1_to_pow_1(const double *der, double *coef, int m)
{
    if (m < 0 || !der || !coef)
        return;
    double factorial = 1.0;
    for (int k = 0; k <= m; ++k) {
        if (k > 1)
            factorial *= k;
        coef[k] = der[k] / factorial;
    }
}

} // extern "C"
