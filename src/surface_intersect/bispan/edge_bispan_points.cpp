// Crossings of the edge curves of every leaf bispan with the touching leaf
// bispans of the other surface, kept on the touching links.
#include "surface_intersect/bispan/edge_bispan_points.h"

#include <cmath>
#include <cstring>

#include "curve/procedural/procedural_spline.h"
#include "curve_intersect/trees/bounding_cake.h"
#include "curve_intersect/trees/capsule_tree.h"
#include "curve_intersect/curve_curve/crossing_ring.h"
#include "curve_intersect/trees/patch_record.h"
#include "curve_intersect/curve_surface/span_patch_crossings.h"
#include "curve_intersect/curve_surface/span_patch_pair.h"
#include "curve_intersect/trees/span_record.h"
#include "curve_intersect/curve_surface/surface_crossing_ring.h"
#include "core/hooks.h"
#include "eval/curve_eval.h"
#include "eval/surface_eval.h"
#include "numerics/vector.h"
#include "core/tolerance.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/point/box.h"
#include "surface/recognition/surface_properties.h"
#include "surface_intersect/bispan/bispan_neighbourhood.h"
#include "surface_intersect/bispan/bispan_tree.h"
#include "surface_intersect/bispan/vertex_edge_cache_internal.h"


namespace {

// Inside [a, b] away from its ends by more than the knot tolerance.
bool strictly_inside(double x, double a, double b) { return x > a + KS_tol_knot && x < b - KS_tol_knot; }

// Takes the crossing p of the edge curve with the patch onto the root of
// C(t) = S(u, v) where the crossing search left it off.  The search keeps
// a crossing once its distance falls below the tolerance, and where the
// edge meets the patch at a grazing angle the parameter is then off the
// root by the distance over the sine of the angle along the edge: a box
// face's edge within the tolerance inside a cylinder's tangent plane meets
// the cylinder at about sqrt(2 e / r) (1e-3 for e 5e-7), and a crossing
// 1e-7 off the cylinder lay 7e-5 from the root along the edge.  The run
// traced into the bispan pair then did not meet that point, and the piece
// of the curve between the run and the domain edge was lost.  Newton's
// method on the three coordinates; the point moves only where it converges
// inside both domains (not onto a domain edge, where the point is shared
// with the neighbouring bispans) within the reach its distance allows.
void onto_root(ks_spline *edge, ks_surface *patch, double tol, ks_csxd_eps *p)
{
    if (p->parallel || p->at_t_knot || p->at_u_knot || p->at_v_knot || !(p->dist > 1e-3 * tol) ||
        !std::isfinite(p->dist))
        return;
    double te[2], dm[4];
    if (ks_domain(reinterpret_cast<ks_ob *>(edge), te) != 0 || ks_domain(reinterpret_cast<ks_ob *>(patch), dm) != 0)
        return;
    if (!strictly_inside(p->t, te[0], te[1]) || !strictly_inside(p->uv[0], dm[0], dm[2]) ||
        !strictly_inside(p->uv[1], dm[1], dm[3]))
        return;
    double t = p->t, u = p->uv[0], v = p->uv[1];
    double C[3], D[3], S[3], Su[3], Sv[3], F[3], N[3];
    double dist = p->dist;
    bool converged = false;
    for (int it = 0; it < 8 && !converged; ++it) {
        if (ks_eval_bs_1(t, reinterpret_cast<ks_ob *>(edge), C, D) < 0 || ks_eval_srf_1(u, v, patch, S, Su, Sv) < 0)
            return;
        for (int k = 0; k < 3; ++k)
            F[k] = C[k] - S[k];
        dist = ks_v_len(F, 3);
        if (dist <= KS_tol_mach10 * (1.0 + ks_v_len(C, 3)))
            break;
        // [D, -Su, -Sv] (dt, du, dv) = -F by Cramer's rule.
        ks_V_AxB(Su, Sv, N);
        const double det = ks_v_dot(D, N, 3);
        if (!(std::fabs(det) > 0.0) || !std::isfinite(det))
            return;
        double FxSv[3], SuxF[3];
        ks_V_AxB(F, Sv, FxSv);
        ks_V_AxB(Su, F, SuxF);
        const double dt = -ks_v_dot(F, N, 3) / det, du = ks_v_dot(D, FxSv, 3) / det, dv = ks_v_dot(D, SuxF, 3) / det;
        if (!std::isfinite(dt) || !std::isfinite(du) || !std::isfinite(dv))
            return;
        t += dt, u += du, v += dv;
        converged = std::fabs(dt) <= KS_tol_knot * 1e-3 && std::fabs(du) <= KS_tol_knot * 1e-3 &&
                    std::fabs(dv) <= KS_tol_knot * 1e-3;
    }
    if (ks_eval_bs_1(t, reinterpret_cast<ks_ob *>(edge), C, D) < 0 || ks_eval_srf_1(u, v, patch, S, Su, Sv) < 0)
        return;
    for (int k = 0; k < 3; ++k)
        F[k] = C[k] - S[k];
    dist = ks_v_len(F, 3);
    if (!(dist <= 1e-3 * tol) || !strictly_inside(t, te[0], te[1]) || !strictly_inside(u, dm[0], dm[2]) ||
        !strictly_inside(v, dm[1], dm[3]))
        return;
    // The root lies within the distance over the sine of the angle between
    // the edge and the patch's tangent plane (twice that for the slack).
    ks_V_AxB(Su, Sv, N);
    const double lD = ks_v_len(D, 3), lN = ks_v_len(N, 3);
    if (!(lD > 0.0) || !(lN > 0.0))
        return;
    const double sine = std::fabs(ks_v_dot(D, N, 3)) / (lD * lN);
    if (!(ks_v_dist(C, p->C, 3) * sine <= 2.0 * p->dist + KS_tol_mach10))
        return;
    p->t = t;
    p->uv[0] = u;
    p->uv[1] = v;
    for (int k = 0; k < 3; ++k) {
        p->C[k] = C[k];
        p->S[k] = S[k];
    }
    p->dist = dist;
}

const ks_mmbox *box_of(void *ob) { return ks_box(static_cast<ks_ob *>(ob)); }

bool ensure_cache(ks_Hspsp *h, int *err)
{
    if (h->ve)
        return true;
    void *p = ks_al_mem(sizeof(ks_xss_ve));
    if (!p) {
        *err = 1;
        return false;
    }
    std::memset(p, 0, sizeof(ks_xss_ve));
    h->ve = static_cast<ks_xss_ve *>(p);
    return true;
}

// One pass: edges of the leaves of one surface (own) against the touching
// bispans of the other.  onA tells which surface is own.
int exbi_pass(ks_Hspsp *h, int onA, double tol, int stop_at_first, int *found, double *uvA,
              double *uvB, int *err)
{
    int found_local = 0, err_local = 0;
    if (!found)
        found = &found_local;
    if (!err)
        err = &err_local;
    *found = 0;
    *err = 0;
    if (!h)
        return 0;
    ks_xss_tnode *tree = onA ? h->treeA : h->treeB;
    ks_surface *other = onA ? h->srfB : h->srfA;
    ks_xss_tnode *first = ks_xss_tree_init_leaf(tree);
    if (!first)
        return 0;
    if (!ensure_cache(h, err))
        return 0;
    const double tol1 = KS_tol_dist + tol;

    for (ks_xss_tnode *L = first; L; L = ks_xss_tree_next_leaf(L)) {
        if (!L->bsp)
            continue;
        ks_surface *patch = ks_Bez_biply(L->bsp);
        if (!patch) {
            *err = 1;
            return 0;
        }
        if (!ks_xss_q_srf2_ov(patch, other, tol1))
            continue;
        if (ks_check_abort()) {
            *err = -1;
            return 0;
        }
        for (ks_xss_ovref *ov = L->tnode; ov; ov = ov->next) {
            ks_xss_tnode *M = ov->leaf;
            if (!M || !M->bsp)
                continue;
            ks_surface *mpatch = ks_Bez_biply(M->bsp);
            if (!mpatch) {
                *err = 1;
                return 0;
            }
            if (!ks_xss_q_srf2_ov(patch, mpatch, tol1))
                continue;
            const ks_mmbox *mbox = box_of(mpatch);
            for (int i = 0; i < 4; ++i) {
                if (!L->edge[i] || !L->edge_on[i])
                    continue;
                ks_spline *bz = ks_Bez_ply(L->edge[i]);
                if (!bz) {
                    *err = 1;
                    return 0;
                }
                // Edge against patch: boxes, then root capsule against root
                // cake.
                const ks_mmbox *ebox = box_of(bz);
                if (ebox && mbox && !ks_box_Xover(ebox, mbox, tol1, 3))
                    continue;
                int e = 0;
                ks_ss_tr *ctree = ks_tree_ply(L->edge[i], &e);
                ks_sp2_tr *ptree = e ? nullptr : ks_tree_biply(M->bsp, &e);
                if (e || !ctree || !ptree) {
                    *err = e ? e : 1;
                    return 0;
                }
                if (ctree->cap && ptree->cake && !(ks_d_cap_cake(ctree->cap, ptree->cake) < tol1))
                    continue;

                // The edge's crossings with the other bispan's four edges.
                ks_ccxd_eps *E[4] = {nullptr, nullptr, nullptr, nullptr};
                for (int j = 0; j < 4; ++j) {
                    if (!M->edge[j])
                        continue;
                    ks_spline *bj = ks_Bez_ply(M->edge[j]);
                    if (!bj) {
                        *err = 1;
                        return 0;
                    }
                    const ks_mmbox *jbox = box_of(bj);
                    if (ebox && jbox && !ks_box_Xover(ebox, jbox, tol1, 3))
                        continue;
                    ks_ss_tr *jtree = ks_tree_ply(M->edge[j], &e);
                    if (e || !jtree) {
                        *err = e ? e : 1;
                        return 0;
                    }
                    if (ctree->cap && jtree->cap && !(ks_d_cap2(ctree->cap, jtree->cap, 3) < tol1))
                        continue;
                    E[j] = onA ? ks::ve_edge_x_edge_A(h, tol, L, i, M, j, err)
                               : ks::ve_edge_x_edge_B(h, M, j, L, i);
                    if (*err)
                        return 0;
                }

                // The edge's end corners on the other bispan.
                const ks_pt_on_srf_res *ends[2] = {nullptr, nullptr};
                const int corners[2] = {ks::ve_edge_start(i), ks::ve_edge_end(i)};
                for (int k = 0; k < 2; ++k) {
                    const double *P = L->corner[corners[k]];
                    if (!P)
                        continue;
                    if (mbox && !ks_box_pt_eps2(mbox, P, tol1 * tol1, 3))
                        continue;
                    if (ptree->cake && !ks_q_pt_on_cake(ptree->cake, P, tol1, nullptr))
                        continue;
                    ends[k] = ks::ve_corner_on_bispan(h, tol, onA, L, corners[k], M, err);
                    if (*err)
                        return 0;
                }

                ks_biplyd X{tol1, L->edge[i], M->bsp, nullptr};
                ks_x_ply_biply_eps_ge(&X, ends[0], ends[1], E[0], E[1], E[2], E[3],
                                      ks_q_Bez_biBez_spec(bz, mpatch), &e);
                if (X.csxd0) {
                    ks_csxd_eps *p = X.csxd0;
                    do {
                        const double d[3] = {p->C[0] - p->S[0], p->C[1] - p->S[1],
                                             p->C[2] - p->S[2]};
                        p->dist = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
                        onto_root(bz, mpatch, tol, p);
                        p = p->next;
                    } while (p && p != X.csxd0);
                }
                // A ring left by an earlier pass over the same link goes.
                ks_db_csxdl_eps(&ov->exbi[i]);
                ov->exbi[i] = X.csxd0;
                if (e) {
                    *err = e;
                    return 0;
                }
                if (stop_at_first && X.csxd0) {
                    ks_csxd_eps *p = X.csxd0;
                    do {
                        if (p->md_C_to_su && p->md_C_to_sv && p->md_S_to_C && !p->parallel &&
                            p->dist < tol) {
                            double own[2] = {0.0, 0.0};
                            ks_get_uv_from_t(L->snode, i, p->t, own);
                            double *uo = onA ? uvA : uvB, *ut = onA ? uvB : uvA;
                            if (uo) {
                                uo[0] = own[0];
                                uo[1] = own[1];
                            }
                            if (ut) {
                                ut[0] = p->uv[0];
                                ut[1] = p->uv[1];
                            }
                            *found = 1;
                            return 0;
                        }
                        p = p->next;
                    } while (p && p != X.csxd0);
                }
            }
        }
    }
    return 0;
}

} // namespace

extern "C" int ks_xss_g_exbi_all(ks_Hspsp *hspsp, double tol, int *err)
{
    int err_local = 0;
    if (!err)
        err = &err_local;
    *err = 0;
    if (!hspsp)
        return 0;
    ks_xss_db_ve(&hspsp->ve);
    if (!ensure_cache(hspsp, err))
        return 0;
    int found = 0;
    double uvA[2], uvB[2];
    ks_xss_g_exbi_eA(hspsp, tol, 0, &found, uvA, uvB, err);
    if (!*err)
        ks_xss_g_exbi_eB(hspsp, tol, 0, &found, uvA, uvB, err);
    return 0;
}

extern "C" int ks_xss_g_exbi_eA(ks_Hspsp *hspsp, double tol, int stop_at_first, int *found,
                                double *uvA, double *uvB, int *err)
{
    return exbi_pass(hspsp, 1, tol, stop_at_first, found, uvA, uvB, err);
}

extern "C" int ks_xss_g_exbi_eB(ks_Hspsp *hspsp, double tol, int stop_at_first, int *found,
                                double *uvA, double *uvB, int *err)
{
    return exbi_pass(hspsp, 0, tol, stop_at_first, found, uvA, uvB, err);
}

extern "C" int ks_q_Bez_biBez_spec(ks_spline *crv, ks_surface *srf)
{
    if (!crv || !srf || ks_q_bs_prc(crv))
        return 0;
    const int type = ks_get_srf_type(srf);
    if (type == KS_PLANE || type == KS_PLNQUAD)
        return 1;
    if (type >= KS_CYLINDER && type <= KS_TORUS)
        return crv->m < 3 ? 1 : 0;
    return 0;
}

extern "C" void ks_Bez_from_biBez_set_type(ks_spline *crv, int along_u, int stype)
{
    if (!crv)
        return;
    if (crv->m == 1 && crv->rat == 0)
        crv->ctype = KS_LINE;
    else if (stype >= KS_CYLINDER && stype <= KS_TORUS)
        crv->ctype = KS_CIRCLE;
    else if (stype == KS_SRF_REV && crv->m == 2 && crv->rat && !along_u)
        crv->ctype = KS_CIRCLE;
    else
        crv->ctype = KS_CTYPE_NONE;
}
