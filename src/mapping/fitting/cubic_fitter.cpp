// Adaptive cubic fitter.  Each top-level call owns a context with its piece
// store, so a callback may call the fitter again without touching the outer
// store; only the abort-poll counter is shared by all calls.
#include "mapping/fitting/cubic_fitter.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "curve/forms/spline_reparam.h"
#include "mapping/fitting/cubic_bezier_core.h"
#include "core/hooks.h"
#include "core/tolerance.h"
#include "object/model/attributes.h"

namespace {

// Calls of the fitter's recursive step since load; every 100th polls the
// host's abort hook.  Unsigned, so its wrap-around is defined.
unsigned g_fitter_calls = 0;

// Largest summed dimension accepted; keeps every size computed below far
// inside 32-bit arithmetic.
constexpr int64_t kMaxCoords = 1 << 16;
// Up to these sizes fit_piece takes its work buffer from the stack: 6 * 6 + 9 * 15 = 171 doubles.
constexpr int kStackChannels = 6;
constexpr int kStackCoords = 15;
// Smallest knot span that widen() leaves between neighbours.
constexpr double kMinSpan = 1e-8;

// State of one top-level call, handed down through the recursion. A point is g doubles with the
// channels one after the other, where g is the sum of dims.
struct Ctx {
    rma_fitter_rec *rec;
    void *data;
    int n;
    const int *dims;
    int g;
    bool ff; // face/face mode
    // Bounds per coordinate, g values each; either pointer may be null for no bound on that side.
    const double *lo, *hi;
    // Piece store: general mode keeps 2k + 2 control points and the k + 1
    // distinct knots of k pieces; face/face mode keeps 3k + 1 points (the
    // joints included) and no knots.
    double *pts;
    // Counted in points of g doubles, not in doubles.
    int64_t cap_pts, npts;
    double *kn;
    int64_t cap_kn, nkn;
    int pieces;
    // Reasons for a -1 that unwinds the recursion; either one makes the top-level call discard
    // what was stored.
    bool oom, aborted;
};

bool all_finite(const double *v, int64_t count)
{
    for (int64_t i = 0; i < count; ++i)
        if (!std::isfinite(v[i]))
            return false;
    return true;
}

// Enlarges a store to at least need units of unit doubles. For points, first is 34 and step 32, so
// a need of 35 gives 66. On failure block and cap stay as they were, so the old store can still be
// used and released.
bool grow(double **block, int64_t *cap, int64_t need, int64_t first, int64_t step, int64_t unit)
{
    if (need <= *cap)
        return true;
    int64_t cap2 = *cap ? *cap : first;
    while (cap2 < need)
        cap2 += step;
    // Computed in 64 bits first, so that a size beyond size_t is refused rather than cut short.
    const int64_t bytes = cap2 * unit * static_cast<int64_t>(sizeof(double));
    if (bytes <= 0 || static_cast<uint64_t>(bytes) > SIZE_MAX)
        return false;
    double *nb = static_cast<double *>(ks_al_mem(static_cast<size_t>(bytes)));
    if (!nb)
        return false;
    if (*block) {
        std::memcpy(nb, *block, static_cast<size_t>(*cap * unit) * sizeof(double));
        void *old = *block;
        // The release call takes the size too, so this must run before cap changes.
        ks_dal_mem(&old, static_cast<size_t>(*cap * unit) * sizeof(double));
    }
    *block = nb;
    *cap = cap2;
    return true;
}

// The sizes are worked out from the capacities, which therefore have to match the blocks. Clearing
// the pointers makes a second call harmless.
void free_store(Ctx *c)
{
    if (c->pts) {
        void *p = c->pts;
        ks_dal_mem(&p, static_cast<size_t>(c->cap_pts * c->g) * sizeof(double));
        c->pts = nullptr;
    }
    if (c->kn) {
        void *p = c->kn;
        ks_dal_mem(&p, static_cast<size_t>(c->cap_kn) * sizeof(double));
        c->kn = nullptr;
    }
    c->cap_pts = c->npts = c->cap_kn = c->nkn = 0;
    c->pieces = 0;
}

double dot(const double *a, const double *b, int d)
{
    double s = 0.0;
    for (int i = 0; i < d; ++i)
        s += a[i] * b[i];
    return s;
}

// Appends one accepted piece (P0, B1, B2, P1) spanning channel 0's [t0, t1].
bool append(Ctx *c, const double *P0, const double *B1, const double *B2, const double *P1,
            double t0, double t1)
{
    const int g = c->g;
    // The first piece brings all four control points, and in general mode also both knots. It is
    // the only one whose t0 and t1 are used.
    if (c->pieces == 0) {
        if (!grow(&c->pts, &c->cap_pts, 4, 34, 32, g) ||
            (!c->ff && !grow(&c->kn, &c->cap_kn, 2, 32, 32, 1)))
            return false;
        std::memcpy(c->pts, P0, static_cast<size_t>(g) * sizeof(double));
        std::memcpy(c->pts + g, B1, static_cast<size_t>(g) * sizeof(double));
        std::memcpy(c->pts + 2 * g, B2, static_cast<size_t>(g) * sizeof(double));
        std::memcpy(c->pts + 3 * g, P1, static_cast<size_t>(g) * sizeof(double));
        c->npts = 4;
        if (!c->ff) {
            c->kn[0] = t0;
            c->kn[1] = t1;
            c->nkn = 2;
        }
        c->pieces = 1;
        return true;
    }
    // The joint is already stored as the last point of the previous piece, so only three points
    // are added.
    if (c->ff) {
        if (!grow(&c->pts, &c->cap_pts, c->npts + 3, 34, 32, g))
            return false;
        double *p = c->pts + c->npts * g;
        std::memcpy(p, B1, static_cast<size_t>(g) * sizeof(double));
        std::memcpy(p + g, B2, static_cast<size_t>(g) * sizeof(double));
        std::memcpy(p + 2 * g, P1, static_cast<size_t>(g) * sizeof(double));
        c->npts += 3;
        ++c->pieces;
        return true;
    }
    // In general mode the joint is dropped: B1 takes its place and only two points are added, so
    // two pieces have 6 points.
    if (!grow(&c->pts, &c->cap_pts, c->npts + 2, 34, 32, g) ||
        !grow(&c->kn, &c->cap_kn, c->nkn + 1, 32, 32, 1))
        return false;
    // Taken after grow(), which may have moved the block. The joint must be read here, before B1
    // overwrites it below.
    double *end = c->pts + (c->npts - 1) * g; // previous piece's end point
    const double *before = end - g;
    double d12 = 0.0, d22 = 0.0;
    for (int i = 0; i < g; ++i) {
        const double d1 = end[i] - before[i];
        const double d2 = B1[i] - end[i];
        d12 += d1 * d2;
        d22 += d2 * d2;
    }
    // The knot step that keeps the first derivative continuous where the
    // handles are collinear.  Handles that turn back (negative product)
    // would give a falling knot, so the product's size is taken.
    if (d12 == 0.0)
        d12 = 1.0;
    // For collinear handles the step is the previous span times the ratio of the handle lengths.
    // With a span of 1 and lengths 2 and 1, d22 is 1 and d12 is 2, so the new span is 0.5. A
    // handle of zero length gives a zero span, which widen() opens later.
    const double kprev = c->kn[c->nkn - 1], kbefore = c->kn[c->nkn - 2];
    double step = (kprev - kbefore) * d22 / std::fabs(d12);
    // An overflowing quotient falls back to the previous span.
    if (!std::isfinite(step))
        step = kprev - kbefore;
    std::memcpy(end, B1, static_cast<size_t>(g) * sizeof(double));
    std::memcpy(end + g, B2, static_cast<size_t>(g) * sizeof(double));
    std::memcpy(end + 2 * g, P1, static_cast<size_t>(g) * sizeof(double));
    c->npts += 2;
    c->kn[c->nkn++] = kprev + step;
    ++c->pieces;
    return true;
}

// Bezier construction of one piece; false when it failed (chord-third
// handles then stand in for the failing channels).
bool construct(Ctx *c, const double *t0, const double *P0, const double *T0, const double *Pm,
               const double *t1, const double *P1, const double *T1, double *B1, double *B2)
{
    const int g = c->g;
    bool ok = true;
    // Inner points at one and two thirds of the chord make a straight piece of even speed.
    auto chord_thirds = [&](int o, int d) {
        for (int i = o; i < o + d; ++i) {
            B1[i] = P0[i] + (P1[i] - P0[i]) / 3.0;
            B2[i] = P0[i] + 2.0 * (P1[i] - P0[i]) / 3.0;
        }
    };
    // In face/face mode each channel is fitted as a curve of its own with its own handle scale. In
    // general mode the g coordinates form a single curve, so one failure replaces the handles of
    // the whole piece.
    if (c->ff) {
        int o = 0;
        for (int k = 0; k < c->n; ++k) {
            const int d = c->dims[k];
            if (rma_cr_bez3_fit(d, P0 + o, T0 + o, P1 + o, T1 + o, Pm + o, B1 + o, B2 + o) != 0) {
                chord_thirds(o, d);
                ok = false;
            }
            o += d;
        }
    } else if (rma_cr_bez3_fit(g, P0, T0, P1, T1, Pm, B1, B2) != 0) {
        chord_thirds(0, g);
        ok = false;
    }

    bool shortened = false;
    // Pulls inner point B back towards its end point E so that it stops at the bound; e is the
    // room up to the bound and f the distance B went. With the end at 1, the bound at 0 and B at
    // -1, r is 0.5 and B lands on 0. The g coordinates shrink together, which keeps the direction.
    // A handle that would shrink to a sixteenth or less is left alone.
    auto shorten = [&](double *B, const double *E, double e, double f) {
        if (e < f && e > f / 16.0) {
            const double r = e / f;
            for (int j = 0; j < g; ++j)
                B[j] = E[j] + r * (B[j] - E[j]);
            shortened = true;
        }
    };
    // A bound is applied only where the end point lies strictly inside it; an end on the bound
    // leaves no room to shorten into.
    for (int i = 0; i < g; ++i) {
        if (c->lo) {
            if (B1[i] < c->lo[i] && P0[i] > c->lo[i])
                shorten(B1, P0, P0[i] - c->lo[i], P0[i] - B1[i]);
            if (B2[i] < c->lo[i] && P1[i] > c->lo[i])
                shorten(B2, P1, P1[i] - c->lo[i], P1[i] - B2[i]);
        }
        if (c->hi) {
            if (B1[i] > c->hi[i] && P0[i] < c->hi[i])
                shorten(B1, P0, c->hi[i] - P0[i], B1[i] - P0[i]);
            if (B2[i] > c->hi[i] && P1[i] < c->hi[i])
                shorten(B2, P1, c->hi[i] - P1[i], B2[i] - P1[i]);
        }
    }
    // Shortening can bring neighbouring control points together. If any two in a channel are
    // closer than a tolerance scaled by that channel's parameter span, the piece counts as failed,
    // with its handles left as shortened.
    if (shortened) {
        int o = 0;
        for (int k = 0; k < c->n && ok; ++k) {
            const int d = c->dims[k];
            const double span = t1[k] - t0[k];
            const double tol = (span > KS_tol_knot ? span : KS_tol_knot) * KS_tol_mach;
            const double *Q[4] = {P0 + o, B1 + o, B2 + o, P1 + o};
            for (int j = 0; j < 3 && ok; ++j) {
                double s = 0.0;
                for (int i = 0; i < d; ++i) {
                    const double e = Q[j + 1][i] - Q[j][i];
                    s += e * e;
                }
                if (std::sqrt(s) <= tol)
                    ok = false;
            }
            o += d;
        }
    }
    return ok;
}

// Declared ahead because fit_body and fit_piece call each other.
int fit_piece(Ctx *c, const double *t0, const double *P0, const double *T0, const double *tm,
              const double *Pm, const double *Tm, const double *t1, const double *P1,
              const double *T1, int max_depth, int depth);

// Builds one piece over [t0, t1], compares it with samples and then either stores it or hands its
// two halves to fit_piece. Answers -1 when the whole fit has to stop, 0 for success, 1 when a half
// ended with a non-zero code, and otherwise the code of the piece stored here.
int fit_body(Ctx *c, double *buf, const double *t0, const double *P0, const double *T0,
             const double *tm, const double *Pm, const double *Tm, const double *t1,
             const double *P1, const double *T1, int max_depth, int depth)
{
    const int n = c->n, g = c->g;
    // Six blocks of n and nine of g doubles share the buffer; the size computed in fit_piece has
    // to match this layout.
    double *tq = buf, *t3q = tq + n, *ts = t3q + n, *sh = ts + n, *sq = sh + n, *s3q = sq + n;
    double *B1 = s3q + n, *B2 = B1 + g, *Pq = B2 + g, *Tq = Pq + g, *P3q = Tq + g;
    double *T3q = P3q + g, *Ps = T3q + g, *Ts = Ps + g, *F = Ts + g;

    const bool built = construct(c, t0, P0, T0, Pm, t1, P1, T1, B1, B2);
    int code = 0;
    if (!built) {
        // This code lasts only if the depth limit is already reached; otherwise the sampling below
        // resets it and judges the substitute piece like any other. At the top level a limit of 0
        // is raised to 1 so that a failed construction can still be split once.
        code = depth >= 3 ? 9 : 8;
        if (depth == 0 && max_depth == 0)
            max_depth = 1;
    }

    ++g_fitter_calls;
    if (g_fitter_calls % 100u == 0u && ks_check_abort()) {
        c->aborted = true;
        return -1;
    }

    // A piece that was built is sampled even at the depth limit, so that its code tells whether it
    // fits.
    if (built || depth < max_depth) {
        code = 0;
        const double ttol = std::sqrt(KS_tol_mach);
        const int nsamp = c->ff ? 3 : 7;
        for (int i = 0; i < nsamp; ++i) {
            // Samples 1 and 2 are evaluated even after a refusal, because they become the middles
            // of the two halves. The later samples only serve the comparison and are skipped.
            if (i >= 3 && code != 0)
                break;
            // Sample 0 is the middle point the caller supplied, so it needs no evaluation.
            const double *Pt = Pm;
            if (i > 0) {
                const double *ta, *Pa, *Ta, *tb, *Pb, *Tb;
                double *tt = ts, *PP = Ps, *TT = Ts;
                // Each sample is taken halfway between two known ones: first the quarters, then
                // the points at 3/8, 5/8, 1/8 and 7/8. The quarters go into blocks of their own
                // because the halves need them; the rest share ts, Ps and Ts.
                switch (i) {
                case 1: ta = t0; Pa = P0; Ta = T0; tb = tm; Pb = Pm; Tb = Tm;
                    tt = tq; PP = Pq; TT = Tq; break;
                case 2: ta = tm; Pa = Pm; Ta = Tm; tb = t1; Pb = P1; Tb = T1;
                    tt = t3q; PP = P3q; TT = T3q; break;
                case 3: ta = tq; Pa = Pq; Ta = Tq; tb = tm; Pb = Pm; Tb = Tm; break;
                case 4: ta = tm; Pa = Pm; Ta = Tm; tb = t3q; Pb = P3q; Tb = T3q; break;
                case 5: ta = t0; Pa = P0; Ta = T0; tb = tq; Pb = Pq; Tb = Tq; break;
                default: ta = t3q; Pa = P3q; Ta = T3q; tb = t1; Pb = P1; Tb = T1; break;
                }
                for (int k = 0; k < n; ++k)
                    tt[k] = 0.5 * (ta[k] + tb[k]);
                const int er = c->rec->eval(c->rec, depth, max_depth, c->data, n, c->dims, ta,
                                            Pa, Ta, tb, Pb, Tb, tt, PP, TT);
                // A value that is not finite is no sample: it counts as a
                // failed evaluation and never enters a piece.
                if (er < 0 || !all_finite(PP, g) || !all_finite(TT, g)) {
                    // Code 10 lies outside the range that leads to a split, so the piece is stored
                    // as it is.
                    code = 10;
                    break;
                }
                Pt = PP;
            }
            if (code != 0)
                continue; // a quarter sample kept for the halves only
            int o = 0;
            for (int k = 0; k < n; ++k) {
                const int d = c->dims[k];
                double a, b;
                // The feet found for earlier samples bound the search for later ones, which keeps
                // the feet in order along the piece. If the middle has its foot at 0.52, sample 1
                // searches [0, 0.52] from 0.26 and sample 2 searches [0.52, 1]. Each channel has
                // its own feet.
                switch (i) {
                case 0: a = 0.0; b = 1.0; break;
                case 1: a = 0.0; b = sh[k]; break;
                case 2: a = sh[k]; b = 1.0; break;
                case 3: a = sq[k]; b = sh[k]; break;
                case 4: a = sh[k]; b = s3q[k]; break;
                case 5: a = 0.0; b = sq[k]; break;
                default: a = s3q[k]; b = 1.0; break;
                }
                const double mid = 0.5 * (a + b);
                double s = mid;
                // If the search fails, the middle of the window stands in for the foot.
                if (rma_clspt_bez3_it(d, P0 + o, B1 + o, B2 + o, P1 + o, a, b, Pt + o, -1.0, ttol,
                                      8, &s) < 0)
                    s = mid;
                if (i == 0)
                    sh[k] = s;
                else if (i == 1)
                    sq[k] = s;
                else if (i == 2)
                    s3q[k] = s;
                // F collects the nearest point of each channel, so the callback compares whole
                // points of g coordinates.
                rma_ev_bez3(d, P0 + o, B1 + o, B2 + o, P1 + o, s, F + o, nullptr);
                o += d;
            }
            // A non-zero answer from the callback means refused; the code then records which
            // sample it was, counted from 1.
            if (c->rec->accept(c->rec, depth, max_depth, c->data, n, c->dims, Pt, F))
                code = i + 1;
        }
    }

    // Codes 1 to 7 ensure that both quarter samples are valid. The left half must be finished
    // before the right one, since append() joins each piece to the one stored last. The halves
    // read tq, Pq and the others from this call's buffer, which stays in place until they return.
    if (code >= 1 && code <= 7 && depth < max_depth) {
        const int l = fit_piece(c, t0, P0, T0, tq, Pq, Tq, tm, Pm, Tm, max_depth, depth + 1);
        if (l == -1)
            return -1;
        const int r = fit_piece(c, tm, Pm, Tm, t3q, P3q, T3q, t1, P1, T1, max_depth, depth + 1);
        if (r == -1)
            return -1;
        return l == 0 && r == 0 ? 0 : 1;
    }
    // Reached by accepted pieces and also by those that may not or cannot be split; a non-zero
    // code marks the latter, but the curve has no gap.
    if (!append(c, P0, B1, B2, P1, t0[0], t1[0])) {
        c->oom = true;
        return -1;
    }
    return code;
}

int fit_piece(Ctx *c, const double *t0, const double *P0, const double *T0, const double *tm,
              const double *Pm, const double *Tm, const double *t1, const double *P1,
              const double *T1, int max_depth, int depth)
{
    // Every level of the recursion has a buffer of its own, because the samples of the outer
    // levels are still being read.
    double local[6 * kStackChannels + 9 * kStackCoords];
    double *buf = local;
    size_t bytes = 0;
    // Either count can exceed its limit alone, so both are tested.
    if (c->n > kStackChannels || c->g > kStackCoords) {
        bytes = static_cast<size_t>(6 * static_cast<int64_t>(c->n) + 9 * static_cast<int64_t>(c->g)) *
                sizeof(double);
        buf = static_cast<double *>(ks_al_mem(bytes));
        if (!buf) {
            c->oom = true;
            return -1;
        }
    }
    // fit_body has many exits; calling it from here leaves a single place that releases the
    // buffer.
    const int r = fit_body(c, buf, t0, P0, T0, tm, Pm, Tm, t1, P1, T1, max_depth, depth);
    if (bytes) {
        void *p = buf;
        ks_dal_mem(&p, bytes);
    }
    return r;
}

// Gives the knot nodes of a cubic the domain knots K[0] < ... < K[k], the
// interior ones double and the ends triple.
bool set_knots(ks_spline *bs, const double *K, int k)
{
    // Starts two nodes before node0, so that the first run of three ends on node0.
    ks_cnode *c = bs->node0->prev->prev;
    ks_cnode *run_start = nullptr;
    int prev_run = -1;
    for (int idx = 0; c; c = c->next, ++idx) {
        // idx 0..2 run 0; then two nodes per interior knot; the last three
        // nodes run k.
        int run = idx <= 2 ? 0 : (idx - 3) / 2 + 1;
        // The last node would otherwise count one run too far. For k = 2 the eight nodes get the
        // runs 0 0 0 1 1 2 2 2, where the final 2 was computed as 3.
        if (run > k)
            run = k;
        // The first node of a run gets the knot value; the others are merged with it instead of
        // being given a value of their own.
        if (run == prev_run) {
            ks_cnode_merge_t(c, run_start);
        } else {
            if (!ks_cnode_bld_t(c, K[run]))
                return false;
            run_start = c;
            prev_run = run;
        }
    }
    return true;
}

// Copies one channel, d coordinates from offset o of each stored point, into successive nodes.
void copy_points(ks_spline *bs, const double *pts, int g, int o, int d, int count,
                 bool skip_joints)
{
    ks_cnode *c = bs->node0;
    for (int j = 0; j < count && c; ++j) {
        // Face/face mode stores the joints, but a cubic with double interior knots has no control
        // point for them. Three pieces have 10 points; leaving out numbers 3 and 6 gives the 8
        // that are needed.
        if (skip_joints && j > 0 && j < count - 1 && j % 3 == 0)
            continue;
        std::memcpy(c->Pw, pts + static_cast<int64_t>(j) * g + o,
                    static_cast<size_t>(d) * sizeof(double));
        c = c->next;
    }
}

// Widens spans below kMinSpan; true when any was widened.
bool widen(double *K, int k)
{
    bool widened = false;
    for (int j = 0; j < k; ++j) {
        // Moving every later knot by the same amount leaves the later spans as they were but
        // lengthens the range. Knots 0, 0, 1 become 0, 1e-8 and 1 + 1e-8.
        if (K[j + 1] - K[j] < kMinSpan) {
            const double delta = K[j] + kMinSpan - K[j + 1];
            for (int l = j + 1; l <= k; ++l)
                K[l] += delta;
            widened = true;
        }
    }
    return widened;
}

// Skips null entries, so it also works on a half-filled array, provided that the array was cleared
// beforehand.
void delete_all(ks_spline **built, int n)
{
    for (int j = 0; j < n; ++j)
        if (built[j])
            ks_db_bs(&built[j]);
}

bool output_general(Ctx *c, double t0, double t1, ks_spline **built)
{
    const int k = c->pieces;
    double *K = c->kn; // consumed here
    const double range = K[k] - K[0];
    // The spans from append() follow the handle ratios, so their sum need not match the caller's
    // range. The interior knots are scaled to it, and the last one is set directly so that
    // rounding cannot shift the end.
    if (t1 - t0 > KS_tol_knot && range > KS_tol_knot && range != t1 - t0) {
        const double f = (t1 - t0) / range;
        for (int j = 1; j < k; ++j)
            K[j] = t0 + (K[j] - K[0]) * f;
        K[k] = t1;
    }
    // Kept from before widen(), which moves the end; the call to ks_bs_chv_ln below needs the
    // original range.
    const double a = K[0], b = K[k];
    const bool widened = widen(K, k);
    ks_spline *bs = ks_bld_bs(c->dims[0], nullptr, nullptr, 0, 3, 2 * k - 1, 0, 0);
    // Entered before the checks, so that the caller can delete the spline if its knots cannot be
    // set.
    built[0] = bs;
    if (!bs || !set_knots(bs, K, k))
        return false;
    if (widened && b > a)
        ks_bs_chv_ln(bs, a, b);
    copy_points(bs, c->pts, c->g, 0, c->dims[0], 2 * k + 2, false);
    int o = c->dims[0];
    // The other channels are built from bs, so its knots have to be complete by now.
    for (int j = 1; j < c->n; ++j) {
        built[j] = ks_bld_bskn(bs, c->dims[j], nullptr, nullptr, 0, 0, 0, 0.0);
        if (!built[j])
            return false;
        copy_points(built[j], c->pts, c->g, o, c->dims[j], 2 * k + 2, false);
        o += c->dims[j];
    }
    return true;
}

// Length of the control polygon from point from to point to, both included, in the first three
// coordinates only. In face/face mode these are channel 0.
double polygon3(const double *pts, int g, int64_t from, int64_t to)
{
    double L = 0.0;
    for (int64_t j = from; j < to; ++j) {
        const double *p = pts + j * g, *q = p + g;
        double s = 0.0;
        for (int i = 0; i < 3; ++i)
            s += (q[i] - p[i]) * (q[i] - p[i]);
        L += std::sqrt(s);
    }
    return L;
}

bool output_ff(Ctx *c, ks_spline **built)
{
    const int k = c->pieces;
    const int g = c->g;
    const double total = polygon3(c->pts, g, 0, c->npts - 1);
    const double first = polygon3(c->pts, g, 0, 3);
    // Holds the knots of up to 63 pieces without an allocation.
    double Kstack[64];
    double *K = Kstack;
    size_t bytes = 0;
    if (k + 1 > 64) {
        bytes = static_cast<size_t>(k + 1) * sizeof(double);
        K = static_cast<double *>(ks_al_mem(bytes));
        if (!K)
            return false;
    }
    bool ok = true;
    int o = 0;
    // Each channel gets its own knots, because the handle ratios at a joint differ between
    // channels. K is refilled in every round.
    for (int ch = 0; ch < c->n && ok; ++ch) {
        const int d = c->dims[ch];
        K[0] = 0.0;
        K[1] = first;
        double step = first;
        for (int p = 1; p < k; ++p) {
            // Joint p is point 3p of the store; its neighbours are the last inner point before it
            // and the first one after it. Three entries suffice for d1 and d2, since the channels
            // have 3, 2 and 2 coordinates in this mode.
            const double *J = c->pts + static_cast<int64_t>(3 * p) * g + o;
            double d1[3], d2[3];
            for (int i = 0; i < d; ++i) {
                d1[i] = J[i] - J[i - g];
                d2[i] = J[i + g] - J[i];
            }
            const double l1 = std::sqrt(dot(d1, d1, d)), l2 = std::sqrt(dot(d2, d2, d));
            // The span grows or shrinks with the ratio of the handle lengths: a step of 4 with
            // lengths 2 and 1 is followed by 2. Once a step is 0 the later ones are 0 too, and
            // widen() separates those knots.
            step = l1 == 0.0 ? 0.0 : step * l2 / l1;
            if (!std::isfinite(step))
                step = 0.0;
            K[p + 1] = K[p] + step;
        }
        // Degenerate steps would stack knots beyond a cubic's multiplicity:
        // a chain without length gets uniform knots, short spans are
        // widened, and the whole is brought to the 3-D polygon's length.
        if (!(K[k] > 0.0))
            for (int j = 0; j <= k; ++j)
                K[j] = j;
        const double scale = total > 0.0 ? total / K[k] : 1.0;
        for (int j = 1; j < k; ++j)
            K[j] *= scale;
        // Set directly rather than scaled, so that the channels end on exactly the same value.
        K[k] = total > 0.0 ? total : K[k];
        const double b = K[k];
        const bool widened = widen(K, k);
        built[ch] = ks_bld_bs(d, nullptr, nullptr, 0, 3, 2 * k - 1, 0, 0);
        if (!built[ch] || !set_knots(built[ch], K, k)) {
            ok = false;
            break;
        }
        if (widened && b > 0.0)
            ks_bs_chv_ln(built[ch], 0.0, b);
        copy_points(built[ch], c->pts, g, o, d, static_cast<int>(c->npts), true);
        o += d;
    }
    // A failure leaves the loop with break rather than a return, so this release is reached in
    // that case as well.
    if (bytes) {
        void *p = K;
        ks_dal_mem(&p, bytes);
    }
    return ok;
}

// base has to stay the first member: the callbacks below get a pointer to it and cast it back to
// the whole record.
struct PlainRec {
    rma_fitter_rec base;
    rma_fitter_accept_plain_fn accept;
    rma_fitter_eval_plain_fn eval;
};

int plain_eval(rma_fitter_rec *rec, int depth, int max_depth, void *data, int n, const int *dims,
               const double *t_a, const double *P_a, const double *T_a, const double *t_b,
               const double *P_b, const double *T_b, const double *t_s, double *P_s, double *T_s)
{
    // Passes the arguments on without the record, which the plain callback does not take.
    return reinterpret_cast<PlainRec *>(rec)->eval(depth, max_depth, data, n, dims, t_a, P_a, T_a,
                                                   t_b, P_b, T_b, t_s, P_s, T_s);
}

int plain_accept(rma_fitter_rec *rec, int depth, int max_depth, void *data, int n,
                 const int *dims, const double *P_true, const double *P_fit)
{
    return reinterpret_cast<PlainRec *>(rec)->accept(depth, max_depth, data, n, dims, P_true,
                                                     P_fit);
}

} // namespace

extern "C" int rma_fitter_record_init(rma_fitter_rec *rec)
{
    if (!rec)
        return -1;
    // rma_fitter_guts refuses a record with a null callback, so one that was initialised but not
    // filled in gives -1 instead of a call through a null pointer.
    rec->eval = nullptr;
    rec->accept = nullptr;
    return 0;
}

extern "C" int rma_fitter_guts(rma_fitter_rec *rec, void *data, int n, const int *dims,
                               const double *lo, const double *hi, const double *t0,
                               const double *P0, const double *T0, const double *tm,
                               const double *Pm, const double *Tm, const double *t1,
                               const double *P1, const double *T1, int max_depth, int depth,
                               ks_spline **out)
{
    if (!rec || !rec->eval || !rec->accept || n < 1 || !dims || !out || !t0 || !P0 || !T0 ||
        !tm || !Pm || !Tm || !t1 || !P1 || !T1)
        return -1;
    // The limit is checked after each addition, so the sum stays small and the later conversion to
    // int loses nothing.
    int64_t g = 0;
    for (int k = 0; k < n; ++k) {
        if (dims[k] < 1)
            return -1;
        g += dims[k];
        if (g > kMaxCoords)
            return -1;
    }
    // Refused up front, because a NaN or infinity would spread through the fits and the knots.
    if (!all_finite(t0, n) || !all_finite(tm, n) || !all_finite(t1, n) || !all_finite(P0, g) ||
        !all_finite(T0, g) || !all_finite(Pm, g) || !all_finite(Tm, g) || !all_finite(P1, g) ||
        !all_finite(T1, g) || (lo && !all_finite(lo, g)) || (hi && !all_finite(hi, g)))
        return -1;
    // Channel 0's parameter gives the knots; it must rise.
    if (!(t1[0] > t0[0]))
        return -1;

    // Zeroed, so free_store() works even if nothing was ever stored.
    Ctx c{};
    c.rec = rec;
    c.data = data;
    c.n = n;
    c.dims = dims;
    c.g = static_cast<int>(g);
    // A depth of -3 asks for face/face mode and counts only with channels of 3, 2 and 2
    // coordinates. This has to be read before depth is raised to 0 below; with other channels, -3
    // simply means 0.
    c.ff = depth == -3 && n == 3 && dims[0] == 3 && dims[1] == 2 && dims[2] == 2;
    c.lo = lo;
    c.hi = hi;
    if (depth < 0)
        depth = 0;
    if (max_depth < 0)
        max_depth = 0;

    int status = fit_piece(&c, t0, P0, T0, tm, Pm, Tm, t1, P1, T1, max_depth, depth);
    // Any status other than -1 delivers curves, so a positive one means that they exist but some
    // piece missed its goal.
    if (c.oom || c.aborted || c.pieces == 0)
        status = -1;
    if (status != -1) {
        ks_spline *stack_built[8] = {};
        ks_spline **built = stack_built;
        size_t bytes = 0;
        if (n > 8) {
            bytes = static_cast<size_t>(n) * sizeof(ks_spline *);
            built = static_cast<ks_spline **>(ks_al_mem(bytes));
            // Cleared for the sake of delete_all(), which tells from null which entries were not
            // built.
            if (built)
                std::memset(built, 0, bytes);
        }
        if (!built) {
            status = -1;
        } else {
            const bool ok = c.ff ? output_ff(&c, built) : output_general(&c, t0[0], t1[0], built);
            // out is written only once all n splines exist, and they then belong to the caller. On
            // failure they are deleted and out is left untouched.
            if (ok) {
                for (int j = 0; j < n; ++j) {
                    ks_set_form_bs_invalid(built[j]);
                    out[j] = built[j];
                }
            } else {
                delete_all(built, n);
                status = -1;
            }
            if (bytes) {
                void *p = built;
                ks_dal_mem(&p, bytes);
            }
        }
    }
    // Each path after the context was set up passes here, whether or not the fit succeeded.
    free_store(&c);
    return status;
}

extern "C" int rma_fitter(rma_fitter_accept_plain_fn accept, rma_fitter_eval_plain_fn eval,
                          void *data, int n, const int *dims, const double *lo, const double *hi,
                          const double *t0, const double *P0, const double *T0, const double *tm,
                          const double *Pm, const double *Tm, const double *t1, const double *P1,
                          const double *T1, int max_depth, int depth, ks_spline **out)
{
    if (!accept || !eval)
        return -1;
    // Lives on the stack; the fit is finished with it when rma_fitter_guts returns.
    PlainRec rec;
    rec.base.eval = plain_eval;
    rec.base.accept = plain_accept;
    rec.accept = accept;
    rec.eval = eval;
    return rma_fitter_guts(&rec.base, data, n, dims, lo, hi, t0, P0, T0, tm, Pm, Tm, t1, P1, T1,
                           max_depth, depth, out);
}
