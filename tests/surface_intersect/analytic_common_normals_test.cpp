// Common normals of analytic surface pairs in closed form, the angle rooter
// and the common-normal records.  Every record found is checked against the
// surfaces' own evaluation: its feet lie on the surfaces at its parameters
// and the segment between them runs along both normals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "eval/surface_normals.h"
#include "ks_test.h"
#include "core/hooks.h"
#include "core/tolerance.h"
#include "object/point/box.h"
#include "owned_objects.h"
#include "surface/elementary/plane_constructors.h"
#include "surface_construction/quadric_constructors.h"
#include "surface/recognition/surface_properties.h"
#include "surface_intersect/analytic/analytic_common_normals.h"
#include "surface_intersect/analytic/angle_rooter.h"
#include "surface_intersect/bispan/common_normal_records.h"
#include "surface_intersect/bispan/common_normal_iteration.h"
#include "surface_intersect/bispan/common_normal_search.h"

namespace {

using V3 = std::vector<double>;
const double kPi = 3.14159265358979323846;

// Expects arrays of at least three components, like dist3 and norm3 below. V3 is a plain vector
// whose length nothing here checks, so callers pass data() of vectors holding three values.
double dot3(const double *a, const double *b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
double dist3(const double *a, const double *b)
{
    const double d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
    return std::sqrt(dot3(d, d));
}
double norm3(const double *a)
{
    return std::sqrt(dot3(a, a));
}

// ---------------------------------------------------------------- surfaces

SurfacePtr sphere(V3 c, double r)
{
    // The four builders below give the raw result of a constructor to a SurfacePtr and check it
    // for null. err is passed because the constructor wants it and is not looked at, so a failed
    // build shows up as a null pointer. EXPECT lets the test run on, and the caller gets the null
    // pointer back.
    int err = 0;
    SurfacePtr s(ks_srf_sph(c.data(), r, &err));
    EXPECT_NE(s, nullptr);
    return s;
}
SurfacePtr cylinder(V3 p0, V3 p1, double r)
{
    int err = 0;
    SurfacePtr s(ks_srf_cyl(p0.data(), p1.data(), r, &err));
    EXPECT_NE(s, nullptr);
    return s;
}
// p0 and p1 are the centres of the two end circles, with radius r0 at p0 and r1 at p1. The cone
// widens by (r1 - r0) / |p1 - p0| per unit of axis, for example (2.5 - 0.5) / 4 = 1/2.
SurfacePtr cone(V3 p0, V3 p1, double r0, double r1)
{
    int err = 0;
    SurfacePtr s(ks_srf_cne(p0.data(), p1.data(), r0, r1, &err));
    EXPECT_NE(s, nullptr);
    return s;
}
// R is the radius of the core circle about the axis a through c, and r that of the tube around it.
// The closed-form counts further down rest on this split into core circle and tube.
SurfacePtr torus(V3 c, V3 a, double R, double r)
{
    int err = 0;
    SurfacePtr s(ks_srf_tor(c.data(), a.data(), R, r, &err));
    EXPECT_NE(s, nullptr);
    return s;
}
// The square plane of half side h about c spanned by the unit vectors e1, e2.
SurfacePtr plane(V3 c, V3 e1, V3 e2, double h)
{
    // The constructor takes one corner and its two neighbours. With c at the origin, h = 4 and e1,
    // e2 along x and y, these are (-4,-4,0), (4,-4,0) and (-4,4,0). Swapping e1 and e2 gives the
    // same square with e1 x e2 reversed.
    V3 p0(3), p1(3), p2(3);
    for (int i = 0; i < 3; ++i) {
        p0[i] = c[i] - h * e1[i] - h * e2[i];
        p1[i] = p0[i] + 2 * h * e1[i];
        p2[i] = p0[i] + 2 * h * e2[i];
    }
    SurfacePtr s(ks_srf_pln(p0.data(), p1.data(), p2.data()));
    EXPECT_NE(s, nullptr);
    return s;
}

// Every non-empty bispan of a surface by its starting node.
std::vector<ks_snode *> bispans(ks_surface *s)
{
    // Walks the node grid row by row, along unext inside a row and along vnext from row to row. A
    // node starts a bispan when it has neighbours in both directions, both knot intervals have
    // positive length and it carries Pw. Repeated knots give intervals of zero length and are
    // skipped, as is the last node of a row or column.
    std::vector<ks_snode *> out;
    for (ks_snode *row = s->node0; row; row = row->vnext)
        for (ks_snode *n = row; n; n = n->unext)
            if (n->unext && n->vnext && *n->unext->u > *n->u && *n->vnext->v > *n->v && n->Pw)
                out.push_back(n);
    return out;
}

// The box is closed on its four sides, so a point on a knot line shared by two bispans belongs to
// both. The node must have both neighbours, which holds for those that bispans() returns.
bool node_holds(const ks_snode *n, const double *uv)
{
    return *n->u <= uv[0] && uv[0] <= *n->unext->u && *n->v <= uv[1] && uv[1] <= *n->vnext->v;
}

// A bispan-pair record over two surfaces with one span pair to ask about.
struct Context {
    // The surfaces are borrowed: they must outlive the Context, which releases the common-normal
    // header and nothing else.
    ks_surface *A, *B;
    ks_Hspsp h{};
    ks_spA spa{};
    ks_spAspB spab{};

    // Links the three records as the search expects them: spab is owned by spa, spa by h, and both
    // span records are rings of one. These links point into the object itself, so a Context has to
    // stay where it is and be passed by reference; a copy would still point at the first object
    // and would release the same header twice. The starting pair is the first node of each
    // surface.
    Context(ks_surface *a, ks_surface *b) : A(a), B(b)
    {
        h.srfA = a;
        h.srfB = b;
        spa.next = spa.prev = &spa;
        spa.owner = &h;
        spa.nodeA = a->node0;
        spab.next = spab.prev = &spab;
        spab.owner = &spa;
        spab.nodeB = b->node0;
    }
    ~Context() { free_header(); }
    // The ring goes first because its head is reached through the header. Clearing h.cnormh makes
    // a second call do nothing, so a test may release the header early to count live memory and
    // still let the destructor run.
    void free_header()
    {
        if (!h.cnormh)
            return;
        ks_db_cnorml(&h.cnormh->cnormd0);
        void *block = h.cnormh;
        ks_dal_mem(&block, sizeof(ks_cnormh));
        h.cnormh = nullptr;
    }
    // Switches the span pair to ask about but keeps the header, so the global list computed for
    // one pair serves the later pairs as well.
    void pair(ks_snode *na, ks_snode *nb)
    {
        spa.nodeA = na;
        spab.nodeB = nb;
    }
    // Lists the global ring in its order, head first. The result is empty both before the first
    // search and after one that found nothing. The pointers remain the header's property and die
    // with it.
    std::vector<ks_cnormd *> global() const
    {
        std::vector<ks_cnormd *> out;
        if (!h.cnormh || !h.cnormh->cnormd0)
            return out;
        ks_cnormd *c = h.cnormh->cnormd0;
        do {
            out.push_back(c);
            c = c->next;
        } while (c != h.cnormh->cnormd0);
        return out;
    }
};

// Counts the records and checks that each successor points back to the record it was reached from.
// The cap of 100000 ends the walk when a broken ring does not lead back to r.
int ring_size(ks_cnormd *r)
{
    int n = 0;
    if (!r)
        return 0;
    ks_cnormd *c = r;
    do {
        ++n;
        EXPECT_EQ(c->next->prev, c);
        c = c->next;
    } while (c != r && n < 100000);
    return n;
}

// Asks every bispan pair; returns the global list (computed by the first
// call) and checks each answer against the closed boxes of its pair.
std::vector<ks_cnormd *> ask_all(Context &cx, int *vid, int *total = nullptr)
{
    // A header that is already there is left alone by this call, so ask_all also works on a
    // Context that has been asked before.
    EXPECT_EQ(ks_Hspsp_cnormh_init(&cx.h), 0);
    const auto ba = bispans(cx.A), bb = bispans(cx.B);
    // Adds up the answers over the pairs. A normal with a foot on a shared knot line is counted
    // once for each pair that holds it, so the sum can exceed the length of the global list.
    int sum = 0;
    for (ks_snode *na : ba)
        for (ks_snode *nb : bb) {
            cx.pair(na, nb);
            ks_cnormd *ring = nullptr;
            int err = 0;
            // The first pass through here computes the global list and advances vid; later passes
            // select from that list. The ring handed back consists of separate records, which the
            // caller releases without touching the global ones.
            const int n = ks_find_cnorm_spec(&cx.h, &cx.spab, &ring, vid, &err);
            EXPECT_EQ(err, 0);
            EXPECT_EQ(n, ring_size(ring));
            sum += n;
            // Exactly the global records lying in both closed boxes, in the
            // global order.
            std::vector<int> want, got;
            // Built after the search call, because the very first call is what fills the global
            // list. Comparing V_ids as sequences checks membership, order and the absence of
            // duplicates in one go.
            for (ks_cnormd *g : cx.global())
                if (node_holds(na, g->pVa) && node_holds(nb, g->pVb))
                    want.push_back(g->V_id);
            if (ring) {
                ks_cnormd *c = ring;
                do {
                    got.push_back(c->V_id);
                    // Returned records must carry both uv boxes, and for surface A the box is
                    // checked to have collapsed to the foot: its corner values equal pVa exactly,
                    // without a tolerance.
                    EXPECT_NE(c->uvboxa, nullptr);
                    EXPECT_NE(c->uvboxb, nullptr);
                    if (c->uvboxa) {
                        EXPECT_EQ(c->uvboxa->min[0], c->pVa[0]);
                        EXPECT_EQ(c->uvboxa->max[1], c->pVa[1]);
                    }
                    c = c->next;
                } while (c != ring);
            }
            EXPECT_EQ(got, want);
            // The ring belongs to the caller and is released before the next pair. Releasing also
            // clears the pointer, which is checked right after.
            ks_db_cnorml(&ring);
            EXPECT_EQ(ring, nullptr);
        }
    if (total)
        *total = sum;
    // These pointers are the records inside cx, not copies, so they are valid while cx keeps its
    // header.
    return cx.global();
}

// Whether a record is a true common normal of A and B, judged by their own
// evaluation: the feet at the stored parameters, the stored normals, and the
// segment between the feet along both normals.
::testing::AssertionResult true_common_normal(ks_surface *A, ks_surface *B, const ks_cnormd *c)
{
    // Works from the stored parameters alone: points and normals are evaluated afresh, and the
    // stored feet, normals, distance and flags are compared with them. The first mismatch ends the
    // check with a message naming the V_id.
    double Pa[3], Na[3], Pb[3], Nb[3];
    // A nonzero return means that the surface has no usable normal at this parameter pair, so
    // nothing further could be judged there.
    if (ks_eval_srf_0_n(c->pVa[0], c->pVa[1], A, Pa, Na) != 0 ||
        ks_eval_srf_0_n(c->pVb[0], c->pVb[1], B, Pb, Nb) != 0)
        return ::testing::AssertionFailure() << "normal not regular at V_id " << c->V_id;
    if (dist3(Pa, c->Va) > 1e-6 || dist3(Pb, c->Vb) > 1e-6)
        return ::testing::AssertionFailure() << "foot off its surface, V_id " << c->V_id << " "
                                             << dist3(Pa, c->Va) << " " << dist3(Pb, c->Vb);
    // Compares the vectors themselves and not just their lines, so a stored normal of the opposite
    // sign is refused. The samedir check below relies on these signs.
    if (dist3(Na, c->Na) > 1e-9 || dist3(Nb, c->Nb) > 1e-9)
        return ::testing::AssertionFailure() << "stored normals differ, V_id " << c->V_id;
    // For unit vectors the absolute dot product is 1 when they are parallel or opposite. It falls
    // short by about half the squared angle, so 1e-8 admits roughly 1.4e-4 radians.
    if (std::fabs(std::fabs(dot3(Na, Nb)) - 1.0) > 1e-8)
        return ::testing::AssertionFailure() << "normals not parallel, V_id " << c->V_id;
    const double D[3] = {c->Vb[0] - c->Va[0], c->Vb[1] - c->Va[1], c->Vb[2] - c->Va[2]};
    const double d = norm3(D);
    if (std::fabs(d - c->dist) > 1e-12)
        return ::testing::AssertionFailure() << "dist is not |Va - Vb|, V_id " << c->V_id;
    // The projection of D on the unit normal has length d just when D runs along it. Touching
    // surfaces have d near zero and no direction to test, so they are left out. Beyond d = 1 the
    // tolerance grows with d.
    if (d > 1e-7 && std::fabs(std::fabs(dot3(D, Na)) - d) > 1e-7 * std::max(1.0, d))
        return ::testing::AssertionFailure() << "segment not along the normals, V_id " << c->V_id;
    if (c->samedir != (dot3(c->Na, c->Nb) > 0.0 ? 1 : 0))
        return ::testing::AssertionFailure() << "samedir wrong, V_id " << c->V_id;
    // The values in uva and uvb must equal the foot parameters bit for bit, since both are
    // expected to hold the same closed-form result.
    if (c->uva[0] != c->pVa[0] || c->uva[1] != c->pVa[1] || c->uvb[0] != c->pVb[0] ||
        c->uvb[1] != c->pVb[1])
        return ::testing::AssertionFailure() << "start uv differ, V_id " << c->V_id;
    return ::testing::AssertionSuccess();
}

// Expects the ids 1, 2, 3 and so on in list order, so it suits lists whose counter started at
// zero. An empty list passes, and tests that need a result check the size separately.
void expect_all_true(Context &cx, const std::vector<ks_cnormd *> &g, const std::string &what)
{
    int id = 0;
    for (const ks_cnormd *c : g) {
        EXPECT_TRUE(true_common_normal(cx.A, cx.B, c)) << what;
        EXPECT_EQ(c->V_id, ++id) << what;
    }
}

// Gives distances in ascending order, so that they can be compared with expected values without
// depending on the order of the global list.
std::vector<double> sorted_dists(const std::vector<ks_cnormd *> &g)
{
    std::vector<double> d;
    for (const ks_cnormd *c : g)
        d.push_back(c->dist);
    std::sort(d.begin(), d.end());
    return d;
}

// Normalising three independent Gaussian values favours no direction. Draws shorter than 0.1 are
// thrown away, which keeps the division away from zero. The number of draws therefore varies, and
// a change here shifts the later values a test takes from the same generator.
V3 unit_random(std::mt19937 &rng)
{
    std::normal_distribution<double> nd(0.0, 1.0);
    for (;;) {
        V3 v = {nd(rng), nd(rng), nd(rng)};
        const double l = norm3(v.data());
        if (l > 0.1)
            return {v[0] / l, v[1] / l, v[2] / l};
    }
}

// The point lies in a cube of half side s, not in a ball, so its distance from the origin can
// reach s times sqrt 3. The bounds on feet in the placement tests build on this.
V3 point_random(std::mt19937 &rng, double s)
{
    std::uniform_real_distribution<double> ud(-s, s);
    return {ud(rng), ud(rng), ud(rng)};
}

V3 along(const V3 &p, double t, const V3 &d)
{
    return {p[0] + t * d[0], p[1] + t * d[1], p[2] + t * d[2]};
}

} // namespace

// ---------------------------------------------------------------- rooter

TEST(AngleRooter, KnownPolynomials)
{
    // Coefficients are passed lowest power first, followed by the degree. The angles returned are
    // those where P(cos t) + sin t Q(cos t) or P(cos t) - sin t Q(cos t) vanishes; with x = cos t
    // both cases together read P^2 - (1 - x^2) Q^2 = 0.
    double ang[64];
    const double one[1] = {1.0}, zero[1] = {0.0};
    EXPECT_EQ(ks_ssx_rooter(one, 0, zero, 0, ang), 0);
    // When both polynomials vanish, every angle is a solution. That is reported as -1, distinct
    // from the 0 given for an equation without solutions.
    EXPECT_EQ(ks_ssx_rooter(zero, 0, zero, 0, ang), -1);

    // P = x, Q = 1: 2x^2 - 1 = 0 at cos t = +-1/sqrt 2.
    const double x[2] = {0.0, 1.0};
    // Both signs contribute: cos t = sin t holds at pi/4 and 5pi/4, cos t = -sin t at 3pi/4 and
    // 7pi/4. Seen from x, each root gives the two angles acos x and 2pi - acos x.
    ASSERT_EQ(ks_ssx_rooter(x, 1, one, 0, ang), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(ang[i], kPi / 4 + i * kPi / 2, 1e-9);

    // P = 0, Q = 1: sin t = 0 at x = -1 and 1, one angle each.
    ASSERT_EQ(ks_ssx_rooter(zero, 0, one, 0, ang), 2);
    // The tolerance is wider at the ends of [-1, 1] because acos is steep there: an error e in x
    // turns into about sqrt(2e) in the angle, so 1e-16 becomes about 1.4e-8. The angle 0 is
    // reported once and not again as 2pi.
    EXPECT_NEAR(ang[0], 0.0, 1e-7);
    EXPECT_NEAR(ang[1], kPi, 1e-7);

    // P = 2x^2 - 1 = cos 2t, Q = 0: t = pi/4 + k pi/2.
    const double c2[3] = {-1.0, 0.0, 2.0};
    ASSERT_EQ(ks_ssx_rooter(c2, 2, zero, 0, ang), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(ang[i], kPi / 4 + i * kPi / 2, 1e-7);

    // No real root in [-1, 1]: P = x + 3, Q = 1 gives 2x^2 + 6x + 8 > 0.
    const double p3[2] = {3.0, 1.0};
    // The squared equation is (x + 3)^2 - (1 - x^2) = 2x^2 + 6x + 8. Its discriminant 36 - 64 is
    // negative, so it has no real root at all, inside the interval or outside.
    EXPECT_EQ(ks_ssx_rooter(p3, 1, one, 0, ang), 0);
}

TEST(AngleRooter, AnglesSolveTheEquationOfEitherSign)
{
    // With degrees 4 and 3 the squared equation has degree 8 in cos t. That gives at most 8 values
    // of x and 16 angles, well within the 64 places of ang.
    std::mt19937 rng(41);
    std::uniform_real_distribution<double> ud(-1.0, 1.0);
    for (int trial = 0; trial < 200; ++trial) {
        double P[5], Q[4];
        for (double &c : P)
            c = ud(rng);
        for (double &c : Q)
            c = ud(rng);
        double ang[64];
        const int n = ks_ssx_rooter(P, 4, Q, 3, ang);
        ASSERT_GE(n, 0);
        for (int i = 0; i < n; ++i) {
            EXPECT_GE(ang[i], 0.0);
            EXPECT_LE(ang[i], 2 * kPi);
            if (i) {
                EXPECT_LE(ang[i - 1], ang[i]);
            }
            // Puts the angle back into both polynomials by Horner's rule, starting from the
            // highest coefficient.
            const double c = std::cos(ang[i]), s = std::sin(ang[i]);
            double p = 0, q = 0;
            for (int k = 4; k >= 0; --k)
                p = p * c + P[k];
            for (int k = 3; k >= 0; --k)
                q = q * c + Q[k];
            // The smaller residual is taken because an angle may solve the equation with either
            // sign of sin t. Testing p + s * q alone would refuse valid answers.
            EXPECT_LT(std::min(std::fabs(p + s * q), std::fabs(p - s * q)), 1e-6) << trial;
        }
        // Every sign change of P + sin Q over a fine sampling is found.
        const int m = 2000;
        // Holds f of the previous sample. It has no meaning at k = 0, which is why the comparison
        // below starts with the second sample.
        double prev = 0;
        int changes = 0;
        for (int k = 0; k <= m; ++k) {
            const double t = 2 * kPi * k / m, c = std::cos(t), s = std::sin(t);
            double p = 0, q = 0;
            for (int j = 4; j >= 0; --j)
                p = p * c + P[j];
            for (int j = 3; j >= 0; --j)
                q = q * c + Q[j];
            const double f = p + s * q;
            // A sign change between neighbouring samples proves a root between them. Two roots
            // inside one step of 2pi/2000, about 0.003, cancel and go unnoticed, so this check
            // asks for the roots it can prove and does not count them.
            if (k && (f > 0) != (prev > 0)) {
                ++changes;
                bool found = false;
                // The root lies within pi/m of the middle of the step, t - pi/m. The window is
                // twice as wide, so a root sitting at a sample point still matches after rounding.
                for (int i = 0; i < n; ++i)
                    if (std::fabs(ang[i] - (t - kPi / m)) < 2 * kPi / m + 1e-9)
                        found = true;
                EXPECT_TRUE(found) << trial << " near " << t;
            }
            prev = f;
        }
        (void)changes;
    }
}

TEST(AngleRooter, RefusesBadArguments)
{
    // Bad arguments give -2: null pointers, a negative degree, a degree above the limit and
    // coefficients that are NaN or infinite. This keeps them apart from -1, which stands for an
    // equation that holds everywhere.
    double ang[64];
    const double one[1] = {1.0}, nan1[1] = {std::nan("")};
    EXPECT_EQ(ks_ssx_rooter(nullptr, 0, one, 0, ang), -2);
    EXPECT_EQ(ks_ssx_rooter(one, 0, one, 0, nullptr), -2);
    EXPECT_EQ(ks_ssx_rooter(one, -1, one, 0, ang), -2);
    EXPECT_EQ(ks_ssx_rooter(one, 0, one, KS_SSX_ROOTER_MAX_DEG + 1, ang), -2);
    EXPECT_EQ(ks_ssx_rooter(nan1, 0, one, 0, ang), -2);
    const double inf1[1] = {HUGE_VAL};
    EXPECT_EQ(ks_ssx_rooter(one, 0, inf1, 0, ang), -2);
}

// ---------------------------------------------------------------- records

TEST_F(BalancedMemoryTest, CommonNormalRecordBuilders)
{
    // Without neighbours the new record forms a ring of one. V_id and dist start at -1, which
    // marks them as not set, since a real distance is not negative.
    ks_cnormd *a = ks_bld_cnormd(nullptr, nullptr);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->V_id, -1);
    EXPECT_EQ(a->dist, -1.0);
    EXPECT_EQ(a->next, a);
    EXPECT_EQ(a->prev, a);
    EXPECT_EQ(a->owner, nullptr);
    EXPECT_EQ(a->uvboxa, nullptr);
    EXPECT_EQ(a->uvboxb, nullptr);
    EXPECT_EQ(a->samedir, 0);
    EXPECT_EQ(a->Va[0], 0.0);
    // Between prev and next.
    ks_cnormd *b = ks_bld_cnormd(a, a);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a->next, b);
    EXPECT_EQ(b->next, a);
    EXPECT_EQ(a->prev, b);
    // The first argument is the successor and the second the predecessor, so (b, a) places c after
    // a and before b. In the call above both neighbours are a, where the order makes no
    // difference.
    ks_cnormd *c = ks_bld_cnormd(b, a); // a, c, b
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(a->next, c);
    EXPECT_EQ(c->next, b);
    EXPECT_EQ(b->prev, c);
    EXPECT_EQ(ring_size(a), 3);
    // Releases the whole ring through one member and clears the pointer given. The two calls that
    // follow show that a cleared pointer and a null argument are both accepted.
    ks_db_cnorml(&a);
    EXPECT_EQ(a, nullptr);
    ks_db_cnorml(&a);
    ks_db_cnorml(nullptr);

    // Appending keeps the head and puts new records at the end.
    ks_cnormh h{};
    // On an empty header the first record becomes the head. The head stays fixed from then on,
    // which keeps the list in the order of creation.
    ks_cnormd *r0 = ks_add_cnormd(&h);
    ASSERT_NE(r0, nullptr);
    EXPECT_EQ(h.cnormd0, r0);
    ks_cnormd *r1 = ks_add_cnormd(&h);
    // Takes the address of the head pointer instead of the header, and extends the same ring.
    ks_cnormd *r2 = ks_add_cnormd_refd(&h.cnormd0);
    ASSERT_NE(r2, nullptr);
    EXPECT_EQ(h.cnormd0, r0);
    EXPECT_EQ(r0->next, r1);
    EXPECT_EQ(r1->next, r2);
    EXPECT_EQ(r2->next, r0);
    // In a closed ring the predecessor of the head is the tail, so the end of the list can be
    // found without a walk.
    EXPECT_EQ(r0->prev, r2);
    EXPECT_EQ(ks_add_cnormd(nullptr), nullptr);
    EXPECT_EQ(ks_add_cnormd_refd(nullptr), nullptr);
    ks_db_cnorml(&h.cnormd0);
}

TEST_F(BalancedMemoryTest, UvBoxesAndCopies)
{
    // The source fields get differing values, so that a copy taking a value from the wrong field
    // or surface would show.
    ks_cnormd *s = ks_bld_cnormd(nullptr, nullptr);
    ks_cnormd *d = ks_bld_cnormd(nullptr, nullptr);
    ASSERT_TRUE(s && d);
    s->V_id = 7;
    for (int i = 0; i < 3; ++i) {
        s->Va[i] = 1 + i;
        s->Vb[i] = 4 + i;
        s->Na[i] = i == 0;
        s->Nb[i] = -(i == 0);
    }
    s->pVa[0] = 0.25;
    s->pVa[1] = 0.5;
    s->pVb[0] = 1.5;
    s->pVb[1] = 2.5;
    s->uva[0] = 9;
    s->uvb[1] = 8;
    s->samedir = 1;
    s->dist = 3.5;
    // The owner is set before the copy while s itself has none. A copy that carried links and
    // owner along would replace it with null.
    d->owner = s;
    ASSERT_EQ(ks_copy_cnormd(s, d), 0);
    EXPECT_EQ(d->V_id, 7);
    EXPECT_EQ(d->Vb[2], 6.0);
    EXPECT_EQ(d->Nb[0], -1.0);
    EXPECT_EQ(d->pVb[1], 2.5);
    EXPECT_EQ(d->uva[0], 9.0);
    EXPECT_EQ(d->uvb[1], 8.0);
    EXPECT_EQ(d->samedir, 1);
    EXPECT_EQ(d->dist, 3.5);
    EXPECT_EQ(d->owner, s);   // links and owner stay
    EXPECT_EQ(d->next, d);
    // Neither record had boxes before the copy. Copying first completes the source and then the
    // target, so the source is changed by being copied.
    ASSERT_TRUE(s->uvboxa && s->uvboxb && d->uvboxa && d->uvboxb);
    EXPECT_EQ(s->uvboxa->min[0], 0.25);
    EXPECT_EQ(s->uvboxa->max[1], 0.5);
    EXPECT_EQ(d->uvboxb->min[0], 1.5);
    EXPECT_EQ(d->uvboxb->max[1], 2.5);

    // Boxes present stay; a grown source box is copied as it is.
    ks_mmbox *keep = s->uvboxa;
    // Growing the box by hand separates it from the foot: pVa[0] is still 0.25, so a box rebuilt
    // from the parameters would end at 0.25 and not at 0.75.
    s->uvboxa->max[0] = 0.75;
    ASSERT_EQ(ks_ck_cnorm_uvboxes(s), 0);
    EXPECT_EQ(s->uvboxa, keep);
    ASSERT_EQ(ks_copy_cnormd(s, d), 0);
    EXPECT_EQ(d->uvboxa->max[0], 0.75);
    EXPECT_EQ(ks_ck_cnorm_uvboxes(nullptr), -1);
    EXPECT_EQ(ks_copy_cnormd(nullptr, d), -1);
    ks_db_cnorml(&s);
    ks_db_cnorml(&d);
}

TEST(CommonNormalRecords, RefusedAllocations)
{
    // The refusal moves forward with k. It strikes the building of s, then that of d, and after
    // that an allocation inside the copy, and each place has its own branch below.
    for (long k = 0; k < 4; ++k) {
        KsCountingMemory mem;
        mem.fail_once(k);
        ks_cnormd *s = ks_bld_cnormd(nullptr, nullptr);
        if (!s) {
            EXPECT_EQ(mem.live(), 0u);
            continue;
        }
        s->pVa[0] = 2.0;
        s->V_id = 3;
        ks_cnormd *d = ks_bld_cnormd(nullptr, nullptr);
        if (!d) {
            ks_db_cnorml(&s);
            EXPECT_EQ(mem.live(), 0u);
            continue;
        }
        const int r = ks_copy_cnormd(s, d);
        // A failed copy must leave no trace: the target keeps its initial V_id of -1, and neither
        // record keeps a box, even one made before the refusal came.
        if (mem.refusals()) {
            EXPECT_EQ(r, -1) << k;
            EXPECT_EQ(d->V_id, -1) << k; // untouched
            EXPECT_EQ(d->uvboxa, nullptr);
            EXPECT_EQ(d->uvboxb, nullptr);
            EXPECT_EQ(s->uvboxa, nullptr); // nothing half made on the source
            EXPECT_EQ(s->uvboxb, nullptr);
        } else {
            EXPECT_EQ(r, 0);
        }
        ks_db_cnorml(&s);
        ks_db_cnorml(&d);
        EXPECT_EQ(mem.live(), 0u) << k;
    }
    // Every allocation of a copy refused in turn.
    for (long k = 0;; ++k) {
        KsCountingMemory mem;
        ks_cnormd *s = ks_bld_cnormd(nullptr, nullptr);
        ks_cnormd *d = ks_bld_cnormd(nullptr, nullptr);
        // The refusal is armed after both records exist, so k counts the allocations of the copy
        // alone.
        ASSERT_TRUE(s && d);
        mem.fail_once(k);
        const int r = ks_copy_cnormd(s, d);
        // The loop has no fixed bound. It ends with the first k that lies beyond the last
        // allocation of the copy, where nothing is refused and the copy succeeds, so a copy
        // needing more allocations is still covered in full.
        const bool refused = mem.refusals() > 0;
        EXPECT_EQ(r, refused ? -1 : 0);
        if (refused) {
            EXPECT_TRUE(!s->uvboxa && !s->uvboxb && !d->uvboxa && !d->uvboxb) << k;
        }
        ks_db_cnorml(&s);
        ks_db_cnorml(&d);
        EXPECT_EQ(mem.live(), 0u);
        if (!refused)
            break;
    }
    // Appending to a ring: a refusal leaves the ring as it was.
    {
        KsCountingMemory mem;
        // The ring starts empty: the first record becomes its head.
        ks_cnormd *ring = nullptr;
        ks_cnormd *first = ks_add_cnormd_refd(&ring);
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(ring, first);
        EXPECT_EQ(ring_size(ring), 1);
        // Refuses the very next allocation. The ring must keep its single record and still be
        // closed, which ring_size checks through the back links.
        mem.fail_once(0);
        EXPECT_EQ(ks_add_cnormd_refd(&ring), nullptr);
        EXPECT_EQ(ring_size(ring), 1);
        ks_cnormh h{};
        mem.fail_once(0);
        EXPECT_EQ(ks_add_cnormd(&h), nullptr);
        EXPECT_EQ(h.cnormd0, nullptr);
        mem.fail_once(0);
        EXPECT_EQ(ks_ck_cnorm_uvboxes(ring), -1);
        EXPECT_EQ(ring->uvboxa, nullptr);
        ks_db_cnorml(&ring);
        EXPECT_EQ(mem.live(), 0u);
    }
}

TEST(CommonNormalRecords, ReferencePoints)
{
    KsCountingMemory mem;
    const double Va[3] = {1, 2, 3}, Vb[3] = {4, 5, 6}, pa[2] = {0.1, 0.2}, pb[2] = {0.3, 0.4};
    // A null first argument starts a new ring; passing the head r0 later appends to it. Distance
    // and point type are stored as given, without being checked against the two points.
    ks_xss_refpt *r0 = ks_bld_xss_seg_refpt(nullptr, 5, Va, Vb, pa, pb, 0.5, -1);
    ASSERT_NE(r0, nullptr);
    EXPECT_EQ(r0->next, r0);
    EXPECT_EQ(r0->V_id, 5);
    EXPECT_EQ(r0->Vb[1], 5.0);
    EXPECT_EQ(r0->pVb[1], 0.4);
    EXPECT_EQ(r0->dist, 0.5);
    EXPECT_EQ(r0->ptype, -1);
    ks_xss_refpt *r1 = ks_bld_xss_seg_refpt(r0, 6, Va, Vb, pa, pb, 0.0, 1);
    ks_xss_refpt *r2 = ks_bld_xss_seg_refpt(r0, 7, Va, Vb, pa, pb, 0.0, 1);
    ASSERT_TRUE(r1 && r2);
    EXPECT_EQ(r0->next, r1); // appended at the end
    EXPECT_EQ(r1->next, r2);
    EXPECT_EQ(r2->next, r0);
    EXPECT_EQ(r0->prev, r2);
    mem.fail_once(0);
    // After the refusal the tail is still r2, so no half-linked record was left in the ring.
    EXPECT_EQ(ks_bld_xss_seg_refpt(r0, 8, Va, Vb, pa, pb, 0.0, 1), nullptr);
    EXPECT_EQ(r0->prev, r2);
    // The header lives on the stack and takes over the ring just built. Releasing its contents
    // must free the reference points too, as the count of live blocks then shows.
    KS_XSS_HEADER h{};
    h.refpt0 = r0;
    ks_db_Hsegs_contents(&h);
    EXPECT_EQ(mem.live(), 0u);
}

TEST(CommonNormalRecords, HeaderStateByTypePair)
{
    SurfacePtr sph = sphere({0, 0, 0}, 1);
    SurfacePtr cyl = cylinder({0, 0, 0}, {0, 0, 1}, 1);
    SurfacePtr cne = cone({0, 0, 0}, {0, 0, 1}, 0.5, 1);
    SurfacePtr tor = torus({0, 0, 0}, {0, 0, 1}, 3, 1);
    SurfacePtr pln = plane({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 1);
    ASSERT_EQ(ks_get_srf_type(pln.get()), 1);
    // State 0 means that the pair can be computed in closed form, 1 that this has been done, and
    // -1 that the pair is not taken on. A plane has no isolated common normal with a cylinder, a
    // cone or another plane: where one exists, it can be shifted along a generator or over the
    // plane and remains one.
    struct Case {
        ks_surface *a, *b;
        int state;
    } cases[] = {
        {cne.get(), tor.get(), 0}, {tor.get(), cne.get(), 0}, {sph.get(), sph.get(), 0},
        {cyl.get(), cyl.get(), 0}, {cyl.get(), sph.get(), 0}, {cne.get(), cne.get(), 0},
        {tor.get(), tor.get(), 0}, {pln.get(), sph.get(), 0}, {tor.get(), pln.get(), 0},
        {pln.get(), cyl.get(), -1}, {cne.get(), pln.get(), -1}, {pln.get(), pln.get(), -1},
    };
    for (const Case &c : cases) {
        // Property records hang on the surfaces; make them first.
        ks_get_srf_type(c.a);
        ks_get_srf_type(c.b);
        // Counting begins once the property records exist, so the live total at the end of the
        // pass concerns the header alone.
        KsCountingMemory mem;
        ks_Hspsp h{};
        h.srfA = c.a;
        h.srfB = c.b;
        ASSERT_EQ(ks_Hspsp_cnormh_init(&h), 0);
        ASSERT_NE(h.cnormh, nullptr);
        EXPECT_EQ(h.cnormh->state, c.state) << c.a->stype << "/" << c.b->stype;
        EXPECT_EQ(h.cnormh->cnormd0, nullptr);
        // A second call changes nothing.
        ks_cnormh *was = h.cnormh;
        // Sets a state that a fresh header would not have here. If the second call built or reset
        // anything, the 1 would be lost.
        was->state = 1;
        EXPECT_EQ(ks_Hspsp_cnormh_init(&h), 0);
        EXPECT_EQ(h.cnormh, was);
        EXPECT_EQ(was->state, 1);
        void *block = h.cnormh;
        ks_dal_mem(&block, sizeof(ks_cnormh));
        // A refusal leaves no header.
        mem.fail_once(0);
        // The release above cleared at most the local block pointer. h.cnormh has to be cleared by
        // hand, or the next call would take the freed header for an existing one and return early.
        h.cnormh = nullptr;
        EXPECT_EQ(ks_Hspsp_cnormh_init(&h), -1);
        EXPECT_EQ(h.cnormh, nullptr);
        EXPECT_EQ(mem.live(), 0u);
    }
    EXPECT_EQ(ks_Hspsp_cnormh_init(nullptr), -1);
}

TEST(CommonNormalSearch, PairOutsideTheTreesHoldsNothing)
{
    // The record has no bispan trees: the pair's bispans are no leaves, so
    // the search has nothing to look at and that is no failure.
    SurfacePtr a = sphere({0, 0, 0}, 1), b = sphere({3, 0, 0}, 1);
    Context cx(a.get(), b.get());
    // The ring starts as a non-null pointer that is not a record. Finding null afterwards proves
    // that the search wrote to it even though it found nothing; the pointer itself is not
    // followed.
    ks_cnormd *ring = reinterpret_cast<ks_cnormd *>(&cx);
    int vid = 4, err = 0;
    EXPECT_EQ(ks_find_cnorm(&cx.h, &cx.spab, &ring, &vid, &err), 0);
    EXPECT_EQ(ring, nullptr);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(vid, 4);
    // A missing pair is a caller's fault.
    ring = reinterpret_cast<ks_cnormd *>(&cx);
    // The count is 0 here as in the harmless case above. A caller can tell the two apart by err
    // alone, not by the return value.
    EXPECT_EQ(ks_find_cnorm(&cx.h, nullptr, &ring, &vid, &err), 0);
    EXPECT_EQ(ring, nullptr);
    EXPECT_NE(err, 0);
    EXPECT_EQ(vid, 4);
}

// ------------------------------------------------------- closed forms

TEST(AnalyticCommonNormals, DegeneratePairsGiveNone)
{
    // In these placements the common normals come in continuous families: around a shared centre
    // or axis, over the top and bottom circles of a torus, or along parallel axes. There is no
    // finite list to return, so the answer is none, without an error.
    SurfacePtr s1 = sphere({1, 2, 3}, 1), s2 = sphere({1, 2, 3}, 2.5);
    SurfacePtr sc = sphere({0, 0, 2}, 0.5);
    SurfacePtr cyl = cylinder({0, 0, 0}, {0, 0, 5}, 1.5);
    SurfacePtr cne = cone({0, 0, 0}, {0, 0, 5}, 1, 2);
    SurfacePtr tor = torus({0, 0, 0}, {0, 0, 1}, 3, 1);
    SurfacePtr st = sphere({0, 0, 4}, 0.5);
    SurfacePtr pl = plane({0, 0, 5}, {1, 0, 0}, {0, 1, 0}, 10);
    SurfacePtr c2 = cylinder({4, 1, -1}, {4, 1, 6}, 1);
    struct Case {
        const char *name;
        ks_surface *a, *b;
    } cases[] = {
        {"concentric spheres", s1.get(), s2.get()},
        {"sphere centred on a cylinder axis", sc.get(), cyl.get()},
        {"cylinder around a sphere centre", cyl.get(), sc.get()},
        {"sphere centred on a cone axis", sc.get(), cne.get()},
        {"sphere centred on a torus axis", tor.get(), st.get()},
        {"plane parallel to a torus equator", tor.get(), pl.get()},
        {"plane parallel to a torus equator, swapped", pl.get(), tor.get()},
        {"parallel cylinders", cyl.get(), c2.get()},
    };
    for (const Case &c : cases) {
        Context cx(c.a, c.b);
        ASSERT_EQ(ks_Hspsp_cnormh_init(&cx.h), 0);
        ASSERT_EQ(cx.h.cnormh->state, 0) << c.name;
        ks_cnormd *ring = reinterpret_cast<ks_cnormd *>(&cx);
        int vid = 10, err = 0;
        EXPECT_EQ(ks_find_cnorm_spec(&cx.h, &cx.spab, &ring, &vid, &err), 0) << c.name;
        EXPECT_EQ(ring, nullptr) << c.name;
        EXPECT_EQ(err, 0) << c.name;
        EXPECT_EQ(vid, 10) << c.name;
        EXPECT_EQ(cx.h.cnormh->state, 1) << c.name;
        // State 1 with a null list records that the pair was computed and has nothing to list.
        // State 0 would mean that the work is still to be done.
        EXPECT_EQ(cx.h.cnormh->cnormd0, nullptr) << c.name;
    }
}

TEST(AnalyticCommonNormals, TwoSpheresApart)
{
    SurfacePtr a = sphere({0.3, -0.2, 0.1}, 1.0), b = sphere({2.5, 1.9, -0.7}, 0.6);
    Context cx(a.get(), b.get());
    int vid = 0, total = 0;
    const auto g = ask_all(cx, &vid, &total);
    ASSERT_EQ(g.size(), 4u);
    EXPECT_EQ(vid, 4);
    expect_all_true(cx, g, "spheres");
    // The vector from the centre of B to that of A. Its squared length is 2.2^2 + 2.1^2 + 0.8^2 =
    // 9.89, so L is about 3.145.
    const double c[3] = {0.3 - 2.5, -0.2 - 1.9, 0.1 + 0.7};
    const double L = norm3(c);
    // Each sphere offers its near and its far point on the line of centres. With radii 1.0 and 0.6
    // the gaps are L - 1 - 0.6, L - 1 + 0.6, L + 1 - 0.6 and L + 1 + 0.6, about 1.545, 2.745,
    // 3.545 and 4.745.
    const std::vector<double> want = {L - 1.6, L - 0.4, L + 0.4, L + 1.6};
    const auto d = sorted_dists(g);
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(d[i], want[i], 1e-9);
    EXPECT_GE(total, 4);
    // The first global record is the pair (+, +): A's point away from B,
    // B's point towards A, both outward normals along A - B.
    EXPECT_NEAR(g[0]->dist, L + 0.4, 1e-9);
    EXPECT_EQ(g[0]->samedir, 1);
    // The last record has both signs turned: A's point faces B and B's point faces away, which
    // gives L - 1 + 0.6.
    EXPECT_NEAR(g[3]->dist, L - 0.4, 1e-9);
}

TEST(AnalyticCommonNormals, SphereRestingOnAPlane)
{
    // Runs through both orientations of the plane normal and both orders of the surfaces. The
    // lowest point of the sphere touches z = 0 and the highest lies at z = 2, so the distances are
    // 0 and 2 in all four runs.
    for (int flip = 0; flip < 2; ++flip) {
        SurfacePtr s = sphere({0.2, 0.1, 1.0}, 1.0);
        SurfacePtr p = flip ? plane({0, 0, 0}, {0, 1, 0}, {1, 0, 0}, 4)
                            : plane({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 4);
        for (int order = 0; order < 2; ++order) {
            ks_surface *A = order ? p.get() : s.get();
            ks_surface *B = order ? s.get() : p.get();
            Context cx(A, B);
            int vid = 0;
            const auto g = ask_all(cx, &vid);
            ASSERT_EQ(g.size(), 2u);
            expect_all_true(cx, g, "sphere/plane");
            int touching = 0;
            for (const ks_cnormd *c : g) {
                if (c->dist < 1e-9) {
                    ++touching;
                    // The sphere is A or B depending on order, so its foot and its parameters have
                    // to be picked to match.
                    const double *Ps = order ? c->Vb : c->Va;
                    EXPECT_NEAR(Ps[2], 0.0, 1e-9);
                    EXPECT_NEAR(Ps[0], 0.2, 1e-9);
                    // Outward sphere normal points down, the plane's along
                    // its own normal.
                    double Np[3];
                    const double *uvp = order ? c->pVa : c->pVb;
                    ks_eval_srf_0_n(uvp[0], uvp[1], p.get(), Np, Np);
                    const int want = (Np[2] > 0) ? 0 : 1;
                    double Ns[3], Ss[3];
                    const double *uvs = order ? c->pVb : c->pVa;
                    ks_eval_srf_0_n(uvs[0], uvs[1], s.get(), Ss, Ns);
                    // Both normals are vertical at this foot, so the product of their z components
                    // has the sign of the full dot product. With zero distance the segment gives
                    // no direction, and samedir has to come from the normals.
                    EXPECT_EQ(c->samedir, (Ns[2] * Np[2] > 0) ? 1 : 0);
                    (void)want;
                } else {
                    EXPECT_NEAR(c->dist, 2.0, 1e-9);
                }
            }
            EXPECT_EQ(touching, 1);
        }
    }
}

// Pairs whose number of common normals is known in closed form: all
// candidates are genuine when the bounded surfaces hold them.
TEST(AnalyticCommonNormals, KnownCountsAtRandomPlacements)
{
    std::mt19937 rng(4101);
    for (int trial = 0; trial < 12; ++trial) {
        // Sphere and a long cylinder whose axis misses the centre: 4.
        {
            V3 c = point_random(rng, 1.0), d = unit_random(rng);
            SurfacePtr s = sphere(c, 0.5);
            V3 p0 = along(point_random(rng, 0.5), -20, d);
            // The axis passes within 0.5 per coordinate of (3, 0, 0), and the sphere centre within
            // 1 of the origin. They are less than 5 apart, so the foot on the axis lies well
            // inside the 20 units to either end. Two sides of the cylinder times two of the sphere
            // make 4.
            p0 = {p0[0] + 3, p0[1], p0[2]};
            SurfacePtr y = cylinder(p0, along(p0, 40, d), 1.2);
            Context cx(s.get(), y.get());
            int vid = 0;
            const auto g = ask_all(cx, &vid);
            EXPECT_EQ(g.size(), 4u) << trial;
            expect_all_true(cx, g, "sphere/cylinder");
        }
        // Full torus and sphere off its axis: 8.
        {
            V3 a = unit_random(rng), c = point_random(rng, 1.0);
            SurfacePtr t = torus(c, a, 3.0, 0.7);
            // The plane through the torus axis and q cuts the core circle in a near and a far
            // point. Two core points, two sides of the tube and two sides of the sphere give 2 * 2
            // * 2 = 8.
            V3 q = point_random(rng, 6.0);
            SurfacePtr s = sphere(q, 0.4);
            Context cx(t.get(), s.get());
            int vid = 0;
            const auto g = ask_all(cx, &vid);
            // Unless the sphere centre lies on the core circle.
            EXPECT_EQ(g.size(), 8u) << trial;
            expect_all_true(cx, g, "torus/sphere");
            Context cy(s.get(), t.get());
            int vid2 = 0;
            const auto h = ask_all(cy, &vid2);
            EXPECT_EQ(h.size(), 8u) << trial;
            expect_all_true(cy, h, "sphere/torus");
        }
        // Full torus and a big tilted plane: 4.
        {
            V3 a = unit_random(rng), c = point_random(rng, 1.0);
            SurfacePtr t = torus(c, a, 2.0, 0.5);
            V3 n = unit_random(rng);
            // This vector is perpendicular to n but shrinks to nothing as n nears the z axis.
            // Below length 0.2 another perpendicular is taken, which is long in that case. With e2
            // = n x e1 the product e1 x e2 is n again.
            V3 e1 = {n[1], -n[0], 0.0};
            if (norm3(e1.data()) < 0.2)
                e1 = {0.0, n[2], -n[1]};
            const double l = norm3(e1.data());
            e1 = {e1[0] / l, e1[1] / l, e1[2] / l};
            V3 e2 = {n[1] * e1[2] - n[2] * e1[1], n[2] * e1[0] - n[0] * e1[2],
                     n[0] * e1[1] - n[1] * e1[0]};
            // The core circle has two points where its tangent is perpendicular to n, the lowest
            // and the highest along n. Each gives two tube points, hence 4. The torus reaches at
            // most 2.5 from c, so its feet fall well inside a half side of 30.
            SurfacePtr p = plane(along(c, 5.0, n), e1, e2, 30);
            Context cx(t.get(), p.get());
            int vid = 0;
            const auto g = ask_all(cx, &vid);
            EXPECT_EQ(g.size(), 4u) << trial;
            expect_all_true(cx, g, "torus/plane");
        }
        // Two long skew cylinders: 4.
        {
            V3 d1 = unit_random(rng), d2 = unit_random(rng);
            // Nearly parallel axes, less than about 18 degrees apart, are passed over because
            // their common perpendicular can lie far out. Above that angle it meets each axis
            // within 3.47 / 0.31, about 11 units of c1 or c2, inside the 20 available. As this is
            // the last block of the trial, continue skips nothing else.
            if (std::fabs(dot3(d1.data(), d2.data())) > 0.95)
                continue;
            V3 c1 = point_random(rng, 1.0), c2 = point_random(rng, 1.0);
            SurfacePtr y1 = cylinder(along(c1, -20, d1), along(c1, 20, d1), 0.5);
            SurfacePtr y2 = cylinder(along(c2, -20, d2), along(c2, 20, d2), 0.8);
            Context cx(y1.get(), y2.get());
            int vid = 0;
            const auto g = ask_all(cx, &vid);
            EXPECT_EQ(g.size(), 4u) << trial;
            expect_all_true(cx, g, "cylinder/cylinder");
        }
    }
}

// Every type pair at random placements: whatever is found is a true common
// normal, numbered in order.
TEST(AnalyticCommonNormals, EveryPairTypeGivesTrueCommonNormals)
{
    std::mt19937 rng(9101);
    std::uniform_real_distribution<double> ur(0.3, 1.5);
    std::map<std::string, int> found;
    // Builds a random surface from a type code. The codes are also the indices into names below,
    // so the switch, that table and the pairs must change together.
    auto make = [&](int type) -> SurfacePtr {
        V3 c = point_random(rng, 2.0), d = unit_random(rng);
        switch (type) {
        case 1: {
            V3 e1 = {d[1], -d[0], 0.0};
            if (norm3(e1.data()) < 0.2)
                e1 = {0.0, d[2], -d[1]};
            const double l = norm3(e1.data());
            e1 = {e1[0] / l, e1[1] / l, e1[2] / l};
            V3 e2 = {d[1] * e1[2] - d[2] * e1[1], d[2] * e1[0] - d[0] * e1[2],
                     d[0] * e1[1] - d[1] * e1[0]};
            return plane(c, e1, e2, 6);
        }
        case 2:
            return cylinder(along(c, -4, d), along(c, 4, d), ur(rng));
        case 3: {
            // r0 stays between 0.06 and 0.3, and r1 exceeds it by at least 0.3. The cone therefore
            // neither reaches its apex nor turns into a cylinder.
            const double r0 = 0.2 * ur(rng);
            return cone(along(c, -3, d), along(c, 3, d), r0, r0 + ur(rng));
        }
        case 4:
            return sphere(c, ur(rng));
        default:
            // The core radius is at least 2.3 and the tube radius at most 0.75, so the tube does
            // not run into itself.
            return torus(c, d, 2.0 + ur(rng), 0.5 * ur(rng));
        }
    };
    const char *names[] = {"", "plane", "cylinder", "cone", "sphere", "torus"};
    // Mixed types appear in both orders, because A and B are treated separately in the records. A
    // plane with a plane, a cylinder or a cone is left out, since those headers start with state
    // -1.
    const int pairs[][2] = {{4, 4}, {4, 1}, {1, 4}, {4, 2}, {2, 4}, {4, 3}, {3, 4},
                            {2, 2}, {2, 3}, {3, 2}, {3, 3}, {5, 4}, {4, 5}, {5, 1},
                            {1, 5}, {5, 2}, {2, 5}, {5, 3}, {3, 5}, {5, 5}};
    for (const auto &pr : pairs) {
        const std::string name = std::string(names[pr[0]]) + "/" + names[pr[1]];
        for (int trial = 0; trial < 15; ++trial) {
            SurfacePtr A = make(pr[0]), B = make(pr[1]);
            Context cx(A.get(), B.get());
            int vid = 0;
            const auto g = ask_all(cx, &vid);
            // The counter starts at zero and is advanced by the first call alone, so after many
            // bispan pairs it still equals the length of the list.
            EXPECT_EQ(vid, static_cast<int>(g.size()));
            expect_all_true(cx, g, name + " " + std::to_string(trial));
            found[name] += static_cast<int>(g.size());
        }
    }
    // Each construction finds something over its placements.
    for (const auto &pr : pairs) {
        const std::string name = std::string(names[pr[0]]) + "/" + names[pr[1]];
        // An empty list passes the checks above without testing anything. This makes sure that
        // each type pair yielded at least one normal over its 15 placements.
        EXPECT_GT(found[name], 0) << name;
    }
}

// A cylinder through a cone's side and two tori: constructed cases whose
// common normals are known.
TEST(AnalyticCommonNormals, ConstructedConeAndTorusCases)
{
    // A sphere beside a cone: the normal from its centre to the near
    // generator is found with the gap |d| - rho.
    {
        SurfacePtr k = cone({0, 0, 0}, {0, 0, 4}, 0.5, 2.5); // slope 1/2
        SurfacePtr s = sphere({4, 0, 2}, 0.5);
        // The foot on the near generator is (2, 0, 3), inside the cone. On the far generator it
        // would fall at z = -0.2, below the lower rim at z = 0, so no fixed count is asserted
        // here.
        Context cx(s.get(), k.get());
        int vid = 0;
        const auto g = ask_all(cx, &vid);
        expect_all_true(cx, g, "sphere/cone");
        // Distance from (4, 0, 2) to the generator line r = 0.5 + z / 2 in
        // the xz plane: |4 - 0.5 - 1| / sqrt(1.25).
        const double gap = 2.5 / std::sqrt(1.25) - 0.5;
        bool near = false;
        for (const ks_cnormd *c : g)
            if (std::fabs(c->dist - gap) < 1e-9)
                near = true;
        EXPECT_TRUE(near);
    }
    // Two coplanar-axis tori side by side: the nearest pair of tube points
    // on the line of centres.
    {
        SurfacePtr t1 = torus({0, 0, 0}, {0, 0, 1}, 2, 0.5);
        SurfacePtr t2 = torus({6, 0, 0}, {0, 0, 1}, 2, 0.5);
        // Each torus reaches 2 + 0.5 = 2.5 from its centre and the centres are 6 apart. The facing
        // tube points are at x = 2.5 and x = 3.5, which gives the distance of 1 looked for below.
        Context cx(t1.get(), t2.get());
        int vid = 0;
        const auto g = ask_all(cx, &vid);
        expect_all_true(cx, g, "torus/torus");
        bool near = false;
        for (const ks_cnormd *c : g)
            if (std::fabs(c->dist - 1.0) < 1e-9 && std::fabs(c->Va[0] - 2.5) < 1e-9)
                near = true;
        EXPECT_TRUE(near);
    }
    // A torus around a cylinder crossing its hole: the feet lie in the
    // plane of the cylinder's axis and the torus axis.
    {
        SurfacePtr t = torus({0, 0, 0}, {0, 0, 1}, 3, 0.5);
        SurfacePtr y = cylinder({-10, 0.5, 4}, {10, 0.5, 4}, 0.5);
        Context cx(t.get(), y.get());
        int vid = 0;
        const auto g = ask_all(cx, &vid);
        expect_all_true(cx, g, "torus/cylinder");
        EXPECT_FALSE(g.empty());
    }
    // A torus whose core circle passes through the cone's axis, and a sphere
    // in the same place.
    {
        // The core circle lies in the xz plane and meets the cone's axis at (0, 0, 2). At that
        // point the direction from the axis to the core is undefined, and records made from such a
        // value would fail the check.
        SurfacePtr t = torus({3, 0, 2}, {0, 1, 0}, 3, 0.4);
        SurfacePtr k = cone({0, 0, 0.5}, {0, 0, 4}, 0.25, 2.0);
        Context cx(t.get(), k.get());
        int vid = 0;
        const auto g = ask_all(cx, &vid);
        expect_all_true(cx, g, "torus/cone through the axis");
        Context cy(k.get(), t.get());
        int vid2 = 0;
        const auto h = ask_all(cy, &vid2);
        expect_all_true(cy, h, "cone/torus through the axis");
        // Exchanging the surfaces must not change how many normals are found.
        EXPECT_EQ(g.size(), h.size());
        EXPECT_FALSE(g.empty());
    }
    // A sphere beside a cone with both feet on the bounded nappe: the near
    // and the far generator, each from both sides of the sphere.
    {
        SurfacePtr k = cone({0, 0, 1}, {0, 0, 5}, 0.5, 2.5);
        SurfacePtr s = sphere({3, 0, 3}, 0.3);
        Context cx(s.get(), k.get());
        int vid = 0;
        const auto g = ask_all(cx, &vid);
        ASSERT_EQ(g.size(), 4u);
        expect_all_true(cx, g, "sphere/cone, four");
        // The cone's radius is z / 2, so its lines run from the origin along (1, 0, 2) and (-1, 0,
        // 2). Projecting (3, 0, 3) gives 9/5 * (1, 0, 2) = (1.8, 0, 3.6) and 3/5 * (-1, 0, 2) =
        // (-0.6, 0, 1.2), both between z = 1 and z = 5.
        const double near_foot[3] = {1.8, 0, 3.6}, far_foot[3] = {-0.6, 0, 1.2};
        int nf = 0, ff = 0;
        for (const ks_cnormd *c : g) {
            nf += dist3(c->Vb, near_foot) < 1e-9;
            ff += dist3(c->Vb, far_foot) < 1e-9;
        }
        EXPECT_EQ(nf, 2);
        EXPECT_EQ(ff, 2);
    }
    // A symmetric torus/cylinder pair: the cylinder's axis crosses above the
    // torus centre, so four core points carry common normals.
    {
        SurfacePtr t = torus({0, 0, 0}, {0, 0, 1}, 3, 0.5);
        SurfacePtr y = cylinder({-10, 0, 4}, {10, 0, 4}, 0.5);
        Context cx(t.get(), y.get());
        int vid = 0;
        const auto g = ask_all(cx, &vid);
        expect_all_true(cx, g, "symmetric torus/cylinder");
        // The core points are (3,0,0), (-3,0,0), (0,3,0) and (0,-3,0), where the distance to the
        // cylinder's axis is stationary. Two tube sides and two cylinder sides at each make 4 * 2
        // * 2 = 16. Keys are rounded to 1e-6, so the same normal listed twice would count once.
        std::set<std::vector<long>> distinct_pairs;
        for (const ks_cnormd *c : g) {
            std::vector<long> key;
            for (int i = 0; i < 3; ++i) {
                key.push_back(std::lround(c->Va[i] * 1e6));
                key.push_back(std::lround(c->Vb[i] * 1e6));
            }
            distinct_pairs.insert(key);
        }
        EXPECT_EQ(distinct_pairs.size(), 16u);
    }
    // A cylinder beside a cone, axes skew.
    {
        SurfacePtr y = cylinder({3, -5, 1}, {3, 5, 1}, 0.4);
        SurfacePtr k = cone({0, 0, -2}, {0, 0, 3}, 0.2, 1.8);
        Context cx(y.get(), k.get());
        int vid = 0;
        const auto g = ask_all(cx, &vid);
        expect_all_true(cx, g, "cylinder/cone");
        EXPECT_FALSE(g.empty());
    }
}

// A common normal whose feet lie on knot lines is returned to every bispan
// pair whose closed boxes hold both feet.
TEST(AnalyticCommonNormals, NormalOnSharedBispanEdgeGoesToEveryPair)
{
    // The centres differ along y alone, so the feet are the points of each sphere with the least
    // and the greatest y.
    SurfacePtr a = sphere({0, 0, 0}, 1.0), b = sphere({0, 4, 0}, 1.0);
    Context cx(a.get(), b.get());
    int vid = 0, total = 0;
    const auto g = ask_all(cx, &vid, &total);
    ASSERT_EQ(g.size(), 4u);
    const auto ba = bispans(a.get()), bb = bispans(b.get());
    int shared = 0;
    for (const ks_cnormd *c : g) {
        int na = 0, nb = 0;
        for (ks_snode *n : ba)
            na += node_holds(n, c->pVa);
        for (ks_snode *n : bb)
            nb += node_holds(n, c->pVb);
        EXPECT_GE(na, 1);
        EXPECT_GE(nb, 1);
        // A normal goes to each combination of a bispan of A and one of B holding its feet. With
        // na = 2 and nb = 1, for example, it is returned twice, which is how total grows beyond
        // the 4 records.
        if (na * nb > 1)
            ++shared;
    }
    EXPECT_GT(shared, 0) << "the placement puts a foot on a knot line";
    EXPECT_GT(total, 4);
}

TEST(AnalyticCommonNormals, CounterAndErrorFlag)
{
    SurfacePtr a = sphere({0, 0, 0}, 1.0), b = sphere({3, 1, 0}, 0.5);
    Context cx(a.get(), b.get());
    ASSERT_EQ(ks_Hspsp_cnormh_init(&cx.h), 0);
    // With the flag set on entry nothing is computed.
    int vid = 20, err = 5;
    ks_cnormd *ring = nullptr;
    // An error already set makes the call return at once: the flag, the counter and the header
    // state remain as they were, so the work can still be done later.
    EXPECT_EQ(ks_find_cnorm_spec(&cx.h, &cx.spab, &ring, &vid, &err), 0);
    EXPECT_EQ(err, 5);
    EXPECT_EQ(vid, 20);
    EXPECT_EQ(cx.h.cnormh->state, 0);
    // The first call numbers from the running counter; later calls do not
    // count again.
    err = 0;
    ks_find_cnorm_spec(&cx.h, &cx.spab, &ring, &vid, &err);
    ks_db_cnorml(&ring);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(vid, 24);
    const auto g = cx.global();
    ASSERT_EQ(g.size(), 4u);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(g[static_cast<size_t>(i)]->V_id, 21 + i);
    ks_find_cnorm_spec(&cx.h, &cx.spab, &ring, &vid, &err);
    ks_db_cnorml(&ring);
    // The second call just selects from the stored list. A counter that moved here would leave
    // gaps in the ids of the next pair of surfaces.
    EXPECT_EQ(vid, 24);
    EXPECT_EQ(cx.global().size(), 4u);
    // Missing records.
    err = 0;
    EXPECT_EQ(ks_find_cnorm_spec(nullptr, &cx.spab, &ring, &vid, &err), 0);
    EXPECT_NE(err, 0);
    EXPECT_EQ(ring, nullptr);
}

TEST(AnalyticCommonNormals, RefusedAllocations)
{
    SurfacePtr s = sphere({0, 0, 0}, 1.0), p = plane({0, 0, -1}, {1, 0, 0}, {0, 1, 0}, 4);
    SurfacePtr t = torus({0, 0, 0}, {0, 0, 1}, 3, 0.5), y = cylinder({-9, 1, 4}, {9, 1, 4}, 0.5);
    struct Case {
        ks_surface *a, *b;
    } cases[] = {{s.get(), p.get()}, {t.get(), y.get()}, {p.get(), t.get()}};
    for (const Case &c : cases) {
        // Property records hang on the surfaces; make them first.
        ks_get_srf_type(c.a);
        ks_get_srf_type(c.b);
        // What a run without refusal gives.
        int want = 0;
        {
            Context cx(c.a, c.b);
            ASSERT_EQ(ks_Hspsp_cnormh_init(&cx.h), 0);
            int vid = 0, err = 0;
            ks_cnormd *ring = nullptr;
            // This is the count for the first bispan pair, since a new Context starts there. The
            // length of the global list may be larger.
            want = ks_find_cnorm_spec(&cx.h, &cx.spab, &ring, &vid, &err);
            ASSERT_EQ(err, 0);
            ks_db_cnorml(&ring);
        }
        for (long k = 0;; ++k) {
            KsCountingMemory mem;
            // Declared after mem and therefore destroyed before it, so whatever the Context still
            // holds is released while the counting is active.
            Context cx(c.a, c.b);
            ASSERT_EQ(ks_Hspsp_cnormh_init(&cx.h), 0);
            // Armed after the header was made, so k counts the allocations of the search itself:
            // first the global list, then the selection for the pair.
            mem.fail_once(k);
            int vid = 3, err = 0;
            ks_cnormd *ring = reinterpret_cast<ks_cnormd *>(&cx);
            const int n = ks_find_cnorm_spec(&cx.h, &cx.spab, &ring, &vid, &err);
            const bool refused = mem.refusals() > 0;
            if (refused) {
                EXPECT_NE(err, 0) << k;
                EXPECT_EQ(n, 0) << k;
                EXPECT_EQ(ring, nullptr) << k;
                // A refused first call is undone completely. The counter is back at 3, the list is
                // empty and the state is 0, so a repeated call computes the pair afresh with the
                // same numbers.
                EXPECT_EQ(vid, 3) << k;
                EXPECT_EQ(cx.h.cnormh->cnormd0, nullptr) << k;
                EXPECT_EQ(cx.h.cnormh->state, 0) << k;
            } else {
                EXPECT_EQ(err, 0);
                EXPECT_EQ(n, want);
                ks_db_cnorml(&ring);
            }
            // Has to come before the count is read: the destructor would release the header as
            // well, but too late for the check on the next line.
            cx.free_header();
            EXPECT_EQ(mem.live(), 0u) << k;
            if (!refused)
                break;
        }
        // Refusals in the selection of a later call: the global list stays.
        {
            KsCountingMemory mem;
            Context cx(c.a, c.b);
            ASSERT_EQ(ks_Hspsp_cnormh_init(&cx.h), 0);
            int vid = 0, err = 0;
            ks_cnormd *ring = nullptr;
            // This call runs without a refusal and fills the global list. The loop below then
            // meets the selection alone.
            ks_find_cnorm_spec(&cx.h, &cx.spab, &ring, &vid, &err);
            ks_db_cnorml(&ring);
            const size_t whole = cx.global().size();
            for (long k = 0;; ++k) {
                // The same mem serves the whole loop, so its end depends on fail_once starting a
                // new count of refusals; otherwise one early refusal would keep refused true.
                mem.fail_once(k);
                err = 0;
                ring = reinterpret_cast<ks_cnormd *>(&cx);
                const int n = ks_find_cnorm_spec(&cx.h, &cx.spab, &ring, &vid, &err);
                const bool refused = mem.refusals() > 0;
                if (refused) {
                    EXPECT_NE(err, 0);
                    EXPECT_EQ(n, 0);
                    EXPECT_EQ(ring, nullptr);
                } else {
                    EXPECT_EQ(n, want);
                }
                // Runs on both paths, since releasing a null ring is harmless. The check after it
                // shows that neither the refusal nor this release reached the global records.
                ks_db_cnorml(&ring);
                EXPECT_EQ(cx.global().size(), whole);
                if (!refused)
                    break;
            }
        }
    }
}

// Completeness against an independent search: Newton iterations for common
// normals from random starts (on the surfaces' own evaluation); every
// common normal they reach inside both domains must be in the closed-form
// list.
TEST(AnalyticCommonNormals, NewtonFoundNormalsAreInTheList)
{
    std::mt19937 rng(77);
    std::uniform_real_distribution<double> ur(0.3, 1.2), u01(0.0, 1.0);
    auto make = [&](int type) -> SurfacePtr {
        V3 c = point_random(rng, 1.5), d = unit_random(rng);
        switch (type) {
        case 2:
            return cylinder(along(c, -4, d), along(c, 4, d), ur(rng));
        case 3: {
            const double r0 = 0.2 * ur(rng);
            return cone(along(c, -3, d), along(c, 3, d), r0, r0 + ur(rng));
        }
        case 4:
            return sphere(c, ur(rng));
        default:
            return torus(c, d, 2.0 + ur(rng), 0.4 * ur(rng));
        }
    };
    // Reads the parameter range from the first and the last node as u low, u high, v low, v high.
    // The starting values and the border test below use this order.
    auto domain = [](ks_surface *s, double *d) {
        d[0] = *s->node0->u;
        d[1] = *s->noden->u;
        d[2] = *s->node0->v;
        d[3] = *s->noden->v;
    };
    const int pairs[][2] = {{2, 3}, {3, 3}, {5, 3}, {3, 5}, {5, 5}, {5, 2}, {4, 3}, {2, 2}};
    std::map<int, int> checked;
    for (const auto &pr : pairs)
        for (int trial = 0; trial < 4; ++trial) {
            SurfacePtr A = make(pr[0]), B = make(pr[1]);
            Context cx(A.get(), B.get());
            int vid = 0;
            const auto g = ask_all(cx, &vid);
            double da[4], db[4];
            domain(A.get(), da);
            domain(B.get(), db);
            for (int start = 0; start < 150; ++start) {
                double uva[2] = {da[0] + u01(rng) * (da[1] - da[0]),
                                 da[2] + u01(rng) * (da[3] - da[2])};
                double uvb[2] = {db[0] + u01(rng) * (db[1] - db[0]),
                                 db[2] + u01(rng) * (db[3] - db[2])};
                // Moves uva and uvb to the solution in place, so the random start is lost. A
                // result of zero or less, or one that uses up the 60 steps, is not taken as
                // converged.
                const int it = ks_cnor_srf_it(A.get(), uva, B.get(), uvb, 1e-13, 1e-13, 60);
                if (it <= 0 || it >= 60)
                    continue;
                // Feet within 1e-4 of a border are passed over. There rounding could decide
                // whether a foot belongs to the bounded surface, and the list would not have to
                // hold it.
                const double m = 1e-4;
                if (uva[0] < da[0] + m || uva[0] > da[1] - m || uva[1] < da[2] + m ||
                    uva[1] > da[3] - m || uvb[0] < db[0] + m || uvb[0] > db[1] - m ||
                    uvb[1] < db[2] + m || uvb[1] > db[3] - m)
                    continue;
                ks_cnormd probe{};
                double Na[3], Nb[3];
                if (ks_eval_srf_0_n(uva[0], uva[1], A.get(), probe.Va, Na) != 0 ||
                    ks_eval_srf_0_n(uvb[0], uvb[1], B.get(), probe.Vb, Nb) != 0)
                    continue;
                // The iteration may settle where the normals are not parallel or the segment
                // leaves them. These two tests are stricter than those on the list, so that just
                // clear common normals are demanded of it.
                if (std::fabs(std::fabs(dot3(Na, Nb)) - 1.0) > 1e-10)
                    continue;
                const double D[3] = {probe.Vb[0] - probe.Va[0], probe.Vb[1] - probe.Va[1],
                                     probe.Vb[2] - probe.Va[2]};
                const double d = norm3(D);
                if (d > 1e-9 && std::fabs(std::fabs(dot3(D, Na)) - d) > 1e-9 * std::max(1.0, d))
                    continue;
                // The key joins both type codes, so {5, 3} counts under 53. The final loop uses it
                // to make sure that each pair type had normals to compare.
                ++checked[10 * pr[0] + pr[1]];
                bool listed = false;
                // Feet are compared in space and not by parameters, because a point on the seam of
                // a closed surface has more than one parameter pair.
                for (const ks_cnormd *c : g)
                    if (dist3(c->Va, probe.Va) < 1e-6 && dist3(c->Vb, probe.Vb) < 1e-6)
                        listed = true;
                EXPECT_TRUE(listed) << pr[0] << "/" << pr[1] << " trial " << trial << " at "
                                    << probe.Va[0] << " " << probe.Va[1] << " " << probe.Va[2]
                                    << " / " << probe.Vb[0] << " " << probe.Vb[1] << " "
                                    << probe.Vb[2];
            }
        }
    // Each pair type met some common normals to check.
    for (const auto &pr : pairs)
        EXPECT_GT(checked[10 * pr[0] + pr[1]], 0) << pr[0] << "/" << pr[1];
}
