// The thread's table of reused span polynomials and the span look-ups of
// spline evaluation, shared by the portable evaluator (curve_eval.cpp) and
// its register roads (curve_eval_sse2_internal.h, curve_eval_avx2.cpp).
// C++ only, not installed.
#ifndef KS_EVAL_CURVE_SPAN_TABLE_INTERNAL_H
#define KS_EVAL_CURVE_SPAN_TABLE_INTERNAL_H

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "eval/span_cache_internal.h"
#include "numerics/binomial_internal.h"
#include "object/point/point_list.h"
#include "object/spline/spline_record.h"

// Whether the 256-bit (AVX2) road is built: GCC on x86-64, whose target
// attribute compiles it beside the rest and whose run-time query picks it.
// It stands on the 128-bit road (its span look-up), so it needs that too.
#if defined(__x86_64__) && defined(__SSE2__) && defined(__GNUC__) && !defined(__clang__)
#define KS_EVAL_WIDE 1
#else
#define KS_EVAL_WIDE 0
#endif

namespace ks {
namespace curve_table {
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
    // The promise (see ks__curve_promise_open) under which the entry was
    // last proved current (or made) for the spline promise_bs; 0: none.
    // While that promise lasts the spline is unchanged, so the entry stays
    // current for as long as it is not made anew (which clears this).
    unsigned long long promise;
    const ks_spline *promise_bs;
    // The window as the scheme reads it: 2m knots, then the m + 1 control
    // points as stored (dimh doubles each), one after the other so that the
    // proof compares them in one pass.
    double KP[kProofDoubles];
    double D[kCacheRows * kCacheWidth];
};

// m, dim and rat of a span in one int (never 0 for m >= 1).
__attribute__((always_inline)) inline int entry_key(int m, int dim, int rat)
{
    return (m << 8) | ((dim & 0x3f) << 2) | (rat & 3);
}

__attribute__((always_inline)) inline std::uint64_t bits_of(double x)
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
    // The number of the open promise of unchanged splines (0: none) and of
    // the last one opened.
    unsigned long long promise;
    unsigned long long promise_last;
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

// Splines with more than kServedSpans spans are evaluated by the direct
// scheme: at scattered parameters their entries would be made anew at
// almost every call and never pay for themselves.  The choice depends only
// on the spline, never on what the table happens to hold, so every answer
// is the same whatever was evaluated before.
__attribute__((always_inline)) inline bool table_serves(const ks_spline *bs) { return bs->n <= kServedSpans; }

// The entry tagged with the cursor (node, not null), or -1: the one found
// last first, then the one the index names.
__attribute__((always_inline)) inline int find_entry(CurveTables &T, const ks_cnode *node)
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
__attribute__((always_inline)) inline unsigned new_entry(CurveTables &T, const ks_cnode *node)
{
    const unsigned i = T.fill;
    T.fill = (i + 1) % kCacheEntries;
    CurveSpanEntry &e = T.entry[i];
    e.tag = nullptr;
    e.key = 0;
    e.m = 0;
    e.promise = 0;
    e.promise_bs = nullptr;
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
inline __attribute__((cold, noinline)) SpanDirectory *make_directory(SpanDirectory &d,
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
__attribute__((always_inline)) inline SpanDirectory *find_directory(CurveTables &T, const ks_spline *bs)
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
__attribute__((always_inline)) inline void drop_directory(SpanDirectory &d)
{
    d.count = kDirUnmade;
    d.seen = kDirAfter - 1;
}

// The node of the span [t_j, t_j+1) holding t by the directory, for t
// finite; null when the node reached does not hold t (or a link is
// missing).  *slot is the span's entry hint.  Kernels is the road's kernel
// set (see curve_eval.cpp): it counts the starts at or below t.
template <class Kernels>
__attribute__((always_inline)) inline ks_cnode *directory_span(SpanDirectory &d, const ks_spline *bs, double t,
                                unsigned short **slot)
{
    // Four starts a step up to the last span (the rest are +inf).
    static_assert(kDirSpans % 4 == 0, "the directory is read four starts a step");
    const int steps_of_four = (d.count + 3) / 4;
    const int count = Kernels::starts_at_or_below(d.start, steps_of_four, t);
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

static_assert(kCacheDegree <= ks::kFallingMax, "falling factorials cover the cached degrees");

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
    e.promise = 0;
    e.promise_bs = nullptr;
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

__attribute__((always_inline)) inline double spline_start(const ks_spline *bs) { return *bs->node0->t; }
__attribute__((always_inline)) inline double spline_end(const ks_spline *bs) { return *bs->noden->t; }

__attribute__((always_inline)) inline bool spline_sound_ends(const ks_spline *bs)
{
    return bs && bs->node0 && bs->noden && bs->node0->t && bs->noden->t && bs->node0->next &&
           bs->node0->next->t && bs->noden->prev && bs->noden->prev->t;
}

// The entry tagged with the cursor (the one found last tried first), or
// null; still to be proved current.
__attribute__((always_inline)) inline const CurveSpanEntry *cursor_entry(CurveTables &T, const ks_cnode *cursor)
{
    const int i = find_entry(T, cursor);
    return i >= 0 ? &T.entry[i] : nullptr;
}

// The span holding t in [a, b] (the spline's domain, ends sound), as
// ks_set_crv_t finds it: [t_j, t_j+1), the first extended downwards and the
// last upwards; c is the cursor.  Kernels counts the directory's starts.
template <class Kernels>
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
                if (ks_cnode *found = directory_span<Kernels>(*d, bs, t, &slot)) {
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

// ks_eval_bs's answer once the span holding t is the cursor's.
bool eval_span_located(double t, int n, ks_spline *bs, ks_cpoint *chain, int *result);

// Every other case of ks_eval_bs: what no road's hot path answers.
__attribute__((noinline)) int eval_bs_other(double t, int n, ks_spline *bs, ks_cpoint *chain);

#if KS_EVAL_WIDE
// ks_eval_bs on the 256-bit road (curve_eval_avx2.cpp), for processors
// with AVX2; T is the calling thread's table.
__attribute__((target("avx2"), noipa)) int eval_bs_avx2(double t, int n, ks_spline *bs,
                                                       ks_cpoint *chain, CurveTables &T);

// The 256-bit proof of the cursor's cubic 3-D entry e (the cursor's knots
// tj, tj1 read), out of line for tests that hold it to the portable one.
__attribute__((target("avx2"), noinline)) bool avx2_cubic3_current(const CurveSpanEntry &e,
                                                                  const ks_cnode *cursor,
                                                                  double tj, double tj1);
#endif

} // namespace curve_table
} // namespace ks

#endif
