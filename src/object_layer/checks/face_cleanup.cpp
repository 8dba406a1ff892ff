#include "object_layer/checks/face_cleanup.h"

#include <cmath>

#include "curve/editing/curve_edit.h"
#include "curve/forms/spline_reparam.h"
#include "eval/spline_knots.h"
#include "object/curve/curve_record.h"
#include "object/model/attributes.h"
#include "object/model/generic.h"
#include "object/spline/spline_record.h"
#include "task_api/knots/knot_point_utilities.h"
#include "object/topology/tedge_accessors.h"
#include "object/topology/topology_records.h"

namespace zmKS {

namespace {

// Joints closer than this are left alone.
constexpr double kJointGap = 1e-12;

// Walks a spline ring from the curve's first spline, stopping at a null link
// or back at the first.
template <class Fn> void each_spline(ks_curve *crv, Fn fn)
{
    ks_spline *const first = crv->bs0;
    ks_spline *prev = nullptr;
    for (ks_spline *bs = first; bs;) {
        fn(prev, bs);
        prev = bs;
        bs = bs->next;
        if (bs == first)
            break;
    }
}

double start_knot(const ks_spline *bs) { return *bs->node0->t; }
double end_knot(const ks_spline *bs) { return *bs->noden->t; }

bool has_domain(const ks_spline *bs)
{
    return bs && bs->node0 && bs->noden && bs->node0->t && bs->noden->t;
}

ks_spline *last_spline(ks_curve *crv)
{
    ks_spline *last = crv->bs0;
    each_spline(crv, [&](ks_spline *, ks_spline *bs) { last = bs; });
    return last;
}

// The first and the last control point of a spline (null when missing).
double *first_point(ks_spline *bs) { return bs && bs->node0 ? bs->node0->Pw : nullptr; }
double *last_point(ks_spline *bs)
{
    if (!bs)
        return nullptr;
    ks_cnode *c = KSI_getLastNode(bs);
    return c ? c->Pw : nullptr;
}

// The Euclidean coordinate i of a control point.
double coord(const ks_spline *bs, const double *Pw, int i)
{
    return bs->rat == -1 ? Pw[i] / Pw[bs->dim] : Pw[i];
}
void set_coord(const ks_spline *bs, double *Pw, int i, double x)
{
    Pw[i] = bs->rat == -1 ? x * Pw[bs->dim] : x;
}

void dropped_box(ks_spline *bs)
{
    if (bs->box)
        ks_boxdel(bs);
}

void reset_forms(ks_curve *crv)
{
    each_spline(crv, [](ks_spline *, ks_spline *bs) { ks_set_form_bs_value(bs, 0); });
    if (crv->form < 0)
        ks_set_form_crv_value(crv, 0);
}

// Each spline starts where the one before it ends.
void join_parameters(ks_curve *crv)
{
    each_spline(crv, [](ks_spline *prev, ks_spline *bs) {
        if (!prev || !has_domain(prev) || !has_domain(bs))
            return;
        const double a = end_knot(prev), s = start_knot(bs), b = end_knot(bs);
        if (s == a)
            return;
        // A spline ending before its predecessor does is moved whole, so
        // that its domain stays the right way round.
        if (a < b)
            ks_bs_chv_ln(bs, a, b);
        else
            ks_bs_chv_ln(bs, a, a + (b - s));
    });
}

// Clamps every spline at both ends and closes gaps at the joints by moving
// both ends to their midpoint.
void clamp_and_join_ends(ks_curve *crv)
{
    bool moved = false;
    each_spline(crv, [&moved](ks_spline *prev, ks_spline *bs) {
        ks_bs_mek(bs, 0);
        if (!prev)
            return;
        double *P = last_point(prev), *Q = first_point(bs);
        if (!P || !Q || prev->dim != bs->dim)
            return;
        double d2 = 0.0;
        for (int i = 0; i < bs->dim; ++i) {
            const double d = coord(bs, Q, i) - coord(prev, P, i);
            d2 += d * d;
        }
        if (!(std::sqrt(d2) > kJointGap))
            return;
        for (int i = 0; i < bs->dim; ++i) {
            const double m = 0.5 * (coord(prev, P, i) + coord(bs, Q, i));
            set_coord(prev, P, i, m);
            set_coord(bs, Q, i, m);
        }
        dropped_box(prev);
        dropped_box(bs);
        moved = true;
    });
    if (moved && crv->box)
        ks_boxdel(crv);
}

// The parameter-space curve of te, then its end moved onto the start of the
// next edge's parameter-space curve.
void clean_pedge(ks_tedge *te)
{
    ks_curve *pe = te->pedge;
    if (!pe || !pe->bs0)
        return;
    reset_forms(pe);
    join_parameters(pe);
    clamp_and_join_ends(pe);
    ks_curve *npe = te->next ? te->next->pedge : nullptr;
    if (!npe || !npe->bs0)
        return;
    ks_spline *last = last_spline(pe);
    double *P = last_point(last), *Q = first_point(npe->bs0);
    if (!P || !Q || P == Q || last->dim != npe->bs0->dim)
        return;
    for (int i = 0; i < last->dim; ++i)
        set_coord(last, P, i, coord(npe->bs0, Q, i));
    dropped_box(last);
    if (pe->box)
        ks_boxdel(pe);
}

// Maps te's parameter-space curve onto [t0, t1], or [-t1, -t0] when te
// runs its 3-D curve reversed.
void align_range(ks_tedge *te, double t0, double t1)
{
    ks_curve *pe = te ? te->pedge : nullptr;
    if (!pe || !pe->bs0)
        return;
    ks_spline *first = pe->bs0, *last = last_spline(pe);
    if (!has_domain(first) || !has_domain(last))
        return;
    const double w0 = te->revedge ? -t1 : t0;
    const double w1 = te->revedge ? -t0 : t1;
    if (start_knot(first) != w0 || end_knot(last) != w1)
        ks_crv_chv_ln(pe, w0, w1);
}

// Whether the 3-D curves of the loop get their forms reset.
bool resets_edge_forms(ks_boundary *bnd)
{
    ks_tedge *te0 = bnd->te0;
    if (te0->next && te0->next != te0)
        return true;
    ks_curve *E = ks_edge_of_te(te0);
    if (!E)
        return false;
    int splines = 0;
    each_spline(E, [&](ks_spline *, ks_spline *) { ++splines; });
    return splines > 1 || E->form < 0 || (E->bs0 && E->bs0->form < 0);
}

void cleanup_boundary(ks_boundary *bnd)
{
    ks_tedge *const te0 = bnd->te0;
    if (!te0)
        return;
    const bool reset_edges = resets_edge_forms(bnd);
    ks_tedge *te = te0;
    do {
        clean_pedge(te);
        if (te->twin)
            clean_pedge(te->twin);
        ks_curve *E = ks_edge_of_te(te);
        if (E && E->bs0) {
            if (reset_edges)
                reset_forms(E);
            join_parameters(E);
            clamp_and_join_ends(E);
            ks_spline *first = E->bs0, *last = last_spline(E);
            if (has_domain(first) && has_domain(last)) {
                const double t0 = start_knot(first), t1 = end_knot(last);
                align_range(te, t0, t1);
                align_range(te->twin, t0, t1);
            }
        }
        te = te->next;
    } while (te && te != te0);
}

} // namespace

void ksCleanupFace(ks_face *face)
{
    if (!face || !face->ob)
        return;
    ks_boundary *const ob = face->ob;
    ks_boundary *bnd = ob;
    do {
        cleanup_boundary(bnd);
        bnd = bnd->next;
    } while (bnd && bnd != ob);
}

void ksCleanupShell(ks_shell *shell)
{
    if (!shell || !shell->face0)
        return;
    ks_face *const first = shell->face0;
    ks_face *f = first;
    do {
        ksCleanupFace(f);
        f = f->next;
    } while (f && f != first);
}

} // namespace zmKS
