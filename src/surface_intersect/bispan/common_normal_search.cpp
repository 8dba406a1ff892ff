// Common normals of one bispan pair, iterated from edge crossings and from
// start pairs inside the two patches.
#include "surface_intersect/bispan/common_normal_search.h"

#include <climits>
#include <cmath>
#include <cstdint>

#include "object/intersection/curve_intersection_records.h"
#include "curve_intersect/trees/patch_record.h"
#include "eval/surface_normals.h"
#include "core/hooks.h"
#include "core/tolerance.h"
#include "object/model/eval_records.h"
#include "object/point/box.h"
#include "query/point_on/point_inversion.h"
#include "surface/recognition/surface_properties.h"
#include "surface_intersect/bispan/bispan_neighbourhood.h"
#include "surface_intersect/bispan/bispan_tree.h"
#include "surface_intersect/bispan/common_normal_distribution.h"
#include "surface_intersect/bispan/common_normal_iteration.h"
#include "surface_intersect/bispan/common_normal_records.h"
#include "surface_intersect/resolution/surface_ray_iteration.h"

namespace {

// Newton steps the common-normal iteration may take from one seed.
constexpr int kMaxIterations = 100;

double dot3(const double *a, const double *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

bool finite2(const double *p) { return std::isfinite(p[0]) && std::isfinite(p[1]); }

struct Domain {
    double umin, umax, vmin, vmax;
};

bool domain_of(const ks_surface *s, Domain &d)
{
    if (!s || !s->node0 || !s->noden || !s->node0->u || !s->node0->v || !s->noden->u ||
        !s->noden->v)
        return false;
    d.umin = *s->node0->u;
    d.vmin = *s->node0->v;
    d.umax = *s->noden->u;
    d.vmax = *s->noden->v;
    return std::isfinite(d.umin) && std::isfinite(d.umax) && std::isfinite(d.vmin) &&
           std::isfinite(d.vmax);
}

bool is_planar(ks_surface *s)
{
    const int t = ks_get_srf_type(s);
    return t == KS_PLANE || t == KS_PLNQUAD;
}

// The control point at (i, j) of the net from node0, as Cartesian
// coordinates; false when the net is shorter or the weight vanishes.
bool net_point(const ks_surface *s, int i, int j, double *Q)
{
    const ks_snode *n = s->node0;
    for (int k = 0; k < i && n; ++k)
        n = n->unext;
    for (int k = 0; k < j && n; ++k)
        n = n->vnext;
    if (!n || !n->Pw)
        return false;
    for (int e = 0; e < 3; ++e)
        Q[e] = n->Pw[e];
    if (s->ratu < 0 || s->ratv < 0) {
        const double w = n->Pw[s->dim];
        if (!(w != 0.0))
            return false;
        for (int e = 0; e < 3; ++e)
            Q[e] /= w;
    }
    return true;
}

// (mu - 1)(mv - 1) + 1 of s, in 64 bits.
int64_t net_pairs(const ks_surface *s)
{
    if (s->mu < 1 || s->mv < 1)
        return 1;
    return static_cast<int64_t>(s->mu - 1) * static_cast<int64_t>(s->mv - 1) + 1;
}

bool stored_planar(const ks_surface *s) { return s->stype == KS_PLANE || s->stype == KS_PLNQUAD; }

// Entries each start-pair array needs for ks_cnor_start_uv on the pair: the
// count of the surface facing a plane.  Read from the stored codes, which the
// type lookup can only confirm or deny, so the arrays are never shorter than
// what the call writes whichever way the lookup goes; -1 when the count does
// not fit an int.
int start_pair_capacity(const ks_surface *A, const ks_surface *B)
{
    int64_t n = 1;
    if (stored_planar(A) && net_pairs(B) > n)
        n = net_pairs(B);
    if (stored_planar(B) && net_pairs(A) > n)
        n = net_pairs(A);
    return n > INT_MAX ? -1 : static_cast<int>(n);
}

// Links the lone record r at the end of the ring *ring.
void append(ks_cnormd **ring, ks_cnormd *r)
{
    if (!*ring) {
        *ring = r;
        return;
    }
    ks_cnormd *head = *ring, *last = head->prev;
    r->prev = last;
    r->next = head;
    last->next = r;
    head->prev = r;
}

// The touching link of leaf to other, or null.
ks_xss_ovref *link_to(const ks_xss_tnode *leaf, const ks_xss_tnode *other)
{
    for (ks_xss_ovref *l = leaf ? leaf->tnode : nullptr; l; l = l->next)
        if (l->leaf == other)
            return l;
    return nullptr;
}

// The crossings of side i of leaf (in tree, over srf) with other's bispan:
// from leaf's own link when it owns the side, else from the link of the
// neighbouring leaf that owns the shared side.  Null when there is none.
ks_csxd_eps *edge_ring(ks_xss_tnode *tree, const ks_surface *srf, ks_xss_tnode *leaf, int i,
                       const ks_xss_tnode *other)
{
    if (leaf->edge_on[i]) {
        ks_xss_ovref *l = link_to(leaf, other);
        return l ? l->exbi[i] : nullptr;
    }
    ks_snode *nbr = nullptr;
    int nside = -1;
    if (!ks_get_neighbor_snode(srf, leaf->snode, i, &nbr, &nside) || !nbr || nside < 0 ||
        nside > 3)
        return nullptr;
    ks_xss_tnode *nl = ks_xss_tree_find_Anode(tree, nbr, nullptr);
    if (!nl || !nl->edge_on[nside])
        return nullptr;
    ks_xss_ovref *l = link_to(nl, other);
    return l ? l->exbi[nside] : nullptr;
}

// Runs the guess from every crossing of a ring; the edge point sits on
// side i of the bispan at own_node.  own_is_A tells which surface the edge
// belongs to.  false on a refused allocation.
bool seeds_from_ring(ks_csxd_eps *ring, const ks_snode *own_node, int i, bool own_is_A,
                     ks_surface *PA, ks_surface *PB, ks_cnormd **found, int *vid, int *count)
{
    if (!ring)
        return true;
    ks_csxd_eps *p = ring;
    do {
        double uv_edge[2] = {NAN, NAN};
        ks_get_uv_from_t(own_node, i, p->t, uv_edge);
        const double *uvA = own_is_A ? uv_edge : p->uv;
        const double *uvB = own_is_A ? p->uv : uv_edge;
        const int r = ks_find_cnorm_guess(PA, PB, uvA, uvB, found, vid);
        if (r < 0)
            return false;
        *count += r;
        p = p->next;
    } while (p && p != ring);
    return true;
}

double dist3(const double *a, const double *b)
{
    const double d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
    return std::sqrt(dot3(d, d));
}

// Whether a point held at a patch boundary lies within the tolerance of a
// common normal already found, on either surface: held, its point on the
// surface that is not held is fixed only to within the tolerance along the
// tangent plane, and seeds on different edges land on different points of
// the one contact.
bool near_found(const ks_cnormd *r, const ks_cnormd *ring)
{
    const ks_cnormd *p = ring;
    if (p)
        do {
            const double *a[2] = {r->Va, r->Vb}, *b[2] = {p->Va, p->Vb};
            for (const double *x : a)
                for (const double *y : b)
                    if (dist3(x, y) <= KS_tol_dist)
                        return true;
            p = p->next;
        } while (p && p != ring);
    return false;
}

} // namespace

extern "C" {

int ks_xss_q_cnorm(ks_biply *bspA, ks_biply *bspB, int *err)
{
    int local = 0;
    if (!err)
        err = &local;
    if (!bspA || !bspB) {
        *err = 1;
        return -1;
    }
    ks_sp2_tr *ta = ks_tree_biply(bspA, err);
    if (!ta || *err) {
        ks_db_sp2_tr(&ta);
        if (!*err)
            *err = 1;
        return -1;
    }
    ks_sp2_tr *tb = ks_tree_biply(bspB, err);
    if (!tb || *err) {
        ks_db_sp2_tr(&ta);
        ks_db_sp2_tr(&tb);
        if (!*err)
            *err = 1;
        return -1;
    }
    int res = -1;
    if (ta->cake && tb->cake) {
        const ks_cake *ca = ta->cake, *cb = tb->cake;
        const double c = dot3(ca->N, cb->N);
        res = c * c + 2.0 * (ca->bend + cb->bend) >= 1.0 ? 1 : 0;
    }
    // Trees the records keep stay with them; a tree handed over is freed.
    ks_db_sp2_tr(&ta);
    ks_db_sp2_tr(&tb);
    if (res < 0)
        *err = 1;
    return res;
}

int ks_find_cnorm_guess(ks_surface *srfA, ks_surface *srfB, const double *uvA, const double *uvB,
                        ks_cnormd **list, int *vid)
{
    if (!srfA || !srfB || !uvA || !uvB || !list || !vid)
        return -1;
    if (!finite2(uvA) || !finite2(uvB))
        return 0;
    double a[2] = {uvA[0], uvA[1]}, b[2] = {uvB[0], uvB[1]};
    const int it = ks_cnor_srf_it(srfA, a, srfB, b, KS_tol_dist * 0.01, KS_tol_knot, kMaxIterations);
    if (it == 0)
        return 0;
    if (!finite2(a) || !finite2(b))
        return 0;
    double PA[3], PB[3], NA[3], NB[3];
    if (ks_eval_srf_0_n(a[0], a[1], srfA, PA, NA) != 0 ||
        ks_eval_srf_0_n(b[0], b[1], srfB, PB, NB) != 0)
        return 0;
    const double c = 1.0 - 0.01 * KS_tol_machsqrt;
    // |NA . NB|: antiparallel normals are parallel too.
    if (!(std::fabs(dot3(NA, NB)) >= c))
        return 0;
    const double D[3] = {PA[0] - PB[0], PA[1] - PB[1], PA[2] - PB[2]};
    const double len = std::sqrt(dot3(D, D));
    if (!std::isfinite(len))
        return 0;
    // Held at a patch boundary (the common normal lies just beyond it), the
    // points need not lie on one normal line; where they are within the
    // tolerance of each other the surfaces touch there, at the boundary,
    // as they would with the common normal on it.
    const bool held = it == -1 && len <= KS_tol_dist;
    if (len > KS_tol_dist * 0.01 && !held && !(std::fabs(dot3(D, NA)) >= c * len))
        return 0;
    ks_cnormd *r = ks_bld_cnorm_data_rec(nullptr, nullptr, *vid + 1, PA, PB, NA, NB, a, b, uvA, uvB);
    if (!r)
        return -1;
    if (ks_q_cnorm_dup(r, *list, KS_tol_dist) || (held && near_found(r, *list))) {
        ks_db_cnorml(&r);
        return 0;
    }
    ++*vid;
    append(list, r);
    return 1;
}

int ks_cnor_start_uv(ks_surface *srfA, ks_surface *srfB, double *uA, double *vA, double *uB,
                     double *vB, int *err)
{
    int local = 0;
    if (!err)
        err = &local;
    Domain da, db;
    if (!srfA || !srfB || !uA || !vA || !uB || !vB || !domain_of(srfA, da) ||
        !domain_of(srfB, db)) {
        *err = 1;
        return 0;
    }
    uA[0] = 0.5 * (da.umin + da.umax);
    vA[0] = 0.5 * (da.vmin + da.vmax);
    uB[0] = 0.5 * (db.umin + db.umax);
    vB[0] = 0.5 * (db.vmin + db.vmax);

    ks_surface *Pl = nullptr, *S = nullptr;
    double *plu, *plv, *su, *sv;
    const Domain *ds;
    if (is_planar(srfA)) {
        Pl = srfA, S = srfB;
        plu = uA, plv = vA, su = uB, sv = vB, ds = &db;
    } else if (is_planar(srfB)) {
        Pl = srfB, S = srfA;
        plu = uB, plv = vB, su = uA, sv = vA, ds = &da;
    } else {
        return 1;
    }
    const int pl_type = ks_get_srf_type(Pl);
    const double plmid[2] = {plu[0], plv[0]};
    double P[3], N[3];
    if (S->dim != 3 || ks_eval_srf_0_n(plmid[0], plmid[1], Pl, P, N) != 0)
        return 1;

    const double g = KS_tol_dist * 0.01;
    const int mu = S->mu, mv = S->mv;
    double lo[2] = {ds->umin, ds->vmin}, hi[2] = {ds->umax, ds->vmax};
    ks_mmbox dombox{lo, hi};
    int n = 1;
    for (int i = 1; i <= mu - 1; ++i)
        for (int k = 1; k <= mv - 1; ++k) {
            double Q[3], Qn[4][3];
            if (!net_point(S, i, k, Q) || !net_point(S, i - 1, k, Qn[0]) ||
                !net_point(S, i + 1, k, Qn[1]) || !net_point(S, i, k - 1, Qn[2]) ||
                !net_point(S, i, k + 1, Qn[3]))
                continue;
            const double Dq[3] = {Q[0] - P[0], Q[1] - P[1], Q[2] - P[2]};
            const double d = dot3(Dq, N);
            if (!std::isfinite(d))
                continue;
            bool lowest = true, highest = true;
            for (const auto &q : Qn) {
                const double Dn[3] = {q[0] - P[0], q[1] - P[1], q[2] - P[2]};
                const double dn = dot3(Dn, N);
                if (!(d < dn + g))
                    lowest = false;
                if (!(d > dn - g))
                    highest = false;
            }
            if (!lowest && !highest)
                continue;
            double uv[2] = {ds->umin + (ds->umax - ds->umin) * i / (mu + 1),
                            ds->vmin + (ds->vmax - ds->vmin) * k / (mv + 1)};
            double SP[3], Su[3], Sv[3], SN[3];
            ks_srfd sd{S, uv, SP, Su, Sv, SN, nullptr, &dombox};
            if (ks_x_srf_ray_it(&sd, Q, N, g) <= 0 || !finite2(uv))
                continue;
            su[n] = uv[0];
            sv[n] = uv[1];
            double F[3] = {Q[0] - d * N[0], Q[1] - d * N[1], Q[2] - d * N[2]};
            double pu = plmid[0], pv = plmid[1];
            int found;
            if (pl_type == KS_PLANE) {
                found = ks_pnt_on_pln(Pl, F, &pu, &pv, g, err);
                if (*err)
                    return 0;
            } else {
                found = ks_pnt_on_plq(Pl, F, &pu, &pv, g);
            }
            if (!found || !std::isfinite(pu) || !std::isfinite(pv)) {
                pu = plmid[0];
                pv = plmid[1];
            }
            plu[n] = pu;
            plv[n] = pv;
            ++n;
        }
    return n;
}

int ks_find_cnorm(ks_Hspsp *hspsp, ks_spAspB *spAspB, ks_cnormd **list, int *vid, int *err)
{
    int local = 0;
    if (!err)
        err = &local;
    if (list)
        *list = nullptr;
    if (!hspsp || !spAspB || !list || !vid || !spAspB->owner || !hspsp->srfA || !hspsp->srfB) {
        *err = 1;
        return 0;
    }
    ks_xss_tnode *LA = ks_xss_tree_find_Anode(hspsp->treeA, spAspB->owner->nodeA, nullptr);
    ks_xss_tnode *LB = ks_xss_tree_find_Anode(hspsp->treeB, spAspB->nodeB, nullptr);
    if (!LA || !LB || !LA->bsp || !LB->bsp)
        return 0;
    ks_surface *PA = ks_Bez_biply(LA->bsp);
    ks_surface *PB = ks_Bez_biply(LB->bsp);
    if (!PA || !PB) {
        *err = 1;
        return 0;
    }
    const int may = ks_xss_q_cnorm(LA->bsp, LB->bsp, err);
    if (may <= 0 || *err)
        return 0;

    ks_cnormd *found = nullptr;
    int count = 0;
    const int vid0 = *vid;
    auto fail = [&]() {
        ks_db_cnorml(&found);
        *vid = vid0;
        if (!*err)
            *err = 1;
        return 0;
    };

    // Seeds on A's edges, then on B's.
    for (int i = 0; i < 4; ++i) {
        ks_csxd_eps *ring = edge_ring(hspsp->treeA, hspsp->srfA, LA, i, LB);
        if (!seeds_from_ring(ring, LA->snode, i, true, PA, PB, &found, vid, &count))
            return fail();
    }
    for (int i = 0; i < 4; ++i) {
        ks_csxd_eps *ring = edge_ring(hspsp->treeB, hspsp->srfB, LB, i, LA);
        if (!seeds_from_ring(ring, LB->snode, i, false, PA, PB, &found, vid, &count))
            return fail();
    }

    // Seeds inside the patches.
    const int cap = start_pair_capacity(PA, PB);
    if (cap < 1)
        return fail();
    double *uA = ks_al_dbl(cap), *vA = ks_al_dbl(cap), *uB = ks_al_dbl(cap),
           *vB = ks_al_dbl(cap);
    auto free_arrays = [&]() {
        ks_dal_dbl(&uA, cap);
        ks_dal_dbl(&vA, cap);
        ks_dal_dbl(&uB, cap);
        ks_dal_dbl(&vB, cap);
    };
    if (!uA || !vA || !uB || !vB) {
        free_arrays();
        return fail();
    }
    const int n = ks_cnor_start_uv(PA, PB, uA, vA, uB, vB, err);
    if (*err) {
        free_arrays();
        return fail();
    }
    for (int k = 0; k < n && k < cap; ++k) {
        const double a[2] = {uA[k], vA[k]}, b[2] = {uB[k], vB[k]};
        const int r = ks_find_cnorm_guess(PA, PB, a, b, &found, vid);
        if (r < 0) {
            free_arrays();
            return fail();
        }
        count += r;
    }
    free_arrays();
    *list = found;
    return count;
}

} // extern "C"
