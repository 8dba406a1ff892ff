// Handing the common normals of a surface pair to the bispan pairs that
// contain them.
#include "surface_intersect/bispan/common_normal_distribution.h"

#include <cmath>
#include <cstring>

#include "curve_intersect/trees/span_record.h"
#include "eval/span_location.h"
#include "eval/surface_eval.h"
#include "core/hooks.h"
#include "core/tolerance.h"
#include "object/model/eval_records.h"
#include "object/point/box.h"
#include "numerics/vector.h"
#include "query/derivatives/derivative_grids.h"
#include "query/point_on/point_on_curve.h"
#include "surface_intersect/analytic/analytic_common_normals.h"
#include "surface_intersect/bispan/bispan_neighbourhood.h"
#include "surface_intersect/bispan/bispan_targets_internal.h"
#include "surface_intersect/bispan/bispan_tree.h"
#include "surface_intersect/resolution/branch_directions.h"
#include "surface_intersect/bispan/common_normal_records.h"
#include "surface_intersect/bispan/common_normal_search.h"
#include "surface_intersect/records/data_point_rings.h"
#include "surface_intersect/records/pole_side_internal.h"
#include "query/point_on/pole_test.h"

namespace {

double dist3(const double *a, const double *b)
{
    const double d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
    return std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
}

// The uv box of a record on one surface: its box, or its point when it has
// none.
void uv_box(const ks_mmbox *box, const double *pV, double *lo, double *hi)
{
    for (int k = 0; k < 2; ++k) {
        lo[k] = box && box->min ? box->min[k] : pV[k];
        hi[k] = box && box->max ? box->max[k] : pV[k];
    }
}

bool boxes_overlap(const ks_mmbox *a, const double *pa, const ks_mmbox *b, const double *pb)
{
    double alo[2], ahi[2], blo[2], bhi[2];
    uv_box(a, pa, alo, ahi);
    uv_box(b, pb, blo, bhi);
    const double tol = KS_tol_knot;
    for (int k = 0; k < 2; ++k)
        if (ahi[k] < blo[k] - tol || alo[k] > bhi[k] + tol)
            return false;
    return true;
}

// 0 outside the bispan of node, 2 strictly inside, 1 otherwise.
int box_in_bispan(const ks_mmbox *box, const double *pV, const ks_snode *node)
{
    double lo[2], hi[2], u0 = 0.0, v0 = 0.0, u1 = 0.0, v1 = 0.0;
    uv_box(box, pV, lo, hi);
    ks_get_corner_uv(node, 0, &u0, &v0);
    ks_get_corner_uv(node, 2, &u1, &v1);
    const double tol = KS_tol_knot;
    if (hi[0] < u0 - tol || lo[0] > u1 + tol || hi[1] < v0 - tol || lo[1] > v1 + tol)
        return 0;
    if (lo[0] > u0 + tol && hi[0] < u1 - tol && lo[1] > v0 + tol && hi[1] < v1 - tol)
        return 2;
    return 1;
}

// Point and partials to second order of a surface at a uv point.
struct Eval2 {
    double P[3], Su[3], Sv[3], Suu[3], Suv[3], Svv[3];
    ks_spoint c[6];
    ks_spoint *grid = nullptr;

    bool at(ks_surface *srf, const double *uv)
    {
        grid = ks_set_sp2(&c[0], &c[1], &c[2], &c[3], &c[4], &c[5], P, Su, Sv, Suu, Suv, Svv);
        return ks_eval_srf(uv[0], uv[1], 2, 2, srf, grid) >= 0;
    }
};

// A regular chart of a surface at a pole: the point, a unit tangent frame
// as first partials and the surface's curvature as second partials along
// the normal, in the orientation of the surface's own normal.  The pole's
// partials give none of these; the shape a hair off the pole, read in that
// point's own tangent frame, gives them to first order in the hair.  (Read
// in any other frame, the tiny circles of the collapsed parameter would
// bend the answer by their own curvature.)
struct PoleChart : Eval2 {
    bool at_pole(ks_surface *srf, const ks::PoleSide &pole, const double *uv, const double *P0)
    {
        Eval2 off;
        double o[2];
        pole.off(uv, o);
        if (!off.at(srf, o))
            return false;
        double N[3], U[3], W1[3], W2[3];
        ks_V_AxB(off.Su, off.Sv, N);
        ks_V_basis_3d(N, U, W1, W2);
        if (!(U[0] != 0.0 || U[1] != 0.0 || U[2] != 0.0))
            return false;
        double h0[3] = {0, 0, 0}, h1[2] = {0, 0}, h2[1] = {0};
        double *h[3] = {h0, h1, h2};
        ks_der2_srf_tan_fr(off.grid, W2, W1, U, h);
        // z = zxx u^2 / 2 + zxy u v + zyy v^2 / 2 over u along W2, v along
        // +-W1, the sign making Su x Sv point along the surface's normal.
        double C[3];
        ks_V_AxB(W2, W1, C);
        const double flip = ks_v_dot(C, U, 3) < 0.0 ? -1.0 : 1.0;
        for (int i = 0; i < 3; ++i) {
            P[i] = P0[i];
            Su[i] = W2[i];
            Sv[i] = flip * W1[i];
            Suu[i] = h2[0] * U[i];
            Suv[i] = flip * h1[1] * U[i];
            Svv[i] = h0[2] * U[i];
        }
        grid = ks_set_sp2(&c[0], &c[1], &c[2], &c[3], &c[4], &c[5], P, Su, Sv, Suu, Suv, Svv);
        return std::isfinite(h0[2]) && std::isfinite(h1[1]) && std::isfinite(h2[0]);
    }
};

// Takes one record out of its ring and frees it with its boxes.
void free_cnormd(ks_cnormd **head, ks_cnormd *c)
{
    if (c->next == c) {
        *head = nullptr;
    } else {
        c->prev->next = c->next;
        c->next->prev = c->prev;
        if (*head == c)
            *head = c->next;
    }
    c->next = c->prev = c;
    ks_db_cnorml(&c);
}

// Takes one reference point out of the result's ring and frees it.
void free_refpt(KS_XSS_HEADER *hsegs, ks_xss_refpt *r)
{
    if (r->next == r) {
        hsegs->refpt0 = nullptr;
    } else {
        r->prev->next = r->next;
        r->next->prev = r->prev;
        if (hsegs->refpt0 == r)
            hsegs->refpt0 = r->next;
    }
    void *block = r;
    ks_dal_mem(&block, sizeof(ks_xss_refpt));
}

// The four intersection points of a tangential crossing of branches with
// the directions d1 and d2 at R, as a ring +d1, -d2, +d2, -d1; null with
// *err set when a direction cannot be made unit or memory is refused.
ks_xssd *tangential_points(ks_Hspsp *h, const ks_cnormd *R, Eval2 &ea, Eval2 &eb, const double *d1,
                           const double *d2, const ks::PoleSide *poleA, const ks::PoleSide *poleB,
                           int *err)
{
    ks_surface *A = h->srfA, *B = h->srfB;
    ks_xssd *first = nullptr;
    const double *dirs[4] = {d1, d1, d2, d2};
    const double sgn[4] = {1.0, -1.0, 1.0, -1.0};
    const int sei[4] = {2, 2, -2, -2};
    for (int k = 0; k < 4; ++k) {
        double dV[3] = {sgn[k] * dirs[k][0], sgn[k] * dirs[k][1], sgn[k] * dirs[k][2]};
        if (!ks_V_unit_eps(dV, dV, 3, KS_tol_mach10)) {
            *err = 1;
            break;
        }
        double pa[2] = {R->pVa[0], R->pVa[1]}, pb[2] = {R->pVb[0], R->pVb[1]};
        double dpa[2], dpb[2];
        int ea_err = 0, eb_err = 0;
        if (poleA)
            ea_err = !poleA->start(A, dV, pa, dpa);
        else
            ks_dV_to_dpV(ea.grid, dV, dpa, 1, &ea_err);
        if (poleB)
            eb_err = !poleB->start(B, dV, pb, dpb);
        else
            ks_dV_to_dpV(eb.grid, dV, dpb, 1, &eb_err);
        if (ea_err || eb_err) {
            *err = 1;
            break;
        }
        ks_find_snode(pa[0], pa[1], A);
        ks_snode *nodeA = A->node;
        ks_find_snode(pb[0], pb[1], B);
        ks_snode *nodeB = B->node;
        ks_xssd *x = static_cast<ks_xssd *>(ks_al_mem(sizeof(ks_xssd)));
        if (!x) {
            *err = 1;
            break;
        }
        std::memset(x, 0, sizeof(*x));
        x->spAspB = nullptr;
        x->V_id = R->V_id;
        x->ss_tan = 1;
        x->s_e_i = sei[k];
        x->m_seg = 0;
        for (int i = 0; i < 3; ++i) {
            x->V[i] = 0.5 * (ea.P[i] + eb.P[i]);
            x->dV[i] = dV[i];
        }
        x->a.node = nodeA;
        x->a.pV[0] = pa[0];
        x->a.pV[1] = pa[1];
        x->a.dpV[0] = dpa[0];
        x->a.dpV[1] = dpa[1];
        x->b.node = nodeB;
        x->b.pV[0] = pb[0];
        x->b.pV[1] = pb[1];
        x->b.dpV[0] = dpb[0];
        x->b.dpV[1] = dpb[1];
        if (!first) {
            x->next = x->prev = x;
            first = x;
        } else { // right after the first
            x->prev = first;
            x->next = first->next;
            first->next->prev = x;
            first->next = x;
        }
    }
    if (*err)
        ks_db_xssdl(&first);
    return first;
}

// Where a foot point lies on the leaf bispan holding it: 0 at a corner, 1 on
// an edge curve, 2 inside (or when the leaf is unknown or does not touch the
// other tree); uv becomes the corner's or the edge's uv.  false with *err
// set when an edge curve's Bezier form cannot be made.
bool locate_on_leaf(ks_xss_tnode *tree, ks_snode *node, const double *V, double *uv, int *code,
                    int *err)
{
    *code = 2;
    ks_xss_tnode *leaf = ks_xss_tree_find_Anode(tree, node, nullptr);
    if (!leaf || !leaf->mark)
        return true;
    const double near = 10.0 * KS_tol_dist;
    for (int k = 0; k < 4; ++k)
        if (leaf->corner[k] && dist3(V, leaf->corner[k]) <= near) {
            ks_get_corner_uv(leaf->snode, k, &uv[0], &uv[1]);
            *code = 0;
            return true;
        }
    for (int k = 0; k < 4; ++k) {
        if (!leaf->edge[k])
            continue;
        ks_spline *bez = ks_Bez_ply(leaf->edge[k]);
        if (!bez) {
            *err = 1;
            return false;
        }
        ks_pt_on_res res;
        std::memset(&res, 0, sizeof(res));
        double P[3] = {V[0], V[1], V[2]};
        if (ks_pt_on_Bez_eps(P, bez, near, &res) && res.foot_ok && res.foot_d < near) {
            ks_get_uv_from_t(leaf->snode, k, res.foot_t, uv);
            *code = 1;
            return true;
        }
    }
    return true;
}

// Copies R into every bispan pair holding it; on a failure the copies made
// are taken back and *err is set.
void distribute_one(ks_Hspsp *h, const ks_cnormd *R, int *err)
{
    ks_surface *A = h->srfA, *B = h->srfB;
    double uva[2] = {R->pVa[0], R->pVa[1]};
    double uvb[2] = {R->pVb[0], R->pVb[1]};
    ks_find_snode(uva[0], uva[1], A);
    ks_snode *nodeA = A->node;
    ks_find_snode(uvb[0], uvb[1], B);
    ks_snode *nodeB = B->node;
    int cA = 2, cB = 2;
    if (!locate_on_leaf(h->treeA, nodeA, R->Va, uva, &cA, err) ||
        !locate_on_leaf(h->treeB, nodeB, R->Vb, uvb, &cB, err))
        return;
    int fa[4] = {0, 0, 0, 0}, fb[4] = {0, 0, 0, 0};
    const bool singA = cA == 0 && ks_q_srf_singular_pt(A, uva, fa);
    const bool singB = cB == 0 && ks_q_srf_singular_pt(B, uvb, fb);

    long made = 0;
    const bool done = ks::for_each_bispan_target(
        A, nodeA, uva, singA ? fa : nullptr, B, nodeB, uvb, singB ? fb : nullptr, false,
        [&](const ks::BispanTarget &t) {
            ks_spAspB *pair = nullptr;
            if (!ks_xss_find_AB(h, t.nodeA, t.nodeB, &pair) || !pair)
                return false;
            ks_cnormd *c = ks_add_cnormd_refd(&pair->cnormd0);
            if (!c)
                return false;
            if (ks_copy_cnormd(const_cast<ks_cnormd *>(R), c) != 0) {
                free_cnormd(&pair->cnormd0, c);
                return false;
            }
            for (int k = 0; k < 2; ++k) {
                c->pVa[k] = c->uvboxa->min[k] = c->uvboxa->max[k] = t.uvA[k];
                c->pVb[k] = c->uvboxb->min[k] = c->uvboxb->max[k] = t.uvB[k];
            }
            ++made;
            return true;
        });
    if (done)
        return;
    *err = 1;
    // Take the copies back, each the last record of its pair's ring.
    long undone = 0;
    ks::for_each_bispan_target(
        A, nodeA, uva, singA ? fa : nullptr, B, nodeB, uvb, singB ? fb : nullptr, false,
        [&](const ks::BispanTarget &t) {
            if (undone >= made)
                return false;
            ks_spAspB *pair = nullptr;
            if (ks_xss_find_AB(h, t.nodeA, t.nodeB, &pair) && pair && pair->cnormd0)
                free_cnormd(&pair->cnormd0, pair->cnormd0->prev);
            ++undone;
            return true;
        });
}

} // namespace

extern "C" {

int ks_q_cnorm_dup(const ks_cnormd *cnormd, const ks_cnormd *ring, double tol)
{
    if (!cnormd || !ring)
        return 0;
    const ks_cnormd *p = ring;
    do {
        if (boxes_overlap(cnormd->uvboxa, cnormd->pVa, p->uvboxa, p->pVa) ||
            boxes_overlap(cnormd->uvboxb, cnormd->pVb, p->uvboxb, p->pVb) ||
            (dist3(cnormd->Va, p->Va) <= tol && dist3(cnormd->Vb, p->Vb) <= tol))
            return 1;
        p = p->next;
    } while (p && p != ring);
    return 0;
}

int ks_q_cnorm_nodes_overlap(const ks_cnormd *cnormd, const ks_snode *nodeA, const ks_snode *nodeB)
{
    if (!cnormd || !nodeA || !nodeB)
        return 0;
    const int a = box_in_bispan(cnormd->uvboxa, cnormd->pVa, nodeA);
    const int b = box_in_bispan(cnormd->uvboxb, cnormd->pVb, nodeB);
    if (a == 0 && b == 0)
        return 0;
    if (b == 0)
        return 1;
    if (a == 0)
        return 2;
    if (a == 2 && b == 2)
        return 4;
    return 3;
}

void ks_xss_dstrb_cnl(ks_cnormd *list, ks_spAspB *spAspB, ks_Hspsp *hspsp, KS_XSS_HEADER *hsegs,
                      double tol, int *err)
{
    int local = 0;
    if (!err)
        err = &local;
    if (!list)
        return;
    if (!spAspB || !hspsp || !hsegs || !hspsp->srfA || !hspsp->srfB) {
        *err = 1;
        return;
    }
    ks_cnormd *R = list;
    do {
        ks_cnormd *next = R->next;
        if (!ks_q_cnorm_dup(R, spAspB->cnormd0, tol)) {
            ks_xssd *points = nullptr;
            bool touching = false;
            if (std::fabs(R->dist) <= KS_tol_dist) {
                Eval2 ea, eb;
                if (!ea.at(hspsp->srfA, R->pVa) || !eb.at(hspsp->srfB, R->pVb)) {
                    *err = 1;
                    return;
                }
                // At a pole the branches are found from a regular chart of
                // the surface there, and each starts on its own meridian.
                ks::PoleSide pa, pb;
                const bool atA = pa.find(hspsp->srfA, R->pVa), atB = pb.find(hspsp->srfB, R->pVb);
                PoleChart ca, cb;
                if ((atA && !ca.at_pole(hspsp->srfA, pa, R->pVa, ea.P)) ||
                    (atB && !cb.at_pole(hspsp->srfB, pb, R->pVb, eb.P))) {
                    *err = 1;
                    return;
                }
                double d1[3], d2[3];
                int derr = 0;
                const int n = ks_dir_xsrf_tan(atA ? ca.grid : ea.grid, atB ? cb.grid : eb.grid, d1,
                                              d2, &derr);
                if (derr) {
                    *err = derr;
                    return;
                }
                if ((n == 1 || n == 2) && std::fabs(R->dist) < 0.1 * KS_tol_dist) {
                    points = tangential_points(hspsp, R, ea, eb, d1, d2, atA ? &pa : nullptr,
                                               atB ? &pb : nullptr, err);
                    if (*err)
                        return;
                    touching = true;
                } else if (n == 0) {
                    touching = true;
                }
            }
            ks_xss_refpt *ref = nullptr;
            if (touching) {
                ref = ks_bld_xss_seg_refpt(hsegs->refpt0, R->V_id, R->Va, R->Vb, R->pVa, R->pVb,
                                           R->dist, R->samedir == 1 ? 1 : -1);
                if (!ref) {
                    ks_db_xssdl(&points);
                    *err = 1;
                    return;
                }
                if (!hsegs->refpt0)
                    hsegs->refpt0 = ref;
            }
            distribute_one(hspsp, R, err);
            if (*err) {
                if (ref)
                    free_refpt(hsegs, ref);
                ks_db_xssdl(&points);
                return;
            }
            if (points)
                ks_xssd_insert(&hspsp->xssd0, points);
        }
        R = next;
    } while (R && R != list);
}

int ks_xss_dstrb_cnorm(ks_Hspsp *hspsp, KS_XSS_HEADER *hsegs, double unused, int *vid, int *err)
{
    (void)unused;
    int local = 0;
    if (!err)
        err = &local;
    if (!hspsp || !hsegs || !vid) {
        *err = 1;
        return 0;
    }
    if (!hspsp->cnormh && ks_Hspsp_cnormh_init(hspsp) != 0) {
        *err = 1;
        return 0;
    }
    const double tol = hspsp->eps > KS_tol_dist ? hspsp->eps : KS_tol_dist;
    for (ks_xss_tnode *leaf = ks_xss_tree_init_leaf(hspsp->treeA); leaf;
         leaf = ks_xss_tree_next_leaf(leaf)) {
        const int abort = ks_check_abort();
        if (abort) {
            *err = -1;
            return abort;
        }
        for (ks_xss_ovref *ov = leaf->tnode; ov; ov = ov->next) {
            if (!ov->leaf)
                continue;
            ks_spAspB *pair = nullptr;
            if (!ks_xss_find_AB(hspsp, leaf->snode, ov->leaf->snode, &pair) || !pair) {
                *err = 1;
                return 0;
            }
            ks_cnormd *found = nullptr;
            const int n = hspsp->cnormh->state == -1
                              ? ks_find_cnorm(hspsp, pair, &found, vid, err)
                              : ks_find_cnorm_spec(hspsp, pair, &found, vid, err);
            if (*err) {
                ks_db_cnorml(&found);
                return n;
            }
            ks_xss_dstrb_cnl(found, pair, hspsp, hsegs, tol, err);
            ks_db_cnorml(&found);
            if (*err)
                return 0;
        }
    }
    return 0;
}

} // extern "C"
