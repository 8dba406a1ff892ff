// The register forms of the spline closest point's table kernels against
// their portable form, bit for bit: the box sweep, the kept spans, the
// split bounds, the table proofs and the signs of Bernstein coefficients.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "object/parametric/parametric.h"
#include "object/spline/spline_record.h"
#include "query/curve_closest/closest_point_internal.h"
#include "spline_fixtures.h"

namespace {

std::uint64_t bits_of(double x)
{
    std::uint64_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}

// The register forms: 1 the 128-bit one, 2 the 256-bit one.
constexpr int kRegisterForms[] = {1, 2};

// Compares what one register form gives with the portable form's output.
void expect_same_output(const ks__cls_kernel_out &ref, const ks__cls_kernel_out &got, int form,
                        const std::string &what)
{
    SCOPED_TRACE(what + ", form " + std::to_string(form));
    ASSERT_EQ(got.spans, ref.spans);
    ASSERT_EQ(got.sweep, ref.sweep);
    ASSERT_EQ(got.split, ref.split);
    if (ref.sweep) {
        EXPECT_EQ(got.close, ref.close);
        EXPECT_EQ(got.kept, ref.kept);
        for (int k = 0; k < ref.spans; ++k) {
            EXPECT_EQ(bits_of(got.tight[k]), bits_of(ref.tight[k]))
                << "span " << k << ": " << got.tight[k] << " against " << ref.tight[k];
        }
    }
    if (ref.split)
        for (int k = 0; k < ref.spans; ++k) {
            EXPECT_EQ(bits_of(got.bound[k]), bits_of(ref.bound[k]))
                << "span " << k << ": " << got.bound[k] << " against " << ref.bound[k];
        }
    // A form answers the proofs it has (the 128-bit form both where the
    // 256-bit one is built, the 256-bit form that of three doubles a point).
    if (got.same != -1) {
        EXPECT_EQ(got.same, ref.same);
    }
    if (got.same3 != -1) {
        EXPECT_EQ(got.same3, ref.same3);
    }
    if (form == 1) {
        EXPECT_NE(got.same, -1);
    }
    if (ref.same3 != -1 && form == 2) {
        EXPECT_NE(got.same3, -1);
    }
}

// Runs the kernels of every form on the table of bs at P; the portable
// form's output.  Counts the register forms that ran.
ks__cls_kernel_out run_forms(ks_spline *bs, const double *P, int probe, double best,
                             const std::string &what, int *ran = nullptr)
{
    ks__cls_kernel_out ref;
    std::memset(&ref, 0, sizeof ref);
    EXPECT_EQ(ks__cls_kernels(bs, P, probe, best, 0, &ref), 1) << what;
    for (int form : kRegisterForms) {
        ks__cls_kernel_out got;
        std::memset(&got, 0xa5, sizeof got);
        const int r = ks__cls_kernels(bs, P, probe, best, form, &got);
        if (r == 0)
            continue;
        EXPECT_EQ(r, 1) << what;
        if (ran)
            ++*ran;
        expect_same_output(ref, got, form, what);
    }
    return ref;
}

// A clamped cubic in 3-D over breaks 0 .. n from seeded points in [0, 10]^3.
ks_spline *cubic3(int n, std::mt19937 &rng)
{
    std::uniform_real_distribution<double> coord(0.0, 10.0);
    std::vector<double> breaks;
    for (int i = 0; i <= n; ++i)
        breaks.push_back(i);
    std::vector<std::vector<double>> pts(static_cast<size_t>(n + 3));
    for (auto &p : pts)
        p = {coord(rng), coord(rng), coord(rng)};
    return clamped_spline(3, breaks, pts);
}

// The squared distance from P to the point of bs at t.
double dist2_at(ks_spline *bs, double t, const double *P)
{
    double X[3] = {0, 0, 0};
    EXPECT_GE(ks_eval1_0(t, bs, X), 0);
    double q = 0.0;
    for (int e = 0; e < bs->dim; ++e)
        q += (X[e] - P[e]) * (X[e] - P[e]);
    return q;
}

// The query points of a cubic: seeded points around it, the points of the
// curve at its breaks and span middles (on the boxes' faces and at the
// samples), points whose coordinates are those of control points (on the
// faces of the boxes' planes), points far away and at the origin.
std::vector<std::vector<double>> sweep_points(ks_spline *bs, int n, std::mt19937 &rng)
{
    std::vector<std::vector<double>> Ps;
    std::uniform_real_distribution<double> coord(-2.0, 12.0);
    for (int i = 0; i < 12; ++i)
        Ps.push_back({coord(rng), coord(rng), coord(rng)});
    for (int k = 0; k <= n; ++k)
        for (double f : {0.0, 0.5}) {
            if (k == n && f > 0.0)
                continue;
            double X[3];
            EXPECT_GE(ks_eval1_0(k + f, bs, X), 0);
            Ps.push_back({X[0], X[1], X[2]});
        }
    const std::vector<std::vector<double>> cp = control_points(bs);
    for (size_t i = 0; i + 2 < cp.size(); ++i)
        Ps.push_back({cp[i][0], cp[i + 1][1], cp[i + 2][2]});
    Ps.push_back({0.0, 0.0, 0.0});
    Ps.push_back({1e6, -1e6, 5.0});
    Ps.push_back({5.0, 5.0, 1e-300});
    return Ps;
}

// The sweep and split bounds of a cubic 3-D table give the portable form's
// bits in each register form: span counts at and around the lane widths (up
// to the table's 32), points on span ends and samples, on box planes,
// inside and far off, with ties between spans (a spline symmetric about P)
// and spans shrunk to a point.  The portable bounds are checked against the
// curve itself: neither the box bound nor the split bound of a span lies
// above the squared distance to any point of it.
TEST(ClosestPointForms, SweepsAndSplitBoundsGiveThePortableBits)
{
    ks__cls_span_table_clear();
    std::mt19937 rng(4711u);
    int ran = 0, checked = 0;
    for (int n : {1, 2, 3, 4, 5, 6, 7, 8, 9, 15, 16, 17, 23, 24, 31, 32}) {
        for (int shape = 0; shape < 3; ++shape) {
            ks_spline *bs = cubic3(n, rng);
            ASSERT_NE(bs, nullptr);
            if (shape == 1) {
                // Mirror image about x = 5: P on that plane is as near to a
                // span as to its mirror one.
                const int np = n + 3;
                ks_cnode *c = bs->node0;
                std::vector<ks_cnode *> nodes;
                for (int i = 0; i < np; ++i, c = c->next)
                    nodes.push_back(c);
                for (int i = 0; i < np / 2; ++i) {
                    double *a = nodes[i]->Pw, *b = nodes[np - 1 - i]->Pw;
                    b[0] = 10.0 - a[0];
                    b[1] = a[1];
                    b[2] = a[2];
                }
                if (np % 2)
                    nodes[np / 2]->Pw[0] = 5.0;
            } else if (shape == 2) {
                // Four equal control points: a span that is a single point
                // (its box and split terms degenerate).
                ks_cnode *c = bs->node0;
                for (int i = 0; i < n / 2; ++i)
                    c = c->next;
                for (ks_cnode *d = c->next; d && d != c->next->next->next->next; d = d->next)
                    std::memcpy(d->Pw, c->Pw, 3 * sizeof(double));
            }
            std::vector<std::vector<double>> Ps = sweep_points(bs, n, rng);
            if (shape == 1)
                for (double y : {2.0, 5.0, 8.0})
                    Ps.push_back({5.0, y, 5.0});
            for (const auto &P : Ps) {
                const std::string what = "n " + std::to_string(n) + ", shape " +
                                         std::to_string(shape) + ", P (" +
                                         std::to_string(P[0]) + ", " + std::to_string(P[1]) +
                                         ", " + std::to_string(P[2]) + ")";
                // The kept spans as the search asks for them: the probe the
                // one of the least bound, best that bound.
                ks__cls_kernel_out ref = run_forms(bs, P.data(), 0, 0.0, what, &ran);
                ASSERT_EQ(ref.spans, n) << what;
                ASSERT_EQ(ref.sweep, 1) << what;
                int probe = 0;
                for (int k = 1; k < n; ++k)
                    probe = ref.tight[k] < ref.tight[probe] ? k : probe;
                ref = run_forms(bs, P.data(), probe, ref.tight[probe], what, &ran);
                // The spans no farther than the nearest sample: at least the
                // one holding it, its box being no farther than the sample.
                EXPECT_NE(ref.close, 0u) << what;
                EXPECT_EQ(ref.close & ~((n == 32 ? 0u : 1u << n) - 1u), 0u) << what;
                // The bounds against the curve, sampled densely.
                for (int k = 0; k < n; ++k) {
                    double least = HUGE_VAL;
                    for (int s = 0; s <= 32; ++s)
                        least = std::fmin(least, dist2_at(bs, k + s / 32.0, P.data()));
                    const double slack = 1e-12 * (1.0 + least);
                    EXPECT_LE(ref.tight[k], least + slack) << what << ", span " << k;
                    if (ref.split) {
                        EXPECT_LE(ref.bound[k], least + slack) << what << ", span " << k;
                    }
                }
                ++checked;
            }
            ks_db_bs(&bs);
            // The kernel entry keeps a table by its spline's address alone
            // (the proofs are what the tests ask of it), and the next
            // spline may be given this one's address.
            ks__cls_span_table_clear();
        }
    }
    ks__cls_span_table_clear();
    EXPECT_GT(checked, 0);
    // The 128-bit form is built on every SSE2 target; say so when it is not.
    if (ran == 0)
        GTEST_LOG_(INFO) << "no register form is built here: the portable form alone ran";
}

// The kept spans of every form from bounds with ties, zeros of both signs,
// infinities and NaNs (kept, as not beyond best), for every span count a
// table holds, probes first, last and between, and bests at each bound, a
// unit either side, and beyond: the same bits, and those of the test they
// stand for.  The slots past the last span hold NaNs, which no form keeps.
TEST(ClosestPointForms, KeptSpansGiveThePortableBits)
{
    std::mt19937 rng(2024u);
    const double values[] = {0.0, -0.0, 1.0, 2.0, 2.0, 3.5, HUGE_VAL, std::nan("")};
    std::uniform_int_distribution<int> pick(0, 7);
    int checked = 0;
    for (int n = 1; n <= 32; ++n)
        for (int round = 0; round < 4; ++round) {
            double tight[32];
            for (int k = 0; k < n; ++k)
                tight[k] = round == 0 ? 1.0 + k % 3 : values[pick(rng)];
            std::vector<double> bests = {0.0, -1.0, HUGE_VAL, std::nan("")};
            for (int k = 0; k < n; ++k)
                for (double b : {tight[k], std::nextafter(tight[k], HUGE_VAL),
                                 std::nextafter(tight[k], -HUGE_VAL)})
                    bests.push_back(b);
            for (int probe : {0, n / 2, n - 1})
                for (double best : bests) {
                    unsigned want = 0;
                    for (int k = 0; k < n; ++k)
                        if (k != probe && !(tight[k] > best))
                            want |= 1u << k;
                    unsigned ref = ~0u;
                    ASSERT_EQ(ks__cls_kept_spans(tight, n, probe, best, 0, &ref), 1);
                    ASSERT_EQ(ref, want) << n << " " << probe << " " << best;
                    for (int form : kRegisterForms) {
                        unsigned got = ~0u;
                        if (ks__cls_kept_spans(tight, n, probe, best, form, &got) == 1) {
                            ASSERT_EQ(got, ref) << "form " << form << ", n " << n << ", probe "
                                                << probe << ", best " << best;
                        }
                    }
                    ++checked;
                }
        }
    EXPECT_GT(checked, 0);
    unsigned kept = 0;
    const double tight[2] = {1.0, 2.0};
    EXPECT_EQ(ks__cls_kept_spans(tight, 0, 0, 1.0, 0, &kept), 0);
    EXPECT_EQ(ks__cls_kept_spans(tight, 33, 0, 1.0, 0, &kept), 0);
    EXPECT_EQ(ks__cls_kept_spans(tight, 2, 2, 1.0, 0, &kept), 0);
    EXPECT_EQ(ks__cls_kept_spans(tight, 2, 0, 1.0, 3, &kept), 0);
}

// Splines of every table shape: degrees 1 to 5, dimensions 1 to 3, with
// and without weights (both storage forms), span counts around the proofs'
// steps, and a double interior knot.
struct ProofCase {
    int dim, m, rat, spans;
    bool double_knot;
};

ks_spline *proof_spline(const ProofCase &c, std::mt19937 &rng)
{
    std::uniform_real_distribution<double> coord(-3.0, 3.0), weight(0.5, 2.0);
    std::vector<double> knots;
    for (int i = 0; i < c.m; ++i)
        knots.push_back(0.0);
    for (int i = 1; i < c.spans; ++i) {
        knots.push_back(i);
        if (c.double_knot && i == c.spans / 2)
            knots.push_back(i);
    }
    for (int i = 0; i < c.m; ++i)
        knots.push_back(c.spans);
    const int npts = static_cast<int>(knots.size()) - c.m + 1;
    std::vector<std::vector<double>> pts;
    for (int i = 0; i < npts; ++i) {
        std::vector<double> p;
        const double w = c.rat ? weight(rng) : 1.0;
        for (int e = 0; e < c.dim; ++e)
            p.push_back(c.rat == -1 ? coord(rng) * w : coord(rng));
        if (c.rat)
            p.push_back(w);
        pts.push_back(p);
    }
    return make_spline(c.dim, c.m, knots, pts, c.rat);
}

// The table proofs of every form against the portable one: a table just
// copied is current, and each edit of the live chain that a query must see
// -- a knot or a coordinate (a weight too) moved by one unit in the last
// place, a zero knot made -0, a node given another double of the same
// value for its knot, two neighbours trading their point arrays, a link
// that skips a node -- makes it stale in every form; undone, it is current
// again.
TEST(ClosestPointForms, TableProofsGiveThePortableAnswer)
{
    ks__cls_span_table_clear();
    std::mt19937 rng(1337u);
    std::vector<ProofCase> cases;
    for (int m = 1; m <= 5; ++m)
        for (int spans : {1, 2, 3, 4, 5, 8, 9})
            for (int dim = 1; dim <= 3; ++dim)
                for (int rat : {0, 1, -1})
                    cases.push_back({dim, m, rat, spans, false});
    for (int m = 2; m <= 5; ++m)
        for (int dim = 2; dim <= 3; ++dim)
            cases.push_back({dim, m, 0, 6, true});
    cases.push_back({3, 3, 0, 31, false});
    cases.push_back({3, 3, 0, 32, false});
    cases.push_back({2, 3, -1, 32, false});
    const double P[3] = {0.25, -0.5, 1.0};
    int edits = 0;
    for (const ProofCase &c : cases) {
        const std::string name = "dim " + std::to_string(c.dim) + ", m " + std::to_string(c.m) +
                                 ", rat " + std::to_string(c.rat) + ", spans " +
                                 std::to_string(c.spans) + (c.double_knot ? ", double knot" : "");
        ks_spline *bs = proof_spline(c, rng);
        ASSERT_NE(bs, nullptr) << name;
        const ks__cls_kernel_out fresh = run_forms(bs, P, 0, 0.0, name + ", fresh");
        ASSERT_EQ(fresh.same, 1) << name;
        const bool three = c.dim + (c.rat ? 1 : 0) == 3;
        EXPECT_EQ(fresh.same3, three ? 1 : -1) << name;
        // Each edit is made, checked and undone; the table stays the copy
        // made above.
        auto check = [&](const std::string &what, auto edit, auto undo) {
            edit();
            const ks__cls_kernel_out o = run_forms(bs, P, 0, 0.0, name + ", " + what);
            EXPECT_EQ(o.same, 0) << name << ", " << what;
            if (three) {
                EXPECT_EQ(o.same3, 0) << name << ", " << what;
            }
            undo();
            const ks__cls_kernel_out back = run_forms(bs, P, 0, 0.0, name + ", undone " + what);
            EXPECT_EQ(back.same, 1) << name << ", undone " << what;
            ++edits;
        };
        const int dimh = c.dim + (c.rat ? 1 : 0);
        ks_cnode *first = bs->node0;
        for (int i = 1; i < c.m; ++i)
            first = first->prev;
        int index = 0;
        for (ks_cnode *node = first; node; node = node->next, ++index) {
            const std::string at = "node " + std::to_string(index);
            if (node->Pw)
                for (int e = 0; e < dimh; ++e) {
                    double *x = node->Pw + e;
                    const double old = *x;
                    check(
                        at + ", coordinate " + std::to_string(e) + " one ulp",
                        [&] { *x = std::nextafter(old, HUGE_VAL); }, [&] { *x = old; });
                }
            if (node->t && (!node->prev || node->prev->t != node->t)) {
                double *t = node->t;
                const double old = *t;
                check(
                    at + ", knot one ulp", [&] { *t = std::nextafter(old, -HUGE_VAL); },
                    [&] { *t = old; });
                if (old == 0.0)
                    check(
                        at + ", knot -0", [&] { *t = -0.0; }, [&] { *t = old; });
                double same = old;
                check(
                    at + ", knot of the same value elsewhere", [&] { node->t = &same; },
                    [&] { node->t = t; });
            }
            if (node->Pw && node->next && node->next->Pw)
                check(
                    at + ", point arrays traded",
                    [&] { std::swap(node->Pw, node->next->Pw); },
                    [&] { std::swap(node->Pw, node->next->Pw); });
            if (node->next && node->next->next) {
                ks_cnode *keep = node->next;
                check(
                    at + ", a node skipped", [&] { node->next = keep->next; },
                    [&] { node->next = keep; });
            }
        }
        ks_db_bs(&bs);
        ks__cls_span_table_clear();
    }
    EXPECT_GT(edits, 0);
}

// The signs of six Bernstein coefficients, in every form, over all choices
// of each coefficient among negative and positive numbers, both zeros,
// subnormals, infinities and a NaN: the same bits, and those of the tests
// they stand for (a NaN is neither below nor equal to zero).
TEST(ClosestPointForms, CoefficientSignsGiveThePortableBits)
{
    const double values[] = {-1.5, -0.0, 0.0, 2.0, std::numeric_limits<double>::denorm_min(),
                             -std::numeric_limits<double>::denorm_min(), HUGE_VAL, -HUGE_VAL,
                             std::nan("")};
    constexpr int kv = sizeof values / sizeof values[0];
    int combos = 1;
    for (int i = 0; i < 6; ++i)
        combos *= kv;
    for (int c = 0; c < combos; ++c) {
        double b[6];
        unsigned want_neg = 0, want_zeros = 0;
        for (int i = 0, x = c; i < 6; ++i, x /= kv) {
            b[i] = values[x % kv];
            want_neg |= static_cast<unsigned>(b[i] < 0.0) << i;
            want_zeros |= static_cast<unsigned>(b[i] == 0.0) << i;
        }
        unsigned neg = ~0u, zeros = ~0u;
        ASSERT_EQ(ks__cls_sign_bits(b, 0, &neg, &zeros), 1);
        ASSERT_EQ(neg, want_neg) << c;
        ASSERT_EQ(zeros, want_zeros) << c;
        unsigned n1 = ~0u, z1 = ~0u;
        if (ks__cls_sign_bits(b, 1, &n1, &z1) == 1) {
            ASSERT_EQ(n1, neg) << c;
            ASSERT_EQ(z1, zeros) << c;
        }
    }
    // No 256-bit form of this kernel; an unknown form answers 0.
    unsigned n = 0, z = 0;
    const double b[6] = {1, 2, 3, 4, 5, 6};
    EXPECT_EQ(ks__cls_sign_bits(b, 2, &n, &z), 0);
    EXPECT_EQ(ks__cls_sign_bits(b, -1, &n, &z), 0);
}

// The entry refuses what it cannot run: unknown forms, null arguments, and
// splines without a table (beyond its degree or span count).
TEST(ClosestPointForms, KernelEntryRefusesWhatItCannotRun)
{
    ks__cls_span_table_clear();
    std::mt19937 rng(99u);
    ks_spline *bs = cubic3(4, rng);
    ASSERT_NE(bs, nullptr);
    const double P[3] = {1, 2, 3};
    ks__cls_kernel_out o;
    EXPECT_EQ(ks__cls_kernels(bs, P, 0, 0.0, 3, &o), 0);
    EXPECT_EQ(ks__cls_kernels(bs, P, 0, 0.0, -1, &o), 0);
    EXPECT_EQ(ks__cls_kernels(nullptr, P, 0, 0.0, 0, &o), 0);
    EXPECT_EQ(ks__cls_kernels(bs, nullptr, 0, 0.0, 0, &o), 0);
    EXPECT_EQ(ks__cls_kernels(bs, P, 0, 0.0, 0, nullptr), 0);
    ks_db_bs(&bs);
    ks__cls_span_table_clear();
    // 33 spans: more than a table holds.
    bs = cubic3(33, rng);
    ASSERT_NE(bs, nullptr);
    EXPECT_EQ(ks__cls_kernels(bs, P, 0, 0.0, 0, &o), -1);
    ks_db_bs(&bs);
    ks__cls_span_table_clear();
    // Degree 6: beyond the table's degrees.
    std::vector<double> knots(6, 0.0);
    knots.insert(knots.end(), 6, 1.0);
    std::vector<std::vector<double>> pts;
    for (int i = 0; i < 7; ++i)
        pts.push_back({double(i), double(i * i), 1.0});
    bs = make_spline(3, 6, knots, pts);
    ASSERT_NE(bs, nullptr);
    EXPECT_EQ(ks__cls_kernels(bs, P, 0, 0.0, 0, &o), -1);
    ks_db_bs(&bs);
    ks__cls_span_table_clear();
    // A finite-point question of a table of cubic 3-D spans skips the sweeps
    // for a point that is not finite, as the search does.
    bs = cubic3(4, rng);
    ASSERT_NE(bs, nullptr);
    const double Q[3] = {1, std::nan(""), 3};
    ASSERT_EQ(ks__cls_kernels(bs, Q, 0, 0.0, 0, &o), 1);
    EXPECT_EQ(o.sweep, 0);
    EXPECT_EQ(o.split, 0);
    EXPECT_EQ(o.same, 1);
    // A probe that is not a span of the table keeps nothing.
    for (int probe : {-1, 4, 40}) {
        ASSERT_EQ(ks__cls_kernels(bs, P, probe, HUGE_VAL, 0, &o), 1);
        EXPECT_EQ(o.sweep, 1);
        EXPECT_EQ(o.kept, 0u) << probe;
    }
    ks_db_bs(&bs);
    ks__cls_span_table_clear();
}

} // namespace
