// A plain rational surface recognised as the wall of a circular cylinder.
#include "boolean/face_face/cylinder_wall_recognition.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "curve/conics/conic_span.h"
#include "core/tolerance.h"
#include "curve/procedural/iso_curve.h"
#include "object/curve/curve_record.h"
#include "object/parametric/parametric.h"
#include "object/topology/tedge_accessors.h"
#include "surface/procedural/procedural_surface_copy.h"
#include "surface/recognition/surface_properties.h"
#include "surface/recognition/surface_properties_internal.h"

namespace {

double dot3(const double *a, const double *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

void cross3(const double *a, const double *b, double *c)
{
    c[0] = a[1] * b[2] - a[2] * b[1];
    c[1] = a[2] * b[0] - a[0] * b[2];
    c[2] = a[0] * b[1] - a[1] * b[0];
}

double len3(const double *a) { return std::sqrt(dot3(a, a)); }

// Euclidean point and weight of a control node; false when it has none or
// its values are unusable.
bool node_point(const ks_surface *s, const ks_snode *n, double *P, double *w)
{
    if (!n || !n->Pw)
        return false;
    const bool weighted = s->ratu || s->ratv;
    const bool homogeneous = s->ratu == -1 || s->ratv == -1;
    *w = weighted ? n->Pw[3] : 1.0;
    if (!std::isfinite(*w) || !(*w > 0.0))
        return false;
    for (int i = 0; i < 3; ++i) {
        P[i] = homogeneous ? n->Pw[i] / *w : n->Pw[i];
        if (!std::isfinite(P[i]))
            return false;
    }
    return true;
}

// Every span of the first line's curve an arc of one circle (centre C,
// radius r, unit normal N), its control spans and a few points of each
// span within tol of that circle.
bool one_circle(ks_curve *c, double tol, double *C, double *r, double *N)
{
    if (!c || c->nbs != 1 || !c->bs0 || c->bs0->m != 2)
        return false;
    ks_spline *bs = c->bs0;
    int spans = 0;
    for (ks_cnode *nd = bs->node0; nd && nd != bs->noden; nd = nd->next) {
        if (!nd->t || !nd->next || !nd->next->t)
            return false;
        const double t0 = *nd->t, t1 = *nd->next->t;
        if (!(t1 > t0))
            continue;
        bs->node = nd;
        ks_conic_span rec{};
        double Ck[3], rk = 0.0, Nk[3];
        if (ks_pro_cir(bs, &rec, Ck, &rk, Nk) != 1 || !(rk > tol))
            return false;
        if (spans++ == 0) {
            for (int i = 0; i < 3; ++i)
                C[i] = Ck[i], N[i] = Nk[i];
            *r = rk;
        } else {
            double d[3], x[3];
            for (int i = 0; i < 3; ++i)
                d[i] = Ck[i] - C[i];
            cross3(Nk, N, x);
            if (len3(d) > tol || std::fabs(rk - *r) > tol || len3(x) * *r > tol)
                return false;
        }
        // Points of the span itself against the circle: the records above
        // judge the span's control triangle, this the curve it makes.
        for (double f : {0.25, 0.5, 0.75}) {
            double P[3];
            if (ks_eval1_0(t0 + f * (t1 - t0), reinterpret_cast<ks_ob *>(c), P) < 0)
                return false;
            double w[3];
            for (int i = 0; i < 3; ++i)
                w[i] = P[i] - C[i];
            const double h = dot3(w, N);
            for (int i = 0; i < 3; ++i)
                w[i] -= h * N[i];
            if (!(std::fabs(h) <= tol) || !(std::fabs(len3(w) - *r) <= tol))
                return false;
        }
    }
    return spans > 0;
}

} // namespace

namespace ks {

bool plain_cylinder_wall(ks_surface *srf, double tol)
{
    if (!srf || !srf->node0 || srf->stype != KS_STYPE_NONE || srf->dim != 3 || !std::isfinite(tol) ||
        !(tol > 0.0) || ks_q_srf_prc(srf) || srf->poleu || srf->polev)
        return false;
    // The circle runs along u (a straight sweep along v) or along v.
    bool along_u;
    if (srf->mu == 2 && srf->mv == 1 && srf->nv == 1)
        along_u = true;
    else if (srf->mv == 2 && srf->mu == 1 && srf->nu == 1)
        along_u = false;
    else
        return false;
    ks_snode *ks_snode::*next = along_u ? &ks_snode::unext : &ks_snode::vnext;
    ks_snode *ks_snode::*across = along_u ? &ks_snode::vnext : &ks_snode::unext;
    // Two lines of control points across, the second the first moved by one
    // vector with the same weights (a weight that changed along the sweep
    // would bend the straight parameter lines).
    const ks_snode *second = srf->node0->*across;
    if (!second || !second->Pw || (second->*across && (second->*across)->Pw))
        return false;
    double D[3] = {0, 0, 0};
    int points = 0;
    const long long expected = static_cast<long long>(along_u ? srf->nu : srf->nv) + 2;
    for (const ks_snode *a = srf->node0; a && a->Pw; a = a->*next) {
        if (++points > expected)
            return false;
        double Pa[3], Pb[3], wa = 0.0, wb = 0.0;
        if (!node_point(srf, a, Pa, &wa) || !node_point(srf, a->*across, Pb, &wb))
            return false;
        if (std::fabs(wb - wa) > 1e-12 * wa)
            return false;
        double d[3];
        for (int i = 0; i < 3; ++i)
            d[i] = Pb[i] - Pa[i];
        if (points == 1) {
            for (int i = 0; i < 3; ++i)
                D[i] = d[i];
        } else {
            const double e[3] = {d[0] - D[0], d[1] - D[1], d[2] - D[2]};
            if (len3(e) > tol)
                return false;
        }
    }
    const double h = len3(D);
    if (points != expected || !(h > tol))
        return false;
    // The first line a circle whose plane the sweep leaves at right angles.
    const double x0 = along_u ? *srf->node0->v : *srf->node0->u;
    ks_curve *c = along_u ? ks_crv_srf_v(x0, srf, nullptr) : ks_crv_srf_u(x0, srf, nullptr);
    if (!c)
        return false;
    double C[3], r = 0.0, N[3];
    const bool circle = one_circle(c, tol, C, &r, N);
    ks_db_crv(&c);
    if (!circle)
        return false;
    double x[3];
    cross3(D, N, x);
    return len3(x) <= tol;
}

bool clear_plane_section(const ks_pro_cyl *cy, const ks_pro_pln *pl, double margin)
{
    if (!cy || !pl || !std::isfinite(margin))
        return false;
    const double *N = pl->N, *D = cy->axis;
    const double r = cy->radius;
    double h[2];
    for (int e = 0; e < 2; ++e) {
        const double *C = e ? cy->centre1 : cy->centre;
        const double w[3] = {C[0] - pl->P0[0], C[1] - pl->P0[1], C[2] - pl->P0[2]};
        h[e] = dot3(w, N);
    }
    const double o = dot3(D, N);
    if (!std::isfinite(h[0]) || !std::isfinite(h[1]) || !std::isfinite(o) || !std::isfinite(r))
        return false;
    if (!(std::fabs(o) > KS_tol_machsqrt || std::fabs(o) > KS_tol_machsqrt * r)) {
        // Parallel, as the closed form's classification takes it.
        return std::fabs(std::fabs(h[0]) - r) > margin && std::fabs(std::fabs(h[1]) - r) > margin;
    }
    // Each end circle reaches r sqrt(1 - o^2) to either side of its
    // centre's height above the plane.
    const double reach = r * std::sqrt(std::max(1.0 - o * o, 0.0));
    return std::fabs(h[0]) > reach + margin && std::fabs(h[1]) > reach + margin;
}

bool crossings_apart(const ks_fAfBxd *pair, double margin)
{
    const ks_ffxd *first = pair ? pair->ffxd : nullptr;
    if (!first)
        return true;
    int n = 0;
    for (const ks_ffxd *X = first; X; X = X->next == first ? nullptr : X->next)
        if (++n > 64)
            return false;
    auto twins = [](const ks_tedge *a, const ks_tedge *b) { return a && b && a != b && a->twin == b; };
    for (const ks_ffxd *X = first; X; X = X->next == first ? nullptr : X->next)
        for (const ks_ffxd *Y = X->next; Y != first; Y = Y->next) {
            const double d[3] = {X->P[0] - Y->P[0], X->P[1] - Y->P[1], X->P[2] - Y->P[2]};
            if (!(len3(d) > margin) && !twins(X->teA, Y->teA) && !twins(X->teB, Y->teB))
                return false;
        }
    return true;
}

bool boundary_clear_of_wall(const ks_face *face, const ks_pro_cyl *cy, double margin)
{
    if (!face || !face->ob || !cy || !std::isfinite(margin))
        return false;
    const double *C = cy->centre, *D = cy->axis;
    const double r = cy->radius;
    // The distance from the axis of C + (A - C) + s (B - A), squared, is a
    // convex quadratic in s: the segment touches the cylinder where its
    // least value is r^2, and ends on it where an end lies at r.
    auto perp = [&](const double *P, double *q) {
        const double w[3] = {P[0] - C[0], P[1] - C[1], P[2] - C[2]};
        const double h = dot3(w, D);
        for (int i = 0; i < 3; ++i)
            q[i] = w[i] - h * D[i];
    };
    auto clear = [&](double d) { return std::isfinite(d) && std::fabs(d - r) > margin; };
    auto segment_clear = [&](const double *A, const double *B) {
        double a[3], b[3];
        perp(A, a);
        perp(B, b);
        if (!clear(len3(a)) || !clear(len3(b)))
            return false;
        const double e[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
        const double ee = dot3(e, e);
        if (!(ee > 0.0))
            return true;
        const double s = -dot3(a, e) / ee;
        if (!(s > 0.0 && s < 1.0))
            return true;
        const double m[3] = {a[0] + s * e[0], a[1] + s * e[1], a[2] + s * e[2]};
        return clear(len3(m));
    };
    long loops = 0;
    for (const ks_boundary *b = face->ob; b; b = b->next == face->ob ? nullptr : b->next) {
        if (++loops > 64 || !b->te0)
            return false;
        long edges = 0;
        const ks_tedge *te = b->te0;
        do {
            if (++edges > 256)
                return false;
            const ks_curve *E = ks_edge_of_te(te);
            if (!E || E->nbs != 1 || !E->bs0 || E->bs0->m != 1 || E->bs0->dim != 3)
                return false;
            const ks_spline *bs = E->bs0;
            double prev[3] = {0, 0, 0};
            int points = 0;
            for (const ks_cnode *nd = bs->node0; nd && nd->Pw; nd = nd->next) {
                if (++points > 1024)
                    return false;
                const double w = bs->rat == -1 ? nd->Pw[3] : 1.0;
                if (!(w > 0.0))
                    return false;
                const double P[3] = {nd->Pw[0] / w, nd->Pw[1] / w, nd->Pw[2] / w};
                if (points > 1 && !segment_clear(prev, P))
                    return false;
                for (int i = 0; i < 3; ++i)
                    prev[i] = P[i];
            }
            if (points < 2)
                return false;
            te = te->next;
        } while (te && te != b->te0);
        if (!te)
            return false;
    }
    return true;
}

scoped_cylinder_type::scoped_cylinder_type(const ks_fAfBxd *pair, ks_surface *wall, const ks_face *plane_face,
                                           double tol, double margin)
{
    ks_surface *plane = plane_face ? plane_face->srf : nullptr;
    if (!plane || !plain_cylinder_wall(wall, tol) || !crossings_apart(pair, margin))
        return;
    const int tp = ks_get_srf_type(plane);
    if (tp != KS_PLANE && tp != KS_PLNQUAD)
        return;
    int e = 0;
    const auto *pl = static_cast<const ks_pro_pln *>(ks_get_srf_pro(plane, &e));
    if (!pl || e)
        return;
    wall->stype = KS_CYLINDER;
    const auto *cy = ks_get_srf_type(wall) == KS_CYLINDER ? static_cast<const ks_pro_cyl *>(ks_get_srf_pro(wall, &e))
                                                          : nullptr;
    if (cy && !e && clear_plane_section(cy, pl, margin) && boundary_clear_of_wall(plane_face, cy, margin)) {
        srf_ = wall;
        return;
    }
    ks__srf_drop_pro(wall);
    wall->stype = KS_STYPE_NONE;
}

void scoped_cylinder_type::release()
{
    if (!srf_)
        return;
    ks__srf_drop_pro(srf_);
    srf_->stype = KS_STYPE_NONE;
    srf_ = nullptr;
}

scoped_cylinder_type::~scoped_cylinder_type() { release(); }

} // namespace ks
