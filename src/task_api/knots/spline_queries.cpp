// Knot, control-point and weight queries of the task-level interface.
//
// A spline's knot chain and the first row (u) or first column (v) of a
// surface are walked the same way: positions from the first control node
// on, each with a knot, a control point and a multiplicity.
#include "task_api/knots/spline_queries.h"

#include <cmath>

#include "eval/span_location.h"
#include "eval/spline_knots.h"
#include "fit/surface_knots.h"
#include "object/model/attributes.h"
#include "object/surface/surface_predicates.h"
#include "object/surface/surface_record.h"
#include "task_api/common/tolerances.h"
#include "object/topology/topology_records.h"

namespace {

// Weights this close to 1 (or to each other) count as equal.
constexpr double kWeightTol = 1e-4;

// One direction of a spline or surface as a walk of positions.
struct Walk {
    ks_spline *bs = nullptr;
    ks_surface *srf = nullptr;
    bool along_v = false;

    struct Pos {
        ks_cnode *c = nullptr;
        ks_snode *s = nullptr;
        explicit operator bool() const { return c || s; }
        bool operator==(const Pos &o) const { return c == o.c && s == o.s; }
    };

    Pos first() const
    {
        Pos p;
        if (bs)
            p.c = bs->node0;
        else if (srf)
            p.s = srf->node0;
        return p;
    }
    Pos last() const
    {
        Pos p;
        if (bs) {
            p.c = bs->noden;
        } else if (srf) {
            // The domain-end position on the first row (column).
            ks_snode *n = srf->node0;
            const int count = along_v ? srf->nv : srf->nu;
            for (int i = 0; n && i < count; ++i)
                n = along_v ? n->vnext : n->unext;
            p.s = n;
        }
        return p;
    }
    Pos next(Pos p) const
    {
        if (p.c)
            p.c = p.c->next;
        else if (p.s)
            p.s = along_v ? p.s->vnext : p.s->unext;
        return p;
    }
    Pos prev(Pos p) const
    {
        if (p.c)
            p.c = p.c->prev;
        else if (p.s)
            p.s = along_v ? p.s->vprev : p.s->uprev;
        return p;
    }
    const double *knot_ptr(Pos p) const
    {
        if (p.c)
            return p.c->t;
        if (p.s)
            return along_v ? p.s->v : p.s->u;
        return nullptr;
    }
    const double *point(Pos p) const { return p.c ? p.c->Pw : p.s ? p.s->Pw : nullptr; }
    int multiplicity(Pos p) const
    {
        return p.c ? ks_mlt_kn_bs(p.c) : p.s ? ks_mlt_kn_srf(p.s, along_v ? 1 : 0) : 0;
    }
    int dim() const { return bs ? bs->dim : srf->dim; }
    // 0 plain, 1 Euclidean + weight, -1 weighted coordinates + weight.
    int rat() const
    {
        if (bs)
            return bs->rat;
        return (srf->ratu || srf->ratv) ? 1 : 0;
    }
};

// The walk of a spline, surface or face (its surface); false for any other
// object or one without its end nodes.
bool walk_of(ks_ob *obj, int direction, Walk &w)
{
    if (!obj)
        return false;
    switch (ks_id_object(obj)) {
    case KS_SPLINE_ID:
        w.bs = static_cast<ks_spline *>(obj);
        return w.bs->node0 && w.bs->noden && w.bs->node0->t && w.bs->noden->t;
    case KS_FACE_ID:
        obj = static_cast<ks_face *>(obj)->srf;
        if (!obj || ks_id_object(obj) != KS_SURFACE_ID)
            return false;
        [[fallthrough]];
    case KS_SURFACE_ID: {
        w.srf = static_cast<ks_surface *>(obj);
        w.along_v = direction != 0;
        if (!w.srf->node0 || !w.srf->noden)
            return false;
        return w.knot_ptr(w.first()) && w.knot_ptr(w.last());
    }
    default:
        return false;
    }
}

double task_knot_tol()
{
    double k = 0.0;
    KSI_getKnotTolerance(&k);
    return k;
}

// Euclidean coordinates of a stored control point coincide within tol.
bool points_coincide(const Walk &w, const double *P, const double *Q, double tol)
{
    const int dim = w.dim();
    const double wp = w.rat() == -1 ? P[dim] : 1.0;
    const double wq = w.rat() == -1 ? Q[dim] : 1.0;
    double sum = 0.0;
    for (int i = 0; i < dim; ++i) {
        const double d = P[i] / wp - Q[i] / wq;
        sum += d * d;
    }
    return sum <= tol * tol;
}

// The first position from the first control node whose knot is not below
// x - k; empty when there is none up to the domain end.  The caller has
// put x inside the widened domain.
Walk::Pos first_not_below(const Walk &w, double x, double k)
{
    const Walk::Pos end = w.last();
    for (Walk::Pos p = w.first(); p; p = w.next(p)) {
        const double *t = w.knot_ptr(p);
        if (t && *t >= x - k)
            return p;
        if (p == end)
            break;
    }
    return Walk::Pos{};
}

bool inside_widened_domain(const Walk &w, double x, double k)
{
    const double a = *w.knot_ptr(w.first()), b = *w.knot_ptr(w.last());
    return x >= a - k && x <= b + k; // false for NaN
}

int span_count(const Walk &w)
{
    if (w.bs)
        return ks_n_sp_in_bs(w.bs);
    return w.along_v ? ks_n_spv_in_srf(w.srf) : ks_n_spu_in_srf(w.srf);
}

} // namespace

extern "C" {

int KSI_knotMultiplicity(ks_ob *obj, double x, int direction)
{
    Walk w;
    if (!walk_of(obj, direction, w))
        return 0;
    const double k = task_knot_tol();
    if (!inside_widened_domain(w, x, k))
        return 0;
    const Walk::Pos p = first_not_below(w, x, k);
    if (!p || !(*w.knot_ptr(p) < x + k))
        return 0;
    return w.multiplicity(p);
}

int KSI_cvMultiplicity(ks_ob *obj, double x, int direction)
{
    Walk w;
    if (!walk_of(obj, direction, w))
        return 0;
    const double k = task_knot_tol();
    if (!inside_widened_domain(w, x, k))
        return -1;
    double tol = 0.0;
    KSI_getObjectTolerance(&tol);
    const Walk::Pos p = first_not_below(w, x, k);
    if (!p || !w.point(p))
        return 0;
    const Walk::Pos before = w.prev(p);
    if (before && w.point(before) && points_coincide(w, w.point(before), w.point(p), tol))
        return 0;
    int count = 1;
    for (Walk::Pos q = p, r = w.next(p); r && w.point(r); q = r, r = w.next(r)) {
        if (!points_coincide(w, w.point(q), w.point(r), tol))
            break;
        ++count;
    }
    return count;
}

int KSI_numNonZeroSpans(ks_ob *obj, int direction)
{
    Walk w;
    if (!walk_of(obj, direction, w))
        return 0;
    return span_count(w);
}

int KSI_isReallyRational(ks_ob *obj)
{
    Walk w;
    if (!walk_of(obj, 0, w) || !w.rat())
        return 0;
    const int dim = w.dim();
    if (w.bs) {
        for (ks_cnode *n = w.bs->node0; n && n->Pw; n = n->next)
            if (std::fabs(n->Pw[dim] - 1.0) > kWeightTol)
                return 1;
        return 0;
    }
    for (ks_snode *row = w.srf->node0; row && row->Pw; row = row->vnext)
        for (ks_snode *n = row; n && n->Pw; n = n->unext)
            if (std::fabs(n->Pw[dim] - 1.0) > kWeightTol)
                return 1;
    return 0;
}

int KSI_areRationalTheSame(ks_spline *a, ks_spline *b)
{
    if (!a || !b || a->n != b->n || a->m != b->m || a->dim != b->dim)
        return 0;
    if (!a->rat && !b->rat)
        return 1;
    ks_cnode *p = a->node0, *q = b->node0;
    for (; p && q && p->Pw && q->Pw; p = p->next, q = q->next) {
        const double wa = a->rat ? p->Pw[a->dim] : 1.0;
        const double wb = b->rat ? q->Pw[b->dim] : 1.0;
        if (!(std::fabs(wa - wb) <= kWeightTol))
            return 0;
    }
    return 1;
}

int KSI_isCurveReallyClosed(ks_spline *bs)
{
    if (!bs || !bs->node0 || !bs->noden)
        return 0;
    const int form = ks_get_form_bs(bs);
    if (form == 1 || form == 2)
        return 1;
    if (bs->dim < 1)
        return 0;
    // Points of up to three coordinates, padded with zeros.
    double P[64] = {0.0}, Q[64] = {0.0};
    if (bs->dim > 64)
        return 0;
    ks_set_pt_soe_bs(bs, 0, P);
    ks_set_pt_soe_bs(bs, 1, Q);
    double tol = 0.0;
    KSI_getDistanceTolerance(&tol);
    double sum = 0.0;
    for (int i = 0; i < 3; ++i)
        sum += (P[i] - Q[i]) * (P[i] - Q[i]);
    return sum <= tol * tol ? 1 : 0;
}

int KSI_areKnotsUniform(ks_ob *obj, int direction)
{
    Walk w;
    if (!walk_of(obj, direction, w) || span_count(w) < 2)
        return 0;
    const double k = task_knot_tol();
    const Walk::Pos start = w.first(), end = w.last();
    const Walk::Pos second = w.next(start);
    if (!second || !w.knot_ptr(second))
        return 0;
    const double ref = *w.knot_ptr(second) - *w.knot_ptr(start);
    for (Walk::Pos p = second; !(p == end);) {
        const Walk::Pos q = w.next(p);
        if (!q || !w.knot_ptr(q))
            return 0;
        const double step = *w.knot_ptr(q) - *w.knot_ptr(p);
        if (!(std::fabs(step - ref) <= k))
            return 0;
        p = q;
    }
    return 1;
}

} // extern "C"
