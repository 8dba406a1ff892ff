// Sampling the projection of a spline onto a surface: the knot tables, one
// sample's projection, the parameter distance and jump test of two samples,
// and the refinement of the sample list.
#include <cmath>
#include <cstddef>

#include "object/intersection/curve_intersection_records.h"
#include "curve_intersect/curve_surface/ray_surface_crossings.h"
#include "curve_intersect/curve_surface/surface_crossing_ring.h"
#include "least_squares/allocation_watch_internal.h"
#include "core/hooks.h"
#include "core/tolerance.h"
#include "object/parametric/parametric.h"
#include "query/surface_closest/surface_closest_point.h"
#include "topology/crossings/point_face_classification.h"
#include "topology/projection/spline_projection_internal.h"

namespace ks_proj {

namespace {

double dist3(const double *a, const double *b)
{
    const double x = a[0] - b[0], y = a[1] - b[1], z = a[2] - b[2];
    return std::sqrt(x * x + y * y + z * z);
}

bool finite3(const double *a) { return std::isfinite(a[0]) && std::isfinite(a[1]) && std::isfinite(a[2]); }

bool refused() { return ks_fit::allocation_refused(); }

// Room for count values in k (count >= 1); false when refused.
bool knot_room(Knots *k, long long count)
{
    free_knots(k);
    const long long bytes = count * static_cast<long long>(sizeof(double));
    k->v = static_cast<double *>(ks_al_mem(static_cast<size_t>(bytes)));
    if (!k->v)
        return false;
    k->bytes = bytes;
    k->count = 0;
    return true;
}

void add_distinct(Knots *k, double x)
{
    if (k->count == 0 || x > k->v[k->count - 1])
        k->v[k->count++] = x;
}

// The sample halfway in t between a and a->next, projected and linked
// after a; null when the input fails or memory is refused.
Sample *insert_middle(Context &c, Sample *a)
{
    Sample x = blank_sample(0.5 * (a->t + a->next->t));
    if (!project(c, x))
        return nullptr;
    return insert_sample(c, a, x);
}

bool valid(const Sample *x) { return x && (x->flags & kValid); }

// Whether t0 < t1 leave room for a sample strictly between them, more than
// the knot tolerance apart.
bool splittable(double t0, double t1)
{
    const double m = 0.5 * (t0 + t1);
    return std::fabs(t1 - t0) > KS_tol_knot && m != t0 && m != t1;
}

bool jumped(const Sample *x) { return x->flags & kJump; }

} // namespace

bool spline_knots(const ks_spline *bs, Knots *k)
{
    if (!bs || !bs->node0 || !bs->noden || bs->n < 1 || !knot_room(k, static_cast<long long>(bs->n) + 1))
        return false;
    const ks_cnode *nd = bs->node0;
    for (long long i = 0; i <= bs->n; ++i, nd = nd->next) {
        if (!nd || !nd->t || !std::isfinite(*nd->t))
            return false;
        add_distinct(k, *nd->t);
        if (nd == bs->noden)
            break;
    }
    return k->count >= 2;
}

bool surface_knots(const ks_surface *srf, int dir, Knots *k)
{
    const long long n = dir ? srf->nv : srf->nu;
    if (!srf->node0 || !srf->noden || n < 1 || !knot_room(k, n + 1))
        return false;
    const double *end = dir ? srf->noden->v : srf->noden->u;
    const ks_snode *nd = srf->node0;
    for (long long i = 0; i <= n; ++i, nd = dir ? nd->vnext : nd->unext) {
        const double *x = nd ? (dir ? nd->v : nd->u) : nullptr;
        if (!x || !end || !std::isfinite(*x))
            return false;
        add_distinct(k, *x);
        if (x == end || *x >= *end)
            break;
    }
    return k->count >= 2;
}

void free_knots(Knots *k)
{
    if (k->v) {
        void *p = k->v;
        ks_dal_mem(&p, static_cast<size_t>(k->bytes));
    }
    k->v = nullptr;
    k->count = 0;
    k->bytes = 0;
}

double span_index(const Knots &k, double x)
{
    const int last = k.count - 1;
    if (x <= k.v[0])
        return 0.0;
    if (x >= k.v[last])
        return last;
    int lo = 0, hi = last; // k.v[lo] <= x < k.v[hi]
    while (hi - lo > 1) {
        const int mid = lo + (hi - lo) / 2;
        if (k.v[mid] <= x)
            lo = mid;
        else
            hi = mid;
    }
    return lo + (x - k.v[lo]) / (k.v[hi] - k.v[lo]);
}

Sample blank_sample(double t)
{
    Sample x;
    x.next = x.prev = nullptr;
    x.flags = 0;
    x.t = t;
    x.P[0] = x.P[1] = x.P[2] = 999.0;
    x.u = x.v = 999.0;
    x.S[0] = x.S[1] = x.S[2] = 999.0;
    x.s = x.s2 = x.dev = x.w = 999.0;
    return x;
}

Sample *insert_sample(Context &c, Sample *after, const Sample &from)
{
    auto *x = static_cast<Sample *>(ks_al_mem(sizeof(Sample)));
    if (!x)
        return nullptr;
    *x = from;
    x->prev = after;
    x->next = after ? after->next : c.first;
    if (x->next)
        x->next->prev = x;
    else
        c.last = x;
    if (after)
        after->next = x;
    else
        c.first = x;
    return x;
}

bool project(Context &c, Sample &x)
{
    x.flags &= ~(kEvaluated | kAttempted | kValid);
    if (ks_eval1_0(x.t, c.bs, x.P) < 0 || !finite3(x.P))
        return false;
    x.flags |= kEvaluated | kAttempted;
    double uv[2], S[3];
    if (c.along_normals) {
        int err = 0;
        double N[3];
        if (ks_cls_pt_srf(c.srf, x.P, uv, &err) != 1 || ks_eval2_0normal(uv[0], uv[1], c.srf, 1, S, N) < 0)
            return true;
        // P must lie on the normal line through S.
        const double r[3] = {x.P[0] - S[0], x.P[1] - S[1], x.P[2] - S[2]};
        const double q[3] = {r[1] * N[2] - r[2] * N[1], r[2] * N[0] - r[0] * N[2], r[0] * N[1] - r[1] * N[0]};
        if (!(std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2]) < KS_tol_dist))
            return true;
    } else {
        ks_csxd_eps *ring = nullptr;
        ks_x_ray_srf_eps(x.P, c.d, c.srf, 1, c.itol, &c.tree, &c.line, &ring);
        const ks_csxd_eps *best = nullptr;
        double best_score = 0.0;
        if (ring) {
            const ks_csxd_eps *r = ring;
            do {
                const double score = dist3(x.P, r->S) + r->dist;
                if (std::isfinite(score) && (!best || score < best_score)) {
                    best = r;
                    best_score = score;
                }
                r = r->next;
            } while (r && r != ring);
        }
        if (best) {
            uv[0] = best->uv[0];
            uv[1] = best->uv[1];
        }
        ks_db_csxdl_eps(&ring);
        if (!best || ks_eval2_0(uv[0], uv[1], c.srf, S) < 0)
            return true;
    }
    if (!finite3(S) || !std::isfinite(uv[0]) || !std::isfinite(uv[1]))
        return true;
    x.u = uv[0];
    x.v = uv[1];
    for (int k = 0; k < 3; ++k)
        x.S[k] = S[k];
    int flag = 0;
    if (!c.face || ks_q_f_uv_act(c.face, uv[0], uv[1], &flag) != 0)
        x.flags |= kValid;
    return true;
}

namespace {

// The parameter distance of two projected samples, in weighted knot spans
// of the surface.
double param_distance(const Context &c, const Sample &a, const Sample &b)
{
    bool pole = false;
    double dist[2];
    for (int dir = 0; dir < 2; ++dir) {
        const Knots &k = dir ? c.v_knots : c.u_knots;
        const double n = k.count - 1;
        const double ia = span_index(k, dir ? a.v : a.u), ib = span_index(k, dir ? b.v : b.u);
        double d = std::fabs(ia - ib);
        // Across the seam of a closed direction the short way round counts.
        if (c.periodic[dir] && ((ia < 0.25 && ib > n - 0.25) || (ib < 0.25 && ia > n - 0.25)))
            d = n - d;
        if ((c.pole_lo[dir] && ia < 0.25 && ib < 0.25) || (c.pole_hi[dir] && ia > n - 0.25 && ib > n - 0.25))
            pole = true;
        dist[dir] = d * c.weight[dir];
    }
    return pole ? std::fmin(dist[0], dist[1]) : std::sqrt(dist[0] * dist[0] + dist[1] * dist[1]);
}

// Whether the sample's projection ray explains a jump there: it runs along
// the surface normal at S (the nearest hit changes sides where the ray
// passes through the surface's middle), or it grazes the surface, lying in
// the tangent plane at S as on a silhouette.
bool explains_jump(Context &c, const Sample &x)
{
    double N[3];
    if (ks_eval2_0normal(x.u, x.v, c.srf, 1, nullptr, N) < 0 || !finite3(N))
        return false;
    const double r[3] = {x.P[0] - x.S[0], x.P[1] - x.S[1], x.P[2] - x.S[2]};
    const double rn = r[0] * N[0] + r[1] * N[1] + r[2] * N[2];
    const double rr = r[0] * r[0] + r[1] * r[1] + r[2] * r[2];
    const double q[3] = {r[1] * N[2] - r[2] * N[1], r[2] * N[0] - r[0] * N[2], r[0] * N[1] - r[1] * N[0]};
    const double qq = q[0] * q[0] + q[1] * q[1] + q[2] * q[2];
    return qq <= 1e-5 * rr || rn * rn <= 1e-5 * rr;
}

} // namespace

int jump_test(Context &c, Sample &a, Sample &b)
{
    if (!(dist3(a.S, b.S) > 1000.0 * dist3(a.P, b.P)))
        return 0;
    a.flags |= kJump;
    b.flags |= kJump;
    if (c.along_normals)
        return 1;
    return explains_jump(c, a) || explains_jump(c, b) ? 1 : 2;
}

namespace {

// per_span + 1 samples over each knot span of the input, ends shared.
int initial_samples(Context &c)
{
    const Knots &K = c.in_knots;
    Sample *tail = nullptr;
    for (int i = 0; i + 1 < K.count; ++i)
        for (int j = i == 0 ? 0 : 1; j <= c.per_span; ++j) {
            const double t = j == c.per_span ? K.v[i + 1] : K.v[i] + (K.v[i + 1] - K.v[i]) * j / c.per_span;
            Sample x = blank_sample(t);
            if (!project(c, x) || !(tail = insert_sample(c, tail, x)))
                return -2;
        }
    return refused() ? -2 : 0;
}

// One more sample in the middle of every interval.
int middle_samples(Context &c)
{
    for (Sample *a = c.first; a && a->next;) {
        Sample *b = a->next;
        if (splittable(a->t, b->t) && !insert_middle(c, a))
            return -2;
        a = b;
    }
    return refused() ? -2 : 0;
}

// Valid neighbours lying more than one weighted span apart on the
// surface are split until they come close or meet at a jump.
int split_far_pairs(Context &c)
{
    for (Sample *a = c.first; a && a->next;) {
        Sample *b = a->next;
        if (!valid(a) || !valid(b) || jumped(a) || jumped(b) || !(param_distance(c, *a, *b) > 1.0)) {
            a = b;
            continue;
        }
        const int j = jump_test(c, *a, *b);
        if (j == 2)
            return -2;
        // A pair that cannot be split further in t is left as it is.
        if (j == 1 || !splittable(a->t, b->t)) {
            a = b;
            continue;
        }
        if (!insert_middle(c, a))
            return -2;
    }
    return refused() ? -2 : 0;
}

// Every pair of valid neighbours gets one sample in its middle.
int double_valid_pairs(Context &c)
{
    for (Sample *a = c.first; a && a->next;) {
        Sample *b = a->next;
        if (!valid(a) || !valid(b) || jumped(a) || jumped(b)) {
            a = b;
            continue;
        }
        const int j = jump_test(c, *a, *b);
        if (j == 2)
            return -2;
        if (j == 0 && splittable(a->t, b->t)) {
            Sample *m = insert_middle(c, a);
            if (!m)
                return -2;
            if (valid(m) && jump_test(c, *a, *m) == 2)
                return -2;
        }
        a = b;
    }
    return refused() ? -2 : 0;
}

// The change between the valid sample `in` and its invalid
// neighbour `out` is bisected in t down to the knot tolerance.
int bisect_edge(Context &c, Sample *in, const Sample *out)
{
    Sample end = *in; // the valid end so far
    double t_out = out->t;
    bool moved = false;
    while (splittable(end.t, t_out)) {
        Sample m = blank_sample(0.5 * (end.t + t_out));
        if (!project(c, m))
            return -2;
        if (!valid(&m)) {
            t_out = m.t;
            continue;
        }
        Sample &prev = moved ? end : *in;
        const int j = jump_test(c, prev, m);
        if (j == 2)
            return -2;
        if (j == 1)
            break;
        end = m;
        moved = true;
    }
    if (moved && std::fabs(end.t - in->t) >= KS_tol_knot) {
        end.flags |= kRunEnd;
        Sample *x = insert_sample(c, in->t < t_out ? in : in->prev, end);
        if (!x)
            return -2;
    } else {
        in->flags |= kRunEnd | (end.flags & kJump);
    }
    return 0;
}

int bisect_edges(Context &c)
{
    for (Sample *a = c.first; a && a->next;) {
        Sample *b = a->next;
        if (valid(a) != valid(b)) {
            const int r = valid(a) ? bisect_edge(c, a, b) : bisect_edge(c, b, a);
            if (r != 0)
                return r;
        }
        a = b;
    }
    return refused() ? -2 : 0;
}

} // namespace

int sample_projection(Context &c)
{
    int r = initial_samples(c);
    if (r == 0)
        r = middle_samples(c);
    if (r == 0)
        r = split_far_pairs(c);
    if (r == 0)
        r = double_valid_pairs(c);
    if (r == 0)
        r = bisect_edges(c);
    return r;
}

} // namespace ks_proj
