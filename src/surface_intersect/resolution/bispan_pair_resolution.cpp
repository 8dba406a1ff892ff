// Resolution of touching bispan pairs into point segments: per pair,
// segment finding, else a cut of one piece, the new points on the cut line
// and the two halves in turn; then the pairing of leftover points and the
// alignment of segments along domain edges.
#include "surface_intersect/resolution/bispan_pair_resolution.h"
#include "surface_intersect/resolution/bispan_pair_resolution_internal.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "curve/procedural/iso_curve.h"
#include "curve_intersect/trees/patch_record.h"
#include "curve_intersect/curve_surface/span_patch_crossings.h"
#include "curve_intersect/trees/span_record.h"
#include "curve_intersect/curve_surface/surface_crossing_ring.h"
#include "eval/span_location.h"
#include "core/hooks.h"
#include "object/model/temp_pools.h"
#include "core/tolerance.h"
#include "object/surface/surface_record.h"
#include "query/surface_closest/surface_closest_point.h"
#include "surface/procedural/procedural_surface_copy.h"
#include "surface/control_net/surface_copy.h"
#include "surface/editing/surface_split.h"
#include "surface_intersect/bispan/bispan_neighbourhood.h"
#include "surface_intersect/bispan/bispan_tree.h"
#include "surface_intersect/bispan/common_normal_distribution.h"
#include "surface_intersect/bispan/common_normal_records.h"
#include "surface_intersect/bispan/common_normal_search.h"
#include "surface_intersect/records/data_point_builders.h"
#include "surface_intersect/records/data_point_rings.h"
#include "surface_intersect/bispan/edge_bispan_points.h"
#include "surface_intersect/bispan/edge_point_distribution.h"
#include "surface_intersect/records/point_record_adjustment.h"
#include "surface_intersect/resolution/point_segment_joining.h"
#include "query/point_on/pole_test.h"
#include "numerics/ray_ray.h"
#include "surface_intersect/resolution/resolution_pieces.h"
#include "surface_intersect/records/ring_walk_internal.h"
#include "surface_intersect/resolution/segment_finding.h"
#include "surface_intersect/records/segment_records.h"
#include "surface_intersect/resolution/domain_edge_segments.h"
#include "surface_intersect/resolution/split_line_choice.h"

namespace {

constexpr int kMaxDepth = 16;
constexpr unsigned kPollEvery = 50;

struct Run {
    ks_Hspsp *h;
    KS_XSS_HEADER *segs;
    double tol;
    int *vid;
    int *err;
    unsigned calls; // levels entered during this resolution
    ks::ResolveTrace *trace;
};

// The patch domain [lo, hi] of a one-patch surface, from its first and last
// knot node; false when there is none.
bool patch_domain(const ks_surface *bez, double lo[2], double hi[2])
{
    if (!bez || !bez->node0)
        return false;
    ks_get_corner_uv(bez->node0, 0, &lo[0], &lo[1]);
    ks_get_corner_uv(bez->node0, 2, &hi[0], &hi[1]);
    return std::isfinite(lo[0]) && std::isfinite(lo[1]) && std::isfinite(hi[0]) &&
           std::isfinite(hi[1]);
}

void free_piece(ks_xss_piece **p, bool borrowed_patch)
{
    if (!p || !*p)
        return;
    if (borrowed_patch)
        (*p)->bez = nullptr; // the leaf's own patch
    ks_db_xss_piece(p);
}

// Moves the whole ring *from to the end of *to.
void move_ring(ks_xssd **from, ks_xssd **to)
{
    if (!*from)
        return;
    ks_xssd_insert(to, *from);
    *from = nullptr;
}

// Distributes the common normals found in *list to the span pair and frees
// the list.
void hand_out_cnorms(Run &r, ks_cnormd **list, ks_spAspB *pair)
{
    if (*list) {
        ks_xss_dstrb_cnl(*list, pair, r.h, r.segs, r.tol, r.err);
        ks_db_cnorml(list);
    }
}

// A common-normal search seeded at (uvA, uvB) on the patches, its results
// handed to the pair.
void seed_cnorm(Run &r, ks_surface *patchA, ks_surface *patchB, const double *uvA,
                const double *uvB, ks_spAspB *pair)
{
    ks_cnormd *list = nullptr;
    if (ks_find_cnorm_guess(patchA, patchB, uvA, uvB, &list, r.vid) < 0) {
        ks_db_cnorml(&list);
        *r.err = 1;
        return;
    }
    hand_out_cnorms(r, &list, pair);
}

// The start/end code of a new point on the cut line for the half below
// (lower true) or above it: a run whose parameter direction dpV along the
// cut direction falls enters the lower half there and leaves the upper.
int cut_line_code(const ks_xssd *x, int side, int dir, bool lower)
{
    const ks_xssd_side &s = side == 0 ? x->a : x->b;
    const double c = s.dpV[dir];
    const double len = std::hypot(s.dpV[0], s.dpV[1]);
    if (!(len > 0.0) || std::fabs(c) <= KS_tol_machsqrt * len)
        return 4; // running along the cut line
    const int enters_lower = c < 0.0 ? 1 : 0;
    return (enters_lower == (lower ? 1 : 0)) ? -1 : 1;
}

// New intersection points on the cut line of the halves lower/upper of the
// piece on side `side`, against the other piece; then common normals seeded
// there and inside both pairs of (half, other piece).
void cut_line_points(Run &r, int side, int dir, ks_xss_piece *pA, ks_xss_piece *pB,
                     ks_xss_piece *lower, ks_xss_piece *upper, ks_xssd **lring,
                     ks_xssd **uring, ks_spAspB *pair)
{
    ks_xss_piece *other = side == 0 ? pB : pA;
    ks_surface *split_srf = side == 0 ? pA->srf : pB->srf;
    ks_spline *line = dir == 1 ? ks_bs_Bez_vkn(1, lower->bez, nullptr)
                               : ks_bs_Bez_ukn(1, lower->bez, nullptr);
    if (!line) {
        *r.err = 1;
        return;
    }
    ks_Bez_from_biBez_set_type(line, dir, split_srf->stype);
    const int special = ks_q_Bez_biBez_spec(line, other->bez);
    ks_ply *ply = ks_bld_ply(line->dim);
    ks_biply *bip = ply ? ks_bld_biply() : nullptr;
    if (!ply || !bip) {
        if (ply)
            ks_db_ply(&ply); // no form yet
        ks_Bez_ret(&line);
        *r.err = 1;
        return;
    }
    ply->Bez = line; // the record gives it back to the pool
    bip->Bez = other->bez; // lent
    ks_biplyd X{KS_tol_dist, ply, bip, nullptr};
    int e = 0;
    ks_x_ply_biply_eps_ge(&X, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, special, &e);
    if (e)
        *r.err = e;

    double llo[2], lhi[2], olo[2], ohi[2];
    const bool doms = patch_domain(lower->bez, llo, lhi) && patch_domain(other->bez, olo, ohi);
    const int t_dir = 1 - dir; // the line runs along the other direction
    const long n = ks_ringwalk::length(X.csxd0);
    if (n < 0 && !*r.err)
        *r.err = 1;
    ks_csxd_eps *c = X.csxd0;
    const double x_cut = dir == 1 ? lhi[1] : lhi[0];
    for (long i = 0; i < n && !*r.err && doms; ++i, c = c->next) {
        const double d[3] = {c->C[0] - c->S[0], c->C[1] - c->S[1], c->C[2] - c->S[2]};
        const double gap = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        if (!(gap < 0.1 * KS_tol_dist))
            continue;
        double dc = 100.0 * KS_tol_dist;
        ks_find_near_cnorm_to_csxd(pair->cnormd0, c, &dc);
        if (dc < 10.0 * KS_tol_dist)
            continue;
        double dl = 100.0 * KS_tol_dist, du = 100.0 * KS_tol_dist;
        if (ks_find_near_xssd_to_csxd(*lring, c, &dl) && dl < KS_tol_dist)
            continue;
        if (ks_find_near_xssd_to_csxd(*uring, c, &du) && du < KS_tol_dist)
            continue;
        if (!(c->t > llo[t_dir] + KS_tol_knot && c->t < lhi[t_dir] - KS_tol_knot))
            continue;
        if (!(c->uv[0] > olo[0] + KS_tol_knot && c->uv[0] < ohi[0] - KS_tol_knot &&
              c->uv[1] > olo[1] + KS_tol_knot && c->uv[1] < ohi[1] - KS_tol_knot))
            continue;
        double uvs[2];
        uvs[dir] = x_cut;
        uvs[t_dir] = c->t;
        const double *uvA = side == 0 ? uvs : c->uv;
        const double *uvB = side == 0 ? c->uv : uvs;
        int flags[4] = {0, 0, 0, 0};
        const bool singular = ks_q_srf_singular_pt(r.h->srfA, uvA, flags) ||
                              ks_q_srf_singular_pt(r.h->srfB, uvB, flags);
        if (!singular) {
            const int vid = *r.vid + 1;
            const int onA = side == 0 ? 1 : 0;
            ks_xssd *xl = ks_bld_xssd_exbi(r.h->srfA, r.h->srfB, pA->snode, pB->snode, onA,
                                           dir == 1 ? 2 : 1, c, uvA, uvB, pair, vid, r.err);
            ks_xssd *xu = xl && !*r.err
                              ? ks_bld_xssd_exbi(r.h->srfA, r.h->srfB, pA->snode, pB->snode,
                                                 onA, dir == 1 ? 0 : 3, c, uvA, uvB, pair, vid,
                                                 r.err)
                              : nullptr;
            if (!xl || !xu || *r.err) {
                ks_db_xssdl(&xl);
                ks_db_xssdl(&xu);
                break;
            }
            *r.vid = vid;
            // The builders read the code off the leaf bispan's own side; the
            // cut line lies inside it, so the code is set from the run's
            // direction across the line.
            xl->s_e_i = cut_line_code(xl, side, dir, true);
            xu->s_e_i = cut_line_code(xu, side, dir, false);
            ks_xssd_insert(lring, xl);
            ks_xssd_insert(uring, xu);
        }
        seed_cnorm(r, pA->bez, pB->bez, uvA, uvB, pair);
    }
    ks_db_csxdl_eps(&X.csxd0);
    if (bip->hom == bip->Bez)
        bip->hom = nullptr;
    bip->Bez = nullptr;
    ks_db_biply(&bip);
    ks_db_ply(&ply);
    if (*r.err)
        return;

    // Common normals seeded inside both pairs of (half, other piece).
    ks_xss_piece *halves[2] = {lower, upper};
    for (ks_xss_piece *half : halves) {
        ks_surface *patchA = side == 0 ? half->bez : pA->bez;
        ks_surface *patchB = side == 0 ? pB->bez : half->bez;
        const int64_t nA = int64_t(std::max(patchA->mu - 1, 0)) * std::max(patchA->mv - 1, 0);
        const int64_t nB = int64_t(std::max(patchB->mu - 1, 0)) * std::max(patchB->mv - 1, 0);
        const int64_t cnt = std::max(nA, nB) + 1;
        const size_t bytes = size_t(cnt) * 4 * sizeof(double);
        double *buf = cnt < (int64_t(1) << 24) ? static_cast<double *>(ks_al_mem(bytes)) : nullptr;
        if (!buf) {
            *r.err = 1;
            return;
        }
        double *uA = buf, *vA = buf + cnt, *uB = buf + 2 * cnt, *vB = buf + 3 * cnt;
        int e2 = 0;
        const int k = ks_cnor_start_uv(patchA, patchB, uA, vA, uB, vB, &e2);
        if (e2)
            *r.err = e2;
        for (int j = 0; j < k && !*r.err; ++j) {
            const double a[2] = {uA[j], vA[j]}, b[2] = {uB[j], vB[j]};
            seed_cnorm(r, patchA, patchB, a, b, pair);
        }
        void *vb = buf;
        ks_dal_mem(&vb, bytes);
        if (*r.err)
            return;
    }
}

// One level of the resolution of the pieces pA, pB of the span pair `pair`
// with the points *points.  *status: 0 resolved, 1 a level below left points
// over, 2 no cut possible, 6 the depth limit reached.
void level(Run &r, int depth, int limit, ks_xss_piece *pA, ks_xss_piece *pB, ks_xssd **points,
           ks_spAspB *pair, int *status)
{
    ++r.calls;
    if (r.trace)
        r.trace->calls = r.calls;
    if (r.calls % kPollEvery == 0) {
        if (r.trace)
            r.trace->in_cutting_poll = 1;
        const int stop = ks_check_abort();
        if (r.trace)
            r.trace->in_cutting_poll = 0;
        if (stop) {
            *r.err = 5875;
            return;
        }
    }
    ++depth;
    if (depth > limit || depth > kMaxDepth) {
        *status = 6;
        return;
    }
    *status = 0;
    if (r.trace && depth > r.trace->deepest) {
        r.trace->deepest = depth;
        r.trace->deepest_limit = limit;
    }
    const int done =
        ks_find_segs(depth, limit, r.h, pA, pB, points, r.tol, pair, &r.segs->pseg0, r.err);
    if (*r.err || done)
        return;

    int side = -1, dir = -1;
    double x = 0.0;
    const int how = ks_xss_spsp_split(pA, pB, pair, points, &side, &dir, &x, r.err);
    if (*r.err)
        return;
    if (how == 0) {
        *status = 2;
        return;
    }
    ks_xss_piece *lower = nullptr, *upper = nullptr;
    if (!ks::resolve_halves(side == 0 ? pA : pB, dir, x, &lower, &upper, r.err))
        return;
    if (r.trace) {
        ++r.trace->splits;
        if (how == 2)
            ++r.trace->cnorm_splits;
    }
    ks_xssd *lring = nullptr, *uring = nullptr;
    if (ks::resolve_distribute(side, dir, x, points, &lring, &uring, r.err))
        cut_line_points(r, side, dir, pA, pB, lower, upper, &lring, &uring, pair);
    if (!*r.err) {
        const int sub_limit = how == 2 ? limit + 1 : limit;
        int s_low = 0, s_up = 0;
        level(r, depth, sub_limit, side == 0 ? lower : pA, side == 0 ? pB : lower, &lring, pair,
              &s_low);
        if (!*r.err && s_low != 0)
            move_ring(&lring, &r.h->xssd0);
        if (!*r.err)
            level(r, depth, sub_limit, side == 0 ? upper : pA, side == 0 ? pB : upper, &uring,
                  pair, &s_up);
        if (!*r.err && s_up != 0)
            move_ring(&uring, &r.h->xssd0);
        *status = (s_low != 0 || s_up != 0) ? 1 : 0;
    }
    ks_db_xssdl(&lring);
    ks_db_xssdl(&uring);
    ks_db_xss_piece(&lower);
    ks_db_xss_piece(&upper);
}

// 1 when x leaves its surface's domain at an edge it lies on: its parameter
// direction there points outward with a component beyond 0.08725.
bool leaves_side(const ks_surface *s, const ks_xssd_side &p)
{
    if (!s || !s->node0 || !s->noden)
        return false;
    const double u0 = *s->node0->u, v0 = *s->node0->v, u1 = *s->noden->u, v1 = *s->noden->v;
    const double len = std::hypot(p.dpV[0], p.dpV[1]);
    if (!(len > 0.0))
        return false;
    const double du = p.dpV[0] / len, dv = p.dpV[1] / len;
    constexpr double c = 0.08725;
    return (std::fabs(p.pV[1] - v0) <= KS_tol_knot && dv < -c) ||
           (std::fabs(p.pV[0] - u1) <= KS_tol_knot && du > c) ||
           (std::fabs(p.pV[1] - v1) <= KS_tol_knot && dv > c) ||
           (std::fabs(p.pV[0] - u0) <= KS_tol_knot && du < -c);
}

// The leaf patch of the bispan at node in the tree, or null.
ks_surface *leaf_patch(ks_xss_tnode *tree, const ks_snode *node)
{
    ks_xss_tnode *leaf = ks_xss_tree_find_Anode(tree, node, nullptr);
    return leaf && leaf->bsp ? ks_Bez_biply(leaf->bsp) : nullptr;
}

// Attaches the run X, Y (a ring of two) to the span pair at the middle of
// their uv points (arc false) or of their connecting arc (arc true).  false
// when nothing was done; *err on a failure.
bool attach_pair(Run &r, ks_xssd *X, ks_xssd *Y, bool arc)
{
    ks_surface *A = r.h->srfA, *B = r.h->srfB;
    double uvA[2], uvB[2];
    if (!arc) {
        for (int k = 0; k < 2; ++k) {
            uvA[k] = 0.5 * (X->a.pV[k] + Y->a.pV[k]);
            uvB[k] = 0.5 * (X->b.pV[k] + Y->b.pV[k]);
        }
    } else {
        double R1[3], R2[3], M[3];
        ks_quad_rayray(X->V, X->dV, Y->V, Y->dV, R1, R2);
        for (int k = 0; k < 3; ++k)
            M[k] = 0.125 * X->V[k] + 0.375 * R1[k] + 0.375 * R2[k] + 0.125 * Y->V[k];
        int e = 0;
        if (!ks_cls_pt_srf(A, M, uvA, &e) || !ks_cls_pt_srf(B, M, uvB, &e))
            return false;
    }
    ks_find_snode(uvA[0], uvA[1], A);
    ks_snode *nA = A->node;
    ks_find_snode(uvB[0], uvB[1], B);
    ks_snode *nB = B->node;
    ks_spAspB *pair = nullptr;
    if (!nA || !nB)
        return false;
    if (!ks_xss_find_AB(r.h, nA, nB, &pair)) {
        *r.err = 1;
        return false;
    }
    if (!arc) {
        for (ks_xssd *p : {X, Y}) {
            p->spAspB = pair;
            p->a.node = nA;
            p->b.node = nB;
        }
        return true;
    }
    ks_surface *patchA = leaf_patch(r.h->treeA, nA);
    ks_surface *patchB = leaf_patch(r.h->treeB, nB);
    if (!patchA || !patchB)
        return false;
    ks_xssd_adj_to_spsp(A, B, patchA, patchB, X, pair, KS_tol_dist, r.err);
    if (!*r.err)
        ks_xssd_adj_to_spsp(A, B, patchA, patchB, Y, pair, KS_tol_dist, r.err);
    return !*r.err;
}

// Joins leftover starts with their mates where the two plainly belong to one
// run.
void pair_orphans(Run &r)
{
    ks_Hspsp *h = r.h;
    const long n = ks_ringwalk::length(h->xssd0);
    if (n < 2)
        return;
    ks_xssd *starts = nullptr;
    ks_xssd *p = h->xssd0;
    for (long i = 0; i < n; ++i) {
        ks_xssd *next = p->next;
        if (ks_q_xssd_soe(p) == -1 && !leaves_side(h->srfA, p->a) && !leaves_side(h->srfB, p->b)) {
            ks_xssd_extract(&h->xssd0, p, p);
            ks_xssd_insert(&starts, p);
        }
        p = next;
    }
    while (starts) {
        ks_xssd *X = starts;
        ks_xssd_extract(&starts, X, X);
        ks_xssd *mate = *r.err ? nullptr : ks_find_xssd_mate(X, h->xssd0);
        bool joined = false;
        if (mate && ks_q_xssd_soe(mate) == 1) {
            int cA = 0, cB = 0;
            const int pc = ks_xssd_const_pc(h->srfA, h->srfB, X, mate, &cA, &cB, r.err);
            double c0 = 0, c1 = 0, c01 = 0;
            bool iso = false, arc = false;
            if (!*r.err) {
                iso = pc == 1 && cA && cB;
                arc = !iso && ks_xssd2_cos(X, mate, &c0, &c1, &c01) == 0 && c0 > 0.5 && c1 > 0.5;
            }
            if (iso || arc) {
                ks_xssd_extract(&h->xssd0, mate, mate);
                ks_xssd *run = X;
                ks_xssd_insert(&run, mate);
                if (attach_pair(r, X, mate, arc)) {
                    if (ks_new_seg(&run, X, mate, &r.segs->pseg0))
                        joined = true;
                    else
                        *r.err = 1; // the segment's memory was refused
                }
                if (!joined) {
                    // Back as two single points.
                    ks_xssd_extract(&run, mate, mate);
                    ks_xssd_insert(&h->xssd0, mate);
                }
            }
        }
        if (!joined)
            ks_xssd_insert(&h->xssd0, X);
    }
}

} // namespace

bool ks::resolve_halves(const ks_xss_piece *piece, int dir, double x, ks_xss_piece **lower,
                        ks_xss_piece **upper, int *err)
{
    int local = 0;
    if (!err)
        err = &local;
    if (lower)
        *lower = nullptr;
    if (upper)
        *upper = nullptr;
    if (!piece || !piece->snode || !piece->bez || !lower || !upper || (dir != 0 && dir != 1)) {
        *err = 1;
        return false;
    }
    double lo[2], hi[2], plo[2], phi[2];
    ks_get_corner_uv(piece->snode, 0, &lo[0], &lo[1]);
    ks_get_corner_uv(piece->snode, 2, &hi[0], &hi[1]);
    // The patch bounds too: a half cut outside its own patch would be an
    // extrapolation, not a part of the piece.
    const bool inside = std::isfinite(x) && x > lo[dir] + KS_tol_knot &&
                        x < hi[dir] - KS_tol_knot && patch_domain(piece->bez, plo, phi) &&
                        x > plo[dir] + KS_tol_knot && x < phi[dir] - KS_tol_knot;
    if (!inside) {
        ks_error(5880, 1, 904, 2, err);
        *err = 5880;
        return false;
    }
    ks_xss_piece *lo_p = ks_bld_xss_piece();
    ks_xss_piece *up_p = lo_p ? ks_bld_xss_piece() : nullptr;
    ks_surface *bez = piece->bez;
    if (up_p) {
        up_p->bez = ks_srf_copy(bez, nullptr);
        lo_p->bez = up_p->bez ? ks_get_bi_Bez(bez->mu, bez->mv, bez->ratu, bez->ratv, bez->dim)
                              : nullptr;
    }
    if (!up_p || !lo_p->bez) {
        ks_db_xss_piece(&lo_p);
        ks_db_xss_piece(&up_p);
        *err = 1;
        return false;
    }
    // The copy keeps the part above x, the pool patch receives the part below.
    if (dir == 1)
        ks_Bezs_spl_v(up_p->bez, x, lo_p->bez);
    else
        ks_Bezs_spl_u(up_p->bez, x, lo_p->bez);
    for (ks_xss_piece *h : {lo_p, up_p}) {
        h->srf = piece->srf;
        h->snode = piece->snode;
    }
    lo_p->nsplit = 1;
    lo_p->split_dir = dir;
    up_p->nsplit = 0;
    up_p->split_dir = -1;
    *lower = lo_p;
    *upper = up_p;
    return true;
}

bool ks::resolve_distribute(int side, int dir, double x, ks_xssd **points, ks_xssd **lower,
                            ks_xssd **upper, int *err)
{
    int local = 0;
    if (!err)
        err = &local;
    if (side != 0 && side != 1) {
        ks_error(5878, 1, 904, 2, err);
        *err = 5878;
        return false;
    }
    if (dir != 0 && dir != 1) {
        ks_error(5878, 2, 904, 2, err);
        *err = 5878;
        return false;
    }
    if (!points || !lower || !upper) {
        *err = 1;
        return false;
    }
    const long n = ks_ringwalk::length(*points);
    if (n < 0) {
        *err = 1;
        return false;
    }
    for (long i = 0; i < n; ++i) {
        ks_xssd *p = *points;
        const double t = ks_xssd_get_uorv(0, dir, side, p);
        if (t < x - KS_tol_knot || t > x + KS_tol_knot) {
            ks_xssd_extract(points, p, p);
            ks_xssd_insert(t < x ? lower : upper, p);
            continue;
        }
        // On the cut line: the point belongs to both halves.
        ks_xssd *copy = ks_xssd_copy(p);
        if (!copy) {
            *err = 1;
            return false;
        }
        ks_xssd_extract(points, p, p);
        ks_xssd_insert(lower, copy);
        ks_xssd_insert(upper, p);
    }
    return true;
}

int ks::xss_resolve_traced(ks_Hspsp *hspsp, KS_XSS_HEADER *segs, double tol, int *vid, int *err,
                           ks::ResolveTrace *trace)
{
    int local = 0;
    if (!err)
        err = &local;
    *err = 0;
    if (!hspsp || !segs || !vid || !hspsp->srfA || !hspsp->srfB) {
        *err = 1;
        return 0;
    }
    ks_surface *A = hspsp->srfA, *B = hspsp->srfB;
    int depth_param;
    if (ks_q_srf_prc(A) || ks_q_srf_prc(B))
        depth_param = 5;
    else
        depth_param = std::max(std::max(A->mu, A->mv), std::max(B->mu, B->mv));
    const int rational = (A->ratu || A->ratv || B->ratu || B->ratv) ? 1 : 0;
    const int limit = 2 * depth_param + rational;
    if (trace)
        trace->base_limit = limit;
    Run r{hspsp, segs, tol, vid, err, 0u, trace};

    for (ks_xss_tnode *leafA = ks_xss_tree_init_leaf(hspsp->treeA); leafA && !*err;
         leafA = ks_xss_tree_next_leaf(leafA)) {
        if (!leafA->tnode)
            continue;
        if (ks_check_abort()) {
            *err = -1;
            return 0; // the segments made so far stay with the caller
        }
        const long links = ks_ringwalk::chain_length(leafA->tnode);
        if (links < 0) {
            *err = 1;
            break;
        }
        ks_xss_ovref *ov = leafA->tnode;
        for (long i = 0; i < links && !*err; ++i, ov = ov->next) {
            ks_xss_tnode *leafB = ov->leaf;
            if (!leafB)
                continue;
            ks_spAspB *pair = nullptr;
            if (!ks_xss_find_AB(hspsp, leafA->snode, leafB->snode, &pair)) {
                *err = 1;
                break;
            }
            ks_xss_piece *pA = ks_bld_xss_piece();
            ks_xss_piece *pB = pA ? ks_bld_xss_piece() : nullptr;
            if (pA && pB) {
                pA->srf = A;
                pA->snode = leafA->snode;
                pA->bez = leafA->bsp ? ks_Bez_biply(leafA->bsp) : nullptr;
                pB->srf = B;
                pB->snode = leafB->snode;
                pB->bez = leafB->bsp ? ks_Bez_biply(leafB->bsp) : nullptr;
            }
            if (!pA || !pB || !pA->bez || !pB->bez) {
                *err = 1;
            } else {
                int status = 0;
                level(r, 0, limit, pA, pB, &pair->xssd0, pair, &status);
            }
            // The top-level pieces borrow their leaves' patches.
            free_piece(&pA, true);
            free_piece(&pB, true);
        }
    }
    if (*err) {
        ks_db_xss_ptsegl(&segs->pseg0);
        return 0;
    }
    pair_orphans(r);
    if (*err) {
        ks_db_xss_ptsegl(&segs->pseg0);
        return 0;
    }
    ks_psegs_to_edge(hspsp, segs, err);
    if (*err)
        ks_db_xss_ptsegl(&segs->pseg0);
    return 0;
}

extern "C" int ks_xss_resolve(ks_Hspsp *hspsp, KS_XSS_HEADER *segs, double tol, int *vid_counter,
                              int *err)
{
    return ks::xss_resolve_traced(hspsp, segs, tol, vid_counter, err, nullptr);
}
