// Slicing a shell by horizontal planes: the context of a shell, the choice
// of the faces that reach a height, the cutting face moved to it, and the
// retries of a slice left with open curves.
#include "boolean/slicing/shell_slicing.h"

#include <cmath>
#include <cstddef>

#include "topology/edits/face_shell_edits.h"
#include "topology/records/topology_queries.h"
#include "boolean/slicing/shell_slicing_internal.h"
#include "curve/records/curve_records.h"
#include "eval/curve_eval.h"
#include "eval/surface_eval.h"
#include "mapping/closest/curve_closest_point_map.h"
#include "mapping/pullback/pushforward.h"
#include "numerics/sorting.h"
#include "core/hooks.h"
#include "core/tolerance.h"
#include "object/model/derived_data.h"
#include "object/model/generic.h"
#include "object/point/box.h"
#include "object/surface/surface_attributes.h"
#include "object/surface/surface_predicates.h"
#include "object/surface/surface_record.h"
#include "surface/elementary/plane_constructors.h"
#include "surface/editing/sub_surface.h"
#include "surface/editing/surface_orientation.h"
#include "topology/records/topology_builders.h"

namespace {

// Prepares a shell once for cutting by horizontal planes, then sections it at one height per call.
// al_shz_init mends surfaces and trimming edges in place, and only then reads the face boxes,
// sorts the faces by lowest and highest z and builds one planar face. al_shz passes each height
// with that context to al_shz_once and may try two neighbouring heights. al_shz_candidates and
// al_shz_plane_at give a slice its short list of faces and its plane at the right height. The
// context points into the shell and its plane is moved in place, so it serves one slice at a time
// and has to be freed before the shell.
ks_ob *ob(void *p) { return static_cast<ks_ob *>(p); }

template <typename T> T *alloc_n(long long n)
{
    // The division keeps n * sizeof(T) from wrapping to a small size. A count of zero also gives
    // null, which callers can't tell from refused memory.
    if (n <= 0 || static_cast<unsigned long long>(n) > static_cast<size_t>(-1) / sizeof(T))
        return nullptr;
    return static_cast<T *>(ks_al_mem(static_cast<size_t>(n) * sizeof(T)));
}

// The count must be the one the array was allocated with, because the deallocator is given the
// size in bytes. A null array is passed over, so a half-built context can be freed the same way.
template <typename T> void free_n(T **p, long long n)
{
    if (*p)
        ks_dal_mem(reinterpret_cast<void **>(p), static_cast<size_t>(n) * sizeof(T));
    *p = nullptr;
}

// Faces of the shell's ring; -1 for a ring that does not close or holds
// more faces than an int counts.
long long face_count(ks_shell *sh)
{
    if (!sh->face0)
        return 0;
    long long n = 0;
    ks_face *f = sh->face0;
    do {
        if (++n > 0x7fffffff)
            return -1;
        f = f->next;
    } while (f && f != sh->face0);
    return f ? n : -1;
}

// Every trimming edge of the face, loop by loop.
template <typename Fn> void for_each_edge(ks_face *face, Fn fn)
{
    ks_boundary *b = face->ob;
    if (!b)
        return;
    do {
        ks_tedge *te = b->te0;
        if (te) {
            do {
                // The successor is read before fn runs, so fn may change the edge it is given
                // without upsetting the walk.
                ks_tedge *next = te->next;
                fn(te);
                te = next;
            } while (te && te != b->te0);
        }
        b = b->next;
    } while (b && b != face->ob);
}

// Sets a surface direction that is periodic with clamped ends open, then
// recomputes the forms; a surface periodic in neither direction is cut to
// the parameter box of the face's outer loop.
void repair_surface(ks_face *face)
{
    ks_surface *srf = face->srf;
    if (!srf)
        return;
    // The directions are opened before ks_set_formuv runs, and the test for trimming comes after
    // it, so that test sees the recomputed forms.
    if (srf->formu == 2 && ks_q_srf_mek_u(srf))
        srf->formu = 0;
    if (srf->formv == 2 && ks_q_srf_mek_v(srf))
        srf->formv = 0;
    ks_set_formuv(srf);
    if (srf->formu != 2 && srf->formv != 2 && face->ob) {
        // The loop's box is in the surface's parameters: index 0 is the u range and index 1 the v
        // range. An empty box, with min above max, leaves the surface as it is.
        const ks_mmbox *box = ks_box(ob(face->ob));
        if (box && box->min && box->max && box->min[0] <= box->max[0] &&
            box->min[1] <= box->max[1])
            ks_srf_sub_trim(box->min, box->max, srf);
    }
}

// Gives each edge of a twin pair its own 3-D curve and cuts the links; false
// when the copy is refused.
bool separate_twins(ks_tedge *te)
{
    // te_curve lets an edge borrow its twin's curve, so refitting one side of a linked pair could
    // change the curve the other side uses. The copy is made before the links are cut, so a
    // refusal leaves the pair linked as it was.
    ks_tedge *tw = te->twin;
    if (!tw)
        return true;
    if (!te->edge || !tw->edge) {
        ks_tedge *holder = te->edge ? te : tw;
        ks_tedge *other = te->edge ? tw : te;
        if (!holder->edge)
            return true;
        ks_curve *copy = ks_crv_copy(holder->edge, nullptr);
        if (!copy)
            return false;
        other->edge = copy;
    }
    te->twin = nullptr;
    tw->twin = nullptr;
    te->gcon = -1;
    tw->gcon = -1;
    return true;
}

// Refits the 3-D curve of te from its parameter-space curve on the
// surface; the old curve stays when the fit gives nothing.  False when
// memory is refused for the new curve record.
bool refit_edge(ks_tedge *te)
{
    ks_face *face = te->owner ? te->owner->owner : nullptr;
    if (!face || !face->srf || !te->pedge)
        return true;
    double dom[2];
    if (ks_dom_def_crv(te->pedge, dom) != 0 || !(dom[0] < dom[1]))
        return true;
    ks_spline *bs = nullptr;
    // The fit follows the parameter-space curve from dom[0] to dom[1], so the new curve runs the
    // same way as the edge; that is why revedge is cleared below.
    const int rc = rma_pushforward(ob(te->pedge), ob(face->srf), dom[0], nullptr, nullptr, dom[1],
                                   nullptr, nullptr, KS_tol_dist, 10, &bs);
    if (rc < 0 || !bs)
        return true;
    ks_curve *c = ks_crv_bs(bs);
    if (!c) {
        // No curve has taken the spline over, so it has to be deleted here.
        ks_ob *o = ob(bs);
        ks_delete(&o);
        return false;
    }
    // The old curve goes only once its replacement exists, so every earlier return leaves the edge
    // with the curve it had.
    ks_db_crv(&te->edge);
    te->edge = c;
    te->revedge = 0;
    return true;
}

// Whether the edge is the only one of its loop.
bool alone_in_loop(ks_tedge *te) { return te->next == te || te->next == nullptr; }

// The cutting face: the square about the middle of the shell's box with
// half-width its diagonal, parameters (x, y), at z = 0.
ks_face *cutting_face(ks_shell *sh)
{
    const ks_mmbox *box = ks_box(ob(sh));
    if (!box || !box->min || !box->max)
        return nullptr;
    double d2 = 0, mid[2];
    for (int i = 0; i < 3; ++i) {
        // An empty or unbounded box gives a negative or non-finite extent, and no plane can be
        // sized from it.
        const double e = box->max[i] - box->min[i];
        if (!std::isfinite(e) || e < 0)
            return nullptr;
        d2 += e * e;
    }
    for (int i = 0; i < 2; ++i)
        mid[i] = 0.5 * (box->min[i] + box->max[i]);
    // The diagonal is at least as long as any side, so the square reaches beyond the box all
    // round. A box of 3 by 4 by 12 from the origin has diagonal 13, giving x from -11.5 to 14.5
    // and y from -11 to 15.
    double d = std::sqrt(d2);
    if (!(d > KS_tol_dist))
        d = KS_tol_dist10; // a shell of no extent still gets a square
    const double P0[3] = {mid[0] - d, mid[1] - d, 0}, P1[3] = {mid[0] + d, mid[1] - d, 0},
                 P2[3] = {mid[0] - d, mid[1] + d, 0};
    ks_surface *srf = ks_srf_pln(P0, P1, P2);
    if (!srf)
        return nullptr;
    // With the parameter ranges equal to the coordinate ranges, a point's (u, v) on this face is
    // its (x, y), whatever height the face is moved to.
    ks_srf_prm_ab(srf, 0, mid[0] - d, mid[0] + d);
    ks_srf_prm_ab(srf, 1, mid[1] - d, mid[1] + d);
    ks_face *f = ks_face_srf(srf);
    if (!f) {
        ks_ob *o = ob(srf);
        ks_delete(&o);
    }
    return f;
}

// Also takes a context whose setup stopped halfway: al_shz_init zeroes the record first, so arrays
// not yet made are null and skipped. Only the array of face pointers is freed, not the faces,
// which belong to the shell.
void free_ctx(al_shz_ctx **ctx)
{
    al_shz_ctx *c = *ctx;
    if (!c)
        return;
    const long long n = c->count > 0 ? c->count : 0;
    free_n(&c->faces, n);
    free_n(&c->bnd_is_domain, n);
    free_n(&c->zmin, n);
    free_n(&c->zmax, n);
    free_n(&c->by_zmin, n);
    free_n(&c->by_zmax, n);
    if (c->plane)
        ks_db_face(&c->plane);
    ks_dal_mem(reinterpret_cast<void **>(ctx), sizeof(al_shz_ctx));
    *ctx = nullptr;
}

// Run between tries, so that the lists of a rejected height are released before the next try
// writes its own.
void clear_outputs(int *n_loops, int *n_regions, ks_list **regions, int *n_open,
                   ks_crvs_list **open)
{
    *n_loops = 0;
    *n_regions = 0;
    *n_open = 0;
    if (*regions) {
        ks_ob *o = ob(*regions);
        ks_delete(&o);
    }
    *regions = nullptr;
    if (*open)
        ks_db_crvl(open);
    *open = nullptr;
}

} // namespace

namespace ks_shz {

ks_curve *te_curve(ks_tedge *te)
{
    if (!te)
        return nullptr;
    if (te->edge)
        return te->edge;
    return te->twin ? te->twin->edge : nullptr;
}

// Only the answer 0 makes al_shz_init repair an edge. Whatever can't be judged, such as a missing
// curve or a failed evaluation, answers non-zero and is left alone.
int al_shz_q_te_ok(ks_tedge *te, double tol, int n)
{
    if (!te)
        return -1;
    const int c = ks_check(ob(te));
    if (c < 0 || !te->pedge)
        return -1;
    if (c > 0)
        return 0;
    ks_curve *C = te_curve(te);
    ks_face *face = te->owner ? te->owner->owner : nullptr;
    if (!C || !face)
        return 1;
    ks_surface *srf = face->srf;
    if (!srf)
        return 11;
    if (n < 1)
        n = 1;
    double dom[2];
    if (ks_dom_def_crv(te->pedge, dom) != 0)
        return 1;
    for (int i = 0; i <= n; ++i) {
        // The last sample takes dom[1] itself, so rounding can't carry it outside the domain. With
        // n = 5 on 0 to 1 the samples are 0, 0.2, 0.4, 0.6, 0.8 and 1.
        const double t = i == n ? dom[1] : dom[0] + (dom[1] - dom[0]) * i / n;
        double uv[2], S[3], Q[3], tc = 0;
        if (ks_eval_crv_0(t, ob(te->pedge), uv) < 0 || ks_eval_srf_0(uv[0], uv[1], srf, S) < 0)
            return 1;
        if (rma_clspt_crv(ob(C), S, 0, &tc) != 0 || ks_eval_crv_0(tc, ob(C), Q) < 0)
            return 1;
        const double dx = S[0] - Q[0], dy = S[1] - Q[1], dz = S[2] - Q[2];
        // Written as a negated "within", so that a distance that is not a number counts as a
        // failure too.
        if (!(std::sqrt(dx * dx + dy * dy + dz * dz) <= tol))
            return 0;
    }
    // Direction at the middle: the surface derivative along the pcurve
    // against the 3-D tangent at the closest point.
    const double tm = 0.5 * (dom[0] + dom[1]);
    double uv[2], duv[2], S[3], Su[3], Sv[3], Q[3], T[3], tc = 0;
    if (ks_eval_crv_1(tm, ob(te->pedge), uv, duv) < 0 ||
        ks_eval_srf_1(uv[0], uv[1], srf, S, Su, Sv) < 0)
        return 1;
    if (rma_clspt_crv(ob(C), S, 0, &tc) != 0 || ks_eval_crv_1(tc, ob(C), Q, T) < 0)
        return 1;
    double dot = 0;
    for (int i = 0; i < 3; ++i)
        dot += (Su[i] * duv[0] + Sv[i] * duv[1]) * T[i];
    // Only the sign matters, and a zero product, as from a vanishing derivative, passes for either
    // direction.
    return (te->revedge ? dot <= 0 : dot >= 0) ? 1 : 0;
}

int al_shz_find_last(ks_shell *, double z, int by_zmin, al_shz_ctx *ctx)
{
    if (!ctx || ctx->count < 1 || !ctx->by_zmin || !ctx->by_zmax || !ctx->zmin || !ctx->zmax)
        return -1;
    const int n = ctx->count;
    const int *order = by_zmin ? ctx->by_zmin : ctx->by_zmax;
    auto pass = [&](int k) {
        const int f = order[k];
        return by_zmin ? ctx->zmin[f] <= z + KS_tol_dist : ctx->zmax[f] >= z - KS_tol_dist;
    };
    const double lo = ctx->zmin[ctx->by_zmin[0]], hi = ctx->zmax[ctx->by_zmax[0]];
    const double per_face = (hi - lo) / n;
    int k = 0;
    // Faces packed closer than the tolerance would make the division meaningless, so the search
    // then starts at position 0.
    if (per_face >= KS_tol_dist) {
        // The guess is cut to three quarters so that it tends to fall short, because the walk
        // below only goes forward. A guess out of range or on a failing face is dropped for
        // position 0.
        const double est = 0.75 * (by_zmin ? z - lo : hi - z) / per_face;
        if (est >= 0 && est < n && pass(static_cast<int>(est)))
            k = static_cast<int>(est);
    }
    // A guessed k has already passed, so this fails only at position 0, when no face in the order
    // reaches z.
    if (!pass(k))
        return -1;
    while (k + 1 < n && pass(k + 1))
        ++k;
    return k;
}

// Each order bounds only one end of a face's range, so the faces up to the returned position may
// still miss z at their other end. For z ranges 0-1, 1-2, 2-3, 3-4 and z = 2.5, the upper half is
// chosen, the zmax order is tried first and position 1 comes back: two faces to visit, where the
// zmin order would give three.
int al_shz_candidates(ks_shell *sh, double z, al_shz_ctx *ctx, const int **order)
{
    *order = nullptr;
    if (!ctx || ctx->count < 1)
        return -1;
    const double lo = ctx->zmin[ctx->by_zmin[0]], hi = ctx->zmax[ctx->by_zmax[0]];
    const bool low = z < 0.5 * (lo + hi);
    const int first = low ? 1 : 0; // the order tried first: 1 by zmin
    const int p1 = al_shz_find_last(sh, z, first, ctx);
    // A first order that already leaves out about half the faces is taken without a second search.
    // This also passes on -1 when no face reaches z.
    if (p1 <= ctx->count / 2) {
        *order = first ? ctx->by_zmin : ctx->by_zmax;
        return p1;
    }
    const int p2 = al_shz_find_last(sh, z, !first, ctx);
    if (p2 < p1) {
        *order = first ? ctx->by_zmax : ctx->by_zmin;
        return p2;
    }
    *order = first ? ctx->by_zmin : ctx->by_zmax;
    return p1;
}

namespace {

void set_z(double *Pw, int dim, int rat, double z)
{
    if (dim < 3)
        return;
    // With rat -1 the coordinates are stored multiplied by the weight in Pw[dim], so height 5 at
    // weight 0.5 is written as 2.5.
    Pw[2] = rat == -1 ? z * Pw[dim] : z;
}

void curve_to_z(ks_curve *c, double z)
{
    if (!c || !c->bs0)
        return;
    ks_spline *bs = c->bs0;
    do {
        for (ks_cnode *nd = bs->node0; nd; nd = nd->next)
            if (nd->Pw)
                set_z(nd->Pw, bs->dim, bs->rat, z);
        // The derived data and the box were computed from the old points and would still describe
        // the old height.
        ks_sub_str_clr(&bs->sub);
        ks_boxdel(ob(bs));
        bs = bs->next;
    } while (bs && bs != c->bs0);
    ks_boxdel(ob(c));
}

} // namespace

// The height is written outright, not added as an offset, so calls may come in any order without
// rounding error building up. The parameter-space curves need no change, since x and y stay the
// same.
void al_shz_plane_at(al_shz_ctx *ctx, double z)
{
    if (!ctx || !ctx->plane || !ctx->plane->srf)
        return;
    ks_surface *srf = ctx->plane->srf;
    for (ks_snode *row = srf->node0; row; row = row->vnext)
        for (ks_snode *nd = row; nd; nd = nd->unext)
            if (nd->Pw)
                set_z(nd->Pw, srf->dim, (srf->ratu || srf->ratv) ? 1 : 0, z);
    ks_sub_str_clr(&srf->sub);
    ks_boxdel(ob(srf));
    for_each_edge(ctx->plane, [&](ks_tedge *te) { curve_to_z(te->edge, z); });
    ks_boundary *b = ctx->plane->ob;
    if (b) {
        do {
            ks_boxdel(ob(b));
            b = b->next;
        } while (b && b != ctx->plane->ob);
    }
    ks_boxdel(ob(ctx->plane));
}

} // namespace ks_shz

// Everything that changes geometry comes first, then the boxes are dropped, and only then are the
// z ranges read; ranges taken earlier would describe the unrepaired faces.
extern "C" int al_shz_init(ks_shell *sh, double tol, al_shz_ctx **ctx)
{
    if (!ctx)
        return -1;
    *ctx = nullptr;
    if (!sh || !sh->face0 || !std::isfinite(tol))
        return -1;
    // A tolerance of nothing would fail every edge and cut every twin pair.
    tol = std::fmax(tol, 2 * KS_tol_dist);
    const long long n = face_count(sh);
    if (n < 1)
        return -1;
    // Repairs, in place.
    ks_face *f = sh->face0;
    bool ok = true;
    do {
        repair_surface(f);
        for_each_edge(f, [&](ks_tedge *te) {
            // for_each_edge can't be stopped early, so after a refusal the remaining edges are
            // passed over by this flag.
            if (!ok)
                return;
            if (te->pedge)
                te->pedge->form = alone_in_loop(te) ? 1 : 0;
            // Half the tolerance is asked of the edge at six points, from one end of its domain to
            // the other.
            if (ks_shz::al_shz_q_te_ok(te, tol / 2, 5) != 0)
                return;
            if (te->twin) {
                if (!separate_twins(te)) {
                    ok = false;
                    return;
                }
                if (ks_shz::al_shz_q_te_ok(te, tol / 2, 5) != 0)
                    return;
            }
            if (!refit_edge(te))
                ok = false;
        });
        ks_boxdel(ob(f));
        f = f->next;
    } while (ok && f != sh->face0);
    ks_boxdel(ob(sh));
    if (!ok)
        return -1;

    al_shz_ctx *c = static_cast<al_shz_ctx *>(ks_al_mem(sizeof(al_shz_ctx)));
    if (!c)
        return -1;
    *c = al_shz_ctx{};
    // The cast is exact because face_count refuses a ring longer than an int can count.
    c->count = static_cast<int>(n);
    c->faces = alloc_n<ks_face *>(n);
    c->bnd_is_domain = alloc_n<int>(n);
    c->zmin = alloc_n<double>(n);
    c->zmax = alloc_n<double>(n);
    c->by_zmin = alloc_n<int>(n);
    c->by_zmax = alloc_n<int>(n);
    ok = c->faces && c->bnd_is_domain && c->zmin && c->zmax && c->by_zmin && c->by_zmax;
    if (ok) {
        f = sh->face0;
        for (long long k = 0; k < n && ok; ++k, f = f->next) {
            c->faces[k] = f;
            c->bnd_is_domain[k] = ks_q_f_bnd_eq_srf(f);
            const ks_mmbox *box = ks_box(ob(f));
            ok = box && box->min && box->max && std::isfinite(box->min[2]) &&
                 std::isfinite(box->max[2]);
            if (ok) {
                c->zmin[k] = box->min[2];
                c->zmax[k] = -box->max[2]; // negated for the descending order
            }
        }
    }
    if (ok) {
        // The sort fills index arrays and leaves the keys in face order, so zmin[k] and zmax[k]
        // still belong to faces[k]. For highest values 4, 7, 5 the negated keys -4, -7, -5 sort to
        // indices 1, 2, 0, which is descending; the signs are then put back.
        ks_heap_sort_dk(c->zmin, c->by_zmin, c->count);
        ks_heap_sort_dk(c->zmax, c->by_zmax, c->count);
        for (long long k = 0; k < n; ++k)
            c->zmax[k] = -c->zmax[k];
        c->plane = cutting_face(sh);
        ok = c->plane != nullptr;
    }
    if (!ok) {
        free_ctx(&c);
        return -1;
    }
    ks_shz::al_shz_plane_at(c, 0.0);
    *ctx = c;
    return 0;
}

extern "C" void al_shz_cleanup(al_shz_ctx **ctx)
{
    if (ctx)
        free_ctx(ctx);
}

// An answer of 1 means that the curves lie at a neighbouring height, not at z, so a caller that
// stacks slices has to allow for the shift.
extern "C" int al_shz(double z, ks_shell *sh, al_shz_ctx *ctx, int mode, int simplify,
                      double flat_ratio, double tol, double tol2, double step, int *n_loops,
                      int *n_regions, ks_list **regions, int *n_open, ks_crvs_list **open)
{
    if (!n_loops || !n_regions || !regions || !n_open || !open)
        return -1;
    *n_loops = *n_regions = *n_open = 0;
    *regions = nullptr;
    *open = nullptr;
    if (!sh || !ctx || !std::isfinite(z) || !std::isfinite(flat_ratio) || !std::isfinite(tol) ||
        !std::isfinite(tol2) || !std::isfinite(step))
        return -1;
    int rc = ks_shz::al_shz_once(z, sh, ctx, mode, simplify, flat_ratio, tol, tol2, n_loops,
                                 n_regions, regions, n_open, open);
    // Without a retry the first result is returned as it stands, open curves included.
    if (mode != 1 || step == 0)
        return rc;
    // A slice that failed outright is retried just as one with open curves is.
    if (rc == 0 && *n_open == 0)
        return 0;
    // For z = 10 and step = 0.4 the heights are 10.1, then 9.9. A negative step reverses the
    // order.
    const double heights[2] = {z + step / 4, z - step / 4};
    for (double h : heights) {
        clear_outputs(n_loops, n_regions, regions, n_open, open);
        rc = ks_shz::al_shz_once(h, sh, ctx, mode, simplify, flat_ratio, tol, tol2, n_loops,
                                 n_regions, regions, n_open, open);
        if (rc == 0 && *n_open == 0)
            return 1;
    }
    clear_outputs(n_loops, n_regions, regions, n_open, open);
    return -1;
}
