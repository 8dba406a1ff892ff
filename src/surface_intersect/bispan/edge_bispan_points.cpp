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
#include "core/tolerance.h"
#include "object/model/generic.h"
#include "object/point/box.h"
#include "surface/recognition/surface_properties.h"
#include "surface_intersect/bispan/bispan_neighbourhood.h"
#include "surface_intersect/bispan/bispan_tree.h"
#include "surface_intersect/bispan/vertex_edge_cache_internal.h"


namespace {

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
