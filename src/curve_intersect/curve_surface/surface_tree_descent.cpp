#include "curve_intersect/curve_surface/surface_tree_descent.h"

#include <cmath>

#include "curve/procedural/procedural_spline.h"
#include "curve_intersect/curve_surface/span_patch_crossings.h"
#include "curve_intersect/trees/span_record.h"
#include "curve_intersect/curve_surface/surface_crossing_ring.h"
#include "curve_intersect/curve_surface/surface_tree_descent_internal.h"
#include "object/model/temp_pools.h"
#include "core/tolerance.h"
#include "object/curve/curve_record.h"
#include "object/model/generic.h"
#include "object/point/box.h"
#include "surface/procedural/procedural_surface_copy.h"
#include "surface/control_net/span_patch.h"

namespace {

unsigned long g_engine_calls = 0;

struct Descent {
    KS_XCS_HEADER *hdr;
    ks_curve *crv;
    ks_surface *srf;
    double m;        // KS_tol_dist + eps: the pruning distance
    bool keepcrv;
    bool keepsrf;
    bool straight;   // the curve is one plain straight segment
    double P0[3], P1[3];
    int *err;
};

bool plain_segment(const ks_spline *bs)
{
    return bs && bs->m == 1 && bs->rat == 0 && bs->dim == 3 && !ks_q_bs_prc(bs);
}

// The curve is a single non-rational, non-procedural straight segment: its
// two control points into P0 and P1.
bool straight_curve(const ks_curve *crv, double *P0, double *P1)
{
    const ks_spline *bs = crv->bs0;
    if (crv->nbs != 1 || !bs || bs->next != bs || bs->n != 1 || !plain_segment(bs))
        return false;
    const ks_cnode *a = bs->node0;
    const ks_cnode *b = a ? a->next : nullptr;
    if (!a || !b || !a->Pw || !b->Pw)
        return false;
    for (int k = 0; k < 3; ++k) {
        P0[k] = a->Pw[k];
        P1[k] = b->Pw[k];
    }
    return true;
}

void cross3(const double *a, const double *b, double *out)
{
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

double dot3(const double *a, const double *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Whether the line through P0 and P1 may pass within x of the patch's
// control net: the rectangle of the control points projected on the plane
// across the line must come within x of the origin.  Points are taken row
// by row and the answer is given as soon as the rectangle gets there.
bool line_near_net(const double *P0, const double *P1, const ks_surface *patch, double x)
{
    double d[3] = {P1[0] - P0[0], P1[1] - P0[1], P1[2] - P0[2]};
    if (std::fabs(d[0]) < KS_tol_dist && std::fabs(d[1]) < KS_tol_dist &&
        std::fabs(d[2]) < KS_tol_dist)
        return true;
    const double l = std::sqrt(dot3(d, d));
    for (int k = 0; k < 3; ++k)
        d[k] /= l;
    // Two unit vectors across the line, from the axis least aligned with it.
    double a[3] = {0, 0, 0};
    const double ax = std::fabs(d[0]), ay = std::fabs(d[1]), az = std::fabs(d[2]);
    a[(ax <= ay && ax <= az) ? 0 : (ay <= az ? 1 : 2)] = 1.0;
    double e1[3], e2[3];
    cross3(d, a, e1);
    const double l1 = std::sqrt(dot3(e1, e1));
    for (int k = 0; k < 3; ++k)
        e1[k] /= l1;
    cross3(d, e1, e2);

    const bool weighted = patch->ratu < 0 || patch->ratv < 0;
    const int dim = patch->dim;
    double lo1 = 0, hi1 = 0, lo2 = 0, hi2 = 0;
    bool any = false;
    const ks_snode *row = patch->node0;
    for (int j = 0; row && row->Pw && j <= patch->mv; ++j, row = row->vnext) {
        const ks_snode *nd = row;
        for (int i = 0; nd && nd->Pw && i <= patch->mu; ++i, nd = nd->unext) {
            const double w = weighted ? nd->Pw[dim] : 1.0;
            const double Q[3] = {nd->Pw[0] / w - P0[0], nd->Pw[1] / w - P0[1],
                                 nd->Pw[2] / w - P0[2]};
            const double p = dot3(Q, e1), q = -dot3(Q, e2);
            lo1 = any ? std::fmin(lo1, p) : p;
            hi1 = any ? std::fmax(hi1, p) : p;
            lo2 = any ? std::fmin(lo2, q) : q;
            hi2 = any ? std::fmax(hi2, q) : q;
            any = true;
            if (lo1 <= x && hi1 >= -x && lo2 <= x && hi2 >= -x)
                return true;
        }
    }
    return false;
}

// One span leaf against one bispan leaf.  false on failure (*err set).
bool leaf_step(Descent &D, ks_box_tr *A, ks_box_tr *B)
{
    const double M = KS_tol_dist + D.m;
    ks_ply *ply = nullptr;
    ks_biply *biply = nullptr;
    const int cA = ks_pdat_c_init(A, &ply);
    if (cA < 0) {
        *D.err = 1;
        return false;
    }
    int serr = 0;
    const int cB = ks_pdat_s_init(B, D.srf, &biply, &serr);
    if (serr != 0 || !biply) {
        ks_db_ply(&ply);
        *D.err = serr ? serr : 1;
        return false;
    }
    bool ok = true;
    bool drop = false;
    if ((cA == 1 || cB == 1) && ks_box_Xld2(A->box, B->box, 3) > M * M)
        drop = true;
    if (!drop) {
        ks_spline *span = ks_Bez_ply(ply);
        ks_surface *patch = ks_Bez_biply(biply);
        const ks_crv_rng *r = static_cast<const ks_crv_rng *>(A->range);
        if (!span || !patch) {
            *D.err = 1;
            ok = false;
        } else if (plain_segment(r->bs) && plain_segment(span) && !ks_q_srf_prc(D.srf) &&
                   !ks_q_srf_prc(patch) && patch->dim == 3) {
            const ks_cnode *a = span->node0;
            const ks_cnode *b = a ? a->next : nullptr;
            if (a && b && a->Pw && b->Pw) {
                const double x = std::fmax(M, KS_tol_dist);
                if (!line_near_net(a->Pw, b->Pw, patch, x))
                    drop = true;
            }
        }
    }
    if (ok && !drop) {
        ks_biplyd X;
        X.eps = D.m;
        X.ply = ply;
        X.biply = biply;
        X.csxd0 = nullptr;
        int e = 0;
        ++g_engine_calls;
        ks_x_ply_biply_eps(&X, &e);
        if (e != 0) {
            // Records of an interrupted pair may still carry undecided side
            // codes: they are not handed on.
            ks_db_csxdl_eps(&X.csxd0);
            *D.err = e;
            ok = false;
        } else {
            ks_csxd_mrg_eps(D.hdr, &X.csxd0);
            ks_db_csxdl_eps(&X.csxd0);
        }
    }
    ks_db_ply(&ply);
    ks_db_biply(&biply);
    return ok;
}

bool is_span_leaf(const ks_box_tr *A)
{
    const ks_crv_rng *r = static_cast<const ks_crv_rng *>(A->range);
    return r && r->node && r->count <= 1;
}

bool is_bispan_leaf(const ks_box_tr *B)
{
    const ks_pa_rng *r = static_cast<const ks_pa_rng *>(B->range);
    return r && r->nu <= 1 && r->nv <= 1;
}

void descend(Descent &D, ks_box_tr *A, ks_box_tr *B)
{
    const int dim = D.crv->dim;
    ++A->refs;
    ++B->refs;
    bool work = ks_box_Xld2(A->box, B->box, 3) < D.m * D.m;
    if (work && D.straight && !ks_q_box_line(B->box, D.P0, D.P1, 3, D.m))
        work = false;
    if (work) {
        if (is_span_leaf(A) && is_bispan_leaf(B)) {
            leaf_step(D, A, B);
        } else {
            int kA = 0, kB = 0;
            ks_box_tr *hA[2] = {nullptr, nullptr}, *hB[2] = {nullptr, nullptr};
            if (ks_scv_tr_spl(A, &kA, hA, dim) < 0 || ks_spa_tr_spl(D.srf, B, &kB, hB) < 0) {
                *D.err = 1;
            } else {
                int nA = kA == 2 ? 2 : 1, nB = kB == 2 ? 2 : 1;
                // A piece lying inside the other's box is not split, so that a
                // large patch is not cut up against a small curve piece.
                if (kB == 2 && ks_box_Xin(A->box, B->box, 3)) {
                    hA[0] = A;
                    nA = 1;
                } else if (kA == 2 && ks_box_Xin(B->box, A->box, 3)) {
                    hB[0] = B;
                    nB = 1;
                }
                for (int i = 0; i < nA && *D.err == 0; ++i)
                    for (int j = 0; j < nB && *D.err == 0; ++j)
                        descend(D, hA[i], hB[j]);
            }
        }
    }
    --A->refs;
    --B->refs;
    if (!D.keepcrv)
        ks_scv_tr_del(A, dim);
    if (!D.keepsrf)
        ks_spa_tr_del(B);
}

} // namespace

unsigned long ks_crvsrf_engine_calls(void) { return g_engine_calls; }

extern "C" {

int ks_pdat_s_init(ks_box_tr *leaf, ks_surface *srf, ks_biply **biply, int *err)
{
    int local = 0;
    if (!err)
        err = &local;
    if (biply)
        *biply = nullptr;
    ks_pa_rng *r = leaf ? static_cast<ks_pa_rng *>(leaf->range) : nullptr;
    if (!biply || !srf || !r || !r->node || r->nu > 1 || r->nv > 1 || !leaf->box) {
        *err = 1;
        return 0;
    }
    ks_biply *rec = ks_bld_biply();
    if (!rec) {
        *err = 1;
        return 0;
    }
    srf->node = r->node;
    int e = 0;
    ks_surface *bez = ks_srf_sp_to_Bez(srf, nullptr, &e);
    if (!bez || e != 0) {
        ks_ret_bi_Bez(&bez);
        ks_db_biply(&rec);
        *err = 1;
        return 0;
    }
    bez->stype = 103;
    // The bispan of a surface stored weighted comes out weighted: that is
    // the record's homogeneous form, and its Bezier form (coordinates and
    // weight, which the engine and the point-on-patch test read as points)
    // is derived from it.
    if (bez->ratu < 0 || bez->ratv < 0) {
        rec->hom = bez;
        if (!ks_Bez_biply(rec)) {
            ks_db_biply(&rec);
            *err = 1;
            return 0;
        }
    } else {
        rec->Bez = bez;
    }
    int tightened = 0;
    if (r->nu != 0) {
        ks_mmbox *box = ks_box(reinterpret_cast<ks_ob *>(rec->Bez));
        if (!box) {
            ks_db_biply(&rec);
            *err = 1;
            return 0;
        }
        ks_box_copy(box, leaf->box, 3);
        r->nu = 0;
        tightened = 1;
    }
    *biply = rec;
    return tightened;
}

int ks_crvsrf_x_eps(KS_XCS_HEADER *hdr, ks_box_tr **crvtree, ks_box_tr **srftree, int keepcrv,
                    int keepsrf, int *err)
{
    if (!err)
        return 0;
    *err = 0;
    if (!hdr || !hdr->crv || !hdr->srf)
        return 0;
    ks_curve *crv = hdr->crv;
    ks_surface *srf = hdr->srf;
    if (!std::isfinite(hdr->eps) || crv->dim != 3 || srf->dim != 3) {
        *err = 1;
        return 0;
    }
    const double eps = hdr->eps > 0.0 ? hdr->eps : 0.0;
    Descent D;
    D.hdr = hdr;
    D.crv = crv;
    D.srf = srf;
    D.m = KS_tol_dist + eps;
    D.err = err;
    D.keepcrv = crvtree && keepcrv > 0;
    D.keepsrf = srftree && keepsrf > 0;
    ks_mmbox *cb = ks_box(reinterpret_cast<ks_ob *>(crv));
    ks_mmbox *sb = ks_box(reinterpret_cast<ks_ob *>(srf));
    if (!cb || !sb) {
        *err = 1;
        return 0;
    }
    if (ks_box_Xld2(cb, sb, 3) > D.m * D.m)
        return 0;
    D.straight = straight_curve(crv, D.P0, D.P1);

    ks_box_tr *A = crvtree ? *crvtree : nullptr;
    ks_box_tr *B = srftree ? *srftree : nullptr;
    const bool builtA = !A, builtB = !B;
    if (!A)
        A = ks_scv_tr_init(crv);
    if (!B)
        B = ks_spa_tr_init(srf);
    if (!A || !B) {
        // Only what was built here goes; a caller's tree stays where it was.
        if (builtA)
            ks_scv_tr_del(A, crv->dim);
        if (builtB)
            ks_spa_tr_del(B);
        *err = 1;
        return 0;
    }
    A->refs = 0;
    B->refs = 0;
    descend(D, A, B);
    // A tree that is not kept was released by the descent itself when it
    // came back up to the root.
    if (D.keepcrv)
        *crvtree = A;
    else if (crvtree)
        *crvtree = nullptr;
    if (D.keepsrf)
        *srftree = B;
    else if (srftree)
        *srftree = nullptr;
    return 0;
}

} // extern "C"
