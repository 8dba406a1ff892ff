// A face point measured against one trimming edge; bisection fractions.
#include "topology/crossings/face_point_edge_side.h"

#include <cmath>

#include "curve_intersect/curve_surface/face_tangency.h"
#include "eval/surface_eval.h"
#include "eval/surface_normals.h"
#include "numerics/vector.h"
#include "core/hooks.h"
#include "core/tolerance.h"
#include "object/curve/curve_record.h"
#include "object/model/eval_records.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/point/box.h"
#include "object/point/point_list.h"
#include "object/spline/spline_record.h"
#include "object/surface/surface_record.h"
#include "query/point_on/point_on_curve.h"
#include "query/surface_closest/surface_foot.h"
#include "query/iterations/tedge_evaluation.h"
#include "query/iterations/tedge_iterations.h"
#include "surface_intersect/analytic/plane_crossings.h"
#include "object/topology/tedge_accessors.h"

namespace {

constexpr int kRoutine = 4336;

bool unit3(double *T)
{
    const double len = std::sqrt(T[0] * T[0] + T[1] * T[1] + T[2] * T[2]);
    if (!(len > 0.0) || !std::isfinite(len))
        return false;
    for (int k = 0; k < 3; ++k)
        T[k] /= len;
    return true;
}

// unit3 for a tangent being formed: false, with *status (when given) 3,
// when T cannot be scaled to unit length.
bool unit_tangent(double *T, int *status)
{
    if (unit3(T))
        return true;
    if (status)
        *status = 3;
    return false;
}

void negate3(double *T)
{
    for (int k = 0; k < 3; ++k)
        T[k] = -T[k];
}

// Euclidean 3-D control point of a node.
void cp3(const ks_spline *bs, const ks_cnode *nd, double *P)
{
    const double w = bs->rat ? nd->Pw[bs->dim] : 1.0;
    for (int k = 0; k < 3; ++k)
        P[k] = bs->rat < 0 && w != 0.0 ? nd->Pw[k] / w : nd->Pw[k];
}

// The first two or the last two control points of a curve.
bool end_legs(const ks_curve *X, bool at_end, double *Q, double *Qn)
{
    if (!X || !X->bs0 || X->dim != 3)
        return false;
    const ks_spline *bs = at_end ? X->bs0->prev : X->bs0;
    if (!bs || !bs->node0 || !bs->node0->Pw)
        return false;
    if (!at_end) {
        const ks_cnode *n1 = bs->node0->next;
        if (!n1 || !n1->Pw)
            return false;
        cp3(bs, bs->node0, Q);
        cp3(bs, n1, Qn);
        return true;
    }
    const ks_cnode *nd = bs->node0;
    while (nd->next && nd->next->Pw)
        nd = nd->next;
    if (nd == bs->node0)
        return false;
    cp3(bs, nd, Q);
    cp3(bs, nd->prev, Qn);
    return true;
}

// Whether the curve passes through its end control point Q at the domain
// end te: a clamped end, where the end leg gives the tangent.  An unclamped
// end (a periodic spline's, say) starts elsewhere, and its control points
// say nothing exact about the curve's end.
bool clamped_end(ks_curve *X, double te, const double *Q)
{
    double E[3];
    if (ks_eval1_0(te, reinterpret_cast<ks_ob *>(X), E) < 0)
        return true;
    const double scale = 1.0 + std::fabs(Q[0]) + std::fabs(Q[1]) + std::fabs(Q[2]);
    const double d = std::fabs(E[0] - Q[0]) + std::fabs(E[1] - Q[1]) + std::fabs(E[2] - Q[2]);
    return d <= KS_tol_machsqrt * scale;
}

bool closed_curve(const ks_curve *X)
{
    if (X->form == 1 || X->form == 2)
        return true;
    double A[3], A1[3], B[3], B1[3];
    if (!end_legs(X, false, A, A1) || !end_legs(X, true, B, B1))
        return false;
    const double d = std::fabs(A[0] - B[0]) + std::fabs(A[1] - B[1]) + std::fabs(A[2] - B[2]);
    return d <= KS_tol_dist;
}

// Direction du * Su + dv * Sv of a pcurve at tp on srf, with the point.
bool pcurve_dir(ks_curve *pc, ks_surface *srf, double tp, double *uv, double *Q, double *T)
{
    double D[2];
    if (ks_eval1_1(tp, reinterpret_cast<ks_ob *>(pc), uv, D) < 0)
        return false;
    double Su[3], Sv[3];
    if (ks_eval_srf_1(uv[0], uv[1], srf, Q, Su, Sv) < 0)
        return false;
    for (int k = 0; k < 3; ++k)
        T[k] = D[0] * Su[k] + D[1] * Sv[k];
    return true;
}

// X(t) and the unit tangent there, negated when r; false with *status 4
// for a failed evaluation, 3 for a tangent that cannot be made unit.
bool curve_point(ks_curve *X, double t, int r, double *Q, double *T, int *status)
{
    if (ks_eval1_1(t, reinterpret_cast<ks_ob *>(X), Q, T) < 0) {
        if (status)
            *status = 4;
        return false;
    }
    if (!unit_tangent(T, status))
        return false;
    if (r)
        negate3(T);
    return true;
}

// The point Q of both surfaces nearest P, each surface searched over the
// box of its pcurve: first both pcurve parameters move to where their
// images cross the plane through X0 normal to Tc, then the two-surface
// iteration runs from there.  T is the cross product of the two surface
// normals at the end (not yet oriented nor unit).  False when the
// iteration or an evaluation fails.
bool crease_point(const double *P, ks_surface *s1, ks_curve *pc1, double *t1, ks_surface *s2,
                  ks_curve *pc2, double *t2, const double *X0, const double *Tc, double *Q, double *T)
{
    double uv[2][2], S[2][3], Su[2][3], Sv[2][3], N[2][3];
    ks_spoint sp[2][3];
    ks_srfd sd[2];
    ks_surface *srf[2] = {s1, s2};
    ks_curve *pc[2] = {pc1, pc2};
    double *tt[2] = {t1, t2};
    for (int k = 0; k < 2; ++k) {
        ks_set_sp1(&sp[k][0], &sp[k][1], &sp[k][2], S[k], Su[k], Sv[k]);
        ks_set_srfdat(srf[k], uv[k], S[k], Su[k], Sv[k], N[k], &sp[k][0],
                      ks_box(reinterpret_cast<ks_ob *>(pc[k])), &sd[k]);
        if (ks_eval1_0(*tt[k], reinterpret_cast<ks_ob *>(pc[k]), uv[k]) < 0)
            return false;
        double Xk[3];
        ks_x_pecrv_pln_it(srf[k], pc[k], tt[k], X0, Tc, uv[k], Xk, KS_tol_dist);
    }
    if (ks_d_pt_ss_it(P, &sd[0], &sd[1], Q, -1.0) <= 0)
        return false;
    for (int k = 0; k < 2; ++k)
        if (ks_eval_srf_1_n(uv[k][0], uv[k][1], srf[k], S[k], Su[k], Sv[k], N[k]) < 0)
            return false;
    ks_V_AxB(N[0], N[1], T);
    return true;
}

} // namespace

extern "C" {

double ks_bisect_fraction(int i)
{
    if (i < 1)
        return 0.0;
    long long c = 1;
    while (c < i)
        c *= 2;
    long long b = 0;
    if (i > 1) {
        b = 1;
        while (b * 2 < i)
            b *= 2;
    }
    return static_cast<double>(2LL * i - 2 * b - 1) / static_cast<double>(c);
}

void ks_pt_te_side(ks_pt_te_rec *rec, int *status)
{
    int st = 0;
    if (status)
        *status = 0;
    if (!rec)
        return;
    rec->valid = 0;
    rec->atend = 0;
    ks_tedge *te = rec->te;
    rec->face = te && te->owner ? te->owner->owner : nullptr;
    rec->srf = rec->face ? rec->face->srf : nullptr;
    ks_surface *srf = rec->srf;
    ks_curve *X = ks_edge_of_te(te);
    const ks_tedge *h = te && te->edge ? te : (te ? te->twin : nullptr);
    if (!te || !srf || !X || !h) {
        if (status)
            *status = 4;
        return;
    }
    const int r = te->revedge;
    const double u = rec->u, v = rec->v;
    const double search = h->e_tol + rec->tol + te->pe_tol + KS_tol_dist;
    // 2. The surface point and the nearest point of the edge curve.
    if (ks_eval_srf_0(u, v, srf, rec->P) < 0) {
        if (status)
            *status = 4;
        return;
    }
    ks_pt_on_res res;
    double hint = 0.0;
    if (!ks_pt_on_crv_eps(rec->P, X, &hint, search, &res))
        return;
    double t;
    if (res.end_ok && res.foot_ok)
        t = res.foot_d <= res.end_d ? res.foot_t : res.end_t;
    else if (res.end_ok)
        t = res.end_t;
    else
        t = res.foot_t;
    // 3. Definition code and the pedge point.
    const int d = ks_def_tedge(te);
    double tp = r ? -t : t;
    double uvp[2] = {u, v};
    ks_curve *pc = te->pedge;
    if (pc)
        ks_eval1_0(tp, reinterpret_cast<ks_ob *>(pc), uvp);
    double dom[2] = {0.0, 0.0};
    ks_domain(reinterpret_cast<ks_ob *>(X), dom);
    double Q[3] = {0, 0, 0}, T[3] = {0, 0, 0}, ttw = rec->ttw;
    const bool near_start = std::fabs(t - dom[0]) <= KS_tol_knot;
    const bool near_end = std::fabs(t - dom[1]) <= KS_tol_knot;
    if (near_start || near_end) {
        // 4. End case.
        bool at_end = near_end && !(near_start && std::fabs(t - dom[0]) < std::fabs(t - dom[1]));
        if (closed_curve(X) && pc) {
            const ks_mmbox *pb = ks_box(reinterpret_cast<ks_ob *>(pc));
            const double diag =
                pb ? std::fabs(pb->max[0] - pb->min[0]) + std::fabs(pb->max[1] - pb->min[1]) : 0.0;
            const double off = std::hypot(uvp[0] - u, uvp[1] - v);
            if (off > 0.2 * diag) {
                at_end = !at_end;
                t = at_end ? dom[1] : dom[0];
                tp = r ? -t : t;
                ks_eval1_0(tp, reinterpret_cast<ks_ob *>(pc), uvp);
            }
        }
        double Qn[3];
        if (!end_legs(X, at_end, Q, Qn)) {
            if (status)
                *status = 4;
            return;
        }
        rec->atend = at_end ? (r ? -1 : 1) : (r ? 1 : -1);
        if (clamped_end(X, at_end ? dom[1] : dom[0], Q)) {
            if (at_end)
                for (int k = 0; k < 3; ++k)
                    T[k] = Q[k] - Qn[k];
            else
                for (int k = 0; k < 3; ++k)
                    T[k] = Qn[k] - Q[k];
            if (r)
                negate3(T);
            if (!unit_tangent(T, status))
                return;
        } else if (!curve_point(X, at_end ? dom[1] : dom[0], r, Q, T, status)) {
            return;
        }
    } else {
        // 5. By the edge's definition code.
        switch (d) {
        case 1: {
            if (!curve_point(X, t, r, Q, T, status))
                return;
            break;
        }
        case 6: {
            // A crease: the point common to both surfaces nearest P, with
            // the direction of their intersection line.
            double X0[3], Tc[3];
            if (!curve_point(X, t, 0, X0, Tc, status))
                return;
            ks_tedge *tw = te->twin;
            ks_face *tf = tw && tw->owner ? tw->owner->owner : nullptr;
            ks_surface *tsrf = tf ? tf->srf : nullptr;
            if (tw)
                ttw = tw->revedge ? -t : t;
            if (!pc || !tw || !tw->pedge || !tsrf ||
                !crease_point(rec->P, srf, pc, &tp, tsrf, tw->pedge, &ttw, X0, Tc, Q, T)) {
                // No common point: the edge curve stands in.
                for (int k = 0; k < 3; ++k) {
                    Q[k] = X0[k];
                    T[k] = r ? -Tc[k] : Tc[k];
                }
                break;
            }
            const double along = T[0] * Tc[0] + T[1] * Tc[1] + T[2] * Tc[2];
            if ((along < 0.0) != (r != 0))
                negate3(T);
            if (!unit_tangent(T, status))
                return;
            break;
        }
        case 2: {
            if (!pc) {
                if (status)
                    *status = 4;
                return;
            }
            ks_md_pebs_pt_it(rec->P, te, &tp, uvp, 1);
            if (!pcurve_dir(pc, srf, tp, uvp, Q, T)) {
                if (status)
                    *status = 4;
                return;
            }
            if (!unit_tangent(T, status))
                return;
            break;
        }
        case 3: {
            ks_tedge *tw = te->twin;
            ks_face *tf = tw && tw->owner ? tw->owner->owner : nullptr;
            if (!tw || !tw->pedge || !tf || !tf->srf) {
                if (status)
                    *status = 4;
                return;
            }
            ttw = tw->revedge ? -t : t;
            double uvt[2];
            ks_eval1_0(ttw, reinterpret_cast<ks_ob *>(tw->pedge), uvt);
            ks_md_pebs_pt_it(rec->P, tw, &ttw, uvt, 1);
            if (!pcurve_dir(tw->pedge, tf->srf, ttw, uvt, Q, T)) {
                if (status)
                    *status = 4;
                return;
            }
            if (!unit_tangent(T, status))
                return;
            negate3(T);
            break;
        }
        case 4:
        case 5: {
            double D0[3], D1[3];
            ks_cpoint c1{nullptr, nullptr, D1};
            ks_cpoint c0{&c1, nullptr, D0};
            c1.prev = &c0;
            int est = 0, err = 0;
            ks_eval_te(t, 1, te, d, &c0, nullptr, nullptr, &tp, &ttw, &est, &err);
            if (err) {
                if (status)
                    *status = 4;
                return;
            }
            st = est;
            for (int k = 0; k < 3; ++k) {
                Q[k] = D0[k];
                T[k] = D1[k];
            }
            if (!unit_tangent(T, status))
                return;
            if (r)
                negate3(T);
            break;
        }
        default: {
            int code = 1;
            ks_error(kRoutine, 1, KS_ERR_KIND_FAIL, 2, &code);
            if (status)
                *status = 1;
            return;
        }
        }
    }
    // 6. The pedge parameter matched to the face point.
    if (pc) {
        ks_eval1_0(tp, reinterpret_cast<ks_ob *>(pc), uvp);
        if (std::fabs(uvp[0] - u) > KS_tol_knot || std::fabs(uvp[1] - v) > KS_tol_knot)
            ks_md_pebs_pt_it(rec->P, te, &tp, uvp, 1);
    }
    // 7. The unit surface normal at the face point.
    double Su[3], Sv[3], N[3];
    if (ks_eval_srf_1_n(u, v, srf, nullptr, Su, Sv, N) < 0) {
        int code = 2;
        ks_error(kRoutine, 2, KS_ERR_KIND_FAIL, 2, &code);
        if (status)
            *status = 4;
        return;
    }
    // 8. Signed distance: positive on the left of the edge.
    const double PQ[3] = {rec->P[0] - Q[0], rec->P[1] - Q[1], rec->P[2] - Q[2]};
    const double NxT[3] = {N[1] * T[2] - N[2] * T[1], N[2] * T[0] - N[0] * T[2],
                           N[0] * T[1] - N[1] * T[0]};
    double dist = std::sqrt(PQ[0] * PQ[0] + PQ[1] * PQ[1] + PQ[2] * PQ[2]);
    if (PQ[0] * NxT[0] + PQ[1] * NxT[1] + PQ[2] * NxT[2] < 0.0)
        dist = -dist;
    if (r)
        negate3(T);
    rec->t = t;
    rec->tp = tp;
    rec->ttw = ttw;
    for (int k = 0; k < 3; ++k) {
        rec->Q[k] = Q[k];
        rec->T[k] = T[k];
    }
    rec->dist = dist;
    rec->valid = 1;
    if (status)
        *status = st;
}

} // extern "C"
