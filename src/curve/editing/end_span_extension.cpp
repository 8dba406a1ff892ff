#include "curve/editing/end_span_extension_internal.h"

#include <cmath>

#include "eval/span_conversion.h"
#include "curve/editing/spline_extend.h"
#include "curve/records/spline_records.h"
#include "curve/editing/spline_split.h"
#include "eval/arc_length.h"
#include "object/model/temp_pools.h"
#include "core/tolerance.h"
#include "object/curve/curve_record.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"

namespace {

constexpr int kMaxDim = 16;

void drop(ks_spline *&bs)
{
    ks_ob *o = bs;
    bs = nullptr;
    if (o)
        ks_delete(&o);
}

using ks_curve_internal::finite_curve;
using ks_curve_internal::finite_point;
using ks_curve_internal::finite_spline;
constexpr int kTries = 20;

// Puts the span cursors of the input back, whatever path the extension
// leaves by: evaluation and span conversion move them.
struct CursorGuard {
    ks_spline *bs = nullptr;
    ks_cnode *node = nullptr;
    ks_curve *crv = nullptr;
    ks_spline *cur = nullptr;
    ~CursorGuard()
    {
        if (bs)
            bs->node = node;
        if (crv)
            crv->bs = cur;
    }
};

// The working span and the copy it restarts from; both freed on every path.
struct Work {
    ks_spline *span = nullptr; // an ordinary spline: one part of it is handed out
    ks_spline *copy = nullptr; // from the temporary pool
    ~Work()
    {
        if (span) {
            span->next = span->prev = span;
            drop(span);
        }
        if (copy)
            ks_Bez_ret(&copy);
    }
};

// The node that opens the last (at_end) or first non-empty span.
ks_cnode *end_span(ks_spline *bs, int at_end)
{
    const double lo = *bs->node0->t, hi = *bs->noden->t;
    if (at_end) {
        ks_cnode *c = bs->noden->prev;
        while (c && c != bs->node0 && *c->t >= hi)
            c = c->prev;
        return c;
    }
    ks_cnode *c = bs->node0;
    while (c != bs->noden && c->next && *c->next->t <= lo)
        c = c->next;
    return c;
}

bool extend(ks_spline *bs, double x, int at_end)
{
    return (at_end ? ks_bs_xtd_right(bs, x) : ks_bs_xtd_left(bs, x)) == 1;
}

// Length of a one-span spline; false when the integration fails.
bool span_length(ks_spline *bs, double tol, double *len)
{
    int err = 0;
    bs->node = bs->node0;
    *len = ks_len_sp(bs, tol, &err);
    return err == 0 && std::isfinite(*len);
}

double norm(const double *v, int n)
{
    double s = 0;
    for (int i = 0; i < n; ++i)
        s += v[i] * v[i];
    return std::sqrt(s);
}

// Sets the clamped end control point at the curve side of the piece (its
// start when it extends the end) to P, in the piece's storage form.
void snap_inner_end(ks_spline *bs, int at_end, const double *P)
{
    ks_cnode *c = bs->node0;
    if (!at_end)
        for (int i = 0; i < bs->m && c; ++i)
            c = c->next;
    if (!c || !c->Pw)
        return;
    const double w = bs->rat == -1 ? c->Pw[bs->dim] : 1.0;
    for (int i = 0; i < bs->dim; ++i)
        c->Pw[i] = P[i] * w;
}

} // namespace

namespace ks_curve_internal {


int extend_end_span(ks_ob *ob, double length, int at_end, ks_spline **piece)
{
    if (!piece)
        return -1;
    const ks_class_id id = ks_id_object(ob);
    if (!ob || (id != KS_SPLINE_ID && id != KS_CURVE_ID))
        return -2;
    if (!(length > KS_tol_knot) || !std::isfinite(length))
        return -3;
    at_end = at_end ? 1 : 0;

    ks_curve *crv = id == KS_CURVE_ID ? reinterpret_cast<ks_curve *>(ob) : nullptr;
    ks_spline *bs = crv ? crv->bs0 : reinterpret_cast<ks_spline *>(ob);
    if (crv ? !finite_curve(crv) : !finite_spline(bs))
        return -4;
    if (crv && at_end)
        bs = crv->bs0->prev;
    if (!bs || !bs->node0 || !bs->noden || bs->dim > kMaxDim)
        return -4;
    CursorGuard guard;
    guard.bs = bs;
    guard.node = bs->node;
    guard.crv = crv;
    guard.cur = crv ? crv->bs : nullptr;

    double dom[2];
    if (ks_domain(bs, dom) != 0 || !(dom[0] < dom[1]))
        return -4;
    const double a = at_end ? dom[1] : dom[0];
    const int dim = bs->dim;
    double P[kMaxDim], D[kMaxDim];
    if (ks_eval1_1(a, bs, P, D) < 0 || !finite_point(D, dim))
        return -5;
    const double s = norm(D, dim);
    if (s <= KS_tol_mach)
        return -6;

    // The end span as a Bezier span, and a copy to restart from.
    const int no_bezier = at_end ? -10 : -9;
    bs->node = end_span(bs, at_end);
    Work work;
    work.copy = bs->node ? ks_bs_sp_to_Bez(bs, nullptr) : nullptr;
    bs->node = guard.node;
    if (!work.copy)
        return no_bezier;
    work.span = ks_bs_copy(work.copy, nullptr, nullptr);
    if (!work.span)
        return no_bezier;
    ks_spline *w = work.span;
    // The closed forms of a special span (the arc lengths of a circle) hold
    // only for the span as it was: once continued, it is measured as a
    // plain rational polynomial.
    w->ctype = KS_CTYPE_NONE;
    auto restart = [&]() {
        if (!ks_Bez_copy(work.copy, w))
            return false;
        w->ctype = KS_CTYPE_NONE;
        return true;
    };

    const int no_extension = at_end ? -7 : -8;
    const double c = length > 1.0 ? KS_tol_dist * length : KS_tol_dist;
    double L0 = 0;
    if (!span_length(w, c, &L0))
        return -10;
    const double Lt = L0 + length;

    // Extends the restarted span by the parameter step g and measures it.
    double h = 0;
    auto try_step = [&](double g, bool again) -> int {
        if (again && !restart())
            return no_extension;
        if (!extend(w, at_end ? a + g : a - g, at_end))
            return no_extension;
        if (!span_length(w, c, &h))
            return -10;
        return 0;
    };

    double g = length / s;
    int rc = try_step(g, false);
    if (rc != 0)
        return rc;
    for (int i = 0; i < kTries && h > 2.0 * Lt; ++i) {
        g *= 10.0 * Lt < h ? 0.5 : 0.8;
        if ((rc = try_step(g, true)) != 0)
            return rc;
    }
    for (int i = 0; h < Lt - c; ++i) {
        if (i == kTries)
            return -11;
        g *= 0.1 * Lt > h ? 2.0 : 1.2;
        if ((rc = try_step(g, true)) != 0)
            return rc;
    }

    // The parameter at the target length, then the span extended to it.
    double Q[kMaxDim], l = 0;
    int err = 0;
    w->node = w->node0;
    if (ks_crvp_fs_sp(w, at_end ? Lt : h - Lt, h, c, Q, &l, &err) < 0 || err != 0 ||
        !std::isfinite(l))
        return -12;
    if (!restart() || !extend(w, l, at_end))
        return no_extension;

    // The part beyond the curve's end is the extension.
    ks_spline *left = ks_bs_div(w, a);
    if (!left || left == w)
        return -9;
    left->next = left->prev = left;
    w->next = w->prev = w;
    ks_spline *ext = at_end ? w : left;
    ks_spline *rest = at_end ? left : w;
    work.span = ext;
    drop(rest);

    // The division leaves the inner end a rounding error away from the
    // curve's end point; the piece is to start exactly there.
    snap_inner_end(ext, at_end, P);

    // One correction of the length at the outer end.
    double m = 0;
    if (!span_length(ext, c, &m))
        return -10;
    double edom[2];
    if (ks_domain(ext, edom) != 0)
        return -13;
    const double outer = at_end ? edom[1] : edom[0];
    double E[kMaxDim];
    if (ks_eval1_1(outer, ext, Q, E) < 0 || !finite_point(E, dim))
        return -13;
    const double speed = norm(E, dim);
    if (!(speed > KS_tol_mach))
        return -13;
    const double dt = (m - length) / speed;
    if (dt != 0.0 && !extend(ext, at_end ? outer - dt : outer + dt, at_end))
        return no_extension;

    ext->node = ext->node0;
    work.span = nullptr;
    *piece = ext;
    return 0;
}

} // namespace ks_curve_internal
