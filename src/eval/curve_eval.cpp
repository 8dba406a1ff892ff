// Span, spline and curve evaluation with derivatives; Frenet frames.
#include "eval/row_ops_internal.h"
#include "numerics/binomial_internal.h"
#include "numerics/wide_form_internal.h"
#include "eval/curve_eval.h"

#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#include <immintrin.h>
#endif

#include "curve/procedural/procedural_spline.h"
#include "eval/curve_eval_internal.h"
#include "eval/span_cache_internal.h"
#include "numerics/scalar.h"
#include "object/model/attributes.h"
#include "object/model/class_registry.h"
#include "core/hooks.h"
#include "object/parametric/parametric.h"
#include "core/scratch_internal.h"
#include "core/tolerance.h"

namespace {

int imax(int a, int b) { return a > b ? a : b; }

// Reads a control point into a homogeneous row: (w x, w) for both rational
// storages, the plain coordinates otherwise.  DIM > 0 fixes dim at compile
// time.
template <int DIM>
inline void load_point(double *row, const double *Pw, int dim_rt, int rat)
{
    const int dim = DIM > 0 ? DIM : dim_rt;
    if (rat == 1) {
        const double w = Pw[dim];
        for (int c = 0; c < dim; ++c)
            row[c] = Pw[c] * w;
        row[dim] = w;
    } else {
        const int dimh = rat ? dim + 1 : dim;
        for (int c = 0; c < dimh; ++c)
            row[c] = Pw[c];
    }
}

using ks::binom;

// The rational correction of ks_rat_correct, with dim fixed at compile time
// when DIM > 0.
template <int DIM>
inline int rat_correct(int n, double **rows, int dim_rt)
{
    const int dim = DIM > 0 ? DIM : dim_rt;
    const double w0 = rows[0][dim];
    if (w0 == 0.0)
        return -1;
    double *C0 = rows[0];
    for (int c = 0; c < dim; ++c)
        C0[c] = C0[c] / w0;
    for (int k = 1; k <= n; ++k) {
        double *Ck = rows[k];
        for (int i = 1; i <= k; ++i) {
            const double f = binom(k, i) * rows[i][dim];
            const double *Cki = rows[k - i];
            for (int c = 0; c < dim; ++c)
                Ck[c] -= f * Cki[c];
        }
        for (int c = 0; c < dim; ++c)
            Ck[c] = Ck[c] / w0;
    }
    return 0;
}

using ks::blend;
using ks::difference;

// The de Boor stages and derivative passes over the homogeneous rows R_0 ..
// R_m and the knot window K (K[x] of the scheme is K[x + m - 1] here); rows
// of dimh doubles, fixed at compile time for the common sizes.  Afterwards
// R_k holds the k-th (homogeneous) derivative for k = 0 .. N.
// The degree is fixed at compile time too when M > 0.
template <int D, int M = 0>
void span_scheme(double t, int m_rt, int N, const double *K, double **R, int dimh_rt)
{
    const int dimh = D > 0 ? D : dimh_rt;
    const int m = M > 0 ? M : m_rt;
    const double tol = KS_tol_mach;
    for (int s = 0; s < m; ++s) {
        for (int k = 0; k < m - s; ++k) {
            const double lo = K[k + s];
            const double d = K[k + m] - lo;
            const double a = std::fabs(d) > tol ? (t - lo) / d : 1.0;
            const double b = 1.0 - a;
            blend<D>(R[k], R[k + 1], a, b, dimh);
        }
    }
    for (int p = 1; p <= N; ++p) {
        const double deg = static_cast<double>(m - p + 1);
        for (int k = N; k >= p; --k) {
            const double diff = K[k - p + m] - t;
            const double f = std::fabs(diff) > tol ? deg / diff : 0.0;
            difference<D>(R[k], R[k - 1], f, dimh);
        }
    }
}

inline void run_scheme(double t, int m, int N, const double *K, double **R, int dimh)
{
    switch (dimh) {
    case 1:
        span_scheme<1>(t, m, N, K, R, dimh);
        break;
    case 2:
        span_scheme<2>(t, m, N, K, R, dimh);
        break;
    case 3:
        span_scheme<3>(t, m, N, K, R, dimh);
        break;
    case 4:
        span_scheme<4>(t, m, N, K, R, dimh);
        break;
    default:
        span_scheme<0>(t, m, N, K, R, dimh);
        break;
    }
}

// span_scheme with the quadratic and cubic degrees unrolled.
template <int D>
inline void scheme_by_degree(double t, int m, int N, const double *K, double **R, int dimh)
{
    switch (m) {
    case 2:
        span_scheme<D, 2>(t, m, N, K, R, dimh);
        break;
    case 3:
        span_scheme<D, 3>(t, m, N, K, R, dimh);
        break;
    default:
        span_scheme<D>(t, m, N, K, R, dimh);
        break;
    }
}

// The de Boor scheme for the dimension DIM (0: any) of a spline with or
// without weights.
template <int DIM>
inline void scheme_for(double t, int m, int N, const double *K, double **R, int dimh, int rat)
{
    if (DIM > 0 && DIM < 4) {
        constexpr int DH = DIM > 0 && DIM < 4 ? DIM + 1 : 0;
        if (rat)
            scheme_by_degree<DH>(t, m, N, K, R, dimh);
        else
            scheme_by_degree<DIM>(t, m, N, K, R, dimh);
    } else {
        run_scheme(t, m, N, K, R, dimh);
    }
}

// Homogeneous derivative rows R[0 .. min(n, m)] of a span of degree m into
// out (null entries skipped): the rational correction first when rat is set
// (rows above m count as zero), else orders above m are zero.  The answer of
// the span kernels.
template <int DIM>
int deliver(int n, int m, int dim_rt, int rat, double **R, double **out)
{
    const int dim = DIM > 0 ? DIM : dim_rt;
    const int dimh = rat ? dim + 1 : dim;
    int result = 0;
    if (rat) {
        for (int k = m + 1; k <= n; ++k)
            for (int x = 0; x < dimh; ++x)
                R[k][x] = 0.0;
        result = rat_correct<DIM>(n, R, dim);
    }
    for (int k = 0; k <= n; ++k) {
        double *o = out[k];
        if (!o)
            continue;
        if (k <= m || rat) {
            const double *Rk = R[k];
            for (int x = 0; x < dim; ++x)
                o[x] = Rk[x];
        } else {
            for (int x = 0; x < dim; ++x)
                o[x] = 0.0;
        }
    }
    return result;
}

// ------------------------------------------------ reused span polynomials
//
// Spans of degree up to kCacheDegree with up to four stored coordinates are
// evaluated from Taylor coefficients of the homogeneous span about its
// middle, kept between calls (see span_cache_internal.h): the window of 2m
// knots and m + 1 control points is compared with the entry's copy on every
// call, and the coefficients are rebuilt whenever anything differs.

constexpr int kCacheDegree = 5;
constexpr int kCacheWidth = 4;
// The table holds the spans of several served splines at once (eight of
// the longest served ones and more), so that splines taking turns at
// scattered parameters find their spans kept instead of making an entry
// anew at every call.  Entries are made in turn through the table, so
// that one spline's spans, made one after the other, lie close together
// however large the table; an index of node addresses (set-associative,
// twice the entries) says where each span's entry was made.
constexpr int kCacheBits = 8;
constexpr int kIndexBits = kCacheBits + 1;
// Splines of up to kServedSpans spans are evaluated through the table; the
// threshold decides which arithmetic answers, so it stays whatever the
// table's size.
constexpr int kServedSpans = 32;

// The node addresses are only where to look: an entry is used when the live
// chain from the spline's cursor still links those nodes and every knot and
// coordinate they hold has the bits kept in K and P.  Each node is read only
// after it has been found linked to the cursor, so no stale address is ever
// read, and the checks need no pointer chasing.
//
// D holds, for every order p <= m, the coefficients of the p-th derivative
// as a polynomial in s = t - mid: row (p, k) = (k-th Taylor coefficient) *
// k! / (k - p)!, k = p .. m, the rows of order p after those of p - 1.
constexpr int kCacheRows = (kCacheDegree + 1) * (kCacheDegree + 2) / 2;

constexpr int kCacheEntries = 1 << kCacheBits;
constexpr int kIndexEntries = 1 << kIndexBits;
constexpr int kProofDoubles = 2 * kCacheDegree + (kCacheDegree + 1) * kCacheWidth;

struct alignas(64) CurveSpanEntry {
    // The cursor node the entry was made for (only compared, never
    // followed); null: free.
    const ks_cnode *tag;
    int key; // m, dim and rat packed by entry_key; 0: empty
    int m, dim, rat;
    double mid;
    // The window as the scheme reads it: 2m knots, then the m + 1 control
    // points as stored (dimh doubles each), one after the other so that the
    // proof compares them in one pass.
    double KP[kProofDoubles];
    double D[kCacheRows * kCacheWidth];
};

// m, dim and rat of a span in one int (never 0 for m >= 1).
inline int entry_key(int m, int dim, int rat)
{
    return (m << 8) | ((dim & 0x3f) << 2) | (rat & 3);
}

inline std::uint64_t bits_of(double x)
{
    std::uint64_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}

// The index is set-associative: a cursor's span may be named by any of the
// kCacheWays ways of its set, found by the cursor's address (its tag); the
// entry a way names is the span's only while the entry still carries the
// tag, and then it is still to be proved current.  A span found nowhere is
// made anew in the table's next entry in turn.
constexpr int kCacheWays = 8;

// A spline's spans by knot value, so that a parameter far from the cursor
// finds its span by counting the span starts below it and stepping that
// many links from the nearer end of the domain, instead of walking the
// chain knot by knot from wherever the last call left the cursor.  Only
// where to look: the node reached is taken only when its live knots hold
// the parameter, which in a chain of knots in order no other span does;
// any other outcome walks the chain as before.
constexpr int kDirSpans = kServedSpans;
constexpr int kDirAfter = 4;
constexpr unsigned long kDirHot = 64;
// Directories sit in sets of kDirWays found by the spline's address, so
// that finding one costs the same for any number kept.
constexpr int kDirSetBits = 3;
constexpr int kDirWays = 4;
constexpr int kDirs = kDirWays << kDirSetBits;
// SpanDirectory::count of a spline seen but not yet given a directory.
constexpr int kDirUnmade = -2;

struct SpanDirectory {
    const ks_spline *key; // null: empty
    const ks_cnode *node0, *noden;
    unsigned long used;
    int n;
    // Non-empty spans; -1: refused; kDirUnmade: not made yet, seen located
    // seen times.
    int count;
    int seen;
    // The start knot of every non-empty span in order, +inf past the last.
    double start[kDirSpans];
    // Links from node0 forwards, or from noden backwards, to the span's node.
    unsigned char fwd[kDirSpans], back[kDirSpans];
    // Where the span's entry was last found in the table (a hint, checked
    // against the tag).
    unsigned short slot[kDirSpans];
    // The links from the nearer end that reach every span: the walk takes
    // that many whatever the span, so its end is never mispredicted.
    int reach;
    // The chain's nodes node0 .. noden as they were linked when the
    // directory was made.  Only compared with live links: an address here
    // is followed only once a link read in the same call has been found
    // equal to it, so the walk need not wait for each link before asking
    // for the next.
    const ks_cnode *chain[kDirSpans + 1];
};

// One table per thread (two threads evaluating never share an entry), in one
// block so that an evaluation finds the thread's block once.
struct CurveTables {
    // The entry last found or made, tried first: evaluations in order stay
    // in one span for many calls.
    unsigned last;
    // The entry to be made next.
    unsigned fill;
    unsigned char next[kIndexEntries / kCacheWays];
    const ks_cnode *way_tag[kIndexEntries];
    unsigned short way_entry[kIndexEntries];
    // Located calls so far, and when each directory was last used.
    unsigned long tick;
    // The directory found last (null: none yet), held as its address so
    // that reaching it costs no arithmetic.
    SpanDirectory *dir_last;
    SpanDirectory dir[kDirs];
    CurveSpanEntry entry[kCacheEntries];
};
thread_local CurveTables t_curve;

// The thread's block.  (Reached through the TLS descriptor dialect where
// the build selects it: the access then keeps the caller's registers.)
inline CurveTables &curve_tables() { return t_curve; }

// Splines with more than kServedSpans spans are evaluated by the direct
// scheme: at scattered parameters their entries would be made anew at
// almost every call and never pay for themselves.  The choice depends only
// on the spline, never on what the table happens to hold, so every answer
// is the same whatever was evaluated before.
inline bool table_serves(const ks_spline *bs) { return bs->n <= kServedSpans; }

// The entry tagged with the cursor (node, not null), or -1: the one found
// last first, then the one the index names.
inline int find_entry(CurveTables &T, const ks_cnode *node)
{
    const unsigned last = T.last;
    if (T.entry[last].tag == node)
        return static_cast<int>(last);
    // Every way's tag compared and its entry taken without a branch, the
    // entries read alongside the tags rather than after them.
    const unsigned set = ks::span_cache::slot_of(node, kIndexBits) / kCacheWays;
    const ks_cnode *const *tags = T.way_tag + set * kCacheWays;
    const unsigned short *named = T.way_entry + set * kCacheWays;
    int i = -1;
    for (int k = kCacheWays - 1; k >= 0; --k)
        i = tags[k] == node ? named[k] : i;
    if (i < 0 || T.entry[i].tag != node)
        return -1; // none, or made anew for another span since
    T.last = static_cast<unsigned>(i);
    return i;
}

// The table's next entry in turn, freed and named for node by a way of the
// index: one naming node already, else an empty one or one whose entry went
// to another span, else the set's next in turn.
inline unsigned new_entry(CurveTables &T, const ks_cnode *node)
{
    const unsigned i = T.fill;
    T.fill = (i + 1) % kCacheEntries;
    CurveSpanEntry &e = T.entry[i];
    e.tag = nullptr;
    e.key = 0;
    e.m = 0;
    const unsigned set = ks::span_cache::slot_of(node, kIndexBits) / kCacheWays;
    const ks_cnode **tags = T.way_tag + set * kCacheWays;
    unsigned short *named = T.way_entry + set * kCacheWays;
    int w = ks::span_cache::find_way<kCacheWays>(tags, node);
    for (int k = 0; w < 0 && k < kCacheWays; ++k)
        if (!tags[k] || T.entry[named[k]].tag != tags[k])
            w = k;
    if (w < 0) {
        unsigned char &next = T.next[set];
        w = next;
        next = static_cast<unsigned char>((next + 1) % kCacheWays);
    }
    tags[w] = node;
    named[w] = static_cast<unsigned short>(i);
    return i;
}

// The directory of bs made in d from its live chain node0 .. noden.  A
// chain that is broken, longer than its span count says, or whose knots
// are not in order gets a refused directory (count -1), so that it is not
// read again at every call.  Kept out of line, away from the hot code: it
// runs once a directory.
__attribute__((cold, noinline)) SpanDirectory *make_directory(SpanDirectory &d,
                                                              const ks_spline *bs)
{
    d.key = bs;
    d.node0 = bs->node0;
    d.noden = bs->noden;
    d.n = bs->n;
    d.count = -1;
    int steps = 0, k = 0;
    for (const ks_cnode *c = bs->node0; c != bs->noden; ++steps) {
        const ks_cnode *nx = c ? c->next : nullptr;
        if (!nx || !c->t || !nx->t || steps >= bs->n)
            return &d;
        const double lo = *c->t, hi = *nx->t;
        if (!(lo <= hi))
            return &d;
        if (lo < hi) {
            if (k == kDirSpans)
                return &d;
            d.start[k] = lo;
            d.fwd[k] = static_cast<unsigned char>(steps);
            d.slot[k] = 0;
            ++k;
        }
        c = nx;
    }
    if (steps > kDirSpans)
        return &d;
    int reach = 0;
    for (int i = 0; i < k; ++i) {
        d.back[i] = static_cast<unsigned char>(steps - d.fwd[i]);
        const int near = d.back[i] < d.fwd[i] ? d.back[i] : d.fwd[i];
        reach = near > reach ? near : reach;
    }
    for (int i = k; i < kDirSpans; ++i)
        d.start[i] = HUGE_VAL;
    // The chain, steps + 1 nodes from node0 to noden.
    const ks_cnode *c = bs->node0;
    for (int j = 0; j <= steps; ++j, c = c->next)
        d.chain[j] = c;
    d.reach = reach;
    d.count = k;
    return &d;
}

// The directory of bs when one is kept for it (a refused one included:
// count -1), else null.  A spline gets a directory once it has been
// located kDirAfter times while its place was held for it, so that many
// splines each located once or twice make none (and pay nothing for them)
// while a few taking turns each get theirs; a place is taken over only
// from a spline not located lately, so that more splines than places
// taking turns keep the directories made instead of making them over and
// over.  A directory whose ends or span count are no longer the record's
// is made anew.
inline SpanDirectory *find_directory(CurveTables &T, const ks_spline *bs)
{
    // The directory found last first: a spline located call after call.
    if (SpanDirectory *last = T.dir_last)
        if (last->key == bs && last->count != kDirUnmade && last->node0 == bs->node0 &&
            last->noden == bs->noden && last->n == bs->n) {
            last->used = T.tick;
            return last;
        }
    const unsigned first = ks::span_cache::slot_of(bs, kDirSetBits) * kDirWays;
    SpanDirectory *const set = T.dir + first;
    const ks_spline *keys[kDirWays];
    for (int w = 0; w < kDirWays; ++w)
        keys[w] = set[w].key;
    const int w = ks::span_cache::find_way<kDirWays>(keys, bs);
    if (w >= 0) {
        SpanDirectory &d = set[w];
        d.used = T.tick;
        T.dir_last = &d;
        if (d.count == kDirUnmade) {
            if (++d.seen < kDirAfter)
                return nullptr;
        } else if (d.node0 == bs->node0 && d.noden == bs->noden && d.n == bs->n) {
            return &d;
        }
        return make_directory(d, bs);
    }
    // An empty place, else the one used longest ago unless it is in
    // recent use.
    SpanDirectory *victim = &set[0];
    for (int k = 1; k < kDirWays; ++k)
        if (victim->key && (!set[k].key || set[k].used < victim->used))
            victim = &set[k];
    if (victim->key && T.tick - victim->used < kDirHot)
        return nullptr;
    victim->key = bs;
    victim->used = T.tick;
    victim->count = kDirUnmade;
    victim->seen = 1;
    return nullptr;
}

// A directory whose node did not hold the parameter: made anew the next
// time its spline is located.
inline void drop_directory(SpanDirectory &d)
{
    d.count = kDirUnmade;
    d.seen = kDirAfter - 1;
}

// The node of the span [t_j, t_j+1) holding t by the directory, for t
// finite; null when the node reached does not hold t (or a link is
// missing).  *slot is the span's entry hint.
inline ks_cnode *directory_span(SpanDirectory &d, const ks_spline *bs, double t,
                                unsigned short **slot)
{
    // Four starts a step up to the last span (the rest are +inf).
    static_assert(kDirSpans % 4 == 0, "the directory is read four starts a step");
    const int steps_of_four = (d.count + 3) / 4;
#if defined(__SSE2__)
    // Each start at or below t adds 1 to a lane (a true compare is -1).
    const __m128d tv = _mm_set1_pd(t);
    __m128i acc = _mm_setzero_si128();
    for (int q = 0; q < steps_of_four; ++q) {
        const double *s = d.start + 4 * q;
        acc = _mm_sub_epi64(acc, _mm_castpd_si128(_mm_cmple_pd(_mm_loadu_pd(s), tv)));
        acc = _mm_sub_epi64(acc, _mm_castpd_si128(_mm_cmple_pd(_mm_loadu_pd(s + 2), tv)));
    }
    const int count = static_cast<int>(_mm_cvtsi128_si64(acc) +
                                       _mm_cvtsi128_si64(_mm_unpackhi_epi64(acc, acc)));
#else
    int count = 0;
    for (int q = 0; q < 4 * steps_of_four; ++q)
        count += d.start[q] <= t ? 1 : 0;
#endif
    const int i = count - 1;
    if (i < 0)
        return nullptr;
    // From the nearer end, one kind of link throughout (chosen without a
    // branch: the field's place in the node and the chain's direction).
    // Every step reads the live link and compares it with the node kept in
    // the chain; only then is the kept node followed (the asm keeps the
    // compiler from following the live value instead), so the next link's
    // load need not wait for this one.  The walk always takes reach steps
    // (the span's node among them: it is then the kept one).  Its first
    // node, the chain's end, is the live one: find_directory hands out a
    // directory only after comparing its ends with the record's.
    const bool back = d.back[i] < d.fwd[i];
    const int steps = back ? d.back[i] : d.fwd[i];
    const ks_cnode *c = back ? bs->noden : bs->node0;
    const std::size_t link = back ? offsetof(ks_cnode, prev) : offsetof(ks_cnode, next);
    const ks_cnode *const *kept = d.chain + (back ? d.fwd[i] + d.back[i] : 0);
    const std::ptrdiff_t dir = back ? -1 : 1;
    // (The kept nodes between the ends are never null.)
    const ks_cnode *const *k = kept;
    const ks_cnode *const *const end = kept + d.reach * dir;
    const auto step = [&]() {
        k += dir;
        const ks_cnode *live =
            *reinterpret_cast<ks_cnode *const *>(reinterpret_cast<const char *>(c) + link);
        const ks_cnode *next = *k;
        if (__builtin_expect(live != next, 0))
            return false;
        asm("" : "+r"(next));
        c = next;
        return true;
    };
    // Two links a round after an odd first one.
    if ((d.reach & 1) && !step())
        return nullptr;
    while (k != end)
        if (!step() || !step())
            return nullptr;
    c = kept[steps * dir];
    asm("" : "+r"(c));
    const ks_cnode *nx = c->next;
    if (!c->t || !nx || !nx->t || !(*c->t <= t && t < *nx->t))
        return nullptr;
    *slot = &d.slot[i];
    return const_cast<ks_cnode *>(c);
}

// Whether the entry still describes the span at the cursor: the window is
// read through the live links from the cursor, as the scheme would read it,
// and its knots and control points must have the bits the entry was made
// from.  Which nodes hold them does not matter (the coefficients depend on
// the values alone), so no address kept from an earlier call is ever
// followed.
template <int W, int M = 0>
inline bool entry_current(const CurveSpanEntry &e, const ks_cnode *cursor, int key, int m_rt,
                          int dimh_rt)
{
    const int dimh = W > 0 ? W : dimh_rt;
    const int m = M > 0 ? M : m_rt;
    if (e.key != key)
        return false;
    const ks_cnode *win[2 * kCacheDegree];
    win[m - 1] = cursor;
    if constexpr (M > 0 && W > 0) {
        // Shapes fixed at compile time: the window stays in registers and
        // each value is compared as it is found.
#pragma GCC unroll 8
        for (int i = M - 1; i > 0; --i)
            if (!(win[i - 1] = win[i]->prev))
                return false;
#pragma GCC unroll 8
        for (int i = M - 1; i < 2 * M - 1; ++i)
            if (!(win[i + 1] = win[i]->next))
                return false;
        ks::span_cache::BitDiff d;
#pragma GCC unroll 8
        for (int i = 0; i + 1 < 2 * M; i += 2) {
            const double *a = win[i]->t, *b = win[i + 1]->t;
            if (!a || !b)
                return false;
            d.pair(a, b, e.KP + i);
        }
#pragma GCC unroll 8
        for (int k = 0; k <= M; ++k) {
            const double *p = win[M - 1 + k]->Pw;
            if (!p)
                return false;
            d.group<W>(p, e.KP + 2 * M + k * W);
        }
        return d.none();
    }
    for (int i = m - 1; i > 0; --i)
        if (!(win[i - 1] = win[i]->prev))
            return false;
    for (int i = m - 1; i < 2 * m - 1; ++i)
        if (!(win[i + 1] = win[i]->next))
            return false;
    const double *tv[2 * kCacheDegree];
    const double *pv[kCacheDegree + 1];
    for (int i = 0; i < 2 * m; ++i)
        if (!(tv[i] = win[i]->t))
            return false;
    for (int k = 0; k <= m; ++k)
        if (!(pv[k] = win[m - 1 + k]->Pw))
            return false;
    const double *P = e.KP + 2 * m;
    using ks::span_cache::same_bits_gathered;
    if (M > 0 && W > 0)
        return same_bits_gathered<1, 2 * M>(tv, e.KP, 2 * M) &&
               same_bits_gathered<W, M + 1>(pv, P, M + 1);
    std::uint64_t diff = 0;
    for (int i = 0; i < 2 * m; ++i)
        diff |= bits_of(*tv[i]) ^ bits_of(e.KP[i]);
    for (int k = 0; k <= m; ++k)
        for (int x = 0; x < dimh; ++x)
            diff |= bits_of(pv[k][x]) ^ bits_of(P[k * dimh + x]);
    return diff == 0;
}

static_assert(kCacheDegree <= ks::kFallingMax, "falling factorials cover the cached degrees");

// Orders 0 .. N of the span polynomial at s into R[0 .. N], from the
// derivative rows D of an entry of degree m (W doubles a row); the sums stay
// in registers.  M > 0 fixes the degree at compile time: every order up to
// M is then summed, fully unrolled and side by side (rows beyond N are
// scratch).
template <int W, int M = 0>
inline void horner_orders(const double *D, int m_rt, int N_rt, double s, double **R)
{
    const int m = M > 0 ? M : m_rt;
    const int N = M > 0 ? M : N_rt;
    const double *row = D;
    for (int p = 0; p <= N; ++p) {
        // Rows (p, p) .. (p, m) follow one another from row.
        double acc[W];
        const double *Dm = row + (m - p) * W;
        for (int x = 0; x < W; ++x)
            acc[x] = Dm[x];
        for (int k = m - 1; k >= p; --k) {
            const double *Dk = row + (k - p) * W;
            for (int x = 0; x < W; ++x)
                acc[x] = acc[x] * s + Dk[x];
        }
        double *Rp = R[p];
        for (int x = 0; x < W; ++x)
            Rp[x] = acc[x];
        row += (m - p + 1) * W;
    }
}

// The entry of the spline's cursor when it is current, else null.
inline CurveSpanEntry *current_entry(CurveTables &T, const ks_spline *bs, int m, int dim, int rat,
                                     int dimh)
{
    const int i = find_entry(T, bs->node);
    if (i < 0)
        return nullptr;
    CurveSpanEntry &e = T.entry[i];
    const int key = entry_key(m, dim, rat);
    bool current;
    if (dimh == 3 && m == 3)
        current = entry_current<3, 3>(e, bs->node, key, m, dimh);
    else if (dimh == 3 && m == 2)
        current = entry_current<3, 2>(e, bs->node, key, m, dimh);
    else if (dimh == 4 && m == 3)
        current = entry_current<4, 3>(e, bs->node, key, m, dimh);
    else if (dimh == 2 && m == 3)
        current = entry_current<2, 3>(e, bs->node, key, m, dimh);
    else
        current = entry_current<0>(e, bs->node, key, m, dimh);
    return current ? &e : nullptr;
}

// The Taylor coefficients of an entry whose window (e.KP) and middle are
// set: derivatives 0 .. m at the middle of the span, divided by k! and
// scaled into the derivative rows.  They are computed in extended precision
// where the platform has it: made once and used for many evaluations, they
// should carry no error of their own.  M and DH > 0 fix the degree and the
// doubles of a stored point at compile time (the same operations in the
// same order, only unrolled), so that a table that is refilled often pays
// little beyond the arithmetic itself.
template <int M, int DH>
__attribute__((always_inline)) inline void make_coefficients(CurveSpanEntry &e, int m_rt,
                                                             int dim_rt, int rat,
                                                             int dimh_rt)
{
    const int m = M > 0 ? M : m_rt;
    const int dimh = DH > 0 ? DH : dimh_rt;
    const int dim = DH > 0 ? (rat ? DH - 1 : DH) : dim_rt;
    const double *const EK = e.KP;
    const double *const EP = e.KP + 2 * m;
    const long double mid = e.mid;
    // De Boor's stages over the window (K[x] of the scheme is EK[x + m - 1]),
    // then the derivative passes, as the span scheme runs them.  Their
    // factors are shared by every coordinate: each is made once, and then
    // one coordinate at a time goes through all passes, so that its m + 1
    // values stay in the floating-point registers (all coordinates at once
    // would not fit, and extended values spilled and reloaded cost more
    // than the arithmetic).  Every value is the same operation on the same
    // operands as when the coordinates go side by side.
    constexpr int kPairs = kCacheDegree * (kCacheDegree + 1) / 2;
    long double A[kPairs], F[kPairs];
    const double *K = EK;
    int q = 0;
    for (int st = 0; st < m; ++st)
        for (int k = 0; k < m - st; ++k, ++q) {
            const long double lo = K[k + st];
            const long double d = K[k + m] - lo;
            A[q] = d != 0.0L ? (mid - lo) / d : 1.0L;
        }
    q = 0;
    for (int p = 1; p <= m; ++p)
        for (int k = m; k >= p; --k, ++q) {
            const long double diff = K[k - p + m] - mid;
            F[q] = diff != 0.0L ? (m - p + 1) / diff : 0.0L;
        }
    for (int x = 0; x < dimh; ++x) {
        long double h[kCacheDegree + 1];
        for (int k = 0; k <= m; ++k) {
            const double *Pw = EP + k * dimh;
            h[k] = Pw[x];
            if (rat == 1 && x < dim)
                h[k] *= Pw[dim];
        }
        q = 0;
        for (int st = 0; st < m; ++st)
            for (int k = 0; k < m - st; ++k, ++q) {
                const long double a = A[q];
                h[k] = (1.0L - a) * h[k] + a * h[k + 1];
            }
        q = 0;
        for (int p = 1; p <= m; ++p)
            for (int k = m; k >= p; --k, ++q)
                h[k] = (h[k] - h[k - 1]) * F[q];
        long double fact = 1.0L;
        for (int k = 2; k <= m; ++k) {
            fact *= k;
            h[k] /= fact;
        }
        double *row = e.D + x;
        for (int p = 0; p <= m; ++p)
            for (int k = p; k <= m; ++k, row += dimh)
                *row = static_cast<double>(h[k] * ks::falling(k, p));
    }
}

// The entry of the spline's cursor made anew from the span's window; null
// when a node, knot or control point is missing.  M and DH > 0 fix the
// degree and the doubles of a stored point at compile time (a spline
// without weights), so that the window is copied without a loop's
// bookkeeping.
template <int DIM, int M = 0, int DH = 0>
__attribute__((noinline)) CurveSpanEntry *rebuild_entry(CurveTables &T, const ks_spline *bs, int m_rt, int dim, int rat_rt,
                              int dimh_rt)
{
    const int m = M > 0 ? M : m_rt;
    const int dimh = DH > 0 ? DH : dimh_rt;
    const int rat = M > 0 && DH > 0 ? 0 : rat_rt;
    const int found = find_entry(T, bs->node);
    const unsigned i = found >= 0 ? static_cast<unsigned>(found) : new_entry(T, bs->node);
    CurveSpanEntry &e = T.entry[i];
    e.tag = nullptr;
    e.key = 0;
    e.m = 0;
    double *const EK = e.KP;
    double *const EP = e.KP + 2 * m;
    const ks_cnode *c = bs->node;
    for (int i = 1; i < m; ++i)
        if (!(c = c->prev))
            return nullptr;
#pragma GCC unroll 10
    for (int i = 0; i < 2 * m; ++i, c = c->next) {
        if (!c || !c->t || (i >= m - 1 && !c->Pw))
            return nullptr;
        std::memcpy(&EK[i], c->t, sizeof(double));
        if (i >= m - 1)
            std::memcpy(EP + (i - m + 1) * dimh, c->Pw, sizeof(double) * dimh);
    }
    e.mid = 0.5 * (EK[m - 1] + EK[m]);
    if (m == 3 && dimh == 3 && rat == 0)
        make_coefficients<3, 3>(e, m, dim, rat, dimh);
    else if (m == 3 && dimh == 2 && rat == 0)
        make_coefficients<3, 2>(e, m, dim, rat, dimh);
    else if (m == 2 && dimh == 3 && rat == 0)
        make_coefficients<2, 3>(e, m, dim, rat, dimh);
    else
        make_coefficients<0, 0>(e, m, dim, rat, dimh);
    e.m = m;
    e.dim = dim;
    e.rat = rat;
    e.key = entry_key(m, dim, rat);
    e.tag = bs->node;
    T.last = i;
    return &e;
}

// Orders 0 .. n at t from the entry's coefficients into out (null entries
// skipped), through the rows R (max(n, m) + 1 rows of dimh doubles); the
// answer of the span kernels.
// Orders 0 .. n of a spline without weights straight into out (null entries
// skipped; orders above m are zero): the sums of horner_orders, written
// where they are asked for.
template <int DIM, int M = 0, int NN = -1>
inline void finish_plain(const CurveSpanEntry &e, double s, int n_rt, double **out)
{
    const int n = NN >= 0 ? NN : n_rt;
    const int m = M > 0 ? M : e.m;
    const int dim = DIM > 0 ? DIM : e.dim;
    constexpr int A = DIM > 0 ? DIM : kCacheWidth;
    const double *row = e.D;
    for (int p = 0; p <= n; ++p) {
        double *o = out[p];
        if (p > m) {
            if (o)
                for (int x = 0; x < dim; ++x)
                    o[x] = 0.0;
            continue;
        }
        if (o) {
            double acc[A];
            const double *Dm = row + (m - p) * dim;
            for (int x = 0; x < dim; ++x)
                acc[x] = Dm[x];
            for (int k = m - 1; k >= p; --k) {
                const double *Dk = row + (k - p) * dim;
                for (int x = 0; x < dim; ++x)
                    acc[x] = acc[x] * s + Dk[x];
            }
            for (int x = 0; x < dim; ++x)
                o[x] = acc[x];
        }
        row += (m - p + 1) * dim;
    }
}

// Order P (0 .. 2) at s of a cubic 3-D entry without weights into o: the
// sums finish_plain<3, 3> forms for that order, term by term.
template <int P>
__attribute__((always_inline)) inline void cubic3_order(const CurveSpanEntry &e, double s,
                                                        double *o)
{
    // The rows of order q are 4 - q rows of 3 doubles after those of q - 1.
    constexpr int start = P == 0 ? 0 : (P == 1 ? 12 : 21);
    const double *row = e.D + start;
    double x = row[(3 - P) * 3], y = row[(3 - P) * 3 + 1], z = row[(3 - P) * 3 + 2];
#pragma GCC unroll 4
    for (int k = 2; k >= P; --k) {
        const double *Dk = row + (k - P) * 3;
        x = x * s + Dk[0];
        y = y * s + Dk[1];
        z = z * s + Dk[2];
    }
    o[0] = x;
    o[1] = y;
    o[2] = z;
}

// Orders 0 .. n (n <= 2) at s of a cubic 3-D entry without weights, each
// into its cell of the chain (a cell without an array is skipped, a chain
// shorter than n + 1 cells ends the answer).
__attribute__((always_inline)) inline void cubic3_into_chain(const CurveSpanEntry &e, double s,
                                                             int n, ks_cpoint *cell)
{
    if (!cell)
        return;
    if (cell->P)
        cubic3_order<0>(e, s, cell->P);
    if (n == 0 || !(cell = cell->next))
        return;
    if (cell->P)
        cubic3_order<1>(e, s, cell->P);
    if (n == 1 || !(cell = cell->next))
        return;
    if (cell->P)
        cubic3_order<2>(e, s, cell->P);
}

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define KS_EVAL_WIDE 1
// The proof and the sums of a cubic 3-D entry without weights in 256-bit
// registers, for callers compiled for AVX2: each point (three doubles, the
// fourth lane masked off so nothing past it is read) in one register.
namespace wide {

__attribute__((target("avx2"), always_inline)) inline __m256i xyz_mask()
{
    return _mm256_set_epi64x(0, -1, -1, -1);
}

// entry_current<3, 3> in 256-bit steps: the same window read through the
// same live links, the same bits compared.  Each node's values are taken as
// soon as the node is found, so few addresses stay live at once.  The live
// points are read three doubles each (the fourth lane masked off, nothing
// past a point is read); the entry's copies are read four at a time (the
// fourth double lies inside the entry) and the fourth lane is left out of
// the final test.  The caller has found the cursor's next node and read
// both their knots: kb holds them, in order.
__attribute__((target("avx2"), always_inline)) inline bool cubic3_current(const CurveSpanEntry &e,
                                                                        const ks_cnode *cursor,
                                                                        __m128d kb)
{
    if (e.key != entry_key(3, 3, 0))
        return false;
    const __m256i mask = xyz_mask();
    const double *P = e.KP + 6;
    const double *p0 = cursor->Pw;
    if (__builtin_expect(!p0, 0))
        return false;
    __m256d acc = _mm256_xor_pd(_mm256_maskload_pd(p0, mask), _mm256_loadu_pd(P));
    const ks_cnode *w3 = cursor->next;
    const double *p1 = w3->Pw;
    if (__builtin_expect(!p1, 0))
        return false;
    acc = _mm256_or_pd(acc, _mm256_xor_pd(_mm256_maskload_pd(p1, mask), _mm256_loadu_pd(P + 3)));
    const ks_cnode *w4 = w3->next;
    if (__builtin_expect(!w4, 0))
        return false;
    const double *p2 = w4->Pw;
    if (__builtin_expect(!p2, 0))
        return false;
    acc = _mm256_or_pd(acc, _mm256_xor_pd(_mm256_maskload_pd(p2, mask), _mm256_loadu_pd(P + 6)));
    const double *k4 = w4->t;
    if (__builtin_expect(!k4, 0))
        return false;
    const ks_cnode *w5 = w4->next;
    if (__builtin_expect(!w5, 0))
        return false;
    const double *p3 = w5->Pw;
    if (__builtin_expect(!p3, 0))
        return false;
    acc = _mm256_or_pd(acc, _mm256_xor_pd(_mm256_maskload_pd(p3, mask), _mm256_loadu_pd(P + 9)));
    const double *k5 = w5->t;
    if (__builtin_expect(!k5, 0))
        return false;
    __m128d kc = _mm_loadh_pd(_mm_load_sd(k4), k5);
    const ks_cnode *w1 = cursor->prev;
    if (__builtin_expect(!w1, 0))
        return false;
    const double *k1 = w1->t;
    if (__builtin_expect(!k1, 0))
        return false;
    const ks_cnode *w0 = w1->prev;
    if (__builtin_expect(!w0, 0))
        return false;
    const double *k0 = w0->t;
    if (__builtin_expect(!k0, 0))
        return false;
    const __m128d ka = _mm_loadh_pd(_mm_load_sd(k0), k1);
    const __m128d kd = _mm_or_pd(_mm_or_pd(_mm_xor_pd(ka, _mm_loadu_pd(e.KP)),
                                           _mm_xor_pd(kb, _mm_loadu_pd(e.KP + 2))),
                                 _mm_xor_pd(kc, _mm_loadu_pd(e.KP + 4)));
    acc = _mm256_or_pd(acc, _mm256_castpd128_pd256(kd));
    return _mm256_testz_si256(_mm256_castpd_si256(acc), mask) != 0;
}

// cubic3_order<P> with the three coordinates side by side.
template <int P>
__attribute__((target("avx2"), always_inline)) inline void cubic3_order(const double *D, __m256d sv,
                                                                      double *o)
{
    constexpr int start = P == 0 ? 0 : (P == 1 ? 12 : 21);
    const double *row = D + start;
    // The fourth lane reads the next row's first double (inside D) and is
    // never stored.
    __m256d acc = _mm256_loadu_pd(row + (3 - P) * 3);
#pragma GCC unroll 4
    for (int k = 2; k >= P; --k)
        acc = _mm256_add_pd(_mm256_mul_pd(acc, sv), _mm256_loadu_pd(row + (k - P) * 3));
    _mm_storeu_pd(o, _mm256_castpd256_pd128(acc));
    _mm_store_sd(o + 2, _mm256_extractf128_pd(acc, 1));
}

// The orders asked from a proven entry, each into its cell of the chain
// (a cell without an array is skipped, a chain shorter than n + 1 cells
// ends the answer).
__attribute__((target("avx2"), always_inline)) inline void cubic3_deliver(const CurveSpanEntry &e,
                                                                        double t, int n,
                                                                        ks_cpoint *chain)
{
    const __m256d sv = _mm256_set1_pd(t - e.mid);
    const double *D = e.D;
    ks_cpoint *cell = chain;
    if (!cell)
        return;
    if (cell->P)
        wide::cubic3_order<0>(D, sv, cell->P);
    if (n == 0 || !(cell = cell->next))
        return;
    if (cell->P)
        wide::cubic3_order<1>(D, sv, cell->P);
    if (n == 1 || !(cell = cell->next))
        return;
    if (cell->P)
        wide::cubic3_order<2>(D, sv, cell->P);
}

} // namespace wide
#else
#define KS_EVAL_WIDE 0
#endif

template <int DIM>
int finish_from_entry(const CurveSpanEntry &e, double t, int n, double **out, double **R)
{
    const int m = e.m;
    const int dim = DIM > 0 ? DIM : e.dim;
    const int rat = e.rat;
    const int dimh = rat ? dim + 1 : dim;
    if (!rat) {
        const double s0 = t - e.mid;
        if (DIM == 3 && m == 3 && n == 2)
            finish_plain<DIM, 3, 2>(e, s0, n, out);
        else if (DIM == 3 && m == 3 && n == 1)
            finish_plain<DIM, 3, 1>(e, s0, n, out);
        else if (DIM == 3 && m == 3)
            finish_plain<DIM, 3>(e, s0, n, out);
        else if (DIM == 3 && m == 2)
            finish_plain<DIM, 2>(e, s0, n, out);
        else
            finish_plain<DIM>(e, s0, n, out);
        return 0;
    }
    // Horner in s = t - mid for every order asked; orders above m vanish.
    const double s = t - e.mid;
    const int N = n < m ? n : m;
    switch (dimh) {
    case 1:
        horner_orders<1>(e.D, m, N, s, R);
        break;
    case 2:
        horner_orders<2>(e.D, m, N, s, R);
        break;
    case 3:
        if (m == 3)
            horner_orders<3, 3>(e.D, m, N, s, R);
        else if (m == 2)
            horner_orders<3, 2>(e.D, m, N, s, R);
        else
            horner_orders<3>(e.D, m, N, s, R);
        break;
    default:
        if (m == 3)
            horner_orders<4, 3>(e.D, m, N, s, R);
        else if (m == 2)
            horner_orders<4, 2>(e.D, m, N, s, R);
        else
            horner_orders<4>(e.D, m, N, s, R);
        break;
    }

    return deliver<DIM>(n, m, dim, rat, R, out);
}

// The span at the cursor (node, checked by the caller) through the entry
// for its window; R holds at least max(n, m) + 1 rows of dimh doubles.
template <int DIM>
int span_cached(double t, int n, ks_spline *bs, double **out, double **R)
{
    const int m = bs->m;
    const int dim = DIM > 0 ? DIM : bs->dim;
    const int rat = bs->rat;
    const int dimh = rat ? dim + 1 : dim;
    CurveTables &T = curve_tables();
    CurveSpanEntry *e = current_entry(T, bs, m, dim, rat, dimh);
    if (!e && !(e = rebuild_entry<DIM>(T, bs, m, dim, rat, dimh)))
        return -1;
    return finish_from_entry<DIM>(*e, t, n, out, R);
}

// The span evaluation over the knot window K (2m doubles) and the rows R
// (rows of width doubles each); dim fixed at compile time when DIM > 0.
template <int DIM>
int span_kernel(double t, int n, ks_spline *bs, double **out, double *K, double **R, int rows,
                int width)
{
    const int m = bs->m;
    const int dim = DIM > 0 ? DIM : bs->dim;
    const int rat = bs->rat;
    const int dimh = rat ? dim + 1 : dim;
    const ks_cnode *node = bs->node;
    if (!node || !node->next || !node->t || !node->next->t)
        return -1;
    const double tj = *node->t;
    const double tj1 = *node->next->t;
    if (tj == tj1)
        return -1;
    if (m < 1 || dim < 1 || rows < imax(n, m) + 1 || width < dimh)
        return -1;
    // At a knot the scheme itself answers: it keeps what holds exactly there
    // (a clamped end is its control point, the derivatives of a collapsed
    // end vanish), which a polynomial about the middle meets only to
    // rounding.
    if (m <= kCacheDegree && dimh <= kCacheWidth && table_serves(bs) && t != tj && t != tj1)
        return span_cached<DIM>(t, n, bs, out, R);

    // The window: knots t_j-m+1 .. t_j+m and control points D_0 .. D_m of
    // nodes j .. j+m.  Past the middle of the span the window is mirrored so
    // that the scheme runs from the far end and no divisor in the derivative
    // passes is shorter than half the span.
    const ks_cnode *c = node;
    for (int i = 1; i < m; ++i) {
        c = c->prev;
        if (!c)
            return -1;
    }
    const bool mirror = tj1 - t < t - tj;
    const int w2 = 2 * m;
    int i = 0;
    for (; i < m - 1; ++i, c = c->next) {
        if (!c || !c->t)
            return -1;
        K[mirror ? w2 - 1 - i : i] = *c->t;
    }
    for (int k = 0; i < w2; ++i, ++k, c = c->next) {
        if (!c || !c->t || !c->Pw)
            return -1;
        K[mirror ? w2 - 1 - i : i] = *c->t;
        load_point<DIM>(R[mirror ? m - k : k], c->Pw, dim, rat);
    }

    const int N = n < m ? n : m;
    scheme_for<DIM>(t, m, N, K, R, dimh, rat);

    return deliver<DIM>(n, m, dim, rat, R, out);
}

// ks_eval_span_ws on a knot window and rows given apart from a workspace.
inline int span_eval(double t, int n, ks_spline *bs, double **out, double *K, double **R,
                     int rows, int width)
{
    if (!bs)
        return -4;
    if (n < 0)
        n = 0;
    if (bs->sub && ks_q_bs_prc(bs))
        return ks_eval_bs_prc(t, n, bs, out) != 0 ? -3 : 0;
    switch (bs->dim) {
    case 1:
        return span_kernel<1>(t, n, bs, out, K, R, rows, width);
    case 2:
        return span_kernel<2>(t, n, bs, out, K, R, rows, width);
    case 3:
        return span_kernel<3>(t, n, bs, out, K, R, rows, width);
    default:
        return span_kernel<0>(t, n, bs, out, K, R, rows, width);
    }
}

// Room for the scheme of the common orders, degrees and dimensions, set up
// with less work than a full workspace: orders and degrees below kSmallRows,
// up to kSmallWidth - 1 coordinates.
constexpr int kSmallRows = 8;
constexpr int kSmallWidth = 5;

struct SmallSpanWs {
    double knots[2 * kSmallRows];
    double table[kSmallRows * kSmallWidth];
    double *row[kSmallRows];
    double *out[kSmallRows];
    int rows;

    // Rows for order n and degree m (both below kSmallRows).
    SmallSpanWs(int n, int m)
    {
        rows = imax(n, m) + 1;
        for (int k = 0; k < rows; ++k)
            row[k] = table + k * kSmallWidth;
    }
    SmallSpanWs(const SmallSpanWs &) = delete;
    SmallSpanWs &operator=(const SmallSpanWs &) = delete;
};

// Whether order n (already at least 0) of the spline fits SmallSpanWs.
inline bool fits_small(int n, const ks_spline *bs)
{
    return n < kSmallRows && bs->m < kSmallRows && bs->dim < kSmallWidth;
}

struct SpanWs {
    ks_span_ws ws;
    int status;
    SpanWs(int n, int m, int dim) { status = ks__span_ws_open(&ws, n, m, dim); }
    ~SpanWs() { ks__span_ws_close(&ws); }
    SpanWs(const SpanWs &) = delete;
    SpanWs &operator=(const SpanWs &) = delete;
};

// Runs eval(n, ws) on a workspace opened for order n (a negative order counts
// as 0) and the spline's degree and dimension: -4 for a null spline, -1 when
// the workspace cannot be had.  Always inlined, so that an evaluation costs
// no call more than it did written out.
template <class Eval>
__attribute__((always_inline)) inline int with_span_ws(int n, ks_spline *bs, Eval &&eval)
{
    if (!bs)
        return -4;
    if (n < 0)
        n = 0;
    SpanWs w(n, bs->m, bs->dim);
    if (w.status != 0)
        return -1;
    return eval(n, &w.ws);
}

double spline_start(const ks_spline *bs) { return *bs->node0->t; }
double spline_end(const ks_spline *bs) { return *bs->noden->t; }

bool spline_sound_ends(const ks_spline *bs)
{
    return bs && bs->node0 && bs->noden && bs->node0->t && bs->noden->t && bs->node0->next &&
           bs->node0->next->t && bs->noden->prev && bs->noden->prev->t;
}

// The curve has one spline.  The count decides first, so that a spline lent
// to a one-spline curve (the static wrapper) stays alone even when it sits in
// the ring of another curve.
bool single_spline(const ks_curve *crv)
{
    return crv->nbs == 1 || !crv->bs0->next || crv->bs0->next == crv->bs0;
}

ks_spline *last_spline(const ks_curve *crv)
{
    if (single_spline(crv))
        return crv->bs0;
    if (crv->bs0->prev)
        return crv->bs0->prev;
    ks_spline *s = crv->bs0;
    for (int i = 1; i < crv->nbs && s->next; ++i)
        s = s->next;
    return s;
}

void cross3(const double *a, const double *b, double *out)
{
    const double x = a[1] * b[2] - a[2] * b[1];
    const double y = a[2] * b[0] - a[0] * b[2];
    const double z = a[0] * b[1] - a[1] * b[0];
    out[0] = x;
    out[1] = y;
    out[2] = z;
}

void zero3(double *v)
{
    if (v)
        v[0] = v[1] = v[2] = 0.0;
}

void copy3(double *dst, const double *src)
{
    if (dst) {
        dst[0] = src[0];
        dst[1] = src[1];
        dst[2] = src[2];
    }
}

// The one-spline curve through which ks_eval_bs and ks_eval_bs_frenet reach
// the curve evaluators. It lives on the caller's stack: hosts evaluate from
// several threads, and a nested evaluation must not overwrite an outer one.
ks_curve *one_spline_curve(ks_curve *w, ks_spline *bs)
{
    // The form first: computing it may evaluate through a wrapper itself.
    const int form = ks_get_form_bs(bs) > 0 ? 1 : 0;
    w->id = KS_CURVE_ID;
    w->dim = bs->dim;
    w->nbs = 1;
    w->form = form;
    w->bs0 = bs;
    w->bs = bs;
    w->box = bs->box;
    return w;
}

int crv_frenet(double t, ks_curve *crv, double *T, double *curvature, double *N, double *B,
               double *torsion)
{
    double P[3], d1[3], d2[3], d3[3];
    ks_cpoint cells[4];
    double *arrays[4] = {P, d1, d2, d3};
    for (int k = 0; k < 4; ++k) {
        cells[k].P = arrays[k];
        cells[k].prev = k > 0 ? &cells[k - 1] : nullptr;
        cells[k].next = k < 3 ? &cells[k + 1] : nullptr;
    }
    if (ks_eval_crv(t, 3, crv, cells) < 0)
        return -1;
    double k = 0.0, tau = 0.0;
    const int r = ks_frenet_3der(d1, d2, d3, KS_tol_mach10, d1, d2, d3, &k, &tau);
    // A degenerate tangent leaves the frame zero, as ks_frenet_3der made it.
    copy3(T, d1);
    copy3(N, d2);
    copy3(B, d3);
    if (curvature)
        *curvature = k;
    if (torsion)
        *torsion = tau;
    if (r != 0 && r != 2)
        return -1;
    return r == 0 ? 0 : 1;
}

// ks_eval_bs's answer once the span holding t is the cursor's.
bool eval_span_located(double t, int n, ks_spline *bs, ks_cpoint *chain, int *result)
{
    *result = ks_eval_span(t, n, bs, chain) < 0 ? -1 : 1;
    return true;
}

// The entry tagged with the cursor (the one found last tried first), or
// null; still to be proved current.
inline const CurveSpanEntry *cursor_entry(CurveTables &T, const ks_cnode *cursor)
{
    const int i = find_entry(T, cursor);
    return i >= 0 ? &T.entry[i] : nullptr;
}

// ks_eval_bs at t strictly inside the cursor's span of a spline without
// weights, of dimension DIM and degree M, to order n <= 2, when the
// cursor's entry is current: the work of span_cached with the shapes fixed
// at compile time and the thread's table reached once.  Otherwise the span
// path answers (the cursor already holds t).
template <int DIM, int M>
__attribute__((noinline)) bool hit_plain(double t, int n, ks_spline *bs, ks_cpoint *chain,
                                         int *result)
{
    const ks_cnode *cursor = bs->node;
    CurveTables &T = curve_tables();
    const CurveSpanEntry *e = cursor_entry(T, cursor);
    if (!e || !entry_current<DIM, M>(*e, cursor, entry_key(M, DIM, 0), M, DIM)) {
        // The entry the span path would make, without the way there.
        if (!(e = rebuild_entry<DIM, M, DIM>(T, bs, M, DIM, 0, DIM)))
            return eval_span_located(t, n, bs, chain, result);
    }
    double *out[3] = {nullptr, nullptr, nullptr};
    ks_cpoint *cell = chain;
    for (int k = 0; k <= n && cell; ++k, cell = cell->next)
        out[k] = cell->P;
    const double s = t - e->mid;
    if (n == 2)
        finish_plain<DIM, M, 2>(*e, s, n, out);
    else if (n == 1)
        finish_plain<DIM, M, 1>(*e, s, n, out);
    else
        finish_plain<DIM, M, 0>(*e, s, n, out);
    *result = 1;
    return true;
}

// hit_plain for a rational quadratic span (conics: arcs and circles) of
// dimension DIM, to order n <= 2, when the cursor's entry is current: the
// homogeneous orders summed as finish_from_entry sums them and corrected as
// deliver corrects them, with the shapes fixed at compile time.  Otherwise
// the span path answers (the cursor already holds t).
template <int DIM>
__attribute__((noinline)) bool hit_conic(double t, int n, ks_spline *bs, ks_cpoint *chain,
                                         int *result)
{
    const ks_cnode *cursor = bs->node;
    const CurveSpanEntry *e = cursor_entry(curve_tables(), cursor);
    if (!e || !entry_current<DIM + 1, 2>(*e, cursor, entry_key(2, DIM, bs->rat), 2, DIM + 1))
        return eval_span_located(t, n, bs, chain, result);
    double rows[3][DIM + 1];
    double *R[3] = {rows[0], rows[1], rows[2]};
    horner_orders<DIM + 1, 2>(e->D, 2, 2, t - e->mid, R);
    const int r = rat_correct<DIM>(n, R, DIM);
    ks_cpoint *cell = chain;
    for (int k = 0; k <= n && cell; ++k, cell = cell->next)
        if (double *o = cell->P)
            for (int x = 0; x < DIM; ++x)
                o[x] = R[k][x];
    *result = r < 0 ? -1 : 1;
    return true;
}

// ks_eval_bs at t strictly inside the cursor's span of a cubic 3-D spline
// without weights that the tables do not serve, to order n <= 2: the
// window and the scheme of span_kernel<3> (the same values in the same
// places, so the same bits), without the workspace and the dispatch on the
// way there.  A window that cannot be read goes to the span path.
__attribute__((noinline)) bool direct_cubic3(double t, int n, ks_spline *bs, ks_cpoint *chain,
                                             int *result)
{
    const ks_cnode *node = bs->node;
    const double tj = *node->t, tj1 = *node->next->t;
    const ks_cnode *c = node->prev;
    if (!c || !(c = c->prev))
        return eval_span_located(t, n, bs, chain, result);
    const bool mirror = tj1 - t < t - tj;
    double K[6], rows[4][3];
    double *R[4] = {rows[0], rows[1], rows[2], rows[3]};
    int i = 0;
    for (; i < 2; ++i, c = c->next) {
        if (!c || !c->t)
            return eval_span_located(t, n, bs, chain, result);
        K[mirror ? 5 - i : i] = *c->t;
    }
    for (int k = 0; i < 6; ++i, ++k, c = c->next) {
        if (!c || !c->t || !c->Pw)
            return eval_span_located(t, n, bs, chain, result);
        K[mirror ? 5 - i : i] = *c->t;
        double *row = R[mirror ? 3 - k : k];
        row[0] = c->Pw[0];
        row[1] = c->Pw[1];
        row[2] = c->Pw[2];
    }
    span_scheme<3, 3>(t, 3, n, K, R, 3);
    ks_cpoint *cell = chain;
    for (int k = 0; k <= n && cell; ++k, cell = cell->next)
        if (double *o = cell->P) {
            o[0] = R[k][0];
            o[1] = R[k][1];
            o[2] = R[k][2];
        }
    *result = 1;
    return true;
}

// The span holding t in [a, b] (the spline's domain, ends sound), as
// ks_set_crv_t finds it: [t_j, t_j+1), the first extended downwards and the
// last upwards; c is the cursor.
__attribute__((always_inline)) inline ks_cnode *locate_span(CurveTables &T, const ks_spline *bs,
                                                           ks_cnode *c, double t, double a,
                                                           double b)
{
    ks_cnode *node0 = bs->node0;
    ks_cnode *node;
    if (bs->n < 2 || t < *node0->next->t) {
        node = node0;
    } else if (t >= *bs->noden->prev->t) {
        node = bs->noden->prev;
    } else {
        if (table_serves(bs)) {
            // Splines located several times in a row keep a directory of their
            // spans; the node it leads to is the one the walk below finds
            // whenever the chain's knots are in order.
            ++T.tick;
            SpanDirectory *d = find_directory(T, bs);
            unsigned short *slot = nullptr;
            if (d && d->count > 0) {
                if (ks_cnode *found = directory_span(*d, bs, t, &slot)) {
                    // The entry of the span where it was last found (the
                    // tag decides), so that the entry is tried first.
                    if (T.entry[*slot].tag == found) {
                        T.last = *slot;
                    } else {
                        const int i = find_entry(T, found);
                        if (i >= 0)
                            *slot = static_cast<unsigned short>(i);
                    }
                    return found;
                }
                drop_directory(*d);
            }
        }
        node = c;
        if (!node || !node->t || !node->next || !node->next->t || node->t == node->next->t ||
            *node->t < a || *node->t >= b)
            node = node0;
        // The walk starts from whichever of the cursor, the first and the
        // last span lies nearest to t by knot value (chosen without a
        // branch): knots in order give the same span from any start, and
        // scattered parameters walk a third as far.
        ks_cnode *const last = bs->noden->prev;
        const double dc = std::fabs(t - *node->t), d0 = t - a, dl = *last->t - t;
        node = d0 < dc ? node0 : node;
        const double best = d0 < dc ? d0 : dc;
        node = dl < best ? last : node;
        while (node->prev && node->t && t < *node->t)
            node = node->prev;
        while (node->next && node->next->t && *node->next->t <= t)
            node = node->next;
    }
    return node;
}

// ks_eval_bs for t inside the spline's domain: the span is found as
// ks_set_crv_t finds it on a one-spline curve and evaluated as ks_eval_crv
// evaluates it (same span, same entry, same arithmetic), without the curve
// wrapper; when t lies inside the cursor's span and its polynomial is
// current, straight from the entry.  False when the full path must run.
__attribute__((noinline)) bool eval_bs_fast(double t, int n, ks_spline *bs, ks_cpoint *chain,
                                            int *result)
{
    // A form still to be computed, derived data (a procedural evaluator
    // among them) or t beyond the domain take the full path.
    if (bs->form == -2 || bs->sub || !spline_sound_ends(bs))
        return false;
    const double a = spline_start(bs), b = spline_end(bs);
    if (!(a <= t && t <= b))
        return false;
    ks_cnode *c = bs->node;
    bool at_cursor = false;
    if (c && c->t && c->next && c->next->t) {
        const double tj = *c->t, tj1 = *c->next->t;
        at_cursor = tj < tj1 && tj <= t && t <= tj1 && a <= tj && tj < b;
        if (at_cursor && tj < t && t < tj1) {
            const int m = bs->m, dim = bs->dim, rat = bs->rat;
            const int nn = n < 0 ? 0 : n;
            if (!table_serves(bs) && m == 3 && dim == 3 && rat == 0 && nn <= 2)
                return direct_cubic3(t, nn, bs, chain, result);
            if (table_serves(bs)) {
                // The common shapes first, each compiled on its own.
                if (m == 3 && dim == 3 && rat == 0 && nn <= 2)
                    return hit_plain<3, 3>(t, nn, bs, chain, result);
                if (m == 3 && dim == 2 && rat == 0 && nn <= 2)
                    return hit_plain<2, 3>(t, nn, bs, chain, result) ||
                           eval_span_located(t, n, bs, chain, result);
                if (m == 2 && dim == 3 && rat == 0 && nn <= 2)
                    return hit_plain<3, 2>(t, nn, bs, chain, result) ||
                           eval_span_located(t, n, bs, chain, result);
                if (m == 2 && rat != 0 && nn <= 2 && dim == 2)
                    return hit_conic<2>(t, nn, bs, chain, result);
                if (m == 2 && rat != 0 && nn <= 2 && dim == 3)
                    return hit_conic<3>(t, nn, bs, chain, result);
            }
            const int dimh = rat ? dim + 1 : dim;
            if (m >= 1 && dim >= 1 && m <= kCacheDegree && dimh <= kCacheWidth &&
                fits_small(nn, bs) && table_serves(bs)) {
                const CurveSpanEntry *e = current_entry(curve_tables(), bs, m, dim, rat, dimh);
                if (e) {
                    double *out[kSmallRows];
                    ks_cpoint *cell = chain;
                    for (int k = 0; k <= nn; ++k) {
                        out[k] = cell ? cell->P : nullptr;
                        if (cell)
                            cell = cell->next;
                    }
                    // Rows are needed only for the rational correction.
                    int r;
                    if (rat) {
                        SmallSpanWs w(nn, m);
                        r = dim == 2 ? finish_from_entry<2>(*e, t, nn, out, w.row)
                                     : (dim == 3 ? finish_from_entry<3>(*e, t, nn, out, w.row)
                                                 : (dim == 1 ? finish_from_entry<1>(*e, t, nn,
                                                                                    out, w.row)
                                                             : finish_from_entry<0>(*e, t, nn,
                                                                                    out, w.row)));
                    } else {
                        r = dim == 3 ? finish_from_entry<3>(*e, t, nn, out, nullptr)
                                     : (dim == 2 ? finish_from_entry<2>(*e, t, nn, out, nullptr)
                                                 : (dim == 1 ? finish_from_entry<1>(*e, t, nn,
                                                                                    out, nullptr)
                                                             : finish_from_entry<0>(*e, t, nn,
                                                                                    out, nullptr)));
                    }
                    *result = r < 0 ? -1 : 1;
                    return true;
                }
            }
        }
    }
    if (!at_cursor) {
        ks_cnode *node = locate_span(curve_tables(), bs, c, t, a, b);
        bs->node = node;
        // Strictly inside the span found, the common shapes go straight to
        // its entry, as from the cursor above.
        const ks_cnode *nx = node->next;
        if (table_serves(bs) && bs->rat == 0 && n >= 0 && n <= 2 && node->t && nx && nx->t &&
            *node->t < t && t < *nx->t) {
            const int m = bs->m, dim = bs->dim;
            if (m == 3 && dim == 3)
                return hit_plain<3, 3>(t, n, bs, chain, result);
            if (m == 3 && dim == 2)
                return hit_plain<2, 3>(t, n, bs, chain, result);
            if (m == 2 && dim == 3)
                return hit_plain<3, 2>(t, n, bs, chain, result);
        }
        if (!table_serves(bs) && bs->rat == 0 && bs->m == 3 && bs->dim == 3 && n >= 0 && n <= 2 &&
            node->t && nx && nx->t && *node->t < t && t < *nx->t)
            return direct_cubic3(t, n, bs, chain, result);
        if (table_serves(bs) && bs->rat != 0 && bs->m == 2 && n >= 0 && n <= 2 && node->t && nx &&
            nx->t && *node->t < t && t < *nx->t) {
            if (bs->dim == 2)
                return hit_conic<2>(t, n, bs, chain, result);
            if (bs->dim == 3)
                return hit_conic<3>(t, n, bs, chain, result);
        }
    }
    return eval_span_located(t, n, bs, chain, result);
}

// Whether a spline has the commonest shape: cubic, 3-D,
// without weights, within the tables, its form known and no derived data;
// and an order 0 .. 2.
__attribute__((always_inline)) inline bool cubic3_served(int n, const ks_spline *bs)
{
    // dim and m, n and rat side by side in the record: each pair read at
    // once.
    static_assert(offsetof(ks_spline, m) == offsetof(ks_spline, dim) + sizeof(int) &&
                      offsetof(ks_spline, rat) == offsetof(ks_spline, n) + sizeof(int),
                  "dim, m and n, rat are adjacent");
    const unsigned char *rec = reinterpret_cast<const unsigned char *>(bs);
    std::uint64_t dim_m, n_rat, want;
    std::memcpy(&dim_m, rec + offsetof(ks_spline, dim), sizeof dim_m);
    std::memcpy(&n_rat, rec + offsetof(ks_spline, n), sizeof n_rat);
    const int shape[2] = {3, 3};
    std::memcpy(&want, shape, sizeof want);
    int pair[2];
    std::memcpy(pair, &n_rat, sizeof pair);
    return static_cast<unsigned>(n) <= 2u && dim_m == want && pair[1] == 0 &&
           pair[0] <= kServedSpans && bs->form != -2 && !bs->sub;
}

// ks_eval_bs in the commonest case, decided in the caller's frame with no
// call in between: a cubic 3-D spline without weights, order n <= 2, t
// strictly inside the cursor's span, that span inside the domain and its
// entry the one the thread's table found last and still current (calls at
// sorted parameters stay in one span for many calls).  The tests are those
// eval_bs_fast and hit_plain make for this case, so the answer is the one
// they give.  This part: the entry that must still be proved current, or
// null (the call goes on to eval_bs_fast).
__attribute__((always_inline)) inline const CurveSpanEntry *cubic3_cursor_entry(double t, int n,
                                                                               const ks_spline *bs)
{
    const ks_cnode *c = bs->node;
    if (!c || !cubic3_served(n, bs))
        return nullptr;
    const ks_cnode *c1 = c->next;
    if (!c->t || !c1 || !c1->t)
        return nullptr;
    const double tj = *c->t, tj1 = *c1->t;
    if (!(tj < t && t < tj1) || !spline_sound_ends(bs))
        return nullptr;
    const double a = spline_start(bs), b = spline_end(bs);
    if (!(a <= tj && tj < b && t <= b))
        return nullptr;
    // The block's address held in a register: recomputing it at each use
    // would cost a TLS look-up every time.
    CurveTables *Tp = &curve_tables();
    asm("" : "+r"(Tp));
    CurveTables &T = *Tp;
    const CurveSpanEntry *e = &T.entry[T.last];
    if (e->tag != c)
        return nullptr;
    return e;
}

#if defined(__SSE2__)
// entry_current<3, 3> in 128-bit steps with each node's values compared as
// soon as the node is found, so that few addresses stay live at once and
// the caller's frame saves no registers: the same window read through the
// same live links, the same bits compared.  The caller has read the knots
// of the cursor and its next node: kb holds them, in order.
__attribute__((always_inline)) inline bool cubic3_current_pairs(const CurveSpanEntry &e,
                                                                const ks_cnode *cursor, __m128d kb)
{
    if (e.key != entry_key(3, 3, 0))
        return false;
    const double *P = e.KP + 6;
    const auto differ = [](__m128d a, __m128d b) { return _mm_xor_pd(a, b); };
    const auto two = [](const double *a, const double *b) {
        return _mm_loadh_pd(_mm_load_sd(a), b);
    };
    const double *p0 = cursor->Pw;
    if (__builtin_expect(!p0, 0))
        return false;
    __m128d acc = differ(_mm_loadu_pd(p0), _mm_loadu_pd(P));
    const ks_cnode *w3 = cursor->next;
    const double *p1 = w3->Pw;
    if (__builtin_expect(!p1, 0))
        return false;
    acc = _mm_or_pd(acc, differ(_mm_loadu_pd(p1), _mm_loadu_pd(P + 3)));
    acc = _mm_or_pd(acc, differ(two(p0 + 2, p1 + 2), two(P + 2, P + 5)));
    const ks_cnode *w4 = w3->next;
    if (__builtin_expect(!w4, 0))
        return false;
    const double *p2 = w4->Pw;
    if (__builtin_expect(!p2, 0))
        return false;
    acc = _mm_or_pd(acc, differ(_mm_loadu_pd(p2), _mm_loadu_pd(P + 6)));
    const double *k4 = w4->t;
    if (__builtin_expect(!k4, 0))
        return false;
    const ks_cnode *w5 = w4->next;
    if (__builtin_expect(!w5, 0))
        return false;
    const double *p3 = w5->Pw;
    if (__builtin_expect(!p3, 0))
        return false;
    acc = _mm_or_pd(acc, differ(_mm_loadu_pd(p3), _mm_loadu_pd(P + 9)));
    acc = _mm_or_pd(acc, differ(two(p2 + 2, p3 + 2), two(P + 8, P + 11)));
    const double *k5 = w5->t;
    if (__builtin_expect(!k5, 0))
        return false;
    acc = _mm_or_pd(acc, differ(two(k4, k5), _mm_loadu_pd(e.KP + 4)));
    const ks_cnode *w1 = cursor->prev;
    if (__builtin_expect(!w1, 0))
        return false;
    const double *k1 = w1->t;
    if (__builtin_expect(!k1, 0))
        return false;
    const ks_cnode *w0 = w1->prev;
    if (__builtin_expect(!w0, 0))
        return false;
    const double *k0 = w0->t;
    if (__builtin_expect(!k0, 0))
        return false;
    acc = _mm_or_pd(acc, differ(two(k0, k1), _mm_loadu_pd(e.KP)));
    acc = _mm_or_pd(acc, differ(kb, _mm_loadu_pd(e.KP + 2)));
    const __m128i zero = _mm_setzero_si128();
    return _mm_movemask_epi8(_mm_cmpeq_epi32(_mm_castpd_si128(acc), zero)) == 0xffff;
}
#endif

// What a failed attempt at the cursor's span established, handed to the
// located path so that it does not read and test the same values again:
// known when the cursor's node, its next node and both knots were read and
// t lies not strictly between the knots tj and tj1.
struct CursorSpan {
    bool known = false;
    double tj = 0.0, tj1 = 0.0;
};

__attribute__((always_inline)) inline bool eval_bs_hit(double t, int n, const ks_spline *bs,
                                                      ks_cpoint *chain, CursorSpan &seen)
{
#if defined(__SSE2__)
    // The tests of cubic3_cursor_entry, the knots of the cursor's span kept
    // in registers for the proof.
    const ks_cnode *c = bs->node;
    if (!c || !cubic3_served(n, bs) || !c->t)
        return false;
    const ks_cnode *c1 = c->next;
    if (!c1 || !c1->t)
        return false;
    const double tj = *c->t, tj1 = *c1->t;
    if (!(tj < t && t < tj1)) {
        seen.known = true;
        seen.tj = tj;
        seen.tj1 = tj1;
        return false;
    }
    asm("" : "+r"(c));
    if (!spline_sound_ends(bs))
        return false;
    const double a = spline_start(bs), b = spline_end(bs);
    if (!(a <= tj && tj < b && t <= b))
        return false;
    CurveTables *Tp = &curve_tables();
    asm("" : "+r"(Tp));
    const CurveSpanEntry *e = &Tp->entry[Tp->last];
    asm("" : "+r"(e));
    if (e->tag != c || !cubic3_current_pairs(*e, c, _mm_unpacklo_pd(_mm_set_sd(tj), _mm_set_sd(tj1))))
        return false;
#else
    (void)seen;
    const CurveSpanEntry *e = cubic3_cursor_entry(t, n, bs);
    if (!e || !entry_current<3, 3>(*e, bs->node, entry_key(3, 3, 0), 3, 3))
        return false;
#endif
    cubic3_into_chain(*e, t - e->mid, n, chain);
    return true;
}

#if KS_EVAL_WIDE
// The same with the proof and the sums in 256-bit registers: the same
// values compared and the same products and sums formed, lane by lane, so
// the answer has the same bits.  For a spline cubic3_served: true when
// answered.  T is the thread's block, found by the caller so that this
// frame makes no call (a call would make it realign the stack and save
// registers).
__attribute__((target("avx2"), always_inline)) inline bool eval_bs_hit_wide(double t, int n,
                                                                          const ks_spline *bs,
                                                                          ks_cpoint *chain,
                                                                          CurveTables &T)
{
    const ks_cnode *c = bs->node;
    if (!c || !c->t)
        return false;
    const ks_cnode *c1 = c->next;
    if (!c1 || !c1->t)
        return false;
    const double tj = *c->t, tj1 = *c1->t;
    if (!(tj < t && t < tj1))
        return false;
    // The cursor's links are read again where the proof needs them, rather
    // than held in registers across the ends' checks.
    asm("" : "+r"(c));
    if (!spline_sound_ends(bs))
        return false;
    const double a = spline_start(bs), b = spline_end(bs);
    if (!(a <= tj && tj < b && t <= b))
        return false;
    // One register for the entry: reached from the block and the index at
    // each use, it would take three and the frame would save registers.
    const CurveSpanEntry *e = &T.entry[T.last];
    asm("" : "+r"(e));
    if (e->tag != c)
        return false;
    if (!wide::cubic3_current(*e, c, _mm_unpacklo_pd(_mm_set_sd(tj), _mm_set_sd(tj1))))
        return false;
    wide::cubic3_deliver(*e, t, n, chain);
    return true;
}

// eval_bs_fast's answer for a spline cubic3_served, t inside the domain but
// outside the cursor's span: the span located as there, then its entry
// proved and summed in 256-bit steps as hit_plain<3, 3> would in 128-bit
// ones.  False (nothing done) for every other case.
__attribute__((target("avx2"), always_inline)) inline bool eval_bs_located_wide(double t, int n,
                                                                  ks_spline *bs,
                                                                  ks_cpoint *chain, int *result,
                                                                  CurveTables &T)
{
    if (!spline_sound_ends(bs))
        return false;
    const double a = spline_start(bs), b = spline_end(bs);
    if (!(a <= t && t <= b))
        return false;
    ks_cnode *c = bs->node;
    if (c && c->t && c->next && c->next->t) {
        const double tj = *c->t, tj1 = *c->next->t;
        if (tj < tj1 && tj <= t && t <= tj1 && a <= tj && tj < b)
            return false;
    }
    ks_cnode *node = locate_span(T, bs, c, t, a, b);
    bs->node = node;
    const ks_cnode *nx = node->next;
    if (!(node->t && nx && nx->t && *node->t < t && t < *nx->t))
        return eval_span_located(t, n, bs, chain, result);
    const __m128d kb = _mm_loadh_pd(_mm_load_sd(node->t), nx->t);
    const CurveSpanEntry *e = cursor_entry(T, node);
    asm("" : "+r"(e));
    if (!e || !wide::cubic3_current(*e, node, kb)) {
        if (!(e = rebuild_entry<3, 3, 3>(T, bs, 3, 3, 0, 3)))
            return eval_span_located(t, n, bs, chain, result);
    }
    wide::cubic3_deliver(*e, t, n, chain);
    *result = 1;
    return true;
}
#endif

// Every other case of ks_eval_bs.
__attribute__((noinline)) int eval_bs_other(double t, int n, ks_spline *bs, ks_cpoint *chain)
{
    if (!bs)
        return -1;
    int fast = 0;
    if (eval_bs_fast(t, n, bs, chain, &fast))
        return fast;
    ks_curve w;
    return ks_eval_crv(t, n, one_spline_curve(&w, bs), chain);
}

// ks_eval_bs without the 256-bit form.  The two entry points of
// ks_eval_bs start on a cache line, so that where the linker happens to
// place them does not move their hot path across fetch boundaries from one
// build to the next.
#if defined(__SSE2__)
// eval_bs_fast's answer for a spline cubic3_served, t inside the domain but
// outside the cursor's span, on the 128-bit road: the span located as
// there, then its entry proved (or made anew) and summed as hit_plain<3, 3>
// would, the proof in the steps of eval_bs_hit.  False (nothing done) for
// every other case.
__attribute__((always_inline)) inline bool eval_bs_located_narrow(double t, int n, ks_spline *bs,
                                                                  ks_cpoint *chain, int *result,
                                                                  CursorSpan seen)
{
    if (!spline_sound_ends(bs))
        return false;
    const double a = spline_start(bs), b = spline_end(bs);
    if (!(a <= t && t <= b))
        return false;
    ks_cnode *c = bs->node;
    if (!seen.known && c && c->t && c->next && c->next->t) {
        seen.known = true;
        seen.tj = *c->t;
        seen.tj1 = *c->next->t;
    }
    if (seen.known) {
        const double tj = seen.tj, tj1 = seen.tj1;
        if (tj < tj1 && tj <= t && t <= tj1 && a <= tj && tj < b)
            return false;
    }
    CurveTables &T = curve_tables();
    ks_cnode *node = locate_span(T, bs, c, t, a, b);
    bs->node = node;
    const ks_cnode *nx = node->next;
    if (!(node->t && nx && nx->t && *node->t < t && t < *nx->t))
        return eval_span_located(t, n, bs, chain, result);
    const __m128d kb = _mm_loadh_pd(_mm_load_sd(node->t), nx->t);
    const CurveSpanEntry *e = cursor_entry(T, node);
    if (!e || !cubic3_current_pairs(*e, node, kb)) {
        if (!(e = rebuild_entry<3, 3, 3>(T, bs, 3, 3, 0, 3)))
            return eval_span_located(t, n, bs, chain, result);
    }
    *result = 1;
    cubic3_into_chain(*e, t - e->mid, n, chain);
    return true;
}
#endif

#if defined(__SSE2__)
// ks_eval_bs on the 128-bit road for a spline cubic3_served whose cursor's
// entry did not answer: the located path, else every other case.
// (What the cursor showed comes in registers, not as a record in memory.)
__attribute__((noinline)) int eval_bs_narrow_located(double t, int n, ks_spline *bs,
                                                     ks_cpoint *chain, bool known, double tj,
                                                     double tj1)
{
    CursorSpan seen;
    seen.known = known;
    seen.tj = tj;
    seen.tj1 = tj1;
    int r;
    if (eval_bs_located_narrow(t, n, bs, chain, &r, seen))
        return r;
    return eval_bs_other(t, n, bs, chain);
}
#endif

__attribute__((noinline, aligned(64))) int eval_bs_narrow(double t, int n, ks_spline *bs,
                                                          ks_cpoint *chain)
{
    CursorSpan seen;
    if (bs && eval_bs_hit(t, n, bs, chain, seen))
        return 1;
#if defined(__SSE2__)
    if (bs && (seen.known || cubic3_served(n, bs)))
        return eval_bs_narrow_located(t, n, bs, chain, seen.known, seen.tj, seen.tj1);
#endif
    return eval_bs_other(t, n, bs, chain);
}

#if KS_EVAL_WIDE
// ks_eval_bs for a spline cubic3_served whose cursor's entry did not
// answer, on processors with AVX2.
__attribute__((target("avx2"), noipa)) int eval_bs_avx2_located(double t, int n, ks_spline *bs,
                                                                ks_cpoint *chain, CurveTables &T)
{
    // (Handing the cursor's knots over from the attempt at the cursor
    // would make the hit path's frame save registers: read again here.)
    int r;
    if (eval_bs_located_wide(t, n, bs, chain, &r, T))
        return r;
    return eval_bs_other(t, n, bs, chain);
}

__attribute__((target("avx2"), noipa, aligned(64))) int eval_bs_avx2(double t, int n,
                                                                    ks_spline *bs,
                                                                    ks_cpoint *chain,
                                                                    CurveTables &T)
{
    if (!bs || !cubic3_served(n, bs))
        return eval_bs_other(t, n, bs, chain);
    if (eval_bs_hit_wide(t, n, bs, chain, T))
        return 1;
    return eval_bs_avx2_located(t, n, bs, chain, T);
}

// Whether spline evaluation takes the 256-bit form: the processor runs
// AVX2 (asked once when the library is loaded); tests may turn it off.
std::atomic<bool> g_wide{ks::cpu_has_avx2()};
#endif

} // namespace

int ks__curve_eval_wide(int on)
{
#if KS_EVAL_WIDE
    return ks::set_wide_form(g_wide, on);
#else
    (void)on;
    return 0;
#endif
}

void ks__curve_span_cache_clear()
{
    CurveTables &T = curve_tables();
    for (CurveSpanEntry &e : T.entry) {
        e.tag = nullptr;
        e.key = 0;
        e.m = 0;
    }
    for (const ks_cnode *&tag : T.way_tag)
        tag = nullptr;
    for (SpanDirectory &d : T.dir) {
        d.key = nullptr;
        d.used = 0;
    }
}

extern "C" {

/* ------------------------------------------------------------- workspace */

int ks__span_ws_open(ks_span_ws *ws, int n, int m, int dim)
{
    ws->list = nullptr;
    ws->rows = 0;
    ws->width = 0;
    const long long rows = static_cast<long long>(imax(imax(n, m), 6)) + 1;
    const long long width = static_cast<long long>(imax(dim, 4)) + 1;
    const long long doubles = rows * width + 2 * (rows - 1);
    const long long pointers = 2 * rows;
    if (rows > INT32_MAX / 2 || width > INT32_MAX ||
        static_cast<unsigned long long>(doubles) > SIZE_MAX / sizeof(double))
        return -1;

    double *table = ks::stack_or_alloca(ws->stack, KS_SPAN_WS_STACK_DOUBLES, doubles, &ws->list);
    if (!table) {
        ks__span_ws_close(ws);
        return -1;
    }
    double **ptrs =
        ks::stack_or_alloca(ws->stack_pointers, KS_SPAN_WS_STACK_POINTERS, pointers, &ws->list);
    if (!ptrs) {
        ks__span_ws_close(ws);
        return -1;
    }
    ws->rows = static_cast<int>(rows);
    ws->width = static_cast<int>(width);
    ws->table = table;
    ws->knots = table + rows * width;
    ws->row = ptrs;
    ws->out = ptrs + rows;
    for (int k = 0; k < ws->rows; ++k)
        ws->row[k] = table + static_cast<size_t>(k) * static_cast<size_t>(width);
    return 0;
}

void ks__span_ws_close(ks_span_ws *ws)
{
    if (ws->list)
        ks_alloca_end(&ws->list);
    ws->list = nullptr;
}

/* ------------------------------------------------------------ span kernel */

int ks_rat_correct(int n, double **rows, int dim) { return rat_correct<0>(n, rows, dim); }

void ks__span_taylor(double mid, int m, const double *K, double **R, int dimh)
{
    run_scheme(mid, m, m, K, R, dimh);
    double fact = 1.0;
    for (int k = 2; k <= m; ++k) {
        fact *= static_cast<double>(k);
        for (int x = 0; x < dimh; ++x)
            R[k][x] = R[k][x] / fact;
    }
}

int ks_eval_span_ws(double t, int n, ks_spline *bs, double **out, ks_span_ws *ws)
{
    return span_eval(t, n, bs, out, ws->knots, ws->row, ws->rows, ws->width);
}

int ks_eval_span_ws_cpl(double t, int n, ks_spline *bs, ks_cpoint *chain, ks_span_ws *ws)
{
    if (n < 0)
        n = 0;
    if (ws->rows < n + 1)
        return -1;
    ks_cpoint *cell = chain;
    for (int k = 0; k <= n; ++k) {
        ws->out[k] = cell ? cell->P : nullptr;
        if (cell)
            cell = cell->next;
    }
    return ks_eval_span_ws(t, n, bs, ws->out, ws);
}

/* ------------------------------------------------------- span evaluators */

int ks_eval_span_n(double t, int n, ks_spline *bs, double **out)
{
    if (!bs)
        return -4;
    if (n < 0)
        n = 0;
    if (fits_small(n, bs)) {
        SmallSpanWs w(n, bs->m);
        return span_eval(t, n, bs, out, w.knots, w.row, w.rows, kSmallWidth);
    }
    return with_span_ws(n, bs,
                        [&](int k, ks_span_ws *ws) { return ks_eval_span_ws(t, k, bs, out, ws); });
}

int ks_eval_span_0(double t, ks_spline *bs, double *P)
{
    double *out[1] = {P};
    return ks_eval_span_n(t, 0, bs, out);
}

int ks_eval_span_1(double t, ks_spline *bs, double *P, double *D1)
{
    double *out[2] = {P, D1};
    return ks_eval_span_n(t, 1, bs, out);
}

int ks_eval_span_2(double t, ks_spline *bs, double *P, double *D1, double *D2)
{
    double *out[3] = {P, D1, D2};
    return ks_eval_span_n(t, 2, bs, out);
}

int ks_eval_span(double t, int n, ks_spline *bs, ks_cpoint *chain)
{
    if (!bs)
        return -4;
    if (n < 0)
        n = 0;
    if (fits_small(n, bs)) {
        SmallSpanWs w(n, bs->m);
        ks_cpoint *cell = chain;
        for (int k = 0; k <= n; ++k) {
            w.out[k] = cell ? cell->P : nullptr;
            if (cell)
                cell = cell->next;
        }
        return span_eval(t, n, bs, w.out, w.knots, w.row, w.rows, kSmallWidth);
    }
    return with_span_ws(
        n, bs, [&](int k, ks_span_ws *ws) { return ks_eval_span_ws_cpl(t, k, bs, chain, ws); });
}

int ks_eval_hspan(double t, int n, ks_spline *bs, ks_cpoint *chain)
{
    if (!bs)
        return -4;
    if (!bs->rat)
        return ks_eval_span(t, n, bs, chain);
    // Seen as a plain spline one dimension up, the stored doubles are its
    // control points; the record is restored before returning.
    const int rat = bs->rat;
    const int dim = bs->dim;
    bs->rat = 0;
    bs->dim = dim + 1;
    const int result = ks_eval_span(t, n, bs, chain);
    bs->rat = rat;
    bs->dim = dim;
    return result;
}

int ks_eval_Bez(double t, int n, ks_spline *bs, ks_cpoint *chain)
{
    if (!bs)
        return -2;
    ks_cnode *node = bs->node;
    if (!node || !node->next || !node->t || !node->next->t)
        return -1;
    double *ta = node->t;
    double *tb = node->next->t;
    const double va = *ta;
    const double vb = *tb;
    const bool unit = bs->ctype == KS_BEZIER01;
    if (unit) {
        // The shared knot values change for the call, so every node of
        // either run sees [0, 1].
        *ta = 0.0;
        *tb = 1.0;
    }
    const int inside = *ta <= t && t <= *tb ? 1 : 0;
    const int result = ks_eval_span(t, n, bs, chain);
    if (unit) {
        *tb = vb;
        *ta = va;
    }
    return result < 0 ? -1 : inside;
}

/* ------------------------------------------------------ curve evaluators */

int ks_set_crv_t(ks_curve *crv, double *t)
{
    if (!crv || !crv->bs0 || !t)
        return -1;

    // Fast path: the current span already holds t.
    ks_spline *cur = crv->bs;
    if (cur && cur->node && spline_sound_ends(cur)) {
        const ks_cnode *c = cur->node;
        if (c->t && c->next && c->next->t) {
            const double a = spline_start(cur), b = spline_end(cur);
            const double tj = *c->t, tj1 = *c->next->t;
            const double x = *t;
            if (a <= x && x <= b && tj < tj1 && tj <= x && x <= tj1 && a <= tj && tj < b)
                return 1;
        }
    }
    if (!cur)
        cur = crv->bs0;

    ks_spline *const bs0 = crv->bs0;
    ks_spline *const last = last_spline(crv);
    // A one-spline curve has bs0, last and cur the same: checked once.
    if (!spline_sound_ends(bs0) || (last != bs0 && !spline_sound_ends(last)) ||
        (cur != bs0 && cur != last && !spline_sound_ends(cur)))
        return -1;
    const double A = spline_start(bs0);
    const double B = spline_end(last);
    const bool single = single_spline(crv);
    if ((*t < A || *t > B) && B > A &&
        (ks_get_form_crv(crv) > 0 || (single && ks_get_form_bs(bs0) > 0)))
        ks_period_shift(A, B, t);
    const double x = *t;

    // The spline: [start, end), the first extended downwards and the last
    // upwards.  The walks stop at the ring's ends.
    ks_spline *s;
    if (single) {
        s = bs0;
    } else if (x >= spline_start(last)) {
        s = last;
    } else if (x < spline_end(bs0)) {
        s = bs0;
    } else {
        s = cur;
        while (s != bs0 && s->prev && spline_sound_ends(s->prev) && x < spline_start(s))
            s = s->prev;
        while (s != last && s->next && spline_sound_ends(s->next) && x >= spline_end(s))
            s = s->next;
        if (!spline_sound_ends(s))
            return -1;
    }

    // The span: [t_j, t_j+1), the first extended downwards and the last
    // upwards.
    ks_cnode *node0 = s->node0;
    ks_cnode *node;
    if (s->n < 2 || x < *node0->next->t) {
        node = node0;
    } else if (x >= *s->noden->prev->t) {
        node = s->noden->prev;
    } else {
        const double a = spline_start(s), b = spline_end(s);
        node = s->node;
        if (!node || !node->t || !node->next || !node->next->t || node->t == node->next->t ||
            *node->t < a || *node->t >= b)
            node = node0;
        while (node->prev && node->t && x < *node->t)
            node = node->prev;
        while (node->next && node->next->t && *node->next->t <= x)
            node = node->next;
    }
    crv->bs = s;
    s->node = node;
    return A <= x && x <= B ? 1 : 0;
}

int ks_eval_crv(double t, int n, ks_curve *crv, ks_cpoint *chain)
{
    double x = t;
    const int located = ks_set_crv_t(crv, &x);
    if (located < 0)
        return -1;
    if (ks_eval_span(x, n, crv->bs, chain) < 0)
        return -1;
    return located;
}

int ks_eval_bs(double t, int n, ks_spline *bs, ks_cpoint *chain)
{
#if KS_EVAL_WIDE
    if (g_wide.load(std::memory_order_relaxed))
        return eval_bs_avx2(t, n, bs, chain, curve_tables());
#endif
    return eval_bs_narrow(t, n, bs, chain);
}

int ks_eval_crv_0(double t, ks_ob *ob, double *P) { return ks_eval1_0(t, ob, P); }

int ks_eval_crv_1(double t, ks_ob *ob, double *P, double *D1)
{
    return ks_eval1_1(t, ob, P, D1);
}

int ks_eval_crv_t(double t, ks_ob *ob, double *T) { return ks_eval1_t(t, ob, T); }

int ks_eval_crv_0_t(double t, ks_ob *ob, double *P, double *T)
{
    return ks_eval1_0tk(t, ob, 1, P, T, nullptr);
}

int ks_eval_bs_0_t(double t, ks_ob *ob, double *P, double *T)
{
    return ks_eval1_0tk(t, ob, 1, P, T, nullptr);
}

int ks_eval_bs_0_tk(double t, ks_ob *ob, double *P, double *T, double *K)
{
    return ks_eval1_0tk(t, ob, 1, P, T, K);
}

int ks_eval_bs_0(double t, ks_ob *ob, double *P) { return ks_eval1_0(t, ob, P); }

int ks_eval_bs_1(double t, ks_ob *ob, double *P, double *D1)
{
    return ks_eval1_1(t, ob, P, D1);
}

int ks_eval_bs_2(double t, ks_ob *ob, double *P, double *D1, double *D2)
{
    return ks_eval1_2(t, ob, P, D1, D2);
}

/* ------------------------------------------------ Frenet and curvature */

int ks_frenet_3der(const double *D1, const double *D2, const double *D3, double eps, double *T,
                   double *N, double *B, double *curvature, double *torsion)
{
    // Inputs may share storage with the outputs: work on copies.
    double d1[3], d2[3], d3[3];
    for (int c = 0; c < 3; ++c) {
        d1[c] = D1[c];
        d2[c] = D2[c];
        d3[c] = D3[c];
    }
    if (curvature)
        *curvature = 0.0;
    if (torsion)
        *torsion = 0.0;
    const double d = d1[0] * d1[0] + d1[1] * d1[1] + d1[2] * d1[2];
    double tan[3], K[3];
    const int tk = d <= eps * eps ? 1 : ks_tk_2der(d1, d2, eps, 3, tan, K);
    if (tk != 0) {
        zero3(T);
        zero3(N);
        zero3(B);
        return tk == 1 ? 1 : -1;
    }
    const double kappa = std::sqrt(K[0] * K[0] + K[1] * K[1] + K[2] * K[2]);
    copy3(T, tan);
    if (!(kappa > 0.0)) {
        zero3(N);
        zero3(B);
        return 2;
    }
    double nrm[3] = {K[0] / kappa, K[1] / kappa, K[2] / kappa};
    double nxd3[3], bin[3];
    cross3(nrm, d3, nxd3);
    const double tau = (tan[0] * nxd3[0] + tan[1] * nxd3[1] + tan[2] * nxd3[2]) /
                       (std::sqrt(d) * d * kappa);
    cross3(tan, nrm, bin);
    copy3(N, nrm);
    copy3(B, bin);
    if (curvature)
        *curvature = kappa;
    if (torsion)
        *torsion = tau;
    return 0;
}

int ks_eval_crv_frenet(double t, ks_curve *crv, double *T, double *curvature, double *N,
                       double *B, double *torsion)
{
    if (!crv || crv->dim != 3)
        return -1;
    return crv_frenet(t, crv, T, curvature, N, B, torsion);
}

int ks_eval_bs_frenet(double t, ks_spline *bs, double *T, double *curvature, double *N,
                      double *B, double *torsion)
{
    if (!bs || bs->dim != 3)
        return -1;
    ks_curve w;
    return crv_frenet(t, one_spline_curve(&w, bs), T, curvature, N, B, torsion);
}

int ks_curva_V_bs(double t, ks_spline *bs, int left, double *curvature, double *K)
{
    if (!bs)
        return -1;
    const int result = ks_eval1_0tk(t, bs, left ? -1 : 1, nullptr, nullptr, K);
    if (result < 0 && K)
        for (int c = 0; c < bs->dim; ++c)
            K[c] = 0.0;
    if (curvature) {
        double len2 = 0.0;
        if (K)
            for (int c = 0; c < bs->dim; ++c)
                len2 += K[c] * K[c];
        *curvature = std::sqrt(len2);
    }
    return result;
}

double ks_curva_sgn(const double *D1, const double *D2, const double *N, int negate)
{
    double len2, value;
    if (N) {
        len2 = D1[0] * D1[0] + D1[1] * D1[1] + D1[2] * D1[2];
        double x[3];
        cross3(D1, D2, x);
        value = N[0] * x[0] + N[1] * x[1] + N[2] * x[2];
    } else {
        len2 = D1[0] * D1[0] + D1[1] * D1[1];
        value = D1[0] * D2[1] - D1[1] * D2[0];
    }
    const double len = std::sqrt(len2);
    if (len < KS_tol_mach)
        return -1e10;
    const double k = value / (len * len * len);
    return negate ? -k : k;
}

} // extern "C"
