// Contact points of a two-sided fillet section by Newton-like iterations on
// the two side surfaces: the ball centre on both offset surfaces and the
// section plane, or two contact points a given width apart in the plane.
#include "multi_fillet/common/contact_iterations.h"

#include <cmath>

#include "fillet/variable_radius/variable_radius_offset_eval.h"
#include "multi_fillet/common/msf_vectors_internal.h"
#include "eval/compact/compact_eval.h"
#include "eval/compact/compact_eval_internal.h"
#include "eval/surface_eval.h"
#include "numerics/linear_solvers.h"
#include "numerics/scalar.h"
#include "numerics/vector.h"
#include "core/tolerance.h"
#include "object/model/class_registry.h"
#include "object/model/generic.h"
#include "object/model/layer_operations.h"
#include "object/parametric/parametric.h"
#include "object/parametric/parametric_internal.h"
#include "object/surface/surface_internal.h"
#include "surface/procedural/procedural_surface_copy.h"
#include "object/surface/surface_record.h"
#include "query/surface_closest/surface_foot.h"

namespace {

using msf::as_ob;
using msf::cross;
using msf::dot;

constexpr int kPasses = 17;

using msf::finite3;

// Point and first partials of srf moved by d along its unit normal at uv
// (clamped into the domain); on and next to a collapsed side the normal is
// the limit from the mixed derivative.
bool offset_eval(ks_surface *srf, double d, const double *uv, double *O, double *Ou, double *Ov)
{
    double *out[3] = {O, Ou, Ov};
    return as_vfi_offset_eval(srf, d, uv[0], uv[1], 1, 1, out, true) == 1 && finite3(O) &&
           finite3(Ou) && finite3(Ov);
}

// Surface point, partials and unit normal turned by the sign s.
bool eval_signed(ks_surface *srf, int s, const double *uv, double *P, double *Su, double *Sv,
                 double *N)
{
    if (ks_eval2_1normal(uv[0], uv[1], as_ob(srf), 1, P, Su, Sv, N) < 0)
        return false;
    if (s < 0)
        for (int k = 0; k < 3; ++k)
            N[k] = -N[k];
    return finite3(P) && finite3(N);
}

// Whether the located evaluator of a plain kernel surface answers srf: the
// kernel's own class and dispatch, three coordinates, no compact copy, no
// procedural evaluator.
bool plain_surface(ks_surface *srf)
{
    ks_ob *ob = as_ob(srf);
    const ks__layer_ops *ops = ks__layer_operations();
    const ks_class_record *rec = ks_get_class_record(KS_SURFACE_ID);
    return srf->dim == 3 && ks_id_object(ob) == KS_SURFACE_ID && !ks_eval2_n_registered(ob) &&
           rec && rec->eval_n.two == ks__srf_eval_n_op && ops->ks_eval2_n == ks_eval2_n &&
           !(srf->sub && ks_q_srf_prc(srf));
}

// ks_eval2_1normal at quadrant 1 (point and unit normal) with its bits.
// Strictly inside a patch the quadrant walk and the located evaluator stop
// on the same patch (the only one holding the point) and sum the same kept
// polynomial in the same order, so the point and partials are the same
// bits; the normal is then formed as ks_eval2_1normal forms it.  Anywhere
// else (a knot line or edge, a singular point, a surface other than a plain
// kernel one) ks_eval2_1normal itself answers.
int point_normal_q1(ks_surface *srf, const double *uv, double *P, double *N)
{
    ks_ob *ob = as_ob(srf);
    // The grid's ends as the quadrant evaluator asks for them.
    const ks_snode *n0 = srf->node0, *nn = srf->noden;
    if (plain_surface(srf) && n0 && nn && n0->u && n0->v && nn->u && nn->v && nn->uprev &&
        nn->vprev && nn->uprev->u && nn->vprev->v) {
        double u = uv[0], v = uv[1], Su[3], Sv[3];
        if (ks_eval_srf_1(u, v, srf, P, Su, Sv) >= 0) {
            // The parameters the evaluation located, closed directions
            // moved into their domain first.
            if (srf->formu > 0)
                ks_period_shift(*srf->node0->u, *srf->noden->u, &u);
            if (srf->formv > 0)
                ks_period_shift(*srf->node0->v, *srf->noden->v, &v);
            const ks_snode *n = srf->node;
            int flags[4];
            if (n && n->u && n->v && n->unext && n->unext->u && n->vnext && n->vnext->v &&
                *n->u < u && u < *n->unext->u && *n->v < v && v < *n->vnext->v &&
                !ks__layer_operations()->ks_q_ob_singular_pt(ob, uv[0], uv[1], flags) &&
                ks_V_AxB_ok(Su, Sv, N) == 0)
                return ks_parametric::normalise(N, 3) ? 0 : -1;
        }
    }
    return ks_eval2_1normal(uv[0], uv[1], ob, 1, P, nullptr, nullptr, N);
}

// eval_signed's point and normal, through point_normal_q1.
bool point_normal_signed(ks_surface *srf, int s, const double *uv, double *P, double *N)
{
    if (point_normal_q1(srf, uv, P, N) < 0)
        return false;
    if (s < 0)
        for (int k = 0; k < 3; ++k)
            N[k] = -N[k];
    return finite3(P) && finite3(N);
}

// An evaluation record over the caller's arrays, its uv bound to uv.
struct Record {
    double P[3] = {0, 0, 0}, Su[3] = {0, 0, 0}, Sv[3] = {0, 0, 0}, N[3] = {0, 0, 0};
    ks_spoint sp[3];
    ks_srfd d;
    Record(ks_surface *srf, double *uv)
    {
        ks_spoint *S = ks_set_sp1(&sp[0], &sp[1], &sp[2], P, Su, Sv);
        ks_set_srfdat(srf, uv, P, Su, Sv, N, S, nullptr, &d);
    }
};

// The point on the line Q + s D (D unit) at distance t from R, the forward
// one; false when the line does not reach that distance.
bool on_sphere(const double *Q, const double *D, const double *R, double t, double *X)
{
    double QR[3] = {Q[0] - R[0], Q[1] - R[1], Q[2] - R[2]};
    const double b = 2.0 * dot(QR, D);
    const double disc = b * b - 4.0 * (dot(QR, QR) - t * t);
    if (!(disc >= 0.0))
        return false;
    const double s = 0.5 * (std::sqrt(disc) - b);
    for (int k = 0; k < 3; ++k)
        X[k] = Q[k] + s * D[k];
    return true;
}

// Separation of the two points at distance t from R on the two lines.
bool separation(const double *Q0, const double *D0, const double *Q1, const double *D1,
                const double *R, double t, double *X0, double *X1, double *f)
{
    if (!on_sphere(Q0, D0, R, t, X0) || !on_sphere(Q1, D1, R, t, X1))
        return false;
    *f = msf::dist3(X0, X1);
    return true;
}

// The parameter step by least squares on the partials that moves P towards X.
bool lsq_step(const double *X, const double *P, const double *Su, const double *Sv, double *duv)
{
    const double D[3] = {X[0] - P[0], X[1] - P[1], X[2] - P[2]};
    const double a = dot(Su, Su), b = dot(Su, Sv), e = dot(Sv, Sv);
    return ks_slv_2x2(duv, a, b, dot(Su, D), b, e, dot(Sv, D)) == 1;
}

// Width iteration: contact points in the plane through R with unit normal
// N, equally far from R and w apart.  Pass count, or 0.
int width_it(ks_surface *srf0, int s0, double *uv0, ks_surface *srf1, int s1, double *uv1, double w,
             const double *R, const double *N, double tol)
{
    double P[2][3], Su[2][3], Sv[2][3], Nn[2][3], H[2][3];
    ks_surface *srf[2] = {srf0, srf1};
    double *uv[2] = {uv0, uv1};
    const int sg[2] = {s0, s1};
    for (int i = 0; i < 2; ++i)
        if (!eval_signed(srf[i], sg[i], uv[i], P[i], Su[i], Sv[i], Nn[i]))
            return 0;
    bool converged = false;
    for (int pass = 0; pass < kPasses; ++pass) {
        if (converged)
            return pass;
        double D[2][3], Q[2][3];
        for (int i = 0; i < 2; ++i) {
            double c[3], m[3];
            if (i == 0)
                cross(Nn[0], N, c);
            else
                cross(N, Nn[1], c);
            if (!ks_V_unit_eps(c, D[i], 3, KS_tol_mach10))
                return 0;
            cross(D[i], N, c);
            if (!ks_V_unit_eps(c, m, 3, KS_tol_mach10))
                return 0;
            const double a = dot(m, Nn[i]);
            if (std::fabs(a) < KS_tol_mach10)
                return 0;
            const double PR[3] = {P[i][0] - R[0], P[i][1] - R[1], P[i][2] - R[2]};
            const double s = dot(PR, Nn[i]) / a;
            for (int k = 0; k < 3; ++k)
                Q[i][k] = R[k] + s * m[k];
        }
        // The distance t from R at which the two points are w apart.
        double X[2][3], f0, f1;
        const double t0 = 1.1 * std::fmax(msf::dist3(R, Q[0]), msf::dist3(R, Q[1]));
        if (!separation(Q[0], D[0], Q[1], D[1], R, t0, X[0], X[1], &f0) || w <= f0)
            return 0;
        double ta = t0, fa = f0;
        bool found = std::fabs(f0 - w) < tol;
        if (!found) {
            double t1 = w;
            if (!separation(Q[0], D[0], Q[1], D[1], R, t1, X[0], X[1], &f1))
                return 0;
            if (f1 <= w) {
                double c[3];
                cross(D[0], D[1], c);
                const double s = std::sqrt(dot(c, c));
                if (s < 0.017)
                    return 0;
                t1 = w / s;
                if (!separation(Q[0], D[0], Q[1], D[1], R, t1, X[0], X[1], &f1) || f1 <= w)
                    return 0;
            }
            found = std::fabs(f1 - w) < tol;
            double tb = t1, fb = f1;
            for (int step = 0; !found && step < 20; ++step) {
                const double t = (w - fa) * (tb - ta) / (fb - fa) + ta;
                double f;
                if (!std::isfinite(t) || !separation(Q[0], D[0], Q[1], D[1], R, t, X[0], X[1], &f))
                    return 0;
                if ((f < w) == (fa < w)) {
                    ta = t;
                    fa = f;
                } else {
                    tb = t;
                    fb = f;
                }
                found = std::fabs(f - w) < tol;
            }
            if (!found)
                return 0;
        }
        for (int i = 0; i < 2; ++i) {
            double duv[2];
            if (!lsq_step(X[i], P[i], Su[i], Sv[i], duv))
                return 0;
            for (int k = 0; k < 3; ++k)
                H[i][k] = P[i][k];
            ks_set_duv(uv[i], duv, nullptr, srf[i]);
            if (!eval_signed(srf[i], sg[i], uv[i], P[i], Su[i], Sv[i], Nn[i]))
                return 0;
        }
        const double e0[3] = {P[0][0] - R[0], P[0][1] - R[1], P[0][2] - R[2]};
        const double e1[3] = {P[1][0] - R[0], P[1][1] - R[1], P[1][2] - R[2]};
        converged = std::fabs(dot(e0, N)) < tol && std::fabs(dot(e1, N)) < tol &&
                    std::fabs(msf::dist3(P[0], P[1]) - w) < tol &&
                    msf::dist3(P[0], H[0]) < tol && msf::dist3(P[1], H[1]) < tol;
    }
    return converged ? kPasses : 0;
}

bool section_args(const double R[3], const double T[3], ks_surface *srf0, ks_surface *srf1,
                  as_msf_xsection *x, double N[3])
{
    if (!R || !T || !srf0 || !srf1 || !x || x->deg < 1 || x->deg > 7 || !finite3(R) ||
        !finite3(T) || !std::isfinite(x->uv0[0] + x->uv0[1] + x->uv1[0] + x->uv1[1]))
        return false;
    return ks_V_unit_eps(T, N, 3, KS_tol_mach10) == 1;
}

} // namespace

extern "C" int as_msf_x_sspl_off_it(ks_srfd *A, ks_srfd *B, int s0, int s1, double r,
                                    const double R[3], const double N[3], double X[3], double tol)
{
    if (!A || !B || !A->srf || !B->srf || !A->uv || !B->uv || !R || !N || !X ||
        !std::isfinite(r) || !std::isfinite(tol) || !finite3(R) || !finite3(N) ||
        !std::isfinite(A->uv[0] + A->uv[1] + B->uv[0] + B->uv[1]))
        return 0;
    const double d0 = (s0 < 0 ? -1.0 : 1.0) * r, d1 = (s1 < 0 ? -1.0 : 1.0) * r;
    const double tol2 = tol * tol;
    for (int pass = 1; pass <= kPasses; ++pass) {
        double O0[3], A0[3], B0[3], O1[3], A1[3], B1[3];
        if (!offset_eval(A->srf, d0, A->uv, O0, A0, B0) || !offset_eval(B->srf, d1, B->uv, O1, A1, B1))
            return 0;
        double c[3], M0[3], M1[3], d[3], e[3];
        cross(A0, B0, c);
        if (!ks_V_unit_eps(c, M0, 3, KS_tol_mach10))
            return 0;
        cross(A1, B1, c);
        if (!ks_V_unit_eps(c, M1, 3, KS_tol_mach10))
            return 0;
        cross(M1, M0, c);
        if (!ks_V_unit_eps(c, d, 3, KS_tol_mach10))
            return 0;
        cross(d, M0, c);
        if (!ks_V_unit_eps(c, e, 3, KS_tol_mach10))
            return 0;
        // A point L of the common line of the two offset tangent planes.
        const double o = dot(e, M1);
        if (std::fabs(o) < KS_tol_machsqrt)
            return -1;
        const double D01[3] = {O1[0] - O0[0], O1[1] - O0[1], O1[2] - O0[2]};
        const double g = dot(D01, M1) / o;
        const double L[3] = {O0[0] + g * e[0], O0[1] + g * e[1], O0[2] + g * e[2]};
        // Where that line crosses the plane.
        const double wn = dot(d, N);
        if (std::fabs(wn) < KS_tol_machsqrt)
            return -2;
        const double RL[3] = {R[0] - L[0], R[1] - L[1], R[2] - L[2]};
        const double h = dot(RL, N) / wn;
        for (int k = 0; k < 3; ++k)
            X[k] = L[k] + h * d[k];
        double duv0[2], duv1[2];
        if (!ks_tanpl_duv(X, O0, A0, B0, duv0) || !ks_tanpl_duv(X, O1, A1, B1, duv1))
            return -3;
        ks_set_duv(A->uv, duv0, static_cast<const ks_mmbox *>(A->aux), A->srf);
        ks_set_duv(B->uv, duv1, static_cast<const ks_mmbox *>(B->aux), B->srf);
        const double e0[3] = {X[0] - O0[0], X[1] - O0[1], X[2] - O0[2]};
        const double e1[3] = {X[0] - O1[0], X[1] - O1[1], X[2] - O1[2]};
        if (dot(e0, e0) < tol2 && dot(e1, e1) < tol2)
            return pass;
    }
    return 0;
}

extern "C" int as_msf_osrf_osrf_pl(double r, const double R[3], const double T[3], ks_surface *srf0,
                                   int s0, ks_surface *srf1, int s1, as_msf_xsection *x)
{
    double N[3];
    if (!std::isfinite(r) || !section_args(R, T, srf0, srf1, x, N))
        return -1;
    Record A(srf0, x->uv0), B(srf1, x->uv1);
    double X[3];
    const int n = as_msf_x_sspl_off_it(&A.d, &B.d, s0, s1, r, R, N, X, KS_tol_dist * 0.1);
    if (n <= 0)
        return n;
    double P0[3], P1[3], M0[3], M1[3];
    if (!point_normal_signed(srf0, s0, x->uv0, P0, M0) ||
        !point_normal_signed(srf1, s1, x->uv1, P1, M1))
        return -1;
    // The contact normals must span a plane close to the section plane.
    double c[3], m[3];
    cross(M1, M0, c);
    if (ks_V_unit_eps(c, m, 3, KS_tol_mach10)) {
        const double sg = (s0 < 0) != (s1 < 0) ? -1.0 : 1.0;
        if (sg * dot(m, N) < 0.707)
            return 0;
    }
    const int last = 3 * x->deg;
    for (int k = 0; k < 3; ++k) {
        x->aux[k] = X[k];
        x->ctrl[k] = P0[k];
        x->ctrl[last + k] = P1[k];
    }
    return n;
}

int msf_width_srf_srf_pl(double w, const double R[3], const double T[3], ks_surface *srf0, int s0,
                         ks_surface *srf1, int s1, as_msf_xsection *x)
{
    double N[3];
    if (!std::isfinite(w) || !section_args(R, T, srf0, srf1, x, N))
        return -1;
    const int n = width_it(srf0, s0, x->uv0, srf1, s1, x->uv1, w, R, N, KS_tol_dist * 0.1);
    if (n <= 0)
        return n;
    double P0[3], P1[3];
    if (ks_eval2_0(x->uv0[0], x->uv0[1], as_ob(srf0), P0) < 0 ||
        ks_eval2_0(x->uv1[0], x->uv1[1], as_ob(srf1), P1) < 0)
        return -1;
    const int last = 3 * x->deg;
    for (int k = 0; k < 3; ++k) {
        x->aux[k] = N[k];
        x->ctrl[k] = P0[k];
        x->ctrl[last + k] = P1[k];
    }
    return n;
}

int msf_point_normal_q1(ks_surface *srf, const double uv[2], double P[3], double N[3])
{
    if (!srf || !uv || !P || !N)
        return -1;
    return point_normal_q1(srf, uv, P, N);
}
