/*
 * Projects a spline onto a surface or face and returns the result as a linked list of fitted
 * splines and single points. The entry point checks its arguments and fills one Context, which
 * carries all shared state. The knot tables and skeleton are built first, then the samples are
 * taken, then the sample list is cut into runs that are fitted one at a time. The context is
 * released on success and failure alike once it has been set up, while the segment list lives
 * apart from it and passes to the caller only on success.
 */
#include "topology/projection/spline_face_projection.h"

#include <cmath>
#include <cstddef>

#include "curve_intersect/trees/box_tree.h"
#include "least_squares/allocation_watch_internal.h"
#include "numerics/vector.h"
#include "core/hooks.h"
#include "core/tolerance.h"
#include "object/model/array_layouts.h"
#include "object/model/generic.h"
#include "object/spline/spline_class.h"
#include "object/surface/surface_predicates.h"
#include "object/topology/ring_walk_internal.h"
#include "topology/projection/spline_projection_internal.h"

using ks_proj::Context;
using ks_proj::Sample;

namespace {

// Releases what the context owns; bs, srf and face are borrowed and stay untouched. Members start
// out null, so a context whose set-up stopped halfway can be passed too.
void free_context(Context &c)
{
    for (Sample *x = c.first; x;) {
        Sample *next = x->next;
        void *p = x;
        ks_dal_mem(&p, sizeof(Sample));
        x = next;
    }
    c.first = c.last = nullptr;
    ks_proj::free_knots(&c.in_knots);
    ks_proj::free_knots(&c.u_knots);
    ks_proj::free_knots(&c.v_knots);
    ks_proj::free_knots(&c.work_knots);
    if (c.skeleton)
        ks_db_bs(&c.skeleton);
    if (c.work)
        ks_db_bs(&c.work);
    if (c.line) {
        // ks_delete takes the address of a ks_ob pointer, so a local one stands in and c.line is
        // nulled by hand.
        ks_ob *ob = c.line;
        ks_delete(&ob);
        c.line = nullptr;
    }
    if (c.tree) {
        ks_spa_tr_del(c.tree);
        c.tree = nullptr;
    }
}

// The spline of one span and degree m over the input's domain that every
// fit starts from (a copy of the input in mode 2).  For a periodic input
// the knots continue beyond the ends in steps of the domain width.
ks_spline *make_skeleton(const Context &c)
{
    if (c.mode == 2)
        return static_cast<ks_spline *>(ks_copy(c.bs));
    const int m = c.degree;
    // The domain ends come from in_knots, so set_up must fill that table before it calls this.
    const double t0 = c.in_knots.v[0], t1 = c.in_knots.v[c.in_knots.count - 1], W = t1 - t0;
    const bool periodic = c.bs->form == 2;
    const long long count = 2LL * m;
    auto *knots = static_cast<double *>(ks_al_mem(static_cast<size_t>(count) * sizeof(double)));
    if (!knots)
        return nullptr;
    // For degree 3 on the domain 0 to 1, a periodic input gives -2, -1, 0, 1, 2, 3 and any other
    // gives 0, 0, 0, 1, 1, 1.
    for (int i = 0; i < m; ++i) {
        knots[i] = periodic ? t0 - (m - 1 - i) * W : t0;
        knots[m + i] = periodic ? t1 + i * W : t1;
    }
    int status = 0;
    ks_spline *skeleton = ks_bs_array(m, 1, knots, 0, nullptr, 3, 0, &status);
    void *p = knots;
    ks_dal_mem(&p, static_cast<size_t>(count) * sizeof(double));
    if (skeleton && periodic) {
        // One span closed on itself: all control points alike.
        for (ks_cnode *nd = skeleton->node0; nd; nd = nd->next)
            if (nd->Pw)
                nd->Pw[0] = nd->Pw[1] = nd->Pw[2] = 0.0;
        skeleton->form = 2;
    }
    return skeleton;
}

// Fills the context from the arguments: 0, or -2 when a table cannot be
// built.
int set_up(Context &c)
{
    if (!ks_proj::spline_knots(c.bs, &c.in_knots) || !ks_proj::surface_knots(c.srf, 0, &c.u_knots) ||
        !ks_proj::surface_knots(c.srf, 1, &c.v_knots))
        return -2;
    for (int dir = 0; dir < 2; ++dir)
        c.periodic[dir] = (dir ? c.srf->formv : c.srf->formu) != 0;
    c.pole_lo[0] = ks_q_srf_sing(c.srf, 3);
    c.pole_hi[0] = ks_q_srf_sing(c.srf, 1);
    c.pole_lo[1] = ks_q_srf_sing(c.srf, 0);
    c.pole_hi[1] = ks_q_srf_sing(c.srf, 2);
    // Integer division: a surface with 4 spans of degree 3 in u gets 2 + 3 = 5, and beyond 10
    // spans only the degree remains. The entry point has already refused span counts below 1, so
    // the divisor is never zero.
    c.weight[0] = 10 / c.srf->nu + c.srf->mu;
    c.weight[1] = 10 / c.srf->nv + c.srf->mv;
    c.per_span = 10 / c.bs->n + c.bs->m;
    c.skeleton = make_skeleton(c);
    return c.skeleton ? 0 : -2;
}

// Sums the chords between surface points from a to b. b must be reachable from a; when both are
// the same sample the length is 0.
double polyline_length(const Sample *a, const Sample *b)
{
    double total = 0.0;
    for (const Sample *x = a; x != b; x = x->next) {
        const double d[3] = {x->next->S[0] - x->S[0], x->next->S[1] - x->S[1], x->next->S[2] - x->S[2]};
        total += std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    }
    return total;
}

// The next run from `from` on: consecutive valid samples, ending before the
// first invalid or jump-flagged one (which can only open a run).
bool next_run(Sample *from, Sample **first, Sample **last)
{
    Sample *x = from;
    while (x && !(x->flags & ks_proj::kValid))
        x = x->next;
    if (!x)
        return false;
    // Only successors are tested for kJump, so a flagged sample ends the run before it and then
    // opens its own.
    Sample *y = x;
    while (y->next && (y->next->flags & ks_proj::kValid) && !(y->next->flags & ks_proj::kJump))
        y = y->next;
    *first = x;
    *last = y;
    return true;
}

bool holds_jump(const Sample *a, const Sample *b)
{
    for (const Sample *x = a;; x = x->next) {
        if (x->flags & ks_proj::kJump)
            return true;
        if (x == b)
            return false;
    }
}

ks_proj_seg *append_segment(ks_proj_seg **head, ks_proj_seg **tail)
{
    auto *seg = static_cast<ks_proj_seg *>(ks_al_mem(sizeof(ks_proj_seg)));
    if (!seg)
        return nullptr;
    // Every field is set before linking, so the list can be freed at any moment, even if a later
    // run fails.
    seg->next = nullptr;
    seg->bs = nullptr;
    seg->dev = 0.0;
    seg->P[0] = seg->P[1] = seg->P[2] = 0.0;
    if (*tail)
        (*tail)->next = seg;
    else
        *head = seg;
    *tail = seg;
    return seg;
}

// Turns the runs of valid samples into segments: -2 on failure, else 0.
int make_segments(Context &c, ks_proj_seg **head)
{
    ks_proj_seg *tail = nullptr;
    Sample *from = c.first, *rf = nullptr, *rl = nullptr;
    // The budget is checked before a run starts. Point segments use no spans and do not count
    // against it.
    while (c.used < c.budget) {
        if (!next_run(from, &rf, &rl))
            return 0;
        // Moving on before the branches lets each continue go to the next run.
        from = rl->next;
        // This test precedes the jump test, so a short run opening at a jump still yields a point
        // and sets 4, not 1. For a lone sample the midpoint is the sample itself.
        if (rf == rl || polyline_length(rf, rl) < c.tol) {
            ks_proj_seg *seg = append_segment(head, &tail);
            if (!seg)
                return -2;
            for (int k = 0; k < 3; ++k)
                seg->P[k] = 0.5 * (rf->S[k] + rl->S[k]);
            c.flags |= 4;
            continue;
        }
        if (holds_jump(rf, rl)) {
            c.flags |= 1;
            continue;
        }
        c.run_first = rf;
        c.run_last = rl;
        const int r = ks_proj::fit_run(c);
        if (r != 0)
            return r;
        ks_proj_seg *seg = append_segment(head, &tail);
        if (!seg)
            return -2;
        // The segment takes over the fitted spline; c.work must then be nulled or free_context
        // would free it as well.
        seg->bs = c.work;
        seg->dev = c.run_dev;
        c.used += c.work->n;
        c.work = nullptr;
    }
    if (next_run(from, &rf, &rl))
        c.flags |= 2;
    return 0;
}

bool finite_vector(const double *V)
{
    return std::isfinite(V[0]) && std::isfinite(V[1]) && std::isfinite(V[2]);
}

} // namespace

extern "C" int ks_proj_bs_face(ks_ob *target, ks_spline *bs, const double *dir, int degree, int mode,
                               double tol, int budget, ks_proj_seg **segs, double *maxdev)
{
    // The outputs are cleared ahead of the checks, so a -1 return also leaves them null and zero.
    if (segs)
        *segs = nullptr;
    if (maxdev)
        *maxdev = 0.0;
    if (!target || !segs || !bs || bs->id != KS_SPLINE_ID || bs->dim != 3 || bs->n < 1 || mode < 0 ||
        mode > 2 || !std::isfinite(tol) || !(tol > 0.0))
        return -1;
    if (mode != 2 && (degree < 1 || degree > KS_BS_MAX_DEGREE))
        return -1;
    Context c;
    const ks_class_id id = *static_cast<const ks_class_id *>(target);
    if (id == KS_FACE_ID) {
        c.face = static_cast<ks_face *>(target);
        c.srf = c.face->srf;
    } else if (id == KS_SURFACE_ID) {
        c.srf = static_cast<ks_surface *>(target);
    } else {
        return -1;
    }
    if (!c.srf || c.srf->dim != 3 || c.srf->nu < 1 || c.srf->nv < 1)
        return -1;
    if (dir) {
        if (!finite_vector(dir))
            return -1;
        ks_V_basis_3d(dir, c.d, c.e1, c.e2);
        // An all-zero c.d after the call is taken to mean that dir was too short to normalise.
        if (c.d[0] == 0.0 && c.d[1] == 0.0 && c.d[2] == 0.0)
            return -1;
    } else {
        c.along_normals = 1;
    }
    c.bs = bs;
    c.mode = mode;
    c.degree = mode == 2 ? bs->m : degree;
    c.tol = tol;
    c.itol = std::fmin(tol, KS_tol_dist);
    // Mode 2 ignores the budget argument: an input of 12 spans gets 32.
    c.budget = mode == 2 ? static_cast<long long>(bs->n) + 20 : budget;

    ks_fit::AllocationWatch watch;
    ks_proj_seg *head = nullptr;
    int r = set_up(c);
    if (r == 0)
        r = ks_proj::sample_projection(c);
    if (r == 0)
        r = make_segments(c, &head);
    // A refused allocation turns an otherwise successful result into -2.
    if (r == 0 && watch.refused())
        r = -2;
    free_context(c);
    if (r != 0) {
        // Segments finished before the failure are discarded, so no partial list gets out.
        ks_delete_proj_seg_list(&head);
        return r;
    }
    double worst = 0.0;
    for (const ks_proj_seg *s = head; s; s = s->next)
        if (s->dev > worst)
            worst = s->dev;
    if (maxdev)
        *maxdev = worst;
    *segs = head;
    return c.flags;
}

extern "C" int ks_delete_proj_seg_list(ks_proj_seg **segs)
{
    if (!segs || !*segs)
        return 0;
    // A list handed back edited may have been closed into a ring: each
    // segment is freed once.
    const long long count = ks_topo::members_along(*segs, &ks_proj_seg::next);
    // The count bounds the walk instead of a null link, because in a ring the last link leads to a
    // segment already freed.
    ks_proj_seg *s = *segs;
    for (long long i = 0; i < count; ++i) {
        ks_proj_seg *next = s->next;
        if (s->bs)
            ks_db_bs(&s->bs);
        void *p = s;
        ks_dal_mem(&p, sizeof(ks_proj_seg));
        s = next;
    }
    *segs = nullptr;
    return 0;
}
