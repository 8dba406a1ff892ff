// A fillet continued across its side-1 edge by a circular arc.  At sampled
// rail parameters the circle that leaves the side-0 edge tangent to the
// surface and passes through the plane of the side-1 edge's section is cut
// at the side-1 edge's angle plus the extra angle; the sections are fitted
// as a tube whose arc is that section.
#include "multi_fillet/ends/arc_continued_fillet.h"

#include <cmath>

#include "curve/records/curve_records.h"
#include "curve/forms/degree_elevation.h"
#include "curve/procedural/iso_curve.h"
#include "curve/conics/lines_circles.h"
#include "mapping/closest/curve_closest_point_map.h"
#include "multi_fillet/common/fillet_laws.h"
#include "multi_fillet/common/fillet_laws_internal.h"
#include "multi_fillet/fitting/fillet_surface_fit.h"
#include "multi_fillet/rails/free_rails.h"
#include "multi_fillet/common/msf_vectors_internal.h"
#include "multi_fillet/tubes/tube_rail_wall_data.h"
#include "numerics/linear_solvers.h"
#include "numerics/vector.h"
#include "core/tolerance.h"
#include "object/list/curve_surface_lists.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/spline/spline_record.h"
#include "object/surface/surface_record.h"

namespace {

using msf::as_ob;
using msf::cross;
using msf::dot;

using msf::finite3;

using msf::unit3;

// The Bernstein polynomial B(i, n) at x (de Casteljau on the i-th unit
// vector), or with deriv its derivative n (B(i-1, n-1) - B(i, n-1)).
double bernstein(bool deriv, int n, int i, double x)
{
    if (deriv) {
        if (n < 1)
            return 0.0;
        return n * (bernstein(false, n - 1, i - 1, x) - bernstein(false, n - 1, i, x));
    }
    if (i < 0 || i > n || n > 7)
        return 0.0;
    double b[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    b[i] = 1.0;
    for (int r = 1; r <= n; ++r)
        for (int j = 0; j <= n - r; ++j)
            b[j] = (1.0 - x) * b[j] + x * b[j + 1];
    return b[0];
}

// The control points of a one-span spline of up to 8 points into P.
bool spline_points(const ks_spline *bs, double *P)
{
    int i = 0;
    for (const ks_cnode *c = bs->node0; c && c->Pw && i <= bs->m; c = c->next, ++i)
        for (int k = 0; k < 3; ++k)
            P[3 * i + k] = c->Pw[k];
    return i == bs->m + 1;
}

void write_points(ks_spline *bs, const double *P)
{
    int i = 0;
    for (ks_cnode *c = bs->node0; c && c->Pw && i <= bs->m; c = c->next, ++i)
        for (int k = 0; k < 3; ++k)
            c->Pw[k] = P[3 * i + k];
    ks_boxdel(as_ob(bs));
}

// The arc section of S at u: control points (n + 1 of them) and centre M;
// circ is the working spline, built on first use.  false: no section.
bool arc_section(ks_surface *S, double u, double v0, double v1, double extra, int n,
                 ks_spline **circ, double *ctrl, double M[3])
{
    double P0[3], Su[3], Sv[3], Suu[3], Suv[3], Svv[3], P1[3], Sv1[3], T[3], N0[3], W[3];
    if (ks_eval2_2(u, v0, as_ob(S), P0, Su, Sv, Suu, Suv, Svv) < 0 ||
        ks_eval2_1(u, v1, as_ob(S), P1, T, Sv1) < 0)
        return false;
    cross(Su, Sv, W);
    double e0[3], e1[3];
    if (!unit3(W, N0) || !unit3(Sv, e0) || !unit3(Sv1, e1))
        return false;
    const double l = dot(N0, e1);
    if (!(std::fabs(l) >= KS_tol_mach10))
        return false;
    double d[3];
    for (int k = 0; k < 3; ++k)
        d[k] = P1[k] - P0[k];
    const double s = dot(d, e1) / l;
    double A[3], B[3], m[3];
    for (int k = 0; k < 3; ++k) {
        M[k] = P0[k] + s * N0[k];
        A[k] = P0[k] - M[k];
        B[k] = P1[k] - M[k];
    }
    const double r = std::sqrt(dot(A, A)), rb = std::sqrt(dot(B, B));
    if (!(r >= KS_tol_mach10) || !(rb >= KS_tol_mach10) || !finite3(M) || !unit3(A, m))
        return false;
    if (as_msf_bs_1span_full_circ(n, M, m, e0, r, circ) != 0)
        return false;

    // The end of the arc: the side-1 edge's angle about M, and the extra.
    double c = dot(B, m) / rb;
    c = c > 1.0 ? 1.0 : c < -1.0 ? -1.0 : c;
    const double phi = std::acos(c) + extra;
    double Q[3];
    for (int k = 0; k < 3; ++k)
        Q[k] = M[k] + r * std::cos(phi) * m[k] + r * std::sin(phi) * e0[k];
    double w = 0.0;
    if (rma_clspt_crv(as_ob(*circ), Q, 0, &w) != 0 || !(w > KS_tol_knot) || !(w <= 1.0))
        return false;
    ks_Bez01_spl_l(*circ, w);
    ks_boxdel(as_ob(*circ));
    if (!spline_points(*circ, ctrl))
        return false;

    if (n == 7) {
        // Bend the start to the surface's curvature across the edge while
        // the arc keeps its point and tangent where it passes the side-1
        // edge.
        double w1 = 0.0, A1[3], D1[3];
        if (rma_clspt_crv(as_ob(*circ), P1, 0, &w1) != 0 ||
            ks_eval1_1(w1, as_ob(*circ), A1, D1) < 0)
            return false;
        double G[3];
        for (int k = 0; k < 3; ++k)
            G[k] = ctrl[6 + k] - P0[k];
        if (dot(G, N0) < 0.0)
            for (int k = 0; k < 3; ++k)
                N0[k] = -N0[k];
        double X[3];
        cross(Sv, Svv, X);
        const double sv = std::sqrt(dot(Sv, Sv));
        double kappa = std::sqrt(dot(X, X)) / (sv * sv * sv);
        if (dot(Svv, N0) < 0.0)
            kappa = -kappa;
        if (!std::isfinite(kappa))
            return false;
        as_msf_set_Bez_P2(7, N0, ctrl, ctrl + 3, ctrl + 6, kappa);
        double b[8], db[8];
        for (int i = 0; i <= 7; ++i) {
            b[i] = bernstein(false, 7, i, w1);
            db[i] = bernstein(true, 7, i, w1);
        }
        for (int k = 0; k < 3; ++k) {
            double f = A1[k], g = D1[k];
            for (int i = 0; i <= 7; ++i)
                if (i != 3 && i != 4) {
                    f -= ctrl[3 * i + k] * b[i];
                    g -= ctrl[3 * i + k] * db[i];
                }
            double x[2];
            if (ks_slv_2x2(x, b[3], b[4], f, db[3], db[4], g) == 0)
                return false;
            ctrl[9 + k] = x[0];
            ctrl[12 + k] = x[1];
        }
        write_points(*circ, ctrl);
    }
    for (int i = 0; i < 3 * (n + 1); ++i)
        if (!std::isfinite(ctrl[i]))
            return false;
    return true;
}

// The one-rail tube header that fits the arcs of S: S its only side-0
// member, a straight free rail along S's v-min edge.  Null on failure.
as_msf_header *arc_header(ks_surface *S, const double dom[4], int n, double angle,
                          double dist_tol, double angle_tol)
{
    const double params[2] = {-0.5, 0.5};
    as_msf_header *h = as_msf_header_bld(1, dist_tol, angle_tol, 0, params, 0);
    if (!h)
        return nullptr;
    h->rail_kind = 1;
    h->radius = 1.0;
    const double a[2] = {dom[0], dom[1]}, b[2] = {dom[2], dom[1]};
    ks_curve *pc = nullptr;
    bool ok = as_msf_add_srf_to_multiSrf(h, as_ob(S), 0, 0, 0) == 0 &&
              as_msf_freeRail_init(h, 0, 0, 0, nullptr, 0, 0, 0, 0) == 0;
    if (ok) {
        ks_spline *line = ks_bs_line_t2pt(dom[0], dom[2], a, b, 2);
        pc = line ? ks_crv_bs(line) : nullptr;
        if (line && !pc)
            ks_db_bs(&line);
        ok = pc && as_msf_add_freeRail_piece(h, 0, 0, h->multiSrf[0]->head, pc) >= 0;
        if (ok)
            pc = nullptr;
    }
    if (pc) {
        ks_ob *o = as_ob(pc);
        ks_delete(&o);
    }
    if (ok) {
        h->freeRail->u0 = dom[0];
        h->freeRail->u1 = dom[2];
        ok = as_msf_update_tube_data(h, 0.0, 0.0, n, 1, 0.0, angle, 0, 0, 0.0, 0.0) >= 0 &&
             h->tube && h->tube->arc;
    }
    if (!ok)
        as_msf_header_dbl(&h);
    return h;
}

// Sections of h along S; 0, -1 when one fails, -10 when stopped.
int arc_sections(as_msf_header *h, ks_surface *S, const double dom[4], int n, double extra)
{
    ks_spline *iso = ks_bs_srf_v(dom[1], S, nullptr);
    if (!iso)
        return -1;
    const int H = msf::srf_section_count(S, S->mu);
    const double step = (dom[2] - dom[0]) / H;
    ks_spline *circ = nullptr;
    as_msf_xsection *last = nullptr;
    int result = 0;
    double ctrl[24], M[3];
    const auto add = [&](double u) {
        if (as_msf_check_abort())
            return -10;
        for (double &c : ctrl)
            c = 0.0;
        if (!arc_section(S, u, dom[1], dom[3], extra, n, &circ, ctrl, M))
            return -1;
        const double uv0[2] = {u, dom[1]}, uv1[2] = {-1.0, -1.0};
        as_msf_xsection *x =
            as_msf_new_xsection(u, -1.0, n, h->multiSrf[0]->head, nullptr, uv0, uv1, M, ctrl);
        if (!x)
            return -1;
        if (!as_msf_add_xsection(h, x, last)) {
            as_msf_xsection_dbl(&x);
            return -1;
        }
        last = x;
        return 0;
    };
    ks_cnode *nd = iso->node0;
    for (int j = 0; j < iso->n && result == 0 && nd && nd->next; ++j, nd = nd->next) {
        const double ua = *nd->t, ub = *nd->next->t;
        if (!(ub > ua))
            continue; // a repeated knot
        const int steps = msf::span_step_count(nd, step);
        for (int i = 0; i < steps && result == 0; ++i)
            result = add(ua + (ub - ua) * i / steps);
    }
    if (result == 0)
        result = add(dom[2]);
    ks_db_bs(&circ);
    ks_db_bs(&iso);
    return result;
}

// The replacement of S, or null; *code -1 or -10 with null.
ks_surface *continued_surface(ks_surface *S, double angle, double dist_tol, double angle_tol,
                              int fit_iterations, int fit_max_spans, int *code)
{
    *code = -1;
    double dom[4];
    if (!S || ks_domain(as_ob(S), dom) != 0 || !(dom[2] > dom[0]) || !(dom[3] > dom[1]))
        return nullptr;
    const int n = S->mv == 3 ? 5 : 7;
    as_msf_header *h = arc_header(S, dom, n, angle, dist_tol, angle_tol);
    if (!h)
        return nullptr;
    const int r = arc_sections(h, S, dom, n, angle * M_PI / 180.0);
    if (r != 0) {
        *code = r;
        as_msf_header_dbl(&h);
        return nullptr;
    }
    if (as_msf_check_abort()) {
        *code = -10;
        as_msf_header_dbl(&h);
        return nullptr;
    }
    h->xsect_type = n == 5 ? 2 : 6;
    int at_limit = 0;
    ks_surface *out = nullptr;
    if (as_msf_fit_srf(h, 4, 1, 0.0, fit_iterations, fit_max_spans, S->mu, 1, 1, &at_limit) >= 0 &&
        h->filSrfs && h->filSrfs->srfs0 && h->filSrfs->srfs0->srf) {
        out = h->filSrfs->srfs0->srf;
        h->filSrfs->srfs0->srf = nullptr;
    }
    as_msf_header_dbl(&h);
    if (out)
        *code = 0;
    return out;
}

} // namespace

extern "C" int as_msf_xtd_fil_rail_by_arc(ks_srfs_list *srfs, double angle, double dist_tol,
                                          double angle_tol, int fit_iterations,
                                          int fit_max_spans)
{
    as_msf_check_abort_set_false();
    if (!srfs || !srfs->srfs0 || !std::isfinite(angle) || !std::isfinite(dist_tol) ||
        !std::isfinite(angle_tol))
        return -1;
    for (ks_srfs *cell = srfs->srfs0; cell; cell = cell->next) {
        int code = -1;
        ks_surface *made = continued_surface(cell->srf, angle, dist_tol, angle_tol,
                                             fit_iterations, fit_max_spans, &code);
        if (!made)
            return code;
        ks_db_srf(&cell->srf);
        cell->srf = made;
        ks_boxdel(as_ob(made));
        if (cell->next == srfs->srfs0)
            break;
    }
    return 0;
}
