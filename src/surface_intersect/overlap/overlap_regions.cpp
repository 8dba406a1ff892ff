// Boundaries of the region where two surfaces coincide.
//
// Both surfaces' domain sides are built as 3D curves with parallel uv
// lines.  Every cut divides a side curve and its uv line at the same
// parameter, so the two keep the same splines and a spline of one names the
// matching spline of the other by its position.  Once the sides are cut at
// the other surface's corners and at the crossings of the two boundaries,
// a shared piece is a whole spline on both sides, which the coincidence
// test of two splines can decide.
#include "surface_intersect/overlap/overlap_regions.h"

#include <cmath>

#include "curve/editing/curve_division.h"
#include "curve/records/curve_list_append.h"
#include "curve/editing/curve_merge.h"
#include "curve/records/curve_records.h"
#include "curve/records/spline_records.h"
#include "curve/procedural/iso_curve.h"
#include "curve_intersect/curve_curve/crossing_cleanup.h"
#include "curve_intersect/curve_curve/crossing_ring.h"
#include "curve_intersect/curve_curve/curve_crossings.h"
#include "eval/curve_eval.h"
#include "eval/surface_eval.h"
#include "eval/surface_normals.h"
#include "core/hooks.h"
#include "core/tolerance.h"
#include "object/curve/curve_record.h"
#include "object/list/curve_surface_lists.h"
#include "object/model/generic.h"
#include "object/point/box.h"
#include "object/point/point_list.h"
#include "object/surface/surface_predicates.h"
#include "query/point_on/point_on_curve.h"
#include "query/point_on/point_on_surface_tolerance.h"
#include "surface/recognition/surface_properties.h"

namespace {

double dist2(const double *a, const double *b)
{
    const double dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
    return dx * dx + dy * dy + dz * dz;
}

double t_start(const ks_spline *bs) { return *bs->node0->t; }
double t_end(const ks_spline *bs) { return *bs->noden->t; }

bool spline_ok(const ks_spline *bs)
{
    return bs && bs->node0 && bs->noden && bs->node0->t && bs->noden->t;
}

// The point of a spline at t (three coordinates; missing ones 0).
void bs_point(ks_spline *bs, double t, double *P)
{
    double Q[4] = {0.0, 0.0, 0.0, 0.0};
    ks_eval_bs_0(t, reinterpret_cast<ks_ob *>(bs), Q);
    P[0] = Q[0], P[1] = Q[1], P[2] = bs->dim > 2 ? Q[2] : 0.0;
}

void crv_ends(ks_curve *crv, double *P0, double *P1)
{
    ks_spline *first = crv->bs0, *last = crv->bs0->prev;
    bs_point(first, t_start(first), P0);
    bs_point(last, t_end(last), P1);
}

// Whether the object's box holds P within tol; without a box (it could not
// be made) the prefilter lets the exact test decide.
bool box_holds(void *ob, int dim, const double *P, double tol)
{
    ks_mmbox *box = ks_box(static_cast<ks_ob *>(ob));
    if (!box || !box->min || !box->max)
        return true;
    return ks_box_pt_eps2(box, P, tol * tol, dim < 3 ? dim : 3) != 0;
}

bool boxes_meet(void *a, void *b, int dim, double tol)
{
    ks_mmbox *A = ks_box(static_cast<ks_ob *>(a)), *B = ks_box(static_cast<ks_ob *>(b));
    if (!A || !B || !A->min || !B->min)
        return true;
    return ks_box_Xover(A, B, tol, dim < 3 ? dim : 3) != 0;
}

// Whether a side of the surface takes no part: collapsed to a pole or too
// narrow a domain in the side's direction.
bool side_gone(ks_surface *srf, int side)
{
    const double du = *srf->noden->u - *srf->node0->u, dv = *srf->noden->v - *srf->node0->v;
    switch (side) {
    case 0:
        if (srf->polev == 1 || srf->polev == 3 || du <= KS_tol_knot)
            return true;
        break;
    case 2:
        if (srf->polev == 2 || srf->polev == 3 || du <= KS_tol_knot)
            return true;
        break;
    case 1:
        if (srf->poleu == 2 || srf->poleu == 3 || dv <= KS_tol_knot)
            return true;
        break;
    default:
        if (srf->poleu == 1 || srf->poleu == 3 || dv <= KS_tol_knot)
            return true;
        break;
    }
    return ks_q_srf_sing(srf, side) != 0;
}

// The four side curves and uv lines of a surface, counter-clockwise (or all
// reversed).  false when memory runs out (what was made stays in the slots
// for the caller to free).
bool build_sides(ks_surface *srf, bool reverse, ks_curve **e, ks_curve **uv)
{
    for (int i = 0; i < 4; ++i) {
        if (side_gone(srf, i))
            continue;
        e[i] = ks_crv_srf_e(srf, i);
        if (!e[i])
            return false;
        uv[i] = ks_crv_srf_uv_e(srf, i);
        if (!uv[i])
            return false;
        if (reverse) {
            ks_crv_dir_rev(e[i]);
            ks_crv_dir_rev(uv[i]);
        }
    }
    return true;
}

// The normal-side flag of an analytic property record (for a plane its
// parallelogram flag stands in that place).
int side_flag(int type, void *pro)
{
    switch (type) {
    case 1:
    case 21:
        return static_cast<ks_pro_pln *>(pro)->prll;
    case 2:
        return static_cast<ks_pro_cyl *>(pro)->orient;
    case 3:
        return static_cast<ks_pro_cne *>(pro)->orient;
    case 4:
        return static_cast<ks_pro_sph *>(pro)->orient;
    default:
        return static_cast<ks_pro_tor *>(pro)->orient;
    }
}

bool analytic(int t) { return (t >= 1 && t <= 5) || t == 21; }
bool planar(int t) { return t == 1 || t == 21; }

// Whether the two surfaces face the same way: 1 yes, -1 two planes facing
// opposite ways, 0 cannot tell (or do not).
int orientation(ks_surface *A, ks_surface *B, int *err)
{
    const int tA = ks_get_srf_type(A), tB = ks_get_srf_type(B);
    if (analytic(tA) && analytic(tB)) {
        int e = 0;
        void *pA = ks_get_srf_pro(A, &e);
        if (e) {
            *err = e;
            return 0;
        }
        void *pB = ks_get_srf_pro(B, &e);
        if (e) {
            *err = e;
            return 0;
        }
        if (!pA || !pB)
            return 0;
        if (planar(tA)) {
            if (!planar(tB))
                return 0;
            const double *NA = static_cast<ks_pro_pln *>(pA)->N;
            const double *NB = static_cast<ks_pro_pln *>(pB)->N;
            return NA[0] * NB[0] + NA[1] * NB[1] + NA[2] * NB[2] > 0.0 ? 1 : -1;
        }
        const int fA = side_flag(tA, pA), fB = side_flag(tB, pB);
        if (fA == 0 || fB == 0)
            return 0;
        return fA == fB ? 1 : -1;
    }
    double P[3], NA[3], NB[3];
    const double uA = 0.5 * (*A->node0->u + *A->noden->u), vA = 0.5 * (*A->node0->v + *A->noden->v);
    const double uB = 0.5 * (*B->node0->u + *B->noden->u), vB = 0.5 * (*B->node0->v + *B->noden->v);
    if (ks_eval_srf_0_n(uA, vA, A, P, NA) != 0 || ks_eval_srf_0_n(uB, vB, B, P, NB) != 0)
        return 0;
    return NA[0] * NB[0] + NA[1] * NB[1] + NA[2] * NB[2] > 0.0 ? 1 : 0;
}

// Cuts the side curve of slot i and its uv line at t.  false when memory
// runs out (both then still whole and in their slots).
bool cut(ks_curve **e, ks_curve **uv, int i, double t)
{
    ks_curve *left = ks_crv_div(e[i], t);
    if (!left)
        return false;
    if (left == e[i])
        return true;
    ks_curve *uleft = ks_crv_div(uv[i], t);
    if (!uleft || uleft == uv[i]) {
        // Put the 3D curve back together: the uv line cannot follow.
        ks_crv_combine(left, e[i]);
        ks_db_crv(&e[i]);
        e[i] = left;
        return uleft == uv[i];
    }
    ks_crv_combine(left, e[i]);
    ks_db_crv(&e[i]);
    e[i] = left;
    ks_crv_combine(uleft, uv[i]);
    ks_db_crv(&uv[i]);
    uv[i] = uleft;
    return true;
}

// Cuts the sides of one surface at the corners of the other.
bool cut_at_corners(ks_surface *other, ks_mmbox *box, ks_curve **e, ks_curve **uv, double tol)
{
    const double u[4] = {*other->node0->u, *other->noden->u, *other->noden->u, *other->node0->u};
    const double v[4] = {*other->node0->v, *other->node0->v, *other->noden->v, *other->noden->v};
    const double tol2 = tol * tol;
    for (int k = 0; k < 4; ++k) {
        double P[3] = {0.0, 0.0, 0.0};
        if (ks_eval_srf_0(u[k], v[k], other, P) < 0)
            continue;
        if (box && box->min && !ks_box_pt_eps2(box, P, tol2, 3))
            continue;
        for (int i = 0; i < 4; ++i) {
            if (!e[i] || !box_holds(e[i], 3, P, tol))
                continue;
            double P0[3], P1[3];
            crv_ends(e[i], P0, P1);
            if (dist2(P0, P) <= tol2 || dist2(P1, P) <= tol2)
                continue;
            ks_pt_on_res res;
            if (!ks_pt_on_crv_eps(P, e[i], nullptr, tol, &res) || !res.foot_ok ||
                !(std::fabs(res.foot_d) < tol))
                continue;
            if (!cut(e, uv, i, res.foot_t))
                return false;
        }
    }
    return true;
}

bool near(const double *a, const double *b, double d) { return dist2(a, b) < d * d; }

// Cuts side i of A and side j of B where they cross.  false with *err set
// on failure.
bool cut_at_crossings(ks_curve **eA, ks_curve **uA, int i, ks_curve **eB, ks_curve **uB, int j,
                      double tol, int *err)
{
    KS_XCC_HEADER *h = ks_bld_ccxh_eps(eA[i], eB[j], tol, nullptr);
    if (!h) {
        *err = 1;
        return false;
    }
    int e = 0;
    ks_x_crv_crv_eps(h, &e);
    if (e) {
        ks_db_ccxh_eps(&h);
        *err = e;
        return false;
    }
    const double b = tol > KS_tol_dist ? tol : KS_tol_dist;
    double A0[3], A1[3], B0[3], B1[3];
    crv_ends(eA[i], A0, A1);
    crv_ends(eB[j], B0, B1);
    // Accepted crossings first, cuts after: the ring refers to the curves
    // as they were intersected.
    int n = 0;
    if (h->ccxd0) {
        ks_ccxd_eps *p = h->ccxd0;
        do {
            ++n;
            p = p->next;
        } while (p && p != h->ccxd0);
    }
    double *cuts = nullptr;
    int nc = 0;
    if (n > 0) {
        cuts = static_cast<double *>(ks_al_mem(sizeof(double) * 2 * static_cast<size_t>(n)));
        if (!cuts) {
            ks_db_ccxh_eps(&h);
            *err = 1;
            return false;
        }
        ks_ccxd_eps *p = h->ccxd0;
        do {
            bool ok = std::fabs(p->dist) <= b && !near(p->A, A0, b) && !near(p->A, A1, b) &&
                      !near(p->B, B0, b) && !near(p->B, B1, b) && p->md_A_to_B != 0 &&
                      p->parallel == 0;
            ks_ccxd_eps *nb[2] = {p->prev, p->next != p->prev ? p->next : nullptr};
            for (int k = 0; ok && k < 2; ++k) {
                ks_ccxd_eps *q = nb[k];
                if (q && q != p && near(q->A, p->A, b) && near(q->B, p->B, b) &&
                    std::fabs(q->dist) < std::fabs(p->dist))
                    ok = false;
            }
            if (ok) {
                cuts[2 * nc] = p->s;
                cuts[2 * nc + 1] = p->t;
                ++nc;
            }
            p = p->next;
        } while (p && p != h->ccxd0);
    }
    ks_db_ccxh_eps(&h);
    for (int k = 0; k < nc; ++k) {
        if (!cut(eA, uA, i, cuts[2 * k]) || !cut(eB, uB, j, cuts[2 * k + 1])) {
            ks_dal_mem(reinterpret_cast<void **>(&cuts), sizeof(double) * 2 * static_cast<size_t>(n));
            *err = 1;
            return false;
        }
    }
    if (cuts)
        ks_dal_mem(reinterpret_cast<void **>(&cuts), sizeof(double) * 2 * static_cast<size_t>(n));
    return true;
}

ks_exe *append_exe(ks_exe **list)
{
    ks_exe *r = static_cast<ks_exe *>(ks_al_mem(sizeof(ks_exe)));
    if (!r)
        return nullptr;
    if (!*list) {
        r->next = r->prev = r;
        *list = r;
    } else {
        ks_exe *head = *list, *last = head->prev;
        r->next = head;
        r->prev = last;
        last->next = r;
        head->prev = r;
    }
    return r;
}

// The middle of the spline lies on the surface within tol.  -1 on failure.
int middle_on(ks_spline *bs, ks_surface *srf, double tol)
{
    double P[3];
    bs_point(bs, 0.5 * (t_start(bs) + t_end(bs)), P);
    double uv[2];
    ks_pt_on_srf_res res;
    int e = 0;
    ks_pt_on_srf_eps(P, srf, tol, uv, &res, &e);
    if (e)
        return -1;
    return res.on && std::fabs(res.d) < tol ? 1 : 0;
}

// Appends a curve made of a copy of the spline.  false when memory runs out.
bool append_copy(ks_crvs_list *list, ks_spline *bs)
{
    ks_spline *c = ks_bs_copy(bs, nullptr, nullptr);
    if (!c)
        return false;
    ks_curve *crv = ks_crv_bs(c);
    if (!crv) {
        ks_db_bs(&c);
        return false;
    }
    const int n = list->n;
    ks_crvl_app_crv(list, crv);
    if (list->n == n) {
        ks_db_crv(&crv);
        return false;
    }
    return true;
}

void free_sides(ks_curve **c)
{
    for (int i = 0; i < 4; ++i)
        if (c[i])
            ks_db_crv(&c[i]);
}

} // namespace

extern "C" void ks_db_srf_exel(ks_exe **list)
{
    if (!list || !*list)
        return;
    ks_exe *head = *list, *r = head->next;
    while (r != head) {
        ks_exe *next = r->next;
        ks_dal_mem(reinterpret_cast<void **>(&r), sizeof(ks_exe));
        r = next;
    }
    ks_dal_mem(reinterpret_cast<void **>(&head), sizeof(ks_exe));
    *list = nullptr;
}

extern "C" ks_exe *ks_exe_f_bs(ks_exe *list, struct ks_spline *bs, int side, int dir)
{
    if (!list || (side != 0 && side != 1))
        return nullptr;
    ks_exe *r = list;
    do {
        if ((side == 0 ? r->bsA : r->bsB) == bs && r->dir == dir)
            return r;
        r = r->next;
    } while (r && r != list);
    return nullptr;
}

extern "C" int ks_q_pt_cvs_bse(const double *P, double tol, struct ks_curve **crvs,
                               struct ks_curve **pcrvs, double *Q, double *R)
{
    if (!P || !crvs || !std::isfinite(tol) || !std::isfinite(P[0]) || !std::isfinite(P[1]) ||
        !std::isfinite(P[2]))
        return 0;
    const double tol2 = tol * tol;
    for (int i = 0; i < 4; ++i) {
        ks_curve *c = crvs[i];
        if (!c || !c->bs0 || !box_holds(c, c->dim, P, tol))
            continue;
        ks_spline *bs = c->bs0;
        ks_spline *pbs = pcrvs && pcrvs[i] ? pcrvs[i]->bs0 : nullptr;
        do {
            if (spline_ok(bs) && box_holds(bs, bs->dim, P, tol)) {
                double E[3];
                bs_point(bs, t_end(bs), E);
                if (dist2(E, P) < tol2) {
                    if (Q)
                        Q[0] = E[0], Q[1] = E[1], Q[2] = E[2];
                    if (R && pbs && spline_ok(pbs)) {
                        double F[3];
                        bs_point(pbs, t_end(pbs), F);
                        R[0] = F[0], R[1] = F[1];
                    }
                    return 1;
                }
            }
            bs = bs->next;
            pbs = pbs ? pbs->next : nullptr;
        } while (bs && bs != c->bs0);
    }
    return 0;
}

extern "C" ks_exe *ks_xss_ovl_exe(struct ks_surface *srfA, struct ks_surface *srfB,
                                  struct ks_curve **edgesA, struct ks_curve **edgesB,
                                  struct ks_curve **uvA, struct ks_curve **uvB, double tol,
                                  int *reversed, int *err)
{
    int dummy = 0;
    if (!err)
        err = &dummy;
    ks_curve **slots[4] = {edgesA, edgesB, uvA, uvB};
    for (ks_curve **s : slots)
        if (s)
            s[0] = s[1] = s[2] = s[3] = nullptr;
    if (!srfA || !srfB || !edgesA || !edgesB || !uvA || !uvB || !std::isfinite(tol) ||
        tol < 0.0 || !srfA->node0 || !srfA->noden || !srfB->node0 || !srfB->noden ||
        srfA->dim != 3 || srfB->dim != 3) {
        *err = 1;
        return nullptr;
    }
    // 1. Sides of both surfaces; B's run clockwise when the pair cannot be
    // told to face the same way.
    if (!build_sides(srfA, false, edgesA, uvA)) {
        *err = 1;
        return nullptr;
    }
    const int r = orientation(srfA, srfB, err);
    if (reversed)
        *reversed = r == 0;
    if (*err)
        return nullptr;
    if (!build_sides(srfB, r == 0, edgesB, uvB)) {
        *err = 1;
        return nullptr;
    }
    // 2, 3. Corners of each surface cut the other's sides.
    if (!cut_at_corners(srfB, ks_box(reinterpret_cast<ks_ob *>(srfA)), edgesA, uvA, tol) ||
        !cut_at_corners(srfA, ks_box(reinterpret_cast<ks_ob *>(srfB)), edgesB, uvB, tol)) {
        *err = 1;
        return nullptr;
    }
    // 4. Crossings of the two boundaries cut both.  The curve routines work
    // with at least KS_tol_dist, so the box prefilters do as well.
    const double reach = tol > KS_tol_dist ? tol : KS_tol_dist;
    for (int i = 0; i < 4; ++i) {
        if (!edgesA[i] || !boxes_meet(edgesA[i], srfB, 3, tol))
            continue;
        for (int j = 0; j < 4; ++j) {
            if (!edgesB[j] || !boxes_meet(edgesA[i], edgesB[j], 3, reach))
                continue;
            if (!cut_at_crossings(edgesA, uvA, i, edgesB, uvB, j, tol, err))
                return nullptr;
        }
    }
    // 5. Shared pieces: whole splines of both boundaries that coincide.
    ks_exe *list = nullptr;
    for (int i = 0; i < 4; ++i) {
        if (!edgesA[i])
            continue;
        ks_spline *a = edgesA[i]->bs0, *pa = uvA[i]->bs0;
        do {
            for (int j = 0; j < 4; ++j) {
                if (!edgesB[j])
                    continue;
                ks_spline *b = edgesB[j]->bs0, *pb = uvB[j]->bs0;
                do {
                    if (boxes_meet(a, b, 3, reach)) {
                        int e = 0;
                        const int d = ks_bs_eq_dir_eps(a, b, tol, &e);
                        if (e) {
                            ks_db_srf_exel(&list);
                            *err = e;
                            return nullptr;
                        }
                        if (d != 0) {
                            ks_exe *x = append_exe(&list);
                            if (!x) {
                                ks_db_srf_exel(&list);
                                *err = 1;
                                return nullptr;
                            }
                            x->edgeA = i, x->bsA = a, x->pbsA = pa;
                            x->edgeB = j, x->bsB = b, x->pbsB = pb;
                            x->dir = d;
                        }
                    }
                    b = b->next, pb = pb->next;
                } while (b != edgesB[j]->bs0);
            }
            a = a->next, pa = pa->next;
        } while (a != edgesA[i]->bs0);
    }
    return list;
}

extern "C" int ks_xss_ovl_cvs(KS_XSS_3D_HEADER *hdr, double tol, int *err)
{
    int dummy = 0;
    if (!err)
        err = &dummy;
    if (!hdr || !hdr->srfA || !hdr->srfB || !hdr->x_crvs_ov || !hdr->x_pts) {
        *err = 1;
        return 0;
    }
    ks_crvs_list *ov = reinterpret_cast<ks_crvs_list *>(hdr->x_crvs_ov);
    ks_cp_list *pts = reinterpret_cast<ks_cp_list *>(hdr->x_pts);
    // Overlap curves the header held before this call: a corner point at one
    // of their ends is already told by them.
    const int n_before = ov->n;
    ks_curve *eA[4] = {}, *eB[4] = {}, *uA[4] = {}, *uB[4] = {};
    int reversed = 0;
    ks_exe *list = ks_xss_ovl_exe(hdr->srfA, hdr->srfB, eA, eB, uA, uB, tol, &reversed, err);
    int result = 0;
    if (*err)
        goto done;
    // 2. A's pieces.
    for (int i = 0; i < 4; ++i) {
        if (!eA[i])
            continue;
        ks_spline *a = eA[i]->bs0;
        do {
            bool take = ks_exe_f_bs(list, a, 0, 1) != nullptr;
            if (!take) {
                ks_exe *opp = ks_exe_f_bs(list, a, 0, -1);
                if (!opp) {
                    const int on = middle_on(a, hdr->srfB, tol);
                    if (on < 0) {
                        *err = 1;
                        goto done;
                    }
                    take = on == 1;
                } else {
                    take = ks_exe_f_bs(list, opp->bsB, 1, 1) == nullptr;
                }
            }
            if (take && !append_copy(ov, a)) {
                *err = 1;
                goto done;
            }
            a = a->next;
        } while (a != eA[i]->bs0);
    }
    // 3. B's pieces that no record names.
    for (int j = 0; j < 4; ++j) {
        if (!eB[j])
            continue;
        ks_spline *b = eB[j]->bs0;
        do {
            if (!ks_exe_f_bs(list, b, 1, 1) && !ks_exe_f_bs(list, b, 1, -1)) {
                const int on = middle_on(b, hdr->srfA, tol);
                if (on < 0) {
                    *err = 1;
                    goto done;
                }
                if (on == 1 && !append_copy(ov, b)) {
                    *err = 1;
                    goto done;
                }
            }
            b = b->next;
        } while (b != eB[j]->bs0);
    }
    // 5. Corner points: ends of A's pieces that are ends of B's pieces.
    for (int i = 0; i < 4; ++i) {
        if (!eA[i])
            continue;
        ks_spline *a = eA[i]->bs0;
        do {
            double P[3], Q[3], R[2];
            bs_point(a, t_end(a), P);
            if (ks_q_pt_cvs_bse(P, tol, eB, uB, Q, R)) {
                bool told = false;
                ks_crvs *cell = ov->crvs0;
                for (int k = 0; k < n_before && cell && !told; ++k, cell = cell->next) {
                    ks_curve *c = cell->crv;
                    if (!c || !c->bs0 || !box_holds(c, c->dim, P, tol))
                        continue;
                    double S[3];
                    bs_point(c->bs0, t_start(c->bs0), S);
                    told = dist2(S, P) < tol * tol;
                    ks_spline *s = c->bs0;
                    do {
                        double E[3];
                        bs_point(s, t_end(s), E);
                        told = told || dist2(E, P) < tol * tol;
                        s = s->next;
                    } while (!told && s != c->bs0);
                }
                if (!told) {
                    const int n = pts->n;
                    ks_cpl_app_pt(pts, P, 3);
                    if (pts->n == n) {
                        *err = 1;
                        goto done;
                    }
                }
            }
            a = a->next;
        } while (a != eA[i]->bs0);
    }
    result = 1;
done:
    ks_db_srf_exel(&list);
    free_sides(eA);
    free_sides(eB);
    free_sides(uA);
    free_sides(uB);
    return result;
}
