// Prepared stand-ins for unprepared p-curves during a tessellation.
#include "tessellate/face/tss_prepared_pedges_internal.h"

#include <cmath>

#include "core/tolerance.h"
#include "curve/editing/curve_merge.h"
#include "object/curve/curve_record.h"
#include "object/model/attributes.h"
#include "object/model/class_registry.h"
#include "object/model/generic.h"
#include "object/spline/spline_record.h"
#include "object/surface/surface_record.h"
#include "object/topology/topology_ring_internal.h"
#include "topology/boundary/boundary_preparation.h"

namespace tss_face {

namespace {

bool unprepared(const ks_tedge *te)
{
    return te->mono == 0 && te->pedge;
}

// The surface's domain (umin, vmin, umax, vmax) where the mesher keeps
// to it: in a direction neither periodic nor without a domain, [lo, hi];
// else unbounded.
void kept_domain(const ks_surface *srf, double *lo, double *hi)
{
    lo[0] = lo[1] = -HUGE_VAL;
    hi[0] = hi[1] = HUGE_VAL;
    if (!srf || !srf->node0 || !srf->noden || !srf->node0->u || !srf->node0->v || !srf->noden->u ||
        !srf->noden->v)
        return;
    if (srf->formu != 2) {
        lo[0] = *srf->node0->u;
        hi[0] = *srf->noden->u;
    }
    if (srf->formv != 2) {
        lo[1] = *srf->node0->v;
        hi[1] = *srf->noden->v;
    }
}

// Calls op(x, w) on each control point's coordinate k of the p-curve, x
// the coordinate itself (a rational point in weighted coordinates divided
// by its weight) and w the factor that writes it back; false for a
// p-curve not of two coordinates or with a weight not positive.
template <class Op> bool each_coordinate(ks_curve *c, Op op)
{
    if (!c || !c->bs0 || c->dim != 2)
        return false;
    ks_spline *sp = c->bs0;
    int count = 0;
    do {
        if (sp->dim != 2)
            return false;
        for (ks_cnode *n = sp->node0; n; n = n->next) {
            if (!n->Pw)
                return false;
            const double w = sp->rat == -1 ? n->Pw[2] : 1.0;
            if (!(w > 0.0))
                return false;
            for (int k = 0; k < 2; ++k)
                op(n->Pw + k, k, w);
        }
        sp = sp->next;
    } while (sp && sp != c->bs0 && ++count < c->nbs);
    return true;
}

// Whether the trimming edge's p-curve leaves the surface's domain (in a
// direction that is not periodic) by no more than its own tolerance:
// some control point lies outside it, none by more than pe_tol.
//
// A boolean that takes surfaces within its tolerance of touching for
// touching leaves p-curves that pass just outside the other face's domain:
// the circle of a cylinder crossing a box's face a tolerance inside its
// plane, kept as touching that face's edge, runs up to the tolerance past
// the edge in the face's parameters.  The loop then crosses the domain's
// side twice a hair apart where it should touch it once, and the cells
// cut along that side do not close.  Within its tolerance the p-curve is
// as true on the side as past it.
bool just_outside(ks_tedge *te, const ks_surface *srf)
{
    double lo[2], hi[2];
    kept_domain(srf, lo, hi);
    const double tol = te->pe_tol > KS_tol_knot ? te->pe_tol : KS_tol_knot;
    bool out = false, far = false;
    const bool ok = each_coordinate(te->pedge, [&](double *x, int k, double w) {
        const double c = *x / w;
        const double excess = c < lo[k] ? lo[k] - c : c > hi[k] ? c - hi[k] : 0.0;
        out = out || excess > 0.0;
        far = far || !(excess <= tol);
    });
    return ok && out && !far;
}

// Moves every control point of the p-curve outside the kept domain onto
// it.  The curve is a convex blend of its control points (positive
// weights): it then lies in the domain, and each point of it moves by no
// more than the farthest control point did.  Its parameters, knots and the
// order of its coordinates along each spline stay as they were (a spline
// monotone in u or v stays so).
void clamp_into(ks_curve *c, const ks_surface *srf)
{
    double lo[2], hi[2];
    kept_domain(srf, lo, hi);
    each_coordinate(c, [&](double *x, int k, double w) {
        const double v = *x / w;
        if (v < lo[k])
            *x = lo[k] * w;
        else if (v > hi[k])
            *x = hi[k] * w;
    });
    ks_boxdel(reinterpret_cast<ks_ob *>(c));
    for (ks_spline *sp = c->bs0; sp;) {
        ks_boxdel(reinterpret_cast<ks_ob *>(sp));
        sp = sp->next;
        if (sp == c->bs0)
            break;
    }
}

// Calls op(face, te) on every trimming edge of the faces: the one face, or
// the ring from first.
template <class Op> void each_tedge(ks_face *first, bool ring, Op op)
{
    auto visit = [&](ks_face *f) {
        ks::ring_each(f->ob, [&](ks_boundary *b) { ks::ring_each(b->te0, [&](ks_tedge *te) { op(f, te); }); });
    };
    if (!first)
        return;
    if (ring)
        ks::ring_each(first, visit);
    else
        visit(first);
}

} // namespace

int PreparedPedges::take(ks_face *face)
{
    return take_faces(face, false);
}

int PreparedPedges::take(ks_shell *shell)
{
    return take_faces(shell ? shell->face0 : nullptr, true);
}

int PreparedPedges::take_faces(ks_face *first, bool ring)
{
    if (count_ > 0)
        return -1;
    int64_t n = 0;
    const auto wanted = [](ks_face *f, ks_tedge *te) { return unprepared(te) || just_outside(te, f->srf); };
    each_tedge(first, ring, [&](ks_face *f, ks_tedge *te) { n += wanted(f, te) ? 1 : 0; });
    if (n == 0)
        return 0;
    if (!held_.get(n))
        return -1;
    bool ok = true;
    each_tedge(first, ring, [&](ks_face *f, ks_tedge *te) {
        if (!ok || count_ >= n)
            return;
        const bool prepare = unprepared(te), clamp = just_outside(te, f->srf);
        if (!prepare && !clamp)
            return;
        ks_ob *copy = ks_copy(reinterpret_cast<ks_ob *>(te->pedge));
        if (!copy || ks_id_object(copy) != KS_CURVE_ID) {
            if (copy)
                ks_delete(&copy);
            ok = false;
            return;
        }
        held_[static_cast<size_t>(count_++)] = {te, te->pedge, te->mono, te->revedge};
        te->pedge = reinterpret_cast<ks_curve *>(copy);
        // One edge alone: no joint to close, so only its own p-curve (the
        // copy) and its flag change.
        int err = 0;
        if (prepare)
            ks_tes_pre_bnd(te, te, f->srf, &err);
        if (err != 0) {
            ok = false;
            return;
        }
        if (clamp)
            clamp_into(reinterpret_cast<ks_curve *>(copy), f->srf);
        // The copy's box and form, which the division left to be worked out,
        // are worked out now: the mesher asks for them, and a box refused
        // its memory then would leave them unknown without a word.
        auto *c = reinterpret_cast<ks_curve *>(copy);
        if (!ks_box(copy) || (c->bs0 && ks_get_form_crv(c) == -2))
            ok = false;
    });
    if (!ok) {
        restore();
        return -1;
    }
    return 0;
}

void PreparedPedges::restore()
{
    for (int64_t i = count_ - 1; i >= 0; --i) {
        Held &h = held_[static_cast<size_t>(i)];
        ks_ob *copy = reinterpret_cast<ks_ob *>(h.te->pedge);
        if (h.te->revedge != h.revedge)
            ks_crv_rev_dir(h.original);
        h.te->pedge = h.original;
        h.te->mono = h.mono;
        if (copy != reinterpret_cast<ks_ob *>(h.original))
            ks_delete(&copy);
        // The loop's box may have been worked out from the copy.
        if (h.te->owner)
            ks_boxdel(reinterpret_cast<ks_ob *>(h.te->owner));
    }
    count_ = 0;
    held_.release();
}

} // namespace tss_face
