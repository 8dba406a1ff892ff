// The variable-radius fillet checks its surface before it hands it out: a
// success is a fillet whose sections across, measured here on the result
// alone (dense searches of the supports, the circle tangent to one support
// at its contact through the other edge), hold the law within 2 ftol; a
// fillet that misses is refused with -2, nothing handed out, nothing left
// allocated and the chain as it came.
//
// The three pairs below meet at small angles (their normals 0.3 to 5
// degrees apart along much of the intersection), where the circle through
// the contacts turns far for edges a few 1e-6 off their supports: the
// least-squares surface at the fit's first tolerance is within ftol of the
// fillet there but its sections are not circles of the law's radius, so it
// is fitted again more tightly until they are.  The exact patches cannot
// follow two of them within their ten halvings and are refused.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "dense_surface_distance.h"
#include "core/tolerance.h"
#include "curve/conics/lines_circles.h"
#include "curve/records/curve_records.h"
#include "fillet/variable_radius/variable_radius_fillet.h"
#include "fillet/variable_radius/variable_radius_records.h"
#include "ks_test.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "owned_objects.h"
#include "query/surface_closest/surface_closest_point.h"
#include "object/model/array_layouts.h"
#include "surface_fillet_bench_set.h"
#include "surface_intersect/curves/surface_segments.h"

namespace {

// The three pairs, each from exact control points (x, y, z; u fastest;
// degree and spans in u, then in v).
const int degA1[4] = {3, 1, 3, 1}; /* u degree, spans; v degree, spans */
const double kuA1[] = {0, 0, 0, 1, 1, 1}, kvA1[] = {0, 0, 0, 1, 1, 1};
const double PA1[] = { /* x, y, z; u fastest */
    0.92387953251128674, -1, -0.38268343236508978,
    0.93583838977269584, -0.33333333333333337, -0.35381219697411209,
    0.95975610429551395, 0.33333333333333326, -0.29606972619215666,
    0.92387953251128674, 1, -0.38268343236508978,
    0.30795984417042893, -1, -0.12756114412169661,
    0.30795984417042893, -0.33333333333333337, -0.12756114412169661,
    0.30795984417042893, 0.33333333333333326, -0.12756114412169661,
    0.30795984417042893, 1, -0.12756114412169661,
    -0.28404212964761072, -1, 0.18530361490365199,
    -0.30795984417042882, -0.33333333333333337, 0.12756114412169656,
    -0.24816555786338354, 0.33333333333333326, 0.27191732107658512,
    -0.29600098690901977, 1, 0.15643237951267427,
    -0.85212638894283244, -1, 0.55591084471095598,
    -0.89996181798846864, -0.33333333333333337, 0.44042590314704522,
    -0.84016753168142333, 0.33333333333333326, 0.58478208010193378,
    -0.88800296072705953, 1, 0.46929713853802291,
};

const int degB1[4] = {1, 1, 1, 1}; /* u degree, spans; v degree, spans */
const double kuB1[] = {0, 1}, kvB1[] = {0, 1};
const double PB1[] = { /* x, y, z; u fastest */
    3.7825232111861298, -5.0926995098594823, -1.6646592697687996,
    3.7825232111861298, 2.8963436674877729, -2.0832152522625149,
    -3.2825232111861298, -4.8963436674877734, 2.0832152522625149,
    -3.2825232111861298, 3.0926995098594827, 1.6646592697687996,
};

const int degA2[4] = {3, 1, 3, 1}; /* u degree, spans; v degree, spans */
const double kuA2[] = {0, 0, 0, 1, 1, 1}, kvA2[] = {0, 0, 0, 1, 1, 1};
const double PA2[] = { /* x, y, z; u fastest */
    4.4190882343749873, -4.5583531627414162, 0.38877353022274541,
    4.4190882343749873, -1.5584929480761573, 0.3598133425764547,
    4.4190882343749873, 1.4413672665891015, 0.3308531549301641,
    4.4190882343749873, 4.4412274812543595, 0.30189296728387338,
    1.433394935645997, -4.5611780889081972, 0.096151682581535045,
    1.433394935645997, -1.5613178742429386, 0.067191494935244359,
    1.433394935645997, 1.4385423404223203, 0.0382313072889537,
    1.433394935645997, 4.4384025550875785, 0.0092711196426630248,
    -1.552298363082993, -4.5640030150749782, -0.19647016505967532,
    -1.701664390876592, -1.5494315307184425, 1.2984462600108355,
    -1.552298363082993, 1.4357174142555393, -0.25439054035225667,
    -1.552298363082993, 4.4355776289207975, -0.28335072799854732,
    -4.5379916618119829, -4.5668279412417592, -0.48909201270088565,
    -4.5379916618119829, -1.5669677265765007, -0.51805220034717636,
    -4.5379916618119829, 1.4328924880887581, -0.54701238799346696,
    -4.5379916618119829, 4.4327527027540166, -0.57597257563975768,
};

const int degB2[4] = {3, 1, 3, 1}; /* u degree, spans; v degree, spans */
const double kuB2[] = {0, 0, 0, 1, 1, 1}, kvB2[] = {0, 0, 0, 1, 1, 1};
const double PB2[] = { /* x, y, z; u fastest */
    4.4190882343749873, -4.5583531627414162, 0.38877353022274541,
    4.4190882343749873, -1.5584929480761573, 0.3598133425764547,
    4.4190882343749873, 1.4413672665891015, 0.3308531549301641,
    4.4160399480934851, 4.4415277112480593, 0.33299248999237951,
    1.5035055201205436, -4.5680833787632862, -0.61913733971410645,
    1.168194029155321, -1.5351978647910796, 2.7728499705752796,
    1.427298363082993, 1.4391428004097195, 0.10043035270596599,
    1.430346649364495, 4.4387027850812784, 0.040370642351169175,
    -1.555346649364495, -4.5637027850812784, -0.16537064235116916,
    -1.555346649364495, -1.5638425704160199, -0.19433082999745985,
    -1.555346649364495, 1.4360176442492389, -0.22329101764375051,
    -1.555346649364495, 4.4358778589144974, -0.25225120529004119,
    -4.5410399480934851, -4.5665277112480593, -0.45799248999237951,
    -4.5410399480934851, -1.5666674965828011, -0.48695267763867023,
    -4.5745710971900078, 1.4364952480131525, -0.1738181154913932,
    -4.5410399480934851, 4.4330529327477164, -0.54487305293125154,
};

const int degA3[4] = {3, 1, 3, 1}; /* u degree, spans; v degree, spans */
const double kuA3[] = {0, 0, 0, 1, 1, 1}, kvA3[] = {0, 0, 0, 1, 1, 1};
const double PA3[] = { /* x, y, z; u fastest */
    4.4190882343749873, -4.5583531627414162, 0.38877353022274541,
    4.4190882343749873, -1.5584929480761573, 0.3598133425764547,
    4.4190882343749873, 1.4413672665891015, 0.3308531549301641,
    4.4190882343749873, 4.4412274812543595, 0.30189296728387338,
    1.433394935645997, -4.5611780889081972, 0.096151682581535045,
    1.433394935645997, -1.5613178742429386, 0.067191494935244359,
    1.433394935645997, 1.4385423404223203, 0.0382313072889537,
    1.433394935645997, 4.4384025550875785, 0.0092711196426630248,
    -1.552298363082993, -4.5640030150749782, -0.19647016505967532,
    -1.552298363082993, -1.5641428004097195, -0.22543035270596601,
    -1.552298363082993, 1.4357174142555393, -0.25439054035225667,
    -1.555346649364495, 4.4358778589144974, -0.25225120529004119,
    -4.6690679719165704, -4.5539180515126789, 0.84818746376487875,
    -4.5410399480934851, -1.5666674965828011, -0.48695267763867023,
    -4.5410399480934851, 1.4331927180824577, -0.51591286528496083,
    -4.5440882343749873, 4.4333531627414162, -0.51377353022274541,
};

const int degB3[4] = {1, 1, 1, 1}; /* u degree, spans; v degree, spans */
const double kuB3[] = {0, 1}, kvB3[] = {0, 1};
const double PB3[] = { /* x, y, z; u fastest */
    2, -2, 0,
    2, 2, 0,
    -2, -2, 0,
    -2, 2, 0,
};


struct SurfaceData {
    const int *deg;
    const double *ku, *kv, *P;
};

SurfacePtr make(const SurfaceData &s)
{
    int st = 0;
    return SurfacePtr(ks_srf_array(s.deg[0], s.deg[1], s.ku, s.deg[2], s.deg[3], s.kv, 0, 0, s.P, 3, 0, &st));
}

struct PairCase {
    const char *name;
    SurfaceData A, B;
    int sideA, sideB;
    double r; // r0 = r1
};

void PrintTo(const PairCase &c, std::ostream *os)
{
    *os << c.name;
}

const PairCase kSmallAnglePairs[] = {
    {"patch_and_plane_r0_25", {degA1, kuA1, kvA1, PA1}, {degB1, kuB1, kvB1, PB1}, 1, 1, 0.25},
    {"two_patches_r1_925", {degA2, kuA2, kvA2, PA2}, {degB2, kuB2, kvB2, PB2}, 1, 1, 1.925},
    {"patch_and_plane_z0_sides_minus_r1_925", {degA3, kuA3, kvA3, PA3}, {degB3, kuB3, kvB3, PB3}, -1, -1, 1.925},
};

// Nearest point of S to P (see dense_surface_distance.h).
double nearest(ks_surface *S, const double *P, double uv[2])
{
    return fillet_truth::dense_distance(S, P, uv);
}

// Radius of the circle tangent to S (side sign) at the point nearest to p
// and through q: |w|^2 / (2 n.w), w = q - that point.
double tangent_circle(ks_surface *S, int side, const double *p, const double *q)
{
    double uv[2], Q[3], Su[3], Sv[3], N[3];
    nearest(S, p, uv);
    if (ks_eval2_1normal(uv[0], uv[1], reinterpret_cast<ks_ob *>(S), 1, Q, Su, Sv, N) < 0)
        return NAN;
    double ww = 0, nw = 0;
    for (int k = 0; k < 3; ++k) {
        const double w = q[k] - Q[k];
        ww += w * w;
        nw += side * N[k] * w;
    }
    return ww / (2 * nw);
}

// Worst departure of a fillet surface (v from A to B) from a constant
// radius r over n sections across: edges from their supports, the circles
// tangent to either support through the other edge from r.
struct Departure {
    double edge = 0, radius = 0;
};
Departure measure(ks_ob *fillet, ks_surface *A, int sideA, ks_surface *B, int sideB, double r, int n)
{
    Departure out;
    double d[4], uv[2];
    EXPECT_EQ(ks_domain(fillet, d), 0);
    for (int i = 0; i < n; ++i) {
        const double u = d[0] + (d[2] - d[0]) * i / (n - 1);
        double p[3], q[3];
        if (ks_eval2_0(u, d[1], fillet, p) < 0 || ks_eval2_0(u, d[3], fillet, q) < 0) {
            out.edge = INFINITY;
            continue;
        }
        out.edge = std::fmax(out.edge, std::fmax(nearest(A, p, uv), nearest(B, q, uv)));
        const double ra = tangent_circle(A, sideA, p, q), rb = tangent_circle(B, sideB, q, p);
        out.radius = std::fmax(out.radius, std::fmax(std::fabs(ra - r), std::fabs(rb - r)));
        if (!(out.radius >= 0))
            out.radius = INFINITY;
    }
    return out;
}

struct Outputs {
    ks_ob *res = nullptr;
    as_vfi_rail_piece *rA = nullptr, *rB = nullptr;
    ~Outputs()
    {
        if (res)
            ks_delete(&res);
        as_vfi_db_rail_loop(&rA);
        as_vfi_db_rail_loop(&rB);
    }
};

constexpr double kFtol = 1e-3, kAngTol = 0.05;

class VfiAnswerSmallAngle : public ::testing::TestWithParam<PairCase> {};

// The least-squares surface is made, and holds the law at 50 sections by
// the measure above; the other fit modes hold it too or are refused with
// nothing handed out.
TEST_P(VfiAnswerSmallAngle, ConstantLawHeld)
{
    const PairCase &c = GetParam();
    SurfacePtr A = make(c.A), B = make(c.B);
    ASSERT_TRUE(A && B);
    for (int fit_mode : {0, 1, 2}) {
        Outputs o;
        const int ret = as_vfi_srf_srf(A.get(), c.sideA, B.get(), c.sideB, c.r, c.r, 0, fit_mode, kFtol, kAngTol,
                                       0, &o.res, &o.rA, &o.rB);
        if (fit_mode == 0) {
            ASSERT_EQ(ret, 0);
            ASSERT_TRUE(o.res);
        }
        ASSERT_TRUE(ret == 0 || ret == -2) << fit_mode << " " << ret;
        if (ret == -2) {
            EXPECT_TRUE(!o.res && !o.rA && !o.rB) << fit_mode;
            continue;
        }
        if (!o.res)
            continue; // no surface could be fitted
        ASSERT_EQ(ks_id_object(o.res), KS_SURFACE_ID);
        const Departure dep = measure(o.res, A.get(), c.sideA, B.get(), c.sideB, c.r, 50);
        EXPECT_LE(dep.edge, 2 * kFtol) << fit_mode;
        EXPECT_LE(dep.radius, 2 * kFtol) << fit_mode;
    }
}

INSTANTIATE_TEST_SUITE_P(Pairs, VfiAnswerSmallAngle, ::testing::ValuesIn(kSmallAnglePairs),
                         [](const ::testing::TestParamInfo<PairCase> &i) { return std::string(i.param.name); });

// The exact patches of the first two pairs miss the law (see the note at
// the top): refused, every block given back, and the surfaces as they came.
TEST(VfiAnswerCheck, MissedLawIsRefusedWithNothingLeft)
{
    for (int i : {0, 1}) {
        const PairCase &c = kSmallAnglePairs[i];
        SurfacePtr A = make(c.A), B = make(c.B);
        ASSERT_TRUE(A && B);
        SurfacePtr keepA(static_cast<ks_surface *>(ks_copy(reinterpret_cast<ks_ob *>(A.get()))));
        ASSERT_TRUE(keepA);
        {
            // The boxes and nearest-point tables the supports keep from the
            // first call are theirs: made before the count.
            Outputs o;
            as_vfi_srf_srf(A.get(), c.sideA, B.get(), c.sideB, c.r, c.r, 0, 1, kFtol, kAngTol, 0, &o.res, &o.rA,
                           &o.rB);
        }
        {
            KsCountingMemory mem;
            ks_ob *res = reinterpret_cast<ks_ob *>(A.get()); // overwritten on entry
            as_vfi_rail_piece *rA = nullptr, *rB = nullptr;
            EXPECT_EQ(as_vfi_srf_srf(A.get(), c.sideA, B.get(), c.sideB, c.r, c.r, 0, 1, kFtol, kAngTol, 0, &res,
                                     &rA, &rB),
                      -2)
                << c.name;
            EXPECT_EQ(res, nullptr);
            EXPECT_EQ(rA, nullptr);
            EXPECT_EQ(rB, nullptr);
            EXPECT_EQ(mem.live(), 0u) << c.name;
            EXPECT_EQ(mem.wrong_sizes(), 0);
        }
        // The support is unchanged: every point where it was.
        double P[3], Q[3];
        for (int j = 0; j <= 4; ++j)
            for (int k = 0; k <= 4; ++k) {
                ASSERT_GE(ks_eval2_0(k / 4.0, j / 4.0, reinterpret_cast<ks_ob *>(A.get()), P), 0);
                ASSERT_GE(ks_eval2_0(k / 4.0, j / 4.0, reinterpret_cast<ks_ob *>(keepA.get()), Q), 0);
                EXPECT_EQ(std::memcmp(P, Q, sizeof P), 0);
            }
    }
}

// The chain of the first pair built here and lent to as_vfi with an
// extension allowed at its end, exact patches: refused, the chain comes back with its one
// piece and its own curves, and nothing stays allocated.
TEST(VfiAnswerCheck, RefusalGivesTheChainBackAsItCame)
{
    const PairCase &c = kSmallAnglePairs[0];
    SurfacePtr A = make(c.A), B = make(c.B);
    ASSERT_TRUE(A && B);
    KS_XSS_HEADER h{KS_XSS_HEADER_ID, A.get(), B.get(), KS_tol_dist, kFtol, nullptr, nullptr, nullptr};
    int err = 0;
    ks_xss_3cvs(&h, 0, &err);
    ASSERT_EQ(err, 0);
    ASSERT_TRUE(h.cseg0 && h.cseg0->crv);
    ks_xss_crvseg *seg = h.cseg0;
    double d[2];
    ASSERT_EQ(ks_domain(reinterpret_cast<ks_ob *>(seg->crv), d), 0);
    as_vfi_ve *chain = as_vfi_ve_bld(nullptr, reinterpret_cast<ks_ob *>(A.get()), reinterpret_cast<ks_ob *>(B.get()),
                                     c.sideA, c.sideB, seg->crv, seg->pcrvA, seg->pcrvB);
    ASSERT_TRUE(chain);
    seg->crv = seg->pcrvA = seg->pcrvB = nullptr;
    ks_db_Hsegs_contents(&h);
    const double r[1] = {c.r};
    ks_spline *lb = ks_bs_line_t2pt(d[0], d[1], r, r, 1);
    ks_ob *law = reinterpret_cast<ks_ob *>(ks_crv_bs(lb));
    ASSERT_TRUE(law);
    ks_curve *crv = chain->crv, *pa = chain->pcrvA, *pb = chain->pcrvB;
    {
        // The boxes and nearest-point tables the law and the supports keep
        // from the first call are theirs: made before the count.
        ks_ob *res = nullptr;
        as_vfi_rail_piece *rA = nullptr, *rB = nullptr;
        as_vfi(chain, law, 0, 0, 1, kFtol, kAngTol, 0, &res, &rA, &rB);
    }
    for (int end_mode : {0, 1}) {
        KsCountingMemory mem;
        ks_ob *res = nullptr;
        as_vfi_rail_piece *rA = nullptr, *rB = nullptr;
        EXPECT_EQ(as_vfi(chain, law, 0, end_mode, 1, kFtol, kAngTol, 0, &res, &rA, &rB), -2) << end_mode;
        EXPECT_EQ(res, nullptr);
        EXPECT_EQ(rA, nullptr);
        EXPECT_EQ(rB, nullptr);
        EXPECT_EQ(mem.live(), 0u) << end_mode;
        EXPECT_EQ(chain->next, chain);
        EXPECT_EQ(chain->prev, chain);
        EXPECT_TRUE(chain->crv == crv && chain->pcrvA == pa && chain->pcrvB == pb);
    }
    ks_delete(&law);
    as_vfi_db_ve_loop(&chain, 0);
}

// The plane and cylinder of the fillet benches, radius 0.2 held: made in
// both fit modes, and right by the measure above.
TEST(VfiAnswerCheck, PlaneAndCylinderMadeAndRight)
{
    SurfacePtr p = sfil_bench::top_face(), c = sfil_bench::cylinder();
    const int sideB = sfil_bench::outward(c.get()) > 0 ? 1 : -1;
    for (int fit_mode : {0, 1}) {
        Outputs o;
        EXPECT_EQ(as_vfi_srf_srf(p.get(), 1, c.get(), sideB, sfil_bench::kDistance, sfil_bench::kDistance, 0,
                                 fit_mode, sfil_bench::kFtol, sfil_bench::kSintol, 0, &o.res, &o.rA, &o.rB),
                  0);
        ASSERT_TRUE(o.res) << fit_mode;
        ASSERT_EQ(ks_id_object(o.res), KS_SURFACE_ID);
        const Departure dep = measure(o.res, p.get(), 1, c.get(), sideB, sfil_bench::kDistance, 40);
        EXPECT_LE(dep.edge, 2 * sfil_bench::kFtol) << fit_mode;
        EXPECT_LE(dep.radius, 2 * sfil_bench::kFtol) << fit_mode;
    }
}

// Each allocation refused in turn (a sample of them) on made fillets (one
// fitted again) and on a refused one: the answer is a whole surface or nothing, never a
// partial one, and every block comes back.
TEST(VfiAnswerCheck, RefusedAllocationsGiveWholeAnswersOrNothing)
{
    SurfacePtr p = sfil_bench::top_face(), c = sfil_bench::cylinder();
    const int sideB = sfil_bench::outward(c.get()) > 0 ? 1 : -1;
    SurfacePtr A = make(kSmallAnglePairs[0].A), B = make(kSmallAnglePairs[0].B);
    ASSERT_TRUE(A && B);
    struct Run {
        ks_surface *a, *b;
        int sideB, fit_mode;
        double r, ftol, sintol;
    } runs[] = {{p.get(), c.get(), sideB, 0, sfil_bench::kDistance, sfil_bench::kFtol, sfil_bench::kSintol},
                {A.get(), B.get(), 1, 0, kSmallAnglePairs[0].r, kFtol, kAngTol},
                {A.get(), B.get(), 1, 1, kSmallAnglePairs[0].r, kFtol, kAngTol}};
    for (const Run &run : runs) {
        long total = 0;
        int whole = 0;
        {
            KsCountingMemory mem;
            Outputs o;
            whole = as_vfi_srf_srf(run.a, 1, run.b, run.sideB, run.r, run.r, 0, run.fit_mode, run.ftol, run.sintol, 0, &o.res,
                                   &o.rA, &o.rB);
            total = mem.allocations();
        }
        ASSERT_GT(total, 0);
        const long step = total / 40 + 1;
        for (long k = 0; k < total; k += step) {
            KsCountingMemory mem;
            {
                mem.fail_once(k);
                Outputs o;
                const int ret = as_vfi_srf_srf(run.a, 1, run.b, run.sideB, run.r, run.r, 0, run.fit_mode, run.ftol, run.sintol,
                                               0, &o.res, &o.rA, &o.rB);
                mem.fail_once(-1);
                EXPECT_TRUE(ret == 0 || ret == -2) << k << " " << ret;
                if (ret == -2) {
                    EXPECT_TRUE(!o.res && !o.rA && !o.rB) << k;
                }
                if (whole == -2) {
                    EXPECT_EQ(o.res, nullptr) << k; // a refusal never turns a miss into a success
                }
                if (o.res) {
                    const ks_class_id id = ks_id_object(o.res);
                    EXPECT_TRUE(id == KS_SURFACE_ID || id == KS_FACE_ID) << k;
                }
            }
            EXPECT_EQ(mem.live(), 0u) << k;
            EXPECT_EQ(mem.wrong_sizes(), 0) << k;
        }
    }
}

} // namespace

// A radius growing from 0.15 to 0.25 along the plane/cylinder pair: the
// ball of a section touches the plane z = 2 at 0.5 + r from the axis and
// the cylinder at height 2 + r, so both contacts read the radius of their
// section; the surface handed out has them agree within 2 ftol, growing
// from r0 at its start to r1 at its end, at 60 sections.
TEST(VfiAnswerCheck, GrowingRadiusOnPlaneAndCylinderIsOneBallPerSection)
{
    SurfacePtr p = sfil_bench::top_face(), c = sfil_bench::cylinder();
    const int sideB = sfil_bench::outward(c.get()) > 0 ? 1 : -1;
    const double r0 = 0.15, r1 = 0.25, lim = 2 * sfil_bench::kFtol;
    for (int fit_mode : {0, 1}) {
        Outputs o;
        const int ret = as_vfi_srf_srf(p.get(), 1, c.get(), sideB, r0, r1, 0, fit_mode, sfil_bench::kFtol,
                                       sfil_bench::kSintol, 0, &o.res, &o.rA, &o.rB);
        ASSERT_TRUE(ret == 0 || ret == -2) << ret;
        if (!o.res) {
            ADD_FAILURE() << "fit mode " << fit_mode << " answers " << ret << " with no fillet";
            continue;
        }
        double d[4];
        ASSERT_EQ(ks_domain(o.res, d), 0);
        double last = 0;
        for (int i = 0; i < 60; ++i) {
            const double u = d[0] + (d[2] - d[0]) * i / 59;
            double a[3], b[3];
            ASSERT_GE(ks_eval2_0(u, d[1], o.res, a), 0);
            ASSERT_GE(ks_eval2_0(u, d[3], o.res, b), 0);
            const double ra = std::hypot(a[0] - 1, a[1] - 1) - 0.5, rb = b[2] - 2;
            EXPECT_NEAR(a[2], 2, lim) << fit_mode << " " << u;
            EXPECT_NEAR(std::hypot(b[0] - 1, b[1] - 1), 0.5, lim) << fit_mode << " " << u;
            EXPECT_NEAR(ra, rb, lim) << fit_mode << " " << u;
            EXPECT_GE(ra, r0 - lim);
            EXPECT_LE(ra, r1 + lim);
            // The law grows along the chain, and the ends are the chain's.
            EXPECT_GE(ra, last - lim) << fit_mode << " " << u;
            last = ra;
            if (i == 0) {
                EXPECT_NEAR(ra, r0, lim) << fit_mode;
            }
            if (i == 59) {
                EXPECT_NEAR(ra, r1, lim) << fit_mode;
            }
        }
    }
}
