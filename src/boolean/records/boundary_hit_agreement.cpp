// A crossing read on a face's boundary edge by that face alone is read
// inside it.
#include "boolean/records/boundary_hit_agreement_internal.h"

#include <cmath>

#include "core/tolerance.h"
#include "curve_intersect/curve_surface/face_tangency.h"
#include "object/curve/curve_record.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/surface/surface_record.h"
#include "object/topology/tedge_accessors.h"
#include "query/surface_closest/surface_closest_point.h"

namespace {

// Whether point P has a hit on face g.
bool has_hit_on(const ks_tefxdp *P, const ks_face *g)
{
    const ks_tefxd *h0 = P->tefxd, *h = h0;
    if (!h)
        return false;
    do {
        if (h->face == g)
            return true;
        h = h->next;
    } while (h != h0);
    return false;
}

// Whether any point of the edge's ring p0 has a hit on face g.
bool edge_meets(const ks_tefxdp *p0, const ks_face *g)
{
    const ks_tefxdp *p = p0;
    if (!p)
        return false;
    do {
        if (has_hit_on(p, g))
            return true;
        p = p->next;
    } while (p != p0);
    return false;
}

// The face holding te, or null.
ks_face *face_holding(const ks_tedge *te)
{
    return te && te->owner ? te->owner->owner : nullptr;
}

// P's hit on face g, or null.
ks_tefxd *hit_on(ks_tefxdp *P, const ks_face *g)
{
    ks_tefxd *h0 = P->tefxd, *h = h0;
    if (!h)
        return nullptr;
    do {
        if (h->face == g)
            return h;
        h = h->next;
    } while (h != h0);
    return nullptr;
}

// The hit of the edge's ring p0 on g read on boundary edge c, or null.
ks_tefxd *meets_at(ks_tefxdp *p0, const ks_face *g, const ks_tedge *c)
{
    ks_tefxdp *p = p0;
    do {
        ks_tefxd *h = hit_on(p, g);
        if (h && h->bte == c)
            return h;
        p = p->next;
    } while (p != p0);
    return nullptr;
}

// The side of g's surface the curve lies on at t (1 the side the face
// presents, -1 the other), the foot sought from uv; 0 where it cannot be
// told (within the band, or no foot).
int side_at(ks_curve *crv, ks_face *g, double t, const double uv[2])
{
    double C[3], F[3], u = uv[0], v = uv[1];
    int flag = 0;
    if (ks_eval1_0(t, crv, C) < 0)
        return 0;
    const double d = ks_dm_pt_srf_uv(g->srf, C, F, &u, &v, KS_tol_dist, &flag);
    if (flag == 1 || flag == 2 || !std::isfinite(d) || !(std::fabs(d) > KS_tol_dist))
        return 0;
    return (d > 0.0) != (g->flipnorm != 0) ? 1 : -1;
}

// How face g at uv meets face f at uvf (0 for a null face).
int tangency(ks_face *g, const double uv[2], ks_face *f, const double uvf[2])
{
    double ng[3], nf[3];
    if (!f || !f->srf)
        return 0;
    const bool okg = ks_eval2_normal(uv[0], uv[1], g->srf, 1, ng) >= 0;
    const bool okf = ks_eval2_normal(uvf[0], uvf[1], f->srf, 1, nf) >= 0;
    return ks_ff_tan(g, uv, okg ? ng : nullptr, f, uvf, okf ? nf : nullptr);
}

// The hit on g at point p of edge te that the hit h on g's neighbour,
// read on boundary edge h->bte, stands for: on h->bte's twin, at the same
// parameter of their shared curve.  Built only where the edge crosses g's
// surface there, the sides told clear of the band on either side (or the
// point an end of the edge); near names the edge's hit on g read on that
// twin elsewhere, whose foot starts the search.  Answers 1 when added, 0
// when it cannot be told, -1 when memory is refused.
int add_twin_hit(ks_tedge *te, ks_tefxdp *p, const ks_tefxd *h, ks_face *g, const ks_tefxd *near)
{
    ks_curve *crv = ks_edge_of_te(te);
    double r[2];
    if (!crv || ks_domain(reinterpret_cast<ks_ob *>(crv), r) != 0 || !g->srf)
        return 0;
    double uv[2] = {near->uv[0], near->uv[1]}, F[3];
    int flag = 0;
    const double d = ks_dm_pt_srf_uv(g->srf, p->P, F, &uv[0], &uv[1], KS_tol_dist, &flag);
    if (flag == 1 || flag == 2 || !(std::fabs(d) <= KS_tol_dist))
        return 0;
    // A step along the edge well clear of the band where it crosses the
    // surface at an angle, well short of the edge's length.
    const double step = 1e-3 * (r[1] - r[0]);
    const bool first = p->t - step <= r[0], last = p->t + step >= r[1];
    const int side[2] = {first ? 0 : side_at(crv, g, p->t - step, uv), last ? 0 : side_at(crv, g, p->t + step, uv)};
    if ((!first && side[0] == 0) || (!last && side[1] == 0) || (!first && !last && side[0] == side[1]))
        return 0;
    ks_face *own = te->owner ? te->owner->owner : nullptr;
    ks_face *tface = te->twin && te->twin->owner ? te->twin->owner->owner : nullptr;
    const int tan[2] = {tangency(g, uv, own, p->uv), tface ? tangency(g, uv, tface, p->uv_twin) : 0};
    if (tan[0] != 0 || tan[1] != 0)
        return 0;
    ks_tefxd *k = ks_bld_tefxd(p->tefxd, g, uv, tan, side, h->bte->twin, h->bt);
    if (!k)
        return -1;
    k->dist = d;
    return 1;
}

// Calls visit(e, p0, p, h) for every hit h of every point p of every entry
// e of the list (p0 the entry's first point), adding up what it answers;
// a negative answer stops the walk and is answered.  Hits a visit adds go
// last in the point's ring: the walk stops at the ring's first hit as it
// found it.
template <class Visit> int each_hit(ks_tefxdh *list, Visit visit)
{
    if (!list || !list->tefxde)
        return 0;
    int n = 0;
    ks_tefxde *e = list->tefxde;
    do {
        ks_tefxdp *p0 = e->tefxdp, *p = p0;
        if (p) {
            do {
                ks_tefxd *h0 = p->tefxd, *h = h0;
                if (h) {
                    do {
                        const int rc = visit(e, p0, p, h);
                        if (rc < 0)
                            return rc;
                        n += rc;
                        h = h->next;
                    } while (h != h0);
                }
                p = p->next;
            } while (p != p0);
        }
        e = e->next;
    } while (e != list->tefxde);
    return n;
}

} // namespace

namespace ks {

int boundary_hits_complete(ks_tefxdh *list)
{
    return each_hit(list, [](ks_tefxde *e, ks_tefxdp *p0, ks_tefxdp *p, ks_tefxd *h) {
        ks_tedge *c = h->bte ? h->bte->twin : nullptr;
        ks_face *g = face_holding(c);
        if (!g || g == h->face)
            return 0;
        ks_tefxd *k = hit_on(p, g);
        if (k && !k->bte) {
            k->bte = c;
            k->bt = h->bt;
            return 1;
        }
        if (k)
            return 0;
        const ks_tefxd *near = meets_at(p0, g, c);
        return near ? add_twin_hit(e->te, p, h, g, near) : 0;
    });
}

int boundary_hits_agree(ks_tefxdh *list)
{
    return each_hit(list, [](ks_tefxde *, ks_tefxdp *p0, ks_tefxdp *, ks_tefxd *h) {
        ks_face *g = h->bte ? face_holding(h->bte->twin) : nullptr;
        if (g && g != h->face && h->dist > 0.5 * KS_tol_dist && !edge_meets(p0, g)) {
            h->bte = nullptr;
            h->bt = KS_TEFX_TODO;
            return 1;
        }
        return 0;
    });
}

} // namespace ks
