/*
 * Evaluates a trimming edge at a parameter t of its 3-D curve, taking the point and derivatives
 * from that curve, from a pedge mapped through a surface, or from a projection onto a surface.
 * ks_eval_te settles the mode, fills D in one branch of a switch, then produces the parameter
 * outputs that branch left open. The branches share one TeEval: its edge() must have succeeded
 * with the tangent wanted before match() runs, because match() reads the point and unit tangent
 * stored there. ks_x_sspl_itr is the step of mode 6 that brings both (u, v) pairs to one common
 * point.
 */
#include "query/iterations/tedge_evaluation.h"

#include <cmath>

#include "curve_intersect/curve_surface/face_tangency.h"
#include "eval/curve_eval.h"
#include "eval/derivative_algebra.h"
#include "eval/surface_eval.h"
#include "numerics/vector.h"
#include "core/tolerance.h"
#include "object/curve/curve_record.h"
#include "object/model/eval_records.h"
#include "object/model/layer_operations.h"
#include "query/derivatives/curve_on_surface_derivatives.h"
#include "query/surface_closest/surface_closest_point.h"
#include "surface_intersect/analytic/plane_crossings.h"
#include "object/topology/tedge_accessors.h"
#include "object/topology/tedge_queries.h"

namespace {

// Highest order the surface compositions deliver; orders above it are written
// as zero vectors.
constexpr int kMaxOrder = 4;

// A point chain of up to kMaxOrder + 2 cells over its own storage.
struct Chain {
    // Six cells hold orders 0 to 5, one above kMaxOrder, because the matching and projection modes
    // need the edge curve one order higher than the result they deliver.
    ks_cpoint cell[kMaxOrder + 2];
    double buf[kMaxOrder + 2][3];
    ks_cpoint *link(int order)
    {
        // Entries that an evaluation does not fill read as zero. The returned head points into
        // this object, so it must not outlive the Chain, and a second link() overwrites the first
        // result.
        for (auto &b : buf)
            b[0] = b[1] = b[2] = 0.0;
        return ks_set_cpn(cell, &buf[0][0], order, 3);
    }
};

// A derivative triangle of order kMaxOrder over its own storage.
struct Grid {
    // The division from bytes to doubles rounds down, and the extra element covers the remainder:
    // 100 bytes would give 12 + 1 doubles, which is 104 bytes.
    double buf[KS_SPTS_BUF_BYTES(KS_SPTS_CELLS(kMaxOrder)) / sizeof(double) + 1];
    ks_spoint *link() { return ks_init_spts4(buf); }
};

ks_surface *surface_of(const ks_tedge *te)
{
    ks_face *f = ks_face_of_te(te);
    return f ? f->srf : nullptr;
}

// The pedge parameter met at the edge parameter t when the two share their
// parametrisation: t itself, negated for a reversed edge.
double natural_pedge_t(const ks_tedge *te, double t) { return te->revedge ? -t : t; }

// Starting pedge parameter of te at edge parameter t.
double start_pedge_t(ks_tedge *te, double t)
{
    // The shared-parametrisation guess stands unless the layer operation reports 0 and a finite
    // value, so a usable start exists either way. A reversed edge at t = 2 starts from -2.
    double s = natural_pedge_t(te, t);
    double s1 = s;
    if (ks__layer_operations()->rma_pedge_t_at_edge_t(te, t, &s1, nullptr) == 0 &&
        std::isfinite(s1))
        s = s1;
    return s;
}

// Copies orders 0 to m of src into the first n + 1 cells of D and zeroes the rest, stopping early
// if D is shorter. With n = 3 and m = 2, cell 3 becomes zero. negate_odd serves a pedge read at
// -t: each differentiation of c(-t) brings out a factor -1, so only odd orders change sign.
void copy_out(ks_cpoint *D, int n, const ks_cpoint *src, int m, int negate_odd)
{
    int k = 0;
    for (ks_cpoint *c = D; c && k <= n; c = c->next, ++k) {
        if (k <= m && src) {
            const double sg = (negate_odd && (k & 1)) ? -1.0 : 1.0;
            for (int i = 0; i < 3; ++i)
                c->P[i] = sg * src->P[i];
            src = src->next;
        } else {
            c->P[0] = c->P[1] = c->P[2] = 0.0;
        }
    }
}

// The evaluation state of one call.
struct TeEval {
    ks_tedge *te;
    double t;
    ks_curve *E;
    Chain ech;          // edge curve at t
    ks_cpoint *E0 = nullptr;
    // A value of -1 means that ech holds nothing usable; otherwise requests up to this order are
    // answered without a new evaluation.
    int e_order = -1;   // order held in ech
    double T[3] = {0, 0, 0};
    bool have_T = false;

    // Evaluates the edge curve to order ord (at least 1 when the tangent is
    // wanted).  False (with *err = -1) on failure or a vanishing tangent.
    bool edge(int ord, bool tangent, int *err)
    {
        if (ord > kMaxOrder + 1)
            ord = kMaxOrder + 1;
        if (tangent && ord < 1)
            ord = 1;
        if (e_order < ord) {
            if (!E) {
                *err = -1;
                return false;
            }
            E0 = ech.link(ord);
            if (ks_eval_crv(t, ord, E, E0) < 0) {
                // link() has already wiped the earlier values, so the cached order must be dropped
                // along with the failed evaluation.
                e_order = -1;
                *err = -1;
                return false;
            }
            e_order = ord;
            have_T = false;
        }
        if (tangent && !have_T) {
            int e = 0;
            ks_V_unit(E0->next->P, T, 3, &e);
            *err = e ? -1 : 0;
            if (e)
                return false;
            have_T = true;
        }
        return true;
    }

    // Moves s to where the image of pe on srf crosses the normal plane of
    // the edge curve at t; uv receives its (u, v).
    void match(ks_surface *srf, ks_curve *pe, double *s, double uv[2])
    {
        // The pedge point at the incoming *s is the starting (u, v) for the plane iteration; if it
        // cannot be evaluated, uv keeps the caller's values as the start.
        double c[3] = {0, 0, 0};
        ks_cpoint c0 = {nullptr, nullptr, c};
        if (ks_eval_crv(*s, 0, pe, &c0) >= 0) {
            uv[0] = c[0];
            uv[1] = c[1];
        }
        double X[3];
        (void)ks_x_pecrv_pln_it(srf, pe, s, E0->P, T, uv, X, KS_tol_dist);
    }
};

// Derivatives 0 .. m of pe mapped through srf at the pedge parameter s.
bool compose_on_surface(ks_curve *pe, ks_surface *srf, double s, int m, ks_cpoint *out)
{
    // Works by the chain rule: pedge derivatives give u', v' and so on, and the surface partials
    // at the same (u, v) combine with them. At order 1, u' = 2 and v' = 0.5 with Su = (1,0,0) and
    // Sv = (0,1,0) give (2, 0.5, 0). m must not exceed kMaxOrder, the order Grid has room for.
    Chain uvc;
    ks_cpoint *uv0 = uvc.link(m);
    if (ks_eval_crv(s, m, pe, uv0) < 0)
        return false;
    Grid g;
    ks_spoint *S = g.link();
    if (ks_eval_srf(uv0->P[0], uv0->P[1], m, m, srf, S) < 0)
        return false;
    ks_D2_crv_srf(uv0, S, out, m, 3);
    return true;
}

} // namespace

extern "C" void ks_eval_te(double t, int n, ks_tedge *te, int mode, ks_cpoint *D, double *uv,
                           double *uv_twin, double *tp, double *tp_twin, int *status, int *err)
{
    int status_local = 0, err_local = 0;
    if (!status)
        status = &status_local;
    if (!err)
        err = &err_local;
    *status = 0;
    if (mode < -6 || mode > 6) {
        *status = 3;
        return;
    }
    if (!te || !std::isfinite(t)) {
        *err = -1;
        return;
    }
    // The default mode is negated to ask for matching, so a default of 2 runs as -2. The sign
    // matters only in cases 2 and 3; the other cases look at the absolute value alone.
    if (mode == 0) {
        const int dm = ks_def_tedge(te);
        if (dm < 1 || dm > 6) {
            *err = -1;
            return;
        }
        mode = -dm;
    }
    // Without a list of the caller's only the parameter outputs are made, at
    // order 0 on a one-cell list of our own.
    double own_P[3] = {0, 0, 0};
    ks_cpoint own_cell = {nullptr, nullptr, own_P};
    // Even without a caller's list a point is needed, because the (u, v) outputs at the end are
    // found by projecting D->P. Mode 6 later compares D with &own_cell to tell that no derivatives
    // were asked for.
    if (!D) {
        D = &own_cell;
        n = 0;
    }
    if (n < 0)
        n = 0;

    TeEval ev;
    ev.te = te;
    ev.t = t;
    ev.E = ks_edge_of_te(te);
    ks_tedge *tw = te->twin;
    ks_surface *srf = surface_of(te);
    ks_surface *srf_tw = tw ? surface_of(tw) : nullptr;
    // Each flag records that the chosen mode has already dealt with that output, which keeps the
    // code after the switch from replacing a matched value with one found another way.
    bool done_uv = false, done_uvt = false, done_tp = false, done_tpt = false;
    const int am = mode < 0 ? -mode : mode;

    switch (am) {
    case 1:
        if (!ev.E || ks_eval_crv(t, n, ev.E, D) < 0) {
            *err = -1;
            return;
        }
        break;
    case 2:
    case 3: {
        ks_tedge *side = am == 2 ? te : tw;
        ks_surface *ss = am == 2 ? srf : srf_tw;
        ks_curve *pe = side ? side->pedge : nullptr;
        if (!pe || !ss) {
            *err = -1;
            return;
        }
        double *uv_out = am == 2 ? uv : uv_twin;
        double *tp_out = am == 2 ? tp : tp_twin;
        Chain res;
        if (mode > 0) {
            // The pedge read at the edge parameter itself; a reversed edge
            // meets its pedge at -t, and its odd derivatives change sign.
            const int m = n < kMaxOrder ? n : kMaxOrder;
            ks_cpoint *r0 = res.link(m);
            const double s = natural_pedge_t(side, t);
            if (!compose_on_surface(pe, ss, s, m, r0)) {
                *err = -1;
                return;
            }
            copy_out(D, n, r0, m, side->revedge);
        } else {
            // The normal of the plane is the edge tangent, already a first derivative, so
            // differentiating the plane condition m times reaches order m + 1 of the edge curve: n
            // = 2 needs order 3.
            const int m = n < 2 ? n : 2;
            if (!ev.edge(m + 1, true, err))
                return;
            double s = start_pedge_t(side, t), puv[2] = {0, 0};
            ev.match(ss, pe, &s, puv);
            ks_cpoint *r0 = res.link(m);
            if (!compose_on_surface(pe, ss, s, m, r0)) {
                *err = -1;
                return;
            }
            Chain o;
            ks_cpoint *o0 = o.link(m);
            int e = 0;
            // r0 holds derivatives by the pedge parameter s, and o0 receives them by t. With r on
            // the edge curve, E' = (1,0,0) and r' = (2,0,0), ds/dt is 1/2 and the new first
            // derivative is (1,0,0). The change of parameter breaks down when r' lies in the
            // normal plane.
            ks_D_cv_prj_cv(r0, ev.E0, o0, m, 3, 1, &e);
            if (e) {
                *status = 1;
                // Only the point is known: the surface point.
                for (int i = 0; i < 3; ++i)
                    o0->P[i] = r0->P[i];
                copy_out(D, n, o0, 0, 0);
            } else {
                copy_out(D, n, o0, m, 0);
            }
            if (tp_out) {
                *tp_out = s;
                (am == 2 ? done_tp : done_tpt) = true;
            }
            // The pair is read from the pedge at the matched s, so it belongs to the same pedge
            // point as the parameter written to tp_out.
            if (uv_out) {
                double c[3] = {0, 0, 0};
                ks_cpoint c0 = {nullptr, nullptr, c};
                if (ks_eval_crv(s, 0, pe, &c0) >= 0) {
                    uv_out[0] = c[0];
                    uv_out[1] = c[1];
                }
                (am == 2 ? done_uv : done_uvt) = true;
            }
        }
        break;
    }
    case 4:
    case 5: {
        ks_tedge *side = am == 4 ? te : tw;
        ks_surface *ss = am == 4 ? srf : srf_tw;
        if (!side || !ss) {
            *err = -1;
            return;
        }
        // The surface is needed to order m + 1 because the foot condition already contains first
        // partials. With m = 3 that is order 4, exactly what Grid can hold.
        const int m = n < 3 ? n : 3;
        if (!ev.edge(m + 1, true, err))
            return;
        double puv[2] = {0, 0};
        // The foot search below is local and needs a start near the answer: the matched pedge
        // point when there is a pedge, otherwise the result of ks_cls_pt_srf.
        if (side->pedge) {
            double s = start_pedge_t(side, t);
            ev.match(ss, side->pedge, &s, puv);
            double *tp_out = am == 4 ? tp : tp_twin;
            if (tp_out) {
                *tp_out = s;
                (am == 4 ? done_tp : done_tpt) = true;
            }
        } else if (!ks_cls_pt_srf(ss, ev.E0->P, puv, nullptr)) {
            *err = -1;
            return;
        }
        double F[3];
        (void)ks_cls_pt_srf_uv(ss, ev.E0->P, &puv[0], &puv[1], F, -KS_tol_dist);
        double *uv_out = am == 4 ? uv : uv_twin;
        if (uv_out) {
            uv_out[0] = puv[0];
            uv_out[1] = puv[1];
            (am == 4 ? done_uv : done_uvt) = true;
        }
        Grid g;
        ks_spoint *S = g.link();
        if (ks_eval_srf(puv[0], puv[1], m + 1, m + 1, ss, S) < 0) {
            *err = -1;
            return;
        }
        Chain uvc, Fc;
        ks_cpoint *uv0 = uvc.link(m), *F0 = Fc.link(m);
        // Order 0 is the foot point alone.
        if (m >= 1)
            ks_D_prj_cv_sf_nm(ev.E0, S, uv0, F0, nullptr, m);
        // The point is taken straight from the surface at the foot for every m; at m = 0 nothing
        // else has filled F0.
        for (int i = 0; i < 3; ++i)
            F0->P[i] = S->P[i];
        copy_out(D, n, F0, m, 0);
        break;
    }
    case 6: {
        if (!tw || !srf || !srf_tw || !te->pedge || !tw->pedge) {
            *err = -1;
            return;
        }
        if (!ev.edge(1, true, err))
            return;
        double s1 = natural_pedge_t(te, t), s2 = natural_pedge_t(tw, t);
        {
            // Both parameters are replaced together or not at all, so the two sides never start
            // from a mixture of the two guesses.
            double a = s1, b = s2;
            if (ks__layer_operations()->rma_pedge_t_at_edge_t(te, t, &a, &b) == 0 &&
                std::isfinite(a) && std::isfinite(b)) {
                s1 = a;
                s2 = b;
            }
        }
        double uv1[2] = {0, 0}, uv2[2] = {0, 0};
        ev.match(srf, te->pedge, &s1, uv1);
        ev.match(srf_tw, tw->pedge, &s2, uv2);
        // These are the normal-plane matches on the pedges. The (u, v) pairs are moved once more
        // below, so they need not lie exactly on the pedges at these parameters.
        if (tp)
            *tp = s1;
        if (tp_twin)
            *tp_twin = s2;
        (void)ks_x_sspl_itr(srf, srf_tw, uv1, uv2, ev.E0->P, ev.T, KS_tol_dist);
        if (uv) {
            uv[0] = uv1[0];
            uv[1] = uv1[1];
        }
        if (uv_twin) {
            uv_twin[0] = uv2[0];
            uv_twin[1] = uv2[1];
        }
        if (D == &own_cell)
            return;
        // Point and derivatives as the default mode gives them for a
        // tangent-continuous edge.
        const int saved = te->gcon;
        // ks_def_tedge reads the edge record, so gcon is set to 1 just for this query and put back
        // at once. The record is therefore written to during a mode 6 call.
        te->gcon = 1;
        int dm = ks_def_tedge(te);
        te->gcon = saved;
        // A default of 6 is replaced as well, since it would bring the call below back into this
        // branch; the recursion thus goes one level deep.
        if (dm < 1 || dm > 5)
            dm = 4;
        ks_eval_te(t, n, te, -dm, D, nullptr, nullptr, nullptr, nullptr, status, err);
        return;
    }
    default:
        break;
    }

    // Requested outputs the mode did not produce.
    if ((tp && !done_tp && te->pedge && srf) ||
        (tp_twin && !done_tpt && tw && tw->pedge && srf_tw)) {
        // Modes 1, 2 and 3 with a positive sign arrive here without an edge evaluation, and
        // match() needs one with a tangent.
        if (!ev.edge(1, true, err))
            return;
        if (tp && !done_tp && te->pedge && srf) {
            double s = start_pedge_t(te, t), puv[2] = {0, 0};
            ev.match(srf, te->pedge, &s, puv);
            *tp = s;
        }
        if (tp_twin && !done_tpt && tw && tw->pedge && srf_tw) {
            double s = start_pedge_t(tw, t), puv[2] = {0, 0};
            ev.match(srf_tw, tw->pedge, &s, puv);
            *tp_twin = s;
        }
    }
    for (int k = 0; k < 2; ++k) {
        double *out = k == 0 ? uv : uv_twin;
        ks_tedge *side = k == 0 ? te : tw;
        ks_surface *ss = k == 0 ? srf : srf_tw;
        if (!out || (k == 0 ? done_uv : done_uvt) || !side || !side->pedge || !ss)
            continue;
        double c[3] = {0, 0, 0};
        ks_cpoint c0 = {nullptr, nullptr, c};
        // The target is the point the mode has just produced, so this loop has to come after D is
        // filled. The pedge supplies only the starting (u, v), and a side whose pedge cannot be
        // evaluated is skipped with its output untouched.
        const double *target = D->P;
        if (ks_eval_crv(start_pedge_t(side, t), 0, side->pedge, &c0) < 0)
            continue;
        double F[3];
        (void)ks_cls_pt_srf_uv(ss, target, &c[0], &c[1], F, -KS_tol_dist);
        out[0] = c[0];
        out[1] = c[1];
    }
}

extern "C" int ks_x_sspl_itr(ks_surface *srf1, ks_surface *srf2, double *uv1, double *uv2,
                             const double *P, const double *N, double tol)
{
    if (!srf1 || !srf2 || !uv1 || !uv2 || !P || !N)
        return 0;
    double P1[3], Su1[3], Sv1[3], N1[3], P2[3], Su2[3], Sv2[3], N2[3];
    ks_spoint a0, a1, a2, b0, b1, b2;
    ks_srfd d1, d2;
    // No box in the aux slot: each surface's whole domain is allowed.
    ks_set_sp1(&a0, &a1, &a2, P1, Su1, Sv1);
    ks_set_sp1(&b0, &b1, &b2, P2, Su2, Sv2);
    // uv1 and uv2 are handed over by pointer, and nothing is copied back afterwards: the iteration
    // moves the caller's own pairs.
    ks_set_srfdat(srf1, uv1, P1, Su1, Sv1, N1, &a0, nullptr, &d1);
    ks_set_srfdat(srf2, uv2, P2, Su2, Sv2, N2, &b0, nullptr, &d2);
    double X[3];
    return ks_x_sspl_it(&d1, &d2, P, N, X, tol);
}
