// Surface/surface intersection driver and general pipeline.
//
// The driver offers the pair to the closed forms, then to the test of two
// surfaces in one plane, and otherwise runs the bispan-tree pipeline on two
// work records kept on its stack.  Whatever eps the caller gives, the work
// is done with KS_tol_dist: eps only decides whether the call runs.
#include "surface_intersect/driver/surface_intersection_driver.h"

#include <cmath>

#include "curve/editing/curve_merge.h"
#include "curve/records/curve_records.h"
#include "eval/surface_normals.h"
#include "core/hooks.h"
#include "core/tolerance.h"
#include "object/curve/curve_record.h"
#include "object/list/curve_surface_lists.h"
#include "object/model/attributes.h"
#include "object/model/generic.h"
#include "object/point/point_list.h"
#include "object/surface/surface_predicates.h"
#include "surface_intersect/bispan/bispan_neighbourhood.h"
#include "surface_intersect/resolution/bispan_pair_resolution.h"
#include "surface_intersect/bispan/bispan_tree.h"
#include "surface_intersect/bispan/common_normal_distribution.h"
#include "surface_intersect/bispan/common_normal_records.h"
#include "surface_intersect/bispan/edge_bispan_points.h"
#include "surface_intersect/bispan/edge_point_distribution.h"
#include "surface_intersect/overlap/overlap_regions.h"
#include "surface_intersect/curves/point_segment_fitting.h"
#include "surface_intersect/records/segment_records.h"
#include "surface_intersect/analytic/special_case_dispatch.h"
#include "surface_intersect/driver/surface_intersection_driver_internal.h"
#include "surface_intersect/records/surface_pair_contents.h"
#include "surface_intersect/bispan/vertex_edge_cache.h"

namespace {

double dist2(const double *a, const double *b)
{
    const double dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
    return dx * dx + dy * dy + dz * dz;
}

void mid(const double *a, const double *b, double *m)
{
    for (int i = 0; i < 3; ++i)
        m[i] = 0.5 * (a[i] + b[i]);
}

// ------------------------------------------------------------ free edges

// Whether side 0 .. 3 of a domain is open in its direction (v for sides 0
// and 2, u for sides 1 and 3).
bool open_dir(const ks_surface *srf, int side)
{
    return (side == 0 || side == 2) ? srf->formv == 0 : srf->formu == 0;
}

// Whether the domain side is not a pole.
bool not_pole(const ks_surface *srf, int side)
{
    switch (side) {
    case 0:
        return srf->polev == 0 || srf->polev == 2;
    case 1:
        return srf->poleu == 0 || srf->poleu == 1;
    case 2:
        return srf->polev == 0 || srf->polev == 1;
    default:
        return srf->poleu == 0 || srf->poleu == 2;
    }
}

// Side of the bispan of node on a free edge: on the domain boundary, open
// in its direction and not a pole.
bool free_side(const ks_surface *srf, const ks_snode *node, int side)
{
    return open_dir(srf, side) && not_pole(srf, side) &&
           ks_q_bispan_side_on_bound(srf, node, side) != 0;
}

bool on_free_edge(const ks_surface *srf, const ks_snode *node)
{
    for (int s = 0; s < 4; ++s)
        if (free_side(srf, node, s))
            return true;
    return false;
}

// Whether an inactive point lies on the free-edge side of its bispan on one
// surface.
bool point_on_free_side(const ks_surface *srf, const ks_snode *node, int corner, int edge,
                        int sing)
{
    if (sing) {
        if (edge < 0 || edge > 3)
            return false;
        return open_dir(srf, (edge + 1) % 4) || open_dir(srf, (edge + 3) % 4);
    }
    auto open_bound = [&](int side) {
        return open_dir(srf, side) && ks_q_bispan_side_on_bound(srf, node, side) != 0;
    };
    if (edge >= 0 && edge <= 3)
        return open_bound(edge);
    if (corner >= 0 && corner <= 3)
        return open_bound(corner) || open_bound((corner + 3) % 4);
    return false;
}

// Whether an intersection point of a point segment lies closer than eps to
// M.
bool near_traced(const KS_XSS_HEADER *hsegs, const double *M, double eps)
{
    const double e2 = eps * eps;
    const ks_xss_ptseg *s = hsegs->pseg0;
    if (!s)
        return false;
    do {
        const ks_xssd *p = s->xssd0;
        while (p) {
            if (dist2(p->V, M) < e2)
                return true;
            if (p == s->xssd1)
                break;
            p = p->next;
            if (p == s->xssd0)
                break;
        }
        s = s->next;
    } while (s && s != hsegs->pseg0);
    return false;
}

// Takes an inactive point as a reference point when it qualifies.  false
// when memory runs out.
bool consider(KS_XSS_HEADER *hsegs, const ks_xss_inact *p)
{
    const double eps = hsegs->eps;
    if (!(p->dist < eps))
        return true;
    double M[3];
    mid(p->Va, p->Vb, M);
    if (near_traced(hsegs, M, eps))
        return true;
    double P[3], NA[3], NB[3];
    if (ks_eval_srf_0_n(p->pVa[0], p->pVa[1], hsegs->srfA, P, NA) != 0 ||
        ks_eval_srf_0_n(p->pVb[0], p->pVb[1], hsegs->srfB, P, NB) != 0)
        return true;
    if (!(std::fabs(NA[0] * NB[0] + NA[1] * NB[1] + NA[2] * NB[2]) < 0.999))
        return true;
    ks_xss_refpt *r = hsegs->refpt0;
    if (r) {
        do {
            double R[3];
            mid(r->Va, r->Vb, R);
            if (dist2(R, M) < eps * eps) {
                if (r->dist > p->dist) {
                    r->V_id = p->V_id;
                    for (int i = 0; i < 3; ++i)
                        r->Va[i] = p->Va[i], r->Vb[i] = p->Vb[i];
                    for (int i = 0; i < 2; ++i)
                        r->pVa[i] = p->pVa[i], r->pVb[i] = p->pVb[i];
                    r->dist = p->dist;
                    r->ptype = 0;
                }
                return true;
            }
            r = r->next;
        } while (r && r != hsegs->refpt0);
    }
    ks_xss_refpt *n =
        ks_bld_xss_seg_refpt(hsegs->refpt0, p->V_id, p->Va, p->Vb, p->pVa, p->pVb, p->dist, 0);
    if (!n)
        return false;
    if (!hsegs->refpt0)
        hsegs->refpt0 = n;
    return true;
}

// --------------------------------------------------------- curve lists

// Appends the ready cells (a chain first .. last of count cells) to the
// header's list at *slot, making the list when missing.  false when the
// list cannot be made (nothing changed then).
bool splice_cells(ks_ob **slot, ks_crvs *first, ks_crvs *last, int count)
{
    if (!first)
        return true;
    ks_crvs_list *list = reinterpret_cast<ks_crvs_list *>(*slot);
    if (!list) {
        list = ks_bld_crvl(nullptr);
        if (!list)
            return false;
        *slot = reinterpret_cast<ks_ob *>(list);
    }
    if (!list->crvs0) {
        list->crvs0 = first;
        first->prev = nullptr;
    } else {
        ks_crvs *end = list->crvs0;
        while (end->next)
            end = end->next;
        end->next = first;
        first->prev = end;
    }
    last->next = nullptr;
    list->n += count;
    return true;
}

void free_cells(ks_crvs *first, bool own)
{
    while (first) {
        ks_crvs *next = first->next;
        if (own && first->crv)
            ks_db_crv(&first->crv);
        ks_dal_mem(reinterpret_cast<void **>(&first), sizeof(ks_crvs));
        first = next;
    }
}

// Regroups a curve list into one curve per chain of splines.  Works on a
// copy and swaps it in, so that a refused allocation leaves the list as it
// was.  false when memory runs out.
bool regroup(ks_ob **slot)
{
    ks_crvs_list *list = reinterpret_cast<ks_crvs_list *>(*slot);
    if (!list || list->n < 1)
        return true;
    ks_ob *copy = ks_copy(*slot);
    if (!copy)
        return false;
    ks_curve *all = ks_crv_crvl(reinterpret_cast<ks_crvs_list *>(copy));
    ks_delete(&copy);
    if (!all)
        return false;
    ks_crvs_list *fresh = ks_bld_crvl(nullptr);
    if (!fresh) {
        ks_db_crv(&all);
        return false;
    }
    if (!ks_crvl_crv(0.0, all, 1, &fresh)) {
        ks_db_crv(&all);
        ks_ob *f = reinterpret_cast<ks_ob *>(fresh);
        ks_delete(&f);
        return false;
    }
    ks_db_crv(&all);
    // The merge marks a chain as not joined wherever two of its splines
    // could not be made one (a closed circle among them, degrees that
    // differ), though they meet end to start: its form is taken anew from
    // the splines themselves.
    for (ks_crvs *c = fresh->crvs0; c; c = c->next)
        if (c->crv)
            ks_set_form_crv_invalid(c->crv);
    ks_delete(slot);
    *slot = reinterpret_cast<ks_ob *>(fresh);
    return true;
}

} // namespace

// ------------------------------------------------------------------ steps

int ks::xss_near_pts(KS_XSS_HEADER *hsegs, ks_Hspsp *hspsp)
{
    if (!hsegs || !hspsp || !hspsp->srfA || !hspsp->srfB || !hspsp->treeA)
        return 0;
    ks_surface *A = hspsp->srfA, *B = hspsp->srfB;
    if (A->formu > 0 && A->formv > 0 && B->formu > 0 && B->formv > 0)
        return 0;
    for (ks_xss_tnode *LA = ks_xss_tree_init_leaf(hspsp->treeA); LA;
         LA = ks_xss_tree_next_leaf(LA)) {
        const bool fa = on_free_edge(A, LA->snode);
        for (ks_xss_ovref *link = LA->tnode; link; link = link->next) {
            ks_xss_tnode *LB = link->leaf;
            if (!LB || !(fa || on_free_edge(B, LB->snode)))
                continue;
            ks_spAspB *pair = nullptr;
            // A pair that is missing holds no inactive point; one that
            // cannot be made for want of memory was missing too.
            if (!ks_xss_find_AB(hspsp, LA->snode, LB->snode, &pair) || !pair)
                continue;
            ks_xss_inact *p = pair->inact0;
            if (!p)
                continue;
            do {
                const bool side = point_on_free_side(A, LA->snode, p->cornerA, p->edgeA, p->singA) ||
                                  point_on_free_side(B, LB->snode, p->cornerB, p->edgeB, p->singB);
                if (side && (p->cornerA != -1 || p->cornerB != -1) && !consider(hsegs, p))
                    return -1;
                p = p->next;
            } while (p && p != pair->inact0);
        }
    }
    return 0;
}

int ks::xss_extr_seg_cvs_pts(KS_XSS_3D_HEADER *ssxh, KS_XSS_HEADER *hsegs, int copy)
{
    if (!ssxh || !hsegs)
        return 0;
    // Everything is made first; the header changes only when all is had.
    ks_crvs *first[2] = {nullptr, nullptr}, *last[2] = {nullptr, nullptr};
    int count[2] = {0, 0};
    bool ok = true;
    ks_xss_crvseg *s = hsegs->cseg0;
    if (s) {
        do {
            if (s->crv) {
                const int k = (s->lhsA == 10 || s->lhsA == -10 || s->rhsA == 10 || s->rhsA == -10 ||
                               s->lhsB == 10 || s->lhsB == -10 || s->rhsB == 10 || s->rhsB == -10)
                                  ? 1
                                  : 0;
                ks_crvs *cell = static_cast<ks_crvs *>(ks_al_mem(sizeof(ks_crvs)));
                if (!cell) {
                    ok = false;
                    break;
                }
                cell->next = cell->prev = nullptr;
                cell->crv = copy ? ks_crv_copy(s->crv, nullptr) : s->crv;
                if (!cell->crv) {
                    ks_dal_mem(reinterpret_cast<void **>(&cell), sizeof(ks_crvs));
                    ok = false;
                    break;
                }
                if (!first[k])
                    first[k] = cell;
                else {
                    last[k]->next = cell;
                    cell->prev = last[k];
                }
                last[k] = cell;
                ++count[k];
            }
            s = s->next;
        } while (s && s != hsegs->cseg0);
    }
    ks_cp_list *pts = nullptr;
    if (ok && hsegs->refpt0) {
        pts = ks_bld_cpl(nullptr, nullptr, 0, 3);
        ok = pts != nullptr;
        ks_xss_refpt *r = hsegs->refpt0;
        while (ok) {
            const int n = pts->n;
            ks_cpl_app_pt(pts, r->Va, 3);
            ok = pts->n == n + 1;
            r = r->next;
            if (!r || r == hsegs->refpt0)
                break;
        }
    }
    // The lists that are missing are made before anything is moved.
    ks_crvs_list *made[2] = {nullptr, nullptr};
    ks_ob **slot[2] = {&ssxh->x_crvs, &ssxh->x_crvs_ov};
    for (int k = 0; ok && k < 2; ++k)
        if (first[k] && !*slot[k]) {
            made[k] = ks_bld_crvl(nullptr);
            ok = made[k] != nullptr;
        }
    if (!ok) {
        free_cells(first[0], copy != 0);
        free_cells(first[1], copy != 0);
        for (int k = 0; k < 2; ++k)
            if (made[k]) {
                ks_ob *m = reinterpret_cast<ks_ob *>(made[k]);
                ks_delete(&m);
            }
        if (pts)
            ks_db_cpl(&pts);
        return -1;
    }
    for (int k = 0; k < 2; ++k) {
        if (made[k])
            *slot[k] = reinterpret_cast<ks_ob *>(made[k]);
        splice_cells(slot[k], first[k], last[k], count[k]);
    }
    if (!copy) {
        s = hsegs->cseg0;
        if (s) {
            do {
                s->crv = nullptr;
                s = s->next;
            } while (s && s != hsegs->cseg0);
        }
    }
    if (pts) {
        ks_delete(&ssxh->x_pts);
        ssxh->x_pts = reinterpret_cast<ks_ob *>(pts);
    }
    return 0;
}

extern "C" void ks_xss_near_pts(KS_XSS_HEADER *hsegs, ks_Hspsp *hspsp)
{
    ks::xss_near_pts(hsegs, hspsp);
}

extern "C" void ks_xss_extr_seg_cvs_pts(KS_XSS_3D_HEADER *ssxh, KS_XSS_HEADER *hsegs, int copy)
{
    ks::xss_extr_seg_cvs_pts(ssxh, hsegs, copy);
}

extern "C" int ks_xss_plnr_ovl(KS_XSS_3D_HEADER *ssxh, double tol, int *err)
{
    int dummy = 0;
    if (!err)
        err = &dummy;
    if (!ssxh || !ssxh->srfA || !ssxh->srfB)
        return 0;
    if (!ks_xss_q_srf2_ov(ssxh->srfA, ssxh->srfB, tol))
        return 0;
    double Q[3], N[3];
    if (!ks_q_srf_plnr(ssxh->srfA, KS_tol_dist, Q, N) ||
        !ks_q_srf_on_pln(ssxh->srfB, KS_tol_dist, Q, N))
        return 0;
    ks_xss_ovl_cvs(ssxh, tol, err);
    return 1;
}

extern "C" void ks_x_srfsrf_eps(KS_XSS_3D_HEADER *ssxh, double tol, int opt, int fitopt, int *err)
{
    int dummy = 0;
    if (!err)
        err = &dummy;
    if (!ssxh)
        return;
    if (!ssxh->srfA || !ssxh->srfB) {
        // Nothing named to intersect: a bad argument (see ks_x_srf_srf_eps).
        if (*err == 0)
            *err = 1;
        return;
    }
    ks_Hspsp hspsp;
    KS_XSS_HEADER hsegs;
    int counter = 1;
    ks_init_Hspsp_Hsegs(ssxh, tol, &hspsp, &hsegs);
    if (ks_xss_q_srf2_ov(ssxh->srfA, ssxh->srfB, tol)) {
        ks_xss_tree_prep(ssxh->srfA, ssxh->srfB, opt, tol, &hspsp.treeA, &hspsp.treeB, err);
        if (!*err && hspsp.treeA && hspsp.treeB) {
            ks_xss_g_exbi_all(&hspsp, tol, err);
            ks_xss_db_ve(&hspsp.ve);
            if (!*err)
                ks_xss_dstrb_cnorm(&hspsp, &hsegs, tol, &counter, err);
            if (!*err)
                ks_xss_dstrb_exbi(&hspsp, &counter, err);
            if (!*err)
                ks_xss_resolve(&hspsp, &hsegs, tol, &counter, err);
            if (!*err)
                ks_xss_fit_crv_segs(&hspsp, &hsegs, fitopt, err);
            // A curve that stops where the surfaces cross is a failure of
            // the trace, not an answer.
            if (!*err && ks::xss_lost_stretch(&hsegs, ssxh->srfA, ssxh->srfB, ssxh->ftol))
                *err = 1;
            if (!*err && ks::xss_near_pts(&hsegs, &hspsp) != 0)
                *err = 1;
            if (!*err && ks::xss_extr_seg_cvs_pts(ssxh, &hsegs, 1) != 0)
                *err = 1;
        }
    }
    ks_db_Hspsp_contents(&hspsp);
    ks_db_Hsegs_contents(&hsegs);
}

extern "C" void ks_x_srf_srf_eps(KS_XSS_3D_HEADER *ssxh, double eps, int opt, int fitopt, int *err)
{
    int dummy = 0;
    if (!err)
        err = &dummy;
    if (!ssxh)
        return;
    // A header without both surfaces (ks_bld_ssxh takes a null one for the
    // zero-set functions) names nothing to intersect: a bad argument, not
    // an intersection found empty.
    if (!ssxh->srfA || !ssxh->srfB) {
        if (*err == 0)
            *err = 1;
        return;
    }
    if (ssxh->srfA == ssxh->srfB || eps < 0.0)
        return;
    const double tol = KS_tol_dist;
    if (!ks_xss_q_srf2_ov(ssxh->srfA, ssxh->srfB, tol))
        return;
    const int handled = ks_xss_spec(ssxh, tol, err);
    if (*err)
        return;
    if (!handled) {
        const int planar = ks_xss_plnr_ovl(ssxh, tol, err);
        if (*err)
            return;
        if (!planar)
            ks_x_srfsrf_eps(ssxh, tol, opt, fitopt, err);
    }
    if (*err)
        return;
    if (!regroup(&ssxh->x_crvs) || !regroup(&ssxh->x_crvs_ov))
        *err = 1;
}
