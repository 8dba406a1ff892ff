#include "tessellate/shell/tss_shell_stitch.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "core/hooks.h"
#include "core/tolerance.h"
#include "object/curve/curve_record.h"
#include "object/parametric/parametric.h"
#include "object/surface/surface_record.h"
#include "ptr_index_map.h"
#include "query/curve_closest/curve_closest_point.h"
#include "tessellate/edit/tss_mesh_edit.h"
#include "tessellate/shell/tss_mesh_union.h"
#include "tessellate/shell/tss_seam_unfold_internal.h"
#include "tessellate/shell/tss_shell_stitch_internal.h"
#include "tessellate/tss_eval_direct_internal.h"
#include "tessellate/tss_mesh_links_internal.h"
#include "tessellate/tss_poly_facing_internal.h"
#include "topology/crossings/point_face_classification.h"
#include "object/topology/tedge_accessors.h"
#include "object/topology/topology_records.h"

namespace {

// ------------------------------------------------------------ shell walks

// Calls f(face) for each face of the shell's ring; false stops early.
template <class F> bool for_each_face(ks_shell *shell, F f)
{
    if (!shell || !shell->face0)
        return true;
    ks_face *face = shell->face0;
    do {
        if (!f(face))
            return false;
        face = face->next;
    } while (face && face != shell->face0);
    return true;
}

// Calls f(te) for each trimming edge of the face, boundaries from the outer.
template <class F> bool for_each_te(ks_face *face, F f)
{
    ks_boundary *b = face->ob;
    if (!b)
        return true;
    do {
        ks_tedge *te = b->te0;
        if (te) {
            do {
                if (!f(te))
                    return false;
                te = te->next;
            } while (te && te != b->te0);
        }
        b = b->next;
    } while (b && b != face->ob);
    return true;
}

ks_face *face_of(const ks_tedge *te)
{
    return te && te->owner ? te->owner->owner : nullptr;
}

bool is_tedge(const ks_ob *obj)
{
    return obj && *reinterpret_cast<const ks_class_id *>(obj) == KS_TEDGE_ID;
}

bool stitchable(const ks_tedge *te)
{
    return te && ks_edge_of_te(te) && te->twin && face_of(te->twin) != face_of(te);
}

bool domain_of(ks_curve *crv, double dom[2])
{
    return crv && tss_eval::domain_of_curve(crv, dom) == 0;
}

double dist3(const double *a, const double *b)
{
    const double d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
    return std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
}

// ------------------------------------------------------------ vertex groups

struct Entry {
    ks_tedge *te;
    int end;
    ks_tss_edge *edge;
};

struct Group {
    Group *next;
    int count, capacity;
    Entry *items;
};

void free_group(Group *g)
{
    if (g->items) {
        void *p = g->items;
        ks_dal_mem(&p, static_cast<size_t>(g->capacity) * sizeof(Entry));
    }
    void *p = g;
    ks_dal_mem(&p, sizeof(Group));
}

void free_groups(Group **list)
{
    while (*list) {
        Group *g = *list;
        *list = g->next;
        free_group(g);
    }
}

Group *new_group()
{
    auto *g = static_cast<Group *>(ks_al_mem(sizeof(Group)));
    if (!g)
        return nullptr;
    g->next = nullptr;
    g->count = 0;
    g->capacity = 8;
    g->items = static_cast<Entry *>(ks_al_mem(8 * sizeof(Entry)));
    if (!g->items) {
        void *p = g;
        ks_dal_mem(&p, sizeof(Group));
        return nullptr;
    }
    return g;
}

bool group_has(const Group *g, const ks_tedge *te, int end)
{
    for (int i = 0; i < g->count; ++i)
        if (g->items[i].te == te && g->items[i].end == end)
            return true;
    return false;
}

bool group_add(Group *g, ks_tedge *te, int end)
{
    if (group_has(g, te, end))
        return true;
    if (g->count == g->capacity) {
        if (g->capacity > (1 << 26))
            return false;
        const int cap = 2 * g->capacity;
        auto *items = static_cast<Entry *>(ks_al_mem(static_cast<size_t>(cap) * sizeof(Entry)));
        if (!items)
            return false;
        std::memcpy(items, g->items, static_cast<size_t>(g->count) * sizeof(Entry));
        void *p = g->items;
        ks_dal_mem(&p, static_cast<size_t>(g->capacity) * sizeof(Entry));
        g->items = items;
        g->capacity = cap;
    }
    g->items[g->count++] = Entry{te, end, nullptr};
    return true;
}

// One circulation step around a shell vertex; false at a missing link.
bool circulate(ks_tedge **te, int *end, int d)
{
    ks_tedge *t = *te;
    ks_tedge *n = nullptr;
    int e = 0;
    if (ks_edge_of_te(t)) {
        if (*end == 0 && d == 1) {
            n = t->twin;
            e = 1;
        } else if (*end == 1 && d == 0) {
            n = t->twin;
            e = 0;
        } else if (*end == 0) {
            n = t->prev;
            e = 1;
        } else {
            n = t->next;
            e = 0;
        }
    } else {
        if (*end == 1 && d == 1) {
            n = t->next;
            e = 0;
        } else if (*end == 1) {
            n = t;
            e = 0;
        } else if (d == 1) {
            n = t;
            e = 1;
        } else {
            n = t->prev;
            e = 1;
        }
    }
    if (!n)
        return false;
    *te = n;
    *end = e;
    return true;
}

// Collects the stitchable trimming-edge ends at T's start vertex; false
// when memory runs out.  limit bounds a walk on a malformed shell.
bool collect_group(Group *g, ks_tedge *T, long limit)
{
    if (stitchable(T) && !group_add(g, T, 0))
        return false;
    for (int d = 0; d < 2; ++d) {
        ks_tedge *te = T;
        int end = 0;
        bool closed = false;
        for (long k = 0; k < limit; ++k) {
            if (!circulate(&te, &end, d))
                break;
            if (te == T && end == 0) {
                closed = true;
                break;
            }
            if (stitchable(te) && !group_add(g, te, end))
                return false;
        }
        if (closed)
            break;
    }
    return true;
}

void sort_group(Group *g, const ks_ptr_index_map *map)
{
    auto key = [&](const Entry &e) {
        const int *v = ks_ptr_index_map_find(map, e.te);
        return 2LL * (v ? *v : 0) + e.end;
    };
    for (int i = 1; i < g->count; ++i) {
        Entry x = g->items[i];
        int j = i - 1;
        while (j >= 0 && key(g->items[j]) > key(x)) {
            g->items[j + 1] = g->items[j];
            --j;
        }
        g->items[j + 1] = x;
    }
}

bool same_group(const Group *a, const Group *b)
{
    if (a->count != b->count)
        return false;
    for (int i = 0; i < a->count; ++i)
        if (a->items[i].te != b->items[i].te || a->items[i].end != b->items[i].end)
            return false;
    return true;
}

Entry *find_entry(Group *list, const ks_tedge *te, int end, Group **in = nullptr)
{
    for (Group *g = list; g; g = g->next)
        for (int i = 0; i < g->count; ++i)
            if (g->items[i].te == te && g->items[i].end == end) {
                if (in)
                    *in = g;
                return &g->items[i];
            }
    return nullptr;
}

Entry *find_in(Group *g, const ks_tedge *te, int end)
{
    for (int i = 0; g && i < g->count; ++i)
        if (g->items[i].te == te && g->items[i].end == end)
            return &g->items[i];
    return nullptr;
}

// ------------------------------------------------------------ border repair

// A border edge whose two ends name different trimming edges (a corner
// end names the trimming edge that meets it there): one end, chosen by
// whether the end-1 trimming edge holds the 3-D curve, is renamed after the
// other end's trimming edge, with that edge's parameters at its matching
// end.
void repair_border(ks_tss_edge *e)
{
    if (!e->on_bnd || e->end[0].obj == e->end[1].obj)
        return;
    if (!is_tedge(e->end[0].obj) || !is_tedge(e->end[1].obj))
        return;
    auto *t1 = reinterpret_cast<ks_tedge *>(e->end[1].obj);
    const int which = ks_edge_of_te(t1) ? 0 : 1;
    auto *T = reinterpret_cast<ks_tedge *>(e->end[1 - which].obj);
    ks_tss_end &r = e->end[which];
    r.obj = reinterpret_cast<ks_ob *>(T);
    double pd[2], ed[2];
    if (domain_of(T->pedge, pd))
        r.s = pd[which];
    if (domain_of(ks_edge_of_te(T), ed))
        r.t = T->revedge ? ed[1 - which] : ed[which];
}

// ------------------------------------------------------------ mesh edits

// Gauss-Newton foot of X (dim coordinates) on curve c from *t, kept in the
// curve's domain; false when it does not settle.
bool curve_foot(ks_curve *c, int dim, const double *X, double *t)
{
    double dom[2];
    if (tss_eval::domain_of_curve(c, dom) != 0 || !std::isfinite(*t))
        return false;
    const double step_tol = KS_tol_knot * std::fmax(1.0, dom[1] - dom[0]);
    double s = std::fmin(std::fmax(*t, dom[0]), dom[1]);
    for (int it = 0; it < 16; ++it) {
        double P[3] = {0.0, 0.0, 0.0}, D[3] = {0.0, 0.0, 0.0};
        if (tss_eval::curve_tangent(s, reinterpret_cast<ks_ob *>(c), P, D) < 0)
            return false;
        double num = 0.0, den = 0.0;
        for (int k = 0; k < dim; ++k) {
            num += (X[k] - P[k]) * D[k];
            den += D[k] * D[k];
        }
        if (!(den > 0.0))
            return false;
        const double n = std::fmin(std::fmax(s + num / den, dom[0]), dom[1]);
        if (!std::isfinite(n))
            return false;
        const bool settled = std::fabs(n - s) <= step_tol;
        s = n;
        if (settled) {
            *t = s;
            return true;
        }
    }
    return false;
}

// Gauss-Newton foot of P on the surface from (*u, *v), kept in its domain;
// F the surface point at the foot.  False when it does not settle.
bool surface_foot(ks_surface *srf, const double *P, double *u, double *v, double F[3])
{
    if (!srf->node0 || !srf->noden || !std::isfinite(*u) || !std::isfinite(*v))
        return false;
    const double u0 = *srf->node0->u, u1 = *srf->noden->u, v0 = *srf->node0->v, v1 = *srf->noden->v;
    const double tu = KS_tol_knot * std::fmax(1.0, u1 - u0), tv = KS_tol_knot * std::fmax(1.0, v1 - v0);
    double a = std::fmin(std::fmax(*u, u0), u1), b = std::fmin(std::fmax(*v, v0), v1);
    for (int it = 0; it < 16; ++it) {
        double S[3], Su[3], Sv[3];
        if (tss_eval::partials(a, b, reinterpret_cast<ks_ob *>(srf), S, Su, Sv) < 0)
            return false;
        double r[3] = {P[0] - S[0], P[1] - S[1], P[2] - S[2]};
        const double g11 = Su[0] * Su[0] + Su[1] * Su[1] + Su[2] * Su[2];
        const double g12 = Su[0] * Sv[0] + Su[1] * Sv[1] + Su[2] * Sv[2];
        const double g22 = Sv[0] * Sv[0] + Sv[1] * Sv[1] + Sv[2] * Sv[2];
        const double ru = r[0] * Su[0] + r[1] * Su[1] + r[2] * Su[2];
        const double rv = r[0] * Sv[0] + r[1] * Sv[1] + r[2] * Sv[2];
        const double det = g11 * g22 - g12 * g12;
        if (!(det > KS_tol_mach * g11 * g22) || !std::isfinite(det))
            return false;
        const double na = std::fmin(std::fmax(a + (ru * g22 - rv * g12) / det, u0), u1);
        const double nb = std::fmin(std::fmax(b + (rv * g11 - ru * g12) / det, v0), v1);
        if (!std::isfinite(na) || !std::isfinite(nb))
            return false;
        const bool settled = std::fabs(na - a) <= tu && std::fabs(nb - b) <= tv;
        a = na;
        b = nb;
        if (settled) {
            if (tss_eval::point(a, b, reinterpret_cast<ks_ob *>(srf), F) < 0)
                return false;
            *u = a;
            *v = b;
            return true;
        }
    }
    return false;
}

double dist2_3(const double *a, const double *b)
{
    return (a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]);
}

// The end record r (of trimming edge T, 3-D curve c3, face `face`) moved to
// position P by local searches started from its present values: P lies on
// T within the tolerances of T and its twin and near where r was, so the
// feet found there are the nearest points.  False, with r untouched, when a
// search does not settle or its foot lies farther from P than those
// tolerances allow; the global searches then decide.
bool local_end(ks_tss_end *r, ks_tedge *T, ks_face *face, ks_curve *c3, const double P[3])
{
    if (!c3 || !T->pedge || !face->srf)
        return false;
    // P may come from the other side's surface: both sides' tolerances
    // count, twice over; a foot on a wrong branch lies far beyond that.
    double gap = T->e_tol + T->pe_tol;
    if (T->twin)
        gap += T->twin->e_tol + T->twin->pe_tol;
    const double tol = KS_tol_dist + 2.0 * gap, tol2 = tol * tol;
    double t = r->t, C[3];
    if (!curve_foot(c3, 3, P, &t) || tss_eval::curve_point(t, reinterpret_cast<ks_ob *>(c3), C) < 0 ||
        !(dist2_3(C, P) <= tol2))
        return false;
    double u = r->u, v = r->v, F[3];
    if (!surface_foot(face->srf, P, &u, &v, F) || !(dist2_3(F, P) <= tol2))
        return false;
    const double Q[3] = {u, v, 0.0};
    double s = r->s, q[3], G[3];
    if (!curve_foot(T->pedge, 2, Q, &s) || tss_eval::curve_point(s, reinterpret_cast<ks_ob *>(T->pedge), q) < 0 ||
        tss_eval::point(q[0], q[1], reinterpret_cast<ks_ob *>(face->srf), G) < 0 || !(dist2_3(G, P) <= tol2))
        return false;
    r->t = t;
    r->u = u;
    r->v = v;
    r->s = s;
    return true;
}

// The end record of a trimming edge recomputed for position P; false when
// a closest point cannot be had (memory ran out, or no point of the face).
bool recompute_end(ks_tss_end *r, const double P[3])
{
    if (!is_tedge(r->obj))
        return true;
    auto *T = reinterpret_cast<ks_tedge *>(r->obj);
    ks_curve *c3 = ks_edge_of_te(T);
    ks_face *face = face_of(T);
    if (face && local_end(r, T, face, c3, P))
        return true;
    int err = 0;
    double t = 0.0;
    if (c3 && (ks_cls_pt_crv(c3, P, &t, &err) != 1 || err))
        return false;
    double uv[2] = {0.0, 0.0};
    if (!face || ks_cls_pt_face(face, P, uv) != 1)
        return false;
    double s = 0.0;
    const double Q[3] = {uv[0], uv[1], 0.0};
    err = 0;
    if (T->pedge && (ks_cls_pt_crv(T->pedge, Q, &s, &err) != 1 || err))
        return false;
    r->t = t;
    r->u = uv[0];
    r->v = uv[1];
    r->s = s;
    return true;
}

// The edge after `cur` around vertex X in sense d (see the circulation of
// mesh edges: from an edge starting at X, sense 1 goes to its twin and
// sense 0 to its predecessor; from an edge ending at X, sense 1 goes to
// its successor and sense 0 to its twin).
ks_tss_edge *around(ks_tss_edge *cur, const ks_tss_vert *X, int d)
{
    if (cur->vert[0] == X)
        return d == 1 ? cur->twin : cur->pprev;
    return d == 1 ? cur->pnext : cur->twin;
}

// The next border edge beyond X on the same trimming edge as cur, or null.
ks_tss_edge *next_along(ks_tss_edge *cur, ks_tss_vert *X, long limit)
{
    const ks_ob *obj = cur->end[0].obj;
    for (int d = 0; d < 2; ++d) {
        ks_tss_edge *e = cur;
        for (long k = 0; k < limit; ++k) {
            e = around(e, X, d);
            if (!e || e == cur)
                break;
            if (e->on_bnd && e->end[0].obj == obj && e->vert[0] != e->vert[1])
                return e;
        }
    }
    return nullptr;
}

// Whether X, met from border edge cur inside cur's trimming edge, is where
// two regions of cur's face touch: the fan of polygons round X, walked
// from cur both ways, does not close and ends at a border edge of another
// trimming edge.  The face's mesh has one vertex there and two fans round
// it, one for each region; the other fan, and the border edge that goes on
// along cur's trimming edge in it, cannot be reached round X until the
// faces on the far sides of both trimming edges are stitched to it.
bool pinched_at(ks_tss_edge *cur, const ks_tss_vert *X, long limit)
{
    const ks_ob *obj = cur->end[0].obj;
    for (int d = 0; d < 2; ++d) {
        ks_tss_edge *e = cur, *last = cur;
        for (long k = 0; k < limit; ++k) {
            e = around(e, X, d);
            if (e == cur)
                return false;
            if (!e)
                break;
            last = e;
        }
        if (!e && last->on_bnd && last->end[0].obj != obj && is_tedge(last->end[0].obj))
            return true;
    }
    return false;
}

// next_along, and where X is such a point of touching regions the border
// edge that goes on along cur's trimming edge from X in the other region's
// fan, found among all the mesh's edges (a point met so only where the
// regions of a face touch inside two of its trimming edges).
ks_tss_edge *next_along_through(KS_TSS_MESH *mesh, ks_tss_edge *cur, ks_tss_vert *X, long limit)
{
    ks_tss_edge *n = next_along(cur, X, limit);
    if (n || !mesh->edge || !pinched_at(cur, X, limit))
        return n;
    const ks_ob *obj = cur->end[0].obj;
    const int at = cur->vert[1] == X ? 0 : 1; // the end at X of the edge beyond
    ks_tss_edge *e = mesh->edge;
    for (int k = 0; k < mesh->num_edge && e; ++k, e = e->next)
        if (e != cur && e->on_bnd && !e->twin && e->end[0].obj == obj && e->vert[at] == X &&
            e->vert[0] != e->vert[1])
            return e;
    return nullptr;
}

// The edges round vertex R (edge starts or ends at R) made to start or end
// at K instead, their end records there recomputed for K's place (K may be
// R itself, moved).  False when memory runs out or a record cannot be had.
bool reseat_fan(ks_tss_vert *K, ks_tss_vert *R, ks_tss_edge *edge, long limit)
{
    int cap = 8, n = 0;
    auto *list = static_cast<ks_tss_edge **>(ks_al_mem(static_cast<size_t>(cap) * sizeof(ks_tss_edge *)));
    if (!list)
        return false;
    bool ok = true;
    auto add = [&](ks_tss_edge *e) {
        for (int i = 0; i < n; ++i)
            if (list[i] == e)
                return true;
        if (n == cap) {
            auto *grown = static_cast<ks_tss_edge **>(ks_al_mem(2 * static_cast<size_t>(cap) * sizeof(ks_tss_edge *)));
            if (!grown)
                return false;
            std::memcpy(grown, list, static_cast<size_t>(n) * sizeof(ks_tss_edge *));
            void *p = list;
            ks_dal_mem(&p, static_cast<size_t>(cap) * sizeof(ks_tss_edge *));
            list = grown;
            cap *= 2;
        }
        list[n++] = e;
        return true;
    };
    ok = add(edge);
    for (int d = 0; ok && d < 2; ++d) {
        ks_tss_edge *e = edge;
        for (long k = 0; ok && k < limit; ++k) {
            e = around(e, R, d);
            if (!e || e == edge)
                break;
            ok = add(e);
        }
    }
    if (ok) {
        // A recomputed end record depends only on its trimming edge and the
        // position: ends naming a trimming edge already done take its
        // values.  Border edges go first: their records are the good
        // starting points of the local searches (an edge inside the face
        // may name a trimming edge while its s and t hold iso labels).
        struct Done {
            const ks_ob *obj;
            ks_tss_end end;
        };
        Done done[8];
        int ndone = 0;
        for (int pass = 0; pass < 2; ++pass)
            for (int i = 0; i < n; ++i) {
                if ((list[i]->on_bnd != 0) != (pass == 0))
                    continue;
                for (int j = 0; j < 2; ++j) {
                    if (list[i]->vert[j] != R)
                        continue;
                    list[i]->vert[j] = K;
                    ks_tss_end &r = list[i]->end[j];
                    const Done *hit = nullptr;
                    for (int k = 0; k < ndone && !hit; ++k)
                        if (done[k].obj == r.obj)
                            hit = &done[k];
                    if (hit) {
                        r.s = hit->end.s;
                        r.t = hit->end.t;
                        r.u = hit->end.u;
                        r.v = hit->end.v;
                    } else if (!recompute_end(&r, K->xyz)) {
                        ok = false;
                    } else if (is_tedge(r.obj) && ndone < 8) {
                        done[ndone++] = Done{r.obj, r};
                    }
                }
            }
        if (!K->edge)
            K->edge = edge;
        if (K->edge->vert[0] != K && K->edge->vert[1] != K)
            K->edge = edge;
    }
    void *p = list;
    ks_dal_mem(&p, static_cast<size_t>(cap) * sizeof(ks_tss_edge *));
    return ok;
}

// Merges vertex R into K; edge starts or ends at R.  False when memory
// runs out.
bool merge_vertex(KS_TSS_MESH *mesh, ks_tss_vert *K, ks_tss_vert *R, ks_tss_edge *edge, long limit)
{
    if (K == R)
        return true;
    if (!reseat_fan(K, R, edge, limit))
        return false;
    ks_tss_vert_extract_from_mesh(R, mesh);
    ks_tss_return_vert(&R);
    return true;
}

// How far the centre of the ring of positions pos[0 .. n) lies off its
// face's surface along the normal at (u, v); 0 where that cannot be told.
double centre_off(const tss_facing::Side &side, const double *const *pos, int n, double u, double v)
{
    double C[3] = {0.0, 0.0, 0.0}, S[3], Su[3], Sv[3];
    for (int i = 0; i < n; ++i)
        for (int k = 0; k < 3; ++k)
            C[k] += pos[i][k] / n;
    if (!side.srf || tss_eval::partials(u, v, side.srf, S, Su, Sv) < 0)
        return 0.0;
    const double N[3] = {Su[1] * Sv[2] - Su[2] * Sv[1], Su[2] * Sv[0] - Su[0] * Sv[2], Su[0] * Sv[1] - Su[1] * Sv[0]};
    const double l = std::sqrt(N[0] * N[0] + N[1] * N[1] + N[2] * N[2]);
    if (!(l > 0.0) || !std::isfinite(l))
        return 0.0;
    return std::fabs((C[0] - S[0]) * N[0] + (C[1] - S[1]) * N[1] + (C[2] - S[2]) * N[2]) / l;
}

// The most polygons round a vertex, and the most vertices of one, that
// turned_by_merge judges; a fan or a polygon larger than that is not
// judged (the merge goes ahead as the walk's rule has it).
constexpr int kMergeFan = 32;
constexpr int kMergeRing = 16;

// Whether merging R into K (edge starts or ends at R) would turn a polygon
// round R that now faces its face against it, or leave it without area, or
// (ftol positive) put its centre farther than ftol off the surface: each
// such polygon judged with R at K's place.  The polygons keep their
// own records for the centre at which the face's normal is taken.
//
// Along a curved shared trimming edge the two sides' border vertices are
// merged when they lie within a tenth of the shorter edge of each other:
// the removed one moves along the curve by up to that much.  Where a row
// of vertices of its face runs just inside the border (a band across the
// curve cut into many thin cells), its triangle to the row has a corner
// nearer the border than the chord of the next border edge turns away
// from the curve over that move: the moved vertex passes behind the row's
// edge and the triangle turns over.  The other side's polygons are often
// wide across the curve and take the move unharmed.
bool turned_by_merge(ks_tss_vert *K, ks_tss_vert *R, ks_tss_edge *edge, long limit, double ftol = 0.0,
                     const ks_tss_poly *skip = nullptr)
{
    const ks_tss_poly *fan[kMergeFan] = {};
    int nfan = 0;
    bool whole = true;
    const auto add = [&](const ks_tss_edge *e) {
        const ks_tss_poly *p = e->poly;
        if (!p)
            return;
        for (int i = 0; i < nfan; ++i)
            if (fan[i] == p)
                return;
        if (nfan == kMergeFan)
            whole = false;
        else
            fan[nfan++] = p;
    };
    add(edge);
    for (int d = 0; d < 2 && whole; ++d) {
        ks_tss_edge *e = edge;
        for (long k = 0; k < limit; ++k) {
            e = around(e, R, d);
            if (!e || e == edge)
                break;
            add(e);
        }
    }
    if (!whole)
        return false;
    for (int i = 0; i < nfan; ++i) {
        const ks_tss_poly *p = fan[i];
        const int n = p->num_edge;
        if (p == skip || n < 3 || n > kMergeRing)
            continue;
        const double *before[kMergeRing] = {}, *after[kMergeRing] = {};
        const ks_tss_edge *e = p->edge;
        for (int k = 0; k < n; ++k, e = e->pnext) {
            before[k] = e->vert[0]->xyz;
            after[k] = e->vert[0] == R ? K->xyz : e->vert[0]->xyz;
        }
        tss_facing::Side side;
        if (!tss_facing::side_of(p, &side))
            continue;
        double u, v;
        tss_facing::centre_uv(p, side, &u, &v);
        double N[3], L, M;
        tss_facing::newell(before, n, N, &L, &M);
        if (tss_facing::negligible(N, L, M) || tss_facing::facing_at(side, u, v, N) == 0)
            continue; // already improper: not the merge's doing
        tss_facing::newell(after, n, N, &L, &M);
        if (tss_facing::negligible(N, L, M) || tss_facing::facing_at(side, u, v, N) == 0)
            return true;
        if (ftol > 0.0 && centre_off(side, after, n, u, v) > ftol)
            return true;
    }
    return false;
}

// Whether the border edge E, not yet twinned, from its vertex R to the
// seam's common vertex K (or from K to R) may be contracted onto K: R
// moves to K and E goes, its polygon with it when a triangle (whose other
// two edges must then have twins, to be linked to each other), and no
// other polygon round R turns over.
bool may_contract(ks_tss_edge *E, ks_tss_vert *K, ks_tss_vert *R, long limit, double ftol)
{
    ks_tss_poly *p = E->poly;
    if (E->twin || !p || p->num_edge < 3 || R == K)
        return false;
    if (p->num_edge == 3 && (!E->pnext->twin || !E->pprev->twin))
        return false;
    return !turned_by_merge(K, R, E, limit, ftol, p->num_edge == 3 ? p : nullptr);
}

// Contracts the border edge E (as may_contract allows) onto K: R merged
// into K round its fan (the ends there recomputed for K's place), E taken
// out, and its polygon with it when it was a triangle, the twins of its
// other two edges linked to each other.  Local: the rest of the mesh is not
// looked at.  False when memory runs out.
bool contract_onto(KS_TSS_MESH *mesh, ks_tss_edge *E, ks_tss_vert *K, ks_tss_vert *R, long limit)
{
    if (!merge_vertex(mesh, K, R, E, limit))
        return false;
    ks_tss_poly *p = E->poly;
    tss_link::edge_extract_from_poly(p, E);
    ks_tss_edge_extract_from_mesh(E, mesh);
    ks_tss_return_edge(&E);
    if (p->num_edge == 2) {
        // may_contract lets a triangle go only with both other edges twinned.
        ks_tss_edge *tx = nullptr, *ty = nullptr;
        tss_link::collapse_two_edge_poly(mesh, p, &tx, &ty);
        for (ks_tss_edge *t : {tx, ty}) {
            t->vert[0]->edge = t;
            t->vert[1]->edge = t;
        }
    } else {
        K->edge = p->edge->vert[0] == K || p->edge->vert[1] == K ? p->edge : K->edge;
        for (ks_tss_edge *z = p->edge;; z = z->pnext) {
            z->vert[0]->edge = z;
            if (z->pnext == p->edge)
                break;
        }
    }
    return true;
}

// Whether the triangle of a, b and c has no area worth a normal.
bool on_line(const ks_tss_vert *a, const ks_tss_vert *b, const ks_tss_vert *c)
{
    const double *ring[3] = {a->xyz, b->xyz, c->xyz};
    double N[3], L, M;
    tss_facing::newell(ring, 3, N, &L, &M);
    return tss_facing::negligible(N, L, M);
}

// The most vertices of a piece judged when a polygon is cut.
constexpr int kCutRing = 64;

// The cosine between the normal of the ring of positions pos[0 .. n) and
// its face's normal at the centre of the ring's records rec[0 .. n); -2
// for a ring of no area, 2 when that cannot be judged.
double ring_cosine(const tss_facing::Side &side, const double *const *pos, const ks_tss_end *const *rec, int n)
{
    if (n < 3)
        return -2.0;
    double N[3], L, M;
    tss_facing::newell(pos, n, N, &L, &M);
    if (tss_facing::negligible(N, L, M))
        return -2.0;
    double u = 0.0, v = 0.0;
    for (int i = 0; i < n; ++i) {
        u += tss_facing::near_period(rec[i]->u, rec[0]->u, side.period[0]);
        v += tss_facing::near_period(rec[i]->v, rec[0]->v, side.period[1]);
    }
    u /= n;
    v /= n;
    tss_facing::into_domain(side, &u, &v);
    return tss_facing::cosine_at(side, u, v, N);
}

// Where split_at_vertex cuts poly, whose ring runs E (p to X), N (X to q)
// and on back to p: the last edge of the piece from X that the cut closes
// (see there); null to leave the polygon uncut.
ks_tss_edge *cut_end(ks_tss_poly *poly, ks_tss_edge *E, ks_tss_edge *N, ks_tss_vert *X, ks_tss_vert *q)
{
    tss_facing::Side side;
    const bool sided = tss_facing::side_of(poly, &side) && poly->num_edge <= kCutRing;
    ks_tss_edge *facing = nullptr, *off_line = nullptr;
    const ks_tss_vert *p = E->vert[0];
    for (ks_tss_edge *F = N->pnext; F->pnext != E && F->vert[1] != p; F = F->pnext) {
        if (!off_line && !on_line(X, q, F->vert[1]))
            off_line = F;
        if (!sided) {
            if (off_line)
                return off_line;
            continue;
        }
        // The piece X, q, ..., F's end and the rest p, X, F's end, ...
        const double *pos[kCutRing];
        const ks_tss_end *rec[kCutRing];
        int n = 0;
        for (ks_tss_edge *x = N;; x = x->pnext) {
            pos[n] = x->vert[0]->xyz;
            rec[n++] = &x->end[0];
            if (x == F)
                break;
        }
        pos[n] = F->vert[1]->xyz;
        rec[n++] = &F->end[1];
        const double c1 = ring_cosine(side, pos, rec, n);
        n = 0;
        pos[n] = p->xyz;
        rec[n++] = &E->end[0];
        pos[n] = X->xyz;
        rec[n++] = &E->end[1];
        for (ks_tss_edge *x = F->pnext; x != E; x = x->pnext) {
            pos[n] = x->vert[0]->xyz;
            rec[n++] = &x->end[0];
        }
        const double c2 = ring_cosine(side, pos, rec, n);
        const double c = c1 < c2 ? c1 : c2;
        if (c >= 0.5)
            return F;
        if (!facing && c > 0.0)
            facing = F;
    }
    return facing ? facing : off_line;
}

// Whether splitting border edge E (p to q) of a triangle at the vertex X of
// the other side (see split_at_vertex: the triangle p, q, w becomes p, X, w
// and X, q, w) would leave a piece turned against the face or without area,
// where the triangle now faces it.  X's records are taken between E's at
// X's place along it (the face's normal is judged at the pieces' centres,
// which need no more).  A polygon of more edges is cut where both pieces
// face the face if anywhere (cut_end): not judged here.
//
// Where the trimming curve bends into the face, X on the curve stands
// inside E's chord by up to its sagitta; a triangle whose third vertex w
// lies nearer the border than that (a row of thin cells along the curve)
// has p, X, w turned over.
bool turned_by_split(ks_tss_edge *E, const ks_tss_vert *X)
{
    ks_tss_poly *poly = E->poly;
    if (!poly || poly->num_edge != 3)
        return false;
    tss_facing::Side side;
    if (!tss_facing::side_of(poly, &side))
        return false;
    ks_tss_edge *W = E->pnext;
    const double a = dist3(X->xyz, E->vert[0]->xyz), b = dist3(X->xyz, E->vert[1]->xyz);
    if (!(a + b > 0.0))
        return false;
    const double l = a / (a + b);
    ks_tss_end x = E->end[0];
    x.u = E->end[0].u + l * (tss_facing::near_period(E->end[1].u, E->end[0].u, side.period[0]) - E->end[0].u);
    x.v = E->end[0].v + l * (tss_facing::near_period(E->end[1].v, E->end[0].v, side.period[1]) - E->end[0].v);
    const double *whole[3] = {E->vert[0]->xyz, E->vert[1]->xyz, W->vert[1]->xyz};
    const ks_tss_end *whole_rec[3] = {&E->end[0], &E->end[1], &W->end[1]};
    if (!(ring_cosine(side, whole, whole_rec, 3) > 0.0))
        return false; // already improper: not the split's doing
    const double *first[3] = {E->vert[0]->xyz, X->xyz, W->vert[1]->xyz};
    const ks_tss_end *first_rec[3] = {&E->end[0], &x, &W->end[1]};
    const double *second[3] = {X->xyz, E->vert[1]->xyz, W->vert[1]->xyz};
    const ks_tss_end *second_rec[3] = {&x, &E->end[1], &W->end[1]};
    const double c1 = ring_cosine(side, first, first_rec, 3), c2 = ring_cosine(side, second, second_rec, 3);
    // 2: cannot be judged
    return (c1 != 2.0 && !(c1 > 0.0)) || (c2 != 2.0 && !(c2 > 0.0));
}

// Splits border edge E (p to q) at the vertex X of the other side; the
// answer is the new edge N (X to q), null when memory runs out.
ks_tss_edge *split_at_vertex(KS_TSS_MESH *mesh, ks_tss_edge *E, ks_tss_vert *X)
{
    ks_tss_edge *N = ks_tss_fetch_edge(mesh);
    ks_tss_edge *D1 = N ? ks_tss_fetch_edge(mesh) : nullptr;
    ks_tss_edge *D2 = D1 ? ks_tss_fetch_edge(mesh) : nullptr;
    if (!D2)
        return nullptr;
    ks_tss_poly *poly = E->poly;
    N->on_bnd = 1;
    N->vert[0] = X;
    N->vert[1] = E->vert[1];
    N->end[1] = E->end[1];
    N->end[0] = E->end[1];
    N->end[0].obj = E->end[0].obj;
    if (E->end[0].obj == E->end[1].obj) {
        // X lies between E's ends on the same trimming edge: the local
        // searches start from E's end records interpolated at X's place.
        const double a = dist3(X->xyz, E->vert[0]->xyz), b = dist3(X->xyz, E->vert[1]->xyz);
        if (a + b > 0.0) {
            const double l = a / (a + b);
            const ks_tss_end &p0 = E->end[0], &p1 = E->end[1];
            ks_tss_end &r = N->end[0];
            r.s = p0.s + l * (p1.s - p0.s);
            r.t = p0.t + l * (p1.t - p0.t);
            r.u = p0.u + l * (p1.u - p0.u);
            r.v = p0.v + l * (p1.v - p0.v);
        }
    }
    if (!recompute_end(&N->end[0], X->xyz))
        return nullptr;
    ks_tss_vert *q = E->vert[1];
    E->vert[1] = X;
    E->end[1] = N->end[0];
    X->edge = N;
    if (q->edge == E)
        q->edge = N; // E no longer reaches q
    tss_link::poly_add_edge(poly, N, E->pnext);
    tss_link::mesh_add_edge(mesh, N);
    // The polygon is cut from X to a vertex after q, short of p, so that
    // both pieces face the face's side: the first whose pieces both keep
    // within 60 degrees of the face's normal, else the first whose pieces
    // both face it at all, else the first off the line through X and q.
    // (The next vertex along the border may make a triangle of three
    // border points: of no area on a straight border, standing across the
    // surface where it bends.)  When none will do, X stays in the polygon
    // uncut.
    ks_tss_edge *F = cut_end(poly, E, N, X, q);
    if (!F) {
        ks_tss_return_edge(&D1);
        ks_tss_return_edge(&D2);
        return N;
    }
    ks_tss_edge *G = F->pnext;
    if (ks_tss_poly_split_in_two(mesh, poly, N, F) != 0)
        return nullptr;
    ks_tss_poly *P2 = N->poly;
    // D1 closes the old polygon from X to G's start, D2 the new one back.
    D1->vert[0] = X;
    D1->vert[1] = G->vert[0];
    D1->end[0] = E->end[1];
    D1->end[1] = G->end[0];
    D2->vert[0] = G->vert[0];
    D2->vert[1] = X;
    D2->end[0] = F->end[1];
    D2->end[1] = N->end[0];
    tss_link::poly_add_edge(poly, D1, E->pnext);
    tss_link::poly_add_edge(P2, D2, nullptr);
    tss_link::edge_set_twin(D1, D2);
    tss_link::mesh_add_edge(mesh, D1);
    tss_link::mesh_add_edge(mesh, D2);
    return N;
}

// ------------------------------------------------------------ seam walk

ks_tss_vert *entry_vertex(const Entry &e)
{
    return e.edge->vert[e.end];
}

// The seam's direction of travel at the walk's common vertex, whose end
// record on side A is r: the unit tangent of the shared 3-D curve c3 there,
// turned the way trimming edge T runs.  False when it cannot be had.
bool seam_direction(ks_curve *c3, const ks_tedge *T, const ks_tss_end &r, double D[3])
{
    double dom[2], P[3];
    if (!c3 || !domain_of(c3, dom) || !std::isfinite(r.t))
        return false;
    const double t = std::fmin(std::fmax(r.t, dom[0]), dom[1]);
    if (tss_eval::curve_tangent(t, reinterpret_cast<ks_ob *>(c3), P, D) < 0)
        return false;
    const double n = std::sqrt(D[0] * D[0] + D[1] * D[1] + D[2] * D[2]);
    if (!(n > 0.0) || !std::isfinite(n))
        return false;
    const double k = (T->revedge ? -1.0 : 1.0) / n;
    for (int i = 0; i < 3; ++i)
        D[i] *= k;
    return true;
}

// Whether side A's next vertex a lies beyond side B's next vertex b along
// the seam from their common vertex c (end record r on side A, trimming
// edge T, shared 3-D curve c3), so that A's edge is split at b.
// The two sides' borders may lie apart across the seam by as much as the
// trimming edges' tolerances.  Where that gap is not small beside the border
// edges, the distances from c put a vertex of the other side before one
// that it lies beyond; the vertex so passed is left behind c, where its
// distance only grows as the walk goes on, and each later vertex of side A
// splits B's edge again, to the end of the seam and, on a closed seam,
// round and round.  The offsets along the seam's tangent do not feel the
// gap, and a vertex left behind c comes first at the next step.  Without a
// tangent the distances decide.
bool a_beyond_b(ks_curve *c3, const ks_tedge *T, const ks_tss_end &r, const ks_tss_vert *c, const ks_tss_vert *a,
                const ks_tss_vert *b)
{
    double D[3];
    if (!seam_direction(c3, T, r, D))
        return dist3(c->xyz, a->xyz) > dist3(c->xyz, b->xyz);
    double sa = 0.0, sb = 0.0;
    for (int i = 0; i < 3; ++i) {
        sa += (a->xyz[i] - c->xyz[i]) * D[i];
        sb += (b->xyz[i] - c->xyz[i]) * D[i];
    }
    return sa > sb;
}

// Walks one shared trimming edge T (side A) and its twin T' (side B); false
// when memory runs out.  Each side's walk stops at its last vertex: on a
// closed seam the border edge after it is the seam's first again.
bool seam_walk(KS_TSS_MESH *mesh, Entry *a0, Entry *a1, Entry *b1, Entry *b0, long limit, double ftol)
{
    ks_tss_edge *A = a0->edge, *B = b1->edge;
    if (!A || !B)
        return true;
    const ks_tss_vert *endA = a1->edge ? entry_vertex(*a1) : nullptr;
    const ks_tss_vert *endB = b0->edge ? entry_vertex(*b0) : nullptr;
    ks_curve *c3 = ks_edge_of_te(a0->te);
    if (a0->edge == a1->edge && b0->edge == b1->edge && A->vert[0] == B->vert[1] && A->vert[1] == B->vert[0]) {
        tss_link::edge_set_twin(A, B);
        return true;
    }
    bool first = true;
    for (long step = 0; step < limit && A->vert[1] != B->vert[0]; ++step) {
        ks_tss_vert *c = A->vert[0], *a = A->vert[1], *b = B->vert[0];
        const double m = dist3(c->xyz, a->xyz), o = dist3(c->xyz, b->xyz), t = dist3(a->xyz, b->xyz);
        ks_tss_edge *nA = a == endA ? nullptr : next_along_through(mesh, A, a, limit);
        ks_tss_edge *nB = b == endB ? nullptr : next_along_through(mesh, B, b, limit);
        // Near vertices are merged into one, the one kept chosen so that no
        // polygon round the other turns over as it moves; else the edge of
        // the side whose vertex comes second along the seam is split at the
        // other's.  Where that split would turn its triangle over (a row of
        // thin cells along a curve bending into the face), the other
        // side's vertex is moved onto this side's instead, when that turns
        // nothing over and the other side's next vertex lies beyond it: the
        // side that cannot take a vertex gives its own to the other.
        int merge = 0; // 1 keep a, 2 keep b, 3 b into c, 4 a into c
        const bool keep_a = nA && nB && pinched_at(A, a, limit), keep_b = nA && nB && pinched_at(B, b, limit);
        const bool may_a = !keep_b || keep_a, may_b = !keep_a || keep_b;
        const bool split_a = !nA || (nB && a_beyond_b(c3, a0->te, A->end[0], c, a, b));
        if (nA && nB && t < 0.1 * std::fmin(m, o)) {
            // A vertex where two regions of its face touch is kept: merged
            // away round one region's fan, it would stay behind in the
            // other's edges.
            const bool first_a = keep_a != keep_b ? keep_a : o > m;
            if (first_a ? !turned_by_merge(a, b, B, limit) : !turned_by_merge(b, a, A, limit))
                merge = first_a ? 1 : 2;
            else if (first_a ? may_b && !turned_by_merge(b, a, A, limit) : may_a && !turned_by_merge(a, b, B, limit))
                merge = first_a ? 2 : 1;
            else if (split_a ? turned_by_split(A, b) : turned_by_split(B, a))
                merge = first_a ? 1 : 2; // no way out: as the rule has it
        } else if (ftol > 0.0 && nA && nB && (split_a ? turned_by_split(A, b) : turned_by_split(B, a))) {
            if (split_a && may_a && a_beyond_b(c3, a0->te, A->end[0], c, nB->vert[0], a) &&
                !turned_by_merge(a, b, B, limit, ftol))
                merge = 1;
            else if (!split_a && may_b && a_beyond_b(c3, a0->te, A->end[0], c, nA->vert[1], b) &&
                     !turned_by_merge(b, a, A, limit, ftol))
                merge = 2;
            // Else the other side's vertex, when nearer the common vertex c
            // than the vertex beyond it, goes into c: its edge to c is
            // contracted (not on the first step, whose edge the groups
            // hold).
            else if (!first && split_a && !keep_b && o < t && may_contract(B, c, b, limit, ftol))
                merge = 3;
            else if (!first && !split_a && !keep_a && m < t && may_contract(A, c, a, limit, ftol))
                merge = 4;
        }
        if (merge == 3 || merge == 4) {
            // The border edge going on from c takes the record the
            // contracted one had there.
            ks_tss_edge *E = merge == 3 ? B : A;
            const ks_tss_end at_c = merge == 3 ? B->end[1] : A->end[0];
            if (!contract_onto(mesh, E, c, merge == 3 ? b : a, limit))
                return false;
            if (merge == 3) {
                B = nB;
                B->end[1] = at_c;
            } else {
                A = nA;
                A->end[0] = at_c;
            }
            continue;
        }
        if (merge != 0) {
            if (merge == 1) {
                if (!merge_vertex(mesh, a, b, B, limit))
                    return false;
            } else if (!merge_vertex(mesh, b, a, A, limit)) {
                return false;
            }
            tss_link::edge_set_twin(A, B);
            A = nA;
            B = nB;
        } else if (split_a) {
            if (!nB)
                break; // both sides ran out apart: left open
            ks_tss_edge *N = split_at_vertex(mesh, A, b);
            if (!N)
                return false;
            tss_link::edge_set_twin(A, B);
            A = N;
            B = nB;
        } else {
            if (!nA)
                break;
            ks_tss_edge *N = split_at_vertex(mesh, B, a);
            if (!N)
                return false;
            tss_link::edge_set_twin(N, A);
            if (first)
                b1->edge = N;
            A = nA;
        }
        first = false;
    }
    if (A->vert[1] == B->vert[0])
        tss_link::edge_set_twin(A, B);
    a1->edge = A;
    b0->edge = B;
    return true;
}

// ------------------------------------------------------------ chord moves

// The polygons round X (edge starts or ends at X), at most kMergeFan; 0
// when there are more.
int fan_of(ks_tss_vert *X, ks_tss_edge *edge, long limit, ks_tss_poly **fan)
{
    int n = 0;
    bool whole = true;
    const auto add = [&](const ks_tss_edge *e) {
        ks_tss_poly *p = e->poly;
        if (!p)
            return;
        for (int i = 0; i < n; ++i)
            if (fan[i] == p)
                return;
        if (n == kMergeFan)
            whole = false;
        else
            fan[n++] = p;
    };
    add(edge);
    for (int d = 0; d < 2 && whole; ++d) {
        ks_tss_edge *e = edge;
        for (long k = 0; k < limit; ++k) {
            e = around(e, X, d);
            if (!e || e == edge)
                break;
            add(e);
        }
    }
    return whole ? n : 0;
}

// The border edge of trimming edge T (with a twin) that starts (end 0) or
// ends (end 1) at X among the polygons of X's fan; null when none.
ks_tss_edge *seam_edge_at(ks_tss_poly *const *fan, int n, const ks_tss_vert *X, const ks_ob *T, int end)
{
    for (int i = 0; i < n; ++i) {
        ks_tss_edge *e = fan[i]->edge;
        for (int k = 0; k < fan[i]->num_edge; ++k, e = e->pnext)
            if (e->on_bnd && e->twin && e->vert[end] == X && e->end[0].obj == T)
                return e;
    }
    return nullptr;
}

// The most seam vertices on each side of a turned polygon's seam edge that
// may go onto one chord.
constexpr int kChordReach = 3;
constexpr int kChordChain = 2 * kChordReach + 2;
// The most polygons judged round the vertices moved at once.
constexpr int kChordFans = 4 * kMergeFan;

struct Moved {
    ks_tss_vert *v;
    double P[3];
};

// Whether every polygon of the fans has area and faces its face with the
// moved vertices at their new places, its centre there within ftol of its
// surface.
bool fans_sound_at(ks_tss_poly *const *fan, int n, const Moved *mv, int nmv, double ftol)
{
    for (int i = 0; i < n; ++i) {
        const ks_tss_poly *p = fan[i];
        const int m = p->num_edge;
        if (m < 3 || m > kMergeRing)
            return false;
        const double *ring[kMergeRing] = {};
        const ks_tss_edge *e = p->edge;
        for (int k = 0; k < m; ++k, e = e->pnext) {
            ring[k] = e->vert[0]->xyz;
            for (int h = 0; h < nmv; ++h)
                if (mv[h].v == e->vert[0])
                    ring[k] = mv[h].P;
        }
        double N[3], L, M;
        tss_facing::newell(ring, m, N, &L, &M);
        if (tss_facing::negligible(N, L, M))
            return false;
        tss_facing::Side side;
        if (!tss_facing::side_of(p, &side))
            continue;
        double u, v;
        tss_facing::centre_uv(p, side, &u, &v);
        if (tss_facing::facing_at(side, u, v, N) == 0 || centre_off(side, ring, m, u, v) > ftol)
            return false;
    }
    return true;
}

// Where a face is cut into a row of thin cells along a curve bending into
// it (the lateral band of a very flat frustum, standing almost upright: a
// row a few hundred thousandths wide along each circle), the stitch puts
// the other face's border vertices into the band's border edge (s to t)
// inside its chord by up to its sagitta, and the band's triangles from
// them to the row, whose vertex lies nearer the circle than that and often
// at another angle round it, turn over; no diagonal swap, no move of the
// row's vertices along their face, no collapse of a seam edge mends them.
// The vertices between s and t then go onto the chord from s to t, each at
// its foot there: the band's pieces lie in the plane of the triangle that
// was split, and the disc beyond takes them a sagitta inside its circle
// unharmed.  Tried only on the polygons still turned over after the swaps
// (the mesh is refused else), from the seam edge e of polygon `bad`: the
// shortest run of seam vertices round e's ends (at most kChordReach on
// each side) whose vertices each move by at most ftol, with feet in order
// inside the chord, and after which every polygon round them has area,
// faces its face and keeps its centre within ftol of its surface.  False
// when memory runs out.
bool move_onto_chord(ks_tss_edge *e, long limit, double ftol, bool *moved)
{
    *moved = false;
    const ks_ob *T = e->end[0].obj;
    if (!is_tedge(T))
        return true;
    // The seam's vertices round e: chain[reach] and chain[reach + 1] are
    // e's, lo .. hi the ones found.
    ks_tss_vert *chain[kChordChain] = {};
    chain[kChordReach] = e->vert[0];
    chain[kChordReach + 1] = e->vert[1];
    int lo = kChordReach, hi = kChordReach + 1;
    ks_tss_poly *fan[kMergeFan];
    for (int d = 0; d < 2; ++d)
        for (int k = 0; k < kChordReach; ++k) {
            ks_tss_vert *X = d == 0 ? chain[lo] : chain[hi];
            const int n = X->edge ? fan_of(X, X->edge, limit, fan) : 0;
            ks_tss_edge *f = n ? seam_edge_at(fan, n, X, T, d == 0 ? 1 : 0) : nullptr;
            if (!f)
                break;
            ks_tss_vert *Y = f->vert[d == 0 ? 0 : 1];
            bool seen = false;
            for (int h = lo; h <= hi; ++h)
                seen = seen || chain[h] == Y;
            if (seen)
                break;
            if (d == 0)
                chain[--lo] = Y;
            else
                chain[++hi] = Y;
        }
    for (int len = 2; len <= hi - lo; ++len)
        for (int i = lo; i + len <= hi; ++i) {
            const int j = i + len;
            // The run must hold one of e's vertices.
            if (!((i < kChordReach && j > kChordReach) || (i <= kChordReach && j > kChordReach + 1)))
                continue;
            const double *a = chain[i]->xyz, *b = chain[j]->xyz;
            const double d[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
            const double dd = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
            if (!(dd > 0.0) || !std::isfinite(dd))
                continue;
            Moved mv[kChordChain];
            int nmv = 0;
            double last = 0.0;
            bool fits = true;
            for (int h = i + 1; h < j && fits; ++h) {
                const double *x = chain[h]->xyz;
                const double l = ((x[0] - a[0]) * d[0] + (x[1] - a[1]) * d[1] + (x[2] - a[2]) * d[2]) / dd;
                // In order and clear of each other: a piece between two
                // feet would have no area.
                fits = l > last + 0.01 && l < 0.99;
                last = l;
                Moved &m = mv[nmv++];
                m.v = chain[h];
                for (int c = 0; c < 3; ++c)
                    m.P[c] = a[c] + l * d[c];
                fits = fits && dist3(m.P, x) <= ftol;
            }
            if (!fits)
                continue;
            ks_tss_poly *all[kChordFans];
            int nall = 0;
            for (int h = 0; h < nmv && fits; ++h) {
                const int n = mv[h].v->edge ? fan_of(mv[h].v, mv[h].v->edge, limit, fan) : 0;
                fits = n > 0;
                for (int k = 0; k < n && fits; ++k) {
                    bool seen = false;
                    for (int z = 0; z < nall; ++z)
                        seen = seen || all[z] == fan[k];
                    if (seen)
                        continue;
                    fits = nall < kChordFans;
                    if (fits)
                        all[nall++] = fan[k];
                }
            }
            if (!fits || !fans_sound_at(all, nall, mv, nmv, ftol))
                continue;
            // The records at the moved vertices kept, to be put back when
            // the recomputed ones leave a polygon turned over after all.
            struct Kept {
                ks_tss_edge *e;
                int j;
                ks_tss_end end;
            };
            Kept kept[kChordFans];
            int nkept = 0;
            for (int k = 0; k < nall && fits; ++k) {
                ks_tss_edge *z = all[k]->edge;
                for (int h = 0; h < all[k]->num_edge && fits; ++h, z = z->pnext)
                    for (int c = 0; c < 2 && fits; ++c)
                        for (int g = 0; g < nmv && fits; ++g)
                            if (z->vert[c] == mv[g].v) {
                                fits = nkept < kChordFans;
                                if (fits)
                                    kept[nkept++] = Kept{z, c, z->end[c]};
                            }
            }
            if (!fits)
                continue;
            double was[kChordChain][3];
            for (int g = 0; g < nmv; ++g)
                for (int c = 0; c < 3; ++c) {
                    was[g][c] = mv[g].v->xyz[c];
                    mv[g].v->xyz[c] = mv[g].P[c];
                }
            for (int g = 0; g < nmv; ++g)
                if (!reseat_fan(mv[g].v, mv[g].v, mv[g].v->edge, limit))
                    return false;
            bool sound = true;
            for (int k = 0; k < nall && sound; ++k)
                sound = !tss_facing::improper(all[k]);
            if (sound) {
                *moved = true;
                return true;
            }
            for (int g = 0; g < nmv; ++g)
                for (int c = 0; c < 3; ++c)
                    mv[g].v->xyz[c] = was[g][c];
            for (int k = 0; k < nkept; ++k)
                kept[k].e->end[kept[k].j] = kept[k].end;
        }
    return true;
}

// Each polygon still turned over beside a seam: the seam vertices round
// its seam edges put onto a chord (see move_onto_chord), the first edge
// that allows it.  False when memory runs out.
bool chord_moves(KS_TSS_MESH *mesh, double ftol, int *count)
{
    const long limit = 4L * mesh->num_edge + 64;
    ks_tss_poly *p = mesh->poly;
    for (int i = 0; p && i < mesh->num_poly; ++i, p = p->next) {
        if (!tss_facing::improper(p))
            continue;
        ks_tss_edge *e = p->edge;
        bool moved = false;
        for (int k = 0; k < p->num_edge && !moved; ++k, e = e->pnext)
            if (e->on_bnd && e->twin && !move_onto_chord(e, limit, ftol, &moved))
                return false;
        *count += moved ? 1 : 0;
    }
    return true;
}

bool build_map(ks_shell *shell, ks_ptr_index_map *map)
{
    int next = 0;
    return for_each_face(shell, [&](ks_face *f) {
        return for_each_te(f, [&](ks_tedge *te) {
            int *slot = ks_ptr_index_map_slot(map, te);
            if (!slot)
                return false;
            *slot = next++;
            return true;
        });
    });
}

// Builds the list of vertex groups; false when memory runs out.
bool build_groups(ks_shell *shell, const ks_ptr_index_map *map, Group **list, long limit)
{
    return for_each_face(shell, [&](ks_face *f) {
        return for_each_te(f, [&](ks_tedge *T) {
            Group *g = new_group();
            if (!g)
                return false;
            if (!collect_group(g, T, limit)) {
                free_group(g);
                return false;
            }
            if (g->count == 0) {
                free_group(g);
                return true;
            }
            sort_group(g, map);
            for (Group *h = *list; h; h = h->next)
                if (same_group(g, h)) {
                    free_group(g);
                    return true;
                }
            g->next = *list;
            *list = g;
            return true;
        });
    });
}

// Gives the border edges to the group entries; false when one cannot be
// placed or an entry is left without an edge.
bool assign_edges(KS_TSS_MESH *mesh, Group *list)
{
    // Every border edge is repaired first, in the same walk: a failed
    // assignment stops the assigning, not the repairs.
    bool placed = true;
    ks_tss_edge *e = mesh->edge;
    for (int i = 0; e && i < mesh->num_edge; ++i, e = e->next) {
        repair_border(e);
        if (!placed || !e->on_bnd || !is_tedge(e->end[0].obj))
            continue;
        auto *T = reinterpret_cast<ks_tedge *>(e->end[0].obj);
        if (!T->twin || face_of(T->twin) == face_of(T))
            continue;
        double pd[2];
        if (!domain_of(T->pedge, pd)) {
            placed = false;
            continue;
        }
        if (std::fabs(e->end[0].s - pd[0]) <= KS_tol_knot) {
            Entry *en = find_entry(list, T, 0);
            if (!en) {
                placed = false;
                continue;
            }
            en->edge = e;
        }
        if (std::fabs(e->end[1].s - pd[1]) <= KS_tol_knot) {
            Entry *en = find_entry(list, T, 1);
            if (!en) {
                placed = false;
                continue;
            }
            en->edge = e;
        }
    }
    if (!placed)
        return false;
    for (Group *g = list; g; g = g->next)
        for (int i = 0; i < g->count; ++i)
            if (!g->items[i].edge)
                return false;
    return true;
}

// Marks the vertex records that the entries of more than one group reach
// (value -1; else the group's number plus one).  Where loops of one face
// touch at a point (a hole touching the outline, or another hole), the
// face's mesh has one vertex there, and the shell vertex there has two
// fans of faces round it, one through each loop: two groups meet that
// record.  It is the one both groups keep: merged into another through one
// fan, it would stay behind in the edges of the other.  False when memory
// runs out.
bool mark_shared(Group *list, ks_ptr_index_map *seen)
{
    int serial = 0;
    for (Group *g = list; g; g = g->next) {
        ++serial;
        for (int i = 0; i < g->count; ++i) {
            int *slot = ks_ptr_index_map_slot(seen, entry_vertex(g->items[i]));
            if (!slot)
                return false;
            if (*slot == 0)
                *slot = serial;
            else if (*slot != serial)
                *slot = -1;
        }
    }
    return true;
}

bool is_shared(const ks_ptr_index_map &seen, const ks_tss_vert *v)
{
    const int *slot = ks_ptr_index_map_find(&seen, v);
    return slot && *slot == -1;
}

// The stitch adds records only where the faces' borders meet, a few at a
// time as it walks a seam (three edges and a polygon per split).  The
// united mesh's pools, sized for a tenth of all its records, would take
// one block far larger than the stitch ever fills, above everything the
// faces took: the allocator then gives that memory back and takes it
// again, page by page, at every call.  Small blocks fit in the room the
// faces' scratch memory left and grow with what the stitch really adds.
constexpr int kStitchBlock = 16;

int border_block(int current) { return current < kStitchBlock ? current : kStitchBlock; }

void size_stitch_blocks(KS_TSS_MESH *mesh)
{
    ks_tss_pool *pool = mesh->pool;
    if (!pool)
        return;
    pool->poly_block = border_block(pool->poly_block);
    pool->edge_block = border_block(pool->edge_block);
    pool->vert_block = border_block(pool->vert_block);
}

} // namespace

int ks_tss_shell_stitch_run(ks_shell *shell, ks_tss_setup *setup, KS_TSS_MESH **mesh_array, int count,
                            KS_TSS_MESH **out)
{
    // The face tolerance bounds how far a border vertex may be moved along
    // a seam where a split would turn a polygon over (none without one).
    const double ftol = setup && setup->use_ftol && setup->ftol > 0.0 ? setup->ftol : 0.0;
    *out = nullptr;
    if (!mesh_array || count <= 0)
        return -1;
    // The border edges are repaired in the walk that assigns them
    // (assign_edges): the union keeps every record as it is.
    KS_TSS_MESH *mesh = ks_tss_mesh_union(count, mesh_array);
    if (!mesh) {
        for (int i = 0; i < count; ++i)
            ks_tss_return_mesh(&mesh_array[i]);
        return -1;
    }
    size_stitch_blocks(mesh);
    ks_ptr_index_map map;
    ks_ptr_index_map_init(&map);
    Group *list = nullptr;
    const long limit = 4L * mesh->num_edge + 64;
    int code = 0;
    bool ok = build_map(shell, &map) && build_groups(shell, &map, &list, limit);
    if (ok && !assign_edges(mesh, list)) {
        code = 8;
    } else if (ok) {
        // Corner merge: the first entry's vertex is kept, or the one the
        // group shares with another (see mark_shared).
        ks_ptr_index_map shared;
        ks_ptr_index_map_init(&shared);
        ok = mark_shared(list, &shared);
        for (Group *g = list; ok && g; g = g->next) {
            ks_tss_vert *K = entry_vertex(g->items[0]);
            for (int i = 0; i < g->count; ++i)
                if (is_shared(shared, entry_vertex(g->items[i]))) {
                    K = entry_vertex(g->items[i]);
                    break;
                }
            for (int i = 0; ok && i < g->count; ++i) {
                ks_tss_vert *R = entry_vertex(g->items[i]);
                // A second shared record stays: merged through this fan
                // alone it would stay behind in the other's edges (the
                // check after the stitch then refuses the mesh).
                if (R != K && !is_shared(shared, R))
                    ok = merge_vertex(mesh, K, R, g->items[i].edge, limit);
            }
        }
        ks_ptr_index_map_clear(&shared);
        // Edge pairing along every shared trimming edge.
        for (Group *g = list; ok && g; g = g->next) {
            for (int i = 0; ok && i < g->count; ++i) {
                Entry *a0 = &g->items[i];
                if (a0->end != 0 || a0->edge->twin)
                    continue;
                ks_tedge *T = a0->te, *Tt = T->twin;
                Group *gb = nullptr;
                Entry *b0 = find_entry(list, Tt, 0, &gb);
                Entry *b1 = find_in(g, Tt, 1);
                Entry *a1 = gb ? find_in(gb, T, 1) : nullptr;
                if (!b0 || !b1 || !a1)
                    continue;
                ok = seam_walk(mesh, a0, a1, b1, b0, limit, ftol);
            }
        }
        // The two sides' borders lay apart across the seams: a polygon
        // beside one, narrower than that gap, may have been turned over.
        if (ok)
            ks_tss_shell_unfold_seams(mesh);
    }
    free_groups(&list);
    ks_ptr_index_map_clear(&map);
    if (!ok) {
        ks_tss_return_mesh(&mesh);
        return -1;
    }
    *out = mesh;
    return code;
}

int ks_tss_shell_chord_moves(KS_TSS_MESH *mesh, double ftol)
{
    int count = 0;
    if (!mesh || !(ftol > 0.0))
        return 0;
    return chord_moves(mesh, ftol, &count) ? count : -1;
}

KS_TSS_MESH *ks_tss_shell_stitch(ks_shell *shell, ks_tss_setup *setup, KS_TSS_MESH **mesh_array, int count)
{
    KS_TSS_MESH *out = nullptr;
    ks_tss_shell_stitch_run(shell, setup, mesh_array, count, &out);
    return out;
}
