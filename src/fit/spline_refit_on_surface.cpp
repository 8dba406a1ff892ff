/*
 * Refits a stretch of a spline curve, taken as it is or mapped through a surface, by a new spline
 * of given degree. The entry function trims the curve, cuts it where its tangent turns, lets one
 * Piece fit each smooth stretch and joins the results. A Piece holds a ring of samples and a ring
 * of groups, and each group becomes one knot span. Chord lengths give the first parameters and the
 * weights, fit builds the spline, project moves the sample parameters, deviations grades the
 * groups, and those grades decide where the next span boundaries go.
 */
#include "fit/spline_refit_on_surface.h"

#include <cmath>
#include <cstring>

#include "curve/editing/curve_edit.h"
#include "curve/editing/curve_merge.h"
#include "curve/records/curve_records.h"
#include "curve_intersect/curve_curve/crossing_ring.h"
#include "curve_intersect/curve_curve/curve_crossings.h"
#include "least_squares/least_squares.h"
#include "least_squares/least_squares_conditions.h"
#include "least_squares/least_squares_geometric_conditions.h"
#include "numerics/sorting.h"
#include "core/hooks.h"
#include "object/model/temp_pools.h"
#include "core/tolerance.h"
#include "core/tolerance_predicates.h"
#include "object/curve/curve_record.h"
#include "object/model/generic.h"
#include "object/parametric/curve_domain_internal.h"
#include "object/parametric/parametric.h"
#include "object/surface/surface_record.h"
#include "eval/compact/compact_eval.h"

// The sample nodes, span groups and the break list are short-lived work
// records of one call; they come from the C heap so that a long refit does
// not churn the host's allocator.  Every request is checked.

namespace {

ks_class_id class_of(const ks_ob *ob) { return *static_cast<const ks_class_id *>(ob); }

// Breaks closer together than this in curve parameter count as one.
const double kBreakSpacing = 1e-10;
// Bound on the sine of the angle between left and right tangent where the curve still counts as
// smooth.
const double kG1Sine = 1e-5;
const double kKnotLineTol = 0.001;
const double kFlatness = 0.01;
const double kDenseChord2 = 0.01; // squared densification chord
const int kFlatDepth = 30;
const int kFixedBreaks = 100;

// A sample of the target, linked in a ring in order of rising t. The ring is not periodic: head is
// the start, head->prev the end, and the step from the end back to head carries no chord.
struct Node {
    Node *next, *prev;
    double t;
    double P[3];
    double T[3];
    // Distance to the previous node, or the sum of several such distances once thin has dropped
    // nodes in between.
    double chord;
    double cum;
    // Parameter on the fitted spline matched to this sample; it starts as the chord sum and is
    // then moved by project.
    double s;
    double w;
    double dev;
};

// A run of samples that becomes one knot span. Neighbouring groups share a node, the last of one
// being the first of the next, so moving a boundary means changing both.
struct Group {
    Group *next, *prev;
    Node *first, *last;
    double dev;
};

// Gives a node or group record back to the memory hooks it came from.
template <class T> void release(T *p)
{
    void *m = p;
    ks_dal_mem(&m, sizeof(T));
}

// A degree-1 scalar map from accumulated error measure to chord fraction.
struct Monitor {
    // F and V share one allocation: V points at its second half, and the block is freed through F.
    double *F = nullptr; // n + 1 knots
    double *V = nullptr; // n + 1 values
    int n = 0;
};

void free_monitor(Monitor &M)
{
    // The size given back is worked out from n, so n may be cleared only afterwards.
    if (M.F)
        ks_dal_dbl(&M.F, 2 * (M.n + 1));
    M.F = M.V = nullptr;
    M.n = 0;
}

bool copy_monitor(const Monitor &from, Monitor &to)
{
    // The new block is obtained first, so a refusal leaves the target monitor as it was.
    double *F = ks_al_dbl(2 * (from.n + 1));
    if (!F)
        return false;
    std::memcpy(F, from.F, sizeof(double) * 2 * (from.n + 1));
    free_monitor(to);
    to.F = F;
    to.V = F + from.n + 1;
    to.n = from.n;
    return true;
}

double monitor_end(const Monitor &M) { return M.n > 0 ? M.F[M.n] : 0.0; }

// Linear interpolation, held at the first and last value outside the knots. With F = 0, 2, 3 and V
// = 0, 0.5, 1, an x of 1 lies half way through the first step and gives 0.25.
double monitor_at(const Monitor &M, double x)
{
    if (M.n <= 0)
        return 0.0;
    if (x <= M.F[0])
        return M.V[0];
    for (int i = 1; i <= M.n; ++i) {
        if (x <= M.F[i]) {
            const double w = M.F[i] - M.F[i - 1];
            if (w <= 0.0)
                return M.V[i];
            const double e = (x - M.F[i - 1]) / w;
            return (1.0 - e) * M.V[i - 1] + e * M.V[i];
        }
    }
    return M.V[M.n];
}

double dist3(const double *A, const double *B)
{
    const double d0 = A[0] - B[0], d1 = A[1] - B[1], d2 = A[2] - B[2];
    return std::sqrt(d0 * d0 + d1 * d1 + d2 * d2);
}

double len3(const double *A) { return std::sqrt(A[0] * A[0] + A[1] * A[1] + A[2] * A[2]); }

double dot3(const double *A, const double *B) { return A[0] * B[0] + A[1] * B[1] + A[2] * B[2]; }

void cross3(const double *A, const double *B, double *C)
{
    C[0] = A[1] * B[2] - A[2] * B[1];
    C[1] = A[2] * B[0] - A[0] * B[2];
    C[2] = A[0] * B[1] - A[1] * B[0];
}

bool finite3(const double *A) { return std::isfinite(A[0]) && std::isfinite(A[1]) && std::isfinite(A[2]); }

// Quadrant of the surface to evaluate in for a curve moving along (du, dv):
// the one it goes into (side >= 0) or comes from (side < 0).
int quadrant_of(double du, double dv, int side)
{
    // A zero component counts as falling. Motion along (1, -1) goes into quadrant 4 and so comes
    // from the opposite one, quadrant 2.
    int into;
    if (du > 0.0)
        into = dv > 0.0 ? 1 : 4;
    else
        into = dv > 0.0 ? 2 : 3;
    if (side >= 0)
        return into;
    static const int from[5] = {0, 3, 0, 1, 2}; // 1->3, 2->4, 3->1, 4->2
    return into == 2 ? 4 : (into == 4 ? 2 : from[into]);
}

// The target curve: c alone, or c mapped through srf.
struct Target {
    ks_ob *srf;
    ks_ob *c;
};

// Point and (unnormalised) 3-D tangent through the surface from one side;
// quadrant_eval picks the one-sided surface quadrant, else quadrant 1.
bool eval_on_surface(const Target &tg, double t, int side, bool quadrant_eval, double *P, double *D)
{
    // There is room for a third curve coordinate, which the entry function allows; only the first
    // two serve as u and v.
    double uv[4] = {0, 0, 0, 0}, duv[4] = {0, 0, 0, 0};
    const int rc = side >= 0 ? ks_eval1_1(t, tg.c, uv, duv) : ks_evalb1_1(t, tg.c, uv, duv);
    if (rc < 0 || !std::isfinite(uv[0]) || !std::isfinite(uv[1]))
        return false;
    double S[3], Su[3], Sv[3];
    int r2;
    if (quadrant_eval) {
        double *o[3] = {S, Su, Sv};
        r2 = ks_eval2_n(uv[0], uv[1], tg.srf, quadrant_of(duv[0], duv[1], side), 1, o);
    } else {
        r2 = ks_eval2_1(uv[0], uv[1], tg.srf, S, Su, Sv);
    }
    if (r2 < 0)
        return false;
    for (int i = 0; i < 3; ++i) {
        P[i] = S[i];
        // Chain rule: a parameter-plane tangent of (2, 1) gives 2 Su + Sv.
        D[i] = duv[0] * Su[i] + duv[1] * Sv[i];
    }
    return finite3(P) && finite3(D);
}

// Tangent continuity through the surface at t.
bool g1_on_surface(const Target &tg, double t)
{
    double P[3], L[3], R[3], X[3];
    if (!eval_on_surface(tg, t, -1, true, P, L) || !eval_on_surface(tg, t, 1, true, P, R))
        return false;
    cross3(L, R, X);
    // The dot product rules out a cusp, whose opposed tangents would pass the sine test. It also
    // fails when either tangent is zero, so such a point counts as a break.
    return dot3(L, R) > 0.0 && len3(X) < len3(L) * len3(R) * kG1Sine;
}

// Point and unit tangent of the target.  side 0: interior node (right-hand,
// surface quadrant 1); 1 right-hand and -1 left-hand one-sided ends.
bool eval_target(const Target &tg, double t, int side, double *P, double *T)
{
    if (tg.srf) {
        double D[3];
        if (!eval_on_surface(tg, t, side >= 0 ? 1 : -1, side != 0, P, D))
            return false;
        const double l = len3(D);
        for (int i = 0; i < 3; ++i)
            T[i] = l > 0.0 ? D[i] / l : 0.0;
        return true;
    }
    if (ks_eval1_0tk(t, tg.c, side >= 0 ? 1 : -1, P, T, nullptr) < 0) {
        // Where the curve stands still there is no tangent; only the end
        // tangents are used as conditions, and a zero one adds none.
        const int rc = side >= 0 ? ks_eval1_0(t, tg.c, P) : ks_evalb1_0(t, tg.c, P);
        if (rc < 0)
            return false;
        T[0] = T[1] = T[2] = 0.0;
    }
    return finite3(P) && finite3(T);
}

// ------------------------------------------------------------------ piece

struct Piece {
    Target tg;
    double t0 = 0, t1 = 0;
    int m = 3;
    // Sampling density: sample starts with a - 1 intervals, and bisect(a) aims at chords of at
    // most 1 / (a + 1) of a group's length.
    int a = 8;
    double tol = 0;
    double scale2 = 1; // squared size of the piece, for the flatness floor
    Node *head = nullptr;
    Group *g0 = nullptr;
    ks_spline *bs = nullptr;
    bool failed = false; // a refused allocation or a failed evaluation
    double best_dev = HUGE_VAL;

    // The piece owns its nodes, groups and spline. A spline that is to outlive it must be taken
    // out of bs, and bs set to null, first.
    ~Piece()
    {
        free_groups();
        if (head) {
            Node *n = head->next;
            while (n != head) {
                Node *x = n->next;
                release(n);
                n = x;
            }
            release(head);
        }
        if (bs)
            ks_db_bs(&bs);
    }

    void free_groups()
    {
        if (!g0)
            return;
        Group *g = g0->next;
        while (g != g0) {
            Group *x = g->next;
            release(g);
            g = x;
        }
        release(g0);
        g0 = nullptr;
    }

    Node *tail() const { return head->prev; }

    int group_count() const
    {
        int n = 0;
        const Group *g = g0;
        do {
            ++n;
            g = g->next;
        } while (g != g0);
        return n;
    }

    // Returns a node linked to itself, with cum, s and dev at -1 until they are computed. A failed
    // evaluation gives the node back and sets failed, so callers need only pass the null on.
    Node *new_node(double t, int side)
    {
        Node *q = static_cast<Node *>(ks_al_mem(sizeof(Node)));
        if (!q) {
            failed = true;
            return nullptr;
        }
        q->next = q->prev = q;
        q->t = t;
        q->chord = 0.0;
        q->cum = -1.0;
        q->s = -1.0;
        q->w = 1.0;
        q->dev = -1.0;
        if (!eval_target(tg, t, side, q->P, q->T)) {
            release(q);
            failed = true;
            return nullptr;
        }
        return q;
    }

    // A new node at t linked after p, with its chord and its successor's.
    Node *insert_after(Node *p, double t, int side = 0)
    {
        Node *q = new_node(t, side);
        if (!q)
            return nullptr;
        q->prev = p;
        q->next = p->next;
        p->next->prev = q;
        p->next = q;
        q->chord = dist3(q->P, p->P);
        Node *n = q->next;
        // The successor's chord is renewed except where the ring closes: after an append at the
        // end the successor is head, whose t is smaller and whose chord must stay 0.
        if (n != p && n->t > q->t)
            n->chord = dist3(n->P, q->P);
        return q;
    }

    // Leaves the neighbours' chords alone; thin adds the lost chord to the surviving node before
    // it calls this.
    void remove(Node *r)
    {
        r->prev->next = r->next;
        r->next->prev = r->prev;
        release(r);
    }

    Group *new_group(Node *first, Node *last)
    {
        Group *g = static_cast<Group *>(ks_al_mem(sizeof(Group)));
        if (!g) {
            failed = true;
            return nullptr;
        }
        g->first = first;
        g->last = last;
        g->dev = -1.0;
        if (!g0) {
            g->next = g->prev = g;
            g0 = g;
        } else {
            g->next = g0;
            g->prev = g0->prev;
            g0->prev->next = g;
            g0->prev = g;
        }
        return g;
    }

    // Renews the running chord sums. It must run after nodes were inserted and before weights or
    // s_from_cum reads the sums.
    void bookkeeping()
    {
        head->cum = 0.0;
        for (Node *n = head->next; n != head; n = n->next)
            n->cum = n->prev->cum + n->chord;
    }

    // Resets the spline parameters to chord length and so discards what project found.
    void s_from_cum()
    {
        Node *n = head;
        do {
            n->s = n->cum;
            n = n->next;
        } while (n != head);
    }

    double total() const { return tail()->cum; }

    // Every group needs at least one sample interval.
    int max_groups() const
    {
        long n = 0;
        for (const Node *q = head->next; q != head && n < 1000000; q = q->next)
            ++n;
        return int(n < 1 ? 1 : n);
    }

    bool sample();
    bool bisect(int count);
    void thin(int count);
    void weights();
    void drop_empty_groups();
    bool fit();
    void project(bool relaxed);
    double deviations();
    bool split_merge();
    bool build_monitor(Monitor &M);
    bool redistribute(const Monitor &M1, const Monitor *M2, int k);
    bool equidistribute(Monitor &W);
    bool search();
    int run();
};

// Builds the sample ring in four steps: even spacing, flatness subdivision, a limit on long
// chords, and padding to whole groups of k intervals. For degree 3, a is 8, so it starts from 7
// intervals.
bool Piece::sample()
{
    const int k = a - 1;
    head = new_node(t0, 1);
    if (!head)
        return false;
    Node *p = head;
    for (int i = 1; i < k; ++i) {
        p = insert_after(p, t0 + (t1 - t0) * i / k);
        if (!p)
            return false;
    }
    if (!insert_after(p, t1, -1))
        return false;

    // The size of the piece bounds the chords that still count as flat.
    double lo[3], hi[3];
    for (int i = 0; i < 3; ++i)
        lo[i] = hi[i] = head->P[i];
    for (Node *n = head->next; n != head; n = n->next)
        for (int i = 0; i < 3; ++i) {
            lo[i] = std::fmin(lo[i], n->P[i]);
            hi[i] = std::fmax(hi[i], n->P[i]);
        }
    double sc = 0.0;
    // This is the largest absolute coordinate, not the extent, because the rounding error of a
    // point grows with its distance from the origin.
    for (int i = 0; i < 3; ++i)
        sc = std::fmax(sc, std::fmax(std::fabs(lo[i]), std::fabs(hi[i])));
    scale2 = std::fmax(sc * sc, 1.0);

    // Flatness subdivision, each interval at most kFlatDepth levels deep.
    Node *r = head;
    int depth = 0;
    while (r != tail()) {
        // An interval that is not flat is retried from r to its midpoint, so left parts are
        // settled first. Once one is accepted, r jumps to its end and the depth starts afresh; the
        // midpoint stays in the ring in either case.
        Node *n = r->next;
        for (;;) {
            Node *q = insert_after(r, 0.5 * (r->t + n->t));
            if (!q)
                return false;
            double A[3], B[3], X[3];
            for (int i = 0; i < 3; ++i) {
                A[i] = n->P[i] - r->P[i];
                B[i] = q->P[i] - r->P[i];
            }
            cross3(A, B, X);
            const double c2 = dot3(A, A);
            // The cross product equals the chord times the height of the midpoint over it, so the
            // second test asks for a height below 1% of the chord: chord 2 and height 0.015 give
            // 0.03 < 0.04 and pass. The first test stops at chords lost in rounding, the last at
            // curves that do not flatten.
            const bool flat =
                c2 < KS_tol_mach * scale2 || len3(X) < kFlatness * c2 || depth >= kFlatDepth;
            if (flat) {
                r = n;
                depth = 0;
                break;
            }
            n = q;
            ++depth;
        }
    }

    // Densification of long chords.
    for (Node *q = head; q != tail(); q = q->next) {
        // Only the interval directly after q is halved here, up to five times. The nodes this puts
        // in are visited by the outer loop in their turn.
        for (int i = 0; i < 5 && !ks_q_dist2(q->P, q->next->P, kDenseChord2, 3); ++i)
            if (!insert_after(q, 0.5 * (q->t + q->next->t)))
                return false;
    }

    // Make the interval count a multiple of k.
    long N = 0;
    for (Node *q = head->next; q != head; q = q->next)
        ++N;
    // With k = 7 and N = 16 the remainder is 2, so 5 more nodes make 21 intervals, or 3 groups.
    // Each new node halves the parameter interval with the longest chord at that moment.
    for (long extra = (k - N % k) % k; extra > 0; --extra) {
        Node *best = head->next;
        for (Node *q = head->next; q != head; q = q->next)
            if (q->chord > best->chord)
                best = q;
        if (!insert_after(best->prev, 0.5 * (best->prev->t + best->t)))
            return false;
        ++N;
    }

    Node *f = head;
    for (long g = 0; g < N / k; ++g) {
        Node *l = f;
        for (int i = 0; i < k; ++i)
            l = l->next;
        if (!new_group(f, l))
            return false;
        f = l;
    }
    return true;
}

// Halves intervals until no chord exceeds 1 / (count + 1) of its group's length; for length 18 and
// count 8 the bound is 2. The sums in cum must be valid at the group boundaries on entry. Two new
// chords can add up to more than the one they replace, so bookkeeping has to follow.
bool Piece::bisect(int count)
{
    const double span = t1 - t0;
    Group *g = g0;
    do {
        const double h = (g->last->cum - g->first->cum) / (count + 1);
        Node *n = g->first->next;
        for (;;) {
            Node *p = n->prev;
            // The parameter test ends the halving where the curve covers a long distance over
            // almost no parameter; without it such a chord could be halved endlessly.
            if (n->chord > h && n->t - p->t > KS_tol_knot * span) {
                Node *q = insert_after(p, 0.5 * (p->t + n->t));
                if (!q)
                    return false;
                // insert_after leaves s and cum at -1, so both are interpolated here to keep them
                // in order along the ring.
                q->s = 0.5 * (p->s + n->s);
                q->cum = 0.5 * (p->cum + n->cum);
                n = q;
                continue;
            }
            if (n == g->last)
                break;
            n = n->next;
        }
        g = g->next;
    } while (g != g0);
    return true;
}

// Drops interior nodes whose two neighbouring chords together are shorter than 1 / (count + 1) of
// the group, in a forward and then a backward pass. Group boundaries stay. Chords are added up,
// not measured again, so cum remains true for the nodes that are left.
void Piece::thin(int count)
{
    Group *g = g0;
    do {
        const double h = (g->last->cum - g->first->cum) / (count + 1);
        Node *r = g->first->next;
        while (r != g->last && r != g->first) {
            Node *nx = r->next;
            if (r->chord + nx->chord < h) {
                nx->chord += r->chord;
                remove(r);
                if (nx == g->last)
                    break;
                r = nx->next;
            } else {
                r = nx;
            }
        }
        r = g->last;
        while (r != g->first) {
            Node *b = r->prev;
            if (b == g->first)
                break;
            if (r->chord + b->chord < h) {
                r->chord += b->chord;
                Node *c = b->prev;
                remove(b);
                r = c;
            } else {
                r = b;
            }
        }
        g = g->next;
    } while (g != g0);
}

// Weights a sample by its share of the group's length, so densely sampled stretches do not
// outweigh sparse ones. Chords 1, 1, 2 give weights 0.25, 0.5, 0.75 and 0.5. A boundary node
// collects from both its groups, which is why the last node is assigned and the first one added
// to: the assignment clears the old weight before the next group adds its part.
void Piece::weights()
{
    head->w = 0.0;
    Group *g = g0;
    do {
        if (g->first->next != g->last) {
            const double L = g->last->cum - g->first->cum;
            if (L > 0.0) {
                for (Node *n = g->first->next; n != g->last; n = n->next)
                    n->w = (n->next->chord + n->chord) / L;
                g->first->w += g->first->next->chord / L;
                g->last->w = g->last->chord / L;
            }
        }
        g = g->next;
    } while (g != g0);
}

// Groups of no length would give coincident knots: they are merged into a
// neighbour before a fit.
void Piece::drop_empty_groups()
{
    const double floor = KS_tol_knot * std::fmax(std::fabs(tail()->s - head->s), 1e-300);
    Group *g = g0->next;
    while (g != g0 && g0->next != g0) {
        Group *nx = g->next;
        if (g->last->s - g->first->s <= floor) {
            g->prev->last = g->last;
            g->prev->next = nx;
            nx->prev = g->prev;
            release(g);
        }
        g = nx;
    }
    // g0 has no predecessor in curve order, so it is merged into its successor, which takes over
    // the head node and becomes g0.
    if (g0->next != g0 && g0->last->s - g0->first->s <= floor) {
        Group *nx = g0->next;
        nx->first = g0->first;
        nx->prev = g0->prev;
        g0->prev->next = nx;
        release(g0);
        g0 = nx;
    }
}

// One constrained least-squares fit of a new spline over the groups.  The
// working spline is replaced only when the solve succeeds; false only for
// memory that ran out (or a first fit that could not be solved).
bool Piece::fit()
{
    // Knots must rise: projected boundaries that crossed fall back to the
    // chord-length parametrisation.
    bool rising = true;
    {
        Group *g = g0;
        do {
            if (!(g->last->s > g->first->s))
                rising = false;
            g = g->next;
        } while (g != g0);
    }
    if (!rising)
        s_from_cum();
    drop_empty_groups();

    const int n = group_count();
    ks_spline *nb = ks_bld_bs_kn(3, nullptr, nullptr, 0, m, n, 0, 0, 1);
    if (!nb) {
        failed = true;
        return false;
    }
    {
        // The n spans need n + 1 knots: the start of each group and then the parameter of the last
        // sample.
        ks_cnode *c = nb->node0;
        Group *g = g0;
        for (int i = 0; i < n; ++i, g = g->next, c = c->next)
            *c->t = g->first->s;
        *c->t = tail()->s;
    }
    Node *f = head, *l = tail();
    const double scl = (len3(f->P) + 1.0 + len3(l->P)) * 1e-13;
    double dT[3];
    for (int i = 0; i < 3; ++i)
        dT[i] = f->T[i] - l->T[i];
    // A loop counts as closed only if its end tangents agree as well. One with a corner at the
    // joint is fitted like an open curve, with its ends held.
    const bool closed = dist3(f->P, l->P) < scl && len3(dT) < 1e-8;

    const int ncp = n + m;
    // Degree m over n spans takes n + m control points: degree 3 over 4 spans has 7, and indices 0
    // and 6 receive the end samples of an open curve.
    ks_cnode *last_cp = nb->node0;
    for (int i = 1; i < ncp; ++i)
        last_cp = last_cp->next;
    for (ks_cnode *c = nb->node0; c; c = c->next)
        if (c->Pw)
            for (int i = 0; i < 3; ++i)
                c->Pw[i] = 0.0;

    int err = 0;
    ks_mvls *sys = nullptr;
    if (!closed) {
        std::memcpy(nb->node0->Pw, f->P, sizeof f->P);
        std::memcpy(last_cp->Pw, l->P, sizeof l->P);
    }
    sys = ks_mvls_ob(reinterpret_cast<ks_ob *>(nb), 0, &err);
    if (!sys) {
        ks_db_bs(&nb);
        failed = true;
        return false;
    }
    if (!closed) {
        int mx0 = 0, mx1 = ncp - 1;
        ks_mvls_con_mx(sys, 0, &mx0, &err);
        ks_mvls_con_mx(sys, 0, &mx1, &err);
    } else {
        ks_mvls_eq_wrap_bnd(sys, 0, 0, 1, &err);
    }
    err = 0;
    ks_mvls_fix(sys, &err);
    if (err) {
        ks_mvls_db(&sys, &err);
        ks_db_bs(&nb);
        failed = true;
        return false;
    }
    const int d1 = 1, d1b = -1, d0 = 0;
    ks_mvls_parallel_h(sys, 0, &f->s, &d1, f->T, &err);
    ks_mvls_parallel_h(sys, 0, &l->s, &d1b, l->T, &err);
    // Only interior samples enter as weighted points; the two end nodes are dealt with by separate
    // conditions.
    for (Node *q = f->next; q != l; q = q->next)
        ks_mvls_at_pt_s(sys, q->P, 0, &q->s, q->w, &err);
    // For a closed curve the joint is tied to a plane through the mean end point M, at right
    // angles to the mean tangent D: D times the point must equal D times M. The joint may shift
    // sideways with the fit but not slide along the curve.
    if (closed) {
        double M[3], D[3];
        for (int i = 0; i < 3; ++i) {
            M[i] = 0.5 * (f->P[i] + l->P[i]);
            D[i] = 0.5 * (f->T[i] + l->T[i]);
        }
        ks_mvls_peq_V_dot_D(sys, 1.0, D, 0, &f->s, &d0, &err);
        ks_mvls_peq_c0(sys, dot3(D, M));
        ks_mvls_submit_hc(sys, &err);
    }
    // Cleared here, as before ks_mvls_fix, so that the test after the call speaks for that call
    // alone.
    err = 0;
    ks_mvls_solve(sys, &err);
    int e2 = 0;
    ks_mvls_db(&sys, &e2);
    if (err) {
        // The solver's failure keeps the last fit; without one there is
        // nothing to deliver.
        ks_db_bs(&nb);
        if (!bs) {
            failed = true;
            return false;
        }
        return true;
    }
    if (bs)
        ks_db_bs(&bs);
    bs = nb;
    return true;
}

// Moves the parameter of each interior sample towards the nearest point of the spline by Newton
// steps. The end samples keep theirs, because these become the first and last knots of the next
// fit. The relaxed form goes only half way: from 2.0 with a result of 2.4 it stores 2.2.
void Piece::project(bool relaxed)
{
    const double ds = *bs->node0->t, de = *bs->noden->t;
    const double small = 1e-8 * (std::fabs(ds) + std::fabs(de));
    ks_ob *ob = reinterpret_cast<ks_ob *>(bs);
    for (Node *q = head->next; q != tail(); q = q->next) {
        const double start = q->s;
        double s = std::fmin(std::fmax(start, ds), de);
        double prev = 0.0;
        for (int it = 0; it < 21; ++it) {
            double Q[3], Q1[3], Q2[3];
            if (ks_eval1_2(s, ob, Q, Q1, Q2) < 0)
                break;
            double E[3];
            for (int i = 0; i < 3; ++i)
                E[i] = Q[i] - q->P[i];
            const double e = dot3(Q1, E), d = dot3(Q1, Q1), g = dot3(Q2, E);
            if (!(d > 0.0))
                break;
            // The Newton denominator is g + d. Once g falls to -d / 2 or lower, it is held at d /
            // 2, which keeps the step bounded and its sign that of e: d = 4 and g = -3 give 2e / 4
            // instead of e / 1.
            double step = (g < 0.0 && std::fabs(g) >= 0.5 * d) ? 2.0 * e / d : e / (g + d);
            // Step times speed, roughly the distance moved along the spline, may not exceed the
            // present distance to the sample times the square root of 2.
            const double lim2 = 2.0 * dot3(E, E);
            if (step * step * d > lim2)
                step = std::copysign(std::sqrt(lim2 / d), e);
            // A change of sign means the last step went too far; halving damps the swing.
            if (it > 0 && step * prev < 0.0)
                step *= 0.5;
            if (!std::isfinite(step))
                break;
            s = std::fmin(std::fmax(s - step, ds), de);
            prev = step;
            if (it > 0 && std::fabs(step) < small)
                break;
        }
        q->s = relaxed ? start + 0.5 * (s - start) : s;
    }
}

// Grades the current fit and returns the worst distance. Distances are taken at the matched
// parameter s, so project should have run before. A shared boundary node counts for both its
// groups, and a failed evaluation counts as infinite, so such a fit cannot pass.
double Piece::deviations()
{
    ks_ob *ob = reinterpret_cast<ks_ob *>(bs);
    double worst = 0.0;
    Group *g = g0;
    do {
        g->dev = 0.0;
        for (Node *q = g->first;; q = q->next) {
            double Q[3];
            q->dev = ks_eval1_0(q->s, ob, Q) < 0 ? HUGE_VAL : dist3(Q, q->P);
            g->dev = std::fmax(g->dev, q->dev);
            if (q == g->last)
                break;
        }
        worst = std::fmax(worst, g->dev);
        g = g->next;
    } while (g != g0);
    return worst;
}

bool Piece::build_monitor(Monitor &M)
{
    const int n = group_count();
    double *F = ks_al_dbl(2 * (n + 1));
    if (!F) {
        failed = true;
        return false;
    }
    double *V = F + n + 1;
    F[0] = V[0] = 0.0;
    const double tot = total();
    Group *g = g0;
    for (int i = 1; i <= n; ++i, g = g->next) {
        const double d = g->dev > 0.0 ? g->dev : 0.0;
        // The step is the m-th root of the deviation over tol, an estimate of the spans the group
        // needs. For degree 3, deviations of 8 tol and 1 tol give steps 2 and 1, so F runs 0, 2, 3
        // and its end value 3 estimates the total span count. The deviations must be current.
        F[i] = F[i - 1] + std::pow(d / tol, 1.0 / m);
        V[i] = tot > 0.0 ? g->last->cum / tot : double(i) / n;
    }
    free_monitor(M);
    M.F = F;
    M.V = V;
    M.n = n;
    return true;
}

// Rebuilds the groups so that each takes an equal share of the error measure. With F = 0, 2, 3, V
// = 0, 0.5, 1 and k = 3, the boundaries fall at measures 1 and 2, that is at 0.25 and 0.5 of the
// length, which splits the poor first group. Given M2 as well, the two positions are averaged.
bool Piece::redistribute(const Monitor &M1, const Monitor *M2, int k)
{
    if (k < 1)
        k = 1;
    // Keep the first group, drop the others.
    Group *g = g0->next;
    while (g != g0) {
        Group *x = g->next;
        release(g);
        g = x;
    }
    g0->next = g0->prev = g0;
    Node *start = head, *end = tail();
    const double tot = total();
    const double F1 = monitor_end(M1), F2 = M2 ? monitor_end(*M2) : 0.0;
    Group *cur = g0;
    cur->first = start;
    cur->dev = -1.0;
    Node *walk = start;
    for (int i = 1; i < k; ++i) {
        double frac;
        // Without measured error there is nothing to balance, so the boundaries are spaced evenly
        // by length.
        if (F1 <= 0.0 || (M2 && F2 <= 0.0))
            frac = double(i) / k;
        else if (M2)
            frac = 0.5 * (monitor_at(M1, i * F1 / k) + monitor_at(*M2, i * F2 / k));
        else
            frac = monitor_at(M1, i * F1 / k);
        const double target = tot * frac;
        Node *q = walk->next;
        while (q != end && q->cum < target)
            q = q->next;
        Node *p = q->prev;
        const double den = q->cum - p->cum;
        const double e = den > 0.0 ? (target - p->cum) / den : 1.0;
        Node *b;
        // A target within 5% of either end of an interval takes the node already there, which
        // avoids tiny intervals.
        if (e < 0.05) {
            b = p;
        } else if (e > 0.95) {
            b = q;
        } else {
            b = insert_after(p, (1.0 - e) * p->t + e * q->t);
            if (!b)
                return false;
            b->cum = (1.0 - e) * p->cum + e * q->cum;
            b->s = (1.0 - e) * p->s + e * q->s;
        }
        if (b == start || b == end)
            continue; // no room for a further group here
        // A boundary may not move backwards past the previous one.
        bool after = false;
        for (Node *x = start->next; x != end; x = x->next)
            if (x == b) {
                after = true;
                break;
            }
        // Skipped boundaries can leave fewer than k groups, so search reads the count from the
        // fitted spline, not from its request.
        if (!after)
            continue;
        cur->last = b;
        cur = new_group(b, end);
        if (!cur)
            return false;
        start = walk = b;
    }
    cur->last = end;
    return true;
}

// Adjusts groups locally by splitting poor ones and merging good ones, with a new fit after each
// round that changed something. Deviations must be current on entry and are renewed at the end of
// each such round.
bool Piece::split_merge()
{
    // A merged pair is about twice as long, and build_monitor takes deviation to grow with the
    // m-th power of length. For degree 3 the merge limit is therefore tol / 8, which should bring
    // a merged pair out near tol.
    const double split = tol, merge = tol / std::pow(2.0, m);
    const int start_spans = bs->n;
    for (int round = 0; round < 5 && round < 4 * start_spans; ++round) {
        bool changed = false;
        // Split.
        Group *g = g0;
        do {
            // Read before the split, so that the new second half is not visited in the same round.
            Group *nx = g->next;
            if (g->dev > split) {
                const double mid = 0.5 * (g->first->cum + g->last->cum);
                Node *q = g->first->next;
                while (q != g->last && q->cum < mid)
                    q = q->next;
                if (q != g->last && q != g->first) {
                    Group *ng = static_cast<Group *>(ks_al_mem(sizeof(Group)));
                    if (!ng) {
                        failed = true;
                        return false;
                    }
                    ng->first = q;
                    ng->last = g->last;
                    g->last = q;
                    // A value between the two limits keeps the halves from being merged again
                    // below, before a fit has graded them.
                    g->dev = ng->dev = 0.5 * (merge + split);
                    ng->prev = g;
                    ng->next = g->next;
                    g->next->prev = ng;
                    g->next = ng;
                    changed = true;
                }
            }
            g = nx;
        } while (g != g0);

        // Merge runs of groups well inside the tolerance.
        if (g0->next != g0) {
            Group *r = g0;
            bool wrapped = false;
            while (!wrapped) {
                if (r->dev > merge) {
                    r = r->next;
                    wrapped = r == g0;
                    continue;
                }
                Group *rs = r;
                int cnt = 0;
                Group *x = r;
                do {
                    ++cnt;
                    x = x->next;
                } while (x != g0 && x->dev <= merge);
                // A run stops before g0 at the latest, so the pairing below cannot release the
                // first group of the ring.
                Group *after = x;
                // A run shrinks to half its size, rounded down. Of 5 groups the middle one goes
                // first, its samples shared between its neighbours, and the other 4 pair up into
                // 2. A run of one is absorbed by the groups around it. The test keeps the last
                // remaining group.
                if (g0->next != g0) {
                    // Odd count: the middle group goes first.
                    if (cnt % 2 == 1) {
                        Group *mg = rs;
                        for (int i = 0; i < cnt / 2; ++i)
                            mg = mg->next;
                        // g0 has to survive as the start of the ring, so it swallows its successor
                        // instead of being absorbed. The end of the run may be that successor and
                        // is then moved on before the release.
                        if (mg == g0) {
                            Group *nx = mg->next;
                            mg->last = nx->last;
                            mg->next = nx->next;
                            nx->next->prev = mg;
                            if (after == nx)
                                after = mg->next;
                            release(nx);
                        } else if (mg == g0->prev) {
                            Group *pv = mg->prev;
                            pv->last = mg->last;
                            pv->next = mg->next;
                            mg->next->prev = pv;
                            release(mg);
                        } else {
                            const double mid = 0.5 * (mg->first->cum + mg->last->cum);
                            Node *q = mg->first;
                            while (q != mg->last && q->cum < mid)
                                q = q->next;
                            mg->prev->last = q;
                            mg->next->first = q;
                            mg->prev->next = mg->next;
                            mg->next->prev = mg->prev;
                            if (rs == mg)
                                rs = mg->next;
                            release(mg);
                        }
                        --cnt;
                    }
                    Group *p = rs;
                    for (int i = 0; i < cnt / 2; ++i) {
                        Group *nx = p->next;
                        p->last = nx->last;
                        p->next = nx->next;
                        nx->next->prev = p;
                        release(nx);
                        p = p->next;
                    }
                    changed = true;
                }
                r = after;
                wrapped = r == g0;
            }
        }
        if (!changed)
            break;
        if (!bisect(a))
            return false;
        thin(2 * a);
        bookkeeping();
        // Chord length replaces the projected parameters, so the next fit starts afresh with the
        // new groups.
        s_from_cum();
        weights();
        if (!fit())
            return false;
        project(false);
        deviations();
    }
    return true;
}

// Improves a division into spans by alternating fits and projections with moves of the boundaries,
// in at most 18 fits: five rounds of three and three at the end. W is scratch space for the
// monitor. The group deviations are out of date on return, so search calls deviations next.
bool Piece::equidistribute(Monitor &W)
{
    // The order matters: bisect takes its bounds from cum, and weights needs sums that include the
    // nodes bisect has added.
    bookkeeping();
    if (!bisect(a))
        return false;
    bookkeeping();
    weights();
    double prev = HUGE_VAL;
    for (int i = 1; i <= 5; ++i) {
        if (!fit())
            return false;
        // The first projection after a boundary move goes half way; the two full ones follow on
        // refitted splines.
        project(true);
        for (int j = 0; j < 2; ++j) {
            if (!fit())
                return false;
            project(false);
        }
        if (bs->n > 1 && i < 5) {
            const double d = deviations();
            // In the first two rounds a larger deviation is tolerated; from the third on it ends
            // the moves.
            if (d < tol || (i >= 3 && d > prev))
                break;
            prev = d;
            if (!build_monitor(W) || !redistribute(W, nullptr, group_count()))
                return false;
            bookkeeping();
            // thin keeps the chord sums intact, so bisect can use cum without another bookkeeping
            // in between.
            thin(a);
            if (!bisect(a))
                return false;
            bookkeeping();
            weights();
        }
    }
    for (int j = 0; j < 3; ++j) {
        if (!fit())
            return false;
        project(false);
    }
    return true;
}

// Looks for the fewest spans within tol, in at most 20 trials. hi is the count of the best fit
// that passed, lo that of the last one that failed, and -1 means unknown; M1 belongs to the best
// fit, M2 to the last failure. Once both bounds exist it bisects: hi = 9 and lo = 4 try 6, and if
// 6 passes and 5 then fails, 6 is kept.
bool Piece::search()
{
    double b = deviations();
    best_dev = b;
    if (bs->n == 1 && b <= tol)
        return true;
    ks_spline *best = reinterpret_cast<ks_spline *>(ks_copy(reinterpret_cast<ks_ob *>(bs)));
    if (!best) {
        failed = true;
        return false;
    }
    double bestdev = b;
    int hi = b <= tol ? bs->n : -1, lo = -1;
    Monitor M1, M2, W;
    bool ok = build_monitor(M1) && copy_monitor(M1, M2) && copy_monitor(M1, W);
    if (!ok)
        failed = true;
    for (int round = 0; ok && round < 20; ++round) {
        int f;
        if (hi >= 0 && lo >= 0) {
            f = (hi + lo) / 2;
            if (f == hi || f == lo)
                break;
        } else {
            // Until both bounds are known, the end values of the monitors estimate the span count.
            // Comparing before the cast keeps a huge or infinite F from being converted to int.
            const double F = (hi >= 0) ? 0.5 * (monitor_end(M1) + monitor_end(M2)) : monitor_end(M2);
            f = F < double(max_groups()) ? int(F) : max_groups();
            if (bestdev < tol && best->n <= f)
                break;
            // An estimate that contradicts a known bound is replaced by a count two spans to the
            // other side of that bound.
            if (lo >= 0 && f < lo)
                f = lo + 2;
            if (hi >= 0 && f > hi)
                f = hi - 2;
        }
        if (f < 1)
            f = 1;
        if (f > max_groups())
            f = max_groups();
        if (!redistribute(M1, &M2, f) || !equidistribute(W)) {
            ok = false;
            break;
        }
        const double g = deviations();
        const int n = bs->n;
        // A trial wins if it comes closer while nothing has met tol, if it meets tol with fewer
        // spans, or if it has the same number of spans and a smaller deviation.
        if ((bestdev > tol && g < bestdev) || (n < best->n && g < tol) ||
            (n == best->n && g < bestdev)) {
            ks_spline *c = reinterpret_cast<ks_spline *>(ks_copy(reinterpret_cast<ks_ob *>(bs)));
            // The copy preserves the winner while bs goes on to the next trial. Until best takes
            // it over it has no other owner, so the failure path frees it here.
            if (!c || !build_monitor(M1)) {
                if (c)
                    ks_db_bs(&c);
                failed = true;
                ok = false;
                break;
            }
            ks_db_bs(&best);
            best = c;
            bestdev = g;
            if (g < tol)
                hi = n;
        }
        if (g > tol) {
            lo = n;
            if (!build_monitor(M2)) {
                ok = false;
                break;
            }
        }
    }
    free_monitor(M1);
    free_monitor(M2);
    free_monitor(W);
    if (!ok) {
        ks_db_bs(&best);
        return false;
    }
    // The best fit is delivered, not the last. Nodes and groups still describe the last trial, so
    // from here on best_dev tells how good bs is, not a new call of deviations.
    ks_db_bs(&bs);
    bs = best;
    best_dev = bestdev;
    return true;
}

// 0 within tol, 1 best fit misses tol, -1 failure, 3 a piece of no length.
int Piece::run()
{
    // Integer arithmetic: degree 3 gives 16 / 2 = 8, degree 5 gives 22 / 2 = 11.
    a = (3 * m + 7) / 2;
    if (!sample())
        return -1;
    bookkeeping();
    // A length within the rounding noise of the coordinates cannot carry rising knots, so the
    // piece is reported as empty before any fit.
    if (!(total() > std::sqrt(KS_tol_mach * scale2)))
        return 3;
    if (!bisect(a))
        return -1;
    bookkeeping();
    s_from_cum();
    weights();
    if (!fit())
        return -1;
    project(false);
    deviations();
    if (!split_merge() || !search())
        return -1;
    return best_dev > tol ? 1 : 0;
}

// ------------------------------------------------------------- breaks

struct Breaks {
    // Up to this many values need no allocation. v points into the object itself until add
    // outgrows the array, so a Breaks must not be copied.
    double fixed[kFixedBreaks];
    double *v = fixed;
    int n = 0;
    int cap = kFixedBreaks;

    ~Breaks()
    {
        if (v != fixed)
            ks_dal_dbl(&v, cap);
    }

    bool add(double t)
    {
        if (n == cap) {
            // Ends the doubling before cap could overflow an int.
            if (cap > (1 << 29))
                return false;
            double *w = ks_al_dbl(2 * cap);
            if (!w)
                return false;
            std::memcpy(w, v, sizeof(double) * n);
            if (v != fixed)
                ks_dal_dbl(&v, cap);
            v = w;
            cap *= 2;
        }
        v[n++] = t;
        return true;
    }
};

// Distinct knot values strictly inside a spline's domain.
template <class Visit> bool for_interior_knots(const ks_spline *bs, Visit visit)
{
    const double *last = bs->node0->t;
    for (const ks_cnode *c = bs->node0->next; c && c != bs->noden; c = c->next) {
        // Repeated knots can share one stored value or hold equal ones; either way they count
        // once.
        if (c->t == last || *c->t == *last)
            continue;
        last = c->t;
        if (!visit(*c->t))
            return false;
    }
    return true;
}

// Bounding range of one coordinate of a spline's control points.
void coord_range(const ks_spline *bs, int k, double &lo, double &hi)
{
    // Without control points the range stays inverted, and no knot can then lie inside it.
    lo = HUGE_VAL;
    hi = -HUGE_VAL;
    for (const ks_cnode *c = bs->node0; c; c = c->next) {
        if (!c->Pw)
            continue;
        double x = c->Pw[k];
        // For these splines the coordinates are stored multiplied by the weight, which is divided
        // out here.
        if (bs->rat < 0 && c->Pw[bs->dim] != 0.0)
            x /= c->Pw[bs->dim];
        lo = std::fmin(lo, x);
        hi = std::fmax(hi, x);
    }
}

// Crossings of the trimmed curve with the straight segment from A to B in
// the parameter plane whose tangent turns through the surface; false when
// memory ran out.
bool knot_line_breaks(const Target &tg, const ks_spline *trim, const double *A, const double *B,
                      Breaks &br)
{
    const int dim = trim->dim;
    ks_spline *line = ks_bld_bs_kn(dim, nullptr, nullptr, 0, 1, 1, 0, 0, 1);
    if (!line)
        return false;
    for (int i = 0; i < dim; ++i) {
        line->node0->Pw[i] = i < 2 ? A[i] : 0.0;
        line->noden->Pw[i] = i < 2 ? B[i] : 0.0;
    }
    ks_curve *cb = ks_crv_bs(line);
    if (!cb) {
        ks_db_bs(&line);
        return false;
    }
    // The curve record made from this spline is destroyed below, so it gets a copy and trim stays
    // usable.
    ks_spline *cp = reinterpret_cast<ks_spline *>(ks_copy(reinterpret_cast<ks_ob *>(const_cast<ks_spline *>(trim))));
    ks_curve *ca = cp ? ks_crv_bs(cp) : nullptr;
    if (!ca) {
        if (cp)
            ks_db_bs(&cp);
        ks_db_crv(&cb);
        return false;
    }
    bool ok = true;
    KS_XCC_HEADER *h = ks_bld_ccxh_eps(ca, cb, kKnotLineTol, nullptr);
    if (!h) {
        ok = false;
    } else {
        int err = 0;
        ks_x_crv_crv_eps(h, &err);
        if (err == 3)
            ok = false;
        ks_ccxd_eps *d = h->ccxd0;
        if (ok && d) {
            do {
                if (!g1_on_surface(tg, d->s) && !br.add(d->s)) {
                    ok = false;
                    break;
                }
                d = d->next;
            } while (d != h->ccxd0);
        }
        ks_db_ccxh_eps(&h);
    }
    ks_db_crv(&ca);
    ks_db_crv(&cb);
    return ok;
}

bool surface_knot_breaks(const Target &tg, const ks_spline *trim, Breaks &br)
{
    if (class_of(tg.srf) != 20)
        return true;
    const ks_surface *S = reinterpret_cast<const ks_surface *>(tg.srf);
    double dom[4];
    if (ks_domain(tg.srf, dom) != 0)
        return true;
    // Direction 0 looks at lines of constant u, direction 1 at lines of constant v. Lines outside
    // the range of the curve's control points are skipped without an intersection.
    for (int dir = 0; dir < 2; ++dir) {
        double lo, hi;
        coord_range(trim, dir, lo, hi);
        const int mult_needed = dir == 0 ? S->mu : S->mv;
        const int nspans = dir == 0 ? S->nu : S->nv;
        const ks_snode *c = S->node0;
        const double *run = nullptr;
        int mult = 0;
        for (int i = 0; i <= nspans && c; ++i) {
            const double *k = dir == 0 ? c->u : c->v;
            if (run && (k == run || *k == *run)) {
                ++mult;
            } else {
                // A run of equal knots is judged when the next value turns up, and i - mult is the
                // index where it began, so runs at either end of the knots are left out. For 0, 1,
                // 1, 1, 2 with mu = 3, the run of ones is judged at i = 4, began at index 1 and
                // gives the line u = 1.
                if (run && mult >= mult_needed && *run > lo && *run < hi && i - mult > 0) {
                    double A[2], B[2];
                    A[dir] = B[dir] = *run;
                    // dom holds the low corner and then the high one, so the line spans the full
                    // domain: from (k, dom[1]) to (k, dom[3]) in direction 0, from (dom[0], k) to
                    // (dom[2], k) in direction 1.
                    A[1 - dir] = dom[1 - dir];
                    B[1 - dir] = dom[3 - dir];
                    if (!knot_line_breaks(tg, trim, A, B, br))
                        return false;
                }
                run = k;
                mult = 1;
            }
            c = dir == 0 ? c->unext : c->vnext;
        }
    }
    return true;
}

// Frees everything a call built.
struct CallState {
    ks_ob *trim = nullptr; // the trimmed stretch; division keeps the rest in it
    ks_curve *joined = nullptr;
    ~CallState()
    {
        if (trim)
            ks_delete(&trim);
        if (joined)
            ks_db_crv(&joined);
    }
};

} // namespace

// Returns 0 if the fitted pieces are within tol, 1 if one misses it, 2 if part of the trimmed
// curve is left over after the cuts, and -1 for bad input or a failure. A 2 replaces a 1. With -1,
// a given *out is null.
extern "C" int ks_fit_bs_to_bs_on_srf(ks_ob *srf, ks_spline *bs, double t0, double t1, double tol,
                                      int m, ks_spline **out)
{
    if (!out)
        return -1;
    *out = nullptr;
    if (!bs || bs->id != 11 || !bs->node0 || !bs->noden)
        return -1;
    if (!std::isfinite(t0) || !std::isfinite(t1) || !std::isfinite(tol) || !(tol > 0.0) || m < 1 ||
        m > 30)
        return -1;
    // With a surface the spline is a curve in its parameter plane, with two or three coordinates;
    // without one it must already lie in space.
    if (srf ? (bs->dim < 2 || bs->dim > 3 || ks_domain_dim(srf) != 2) : bs->dim != 3)
        return -1;
    const double ds = *bs->node0->t, de = *bs->noden->t;
    // The range has to overlap the spline's domain, and what sticks out is cut off: 0.5 to 3 on a
    // domain of 0 to 2 becomes 0.5 to 2.
    if (!(t1 > t0) || t0 >= de || t1 <= ds)
        return -1;
    t0 = std::fmax(t0, ds);
    t1 = std::fmin(t1, de);

    Target tg{srf, nullptr};
    CallState st;
    st.trim = ks_trim1(reinterpret_cast<ks_ob *>(bs), t0, t1);
    if (!st.trim)
        return -1;
    ks_spline *trim = reinterpret_cast<ks_spline *>(st.trim);
    tg.c = st.trim;

    Breaks br;
    if (!br.add(t0) || !br.add(t1))
        return -1;
    bool ok = for_interior_knots(trim, [&](double t) {
        const bool g1 = srf ? g1_on_surface(tg, t) : ks_q_G1_at_t(st.trim, t, KS_tol_parall) != 0;
        return g1 || br.add(t);
    });
    if (!ok || (srf && !surface_knot_breaks(tg, trim, br)))
        return -1;
    // Each value is compared with the last one kept, which needs sorted input. If a break lies
    // just before t1, within the spacing, t1 is dropped here and that break is overwritten by t1
    // below, so the range still ends exactly there.
    ks_heap_sort_d(br.v, br.n);
    int kept = 1;
    for (int i = 1; i < br.n; ++i)
        if (br.v[i] > br.v[kept - 1] + kBreakSpacing)
            br.v[kept++] = br.v[i];
    br.n = kept;
    br.v[0] = t0;
    // A range no longer than the spacing leaves a single value and is refused.
    if (br.n < 2)
        return -1;
    br.v[br.n - 1] = t1;

    int result = 0;
    for (int i = 1; i < br.n && st.trim; ++i) {
        // Each cut leaves the part after it in st.trim; the last cut hands
        // back the rest itself.
        ks_ob *piece = ks_divide1(st.trim, br.v[i]);
        if (!piece)
            return -1;
        Piece pc;
        pc.tg = {srf, piece};
        pc.m = m;
        pc.tol = tol;
        double dom[2];
        int r = -1;
        if (ks::curve_domain(piece, dom) == 0) {
            pc.t0 = dom[0];
            pc.t1 = dom[1];
            r = pc.run();
        }
        // The pointers have to be compared before ks_delete runs. If they are the same, st.trim
        // must be cleared as well, or CallState would delete the object a second time.
        const bool whole_rest = piece == st.trim;
        ks_delete(&piece);
        if (whole_rest)
            st.trim = nullptr;
        if (r == -1 || pc.failed)
            return -1;
        if (r == 3)
            continue; // a piece of no length adds nothing to the join
        if (r == 1)
            result = 1;
        // Taken out of pc, whose destructor would otherwise free the spline at the end of this
        // pass.
        ks_spline *f = pc.bs;
        pc.bs = nullptr;
        if (!st.joined) {
            st.joined = ks_crv_bs(f);
            if (!st.joined) {
                ks_db_bs(&f);
                return -1;
            }
        } else {
            ks_crv_app_bs(st.joined, f);
        }
    }
    // Failures have already returned, so this is reached without a joined curve only when no piece
    // had any length.
    if (!st.joined)
        return -1;
    if (st.trim)
        result = 2;
    ks_spline *whole = ks_bs_crv(st.joined);
    if (!whole)
        return -1;
    *out = whole;
    return result;
}
