// A degenerate trimming edge (one lying on a pole of its surface) against a
// face: each branch along which the face's surface leaves the pole into the
// edge's own face is one crossing point.
#include "topology/crossings/degenerate_edge_face.h"

#include <cmath>

#include "topology/crossings/face_edge_records.h"
#include "eval/span_location.h"
#include "core/hooks.h"
#include "core/tolerance.h"
#include "object/curve/curve_record.h"
#include "object/parametric/parametric.h"
#include "query/surface_closest/surface_closest_point.h"
#include "surface_intersect/resolution/pole_branches.h"
#include "topology/crossings/point_face_classification.h"
#include "object/topology/tedge_queries.h"

namespace {

constexpr int kRoutine = 7396;

ks_ob *as_ob(void *p)
{
    return static_cast<ks_ob *>(p);
}

// Tangent of a p-curve at the start (at_end false) or end of its domain;
// false when it cannot be evaluated.
bool pedge_tangent(ks_curve *pc, bool at_end, double T[2])
{
    if (!pc)
        return false;
    double dom[2];
    if (ks_domain(as_ob(pc), dom) != 0)
        return false;
    double P[3], D[3];
    double *out[2] = {P, D};
    // From inside the domain: below the end, above the start.
    if (ks_eval1_n(at_end ? dom[1] : dom[0], as_ob(pc), at_end ? -1 : 0, 1, out) < 0)
        return false;
    T[0] = D[0];
    T[1] = D[1];
    return true;
}

// Coordinate of a branch along the pole side.
double along(const ks_xss_sing_pt *b, int c)
{
    return b->uvA[c];
}

} // namespace

extern "C" struct ks_tefxdp *ks_x_te_sing_face_eps(int i, const double *P, ks_tedge *te,
                                                   ks_face *face, double tol,
                                                   struct ks_tefxdp **ring, int *status, int *err)
{
    int dummy_e = 0, dummy_s = 0;
    ks_tefxdp *dummy_r = nullptr;
    if (!err)
        err = &dummy_e;
    if (!status)
        status = &dummy_s;
    if (!ring)
        ring = &dummy_r;
    *ring = nullptr;
    *status = 0;
    if (!face || !face->srf) {
        *status = 91;
        return nullptr;
    }
    ks_face *own = ks_face_of_te(te);
    if (!P || i < 1 || i > 4 || !own || !own->srf || !te->pedge ||
        !std::isfinite(P[0]) || !std::isfinite(P[1]) || !std::isfinite(P[2])) {
        *status = 93;
        return nullptr;
    }
    if (!(tol >= KS_tol_dist))
        tol = KS_tol_dist;
    ks_surface *A = own->srf, *B = face->srf;

    // The pole's nearest point on the face's surface.
    double uv[2] = {0.0, 0.0};
    int cerr = 0;
    const int found = ks_cls_pt_srf(B, P, uv, &cerr);
    B->node = B->node0;
    // A finite pole always has a nearest point on a sound surface: not
    // finding one means the search failed (its work memory, say).
    if (cerr != 0 || !found) {
        *status = 92;
        return nullptr;
    }
    double Q[3];
    if (ks_eval2_0(uv[0], uv[1], as_ob(B), Q) < 0) {
        *status = 92;
        return nullptr;
    }
    B->node = B->node0;
    const double d = std::sqrt((P[0] - Q[0]) * (P[0] - Q[0]) + (P[1] - Q[1]) * (P[1] - Q[1]) +
                               (P[2] - Q[2]) * (P[2] - Q[2]));
    if (!(d < tol))
        return nullptr;

    // That point against the face's trimming.
    int code = KS_ACT_UNDECIDED, flag = 0;
    double near[3] = {0.0, 0.0, 0.0}, bt3 = 0.0, btp = KS_TEFX_TODO, dist = 0.0;
    ks_tedge *bte = nullptr;
    ks_act_pt_face(face, uv, tol, &code, near, &bte, &bt3, &btp, &dist, &flag);
    if (code == KS_ACT_OUT_NONE || code == KS_ACT_NO_SURFACE)
        return nullptr;
    if (code != KS_ACT_IN_NEAR && code != KS_ACT_IN_FAR && code != KS_ACT_IN_NONE &&
        code != KS_ACT_OUT_NEAR && code != KS_ACT_OUT_FAR) {
        *status = 92;
        return nullptr;
    }

    // The p-curve: one non-rational span whose coordinate along the pole
    // runs with its parameter (forwards on sides 1, 2, backwards on 3, 4).
    const int c = (i == 1 || i == 3) ? 0 : 1;
    ks_curve *pc = te->pedge;
    ks_spline *bs = pc->bs0;
    bool shape = pc->nbs == 1 && bs && bs->n == 1 && bs->rat == 0 && bs->dim >= 2 && bs->node0 &&
                 bs->noden && bs->node0->t && bs->noden->t;
    double ps[3] = {0, 0, 0}, pe[3] = {0, 0, 0}, k0 = 0.0, k1 = 0.0;
    if (shape) {
        k0 = *bs->node0->t;
        k1 = *bs->noden->t;
        shape = ks_eval1_0(k0, as_ob(bs), ps) >= 0 && ks_eval1_0(k1, as_ob(bs), pe) >= 0;
        bs->node = bs->node0;
    }
    if (shape) {
        const double tk = KS_tol_knot;
        if (i <= 2)
            shape = std::fabs(ps[c] - k0) <= tk && std::fabs(pe[c] - k1) <= tk;
        else
            shape = std::fabs(pe[c] - k0) <= tk && std::fabs(ps[c] - k1) <= tk;
    }
    if (!shape) {
        ks_error(kRoutine, 1, 904, 2, err);
        return nullptr;
    }

    // The window along the pole.
    const double lo = std::fmin(ps[c], pe[c]), hi = std::fmax(ps[c], pe[c]);
    const double a0 = c == 0 ? *A->node0->u : *A->node0->v;
    const double a1 = c == 0 ? *A->noden->u : *A->noden->v;
    const double w = KS_tol_knot * (a1 - a0);
    const double win0 = std::fmax(a0, lo - w), win1 = std::fmin(a1, hi + w);

    // The branches at the pole; the point must lie in B's current span.
    ks_find_snode(uv[0], uv[1], B);
    int berr = 0;
    ks_xss_sing_pt *list = ks_xss_at_singA(A, i - 1, B, uv[0], uv[1], &berr);
    B->node = B->node0;
    if (berr != 0) {
        ks_db_xss_sing_pt_lst(&list);
        *status = 93;
        return nullptr;
    }
    for (ks_xss_sing_pt *b = list; b;) {
        ks_xss_sing_pt *n = b->next;
        const double x = along(b, c);
        if (x < win0 || x > win1) {
            if (b == list)
                list = n;
            ks_db_xss_sing_pt(&b);
        }
        b = n;
    }

    // Visit in the p-curve's direction; test branches at its ends against
    // the neighbouring p-curves.
    ks_xss_sing_pt *start = list;
    if (i >= 3)
        while (start && start->next)
            start = start->next;
    ks_tefxdp *out = nullptr;
    bool failed = false;
    for (ks_xss_sing_pt *b = start; b && !failed;) {
        ks_xss_sing_pt *n = i >= 3 ? b->prev : b->next;
        if (b->status != 1) {
            b = n;
            continue;
        }
        const double x = along(b, c);
        const double s = i >= 3 ? hi + lo - x : x;
        double T[2];
        bool have = false;
        if (std::fabs(s - k0) <= w)
            have = te->prev && pedge_tangent(te->prev->pedge, true, T);
        else if (std::fabs(s - k1) <= w)
            have = te->next && pedge_tangent(te->next->pedge, false, T);
        if (have && T[0] * b->duvA[1] - T[1] * b->duvA[0] < 0.0) {
            b->status = 2;
            b = n;
            continue;
        }
        int sin = i <= 2 ? b->signA[0] : b->signA[1];
        int sout = i <= 2 ? b->signA[1] : b->signA[0];
        if (b->root > 1) {
            sin *= 2;
            sout *= 2;
        }
        ks_tefxd *hit = nullptr;
        const int tan[2] = {0, 0}, side[2] = {sin, sout};
        if (code == KS_ACT_IN_NONE)
            hit = ks_bld_tefxd(nullptr, face, uv, tan, side, nullptr, KS_TEFX_TODO);
        else
            hit = ks_bld_tefxd(nullptr, face, uv, tan, side, bte, btp);
        const double uv4[4] = {b->uvA[0], b->uvA[1], KS_TEFX_TODO, KS_TEFX_TODO};
        ks_tefxdp *p = hit ? ks_bld_tefxdp(out, 0, P, uv4, s, s, KS_TEFX_TODO, 0, hit) : nullptr;
        if (!p) {
            ks_db_tefxd(&hit);
            failed = true;
            break;
        }
        if (!out)
            out = p;
        hit->N[0] = b->dir[0];
        hit->N[1] = b->dir[1];
        hit->N[2] = b->dir[2];
        hit->dist = code == KS_ACT_IN_NONE ? 1.0 : dist;
        p->Q[0] = p->Q[1] = p->Q[2] = 0.0;
        for (int k = 0; k < 3; ++k) {
            p->X[k] = b->nrmA[k];
            p->X[k + 3] = 0.0;
        }
        // The crossing point takes the branch record over.
        if (b == list)
            list = b->next;
        if (b->prev)
            b->prev->next = b->next;
        if (b->next)
            b->next->prev = b->prev;
        b->next = b->prev = nullptr;
        p->sing = b;
        b = n;
    }
    ks_db_xss_sing_pt_lst(&list);
    if (failed) {
        ks_db_tefxdpl(&out);
        ks_error(kRoutine, 2, 904, 2, err);
        return nullptr;
    }
    *ring = out;
    return out;
}
