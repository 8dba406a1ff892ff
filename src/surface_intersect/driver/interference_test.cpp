// Whether two surfaces intersect, answered as cheaply as possible: direct
// iterations first, then the early pipeline stages only as far as needed.
#include "surface_intersect/driver/interference_test.h"

#include <cmath>

#include "core/tolerance.h"
#include "object/model/eval_records.h"
#include "object/parametric/parametric.h"
#include "object/surface/surface_record.h"
#include "numerics/vector.h"
#include "query/surface_closest/surface_closest_point.h"
#include "surface_intersect/bispan/bispan_neighbourhood.h"
#include "surface_intersect/resolution/bispan_pair_resolution.h"
#include "surface_intersect/bispan/bispan_tree.h"
#include "surface_intersect/bispan/common_normal_distribution.h"
#include "surface_intersect/bispan/common_normal_iteration.h"
#include "surface_intersect/records/data_point_builders.h"
#include "surface_intersect/bispan/edge_bispan_points.h"
#include "surface_intersect/bispan/edge_point_distribution.h"
#include "surface_intersect/analytic/plane_crossings.h"
#include "surface_intersect/records/surface_pair_contents.h"
#include "surface_intersect/bispan/vertex_edge_cache.h"

namespace {

double dist3(const double *a, const double *b)
{
    const double d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
    return std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
}

double dot3(const double *a, const double *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Only a negative result counts as failure; a positive one still passes.
bool point_normal(ks_surface *s, const double *uv, double *P, double *N)
{
    return ks_eval2_0normal(uv[0], uv[1], reinterpret_cast<ks_ob *>(s), 1, P, N) >= 0;
}

// The intersection point nearest to the pair (uvA, uvB), moved into them: 1
// when the surfaces cross there (normals apart by more than 0.5 degrees) and
// the two points lie within tol, else 0.
int direct_iteration(ks_surface *A, ks_surface *B, double *uvA, double *uvB, double tol)
{
    double PA[3], NA[3], PB[3], NB[3];
    if (!point_normal(A, uvA, PA, NA) || !point_normal(B, uvB, PB, NB))
        return 0;
    // The cross product of the normals is the direction of the line in which the two tangent
    // planes meet. Nearly parallel normals give no usable direction, so the iteration is given up
    // before it starts.
    double c[3] = {NA[1] * NB[2] - NA[2] * NB[1], NA[2] * NB[0] - NA[0] * NB[2],
                   NA[0] * NB[1] - NA[1] * NB[0]};
    double d[3];
    if (!ks_V_unit_eps(c, d, 3, KS_tol_mach10))
        return 0;

    // The iteration moves these copies, so after a failure uvA and uvB still hold the starting
    // pair for the second method.
    double a_uv[2] = {uvA[0], uvA[1]}, b_uv[2] = {uvB[0], uvB[1]};
    double aP[3], aSu[3], aSv[3], aN[3], bP[3], bSu[3], bSv[3], bN[3];
    ks_spoint a0, a1, a2, b0, b1, b2;
    ks_srfd sdA, sdB;
    ks_set_sp1(&a0, &a1, &a2, aP, aSu, aSv);
    ks_set_sp1(&b0, &b1, &b2, bP, bSu, bSv);
    ks_set_srfdat(A, a_uv, aP, aSu, aSv, aN, &a0, nullptr, &sdA);
    ks_set_srfdat(B, b_uv, bP, bSu, bSv, bN, &b0, nullptr, &sdB);
    double X[3];
    if (ks_x_sspl_it(&sdA, &sdB, PA, d, X, 0.01 * KS_tol_dist) > 0) {
        uvA[0] = a_uv[0];
        uvA[1] = a_uv[1];
        uvB[0] = b_uv[0];
        uvB[1] = b_uv[1];
    } else {
        // The second method starts again from the original parameters and from PA and PB, which
        // still belong to them.
        double ua[2], ub[2], qa[3], qb[3], gap = 0.0;
        if (ks_uvuv_to_ss_it(A, B, uvA, uvB, PA, PB, ua, ub, qa, qb, &gap) <= 0)
            return 0;
        uvA[0] = ua[0];
        uvA[1] = ua[1];
        uvB[0] = ub[0];
        uvB[1] = ub[1];
    }
    // Points and normals are taken anew, because those at hand belong to the starting pair. The
    // parameters have already been moved by now, so an answer of 0 can leave uvA and uvB changed.
    if (!point_normal(A, uvA, PA, NA) || !point_normal(B, uvB, PB, NB))
        return 0;
    return dot3(NA, NB) < KS_tol_parall && dist3(PA, PB) < tol ? 1 : 0;
}

// The first and last nodes carry the domain's limits: u from 0 to 4 gives 2.
void domain_middle(const ks_surface *s, double *uv)
{
    uv[0] = 0.5 * (*s->node0->u + *s->noden->u);
    uv[1] = 0.5 * (*s->node0->v + *s->noden->v);
}

void bispan_middle(const ks_snode *n, double *uv)
{
    double u0, v0, u1, v1;
    // Corners 0 and 2 lie diagonally opposite, so their mean is the middle in both directions.
    ks_get_corner_uv(n, 0, &u0, &v0);
    ks_get_corner_uv(n, 2, &u1, &v1);
    uv[0] = 0.5 * (u0 + u1);
    uv[1] = 0.5 * (v0 + v1);
}

// Up to five alternating closest-point steps from the middle of A; the pair
// reached goes to cnA, cnB.
void closest_approach(ks_surface *A, ks_surface *B, double tol, double *cnA, double *cnB)
{
    double uvA[2], uvB[2], PA[3], PB[3];
    domain_middle(A, uvA);
    domain_middle(B, uvB);
    double first = 0.0;
    for (int step = 1; step <= 5; ++step) {
        int e = 0;
        // Odd steps drop A's point onto B, even steps drop B's point onto A, so a step replaces
        // one half of the pair. New parameters are stored only after both calls succeed; a failure
        // keeps the pair reached before it, at worst the two domain middles.
        if (step % 2) {
            if (ks_eval2_0(uvA[0], uvA[1], reinterpret_cast<ks_ob *>(A), PA) < 0)
                break;
            double uv[2];
            if (ks_cls_pt_srf(B, PA, uv, &e) != 1 || e)
                break;
            if (ks_eval2_0(uv[0], uv[1], reinterpret_cast<ks_ob *>(B), PB) < 0)
                break;
            uvB[0] = uv[0];
            uvB[1] = uv[1];
        } else {
            if (ks_eval2_0(uvB[0], uvB[1], reinterpret_cast<ks_ob *>(B), PB) < 0)
                break;
            double uv[2];
            if (ks_cls_pt_srf(A, PB, uv, &e) != 1 || e)
                break;
            if (ks_eval2_0(uv[0], uv[1], reinterpret_cast<ks_ob *>(A), PA) < 0)
                break;
            uvA[0] = uv[0];
            uvA[1] = uv[1];
        }
        const double d = dist3(PA, PB);
        if (step == 1)
            first = d;
        // Stops once the points are within tol, or when a later step has gained less than half of
        // tol on the first distance. With tol 0.01 and a first distance of 1.0, a second distance
        // of 0.997 stops the loop (above 0.995) while 0.9 goes on. The comparison is with step 1,
        // not with the step before.
        if (d < tol || (step > 1 && d > first - 0.5 * tol))
            break;
    }
    cnA[0] = uvA[0];
    cnA[1] = uvA[1];
    cnB[0] = uvB[0];
    cnB[1] = uvB[1];
}

// The answer is 0 in either case; *touched becomes 1 with the search on, however far apart the
// pair is.
int finish_apart(ks_surface *A, ks_surface *B, double tol, int touch_search, int *touched,
                 double *cnA, double *cnB)
{
    if (touch_search) {
        closest_approach(A, B, tol, cnA, cnB);
        *touched = 1;
    }
    return 0;
}

// Both work records of one run, freed on every way out.
struct Records {
    // Both start zeroed, because the destructor hands them to the freeing calls even when an early
    // return leaves them partly filled.
    ks_Hspsp h{};
    KS_XSS_HEADER hs{};
    Records(ks_surface *A, ks_surface *B, double tol)
    {
        h.srfA = hs.srfA = A;
        h.srfB = hs.srfB = B;
        // The caller's tol goes into ftol only; the working distance is KS_tol_dist.
        h.eps = hs.eps = KS_tol_dist;
        h.ftol = hs.ftol = tol;
    }
    ~Records()
    {
        ks_db_Hsegs_contents(&hs);
        ks_db_Hspsp_contents(&h);
    }
    // A copy would free the same contents a second time.
    Records(const Records &) = delete;
    Records &operator=(const Records &) = delete;
};

// Takes the first point held by any pair, going through the pairs of each A entry in turn. The
// loops end at a null link as well as back at the start. The point belongs to h, so it must be
// read before h is freed.
const ks_xssd *first_pair_point(const ks_Hspsp &h)
{
    ks_xss_spA *a = h.spA0;
    if (!a)
        return nullptr;
    do {
        ks_xss_spAspB *p = a->spAspB0;
        if (p)
            do {
                if (p->xssd0)
                    return p->xssd0;
                p = p->next;
            } while (p && p != a->spAspB0);
        a = a->next;
    } while (a && a != h.spA0);
    return nullptr;
}

// The outcome of a direct iteration that found a crossing: 1 at once
// without the touching search; with it, 1 when the common-normal iteration
// from the crossing gives a touching pair, else -2 (go on).
int crossing_found(ks_surface *A, ks_surface *B, int touch_search, int *touched,
                   const double *uvA, const double *uvB, double *cnA, double *cnB)
{
    if (!touch_search)
        return 1;
    // The iteration starts from the values in cnA and cnB, so the crossing is put there first.
    cnA[0] = uvA[0];
    cnA[1] = uvA[1];
    cnB[0] = uvB[0];
    cnB[1] = uvB[1];
    if (ks_cnor_srf_it(A, cnA, B, cnB, KS_tol_dist, KS_tol_dist, 5) > 0) {
        *touched = 1;
        return 1;
    }
    return -2;
}

} // namespace

extern "C" int ks_xss_intf_chk(ks_surface *srfA, ks_surface *srfB, double tol, int touch_search,
                               int *touched, double *uvA, double *uvB, double *cnA, double *cnB,
                               int *err)
{
    // Without err a failure could not be told, so nothing is written at all.
    if (!err)
        return -1;
    if (touched)
        *touched = 0;
    if (!srfA || !srfB || !touched || !uvA || !uvB || (touch_search && (!cnA || !cnB)) ||
        !std::isfinite(tol) || tol < 0.0) {
        *err = 1;
        return -1;
    }
    // Surfaces that fail this overlap test are answered without building any tree.
    if (!ks_xss_q_srf2_ov(srfA, srfB, KS_tol_dist))
        return finish_apart(srfA, srfB, tol, touch_search, touched, cnA, cnB);

    // A crossing found by a direct iteration stays the answer even when the
    // touching search that follows it finds nothing more.
    bool crossed = false;
    // uvA and uvB serve as working values from here on, so they can be changed even when the
    // answer is 0.
    domain_middle(srfA, uvA);
    domain_middle(srfB, uvB);
    if (direct_iteration(srfA, srfB, uvA, uvB, tol)) {
        crossed = true;
        const int r = crossing_found(srfA, srfB, touch_search, touched, uvA, uvB, cnA, cnB);
        if (r != -2)
            return r;
    }

    int e = 0;
    {
        // The enclosing block limits the life of rec: the goto below leaves it, so the trees are
        // freed before the closest pair is searched.
        Records rec(srfA, srfB, tol);
        ks_Hspsp &h = rec.h;
        ks_xss_tree_prep(srfA, srfB, 0, KS_tol_dist, &h.treeA, &h.treeB, &e);
        // A tree missing without an error code is reported as error 1.
        if (e || !h.treeA || !h.treeB) {
            *err = e ? e : 1;
            return -1;
        }
        // Finds the first leaf of A that has a touching leaf of B. When no leaf has one, the
        // pipeline has nothing to work on.
        ks_xss_tnode *leaf = ks_xss_tree_init_leaf(h.treeA);
        while (leaf && !leaf->tnode)
            leaf = ks_xss_tree_next_leaf(leaf);
        if (!leaf)
            goto apart;
        {
            // Separate parameters keep an earlier crossing in uvA and uvB intact unless this
            // iteration succeeds too.
            double ua[2], ub[2];
            bispan_middle(leaf->snode, ua);
            bispan_middle(leaf->tnode->leaf->snode, ub);
            if (direct_iteration(srfA, srfB, ua, ub, tol)) {
                uvA[0] = ua[0];
                uvA[1] = ua[1];
                uvB[0] = ub[0];
                uvB[1] = ub[1];
                crossed = true;
                const int r =
                    crossing_found(srfA, srfB, touch_search, touched, uvA, uvB, cnA, cnB);
                if (r != -2)
                    return r;
            }
        }

        // The touching search needs the later stages, so it collects all edge points. Without it
        // one crossing is enough: the edges of B are tried only when those of A gave neither a
        // crossing nor an error.
        if (touch_search) {
            ks_xss_g_exbi_all(&h, KS_tol_dist, &e);
        } else {
            int found = 0;
            ks_xss_g_exbi_eA(&h, KS_tol_dist, 1, &found, uvA, uvB, &e);
            if (!found && !e)
                ks_xss_g_exbi_eB(&h, KS_tol_dist, 1, &found, uvA, uvB, &e);
            if (found) {
                // An error outweighs a crossing reported by the same call.
                if (e) {
                    *err = e;
                    return -1;
                }
                return 1;
            }
        }
        if (e) {
            *err = e;
            return -1;
        }
        ks_xss_db_ve(&h.ve);

        // One counter runs through distribution and resolution; restarting it between them could
        // repeat ids, and ids are compared below to recognise closed segments.
        int vid = 1;
        ks_xss_dstrb_cnorm(&h, &rec.hs, KS_tol_dist, &vid, &e);
        if (!e)
            ks_xss_dstrb_exbi(&h, &vid, &e);
        if (e) {
            *touched = 0;
            *err = e;
            return -1;
        }
        // One distributed point already proves an intersection, which saves the resolution. With
        // the touching search on, the resolved segments are needed, so this way out is not taken.
        if (!touch_search) {
            if (const ks_xssd *x = first_pair_point(h)) {
                uvA[0] = x->a.pV[0];
                uvA[1] = x->a.pV[1];
                uvB[0] = x->b.pV[0];
                uvB[1] = x->b.pV[1];
                return 1;
            }
        }
        ks_xss_resolve(&h, &rec.hs, KS_tol_dist, &vid, &e);
        if (e) {
            *touched = 0;
            *err = e;
            return -1;
        }
        // Any point segment means the surfaces intersect, so this branch ends in 1. Its first
        // point replaces a pair left by a direct iteration.
        if (ks_xss_ptseg *s0 = rec.hs.pseg0) {
            if (s0->xssd0) {
                uvA[0] = s0->xssd0->a.pV[0];
                uvA[1] = s0->xssd0->a.pV[1];
                uvB[0] = s0->xssd0->b.pV[0];
                uvB[1] = s0->xssd0->b.pV[1];
            }
            if (touch_search) {
                *touched = 0;
                ks_xss_ptseg *s = s0;
                do {
                    const ks_xssd *f = s->xssd0, *l = s->xssd1;
                    // Equal ids at both ends mark a segment that closes on itself. The mean of its
                    // points' parameters is the start for the common-normal iteration: u values 1,
                    // 2, 3, 2 give 2. Only the first such segment is used.
                    if (f && l && f->V_id == l->V_id) {
                        double ma[2] = {0, 0}, mb[2] = {0, 0};
                        int n = 0;
                        const ks_xssd *x = f;
                        do {
                            ma[0] += x->a.pV[0];
                            ma[1] += x->a.pV[1];
                            mb[0] += x->b.pV[0];
                            mb[1] += x->b.pV[1];
                            ++n;
                            x = x->next;
                        } while (x && x != f);
                        cnA[0] = ma[0] / n;
                        cnA[1] = ma[1] / n;
                        cnB[0] = mb[0] / n;
                        cnB[1] = mb[1] / n;
                        ks_cnor_srf_it(srfA, cnA, srfB, cnB, KS_tol_dist, KS_tol_dist, 5);
                        *touched = 1;
                        break;
                    }
                    s = s->next;
                } while (s && s != s0);
            }
            return 1;
        }
        // Reached only without point segments. Reference points of other types than 1 and -1 are
        // passed over and do not make the answer 1.
        if (ks_xss_refpt *r0 = rec.hs.refpt0) {
            ks_xss_refpt *r = r0;
            do {
                if (r->ptype == 1 || r->ptype == -1) {
                    // The touching point is the intersection the answer names.
                    uvA[0] = r->pVa[0];
                    uvA[1] = r->pVa[1];
                    uvB[0] = r->pVb[0];
                    uvB[1] = r->pVb[1];
                    // This branch also runs without the touching search, when cnA and cnB may be
                    // null.
                    if (cnA && cnB) {
                        cnA[0] = r->pVa[0];
                        cnA[1] = r->pVa[1];
                        cnB[0] = r->pVb[0];
                        cnB[1] = r->pVb[1];
                    }
                    *touched = 1;
                    return 1;
                }
                r = r->next;
            } while (r && r != r0);
        }
    }
apart:
    // Only a call with the touching search can come here with crossed set, since without it a
    // crossing returns at once. uvA and uvB still hold that crossing, and *touched is 0.
    if (crossed)
        return 1;
    return finish_apart(srfA, srfB, tol, touch_search, touched, cnA, cnB);
}
