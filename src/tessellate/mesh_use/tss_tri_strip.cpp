// Triangle strips: sort by u, grow strips toward rising u, join lone
// triangles, order the strips by v and number them.
#include "tessellate/mesh_use/tss_tri_strip.h"

#include <climits>
#include <cmath>
#include <cstdint>

#include "numerics/sorting.h"
#include "numerics/vector.h"
#include "core/hooks.h"
#include "core/tolerance.h"
#include "tessellate/query/tss_poly_uv.h"

namespace {

// One entry of the sort array: a polygon, its key, and (for strips) the
// strip's last polygon.
struct SortItem {
    ks_tss_poly *poly;
    ks_tss_poly *last;
    double key;
};

void swap_items(int i, int j, void *data)
{
    SortItem *a = static_cast<SortItem *>(data);
    const SortItem t = a[i];
    a[i] = a[j];
    a[j] = t;
}

int greater_items(int i, int j, void *data)
{
    const SortItem *a = static_cast<const SortItem *>(data);
    return a[i].key > a[j].key;
}

ks_tss_edge *edge_at(ks_tss_poly *p, int i)
{
    ks_tss_edge *e = p->edge;
    for (int k = 0; k < i && e; ++k)
        e = e->pnext;
    return e;
}

// Whether the edge can be crossed into its twin's polygon: a twin, not
// along a trimming edge, and ends meeting the twin's in the parameters.
bool crossable(ks_tss_edge *e)
{
    ks_tss_edge *w = e->twin;
    if (!w || !w->poly || e->on_bnd)
        return false;
    const double t = KS_tol_knot;
    return std::fabs(e->end[0].u - w->end[1].u) < t && std::fabs(e->end[0].v - w->end[1].v) < t &&
           std::fabs(e->end[1].u - w->end[0].u) < t && std::fabs(e->end[1].v - w->end[0].v) < t;
}

// The edge of p crossed toward the next polygon of a strip now a long, or
// null when no neighbour scores positive.
ks_tss_edge *next_neighbour(ks_tss_poly *p, int a)
{
    if (!p->edge)
        return nullptr;
    double c[2];
    ks_tss_poly_get_uv_centroid(p, &c[0], &c[1]);
    ks_tss_edge *best = nullptr;
    double best_score = 0.0;
    ks_tss_edge *e = p->edge;
    for (int i = 0; i < 3; ++i, e = e->pnext) {
        if (a > 1 && (a % 2 == 1 ? i != 1 : i != 2))
            continue;
        if (!crossable(e) || e->twin->poly->flag >= 0)
            continue;
        const double d[2] = {0.5 * (e->end[0].u + e->end[1].u) - c[0], 0.5 * (e->end[0].v + e->end[1].v) - c[1]};
        double s[2];
        if (!ks_V_unit_eps(d, s, 2, KS_tol_mach10))
            continue;
        if (a == 1 && !(s[0] > 0.0))
            continue;
        double score = -0.5;
        if (a % 2 == 1) {
            if (s[0] > 0.0 && s[1] < 0.0)
                score = s[0] - s[1];
        } else if (s[0] > 0.0 && s[1] > 0.0) {
            score = s[0] + s[1];
        }
        if (score > best_score) {
            best_score = score;
            best = e;
        }
    }
    return best;
}

// Looks for a start polygon among the mesh's remaining polygons, setting
// its first edge; the head when none qualifies.
ks_tss_poly *start_polygon(KS_TSS_MESH *mesh)
{
    ks_tss_poly *head = mesh->poly;
    if (mesh->num_poly < 2)
        return head;
    ks_tss_poly *p = head;
    for (int k = 0; k < mesh->num_poly; ++k, p = p->next) {
        if (!p->edge)
            continue;
        ks_tss_edge *e0 = p->edge, *e1 = e0->pnext;
        const double d[3][2] = {{e0->end[1].u - e0->end[0].u, e0->end[1].v - e0->end[0].v},
                                {e1->end[1].u - e1->end[0].u, e1->end[1].v - e1->end[0].v},
                                {e0->end[0].u - e1->end[1].u, e0->end[0].v - e1->end[1].v}};
        int picked = -1;
        double best = 0.0;
        for (int i = 0; i < 3; ++i) {
            double s[2];
            if (!ks_V_unit_eps(d[i], s, 2, KS_tol_mach10))
                continue;
            const double score = (s[0] > KS_tol_mach10 && s[1] > KS_tol_mach10) ? s[0] * s[1] : 0.0;
            if (picked < 0 || score > best) {
                picked = i;
                best = score;
            }
        }
        if (picked < 0)
            continue;
        p->edge = edge_at(p, picked)->pprev;
        if (next_neighbour(p, 1))
            return p;
        p->edge = e0;
    }
    return head;
}

// Moves p from the mesh's ring to the tail of ring *l.
void move_to(KS_TSS_MESH *mesh, ks_tss_poly *p, ks_tss_poly **l)
{
    ks_tss_poly_extract_from_mesh(p, mesh);
    ks_tss_poly_add_to_loop(l, p);
}

// Number of polygons of r's strip (flags 0, 1 ..., 2 for the last), r
// being its last polygon.
int strip_length_back(ks_tss_poly *r, int n)
{
    int len = 1;
    while (r->flag != 0 && len < n) {
        r = r->prev;
        ++len;
    }
    return len;
}

// Tries to attach the lone triangle p to a neighbouring strip; true when
// it did.
bool join_single(KS_TSS_MESH *mesh, ks_tss_poly *p, int n)
{
    if (!p->edge)
        return false;
    ks_tss_edge *e = p->edge;
    for (int i = 0; i < 3; ++i, e = e->pnext) {
        if (!crossable(e))
            continue;
        ks_tss_edge *w = e->twin;
        ks_tss_poly *r = w->poly;
        if (r == p || !r->edge)
            continue;
        const bool alone = r->flag == 0 && r->next->flag == 0;
        bool ok = false;
        if (alone) {
            ok = true;
        } else if (r->flag == 2) {
            const int len = strip_length_back(r, n);
            ok = w == edge_at(r, len % 2 == 0 ? 2 : 1);
        }
        if (!ok)
            continue;
        if (alone)
            r->edge = w->pprev;
        p->edge = e;
        ks_tss_poly_extract_from_mesh(p, mesh);
        p->prev = r;
        p->next = r->next;
        r->next->prev = p;
        r->next = p;
        mesh->num_poly++;
        if (r->flag == 2)
            r->flag = 1;
        p->flag = 2;
        return true;
    }
    return false;
}

} // namespace

extern "C" {

int ks_tss_get_next_strip(KS_TSS_MESH *mesh, ks_tss_poly **start, ks_tss_poly **end)
{
    if (!mesh || !mesh->poly || mesh->num_poly <= 0 || !start || !end)
        return 0;
    ks_tss_poly *head = mesh->poly;
    ks_tss_poly *s;
    if (!*start) {
        s = head;
    } else {
        if (!*end)
            return 0;
        s = (*end)->next;
        if (s == head || static_cast<int64_t>(s->flag) != static_cast<int64_t>((*end)->flag) + 2)
            return 0;
    }
    ks_tss_poly *q = s;
    int len = 1;
    while (q->next != head && len < mesh->num_poly &&
           static_cast<int64_t>(q->next->flag) == static_cast<int64_t>(q->flag) + 1) {
        q = q->next;
        ++len;
    }
    *start = s;
    *end = q;
    return len;
}

int ks_tss_tri_strip_sort(KS_TSS_MESH *mesh, int max_len)
{
    if (!mesh || !mesh->poly || mesh->num_poly <= 0)
        return 0;
    const int n = mesh->num_poly;
    // Flags run up to about three times the polygon count.
    if (static_cast<int64_t>(n) * 3 + 2 > INT_MAX)
        return -1;
    SortItem *items = nullptr;
    const size_t bytes = static_cast<size_t>(n) * sizeof(SortItem);
    if (n >= 2) {
        items = static_cast<SortItem *>(ks_al_mem(bytes));
        if (!items)
            return -1;
    }

    // Sort by smallest u and relink the ring in that order.
    if (n >= 2) {
        ks_tss_poly *p = mesh->poly;
        for (int k = 0; k < n; ++k, p = p->next) {
            items[k].poly = p;
            items[k].last = nullptr;
            ks_tss_poly_get_u_min(p, &items[k].key);
        }
        ks_heap_sort_dat(swap_items, greater_items, n, items);
        for (int k = 0; k < n; ++k) {
            ks_tss_poly *q = items[k].poly;
            q->next = items[(k + 1) % n].poly;
            q->prev = items[(k + n - 1) % n].poly;
            q->flag = -(k + 1);
        }
        mesh->poly = items[0].poly;
    }

    // Grow strips into a new ring.
    ks_tss_poly *l = nullptr;
    ks_tss_poly *cur = nullptr;
    int len = 0, strips = 0, running = 0;
    while (mesh->num_poly > 0) {
        if (!l) {
            cur = start_polygon(mesh);
            move_to(mesh, cur, &l);
            len = 1;
            strips = 1;
            running = 1;
            cur->flag = 1;
            continue;
        }
        ks_tss_edge *e = len < max_len ? next_neighbour(cur, len) : nullptr;
        ks_tss_poly *r = e ? e->twin->poly : nullptr;
        if (r && r != cur && r->flag <= 0) {
            move_to(mesh, r, &l);
            r->edge = e->twin;
            if (len == 1)
                cur->edge = e->pprev;
            cur = r;
            ++len;
            ++running;
            r->flag = running;
        } else {
            cur = start_polygon(mesh);
            move_to(mesh, cur, &l);
            len = 1;
            ++strips;
            running += 2;
            cur->flag = running;
        }
    }
    mesh->poly = l;
    mesh->num_poly = n;

    // Re-flag each strip: first 0, inside 1, last 2.
    {
        ks_tss_poly *s = nullptr, *e = nullptr;
        int m = ks_tss_get_next_strip(mesh, &s, &e);
        while (m > 0) {
            ks_tss_poly *ns = s, *ne = e;
            const int nm = ks_tss_get_next_strip(mesh, &ns, &ne);
            ks_tss_poly *q = s;
            for (int k = 0; k < m; ++k, q = q->next)
                q->flag = 1;
            e->flag = 2;
            s->flag = 0;
            if (nm == 0)
                break;
            s = ns;
            e = ne;
            m = nm;
        }
    }

    // Join lone triangles to a neighbouring strip.
    int joined = 0;
    {
        ks_tss_poly *s = mesh->poly;
        for (int k = 0; k < strips; ++k) {
            ks_tss_poly *next = s->next;
            for (int c = 0; c < n && next->flag != 0; ++c)
                next = next->next;
            if (s->flag == 0 && s->next->flag == 0 && join_single(mesh, s, n))
                ++joined;
            s = next;
        }
    }
    const int count = strips - joined;

    // Order the strips by the smallest v of their first polygon.
    if (count >= 2) {
        ks_tss_poly *p = mesh->poly;
        while (p->flag != 0)
            p = p->next;
        int k = 0;
        for (int c = 0; c < n && k < count; ++c, p = p->next) {
            if (p->flag != 0)
                continue;
            ks_tss_poly *q = p;
            while (q->next->flag != 0)
                q = q->next;
            items[k].poly = p;
            items[k].last = q;
            ks_tss_poly_get_v_min(p, &items[k].key);
            ++k;
        }
        ks_heap_sort_dat(swap_items, greater_items, count, items);
        for (int i = 0; i < count; ++i) {
            ks_tss_poly *last = items[i].last, *first = items[(i + 1) % count].poly;
            last->next = first;
            first->prev = last;
        }
        mesh->poly = items[0].poly;
    }

    // Number: consecutive within a strip, 2 more at each new strip.
    {
        ks_tss_poly *p = mesh->poly;
        int number = 0;
        for (int k = 0; k < n; ++k, p = p->next) {
            number += (k > 0 && p->flag == 0) ? 2 : 1;
            p->flag = number;
        }
    }

    if (items) {
        void *v = items;
        ks_dal_mem(&v, bytes);
    }
    return count;
}

} // extern "C"
