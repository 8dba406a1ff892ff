// Cone/cone and cylinder/cone face pairs whose intersection holds rulings
// or circles.
#include "boolean/closed_forms/cone_pairs.h"

#include <cmath>
#include <cstring>

#include "boolean/closed_forms/closed_form_support_internal.h"
#include "boolean/closed_forms/crossing_order.h"
#include "boolean/closed_forms/piece_codes.h"
#include "boolean/closed_forms/piece_list.h"
#include "boolean/closed_forms/seam_fix.h"
#include "boolean/face_face/crossing_directions.h"
#include "curve/conics/circular_arcs.h"
#include "curve/conics/lines_circles.h"
#include "eval/curve_eval.h"
#include "eval/surface_eval.h"
#include "numerics/vector.h"
#include "core/hooks.h"
#include "core/tolerance.h"
#include "object/surface/surface_predicates.h"
#include "query/point_on/point_inversion.h"
#include "surface/recognition/surface_properties.h"
#include "topology/crossings/point_face_classification.h"

using namespace ks_cf;

namespace {

// Largest number of crossings of one pair that is ordered here.
constexpr long kMaxCrossings = 10000;

// A bounded cone: small end C1 (radius r1), large end C2 (radius r2),
// height h, unit axis from C1 to C2, apex and the sine of its half angle.
struct Cone {
    double C1[3], C2[3], axis[3], apex[3];
    double r1, r2, h, sin_a;
};

bool cone_of(const ks_pro_cne *p, Cone *c)
{
    std::memcpy(c->C1, p->centre0, sizeof c->C1);
    std::memcpy(c->C2, p->centre1, sizeof c->C2);
    std::memcpy(c->axis, p->axis, sizeof c->axis);
    c->r1 = p->r0;
    c->r2 = p->r1;
    c->h = p->len;
    if (!finite3(c->C1) || !finite3(c->C2) || !finite3(c->axis) || !std::isfinite(c->r1) ||
        !std::isfinite(c->r2) || !std::isfinite(c->h) || !(std::fabs(c->r1 - c->r2) > 0.0))
        return false;
    const double k = c->h * c->r2 / (c->r1 - c->r2);
    for (int i = 0; i < 3; ++i)
        c->apex[i] = c->C2[i] + k * c->axis[i];
    c->sin_a = c->r2 / std::sqrt(k * k + c->r2 * c->r2);
    return finite3(c->apex) && std::isfinite(c->sin_a);
}

// The angle key: the angle of a point about the measured cone's axis, at
// its apex, in the coordinates of the other surface's frame (origin o,
// axes e0, e1, e2).  c is the measured cone's apex-ward axis in those
// coordinates, W1 and W2 the perpendiculars ks_V_basis_3d gives for it, a
// the measured apex's coordinates.
struct AngleFrame {
    double o[3], e0[3], e1[3], e2[3];
    double W1[3], W2[3], a[3];
    // The height key's reference: the measured cone's C1 and axis.
    double C1[3], axis[3];

    void coords(const double *P, double *p) const
    {
        double d[3];
        sub3(P, o, d);
        p[0] = dot3(d, e0);
        p[1] = dot3(d, e1);
        p[2] = dot3(d, e2);
    }

    // Frame axes (e0, e1, e2) of the other surface, then the measured cone.
    void measure(const Cone &m)
    {
        const double down[3] = {-m.axis[0], -m.axis[1], -m.axis[2]};
        const double c[3] = {dot3(down, e0), dot3(down, e1), dot3(down, e2)};
        double U[3];
        ks_V_basis_3d(c, U, W1, W2);
        coords(m.apex, a);
        std::memcpy(C1, m.C1, sizeof C1);
        std::memcpy(axis, m.axis, sizeof axis);
    }

    double angle(const double *P) const
    {
        double p[3];
        coords(P, p);
        sub3(p, a, p);
        return std::atan2(dot3(p, W1), dot3(p, W2));
    }

    double height(const double *P) const
    {
        double d[3];
        sub3(P, C1, d);
        return dot3(d, axis);
    }
};

double angle_key(void *data, const double *V)
{
    return static_cast<const AngleFrame *>(data)->angle(V);
}

double height_key(void *data, const double *V)
{
    return static_cast<const AngleFrame *>(data)->height(V);
}

// The pair's crossings in ring order in an array with room for `extra`
// more entries; null with *n 0 for a pair without crossings.  false when
// the pair is declined (too many) or memory is refused (*err 1).
bool gather(ks_fAfBxd *pair, long count, int extra, ks_ffxd ***items, int *n, size_t *bytes,
            int *err)
{
    *items = nullptr;
    *n = 0;
    *bytes = 0;
    if (count == 0)
        return true;
    if (count > kMaxCrossings)
        return false;
    *bytes = static_cast<size_t>(count + extra) * sizeof(ks_ffxd *);
    *items = static_cast<ks_ffxd **>(ks_al_mem(*bytes));
    if (!*items) {
        *err = 1;
        return false;
    }
    ks_ffxd *h = pair->ffxd, *x = h;
    int k = 0;
    do {
        (*items)[k++] = x;
        x = x->next;
    } while (x && x != h && k < count);
    *n = k;
    return true;
}

void release(ks_ffxd ***items, size_t bytes)
{
    if (*items) {
        void *p = *items;
        ks_dal_mem(&p, bytes);
        *items = nullptr;
    }
}

// 1 when P lies on the face's surface within 1e-7 with its uv inside the
// face; the surface is a cone or (cyl set) a cylinder.  *uv receives it.
int on_face(ks_face *f, bool cyl, const double *P, double *uv, int *err)
{
    double Q[3] = {P[0], P[1], P[2]};
    const int on = cyl ? ks_pnt_on_cyl(f->srf, Q, &uv[0], &uv[1], 1e-7, err)
                       : ks_pnt_on_cne(f->srf, Q, &uv[0], &uv[1], 1e-7, err);
    if (*err || !on)
        return 0;
    int flag = 0;
    return ks_bnd_active(uv[0], uv[1], f->ob, &flag) != 0 ? 1 : 0;
}

// A line spline from P to Q on [t0, t1]; null without a flag when the
// points coincide within KS_tol_dist, with *err on refused memory.
ks_spline *line_on(double t0, double t1, const double *P, const double *Q, int dim, int *err)
{
    const double d = dim == 3 ? dist3d(P, Q) : dist2d(P, Q);
    if (!(d >= KS_tol_dist))
        return nullptr;
    ks_spline *bs = ks_bs_line_t2pt(t0, t1, P, Q, dim);
    if (!bs)
        *err = 1;
    return bs;
}

void drop_splines(ks_spline *a, ks_spline *b, ks_spline *c)
{
    ks_db_bs(&a);
    ks_db_bs(&b);
    ks_db_bs(&c);
}

// Adds a piece to the list; false (splines deleted, *err 1) when its memory
// is refused.
bool add_piece(ks_spline *crv, ks_spline *pA, ks_spline *pB, int V0, int V1, int t0, int t1,
               int lhs, int rhs, int gcon, ks_xff_piece **list, int *err)
{
    ks_xff_piece *before = *list;
    ks_ffxdl_add_bs(crv, pA, pB, V0, V1, t0, t1, lhs, rhs, gcon, 0.0, 0.0, 0.0, list);
    if (*list == before) {
        drop_splines(crv, pA, pB);
        *err = 1;
        return false;
    }
    return true;
}

// Rulings: crossings sorted by angle, each ruling's group by height, and a
// straight piece between neighbours whose middle lies in both faces.
// false on failure (*err set).
bool ruling_pieces(ks_fAfBxd *pair, bool cylA, ks_ffxd **items, int n, AngleFrame *frame,
                   ks_xff_piece **list, int *err)
{
    ks_xff_sort_pts(items, angle_key, frame, n);
    for (int s = 0; s < n;) {
        int e = s + 1;
        while (e < n && std::fabs(frame->angle(items[e]->P) - frame->angle(items[e - 1]->P)) < 1e-7)
            ++e;
        if (e - s > 1)
            ks_xff_sort_pts(items + s, height_key, frame, e - s);
        s = e;
    }
    ks_face *fA = pair->fA, *fB = pair->fB;
    const int same_flip = (fA->flipnorm != 0) == (fB->flipnorm != 0);
    for (int i = 0; i + 1 < n; ++i) {
        double M[3], uvA[2], uvB[2];
        for (int k = 0; k < 3; ++k)
            M[k] = 0.5 * (items[i]->P[k] + items[i + 1]->P[k]);
        const int inA = on_face(fA, cylA, M, uvA, err);
        if (*err)
            return false;
        if (!inA)
            continue;
        const int inB = on_face(fB, false, M, uvB, err);
        if (*err)
            return false;
        if (!inB)
            continue;
        ks_ffxd *first = nullptr, *second = nullptr;
        ks_xff_dir_chk(same_flip, items[i], items[i + 1], &first, &second);
        // All three curves run on the 3-D chord's length, so that each
        // p-curve shares the parameter domain of its edge's 3-D curve.
        const double d = dist3d(first->P, second->P);
        ks_spline *crv = line_on(0.0, d, first->P, second->P, 3, err);
        ks_spline *pA = crv ? line_on(0.0, d, first->uvA, second->uvA, 2, err) : nullptr;
        ks_spline *pB = pA ? line_on(0.0, d, first->uvB, second->uvB, 2, err) : nullptr;
        if (!pB) {
            // Coinciding points give no piece.
            drop_splines(crv, pA, nullptr);
            if (*err)
                return false;
            continue;
        }
        int tan0 = 0, tan1 = 0, lhs = 0, rhs = 0, tangent = 0;
        if (!ks_xff_spx_data(crv, fA, fB, &tan0, &tan1, &lhs, &rhs, &tangent, err))
            lhs = rhs = 0;
        if (*err) {
            drop_splines(crv, pA, pB);
            return false;
        }
        if (!add_piece(crv, pA, pB, first->V_id0, second->V_id0, tan0, tan1, lhs, rhs, tangent,
                       list, err))
            return false;
    }
    return true;
}

// The uv line of an arc on one cone: the arc's ends inverted, their uv
// directions from the arc's tangents, the ends moved across the seam and
// joined by a line on [t0, t1].  Null without a flag when an end is not on
// the cone or the ends coincide.
ks_spline *cone_uv_line(ks_surface *srf, ks_spline *arc, double t0, double t1, int *err)
{
    double uv[2][2], dir[2][2];
    const double ts[2] = {t0, t1};
    for (int e = 0; e < 2; ++e) {
        double P[3], T[3];
        if (ks_eval_bs_1(ts[e], reinterpret_cast<ks_ob *>(arc), P, T) < 0) {
            *err = 1;
            return nullptr;
        }
        double Q[3] = {P[0], P[1], P[2]};
        const int on = ks_pnt_on_cne(srf, Q, &uv[e][0], &uv[e][1], 1e-7, err);
        if (*err || !on)
            return nullptr;
        double S[3], Su[3], Sv[3];
        if (ks_eval_srf_1(uv[e][0], uv[e][1], srf, S, Su, Sv) < 0) {
            *err = 1;
            return nullptr;
        }
        if (ks_set_pdir_ffx(0, T, Su, Sv, dir[e], err) != 0) {
            dir[e][0] = dir[e][1] = 0.0;
            if (*err)
                return nullptr;
        }
    }
    ks_srf_uv_fix(srf, uv[0], dir[0], uv[1], dir[1]);
    return line_on(t0, t1, uv[0], uv[1], 2, err);
}

// Circles of coaxial cones: the crossings sorted by angle, arcs between
// neighbours on the circle through the first one.  false on failure.
bool circle_pieces(ks_fAfBxd *pair, ks_ffxd **items, int n, AngleFrame *frame, const Cone &A,
                   ks_xff_piece **list, int *err)
{
    ks_xff_sort_pts(items, angle_key, frame, n);
    items[n] = items[0];
    const double *V0 = items[0]->P;
    double d[3], O[3];
    sub3(V0, A.C1, d);
    const double s = dot3(d, A.axis) / dot3(A.axis, A.axis);
    for (int i = 0; i < 3; ++i)
        O[i] = A.C1[i] + s * A.axis[i];
    const double R = dist3d(V0, O);
    // Angles of the n + 1 entries from the first one, the last a full turn.
    const size_t bytes = static_cast<size_t>(n + 1) * sizeof(double);
    auto *theta = static_cast<double *>(ks_al_mem(bytes));
    if (!theta) {
        *err = 1;
        return false;
    }
    const double th0 = frame->angle(items[0]->P);
    for (int k = 0; k <= n; ++k)
        theta[k] = frame->angle(items[k]->P) - th0;
    theta[n] = kTwoPi;
    ks_face *fA = pair->fA, *fB = pair->fB;
    bool ok = true;
    for (int k = 0; k < n && ok; ++k) {
        const double sweep = theta[k + 1] - theta[k];
        ks_spline *arc = ks_bs_carc_ang_3d(O, A.axis, R, items[k]->P, 0.0, sweep);
        if (!arc) {
            // A workable arc that is still not made ran out of memory.
            if (R >= KS_tol_dist && sweep * R >= 2.0 * KS_tol_dist) {
                *err = 1;
                ok = false;
            }
            continue;
        }
        double t0, t1, M[3], uv[2];
        bs_domain(arc, &t0, &t1);
        if (ks_eval_bs_0(0.5 * (t0 + t1), reinterpret_cast<ks_ob *>(arc), M) < 0) {
            *err = 1;
            ok = false;
            ks_db_bs(&arc);
            continue;
        }
        int in = on_face(fA, false, M, uv, err);
        if (!*err && in)
            in = on_face(fB, false, M, uv, err);
        if (*err || !in) {
            ok = !*err;
            ks_db_bs(&arc);
            continue;
        }
        ks_spline *pA = cone_uv_line(fA->srf, arc, t0, t1, err);
        ks_spline *pB = pA ? cone_uv_line(fB->srf, arc, t0, t1, err) : nullptr;
        if (!pB) {
            // Ends that coincide after the seam correction give no piece.
            drop_splines(arc, pA, nullptr);
            ok = !*err;
            continue;
        }
        int tan0 = 0, tan1 = 0, lhs = 0, rhs = 0, tangent = 0;
        if (!ks_xff_spx_data(arc, fA, fB, &tan0, &tan1, &lhs, &rhs, &tangent, err))
            lhs = rhs = 0;
        if (*err) {
            drop_splines(arc, pA, pB);
            ok = false;
            continue;
        }
        ok = add_piece(arc, pA, pB, items[k]->V_id0, items[k + 1]->V_id0, tan0, tan1, lhs, rhs,
                       tangent, list, err);
    }
    void *p = theta;
    ks_dal_mem(&p, bytes);
    return ok;
}

// Converts the pieces; false (*err 1) when memory is refused.
bool convert(ks_xff_piece *list, KS_TEDL **ringA, KS_TEDL **ringB, int *err)
{
    if (ks_ffxdl_to_tedl(list, ringA, ringB) != 0) {
        *err = 1;
        return false;
    }
    return true;
}

int surface_type(ks_face *f)
{
    return f && f->srf ? ks_get_srf_type(f->srf) : 0;
}

// ks_cyl_cne_case: 1 when the axis lines meet, the cone's apex lies on the
// cylinder and a ruling of the cone runs parallel to the cylinder's axis.
int ks_cyl_cne_case(const double *apex, const double *axis, const double *C, const double *ax,
                    double r, double sin_a)
{
    // Distance between the two axis lines.
    double n[3], w[3];
    cross3(axis, ax, n);
    sub3(apex, C, w);
    const double ln = len3(n);
    double gap;
    if (ln < KS_tol_mach10) {
        double c[3];
        cross3(w, ax, c);
        gap = len3(c);
    } else {
        gap = std::fabs(dot3(w, n)) / ln;
    }
    if (!(gap <= KS_tol_dist))
        return 0;
    double c[3];
    cross3(w, ax, c);
    if (!(std::fabs(dot3(c, c) - r * r) <= 1e-7))
        return 0;
    return std::fabs(ln * ln - sin_a * sin_a) <= 1e-7 ? 1 : 0;
}

} // namespace

extern "C" {

int ks_te_cne_cne(ks_fAfBxd *pair, KS_TEDL **ringA, KS_TEDL **ringB, int *err)
{
    int local = 0;
    if (!err)
        err = &local;
    *err = 0;
    if (!pair || !pair->fA || !pair->fB || !ringA || !ringB)
        return 0;
    if (surface_type(pair->fA) != KS_CONE || surface_type(pair->fB) != KS_CONE)
        return 0;
    long count = 0;
    if (!crossings_finite(pair, &count)) {
        *err = 1;
        return 0;
    }
    const auto *pa = static_cast<const ks_pro_cne *>(ks_get_srf_pro(pair->fA->srf, err));
    if (*err || !pa)
        return 0;
    const auto *pb = static_cast<const ks_pro_cne *>(ks_get_srf_pro(pair->fB->srf, err));
    if (*err || !pb)
        return 0;
    Cone A, B;
    if (!cone_of(pa, &A) || !cone_of(pb, &B))
        return 0;
    AngleFrame frame{};
    std::memcpy(frame.o, B.apex, sizeof frame.o);
    const double downB[3] = {-B.axis[0], -B.axis[1], -B.axis[2]};
    double U[3];
    ks_V_basis_3d(downB, U, frame.e0, frame.e1);
    std::memcpy(frame.e2, downB, sizeof frame.e2);
    frame.measure(A);
    int kase = 3;
    double e[3];
    sub3(A.apex, B.apex, e);
    const double le = len3(e);
    if (le < 1e-7) {
        kase = 1;
    } else {
        for (double &x : e)
            x /= le;
        const double I = -dot3(e, B.axis);
        const double J = dot3(e, A.axis);
        if (std::fabs(1.0 - B.sin_a * B.sin_a - I * I) < 1e-7 &&
            std::fabs(1.0 - A.sin_a * A.sin_a - J * J) < 1e-7)
            kase = 1;
        else if (std::fabs(1.0 - std::fabs(dot3(e, A.axis))) < 1e-7 &&
                 std::fabs(1.0 - std::fabs(dot3(e, B.axis))) < 1e-7)
            kase = 2;
    }
    if (kase == 3)
        return 0;
    ks_ffxd **items = nullptr;
    int n = 0;
    size_t bytes = 0;
    if (!gather(pair, count, kase == 2 ? 1 : 0, &items, &n, &bytes, err))
        return 0;
    if (n == 0)
        return 1;
    ks_xff_piece *list = nullptr;
    const bool ok = kase == 1 ? ruling_pieces(pair, false, items, n, &frame, &list, err)
                              : circle_pieces(pair, items, n, &frame, A, &list, err);
    release(&items, bytes);
    if (!ok) {
        ks_db_xff_pieces(list);
        return 0;
    }
    list = ks_ffxdl_reorder(list);
    return convert(list, ringA, ringB, err) ? 1 : 0;
}

int ks_te_cyl_cne(ks_fAfBxd *pair, KS_TEDL **ringA, KS_TEDL **ringB, int *err)
{
    int local = 0;
    if (!err)
        err = &local;
    *err = 0;
    if (!pair || !pair->fA || !pair->fB || !ringA || !ringB)
        return 0;
    if (surface_type(pair->fA) != KS_CYLINDER || surface_type(pair->fB) != KS_CONE)
        return 0;
    long count = 0;
    if (!crossings_finite(pair, &count)) {
        *err = 1;
        return 0;
    }
    ks_surface *cs = pair->fB->srf;
    if ((cs->poleu || cs->polev) && pair->ffxd) {
        ks_ffxd *h = pair->ffxd, *x = h;
        do {
            if (ks_q_srf_sing_uv(cs, x->uvB[0], x->uvB[1]) != -1)
                return 0;
            x = x->next;
        } while (x && x != h);
    }
    const auto *py = static_cast<const ks_pro_cyl *>(ks_get_srf_pro(pair->fA->srf, err));
    if (*err || !py)
        return 0;
    const auto *pb = static_cast<const ks_pro_cne *>(ks_get_srf_pro(cs, err));
    if (*err || !pb)
        return 0;
    Cone B;
    if (!cone_of(pb, &B) || !finite3(py->centre) || !finite3(py->axis) ||
        !std::isfinite(py->radius))
        return 0;
    AngleFrame frame{};
    std::memcpy(frame.o, py->centre, sizeof frame.o);
    double U[3];
    ks_V_basis_3d(py->axis, U, frame.e0, frame.e1);
    std::memcpy(frame.e2, py->axis, sizeof frame.e2);
    frame.measure(B);
    if (!ks_cyl_cne_case(B.apex, B.axis, py->centre, py->axis, py->radius, B.sin_a))
        return 0;
    ks_ffxd **items = nullptr;
    int n = 0;
    size_t bytes = 0;
    if (!gather(pair, count, 0, &items, &n, &bytes, err))
        return 0;
    if (n == 0)
        return 1;
    ks_xff_piece *list = nullptr;
    const bool ok = ruling_pieces(pair, true, items, n, &frame, &list, err);
    release(&items, bytes);
    if (!ok) {
        ks_db_xff_pieces(list);
        return 0;
    }
    return convert(list, ringA, ringB, err) ? 1 : 0;
}

} // extern "C"
