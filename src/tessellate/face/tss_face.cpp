// The face tessellation driver.
#include "tessellate/face/tss_face.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

#include "curve/editing/curve_merge.h"
#include "core/hooks.h"
#include "eval/span_cache_internal.h"
#include "core/tolerance.h"
#include "object/model/class_registry.h"
#include "object/model/generic.h"
#include "object/point/box.h"
#include "object/surface/surface_record.h"
#include "tessellate/edit/tss_mesh_edit.h"
#include "tessellate/face/tss_bnd_poly.h"
#include "tessellate/face/tss_bnd_poly_internal.h"
#include "tessellate/face/tss_border_bulge_internal.h"
#include "tessellate/face/tss_crease.h"
#include "tessellate/face/tss_edges_as_curves.h"
#include "tessellate/face/tss_iso_lists.h"
#include "tessellate/face/tss_iso_split.h"
#include "tessellate/face/tss_prepared_pedges_internal.h"
#include "tessellate/face/tss_refine.h"
#include "tessellate/face/tss_subd_crit.h"
#include "tessellate/query/tss_poly_uv.h"
#include "tessellate/tss_eval_direct_internal.h"
#include "tessellate/tss_mesh_polygon_check_internal.h"
#include "tessellate/tss_unfold_internal.h"
#include "object/topology/topology_records.h"

namespace {

constexpr int kFail = -1;

// Memory through the kernel's hooks, released on scope exit.
struct Block {
    void *p = nullptr;
    size_t bytes = 0;
    bool get(size_t n)
    {
        p = ks_al_mem(n);
        bytes = n;
        return p != nullptr;
    }
    ~Block()
    {
        if (p)
            ks_dal_mem(&p, bytes);
    }
};

struct IsoList {
    double *values = nullptr;
    int count = 0, alloc = 0;
    ~IsoList()
    {
        if (values) {
            void *p = values;
            ks_dal_mem(&p, static_cast<size_t>(alloc) * sizeof(double));
        }
    }
};

// On a closed direction a list of the domain's two ends alone leaves cells
// that wrap round the whole period: their polygons pass the seam's
// vertices twice.  The middle of the domain joins such a list.  False when
// memory runs out.
bool split_period(int closed, IsoList *L)
{
    if (!closed || L->count != 2)
        return true;
    if (L->alloc < 3) {
        auto *grown = static_cast<double *>(ks_al_mem(3 * sizeof(double)));
        if (!grown)
            return false;
        grown[0] = L->values[0];
        grown[1] = L->values[1];
        void *p = L->values;
        ks_dal_mem(&p, static_cast<size_t>(L->alloc) * sizeof(double));
        L->values = grown;
        L->alloc = 3;
    }
    L->values[2] = L->values[1];
    L->values[1] = 0.5 * (L->values[0] + L->values[2]);
    L->count = 3;
    return true;
}

// The grid of surface points of the initial iso lines: P[i][j] = S(u_i, v_j).
struct Grid {
    double ***P = nullptr;
    int nu = 0, nv = 0;
    Block rows, cols, pts;
    bool make(int u, int v)
    {
        nu = u;
        nv = v;
        const uint64_t n = static_cast<uint64_t>(u) * static_cast<uint64_t>(v);
        if (n == 0 || n > (SIZE_MAX / (3 * sizeof(double))))
            return false;
        if (!rows.get(sizeof(double **) * static_cast<size_t>(u)) || !cols.get(sizeof(double *) * n) ||
            !pts.get(3 * sizeof(double) * n))
            return false;
        P = static_cast<double ***>(rows.p);
        double **c = static_cast<double **>(cols.p);
        double *x = static_cast<double *>(pts.p);
        for (int i = 0; i < u; ++i) {
            P[i] = c + static_cast<size_t>(i) * v;
            for (int j = 0; j < v; ++j)
                P[i][j] = x + 3 * (static_cast<size_t>(i) * v + j);
        }
        return true;
    }
};

// Reverses every trimming edge of a boundary loop in place.
void reverse_boundary(ks_boundary *b)
{
    ks_tedge *te = b->te0;
    if (!te)
        return;
    do {
        ks_tedge *next = te->next;
        te->next = te->prev;
        te->prev = next;
        if (te->pedge)
            ks_crv_rev_dir(te->pedge);
        te->revedge = te->revedge ? 0 : 1;
        te = next;
    } while (te && te != b->te0);
}

void normalise_boundaries(ks_face *face)
{
    ks_boundary *b = face->ob;
    if (!b)
        return;
    bool first = true;
    do {
        const int expected = first ? 0 : 1;
        if (b->btype != expected && b->btype != -1) {
            reverse_boundary(b);
            b->btype = expected;
        }
        first = false;
        b = b->next;
    } while (b && b != face->ob);
}

long count_tedges(ks_face *face)
{
    long n = 0;
    ks_boundary *b = face ? face->ob : nullptr;
    if (!b)
        return 0;
    do {
        ks_tedge *te = b->te0;
        if (te)
            do {
                ++n;
                te = te->next;
            } while (te && te != b->te0);
        b = b->next;
    } while (b && b != face->ob);
    return n;
}

// One pending piece of the subdivision: a polygon and its window of iso
// indices, over the driver's lists or over a local three-value list.
struct Frame {
    ks_tss_poly *poly;
    int e, h, f, g;
    bool check;
    int bulge_halvings; // how many more times the border bulge may halve this piece
    bool ulocal, vlocal;
    double uloc[3], vloc[3];
};

struct Stack {
    Frame *items = nullptr;
    int size = 0, cap = 0;
    ~Stack()
    {
        if (items) {
            void *p = items;
            ks_dal_mem(&p, sizeof(Frame) * static_cast<size_t>(cap));
        }
    }
    bool push(const Frame &f)
    {
        if (size == cap) {
            const int nc = cap ? 2 * cap : 32;
            Frame *n = static_cast<Frame *>(ks_al_mem(sizeof(Frame) * static_cast<size_t>(nc)));
            if (!n)
                return false;
            if (items) {
                std::memcpy(n, items, sizeof(Frame) * static_cast<size_t>(size));
                void *p = items;
                ks_dal_mem(&p, sizeof(Frame) * static_cast<size_t>(cap));
            }
            items = n;
            cap = nc;
        }
        items[size++] = f;
        return true;
    }
};

// True when the split line dir = x suits the polygon: no vertex lies just
// off it (closer than 1e-6 of the cell's width but farther than the knot
// tolerance), and the outline does not merely touch it at a vertex.
bool grazing_ok(ks_tss_poly *poly, int dir, double x, double width)
{
    ks_tss_edge *e = poly->edge;
    for (int i = 0; i < poly->num_edge; ++i, e = e->pnext) {
        const double c = dir == 0 ? e->end[0].u : e->end[0].v;
        const double d = std::fabs(c - x);
        if (d > KS_tol_knot && d < 1e-6 * width)
            return false;
        if (d <= KS_tol_knot) {
            const double before = (dir == 0 ? e->pprev->end[0].u : e->pprev->end[0].v) - x;
            const double after = (dir == 0 ? e->end[1].u : e->end[1].v) - x;
            if ((before > KS_tol_knot && after > KS_tol_knot) || (before < -KS_tol_knot && after < -KS_tol_knot))
                return false;
        }
    }
    return true;
}

double split_value(ks_tss_poly *poly, int dir, double lo, double hi)
{
    static const double fractions[5] = {0.5, 0.45, 0.55, 0.475, 0.525};
    const double w = hi - lo;
    for (double f : fractions) {
        const double x = lo + f * w;
        if (grazing_ok(poly, dir, x, w))
            return x;
    }
    return lo + 0.5 * w;
}

// What the edge criteria said of the interior edges already judged, kept
// per edge record by its number (edges are numbered in the order they are
// made, so the records of one cell sit close together) with the vertex the
// edge then ended at: a split edge keeps its record but ends at the new
// vertex, and is judged again.  An edge and its twin share a verdict
// (across a seam the twin's parameters differ, its points do not).  The
// criteria of an interior edge depend on nothing else, no vertex is removed
// while the driver subdivides, and a cell is judged again after every split
// of its polygon: the table spares the surface evaluations of edges judged
// before.  One word per edge (the vertex's address, the verdict in its low
// bit) in pages of a fixed size taken as the numbers grow, so that a large
// mesh neither copies the table nor asks for one huge block.
class EdgeVerdicts {
  public:
    EdgeVerdicts() = default;
    EdgeVerdicts(const EdgeVerdicts &) = delete;
    EdgeVerdicts &operator=(const EdgeVerdicts &) = delete;
    ~EdgeVerdicts() { release(); }

    // 1 or 0 for a known edge, -1 when unknown; *inner whether the edge
    // lies inside the face (for put).
    int find(const ks_tss_edge *e, bool *inner) const
    {
        *inner = interior(e);
        if (!*inner)
            return -1;
        const int own = known(e);
        if (own >= 0)
            return own;
        const ks_tss_edge *t = e->twin;
        return t && t->vert[0] == e->vert[1] && t->vert[1] == e->vert[0] && interior(t) ? known(t) : -1;
    }

    // False when memory runs out.  inner: what find said of the edge.
    bool put(const ks_tss_edge *e, int cut, bool inner)
    {
        const uintptr_t end = reinterpret_cast<uintptr_t>(e->vert[1]);
        if (!inner || e->flag < 0 || (end & 1u))
            return true;
        const size_t page = static_cast<size_t>(e->flag) / kPage;
        if ((page >= npages_ || !pages_[page]) && !take(page))
            return false;
        pages_[page][static_cast<size_t>(e->flag) % kPage] = end | (cut ? 1u : 0u);
        return true;
    }

  private:
    static constexpr size_t kPage = 4096;
    uintptr_t **pages_ = nullptr;
    size_t npages_ = 0;

    // Interior edges only: an edge on a trimming edge is judged against its
    // curve piece, which the vertices alone do not name.
    static bool interior(const ks_tss_edge *e)
    {
        const ks_ob *o0 = e->end[0].obj, *o1 = e->end[1].obj;
        return e->vert[0] && e->vert[1] && !e->on_bnd &&
               tss_eval::id_of(o0) != KS_TEDGE_ID && tss_eval::id_of(o1) != KS_TEDGE_ID;
    }
    // The verdict kept under record r while r still ends where it did.
    int known(const ks_tss_edge *r) const
    {
        if (r->flag < 0)
            return -1;
        const size_t page = static_cast<size_t>(r->flag) / kPage;
        if (page >= npages_ || !pages_[page])
            return -1;
        const uintptr_t s = pages_[page][static_cast<size_t>(r->flag) % kPage];
        if (!s || (s & ~static_cast<uintptr_t>(1)) != reinterpret_cast<uintptr_t>(r->vert[1]))
            return -1;
        return static_cast<int>(s & 1u);
    }
    bool take(size_t page)
    {
        if (page >= npages_) {
            size_t n = npages_ ? npages_ : 16;
            while (n <= page)
                n *= 2;
            auto **dir = static_cast<uintptr_t **>(ks_al_mem(n * sizeof(uintptr_t *)));
            if (!dir)
                return false;
            for (size_t k = 0; k < n; ++k)
                dir[k] = k < npages_ ? pages_[k] : nullptr;
            if (pages_) {
                void *p = pages_;
                ks_dal_mem(&p, npages_ * sizeof(uintptr_t *));
            }
            pages_ = dir;
            npages_ = n;
        }
        auto *pg = static_cast<uintptr_t *>(ks_al_mem(kPage * sizeof(uintptr_t)));
        if (!pg)
            return false;
        std::memset(pg, 0, kPage * sizeof(uintptr_t));
        pages_[page] = pg;
        return true;
    }
    void release()
    {
        for (size_t k = 0; k < npages_; ++k)
            if (pages_[k]) {
                void *p = pages_[k];
                ks_dal_mem(&p, kPage * sizeof(uintptr_t));
            }
        if (pages_) {
            void *p = pages_;
            ks_dal_mem(&p, npages_ * sizeof(uintptr_t *));
        }
        pages_ = nullptr;
        npages_ = 0;
    }
};

struct Driver {
    ks_tss_obp *ctx;
    ks_tss_setup *setup;
    KS_TSS_MESH *mesh;
    ks_tss_pt_cb pcb;
    ks_tss_pt_norm_cb ncb;
    void *user;
    double *ulist, *vlist;
    double ***grid;
    EdgeVerdicts verdicts;
    // Without a point callback and without a grid every vertex was made at
    // its ends' surface point by the surface's own evaluator (or on a
    // trimming edge's curve, whose edges are judged on that curve).
    bool ends_at_vertices;

    // 0 done, 4 a polygon could not be split, kFail memory.
    int subdivide(ks_tss_poly *first, int nu, int nv)
    {
        Stack stack;
        Frame start{};
        start.poly = first;
        start.e = 0;
        start.h = nu - 1;
        start.f = 0;
        start.g = nv - 1;
        start.check = true;
        start.bulge_halvings = tss_bulge::kHalvings;
        if (!stack.push(start))
            return kFail;
        while (stack.size > 0) {
            Frame fr = stack.items[--stack.size];
            const int r = run(fr, stack);
            if (r != 0)
                return r;
        }
        return 0;
    }

    int run(Frame &fr, Stack &stack)
    {
        for (;;) {
            double *ul = fr.ulocal ? fr.uloc : ulist;
            double *vl = fr.vlocal ? fr.vloc : vlist;
            while (fr.h - fr.e > 1 || fr.g - fr.f > 1) {
                if (setup->use_max_subd_level && fr.poly->level >= setup->max_subd_level)
                    return 0;
                const int dir = (fr.h - fr.e > fr.g - fr.f) ? 0 : 1;
                const int mid = dir == 0 ? (fr.e + fr.h) / 2 : (fr.f + fr.g) / 2;
                ks_tss_poly *low = nullptr, *high = nullptr, *p = fr.poly;
                if (ks_tss_poly_split_at_iso(ctx, setup, mesh, &p, dir, dir == 0 ? ul : vl, mid, &low, &high, grid,
                                             pcb, user) < 0)
                    return kFail;
                if (low && high) {
                    Frame child = fr;
                    child.poly = low;
                    if (dir == 0)
                        child.h = mid;
                    else
                        child.g = mid;
                    if (!stack.push(child))
                        return kFail;
                    fr.poly = high;
                    (dir == 0 ? fr.e : fr.f) = mid;
                } else if (low) {
                    fr.poly = low;
                    (dir == 0 ? fr.h : fr.g) = mid;
                } else if (high) {
                    fr.poly = high;
                    (dir == 0 ? fr.e : fr.f) = mid;
                } else {
                    return 4;
                }
            }
            ks_tss_poly *poly = fr.poly;
            if (poly->level < 0)
                poly->level = 0;
            const double umin = ul[fr.e], umax = ul[fr.h], vmin = vl[fr.f], vmax = vl[fr.g];
            const bool narrow_u = setup->use_min_uv_size && (umax - umin) < setup->min_u_size;
            const bool narrow_v = setup->use_min_uv_size && (vmax - vmin) < setup->min_v_size;
            if (narrow_u && narrow_v)
                return 0;
            int decision = 0;
            bool hole = false;
            double us = 0.0, vs = 0.0;
            if (fr.check) {
                decision = ks_tss_poly_check_int_bnd(ctx->obj, poly, umin, umax, vmin, vmax, &us, &vs);
                if (decision)
                    hole = true;
                else
                    fr.check = false;
            }
            if (!hole) {
                double uc, vc;
                decision = ks_tss_poly_check_subd_crit_srf_cb(ctx, poly, setup, umin, umax, vmin, vmax, &uc, &vc, ncb,
                                                              user);
                if (decision == 0) {
                    ks_tss_edge *e = poly->edge;
                    for (int i = 0; i < poly->num_edge; ++i, e = e->pnext) {
                        bool inner = false;
                        int cut = verdicts.find(e, &inner);
                        if (cut < 0) {
                            double split = 0.0;
                            cut = ks_tss_edge_check_subd_crit_ends(ctx, e, setup, &split, pcb, ncb, user,
                                                                   ends_at_vertices) > 0;
                            if (!verdicts.put(e, cut, inner))
                                return kFail;
                        }
                        if (cut) {
                            decision = 3;
                            break;
                        }
                    }
                }
            }
            // A cell the criteria keep may still be too coarse along a
            // curved border the shell stitch will fill in with the other
            // face's vertices (a band narrower than its chords' bulge).
            if (decision == 0) {
                decision = tss_bulge::border_bulge_split(ctx, poly, umin, umax, vmin, vmax, fr.bulge_halvings);
                if (decision)
                    --fr.bulge_halvings;
            }
            if (narrow_u)
                decision &= ~1;
            if (narrow_v)
                decision &= ~2;
            if (decision == 0)
                return 0;
            // A split value that does not lie inside the cell by more than
            // the knot tolerance cannot cut anything: the polygon would come
            // back whole and the cell shrink for ever.  Such a direction is
            // dropped; when the criteria still want a split and none is
            // left, the polygon cannot be split.
            const double x_u = (decision & 1) ? (hole ? us : split_value(poly, 0, umin, umax)) : 0.0;
            const double x_v = (decision & 2) ? (hole ? vs : split_value(poly, 1, vmin, vmax)) : 0.0;
            if ((decision & 1) && !(x_u - umin > KS_tol_knot && umax - x_u > KS_tol_knot))
                decision &= ~1;
            if ((decision & 2) && !(x_v - vmin > KS_tol_knot && vmax - x_v > KS_tol_knot))
                decision &= ~2;
            if (decision == 0)
                return 4;
            if (decision & 1) {
                fr.uloc[0] = umin;
                fr.uloc[1] = x_u;
                fr.uloc[2] = umax;
                fr.ulocal = true;
                fr.e = 0;
                fr.h = 2;
            }
            if (decision & 2) {
                fr.vloc[0] = vmin;
                fr.vloc[1] = x_v;
                fr.vloc[2] = vmax;
                fr.vlocal = true;
                fr.f = 0;
                fr.g = 2;
            }
        }
    }
};

// Moves the interior iso values that are not forced away from boundary
// vertices lying just beside them.
void move_isos(ks_tss_obp *ctx, ks_tss_setup *setup, KS_TSS_MESH *mesh, int dir, double *list, int count)
{
    const double *forced = dir == 0 ? setup->u_isos : setup->v_isos;
    const int nforced = dir == 0 ? setup->num_forced_u_isos : setup->num_forced_v_isos;
    for (int i = 1; i < count - 1; ++i) {
        const double l = list[i];
        if (forced && nforced > 0 && ks_tss_q_value_in_list(l, forced, nforced))
            continue;
        const double m = ks_tss_mesh_get_near_knot(dir, l, mesh);
        const double prev = list[i - 1], next = list[i + 1];
        const bool below = m <= l && m > 0.99 * l + (1.0 - 0.99) * prev;
        const bool above = m > l && m < 0.99 * l + (1.0 - 0.99) * next;
        if ((below || above) && ks_tss_q_no_crease_at_value(ctx->srf, dir, l) == 1)
            list[i] = below ? 0.75 * m + 0.25 * next : 0.75 * m + 0.25 * prev;
    }
}

// Twice the signed parameter-space area of the chain of edges from a up to,
// not including, stop (the chain closes on itself).
double twice_area(const ks_tss_edge *a, const ks_tss_edge *stop)
{
    double s = 0.0;
    const ks_tss_edge *e = a;
    do {
        s += e->end[0].u * e->end[1].v - e->end[1].u * e->end[0].v;
        e = e->pnext;
    } while (e != stop);
    return s;
}

// Finds where a polygon's closed loop passes a second time through a point
// of parameter space it has already passed: the edges a through b then form
// a closed loop of their own, and so do the others.  Both loops must keep at
// least three edges, so that a collapsed edge (start and end at one vertex)
// is not taken for a loop, and both must turn the same way: two regions
// joined at a point.  A loop turning the other way is a hole touching the
// outline from inside, which no cut at the point can make into polygons.
// False when there is no such point.
bool find_pinch(ks_tss_poly *p, ks_tss_edge **a, ks_tss_edge **b)
{
    const int n = p->num_edge;
    if (n < 6 || !p->edge)
        return false;
    ks_tss_edge *x = p->edge;
    for (int i = 0; i + 3 < n; ++i, x = x->pnext) {
        ks_tss_edge *y = x->pnext->pnext->pnext;
        const int jmax = i + n - 3 < n - 1 ? i + n - 3 : n - 1;
        for (int j = i + 3; j <= jmax; ++j, y = y->pnext) {
            if (std::fabs(y->end[0].u - x->end[0].u) > KS_tol_knot ||
                std::fabs(y->end[0].v - x->end[0].v) > KS_tol_knot)
                continue;
            const double one = twice_area(x, y), other = twice_area(y, x);
            if (!(one * other > 0.0))
                continue;
            *a = x;
            *b = y->pprev;
            return true;
        }
    }
    return false;
}

// The polygons are made turning the way the surface does (their normals
// by vertex order along Su x Sv).  A face whose normals are flipped faces
// the other way: each polygon's ring is turned round (every edge runs back
// between its two vertices, its end records swapped, the ring's order
// reversed), so that it turns the way the face does.  Twins stay twins.
void turn_to_face(KS_TSS_MESH *m)
{
    ks_tss_poly *p = m->poly;
    for (int i = 0; i < m->num_poly && p; ++i, p = p->next) {
        ks_tss_edge *e = p->edge;
        for (int k = 0; k < p->num_edge && e; ++k) {
            ks_tss_edge *next = e->pnext;
            std::swap(e->vert[0], e->vert[1]);
            std::swap(e->end[0], e->end[1]);
            std::swap(e->pnext, e->pprev);
            e = next;
        }
    }
}

int isoparametric(ks_tss_obp *ctx, ks_tss_setup *setup, KS_TSS_MESH **out, ks_tss_pt_cb pcb, ks_tss_pt_norm_cb ncb,
                  void *user)
{
    if (ctx->face)
        normalise_boundaries(ctx->face);
    // No curve of the face changes from here on: the points of its trimming
    // curves asked for again are kept (see tss_eval::curve_point_kept).
    // With the caller's callbacks running in between that cannot be
    // promised.
    const tss_eval::CurveMemoScope curve_memo(pcb == nullptr && ncb == nullptr);
    IsoList U, V;
    int code = ks_tss_get_iso_list(ctx, setup, 0, &U.values, &U.count, &U.alloc);
    if (code != 0)
        return code;
    if (U.count <= 0)
        return 1;
    code = ks_tss_get_iso_list(ctx, setup, 1, &V.values, &V.count, &V.alloc);
    if (code != 0)
        return code;
    if (V.count <= 0)
        return 1;
    if (!split_period(ctx->srf->formu, &U) || !split_period(ctx->srf->formv, &V))
        return kFail;

    const int64_t cells = static_cast<int64_t>(U.count) * static_cast<int64_t>(V.count);
    int64_t n = cells > count_tedges(ctx->face) ? cells : count_tedges(ctx->face);
    if (n < 1)
        n = 1;
    if (4 * n > INT32_MAX)
        return kFail;
    KS_TSS_MESH *mesh = ks_tss_fetch_mesh(static_cast<int>(n), static_cast<int>(4 * n), static_cast<int>(n));
    if (!mesh)
        return kFail;
    ks_tss_poly *poly = ks_tss_fetch_poly(mesh);
    if (!poly) {
        ks_tss_return_mesh(&mesh);
        return kFail;
    }
    poly->level = -1;
    poly->flag = mesh->num_poly;
    ks_tss_mesh_add_poly(mesh, poly);
    if (ks_tss_bnd_poly_srf_cb(ctx, setup, mesh, poly, U.count, V.count, pcb, user) != 0) {
        ks_tss_return_mesh(&mesh);
        return kFail;
    }
    move_isos(ctx, setup, mesh, 0, U.values, U.count);
    move_isos(ctx, setup, mesh, 1, V.values, V.count);

    Grid grid;
    double ***P = nullptr;
    if (setup->use_grid_evaluator && setup->grid_eval) {
        if (!grid.make(U.count, V.count)) {
            ks_tss_return_mesh(&mesh);
            return kFail;
        }
        if (setup->grid_eval(U.count, U.values, V.count, V.values, ctx->srf, grid.P) != -1)
            P = grid.P;
    }

    Driver d{ctx, setup, mesh, pcb, ncb, user, U.values, V.values, P, {}, pcb == nullptr && P == nullptr};
    code = d.subdivide(poly, U.count, V.count);
    if (code == kFail) {
        ks_tss_return_mesh(&mesh);
        return kFail;
    }
    if (code == 0 && ctx->face && mesh->poly) {
        ks_tss_poly *p = mesh->poly;
        do {
            ks_tss_edge *last = nullptr;
            const int loops = ks_tss_poly_connect_edges(p, &last);
            if (loops == -1) {
                code = 2;
            } else if (loops > 1 && last) {
                if (p->level > setup->max_subd_level) {
                    code = 3;
                } else if (ks_tss_poly_split_in_two(mesh, p, last->pnext, p->edge->pprev) != 0) {
                    ks_tss_return_mesh(&mesh);
                    return kFail;
                }
            }
            // A closed loop may still pass twice through one vertex where a
            // cell side just touches a hole: two loops joined at a point.
            // Each is cut into a polygon of its own, as separate loops are.
            ks_tss_edge *a = nullptr, *b = nullptr;
            while (loops >= 1 && code == 0 && find_pinch(p, &a, &b)) {
                if (p->level > setup->max_subd_level) {
                    code = 3;
                } else if (ks_tss_poly_split_in_two(mesh, p, a, b) != 0) {
                    ks_tss_return_mesh(&mesh);
                    return kFail;
                }
            }
            p = p->next;
        } while (p != mesh->poly);
        // A trimming curve that crosses an iso line twice close together
        // leaves a sliver between them: a polygon of the curve's piece and
        // the line's edge back, two edges between the same two vertices,
        // which no criterion asks to cut.  The curve's piece gets its
        // middle, as a loop of two edges does in the boundary polygon.
        p = mesh->poly;
        for (int i = 0, n = mesh->num_poly; code == 0 && i < n; ++i, p = p->next)
            if (p->num_edge > 0 && p->num_edge < 3 &&
                tss_bnd::split_short_loop(ctx, setup, mesh, p, p->num_edge) != 0) {
                ks_tss_return_mesh(&mesh);
                return kFail;
            }
    }
    ks_tss_mesh_contract_edges(ctx->obj, setup, mesh);
    if (setup->output_type == 0 && code == 0) {
        if (ks_tss_mesh_ref_to_tri(ctx, setup, mesh) < 0) {
            ks_tss_return_mesh(&mesh);
            return kFail;
        }
        if (setup->use_triangle_edge_swapping)
            ks_tss_mesh_diag_swap_tri_edges(ctx, setup, mesh);
    }
    *out = mesh;
    return code;
}

} // namespace

int ks_tss_face_srf_cb(ks_ob *object, ks_tss_setup *setup, KS_TSS_MESH **mesh, ks_tss_pt_cb point_cb,
                       ks_tss_pt_norm_cb point_norm_cb, void *user)
{
    if (mesh)
        *mesh = nullptr;
    // Mesh vertices hold three coordinates, and so do the boxes read below.
    if (!object || !setup || !mesh || ks_dim(object) != 3)
        return kFail;
    // A face tolerance that is not a positive number can never be met: the
    // subdivision would split until memory runs out.
    if (setup->use_ftol && !(setup->ftol > 0.0 && std::isfinite(setup->ftol)))
        return kFail;
    if (!setup->use_max_subd_level || setup->max_subd_level > 20)
        ks_tss_setup_subd_crit_max_subd_level(setup, 20);
    ks_mmbox *box = ks_box(object);
    if (box && box->min && box->max) {
        double s = 0.0;
        for (int k = 0; k < 3; ++k)
            s += (box->max[k] - box->min[k]) * (box->max[k] - box->min[k]);
        if (s == 0.0)
            return 5;
    }
    // Trimming edges not prepared for the ray solves get prepared stand-ins
    // for this call; the face gets its own p-curves back when it ends.
    tss_face::PreparedPedges prepared;
    if (ks_id_object(object) == KS_FACE_ID && prepared.take(reinterpret_cast<ks_face *>(object)) != 0)
        return kFail;
    ks_tss_obp ctx;
    ks_tss_obp_init(object, &ctx);
    if (!ctx.srf)
        return kFail;
    // The evaluators' kept patches and patch shapes are found by the
    // surface's address and checked only along the first row and one
    // column of its nodes: a surface made where a freed one lay, of the
    // same spans, can be handed the freed one's cursor (seen in release
    // builds, where memory is reused at once).  The tessellation starts
    // from none of them, and from the surface's first node.
    ks__patch_cache_clear();
    ctx.srf->node = ctx.srf->node0;
    // Nothing below changes the face's surface, so its kept patches need
    // proving only once in this call; with the caller's callbacks running
    // in between that cannot be promised.
    const tss_eval::PatchTrust trust(point_cb || point_norm_cb ? nullptr : ctx.srf);
    const int as_curves = setup->use_fsrf_edge_as_crv;
    const int saved_trim = setup->use_trim_edge_smooth, saved_nurbs = setup->use_nurbs_edge_smooth;
    const int saved_use_ftol = setup->use_ftol, saved_output = setup->output_type;
    const double saved_ftol = setup->ftol;
    if (as_curves) {
        setup->use_trim_edge_smooth = 0;
        setup->use_nurbs_edge_smooth = 0;
        setup->output_type = 1;
    }
    int code = setup->imesh_type == 0 ? 1 : isoparametric(&ctx, setup, mesh, point_cb, point_norm_cb, user);
    if (*mesh && (*mesh)->edge) {
        ks_tss_edge *e = (*mesh)->edge;
        do {
            if (e->vert[0])
                e->vert[0]->edge = e;
            if (e->vert[1])
                e->vert[1]->edge = e;
            e = e->next;
        } while (e != (*mesh)->edge);
    }
    if (as_curves) {
        setup->use_trim_edge_smooth = saved_trim;
        setup->use_nurbs_edge_smooth = saved_nurbs;
        setup->use_ftol = saved_use_ftol;
        setup->ftol = saved_ftol;
        setup->output_type = saved_output;
    }
    ks_tss_obp_cleanup();
    if (code != 0)
        return code;
    if (as_curves) {
        const int r = ks_tss_face_edges_as_crvs(&ctx, setup, *mesh);
        if (r == 0 && setup->output_type == 0)
            if (ks_tss_mesh_ref_to_tri(&ctx, setup, *mesh) < 0) {
                ks_tss_return_mesh(mesh);
                return kFail;
            }
        if (r == -2) {
            ks_tss_return_mesh(mesh);
            return kFail;
        }
    }
    KS_TSS_MESH *m = *mesh;
    if (!m || m->num_poly == 0 || m->num_edge == 0 || m->num_vert == 0)
        return 6;
    if (ctx.face && ctx.face->flipnorm)
        turn_to_face(m);
    // Triangles thin across a curved direction may face away from the
    // surface though their vertices lie on it; a swap with a neighbour
    // turns them back where one can.
    if (setup->output_type == 0)
        tss_unfold::swap_folded(m, setup->use_ftol ? setup->ftol : 0.0);
    // A polygon left with fewer than three vertices (a loop of two trimming
    // edges inside one cell, with no criterion to cut it) is not a success.
    const int check = ks_tss_mesh_check_polygons(m);
    if (check < 0) {
        ks_tss_return_mesh(mesh);
        return kFail;
    }
    return check == 0 ? 0 : 4;
}

int ks_tss_face(ks_ob *object, ks_tss_setup *setup, KS_TSS_MESH **mesh)
{
    return ks_tss_face_srf_cb(object, setup, mesh, nullptr, nullptr, nullptr);
}
