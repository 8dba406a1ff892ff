#include "topology/records/planar_faces.h"

#include <cmath>

#include "curve/editing/curve_merge.h"
#include "curve/records/curve_records.h"
#include "curve/analysis/planar_orientation.h"
#include "numerics/matrix.h"
#include "core/tolerance.h"
#include "core/tolerance_predicates.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/point/box.h"
#include "surface/elementary/plane_constructors.h"
#include "topology/records/face_settings.h"
#include "object/topology/ring_walk_internal.h"
#include "topology/records/topology_builders.h"

namespace {

double dot3(const double *A, const double *B) { return A[0] * B[0] + A[1] * B[1] + A[2] * B[2]; }

void cross3(const double *A, const double *B, double *out)
{
    out[0] = A[1] * B[2] - A[2] * B[1];
    out[1] = A[2] * B[0] - A[0] * B[2];
    out[2] = A[0] * B[1] - A[1] * B[0];
}

bool finite3(const double *V)
{
    return V && std::isfinite(V[0]) && std::isfinite(V[1]) && std::isfinite(V[2]);
}

// V / |V| into out; false for a zero (or overflowing) length.
bool unit(const double *V, double *out)
{
    const double len = std::sqrt(dot3(V, V));
    if (!(len > 0.0) || !std::isfinite(len))
        return false;
    for (int e = 0; e < 3; ++e)
        out[e] = V[e] / len;
    return true;
}

// The plane's frame as directions: n the unit normal, X and Y unit in-plane
// axes, c0 and c1 the vectors whose dot products with P - P0 give the
// coordinates along X and Y (the first two columns of the inverse of the
// matrix with rows X, Y, n).
struct Frame {
    double P0[3];
    double n[3];
    double X[3], Y[3];
    double c0[3], c1[3];
};

// V made unit, orthogonal to the unit n and unit again: false when V is
// zero or (nearly) parallel to n.
bool in_plane(const double *V, const double *n, double *out)
{
    double u[3];
    if (!unit(V, u))
        return false;
    const double d = dot3(u, n);
    double w[3];
    for (int e = 0; e < 3; ++e)
        w[e] = u[e] - d * n[e];
    if (std::sqrt(dot3(w, w)) <= KS_tol_machsqrt)
        return false;
    return unit(w, out);
}

bool make_frame(const double *P0, const double *N, const double *X, const double *Y, Frame &f)
{
    if (!finite3(P0) || !finite3(N) || !finite3(X) || !finite3(Y))
        return false;
    if (!unit(N, f.n) || !in_plane(X, f.n, f.X) || !in_plane(Y, f.n, f.Y))
        return false;
    double XY[3];
    cross3(f.X, f.Y, XY);
    if (std::sqrt(dot3(XY, XY)) <= KS_tol_machsqrt)
        return false;
    double a[3][3], b[3][3];
    for (int e = 0; e < 3; ++e) {
        a[0][e] = f.X[e];
        a[1][e] = f.Y[e];
        a[2][e] = f.n[e];
    }
    double *A[3] = {a[0], a[1], a[2]}, *B[3] = {b[0], b[1], b[2]};
    double det = 0.0;
    if (ks_M_inv(A, 3, B, &det) != 0 || det == 0.0)
        return false;
    for (int e = 0; e < 3; ++e) {
        f.P0[e] = P0[e];
        f.c0[e] = b[e][0];
        f.c1[e] = b[e][1];
    }
    return true;
}

// The splines of a curve, counted without trusting the ring to close.
long long spline_count(ks_curve *crv)
{
    return crv->bs0 ? ks_topo::members_along(crv->bs0, &ks_spline::next) : 0;
}

// The 2-D spline on src's knots with the plane coordinates of its control
// points; null when memory runs out.
ks_spline *project_spline(ks_spline *src, const Frame &f)
{
    ks_spline *out = ks_bld_bskn(src, 2, nullptr, nullptr, src->ctype == KS_LINE ? KS_LINE : 0, src->rat,
                                 src->form, 0.0);
    if (!out)
        return nullptr;
    ks_cnode *s = src->node0, *d = out->node0;
    for (; s && d; s = s->next, d = d->next) {
        if (!s->Pw || !d->Pw)
            continue;
        // A weighted point holds w P: its origin is w P0.
        const double w = src->rat ? s->Pw[3] : 1.0;
        const double o = src->rat == -1 ? w : 1.0;
        double V[3];
        for (int e = 0; e < 3; ++e)
            V[e] = s->Pw[e] - o * f.P0[e];
        d->Pw[0] = dot3(V, f.c0);
        d->Pw[1] = dot3(V, f.c1);
        if (src->rat)
            d->Pw[2] = w;
    }
    return out;
}

ks_curve *project(ks_curve *crv, const Frame &f)
{
    if (!crv || crv->id != KS_CURVE_ID || crv->dim != 3 || !crv->bs0)
        return nullptr;
    const long long n = spline_count(crv);
    ks_spline *bs = crv->bs0;
    for (long long i = 0; i < n; ++i, bs = bs->next)
        if (bs->dim != 3 || !bs->node0 || !bs->noden)
            return nullptr;
    ks_curve *out = ks_bld_crv(2);
    if (!out)
        return nullptr;
    bs = crv->bs0;
    for (long long i = 0; i < n; ++i, bs = bs->next) {
        ks_spline *p = project_spline(bs, f);
        if (!p) {
            ks_db_crv(&out);
            return nullptr;
        }
        if (out->bs0) {
            ks_bs_app_bsl(out->bs0, p);
        } else {
            out->bs0 = p;
            out->bs = p;
        }
        ++out->nbs;
    }
    out->form = crv->form;
    if (out->form == 0) {
        double dom[2], S[2], E[2];
        if (ks_dom_def_crv(out, dom) != 0 || ks_eval1_0(dom[0], out, S) < 0 ||
            ks_evalb1_0(dom[1], out, E) < 0) {
            ks_db_crv(&out);
            return nullptr;
        }
        if (ks_q_V_equal(S, E, 2))
            out->form = 1;
    }
    out->bs = out->bs0;
    return out;
}

// The loop made of *crv's splines and their projections, keeping both
// curve records (emptied) so that the splines can go back: see give_back.
struct Made {
    ks_boundary *bnd = nullptr;
    ks_curve *proj = nullptr; // emptied projection
    ks_spline *cursor = nullptr;
    int form = -2;
};

// Moves the splines of the loop's edge curves back into crv in loop order
// and deletes the loop and the emptied projection.
void give_back(Made &m, ks_curve *crv)
{
    const long long n = ks_topo::members_along(m.bnd->te0, &ks_tedge::next);
    ks_tedge *te = m.bnd->te0;
    long long count = 0;
    for (long long i = 0; i < n && te; ++i, te = te->next) {
        ks_curve *e = te->edge;
        if (!e || !e->bs0)
            continue;
        ks_spline *s = e->bs0;
        const long long k = spline_count(e);
        e->bs0 = e->bs = nullptr;
        e->nbs = 0;
        if (crv->bs0)
            ks_bs_app_bsl(crv->bs0, s);
        else
            crv->bs0 = s;
        count += k;
    }
    crv->nbs = static_cast<int>(count);
    crv->bs = m.cursor ? m.cursor : crv->bs0;
    crv->form = m.form;
    ks_db_bnd(&m.bnd);
    ks_db_crv(&m.proj);
}

// Builds the loop; false (nothing changed) when the projection fails or
// memory runs out.
bool make_loop(ks_curve *crv, const Frame &f, Made &m)
{
    ks_curve *P = project(crv, f);
    if (!P)
        return false;
    const long long n = spline_count(crv);
    const bool pieces = n > 1;

    // Every record first, empty: nothing of crv moves before all exist.
    ks_tedge *te0 = nullptr;
    bool ok = true;
    for (long long i = 0; i < n && ok; ++i) {
        ks_curve *e = ks_bld_crv(3);
        ks_curve *p = e ? ks_bld_crv(2) : nullptr;
        ks_tedge *te = p ? ks_bld_te(te0, nullptr, nullptr, e, 0.0, 0, -1, 0, p, 0.0, nullptr) : nullptr;
        if (!te) {
            if (p)
                ks_db_crv(&p);
            if (e)
                ks_db_crv(&e);
            ok = false;
            break;
        }
        if (!te0)
            te0 = te;
    }
    ks_boundary *bnd = ok ? ks_bld_bnd(nullptr, nullptr, nullptr, 0, te0) : nullptr;
    if (!bnd) {
        if (te0)
            ks_db_te_l(&te0);
        ks_db_crv(&P);
        return false;
    }

    m.bnd = bnd;
    m.proj = P;
    m.cursor = crv->bs;
    m.form = crv->form;
    ks_spline *s = crv->bs0, *q = P->bs0;
    ks_tedge *te = te0;
    for (long long i = 0; i < n; ++i, te = te->next) {
        ks_spline *sn = s->next, *qn = q->next;
        s->next = s->prev = s;
        q->next = q->prev = q;
        te->edge->bs0 = te->edge->bs = s;
        te->edge->nbs = 1;
        te->edge->form = pieces ? 0 : crv->form;
        te->pedge->bs0 = te->pedge->bs = q;
        te->pedge->nbs = 1;
        te->pedge->form = pieces ? 0 : P->form;
        te->mono = q->ctype == KS_LINE ? 1 : 0;
        s = sn;
        q = qn;
    }
    crv->bs0 = crv->bs = nullptr;
    crv->nbs = 0;
    P->bs0 = P->bs = nullptr;
    P->nbs = 0;

    // The pedges' boxes before the loop's: a pedge without one would be
    // left out of it.
    bool boxed = true;
    te = te0;
    for (long long i = 0; i < n && boxed; ++i, te = te->next)
        boxed = ks_box(te->pedge) != nullptr;
    if (!boxed || !ks_box(bnd)) {
        give_back(m, crv);
        return false;
    }
    return true;
}

// Hands the curve record's place over to the loop.
void finish(Made &m, ks_curve **crv)
{
    ks_db_crv(&m.proj);
    ks_db_crv(crv);
}

} // namespace

extern "C" {

ks_curve *ks_crv_proj_pln(ks_curve *crv, const double *P0, const double *N, const double *X,
                          const double *Y)
{
    Frame f;
    if (!crv || !make_frame(P0, N, X, Y, f))
        return nullptr;
    return project(crv, f);
}

ks_boundary *ks_bnd_planar_crv(ks_curve **crv, const double *P0, const double *N, const double *X,
                               const double *Y)
{
    Frame f;
    if (!crv || !*crv || !make_frame(P0, N, X, Y, f))
        return nullptr;
    Made m;
    if (!make_loop(*crv, f, m))
        return nullptr;
    finish(m, crv);
    return m.bnd;
}

ks_face *ks_face_planar_crv(ks_curve **crv, const double *P0, const double *N, const double *X,
                            const double *Y)
{
    Frame f;
    if (!crv || !*crv || (*crv)->id != KS_CURVE_ID || !make_frame(P0, N, X, Y, f))
        return nullptr;
    ks_curve *c = *crv;

    // The loop must run counter-clockwise in the parameter plane, that is
    // about the plane's own normal X x Y (N itself for a right-handed
    // frame).
    double normal[3], ns[3];
    cross3(f.X, f.Y, normal);
    if (!unit(normal, ns))
        return nullptr;
    const bool reversed = ks_get_3D_planar_crv_dir(c, ns) < 0;
    if (reversed)
        ks_crv_rev_dir(c);
    auto undo = [&]() {
        if (reversed)
            ks_crv_rev_dir(c);
    };

    Made m;
    if (!make_loop(c, f, m)) {
        undo();
        return nullptr;
    }
    const ks_mmbox *box = m.bnd->box;
    const double dom[4] = {box->min[0], box->min[1], box->max[0], box->max[1]};
    ks_surface *S = ks_pln_from_axes_and_box(f.P0, f.X, f.Y, dom);
    ks_face *F = S ? ks_bld_face(nullptr, nullptr, nullptr, S, 0, 1, m.bnd) : nullptr;
    if (!F) {
        if (S)
            ks_db_srf(&S);
        give_back(m, c);
        undo();
        return nullptr;
    }
    int err = 0;
    ks_set_face_mono(F, &err);
    if (err != 0) {
        // The loop leaves the face before it goes, to give the curve back.
        F->ob = nullptr;
        m.bnd->owner = nullptr;
        ks_db_face(&F);
        give_back(m, c);
        undo();
        return nullptr;
    }
    finish(m, crv);
    return F;
}

ks_face *ks_face_planer_crv(ks_curve **crv, const double *P0, const double *N, const double *X,
                            const double *Y)
{
    return ks_face_planar_crv(crv, P0, N, X, Y);
}

} // extern "C"
