// Sphere against plane, cylinder and sphere face pairs: circles cut into
// arcs between crossings, or whole circles inside both faces.
#include "boolean/closed_forms/sphere_pairs.h"

#include <cmath>

#include "boolean/closed_forms/closed_form_support_internal.h"
#include "boolean/closed_forms/crossing_order.h"
#include "boolean/closed_forms/crossing_tables.h"
#include "boolean/closed_forms/span_pcurve_fit.h"
#include "curve/editing/curve_edit.h"
#include "curve/records/curve_records.h"
#include "curve/conics/lines_circles.h"
#include "eval/curve_eval.h"
#include "eval/knot_insertion.h"
#include "numerics/vector.h"
#include "core/tolerance.h"
#include "object/point/point_list.h"
#include "query/point_on/point_inversion.h"
#include "surface/recognition/surface_properties.h"
#include "surface_intersect/analytic/analytic_pair_types.h"
#include "surface_intersect/analytic/circle_helpers.h"
#include "surface_intersect/curves/edge_spline_uv.h"
#include "topology/crossings/point_face_classification.h"

using namespace ks_cf;

namespace {

// A surface with the derivative records its surface-data record points at.
struct SideData {
    ks_surface *srf = nullptr;
    double uv[2] = {0.0, 0.0}, P[3] = {0.0, 0.0, 0.0}, Su[3] = {0.0, 0.0, 0.0},
           Sv[3] = {0.0, 0.0, 0.0}, N[3] = {0.0, 0.0, 0.0};
    ks_spoint S[3];
    ks_srfd sd;

    void init(ks_surface *s)
    {
        srf = s;
        ks_set_sp1(&S[0], &S[1], &S[2], P, Su, Sv);
        ks_set_srfdat(s, uv, P, Su, Sv, N, &S[0], nullptr, &sd);
        if (s->stype == KS_PLANE)
            ks_srfd_init_pl(&sd);
    }
};

// Kind of face B's surface.
enum class Other { plane, patch, cylinder, sphere };

// One circle of the intersection with its knot-line points.
struct Circle {
    double O[3];
    double N[3]; // the circle's axis as the classifier gives it
    double R;
    ks_cp_list *knots;
};

struct Builder {
    ks_fAfBxd *pair;
    double ftol;
    KS_TEDL **ringA, **ringB;
    int *err;
    SideData A, B;
    Other other;
};

// The p-curve of the arc on face B's surface when it is not a sphere;
// null without a flag when it cannot be made (the piece is skipped).
ks_curve *other_pcurve(Builder &b, ks_curve *arc, const ks_ffxd *X, const ks_ffxd *Y,
                       double *pe_tol)
{
    if (b.other == Other::plane) {
        *pe_tol = 0.0;
        ks_curve *pc = nullptr;
        ks_spline *bs = arc->bs0;
        do {
            ks_spline *p = ks_pebs_ebs_pl(bs, &b.B.sd, b.err);
            if (!p) {
                // The plane's own failure reports itself; a silent null is
                // refused memory.
                if (!*b.err)
                    *b.err = 1;
                ks_db_crv(&pc);
                return nullptr;
            }
            if (!pc) {
                pc = ks_crv_bs(p);
                if (!pc) {
                    ks_db_bs(&p);
                    *b.err = 1;
                    return nullptr;
                }
            } else {
                ks_crv_app_bs(pc, p);
            }
            bs = bs->next;
        } while (bs && bs != arc->bs0);
        pc->form = arc->form;
        return pc;
    }
    if (b.other == Other::patch) {
        *pe_tol = b.ftol;
        return ks_xff_ez_pe_fit(b.ftol, b.B.srf, &b.B.sd, arc, b.err);
    }
    // Cylinder: the uv line over the arc's domain between the crossings.
    *pe_tol = 0.0;
    if (!X || !Y || dist2d(X->uvB, Y->uvB) < KS_tol_dist)
        return nullptr;
    double t0, t1;
    crv_domain(arc, &t0, &t1);
    ks_curve *pc = ks_crv_line_t2pt(t0, t1, X->uvB, Y->uvB, 2);
    if (!pc)
        *b.err = 1;
    return pc;
}

// One piece: the arc from S sweeping `sweep` about n, from crossing X to
// crossing Y (both null for a whole circle), handed to the rings with the
// given codes.  false when a failure ends the builder (*err set).
bool build_piece(Builder &b, const Circle &c, const double *n, const double *S, double sweep,
                 ks_ffxd *X, ks_ffxd *Y, int exactA, int exactB, int V_id0, int V_id1,
                 int ff_tan0, int ff_tan1, int lhsA, int rhsA, int lhsB, int rhsB)
{
    ks_curve *arc = ks_cir_kn_at_pts(c.O, n, c.R, S, sweep, c.knots);
    if (!arc) {
        // A circle of workable size that still gives no arc ran out of
        // memory; anything else has no piece.
        if (c.R >= KS_tol_dist && sweep * c.R >= 2.0 * KS_tol_dist) {
            double d[3];
            sub3(S, c.O, d);
            double along = dot3(d, n);
            double off[3] = {d[0] - along * n[0], d[1] - along * n[1], d[2] - along * n[2]};
            if (len3(off) >= KS_tol_dist)
                *b.err = 1;
        }
        return *b.err == 0;
    }
    const bool have_ends = X && Y;
    ks_curve *pA = ks_xff_pe_cirsph(X, Y, 0, b.ftol, b.A.srf, &b.A.sd, arc, exactA, b.err);
    if (*b.err || !pA) {
        ks_db_crv(&pA);
        ks_db_crv(&arc);
        return *b.err == 0;
    }
    const double pe_tolA = exactA && have_ends ? 0.0 : b.ftol;
    double pe_tolB = b.ftol;
    ks_curve *pB = nullptr;
    if (b.other == Other::sphere) {
        pB = ks_xff_pe_cirsph(X, Y, 1, b.ftol, b.B.srf, &b.B.sd, arc, exactB, b.err);
        pe_tolB = exactB && have_ends ? 0.0 : b.ftol;
    } else {
        pB = other_pcurve(b, arc, X, Y, &pe_tolB);
    }
    if (*b.err || !pB) {
        ks_db_crv(&pB);
        ks_db_crv(&pA);
        ks_db_crv(&arc);
        return *b.err == 0;
    }
    ks_tedge *teA = nullptr, *teB = nullptr;
    if (!make_tedges(arc, pA, 0.0, pe_tolA, pB, 0.0, pe_tolB, 0, &teA, &teB) ||
        !append_tedl_pair(b.ringA, b.ringB, teA, teB, V_id0, V_id1, ff_tan0, ff_tan1, lhsA, rhsA,
                          lhsB, rhsB)) {
        *b.err = 1;
        return false;
    }
    return true;
}

// The turning normal: N when ((X.P - O) x X.D).N > 0, else -N.
void turning_normal(const ks_ffxd *X, const double *O, const double *N, double *n)
{
    double d[3], c[3];
    sub3(X->P, O, d);
    cross3(d, X->D, c);
    const double s = dot3(c, N) > 0.0 ? 1.0 : -1.0;
    for (int i = 0; i < 3; ++i)
        n[i] = s * N[i];
}

// The pieces from every start crossing on circle c to its partner.  The
// circle is chosen per crossing by pick (null: always c) and the turning
// normal per crossing when n_fixed is null.  false on failure.
struct PieceCodes {
    int lhsA, rhsA, lhsB, rhsB;
};

// Pieces of the arcs between start crossings on the circle and their
// partners.  exactA/exactB the circle's exactness on both sides.  false on
// failure.
bool crossing_piece(Builder &b, const Circle &c, const double *n, ks_ffxd *X, int exactA,
                    int exactB, const PieceCodes &pc, bool *stop)
{
    double f[3];
    sub3(X->P, c.O, f);
    const double l = len3(f);
    if (!(l >= KS_tol_dist)) {
        *stop = true;
        return true;
    }
    for (double &x : f)
        x /= l;
    double g[3];
    cross3(n, f, g);
    const double tol = ks_ffxd_dtol(X);
    double ang = 0.0;
    if (!ks_q_ffxd_on_cpl(X, c.O, f, g, n, tol, KS_tol_ortho, &ang))
        return true;
    double a = 0.0;
    ks_ffxd *Y = ks_xff_f_end_cpl(X, c.O, f, g, n, tol, KS_tol_ortho, b.pair, &a);
    if (!Y)
        return true;
    return build_piece(b, c, n, X->P, a, X, Y, exactA, exactB, X->V_id0, Y->V_id0, X->dir1,
                       Y->dir1, pc.lhsA, pc.rhsA, pc.lhsB, pc.rhsB);
}

// The knot-line points of the circle on srf, appended to its list.
bool add_knots(ks_surface *srf, const Circle &c, int *err)
{
    ks_x_cirsrf_knpl(srf, c.O, c.N, c.R, KS_tol_machsqrt, c.knots, err);
    return *err == 0;
}

// Inverts S on face B's surface and classifies it in face B: 1 inside.
int inside_other(Builder &b, const double *S, int *err)
{
    double Q[3] = {S[0], S[1], S[2]};
    double uv[2] = {0.0, 0.0};
    int on = 0;
    switch (b.other) {
    case Other::plane:
        on = ks_pnt_on_pln(b.B.srf, Q, &uv[0], &uv[1], KS_tol_dist, err);
        break;
    case Other::patch:
        on = ks_pnt_on_plq(b.B.srf, Q, &uv[0], &uv[1], KS_tol_dist);
        break;
    case Other::sphere:
        on = ks_pnt_on_sph(b.B.srf, Q, &uv[0], &uv[1], KS_tol_dist, err);
        break;
    case Other::cylinder:
        return 0;
    }
    if (*err || !on)
        return 0;
    int code = 0, flag = 0;
    ks_act_pt_face(b.pair->fB, uv, KS_tol_dist, &code, nullptr, nullptr, nullptr, nullptr,
                   nullptr, &flag);
    return code > 1 ? 1 : 0;
}

// The whole circle of a pair without crossings when a point of it lies
// inside both faces.  n the circle's turning normal.
bool whole_circle(Builder &b, const Circle &c, const double *n, int exactA, int exactB,
                  int *V_count)
{
    double U[3], W1[3], W2[3];
    ks_V_basis_3d(n, U, W1, W2);
    double S[3];
    for (int i = 0; i < 3; ++i)
        S[i] = c.O[i] + c.R * W1[i];
    double Q[3] = {S[0], S[1], S[2]}, uv[2] = {0.0, 0.0};
    const int onA = ks_pnt_on_sph(b.A.srf, Q, &uv[0], &uv[1], KS_tol_dist, b.err);
    if (*b.err)
        return false;
    if (!onA)
        return true;
    int code = 0, flag = 0;
    ks_act_pt_face(b.pair->fA, uv, KS_tol_dist, &code, nullptr, nullptr, nullptr, nullptr,
                   nullptr, &flag);
    if (code <= 1)
        return true;
    const int inB = inside_other(b, S, b.err);
    if (*b.err)
        return false;
    if (!inB)
        return true;
    const int id = ++*V_count;
    return build_piece(b, c, n, S, kTwoPi, nullptr, nullptr, exactA, exactB, id, id, 0, 0, 1, -1,
                       1, -1);
}

bool rings_ok(KS_TEDL **ringA, KS_TEDL **ringB)
{
    return ringA && ringB;
}

void empty_rings(KS_TEDL **ringA, KS_TEDL **ringB)
{
    ks_db_tedl(ringA);
    *ringA = nullptr;
    ks_db_tedl(ringB);
    *ringB = nullptr;
}

int face_type(ks_face *f)
{
    return f && f->srf ? ks_get_srf_type(f->srf) : 0;
}

// Sphere/plane and sphere/sphere after the circle is known.
void one_circle(Builder &b, Circle &c, int exactA, int exactB, const double *whole_n,
                int *V_count)
{
    if (b.pair->ffxd) {
        double n[3];
        turning_normal(b.pair->ffxd, c.O, c.N, n);
        const PieceCodes pc = {1, -1, -1, 1};
        ks_ffxd *h = b.pair->ffxd, *X = h;
        bool stop = false;
        do {
            if (X->dir0 < 0) {
                if (!crossing_piece(b, c, n, X, exactA, exactB, pc, &stop) || stop)
                    break;
            }
            X = X->next;
        } while (X && X != h);
        return;
    }
    whole_circle(b, c, whole_n, exactA, exactB, V_count);
}

// Opening shared by the sphere builders: the rings emptied, the pair
// checked.  True when face A is a sphere, face B of type typeB1 or typeB2,
// and the crossings and ftol finite; a bad ring or a non-finite value sets
// *err.
bool open_sphere_pair(const int *V_count, const ks_fAfBxd *pair, double ftol,
                      KS_TEDL **ringA, KS_TEDL **ringB, int *err, int typeB1,
                      int typeB2)
{
    *err = 0;
    if (!rings_ok(ringA, ringB)) {
        *err = 1;
        return false;
    }
    empty_rings(ringA, ringB);
    if (!pair || !pair->fA || !pair->fB || !V_count)
        return false;
    const int tb = face_type(pair->fB);
    if (face_type(pair->fA) != KS_SPHERE || (tb != typeB1 && tb != typeB2))
        return false;
    long count = 0;
    if (!std::isfinite(ftol) || !crossings_finite(pair, &count)) {
        *err = 1;
        return false;
    }
    return true;
}

} // namespace

extern "C" {

ks_curve *ks_xff_pe_cirsph(ks_ffxd *X, ks_ffxd *Y, int side, double ftol, ks_surface *srf,
                           ks_srfd *srfdat, ks_curve *arc, int exact, int *err)
{
    int local = 0;
    if (!err)
        err = &local;
    if (!srf || !arc || !arc->bs0 || !std::isfinite(ftol)) {
        *err = 1;
        return nullptr;
    }
    if (!exact || !X || !Y)
        return ks_xff_ez_pe_fit(ftol, srf, srfdat, arc, err);
    const double *uv0 = side == 0 ? X->uvA : X->uvB;
    const double *uv1 = side == 0 ? Y->uvA : Y->uvB;
    const double *d0 = side == 0 ? X->duvA : X->duvB;
    if (dist2d(uv0, uv1) < KS_tol_dist)
        return nullptr;
    double t0, t1;
    crv_domain(arc, &t0, &t1);
    ks_curve *line = ks_crv_line_t2pt(t0, t1, uv0, uv1, 2);
    if (!line) {
        *err = 1;
        return nullptr;
    }
    ks_spline *bs = arc->bs0;
    if (bs->n <= 1)
        return line;
    // Follow the arc's angle parametrisation at each interior knot: the
    // line's varying coordinate there is the inverted one.
    const int k = std::fabs(d0[1]) > std::fabs(d0[0]) ? 1 : 0;
    double last = *bs->node0->t;
    for (ks_cnode *c = bs->node0->next; c && c != bs->noden; c = c->next) {
        const double t = *c->t;
        if (!(t > last + KS_tol_knot) || !(t < *bs->noden->t - KS_tol_knot))
            continue;
        last = t;
        double P[3], u = 0.0, v = 0.0;
        if (ks_eval_bs_0(t, reinterpret_cast<ks_ob *>(bs), P) < 0) {
            *err = 1;
            ks_db_crv(&line);
            return nullptr;
        }
        const int on = ks_pnt_on_sph(srf, P, &u, &v, KS_tol_dist, err);
        if (*err) {
            ks_db_crv(&line);
            return nullptr;
        }
        if (!on)
            continue;
        if (ks_bs_add_kn(t, 1, line->bs0) < 1) {
            // The line has no interior knot near t, so only refused memory
            // keeps it from going in.
            *err = 1;
            ks_db_crv(&line);
            return nullptr;
        }
        for (ks_cnode *m = line->bs0->node0; m; m = m->next)
            if (m->Pw && std::fabs(*m->t - t) <= KS_tol_knot) {
                m->Pw[k] = k == 0 ? u : v;
                break;
            }
    }
    if (line->bs0->box)
        ks_set_box_crv(line);
    return line;
}

void ks_te_sph_pln(int *V_count, ks_fAfBxd *pair, double ftol, KS_TEDL **ringA,
                   KS_TEDL **ringB, int *err)
{
    int local = 0;
    if (!err)
        err = &local;
    if (!open_sphere_pair(V_count, pair, ftol, ringA, ringB, err, KS_PLANE, KS_PLNQUAD))
        return;
    const auto *sp = static_cast<const ks_pro_sph *>(ks_get_srf_pro(pair->fA->srf, err));
    if (*err || !sp)
        return;
    const auto *pl = static_cast<const ks_pro_pln *>(ks_get_srf_pro(pair->fB->srf, err));
    if (*err || !pl)
        return;
    Circle c{};
    const int code = ks_xss_plsp_typ(pl, sp, KS_tol_dist, c.O, &c.R);
    if (code < 1 || code > 3)
        return;
    for (int i = 0; i < 3; ++i)
        c.N[i] = pl->N[i];
    c.knots = ks_bld_cpl(nullptr, nullptr, 0, 4);
    if (!c.knots) {
        *err = 1;
        return;
    }
    Builder b{pair, ftol, ringA, ringB, err, {}, {}, Other::plane};
    b.other = pair->fB->srf->stype == KS_PLANE ? Other::plane : Other::patch;
    b.A.init(pair->fA->srf);
    b.B.init(pair->fB->srf);
    if (add_knots(pair->fA->srf, c, err)) {
        const int exactA = code >= 2;
        double n[3];
        const bool same = (pair->fA->flipnorm != 0) == (pair->fB->flipnorm != 0);
        const double s = same == (sp->orient == 1) ? 1.0 : -1.0;
        for (int i = 0; i < 3; ++i)
            n[i] = s * c.N[i];
        one_circle(b, c, exactA, 0, n, V_count);
    }
    ks_db_cpl(&c.knots);
}

void ks_te_sph_sph(int *V_count, ks_fAfBxd *pair, double ftol, KS_TEDL **ringA,
                   KS_TEDL **ringB, int *err)
{
    int local = 0;
    if (!err)
        err = &local;
    if (!open_sphere_pair(V_count, pair, ftol, ringA, ringB, err, KS_SPHERE, KS_SPHERE))
        return;
    const auto *sa = static_cast<const ks_pro_sph *>(ks_get_srf_pro(pair->fA->srf, err));
    if (*err || !sa)
        return;
    const auto *sb = static_cast<const ks_pro_sph *>(ks_get_srf_pro(pair->fB->srf, err));
    if (*err || !sb)
        return;
    Circle c{};
    double gap = 0.0;
    int tA = 1, tB = 1;
    if (ks_xss_spsp_typ(sa, sb, KS_tol_dist, &gap, c.O, c.N, &c.R, &tA, &tB) != 5)
        return;
    c.knots = ks_bld_cpl(nullptr, nullptr, 0, 4);
    if (!c.knots) {
        *err = 1;
        return;
    }
    Builder b{pair, ftol, ringA, ringB, err, {}, {}, Other::sphere};
    b.A.init(pair->fA->srf);
    b.B.init(pair->fB->srf);
    if (add_knots(pair->fA->srf, c, err) && add_knots(pair->fB->srf, c, err)) {
        double n[3];
        const bool same = (pair->fA->flipnorm != 0) == (pair->fB->flipnorm != 0);
        for (int i = 0; i < 3; ++i)
            n[i] = same ? c.N[i] : -c.N[i];
        one_circle(b, c, tA > 1, tB > 1, n, V_count);
    }
    ks_db_cpl(&c.knots);
}

int ks_te_sph_cyl(ks_fAfBxd *pair, double ftol, KS_TEDL **ringA, KS_TEDL **ringB, int *err)
{
    int local = 0;
    if (!err)
        err = &local;
    *err = 0;
    if (!rings_ok(ringA, ringB) || !pair || !pair->fA || !pair->fB)
        return 0;
    if (face_type(pair->fA) != KS_SPHERE || face_type(pair->fB) != KS_CYLINDER)
        return 0;
    long count = 0;
    if (!std::isfinite(ftol) || !crossings_finite(pair, &count)) {
        *err = 1;
        return 0;
    }
    const auto *sp = static_cast<const ks_pro_sph *>(ks_get_srf_pro(pair->fA->srf, err));
    if (*err || !sp)
        return 0;
    const auto *cy = static_cast<const ks_pro_cyl *>(ks_get_srf_pro(pair->fB->srf, err));
    if (*err || !cy)
        return 0;
    Circle c[2]{};
    double X[3];
    const int code = ks_xss_cysp_typ(cy, sp, KS_tol_dist, c[0].O, c[1].O, X);
    if (code == 1)
        return 0;
    if (code < 3 || code > 7 || !pair->ffxd)
        return 1;
    const bool use0 = code == 3 || code == 4 || code == 5 || code == 7;
    const bool use1 = code == 6 || code == 7;
    for (auto &ci : c) {
        for (int i = 0; i < 3; ++i)
            ci.N[i] = cy->axis[i];
        ci.R = cy->radius;
    }
    Builder b{pair, ftol, ringA, ringB, err, {}, {}, Other::cylinder};
    b.A.init(pair->fA->srf);
    b.B.init(pair->fB->srf);
    bool ok = true;
    for (int k = 0; k < 2 && ok; ++k) {
        if (!(k == 0 ? use0 : use1))
            continue;
        c[k].knots = ks_bld_cpl(nullptr, nullptr, 0, 4);
        if (!c[k].knots) {
            *err = 1;
            ok = false;
            break;
        }
        ok = add_knots(pair->fA->srf, c[k], err) && add_knots(pair->fB->srf, c[k], err);
    }
    if (ok) {
        // Along a touching circle face A's codes tell on which side of the
        // cylinder the sphere lies; face B keeps the crossing codes.
        PieceCodes pc = {1, -1, -1, 1};
        if (code == 3 || code == 4) {
            const int v = (sp->orient == -1) == (pair->fA->flipnorm != 0) ? -2 : 2;
            pc.lhsA = pc.rhsA = v;
        }
        ks_ffxd *h = pair->ffxd, *Xc = h;
        do {
            if (Xc->dir0 < 0) {
                int k = code == 6 ? 1 : 0;
                if (code == 7) {
                    double d[3];
                    sub3(Xc->P, c[0].O, d);
                    const double d0 = std::fabs(dot3(d, c[0].N));
                    sub3(Xc->P, c[1].O, d);
                    const double d1 = std::fabs(dot3(d, c[1].N));
                    if (d0 >= KS_tol_dist && d1 >= KS_tol_dist)
                        break;
                    if (d0 < KS_tol_dist && d1 < KS_tol_dist)
                        k = d1 <= d0 ? 1 : 0;
                    else
                        k = d1 < KS_tol_dist ? 1 : 0;
                }
                double n[3];
                turning_normal(Xc, c[k].O, c[k].N, n);
                const int exactA = ks_circ_sph_typ(sp, c[k].O, n, KS_tol_dist, KS_tol_ortho) > 1;
                bool stop = false;
                if (!crossing_piece(b, c[k], n, Xc, exactA, 0, pc, &stop)) {
                    ok = false;
                    break;
                }
                if (stop)
                    break;
            }
            Xc = Xc->next;
        } while (Xc && Xc != h);
    }
    ks_db_cpl(&c[0].knots);
    ks_db_cpl(&c[1].knots);
    return *err ? 0 : 1;
}

} // extern "C"
