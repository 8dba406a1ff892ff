// Handing the crossings of bispan edges to the bispan pairs as inactive
// points and as start and end points for tracing.
#include "surface_intersect/bispan/edge_point_distribution.h"

#include <cmath>
#include <cstring>

#include "curve_intersect/trees/patch_record.h"
#include "curve_intersect/trees/span_record.h"
#include "eval/curve_eval.h"
#include "eval/span_location.h"
#include "eval/surface_normals.h"
#include "core/hooks.h"
#include "core/tolerance.h"
#include "surface_intersect/bispan/bispan_neighbourhood.h"
#include "surface_intersect/bispan/bispan_targets_internal.h"
#include "surface_intersect/bispan/bispan_tree.h"
#include "surface_intersect/records/data_point_builders.h"
#include "surface_intersect/records/data_point_rings.h"
#include "surface_intersect/bispan/edge_point_distribution_internal.h"
#include "query/point_on/pole_test.h"

namespace {

double dist3(const double *a, const double *b)
{
    const double d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
    return std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
}

void mid3(const double *a, const double *b, double *m)
{
    for (int i = 0; i < 3; ++i)
        m[i] = 0.5 * (a[i] + b[i]);
}

// The bispan pair of the leaf and its touching link: the cut leaf is A's
// when onA.
bool pair_of(ks_Hspsp *h, int onA, ks_xss_tnode *leaf, ks_xss_ovref *ov, ks_spAspB **pair)
{
    // ks_xss_find_AB takes A's node first, so the cut leaf's node and the other leaf's node change
    // places when the cut edges are B's.
    ks_snode *own = leaf->snode, *other = ov->leaf->snode;
    return ks_xss_find_AB(h, onA ? own : other, onA ? other : own, pair) && *pair;
}

void flags_at(const ks_surface *srf, const double *uv, int *f)
{
    // Cleared before the query, so that a query that writes nothing reads as a regular point.
    f[0] = f[1] = f[2] = f[3] = 0;
    ks_q_srf_singular_pt(srf, uv, f);
}

// Takes the last inactive point of a pair's ring out and frees it.
void drop_last_inact(ks_spAspB *pair)
{
    ks_xss_inact *p = pair->inact0 ? pair->inact0->prev : nullptr;
    if (!p)
        return;
    // A ring of one entry has to become null. Otherwise the head stays valid, because the entry
    // taken out is the tail and never the head.
    if (p->next == p) {
        pair->inact0 = nullptr;
    } else {
        p->prev->next = p->next;
        p->next->prev = p->prev;
    }
    void *block = p;
    ks_dal_mem(&block, sizeof(ks_xss_inact));
}

// Records the crossing of d as an inactive point of type j in every bispan
// pair holding it.  false with *err set on a failure; the points made for
// this crossing are then taken back and the V_id counter restored.
bool register_crossing(ks_Hspsp *h, const ks_exbidat *d, int j, int *vid, int *err)
{
    ks_surface *A = h->srfA, *B = h->srfB;
    ks_snode *nodesA[2], *nodesB[2];
    double uvA[4], uvB[4], Va[3], Vb[3];
    int sides[2];
    if (ks_xss_exbi_get_uv(h, d, nodesA, nodesB, uvA, uvB, Va, Vb, sides) < 1) {
        *err = 1;
        return false;
    }
    // One V_id serves the whole crossing: each record made below carries it, and at_inactive later
    // uses it to tell whether the crossing already has its intersection points.
    ++*vid;
    int fa[4], fb[4];
    flags_at(A, uvA, fa);
    flags_at(B, uvB, fb);
    const bool sa = fa[0] || fa[1] || fa[2] || fa[3];
    const bool sb = fb[0] || fb[1] || fb[2] || fb[3];
    const double gap = dist3(Va, Vb);
    // Counts the records linked so far, which is what the undo walk below needs to take back
    // exactly those.
    long made = 0;
    auto visit = [&](const ks::BispanTarget &t) {
        ks_spAspB *pair = nullptr;
        if (!ks_xss_find_AB(h, t.nodeA, t.nodeB, &pair) || !pair)
            return false;
        ks_xss_inact *p = static_cast<ks_xss_inact *>(ks_al_mem(sizeof(ks_xss_inact)));
        if (!p)
            return false;
        std::memset(p, 0, sizeof(*p));
        p->owner = pair;
        p->V_id = *vid;
        for (int i = 0; i < 3; ++i) {
            p->Va[i] = Va[i];
            p->Vb[i] = Vb[i];
        }
        for (int i = 0; i < 2; ++i) {
            // The parameters come from the target, not from uvA and uvB, since the same space
            // point can have other parameters in another bispan, for instance across a seam or at
            // a pole. Va, Vb and the gap are common to the records.
            p->pVa[i] = t.uvA[i];
            p->pVb[i] = t.uvB[i];
        }
        p->dist = gap;
        // At a pole the target names the collapsed edge itself, so that edge is stored and the
        // corner is -1. Elsewhere the corner and edge follow from where the parameters lie in the
        // target's node.
        if (t.poleA >= 0) {
            p->cornerA = -1;
            p->edgeA = t.poleA;
        } else {
            ks_set_uv_corner_edge(t.nodeA, t.uvA[0], t.uvA[1], &p->cornerA, &p->edgeA);
        }
        if (t.poleB >= 0) {
            p->cornerB = -1;
            p->edgeB = t.poleB;
        } else {
            ks_set_uv_corner_edge(t.nodeB, t.uvB[0], t.uvB[1], &p->cornerB, &p->edgeB);
        }
        int f[4];
        // Tested again at the target's own parameters, because fa and fb above hold for the first
        // bispan pair's parameters.
        flags_at(A, p->pVa, f);
        p->singA = f[0] || f[1] || f[2] || f[3];
        flags_at(B, p->pVb, f);
        p->singB = f[0] || f[1] || f[2] || f[3];
        // A point at a pole of both surfaces ranks as type 1 whatever the crossing's type was, so
        // the searches limited by max_type find it from the lowest limit on.
        p->type = t.poleA >= 0 && t.poleB >= 0 ? 1 : j;
        if (!pair->inact0) {
            p->next = p->prev = p;
            pair->inact0 = p;
        } else {
            // Appended just before the head, which makes it the tail. drop_last_inact relies on
            // this when a crossing is taken back.
            ks_xss_inact *head = pair->inact0;
            p->next = head;
            p->prev = head->prev;
            head->prev->next = p;
            head->prev = p;
        }
        ++made;
        return true;
    };
    if (ks::for_each_bispan_target(A, nodesA[0], uvA, sa ? fa : nullptr, B, nodesB[0], uvB,
                                   sb ? fb : nullptr, true, visit))
        return true;
    *err = 1;
    // The same walk runs again with the same arguments, so it meets the targets in the same order.
    // With 3 records made before the failure, it drops the tail of the pair for targets 1 to 3 and
    // stops at the fourth. The result of the walk is of no interest, since *err is already set.
    long undone = 0;
    ks::for_each_bispan_target(A, nodesA[0], uvA, sa ? fa : nullptr, B, nodesB[0], uvB,
                               sb ? fb : nullptr, true, [&](const ks::BispanTarget &t) {
                                   if (undone >= made)
                                       return false;
                                   ks_spAspB *pair = nullptr;
                                   if (ks_xss_find_AB(h, t.nodeA, t.nodeB, &pair) && pair)
                                       drop_last_inact(pair);
                                   ++undone;
                                   return true;
                               });
    --*vid;
    return false;
}

} // namespace

// Makes the inactive points of crossing d when its type is j, its gap is below KS_tol_dist and
// nothing already stands for it in the pair: no inactive point of type 1 to j within KS_tol_dist
// and no touching common normal within 10 KS_tol_dist. A crossing passed over is no failure and
// gives true. With j rising, a type 4 crossing close to a type 2 point is dropped in its favour.
bool ks::exbi_register(ks_Hspsp *h, const ks_exbidat *d, ks_spAspB *pair, int j, int *vid,
                       int *err)
{
    const ks_csxd_eps *X = d->csxd;
    if (d->type != j || !(std::fabs(X->dist) < KS_tol_dist))
        return true;
    double near = 0.0;
    // near is written only when a point is found, so it must be read after the pointer test.
    if (ks_find_near_inact_to_exbi(pair->inact0, j, d, &near) && near <= KS_tol_dist)
        return true;
    if (ks_find_near_cnorm_to_csxd(pair->cnormd0, X, &near) && near <= 10.0 * KS_tol_dist)
        return true;
    return register_crossing(h, d, j, vid, err);
}

namespace {

// Visits the crossing ring on each side of every overlapping leaf pair of
// one surface's tree; fn(leaf, ov, pair, side, ring) returns false to stop
// (its *err already set). false with *err = 1 when a pair record cannot be
// had.
template <class Fn>
bool each_edge_ring(ks_Hspsp *h, int onA, int *err, Fn fn)
{
    ks_xss_tnode *tree = onA ? h->treeA : h->treeB;
    for (ks_xss_tnode *leaf = ks_xss_tree_init_leaf(tree); leaf; leaf = ks_xss_tree_next_leaf(leaf))
        for (ks_xss_ovref *ov = leaf->tnode; ov; ov = ov->next) {
            if (!ov->leaf)
                continue;
            ks_spAspB *pair = nullptr;
            // The pair is fetched before the rings are looked at, so a missing pair record ends
            // the walk even where the link holds no crossing.
            if (!pair_of(h, onA, leaf, ov, &pair)) {
                *err = 1;
                return false;
            }
            for (int side = 0; side < 4; ++side) {
                // The rings are indexed by the edge number of the cut leaf. A null one means that
                // no crossing is kept for that edge, as for an edge the leaf does not own.
                ks_csxd_eps *ring = ov->exbi[side];
                if (!ring)
                    continue;
                if (!fn(leaf, ov, pair, side, ring))
                    return false;
            }
        }
    return true;
}

// Passes 1 and 2: the inactive points of the crossings on one surface's
// edges.
bool inactive_pass(ks_Hspsp *h, int onA, int *vid, int *err)
{
    return each_edge_ring(h, onA, err,
                          [&](ks_xss_tnode *leaf, ks_xss_ovref *ov, ks_spAspB *pair, int side,
                              ks_csxd_eps *ring) {
                              // The type loop lies outside the ring loop, so the whole ring is
                              // scanned once per type. A corner crossing late in the ring is thus
                              // registered before an ordinary edge crossing ahead of it and can
                              // suppress it. Type 0 crossings match no j and get no inactive
                              // point.
                              for (int j = 1; j <= 5; ++j) {
                                  ks_csxd_eps *X = ring;
                                  do {
                                      ks_exbidat d;
                                      ks_set_exbidat(&d, onA, leaf, ov, side, X,
                                                     ks_xss_get_exbi_type(X, leaf->edge[side],
                                                                          ov->leaf->bsp));
                                      if (!ks::exbi_register(h, &d, pair, j, vid, err))
                                          return false;
                                      X = X->next;
                                  } while (X && X != ring);
                              }
                              return true;
                          });
}

// The intersection points of a crossing that lies at an inactive point I of
// the pair.  false with *err set on a failure (nothing left behind).
bool at_inactive(ks_Hspsp *h, const ks_exbidat *d, ks_spAspB *pair, const ks_xss_inact *I,
                 int *err)
{
    ks_surface *A = h->srfA, *B = h->srfB;
    const bool bound = ks_q_exbi_on_bound(h, d) != 0;
    // The inactive point was reached before through another crossing or another bispan pair, so no
    // second set of points is made. What may still change is the boundary mark: if this crossing's
    // edge lies on the domain boundary, -1 becomes -2 and 1 becomes 2, the sign being kept.
    // Singular points keep their marks.
    if (ks_q_Vid_in_xssdl(h->xssd0, I->V_id)) {
        if (bound && !I->singA && !I->singB) {
            ks_xssd *p = h->xssd0;
            do {
                if (p->V_id == I->V_id) {
                    if (p->s_e_i < 0)
                        p->s_e_i = -2;
                    else if (p->s_e_i > 0)
                        p->s_e_i = 2;
                }
                p = p->next;
            } while (p && p != h->xssd0);
        }
        return true;
    }
    ks_xssd *made = nullptr;
    // At a pole the parameter along the collapsed edge is undetermined, so there is no single uv
    // pair to refine. The builders get the pole edge on the singular surface and, when the other
    // one is regular, its parameters there.
    if (I->singA || I->singB) {
        if (I->singA && I->singB)
            made = ks_bld_xssd_singAB(A, B, I->edgeA, I->edgeB, nullptr, I->V_id, err);
        else if (I->singA)
            made = ks_bld_xssd_sing1(1, A, B, pair->nodeB, I->edgeA, I->pVb, nullptr, I->V_id,
                                     err);
        else
            made = ks_bld_xssd_sing1(0, A, B, pair->owner->nodeA, I->edgeB, I->pVa, nullptr,
                                     I->V_id, err);
        if (*err) {
            ks_db_xssdl(&made);
            return false;
        }
        ks_xssd_insert(&h->xssd0, made);
        return true;
    }
    // Refine onto both surfaces from the inactive point's uv, trying the
    // 3-D start points in turn.
    const ks_csxd_eps *X = d->csxd;
    const double *starts[4][2] = {{I->Va, I->Vb}, {I->Va, I->Va}, {I->Vb, I->Vb}, {X->C, X->S}};
    double uvA[2], uvB[2], PA[3], PB[3], moved = 0.0;
    bool ok = false;
    // The first start that converges without moving the point by more than KS_tol_dist wins. A
    // start that converges farther away has found another point of the intersection and the next
    // one is tried.
    for (int k = 0; k < 4 && !ok; ++k)
        ok = ks_uvuv_to_ss_it(A, B, I->pVa, I->pVb, starts[k][0], starts[k][1], uvA, uvB, PA, PB,
                              &moved) > 0 &&
             moved <= KS_tol_dist;
    if (!ok && I->type >= 4 && X->parallel && I->dist <= 0.1 * KS_tol_dist) {
        // An edge grazing the other surface where the two surfaces are all
        // but tangent (crossed cylinders with an axis within a few hundred
        // tolerances of the other's end plane): the iteration is too
        // ill-conditioned to converge there, while the crossing already
        // lies on both surfaces within a tenth of the tolerance.  It stands
        // as their intersection point, so that the curves ending at the
        // graze keep their end instead of losing it to a dropped point.
        for (int i = 0; i < 2; ++i) {
            uvA[i] = I->pVa[i];
            uvB[i] = I->pVb[i];
        }
        // Nothing was iterated, and a distance left by the last failed start would make the test
        // below drop the point.
        moved = 0.0;
        ok = true;
    }
    // A point that cannot be refined is left out without an error, so the walk goes on with the
    // next crossing. The negated comparison also turns away a distance that is not a number.
    if (!ok || !(moved < KS_tol_dist))
        return true;
    // The located node is read from the surface record itself, so each is saved right after its
    // own search. If A and B were one record, the second search would overwrite the first result.
    ks_find_snode(uvA[0], uvA[1], A);
    ks_snode *nA = A->node;
    ks_find_snode(uvB[0], uvB[1], B);
    ks_snode *nB = B->node;
    // No cut surface, side, crossing or pair is given, because the refined point stands on its own
    // and goes to the ring of the whole surface pair, not to one bispan pair.
    ks_xssd *end = ks_bld_xssd_exbi(A, B, nA, nB, -1, -1, nullptr, uvA, uvB, nullptr, I->V_id, err);
    if (*err) {
        ks_db_xssdl(&end);
        return false;
    }
    if (!end)
        return true;
    // A curve may end here as well as begin here, so the point is entered twice under one V_id: a
    // negative s_e_i for the end, a positive one for the start, with size 2 on the domain boundary
    // and 1 inside.
    ks_xssd *start = ks_xssd_copy(end);
    if (!start) {
        ks_db_xssdl(&end);
        *err = 1;
        return false;
    }
    end->s_e_i = bound ? -2 : -1;
    start->s_e_i = bound ? 2 : 1;
    ks_xssd_insert(&h->xssd0, end);
    ks_xssd_insert(&h->xssd0, start);
    return true;
}

// Takes the last point of a pair's ring out and frees it.
void drop_last_xssd(ks_spAspB *pair)
{
    // Works as an undo only as long as ks_xssd_insert puts a new point at the tail of the ring.
    ks_xssd *p = pair->xssd0 ? pair->xssd0->prev : nullptr;
    if (!p)
        return;
    ks_xssd_extract(&pair->xssd0, p, p);
    ks_db_xssdl(&p);
}

} // namespace

// The intersection points of one crossing (passes 3 and 4).  false with
// *err set on a failure (nothing left behind).
bool ks::exbi_data_points(ks_Hspsp *h, const ks_exbidat *d, ks_spAspB *pair, int *vid, int *err)
{
    const ks_csxd_eps *X = d->csxd;
    double near = 0.0;
    // Ten times stricter than the limit for inactive points: a crossing with a gap of half
    // KS_tol_dist can leave an inactive point but yields no start or end point here.
    if (std::fabs(X->dist) > 0.1 * KS_tol_dist)
        return true;
    if (ks_find_near_cnorm_to_csxd(pair->cnormd0, X, &near) && near <= 10.0 * KS_tol_dist)
        return true;
    // The limit 5 admits each type inactive_pass registers. Close to such a point the crossing is
    // handled by at_inactive, so that several crossings around one corner share one set of points
    // instead of each starting a curve.
    ks_xss_inact *I = ks_find_near_inact_to_exbi(pair->inact0, 5, d, &near);
    if (I && near <= KS_tol_dist)
        return at_inactive(h, d, pair, I, err);

    ks_surface *A = h->srfA, *B = h->srfB;
    ks_snode *nodesA[2], *nodesB[2];
    double uvA[4], uvB[4], Va[3], Vb[3];
    int sides[2];
    const int n = ks_xss_exbi_get_uv(h, d, nodesA, nodesB, uvA, uvB, Va, Vb, sides);
    if (n < 1) {
        *err = 1;
        return false;
    }
    ++*vid;
    ks_spAspB *done[2] = {nullptr, nullptr};
    // An edge with a neighbour across it gives n = 2, and the bispan pair on each side gets its
    // own point under the same V_id. On an open domain edge n is 1.
    for (int e = 0; e < n; ++e) {
        ks_spAspB *target = nullptr;
        ks_xssd *x = nullptr;
        if (!ks_xss_find_AB(h, nodesA[e], nodesB[e], &target) || !target)
            *err = 1;
        else
            x = ks_bld_xssd_exbi(A, B, nodesA[e], nodesB[e], d->onA, sides[e], X, uvA + 2 * e,
                                 uvB + 2 * e, target, *vid, err);
        // The crossing is undone as a whole: the point in hand is freed, the one already linked on
        // the first side is removed, and the V_id is given back.
        if (*err) {
            ks_db_xssdl(&x);
            for (int k = 0; k < e; ++k)
                if (done[k])
                    drop_last_xssd(done[k]);
            --*vid;
            return false;
        }
        // The builder may give no point without an error; this side then stays empty, and done
        // keeps its null so that the undo skips it.
        if (!x)
            continue;
        x->s_e_i =
            ks_xss_upd_sei_exbi_bnd(A, B, nodesA[e], nodesB[e], d->onA, sides[e], x->s_e_i);
        ks_xssd_add_to_spAspB(target, x);
        done[e] = target;
    }
    return true;
}

namespace {

// Passes 3 and 4: the intersection points of the crossings on one
// surface's edges.
bool data_point_pass(ks_Hspsp *h, int onA, int *vid, int *err)
{
    return each_edge_ring(h, onA, err,
                          [&](ks_xss_tnode *leaf, ks_xss_ovref *ov, ks_spAspB *pair, int side,
                              ks_csxd_eps *ring) {
                              ks_csxd_eps *X = ring;
                              do {
                                  // Crossings lacking one of the three direction flags start no
                                  // curve here.
                                  if (X->md_C_to_su && X->md_C_to_sv && X->md_S_to_C) {
                                      ks_exbidat d;
                                      // The type is left at 0 because exbi_data_points does not
                                      // read it; it searches the inactive points up to type 5
                                      // instead.
                                      ks_set_exbidat(&d, onA, leaf, ov, side, X, 0);
                                      if (!ks::exbi_data_points(h, &d, pair, vid, err))
                                          return false;
                                  }
                                  X = X->next;
                              } while (X && X != ring);
                              return true;
                          });
}

} // namespace

extern "C" {

// Ranks a crossing by how many knots it sits on. On an end of the edge (t): 1 with both u and v on
// a knot, 2 with one of them, 3 with neither. Off the ends: 2 with both u and v, 4 with one, 5
// when edge and patch are parallel, and 0 for an ordinary crossing or failed input.
int ks_xss_get_exbi_type(const ks_csxd_eps *csxd, ks_ply *edge, ks_biply *patch)
{
    if (!csxd)
        return 0;
    const bool t = csxd->at_t_knot != 0, u = csxd->at_u_knot != 0, v = csxd->at_v_knot != 0;
    if (t) {
        if (u && v)
            return 1;
        if (u || v)
            return 2;
        return 3;
    }
    if (u && v)
        return 2;
    if (u || v)
        return 4;
    if (csxd->parallel)
        return 5;
    ks_spline *bez = edge ? ks_Bez_ply(edge) : nullptr;
    ks_surface *pat = patch ? ks_Bez_biply(patch) : nullptr;
    if (!bez || !pat)
        return 0;
    double P[3], T[3], S[3], N[3];
    if (ks_eval_bs_0_t(csxd->t, reinterpret_cast<ks_ob *>(bez), P, T) < 0 ||
        ks_eval_srf_0_n(csxd->uv[0], csxd->uv[1], pat, S, N) < 0)
        return 0;
    // Catches a grazing edge that the search did not flag as parallel: the tangent is then almost
    // perpendicular to the patch normal. For unit vectors, 1e-4 means about 1e-4 radian off the
    // tangent plane.
    const double c = T[0] * N[0] + T[1] * N[1] + T[2] * N[2];
    return std::fabs(c) < 1e-4 ? 5 : 0;
}

int ks_set_exbidat(ks_exbidat *d, int onA, ks_xss_tnode *leaf, ks_xss_ovref *ovref, int side,
                   ks_csxd_eps *csxd, int type)
{
    // Only pointers are stored, so the leaf, the link and the crossing must outlive the record. A
    // null d still gives the type back.
    if (d) {
        d->onA = onA;
        d->leaf = leaf;
        d->ovref = ovref;
        d->side = side;
        d->csxd = csxd;
        d->type = type;
    }
    return type;
}

// Gives the crossing as seen from both sides of the cut edge and returns how many sides were
// filled: 0 for bad arguments, 1 on an edge without a neighbour, else 2. The node and side arrays
// need two entries and the uv arrays four doubles, the second side starting at index 2.
int ks_xss_exbi_get_uv(ks_Hspsp *hspsp, const ks_exbidat *d, ks_snode **nodesA, ks_snode **nodesB,
                       double *uvA, double *uvB, double *Va, double *Vb, int *sides)
{
    if (!hspsp || !d || !d->leaf || !d->ovref || !d->ovref->leaf || !d->csxd || !nodesA ||
        !nodesB || !uvA || !uvB || !Va || !Vb || !sides || d->side < 0 || d->side > 3)
        return 0;
    const ks_csxd_eps *X = d->csxd;
    ks_snode *cut = d->leaf->snode, *other = d->ovref->leaf->snode;
    ks_surface *cut_srf = d->onA ? hspsp->srfA : hspsp->srfB;
    ks_snode **cut_nodes = d->onA ? nodesA : nodesB;
    ks_snode **other_nodes = d->onA ? nodesB : nodesA;
    double *cut_uv = d->onA ? uvA : uvB;
    double *other_uv = d->onA ? uvB : uvA;
    for (int i = 0; i < 3; ++i) {
        // C lies on the cut edge and S on the other surface, so they swap between Va and Vb with
        // onA.
        Va[i] = d->onA ? X->C[i] : X->S[i];
        Vb[i] = d->onA ? X->S[i] : X->C[i];
    }
    cut_nodes[0] = cut;
    other_nodes[0] = other;
    sides[0] = d->side;
    ks_get_uv_from_t(cut, d->side, X->t, cut_uv);
    other_uv[0] = X->uv[0];
    other_uv[1] = X->uv[1];
    ks_snode *nbr = nullptr;
    int nbr_side = -1;
    if (!ks_get_neighbor_snode(cut_srf, cut, d->side, &nbr, &nbr_side) || !nbr)
        return 1;
    cut_nodes[1] = nbr;
    other_nodes[1] = other;
    sides[1] = nbr_side;
    // The neighbour sees the same edge under its own side number with the same t. A crossing on
    // side 1 has uv (u1, t) in the cut bispan; if the neighbour meets it with side 3, it is (u0,
    // t) there, with the neighbour's u0, which differs from u1 across a seam.
    ks_get_uv_from_t(nbr, nbr_side, X->t, cut_uv + 2);
    other_uv[2] = X->uv[0];
    other_uv[3] = X->uv[1];
    return 2;
}

ks_cnormd *ks_find_near_cnorm_to_csxd(ks_cnormd *ring, const ks_csxd_eps *csxd, double *dist)
{
    if (!ring || !csxd)
        return nullptr;
    double m[3], c[3];
    mid3(csxd->C, csxd->S, m);
    ks_cnormd *best = nullptr;
    double bd = 0.0;
    ks_cnormd *p = ring;
    do {
        // Common normals whose feet lie apart are no touching points and must not suppress a
        // crossing. Distances are taken between the midpoints of the two point pairs, and *dist
        // stays untouched when nothing qualifies.
        if (std::fabs(p->dist) < KS_tol_dist) {
            mid3(p->Va, p->Vb, c);
            const double dd = dist3(c, m);
            if (!best || dd < bd) {
                best = p;
                bd = dd;
            }
        }
        p = p->next;
    } while (p && p != ring);
    if (best && dist)
        *dist = bd;
    return best;
}

ks_xssd *ks_find_near_xssd_to_csxd(ks_xssd *ring, const ks_csxd_eps *csxd, double *dist)
{
    if (!ring || !csxd)
        return nullptr;
    double m[3];
    mid3(csxd->C, csxd->S, m);
    ks_xssd *best = nullptr;
    double bd = 0.0;
    ks_xssd *p = ring;
    do {
        const double dd = dist3(p->V, m);
        if (!best || dd < bd) {
            best = p;
            bd = dd;
        }
        p = p->next;
    } while (p && p != ring);
    if (best && dist)
        *dist = bd;
    return best;
}

ks_xss_inact *ks_find_near_inact_to_exbi(ks_xss_inact *ring, int max_type, const ks_exbidat *d,
                                         double *dist)
{
    if (!ring || !d || !d->csxd)
        return nullptr;
    double m[3], c[3];
    mid3(d->csxd->C, d->csxd->S, m);
    ks_xss_inact *best = nullptr;
    double bd = 0.0;
    ks_xss_inact *p = ring;
    do {
        // Type 0 entries are passed over, and max_type lets a caller look just for points of equal
        // or lower type number.
        if (p->type != 0 && p->type <= max_type) {
            mid3(p->Va, p->Vb, c);
            const double dd = dist3(c, m);
            if (!best || dd < bd) {
                best = p;
                bd = dd;
            }
        }
        p = p->next;
    } while (p && p != ring);
    if (best && dist)
        *dist = bd;
    return best;
}

int ks_q_exbi_on_bound(ks_Hspsp *hspsp, const ks_exbidat *d)
{
    if (!hspsp || !d || !d->leaf)
        return 0;
    // Asks about the cut surface alone; a crossing that lies on the other surface's boundary does
    // not count.
    return ks_q_bispan_side_on_bound(d->onA ? hspsp->srfA : hspsp->srfB, d->leaf->snode,
                                     d->side) != 0;
}

int ks_xss_upd_sei_exbi_bnd(ks_surface *A, ks_surface *B, ks_snode *nodeA, ks_snode *nodeB,
                            int onA, int side, int sei)
{
    // Values other than 1 and -1 pass through, so a mark already doubled to 2 or -2 is not doubled
    // again.
    if (sei != 1 && sei != -1)
        return sei;
    if (!ks_q_bispan_side_on_bound(onA ? A : B, onA ? nodeA : nodeB, side))
        return sei;
    return 2 * sei;
}

int ks_q_Vid_in_xssdl(ks_xssd *ring, int vid)
{
    if (!ring)
        return 0;
    ks_xssd *p = ring;
    do {
        if (p->V_id == vid)
            return 1;
        p = p->next;
    } while (p && p != ring);
    return 0;
}

int ks_extract_xssds_Vid(int vid, int all, ks_xssd **ring, ks_xssd **out)
{
    if (!out)
        return 0;
    *out = nullptr;
    if (!ring || !*ring)
        return 0;
    // The entries are counted first because extraction may change the head, which would then no
    // longer serve as the stopping mark.
    int n = 0;
    for (ks_xssd *p = *ring;;) {
        ++n;
        p = p->next;
        if (!p || p == *ring)
            break;
    }
    int moved = 0;
    ks_xssd *p = *ring;
    for (int i = 0; i < n && p; ++i) {
        ks_xssd *next = p->next;
        if (p->V_id == vid) {
            // The successor comes from the extraction, since p's own links belong to the out ring
            // after the insertion. With all zero the first match ends the loop.
            next = ks_xssd_extract(ring, p, p);
            ks_xssd_insert(out, p);
            ++moved;
            if (!all)
                break;
        }
        p = next;
    }
    return moved;
}

void ks_xssd_add_to_spAspB(ks_spAspB *pair, ks_xssd *ring)
{
    // The pair's ring takes the points over, and the caller must not free them afterwards.
    if (pair && ring)
        ks_xssd_insert(&pair->xssd0, ring);
}

int ks_xss_dstrb_exbi(ks_Hspsp *hspsp, int *vid, int *err)
{
    int local = 0;
    if (!err)
        err = &local;
    if (!hspsp || !vid || !hspsp->srfA || !hspsp->srfB) {
        *err = 1;
        return 0;
    }
    // Passes 0 and 1 make the inactive points from A's and then B's edges, passes 2 and 3 the
    // intersection points in the same order. The inactive points of both surfaces must be complete
    // first, because exbi_data_points looks there to decide whether a crossing stands alone. An
    // abort returns the hook's value with *err -1; a failed pass returns 0 with *err set and keeps
    // the points of earlier crossings.
    for (int pass = 0; pass < 4; ++pass) {
        const int abort = ks_check_abort();
        if (abort) {
            *err = -1;
            return abort;
        }
        const int onA = pass % 2 == 0 ? 1 : 0;
        const bool ok = pass < 2 ? inactive_pass(hspsp, onA, vid, err)
                                 : data_point_pass(hspsp, onA, vid, err);
        if (!ok)
            return 0;
    }
    return 0;
}

} // extern "C"
