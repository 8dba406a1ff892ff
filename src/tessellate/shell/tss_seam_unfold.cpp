#include "tessellate/shell/tss_seam_unfold_internal.h"

#include <cmath>
#include <initializer_list>

#include "object/model/class_registry.h"
#include "object/topology/topology_records.h"
#include "tessellate/tss_eval_direct_internal.h"
#include "tessellate/tss_mesh_links_internal.h"
#include "tessellate/tss_poly_facing_internal.h"

namespace {

// The most polygons round a vertex that is moved or merged, the most
// vertices of a polygon judged with a vertex changed, the most mends round
// one seam vertex.  Beyond them nothing is tried, so that no scratch
// memory is taken.
constexpr int kFan = 32;
constexpr int kRing = 64;
constexpr int kMends = 8;

bool is_tedge(const ks_ob *o) { return tss_eval::id_of(o) == KS_TEDGE_ID; }

// An edge of a stitched seam: along a trimming edge whose twin lies in
// another face, with a twin of its own.
bool seam_edge(const ks_tss_edge *e)
{
    if (!e->on_bnd || !e->twin || !is_tedge(e->end[0].obj))
        return false;
    const ks_tedge *te = reinterpret_cast<const ks_tedge *>(e->end[0].obj);
    return te->twin && te->owner && te->twin->owner && te->owner->owner != te->twin->owner->owner;
}

// The edges leaving v, one in each polygon round it, when the polygons
// close round v; their number, 0 when they do not (or there are more than
// kFan, or v names no edge of its own).
int closed_fan(ks_tss_vert *v, ks_tss_edge **fan)
{
    ks_tss_edge *s = v->edge;
    if (s && s->vert[0] != v && s->vert[1] == v)
        s = s->pnext;
    if (!s || s->vert[0] != v)
        return 0;
    int n = 0;
    ks_tss_edge *x = s;
    do {
        if (n == kFan || x->pprev->vert[1] != v)
            return 0;
        fan[n++] = x;
        x = x->pprev->twin;
        if (!x || x->vert[0] != v)
            return 0;
    } while (x != s);
    return n;
}

// Whether a polygon round a vertex (its fan of n edges) meets it along a
// stitched seam.
bool on_seam(ks_tss_edge *const *fan, int n)
{
    for (int i = 0; i < n; ++i)
        if (seam_edge(fan[i]) || seam_edge(fan[i]->pprev))
            return true;
    return false;
}

// Whether polygon p, with vertex a at parameters uv, still turns round in
// its face's parameter plane the way its face's surface turns (positive
// signed area for a face that keeps the surface's normals): a vertex
// moved so stays inside the face.
bool turns_in_plane(const ks_tss_poly *p, const ks_tss_vert *a, const double uv[2], const tss_facing::Side &side)
{
    double area = 0.0;
    const ks_tss_edge *e = p->edge;
    // About uv, each record taken to its period.
    for (int i = 0; i < p->num_edge; ++i, e = e->pnext) {
        const bool a0 = e->vert[0] == a, a1 = e->vert[1] == a;
        const double u0 = a0 ? 0.0 : tss_facing::near_period(e->end[0].u, uv[0], side.period[0]) - uv[0];
        const double v0 = a0 ? 0.0 : tss_facing::near_period(e->end[0].v, uv[1], side.period[1]) - uv[1];
        const double u1 = a1 ? 0.0 : tss_facing::near_period(e->end[1].u, uv[0], side.period[0]) - uv[0];
        const double v1 = a1 ? 0.0 : tss_facing::near_period(e->end[1].v, uv[1], side.period[1]) - uv[1];
        area += u0 * v1 - u1 * v0;
    }
    return side.sign * area > 0.0;
}

// Whether polygon p keeps some area and faces its face (or cannot be
// judged) with its vertices a and b both at P (b null: a alone), r's
// parameters there (u, v) when given (uv null: the records' own).  A ring
// left with fewer than three vertices (a and b neighbours in a triangle)
// vanishes and counts as sound.
bool sound_with(const ks_tss_poly *p, const ks_tss_vert *a, const ks_tss_vert *b, const double P[3],
                const double *uv)
{
    const int n = p->num_edge;
    if (n > kRing)
        return false;
    tss_facing::Side side;
    const bool sided = tss_facing::side_of(p, &side);
    const double *ring[kRing];
    int m = 0;
    double cu = 0.0, cv = 0.0;
    const ks_tss_edge *e = p->edge;
    const double ru = uv ? uv[0] : e->end[0].u, rv = uv ? uv[1] : e->end[0].v;
    for (int i = 0; i < n; ++i, e = e->pnext) {
        const ks_tss_vert *w = e->vert[0];
        const bool moved = w == a || (b && w == b);
        const bool after_moved = e->pprev->vert[0] == a || (b && e->pprev->vert[0] == b);
        if (moved && after_moved)
            continue; // a and b merged: one vertex
        ring[m++] = moved ? P : w->xyz;
        cu += moved && uv ? uv[0] : tss_facing::near_period(e->end[0].u, ru, side.period[0]);
        cv += moved && uv ? uv[1] : tss_facing::near_period(e->end[0].v, rv, side.period[1]);
    }
    if (m < 3)
        return true;
    if (uv && (!sided || !turns_in_plane(p, a, uv, side)))
        return false;
    double N[3], L, M;
    tss_facing::newell(ring, m, N, &L, &M);
    if (tss_facing::negligible(N, L, M))
        return false;
    if (!sided)
        return true;
    cu /= m;
    cv /= m;
    tss_facing::into_domain(side, &cu, &cv);
    return tss_facing::facing_at(side, cu, cv, N) != 0;
}

// The edges leaving r, a vertex inside its face: its polygons close round
// it and every record at r names the face (no trimming edge) with one
// (u, v).  Their number; 0 when r is no such vertex.
int interior_fan(ks_tss_vert *r, ks_tss_edge **fan)
{
    const int n = closed_fan(r, fan);
    if (n == 0)
        return 0;
    const ks_tss_end &a = fan[0]->end[0];
    if (!a.obj || is_tedge(a.obj))
        return 0;
    for (int i = 0; i < n; ++i) {
        const ks_tss_end &b = fan[i]->end[0], &c = fan[i]->pprev->end[1];
        if (b.obj != a.obj || c.obj != a.obj || b.u != a.u || b.v != a.v || c.u != a.u || c.v != a.v)
            return 0;
    }
    return n;
}

// Moves r, a vertex inside its face, towards the middle of its neighbours'
// parameters (the far ends of the edges leaving it) on the face's surface,
// as little of the way as leaves every polygon round it sound; false when
// no such place is found (r is then where it was).
bool relocate(ks_tss_vert *r)
{
    ks_tss_edge *fan[kFan];
    const int n = interior_fan(r, fan);
    if (n < 3)
        return false;
    tss_facing::Side side;
    if (!tss_facing::side_of(fan[0]->poly, &side))
        return false;
    const double u0 = fan[0]->end[0].u, v0 = fan[0]->end[0].v;
    double ub = 0.0, vb = 0.0;
    for (int i = 0; i < n; ++i) {
        ub += fan[i]->end[1].u;
        vb += fan[i]->end[1].v;
    }
    ub /= n;
    vb /= n;
    for (const double f : {0.25, 0.5, 0.75, 1.0}) {
        const double uv[2] = {u0 + f * (ub - u0), v0 + f * (vb - v0)};
        double P[3];
        if (!std::isfinite(uv[0]) || !std::isfinite(uv[1]) || tss_eval::point(uv[0], uv[1], side.srf, P) < 0 ||
            !std::isfinite(P[0]) || !std::isfinite(P[1]) || !std::isfinite(P[2]))
            continue;
        bool ok = true;
        for (int i = 0; i < n && ok; ++i)
            ok = sound_with(fan[i]->poly, r, nullptr, P, uv);
        if (!ok)
            continue;
        for (int k = 0; k < 3; ++k)
            r->xyz[k] = P[k];
        for (int i = 0; i < n; ++i) {
            fan[i]->end[0].u = fan[i]->pprev->end[1].u = uv[0];
            fan[i]->end[0].v = fan[i]->pprev->end[1].v = uv[1];
        }
        return true;
    }
    return false;
}

bool ring_holds(const ks_tss_poly *p, const ks_tss_vert *v)
{
    const ks_tss_edge *e = p->edge;
    for (int i = 0; i < p->num_edge; ++i, e = e->pnext)
        if (e->vert[0] == v)
            return true;
    return false;
}

// Points v at an edge of its own other than gone (null when it has none
// among those offered).
void repoint(ks_tss_vert *v, const ks_tss_edge *gone, std::initializer_list<ks_tss_edge *> offers)
{
    if (v->edge && v->edge != gone)
        return;
    v->edge = nullptr;
    for (ks_tss_edge *e : offers)
        if (e && e != gone && (e->vert[0] == v || e->vert[1] == v)) {
            v->edge = e;
            return;
        }
}

// Takes edge x out of its polygon and the mesh; a polygon left with two
// edges goes too, its edges' twins linked to each other (one of them
// along a seam passes that on to the other's twin).
void remove_edge(KS_TSS_MESH *mesh, ks_tss_edge *x)
{
    ks_tss_poly *p = x->poly;
    tss_link::edge_extract_from_poly(p, x);
    ks_tss_edge_extract_from_mesh(x, mesh);
    x->twin = nullptr;
    ks_tss_return_edge(&x);
    if (!p || p->num_edge != 2)
        return;
    ks_tss_edge *y1 = p->edge, *y2 = y1->pnext;
    ks_tss_edge *t1 = y1->twin, *t2 = y2->twin;
    if (t1) {
        t1->twin = t2;
        t1->on_bnd |= y2->on_bnd;
    }
    if (t2) {
        t2->twin = t1;
        t2->on_bnd |= y1->on_bnd;
    }
    for (ks_tss_edge *y : {y1, y2}) {
        for (ks_tss_vert *v : {y->vert[0], y->vert[1]})
            repoint(v, y, {t1, t2, y == y1 ? y2 : y1});
    }
    for (ks_tss_edge *y : {y1, y2}) {
        for (ks_tss_vert *v : {y->vert[0], y->vert[1]})
            if (v->edge == y)
                v->edge = nullptr;
        tss_link::edge_extract_from_poly(p, y);
        ks_tss_edge_extract_from_mesh(y, mesh);
        y->twin = nullptr;
        ks_tss_return_edge(&y);
    }
    ks_tss_poly_extract_from_mesh(p, mesh);
    ks_tss_return_poly(&p);
}

// Whether every face that a polygon round one vertex lies on has a polygon
// round the other (fans fa, fb): then either vertex's place lies on all
// the faces of both, and a polygon moved to it stays on its face.
bool same_faces(ks_tss_edge *const *fa, int na, ks_tss_edge *const *fb, int nb)
{
    for (int pass = 0; pass < 2; ++pass) {
        ks_tss_edge *const *f = pass == 0 ? fa : fb, *const *g = pass == 0 ? fb : fa;
        const int nf = pass == 0 ? na : nb, ng = pass == 0 ? nb : na;
        for (int i = 0; i < nf; ++i) {
            tss_facing::Side s, t;
            if (!tss_facing::side_of(f[i]->poly, &s))
                return false;
            bool found = false;
            for (int j = 0; j < ng && !found; ++j)
                found = tss_facing::side_of(g[j]->poly, &t) && t.srf == s.srf;
            if (!found)
                return false;
        }
    }
    return true;
}

// Collapses the seam edge x (a to b) and its twin into one vertex, kept at
// a's or b's place, whichever first leaves every polygon round both sound;
// false when neither does, or the collapse would join polygons that are
// not neighbours (a vertex other than the third of a triangle on x or its
// twin is a neighbour of both), or a and b do not lie on the same faces
// (a corner of three faces would move the third face's polygons off it).
// The records of the vertex that goes become the kept one's on each face.  *next is
// moved on when it is the vertex that goes.
bool collapse(KS_TSS_MESH *mesh, ks_tss_edge *x, ks_tss_vert **next)
{
    ks_tss_edge *t = x->twin;
    ks_tss_vert *a = x->vert[0], *b = x->vert[1];
    if (!t || t->vert[0] != b || t->vert[1] != a || x->poly == t->poly || a == b)
        return false;
    ks_tss_edge *fa[kFan], *fb[kFan];
    const int na = closed_fan(a, fa), nb = closed_fan(b, fb);
    if (na == 0 || nb == 0 || !same_faces(fa, na, fb, nb))
        return false;
    const ks_tss_vert *wx = x->poly->num_edge == 3 ? x->pnext->vert[1] : nullptr;
    const ks_tss_vert *wt = t->poly->num_edge == 3 ? t->pnext->vert[1] : nullptr;
    // Two triangles on one edge with one third vertex close on themselves.
    if (wx && wx == wt)
        return false;
    for (int i = 0; i < na; ++i) {
        const ks_tss_vert *w = fa[i]->vert[1];
        if (w == b || w == wx || w == wt)
            continue;
        for (int j = 0; j < nb; ++j)
            if (fb[j]->vert[1] == w)
                return false;
        const ks_tss_poly *p = fa[i]->poly;
        if (p != x->poly && p != t->poly && ring_holds(p, b))
            return false;
    }
    for (int keep = 0; keep < 2; ++keep) {
        ks_tss_vert *K = keep == 0 ? a : b, *R = keep == 0 ? b : a;
        ks_tss_edge **fr = keep == 0 ? fb : fa;
        const int nr = keep == 0 ? nb : na;
        bool ok = true;
        for (int i = 0; i < na && ok; ++i)
            ok = sound_with(fa[i]->poly, a, b, K->xyz, nullptr);
        for (int i = 0; i < nb && ok; ++i)
            if (fb[i]->poly != x->poly && fb[i]->poly != t->poly)
                ok = sound_with(fb[i]->poly, a, b, K->xyz, nullptr);
        if (!ok)
            continue;
        // R's records become K's own on the same face (a polygon round K
        // lies on each face of R's: same_faces), taken before anything
        // changes.
        ks_tss_edge **fk = keep == 0 ? fa : fb;
        const int nk = keep == 0 ? na : nb;
        ks_tss_end out[kFan], in[kFan];
        for (int i = 0; i < nr && ok; ++i) {
            tss_facing::Side s, t;
            ok = tss_facing::side_of(fr[i]->poly, &s);
            bool found = false;
            for (int j = 0; j < nk && ok && !found; ++j)
                if (tss_facing::side_of(fk[j]->poly, &t) && t.srf == s.srf) {
                    out[i] = in[i] = fk[j]->end[0];
                    found = true;
                }
            ok = ok && found;
        }
        if (!ok)
            continue;
        for (int i = 0; i < nr; ++i) {
            fr[i]->vert[0] = K;
            fr[i]->end[0] = out[i];
            fr[i]->pprev->vert[1] = K;
            fr[i]->pprev->end[1] = in[i];
        }
        remove_edge(mesh, x);
        remove_edge(mesh, t);
        // K keeps an edge of its own: one of the fans' edges that stayed.
        K->edge = nullptr;
        for (ks_tss_edge **f : {fa, fb})
            for (int i = 0; i < (f == fa ? na : nb) && !K->edge; ++i)
                if (f[i] != x && f[i] != t && f[i]->poly && f[i]->vert[0] == K && f[i]->next != f[i])
                    K->edge = f[i];
        if (*next == R)
            *next = R->next;
        ks_tss_vert_extract_from_mesh(R, mesh);
        R->edge = nullptr;
        ks_tss_return_vert(&R);
        return true;
    }
    return false;
}

// Mends polygon p, unsound beside seam vertex V: by moving one of its
// vertices inside the face, else by collapsing one of its seam edges.
// False when neither helps.  *gone is set when V itself went.
bool mend(KS_TSS_MESH *mesh, ks_tss_poly *p, ks_tss_vert *V, ks_tss_vert **next, bool *gone)
{
    ks_tss_edge *e = p->edge;
    for (int i = 0; i < p->num_edge; ++i, e = e->pnext)
        if (e->vert[0] != V && relocate(e->vert[0]))
            return true;
    e = p->edge;
    for (int i = 0; i < p->num_edge; ++i, e = e->pnext) {
        if (!seam_edge(e))
            continue;
        const bool holds_v = e->vert[0] == V || e->vert[1] == V;
        if (collapse(mesh, e, next)) {
            // V went when it was the collapsed edge's vertex not kept.
            *gone = holds_v && !V->edge;
            return true;
        }
    }
    return false;
}

} // namespace

void ks_tss_shell_unfold_seams(KS_TSS_MESH *mesh)
{
    if (!mesh || !mesh->vert)
        return;
    ks_tss_vert *v = mesh->vert;
    const int count = mesh->num_vert;
    for (int i = 0; i < count && v && mesh->vert; ++i) {
        ks_tss_vert *next = v->next;
        for (int k = 0; k < kMends; ++k) {
            ks_tss_edge *fan[kFan];
            const int n = closed_fan(v, fan);
            if (n == 0 || !on_seam(fan, n))
                break;
            ks_tss_poly *bad = nullptr;
            for (int j = 0; j < n && !bad; ++j)
                if (tss_facing::improper(fan[j]->poly))
                    bad = fan[j]->poly;
            bool gone = false;
            if (!bad || !mend(mesh, bad, v, &next, &gone) || gone)
                break;
        }
        v = next;
    }
}
