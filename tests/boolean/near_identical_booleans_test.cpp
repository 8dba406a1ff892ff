// Booleans of identical and near-identical operands, and of operands whose
// faces pass within the tolerance of each other's edges, built as a host
// builds them (host_solids.h) and held to exact volumes.
//
// Identical solids, and copies moved or turned by less than the tolerance,
// bound one solid: the union and the intersection are that solid and the
// difference is empty.  Each operation answers a result of that volume, or
// null with *err 0 settled by ks_q_sh_in_sh as the operations' header says
// (coincident shells settle as A inside B).  Every case runs twice: the
// operands as built (disc edges unprepared) and after kss_prepare.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "../support/cox_de_boor.h"
#include "../support/error_hooks.h"
#include "boolean/shell_construction/sphere_shells.h"
#include "host_solids.h"

namespace {

constexpr double kTol = 1e-6;
enum Op { Union, Intersection, Difference };
const char *const kOps[3] = {"union", "intersection", "difference"};
const char *const kForms[2] = {"as built", "prepared"};

using Maker = std::function<ks_shell *()>;

std::string num(double x)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", x);
    return buf;
}

void free_shell(ks_shell *s)
{
    ks_ob *o = reinterpret_cast<ks_ob *>(s);
    if (o)
        ks_delete(&o);
}

// The outcome of one operation: the volume answered (a result's, or the
// settlement's for null with *err 0), or a reported failure with the
// routine and location of the last error report.
struct Answer {
    bool failed = false, shell = false;
    double volume = NAN;
    int routine = 0, location = 0;
    std::string text() const
    {
        if (failed)
            return "failure " + std::to_string(routine) + ":" + std::to_string(location);
        return std::string(shell ? "result" : "settled") + " volume " + std::to_string(volume);
    }
};

// The volume of the ring of shells from r by its faces' flux, each trimming
// edge integrated to tol, and its edges without twin in *open (may be null).
double ring_volume(ks_shell *r, double tol, int *open)
{
    double V = 0;
    int n = 0, nopen = 0;
    ks_shell *s = r;
    if (s)
        do {
            double v = 0, a[3];
            kss_flux(s, tol, &v, a);
            V += v;
            nopen += ks_n_sh_null_twin(s, 0);
            s = s->next;
        } while (s && s != r && ++n < 1000);
    if (open)
        *open = nopen;
    return V;
}

// The answer's volume is integrated to a thousandth of the slack it is held
// to, never finer than 1e-11 per trimming edge (finer, measuring dominates
// these tests' time); the operands' volumes only when a null answer needs
// them for its settlement.
Answer run(Op op, const Maker &makeA, const Maker &makeB, bool prepared, double slack)
{
    const double tol = std::max(1e-11, 1e-3 * slack);
    Answer a;
    ks_shell *A = makeA(), *B = makeB();
    EXPECT_NE(A, nullptr);
    EXPECT_NE(B, nullptr);
    if (!A || !B) {
        free_shell(A);
        free_shell(B);
        a.failed = true;
        return a;
    }
    if (prepared) {
        EXPECT_EQ(kss_prepare(A), 0);
        EXPECT_EQ(kss_prepare(B), 0);
    }
    ErrorLog log;
    int err = 0;
    ks_shell *r = op == Union          ? ks_sh_union(A, B, kTol, &err)
                  : op == Intersection ? ks_sh_intsect(A, B, kTol, &err)
                                       : ks_sh_diff(A, B, kTol, &err);
    if (err) {
        EXPECT_EQ(r, nullptr);
        a.failed = true;
        a.routine = ErrorLog::routine;
        a.location = ErrorLog::location;
    } else if (!r) {
        const int q = ks_q_sh_in_sh(A, B, kTol);
        const double va = ring_volume(A, tol, nullptr), vb = ring_volume(B, tol, nullptr);
        a.volume = op == Union          ? (q == 2 ? vb : q == 1 ? va : va + vb)
                   : op == Intersection ? (q == 2 ? va : q == 1 ? vb : 0.0)
                                        : (q == 2 ? 0.0 : q == 1 ? va - vb : va);
    } else {
        a.shell = true;
        EXPECT_EQ(ks_check(reinterpret_cast<ks_ob *>(r)), 0) << "the result fails the check";
        int open = 0;
        a.volume = ring_volume(r, tol, &open);
        EXPECT_EQ(open, 0) << "the result is open";
        free_shell(r);
    }
    free_shell(A);
    free_shell(B);
    return a;
}

// Every operation in both forms must answer within slack of want[op].
void expect_answers(const std::string &what, const Maker &makeA, const Maker &makeB, const double want[3], double slack)
{
    for (int form = 0; form < 2; ++form)
        for (int op = 0; op < 3; ++op) {
            SCOPED_TRACE(what + ", " + kForms[form] + ", " + kOps[op]);
            const Answer a = run(static_cast<Op>(op), makeA, makeB, form == 1, slack);
            EXPECT_FALSE(a.failed) << a.text();
            if (!a.failed) {
                EXPECT_NEAR(a.volume, want[op], slack) << a.text();
            }
        }
}

// Every operation in both forms must answer within slack of want[op] or
// report failure (listed); never a wrong volume.  Answers the failures.
int expect_right_or_reported(const std::string &what, const Maker &makeA, const Maker &makeB, const double want[3],
                             double slack)
{
    int failures = 0;
    for (int form = 0; form < 2; ++form)
        for (int op = 0; op < 3; ++op) {
            SCOPED_TRACE(what + ", " + kForms[form] + ", " + kOps[op]);
            const Answer a = run(static_cast<Op>(op), makeA, makeB, form == 1, slack);
            if (a.failed) {
                std::printf("reported failure: %s, %s, %s (%d:%d)\n", what.c_str(), kForms[form], kOps[op],
                            a.routine, a.location);
                ++failures;
                continue;
            }
            EXPECT_NEAR(a.volume, want[op], slack) << a.text();
        }
    return failures;
}

struct Affine {
    double H[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
};

// The rotation by angle about the unit axis n through the point C.
Affine turn(const double n_in[3], double angle, const double C[3] = nullptr)
{
    const double len = std::sqrt(n_in[0] * n_in[0] + n_in[1] * n_in[1] + n_in[2] * n_in[2]);
    const double n[3] = {n_in[0] / len, n_in[1] / len, n_in[2] / len};
    const double c = std::cos(angle), s = std::sin(angle);
    Affine m;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            m.H[4 * i + j] = (i == j ? c : 0.0) + (1 - c) * n[i] * n[j] +
                             s * (i == j ? 0.0 : ((i + 1) % 3 == j ? -n[3 - i - j] : n[3 - i - j]));
    for (int i = 0; i < 3 && C; ++i)
        m.H[4 * i + 3] = C[i] - (m.H[4 * i] * C[0] + m.H[4 * i + 1] * C[1] + m.H[4 * i + 2] * C[2]);
    return m;
}

// b after a.
Affine then(const Affine &a, const Affine &b)
{
    Affine m;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 4; ++j) {
            double v = j == 3 ? b.H[4 * i + 3] : 0.0;
            for (int k = 0; k < 3; ++k)
                v += b.H[4 * i + k] * a.H[4 * k + j];
            m.H[4 * i + j] = v;
        }
    }
    return m;
}

Affine moved(double x, double y, double z)
{
    Affine m;
    m.H[3] = x, m.H[7] = y, m.H[11] = z;
    return m;
}

// ---------------------------------------------------------------------------
// Identical blocks between bicubic caps (kss_cap2): the volume is the
// integral of the height difference, exact in closed form since the basis
// functions over the knots 0,0,0,0,1/3,2/3,1,1,1,1 integrate to 1/12, 1/6,
// 1/4, 1/4, 1/6, 1/12 of the side.  Flat caps, a top tilted as a plane, a
// top rising to a corner and random heights: the free-form faces lie on
// each other whole, and no face may be cut along them.
const double kCapZt[36] = {
    0.67284091178075156, 0.6657659258685964,  0.69414755437412179, 0.58302418855155314, 0.71914514007962271,
    0.69625726015936007, 0.74726531335614654, 0.77086790681388018, 0.75032408726564637, 0.65670698992143417,
    0.68462561625639229, 0.66255596474676537, 0.58935272590657239, 0.68363737393764457, 0.74235860157724542,
    0.60345068534663815, 0.63267857702819841, 0.68046654513681282, 0.72079953762889415, 0.58058200141107719,
    0.76942702317708378, 0.71337526864609102, 0.76617970367346599, 0.63303640527815797, 0.65473751515958822,
    0.74335745800384956, 0.6330491693007525,  0.62280787479647548, 0.61774550407366147, 0.73881545248613567,
    0.62427026873425151, 0.62902355273637844, 0.69441906920562158, 0.74445389589174549, 0.65661709191735029,
    0.60296044158711759};
const double kCapZb[36] = {
    -0.31550599473906549, -0.18738589828365354, -0.20744094748220471, -0.18300954351022972, -0.2814088425095832,
    -0.17051885580041645, -0.36248113288522332, -0.16040381831281633, -0.23869818633325435, -0.28726303688988497,
    -0.17065846489034128, -0.32196854715767187, -0.15262314320785911, -0.14932241178892736, -0.27905489959076524,
    -0.33102535682541406, -0.28948404053351284, -0.29332145331298493, -0.35064115717970634, -0.26009007490320135,
    -0.26093814067605076, -0.17602683557281565, -0.32028091214919152, -0.18680323814391858, -0.33743208175409456,
    -0.32854787709979011, -0.27031285560585727, -0.21175164339990943, -0.2053282016459631,  -0.30069900699425578,
    -0.35389041411747285, -0.29566885328727033, -0.28563924090458576, -0.21719095328354504, -0.25111809795082052,
    -0.23405804076331971};
const double kSpanWeight[6] = {1.0 / 12, 1.0 / 6, 1.0 / 4, 1.0 / 4, 1.0 / 6, 1.0 / 12};

struct CapRow {
    const char *name;
    double L, W, Zt[36], Zb[36];
    double volume() const
    {
        double v = 0;
        for (int k = 0; k < 36; ++k)
            v += kSpanWeight[k % 6] * kSpanWeight[k / 6] * (Zt[k] - Zb[k]);
        return v * L * W;
    }
};

std::vector<CapRow> cap_rows()
{
    std::vector<CapRow> rows(4);
    const char *names[4] = {"flat caps", "top tilted (plane)", "top rising to a corner", "random heights"};
    for (int row = 0; row < 4; ++row) {
        CapRow &r = rows[row];
        r.name = names[row];
        r.L = row == 3 ? 1.9635459383749985 : 1.9;
        r.W = row == 3 ? 1.9260336606672848 : 1.9;
        for (int k = 0; k < 36; ++k) {
            const int i = k % 6, j = k / 6;
            r.Zt[k] = row == 0 ? 0.7 : row == 1 ? 0.7 + 0.05 * i : row == 2 ? 0.7 + 0.1 * i * j / 25.0 : kCapZt[k];
            r.Zb[k] = row == 3 ? kCapZb[k] : -0.2;
        }
    }
    return rows;
}

TEST(NearIdenticalBooleans, IdenticalCappedBlocksAnswerTheBlockTheBlockAndNothing)
{
    const Affine I;
    for (const CapRow &r : cap_rows()) {
        const double V = r.volume(), want[3] = {V, V, 0.0};
        const Maker make = [&] { return kss_cap2(r.L, r.W, r.Zt, r.Zb, I.H); };
        expect_answers(r.name, make, make, want, 1e-6 * V);
    }
}

// The same blocks as copies turned as a whole, and moved apart by a third
// of the tolerance along a turned axis: still one solid.
TEST(NearIdenticalBooleans, CappedBlockCopiesWithinTheToleranceAnswerTheBlock)
{
    const double axis[3] = {1, 2, 3};
    const Affine T = turn(axis, 0.7);
    const Affine Tm = then(T, moved(1.9e-7, -1.3e-7, 2.2e-7));
    for (const CapRow &r : cap_rows()) {
        const double V = r.volume(), want[3] = {V, V, 0.0};
        const Maker makeA = [&] { return kss_cap2(r.L, r.W, r.Zt, r.Zb, T.H); };
        const Maker makeB = [&] { return kss_cap2(r.L, r.W, r.Zt, r.Zb, Tm.H); };
        // Within the tolerance either copy is right: tol x area.
        expect_answers(std::string(r.name) + ", turned, moved by 3.2e-7", makeA, makeB, want, 1e-6 * 40 + 1e-6 * V);
    }
}

// A copy whose top differs from the block's inside the face only (one
// control height raised by 0.05; the borders stay on each other) is not
// the same solid: answered by its exact volumes or refused, never settled
// as coincident.
TEST(NearIdenticalBooleans, CappedBlockWithATopRaisedInsideIsNotTakenForACopy)
{
    const Affine I;
    const CapRow r = cap_rows()[3];
    CapRow up = r;
    up.Zt[2 + 6 * 2] += 0.05;
    const double V = r.volume(), Vup = up.volume();
    ASSERT_GT(Vup - V, 1e-3);
    const double want[3] = {Vup, V, 0.0}; // the raised block holds the other
    const Maker makeA = [&] { return kss_cap2(r.L, r.W, r.Zt, r.Zb, I.H); };
    const Maker makeB = [&] { return kss_cap2(up.L, up.W, up.Zt, up.Zb, I.H); };
    expect_right_or_reported("top raised inside", makeA, makeB, want, 1e-6 * Vup);
    const double back[3] = {Vup, V, Vup - V};
    expect_right_or_reported("top raised inside, swapped", makeB, makeA, back, 1e-6 * Vup);
}

// ---------------------------------------------------------------------------
// The unit cube and a copy moved by d along x, along (1,1,1), and both
// turned with the move along the turned x axis.  The exact union is 1 + d
// (one axis) or 2 - (1 - d)^3, the intersection 1 or (1 - d)^3, the
// difference the rest.  At d = 1e-7 the cubes coincide within the
// tolerance (either copy is right, within 10 tol x area); 1e-5 and 1e-3 are
// cut as usual.
TEST(NearIdenticalBooleans, CubesMovedWithinAndBeyondTheTolerance)
{
    const double axis[3] = {1, 2, 3};
    const Affine R = turn(axis, 0.7);
    const char *dirs[3] = {"x", "(1,1,1)", "turned x"};
    for (int dir = 0; dir < 3; ++dir)
        for (double d : {1e-7, 1e-5, 1e-3}) {
            Affine A = dir == 2 ? R : Affine();
            Affine B = A;
            if (dir == 0)
                B.H[3] = d;
            else if (dir == 1)
                B.H[3] = B.H[7] = B.H[11] = d;
            else
                B.H[3] = d * R.H[0], B.H[7] = d * R.H[4], B.H[11] = d * R.H[8];
            const double common = dir == 1 ? (1 - d) * (1 - d) * (1 - d) : 1 - d;
            const double want[3] = {2 - common, common, 1 - common};
            const Maker makeA = [=] { return kss_box(A.H); }, makeB = [=] { return kss_box(B.H); };
            const double slack = d < kTol ? 1e-4 : 1e-9;
            expect_answers(std::string("cube moved along ") + dirs[dir] + " by " + num(d), makeA, makeB,
                           want, slack);
        }
}

// ---------------------------------------------------------------------------
// Free-form prisms (kss_bprism: closed cubic B-spline profile, ruled
// lateral face with a seam, planar caps trimmed by the profile) and a copy
// turned by 1e-9 or 1e-7 rad about the prism's axis (off its centre) or
// about a horizontal axis through its middle: every point moves by far
// less than the tolerance.  The volume is the profile's area times the
// height; the area by Green's theorem over the cubic spans (exact by
// Gauss quadrature).
struct ProfileRow {
    const char *name;
    int n;
    double xy[20];
};

const ProfileRow kProfiles[] = {
    {"octagonal", 9, {1, 0, 0.7, 0.7, 0, 1, -0.7, 0.7, -1, 0, -0.7, -0.7, 0, -1, 0.7, -0.7, 1, 0}},
    {"egg", 8, {0.6, 0.1, 0.5, 0.5, 0, 0.6, -0.5, 0.4, -0.6, -0.1, 0, -0.5, 0.4, -0.4, 0.6, 0.1}},
    {"five-point", 6, {1, 0, 0.3, 0.9, -0.8, 0.6, -0.9, -0.5, 0.2, -0.9, 1, 0}},
};

// The area inside the closed clamped cubic profile.
double profile_area(const ProfileRow &p)
{
    const int s = p.n - 3;
    std::vector<double> knots;
    for (int i = 0; i < 3; ++i)
        knots.push_back(0.0);
    for (int i = 1; i < s; ++i)
        knots.push_back(static_cast<double>(i) / s);
    for (int i = 0; i < 3; ++i)
        knots.push_back(1.0);
    const CoxDeBoor B(knots, 3);
    static const double g[4][2] = {{-0.8611363115940526, 0.3478548451374538},
                                   {-0.3399810435848563, 0.6521451548625461},
                                   {0.3399810435848563, 0.6521451548625461},
                                   {0.8611363115940526, 0.3478548451374538}};
    double area = 0;
    for (int span = 0; span < s; ++span) {
        const double a = static_cast<double>(span) / s, b = static_cast<double>(span + 1) / s, h = 1e-6;
        for (const auto &q : g) {
            const double t = 0.5 * (a + b) + 0.5 * (b - a) * q[0];
            double P[2] = {0, 0}, D[2] = {0, 0};
            for (int i = 0; i < p.n; ++i) {
                const double N = B.N(i, 3, t), dN = (B.N(i, 3, t + h) - B.N(i, 3, t - h)) / (2 * h);
                for (int k = 0; k < 2; ++k)
                    P[k] += N * p.xy[2 * i + k], D[k] += dN * p.xy[2 * i + k];
            }
            area += 0.5 * (b - a) * q[1] * 0.5 * (P[0] * D[1] - P[1] * D[0]);
        }
    }
    return area;
}

TEST(NearIdenticalBooleans, FreeformPrismTurnedByATinyAngleAnswersThePrism)
{
    const Affine I;
    const double vertical[3] = {0, 0, 1}, level[3] = {1, 0, 0}, C1[3] = {0.1, 0.05, 0}, C2[3] = {0, 0, 0.5};
    for (const ProfileRow &p : kProfiles) {
        const double V = profile_area(p), want[3] = {V, V, 0.0};
        for (double angle : {1e-9, -1e-7})
            for (int ax = 0; ax < 2; ++ax) {
                const Affine T = ax == 0 ? turn(vertical, angle, C1) : turn(level, angle, C2);
                const Maker makeA = [&] { return kss_bprism(p.n, p.xy, 1.0, I.H); };
                const Maker makeB = [&] { return kss_bprism(p.n, p.xy, 1.0, T.H); };
                expect_answers(std::string(p.name) + " prism turned by " + num(angle) +
                                   (ax == 0 ? " about its axis" : " about a level axis"),
                               makeA, makeB, want, 1e-8 + kTol * 12);
            }
    }
}

// ---------------------------------------------------------------------------
// Identical copies of every host solid, upright and both turned by one
// rigid motion: faces on each other whole (quadric, toroidal, free-form,
// planar trimmed by curves).  V from the solid's own face integrals (the
// truth of these tests is that the answer is the solid itself).
TEST(NearIdenticalBooleans, IdenticalCopiesOfEveryHostSolid)
{
    const double axis[3] = {-2, 1, 0.5};
    const Affine T = then(turn(axis, 1.9), moved(0.1, -0.3, 0.2));
    static const double Z[36] = {0.6, 0.7, 0.8, 0.75, 0.7, 0.65, 0.7, 0.9, 1.0, 0.95, 0.8, 0.7,
                                 0.65, 0.85, 1.1, 1.0, 0.9, 0.7, 0.7, 0.8, 0.95, 0.9, 0.85, 0.75,
                                 0.6, 0.7, 0.8, 0.8, 0.75, 0.7, 0.6, 0.65, 0.7, 0.7, 0.65, 0.6};
    static const double rr[6] = {0.5, 0.7, 0.4, 0.6, 0.8, 0.5};
    static const double poly[10] = {0, 0, 1, -0.2, 1.4, 0.6, 0.5, 1.1, -0.3, 0.6};
    const ProfileRow &egg = kProfiles[1];
    struct Row {
        const char *name;
        std::function<ks_shell *(const double H[12])> make;
    };
    const Row rows[] = {
        {"cylinder", [](const double H[12]) { return kss_cyl(0.6, 1.3, H); }},
        {"frustum", [](const double H[12]) { return kss_cone(0.7, 0.3, 1.1, H); }},
        {"torus", [](const double H[12]) { return kss_torus(1.0, 0.3, H); }},
        {"block under a free-form top", [](const double H[12]) { return kss_bump(1.2, 0.9, Z, H); }},
        {"solid of revolution", [](const double H[12]) { return kss_rev(rr, 1.5, H); }},
        {"polygonal prism", [](const double H[12]) { return kss_prism(5, poly, 0.8, H); }},
        {"free-form prism", [&](const double H[12]) { return kss_bprism(egg.n, egg.xy, 0.9, H); }},
    };
    for (const Row &r : rows)
        for (int turned = 0; turned < 2; ++turned) {
            const Affine M = turned ? T : Affine();
            const Maker make = [&] { return r.make(M.H); };
            ks_shell *S = make();
            ASSERT_NE(S, nullptr) << r.name;
            const double V = kss_ring_volume(S, nullptr, nullptr);
            free_shell(S);
            const double want[3] = {V, V, 0.0};
            expect_answers(std::string(r.name) + (turned ? ", turned" : ""), make, make, want, 1e-9 * (1 + V));
        }
}

// ---------------------------------------------------------------------------
// A box whose face passes through the sphere's centre (kss_sphere: two
// faces joined along a seam of eight quarter circles, four of whose
// vertices lie on the plane z = c), exactly or within and beyond the
// tolerance: the plane's circle runs through the seam's vertices or within
// a tenth of the tolerance of them.  The common part is the half ball and
// a slab of height d, or a quarter of that; exact within the sphere
// shell's own volume error (its p-curves are loose) and tol x area.
// Answered right, or refused where the case is refused (listed); never
// wrong.
TEST(NearIdenticalBooleans, BoxThroughTheSphereSeam)
{
    static const double C[3] = {0.1, 0.2, 0.3};
    ks_shell *S = kss_sphere(C, 1.0);
    ASSERT_NE(S, nullptr);
    const double VS = kss_ring_volume(S, nullptr, nullptr), VSx = 4.0 / 3.0 * M_PI;
    free_shell(S);
    int failures = 0, runs = 0;
    for (double d : {0.0, 1e-7, -1e-7, 1e-5})
        for (int k = 0; k < 3; ++k) {
            double lo[3] = {-2, -2, -2}, hi[3] = {2, 2, 0.3 + d};
            const double slab = M_PI * (d - d * d * d / 3);
            double I = 2.0 / 3.0 * M_PI + slab;
            if (k == 1) {
                lo[2] = 0.3 + d, hi[2] = 2;
                I = VSx - I;
            } else if (k == 2) {
                lo[0] = 0.1;
                I = 0.5 * I;
            }
            const double H[12] = {hi[0] - lo[0], 0, 0, lo[0], 0, hi[1] - lo[1], 0, lo[1], 0, 0, hi[2] - lo[2], lo[2]};
            const double VB = (hi[0] - lo[0]) * (hi[1] - lo[1]) * (hi[2] - lo[2]);
            const double areaB = 2 * ((hi[0] - lo[0]) * (hi[1] - lo[1]) + (hi[1] - lo[1]) * (hi[2] - lo[2]) +
                                      (hi[2] - lo[2]) * (hi[0] - lo[0]));
            // The shell's volume error at most shared by the part kept.
            const double slack = std::fabs(VS - VSx) + kTol * (areaB + 4 * M_PI) + 1e-9;
            const double want[3] = {VB + VSx - I, I, VB - I};
            const Maker makeA = [=] { return kss_box(H); }, makeB = [] { return kss_sphere(C, 1.0); };
            const char *names[3] = {"box below the seam's plane", "box above the seam's plane",
                                    "quarter box below the seam's plane"};
            failures += expect_right_or_reported(std::string(names[k]) + " offset " + num(d), makeA,
                                                 makeB, want, slack);
            runs += 6;
        }
    std::printf("box through the sphere seam: %d of %d runs refused\n", failures, runs);
}

// ---------------------------------------------------------------------------
// The same boxes against the sphere of eight octant faces (ks_sh_sph_wop at
// 1e-6, whose volume is exact within 1e-8): its equator edges lie on the
// plane z = c, and the box's face lies on that plane or a tenth of the
// tolerance above or below it.  Within the tolerance the face meets the
// edges: where a crossing is taken at the sphere's vertex and the new edge
// ends on the plane, the loops must close over that gap.  The boxes below
// and above the plane answer every operation; the quarter box, whose side
// x = c holds the meridian edges too, is answered or refused (listed).
TEST(NearIdenticalBooleans, BoxFaceOnTheSphereEquatorEdges)
{
    static const double C[3] = {0.1, 0.2, 0.3};
    const auto tight_sphere = [] {
        int err = 0;
        double c[3] = {C[0], C[1], C[2]};
        return ks_sh_sph_wop(c, 1.0, 1e-6, &err);
    };
    ks_shell *S = tight_sphere();
    ASSERT_NE(S, nullptr);
    const double VSx = 4.0 / 3.0 * M_PI;
    EXPECT_NEAR(kss_ring_volume(S, nullptr, nullptr), VSx, 1e-7);
    free_shell(S);
    int failures = 0, runs = 0;
    for (double d : {0.0, 1e-7, -1e-7, 1e-5})
        for (int k = 0; k < 3; ++k) {
            double lo[3] = {-2, -2, -2}, hi[3] = {2, 2, 0.3 + d};
            const double slab = M_PI * (d - d * d * d / 3);
            double I = 2.0 / 3.0 * M_PI + slab;
            if (k == 1) {
                lo[2] = 0.3 + d, hi[2] = 2;
                I = VSx - I;
            } else if (k == 2) {
                lo[0] = 0.1;
                I = 0.5 * I;
            }
            const double H[12] = {hi[0] - lo[0], 0, 0, lo[0], 0, hi[1] - lo[1], 0, lo[1], 0, 0, hi[2] - lo[2], lo[2]};
            const double VB = (hi[0] - lo[0]) * (hi[1] - lo[1]) * (hi[2] - lo[2]);
            const double areaB = 2 * ((hi[0] - lo[0]) * (hi[1] - lo[1]) + (hi[1] - lo[1]) * (hi[2] - lo[2]) +
                                      (hi[2] - lo[2]) * (hi[0] - lo[0]));
            const double slack = 1e-7 + kTol * (areaB + 4 * M_PI);
            const double want[3] = {VB + VSx - I, I, VB - I};
            const Maker makeA = [=] { return kss_box(H); };
            const char *names[3] = {"box below the equator's plane", "box above the equator's plane",
                                    "quarter box below the equator's plane"};
            const std::string what = std::string(names[k]) + " offset " + num(d);
            if (k < 2) {
                expect_answers(what, makeA, tight_sphere, want, slack);
            } else {
                failures += expect_right_or_reported(what, makeA, tight_sphere, want, slack);
                runs += 6;
            }
        }
    std::printf("quarter box on the sphere's equator and meridian: %d of %d runs refused\n", failures, runs);
}

// ---------------------------------------------------------------------------
// A box cut across the free-form top of kss_bump (the block 0 <= x <= 1,
// 0 <= y <= 1 under a bicubic height field between 0.6 and 0.9): the box
// stands from below the top to above it, its footprint inside the block
// or running out across two of its sides.  The common part is the
// integral of the height above the box's floor over the footprint,
// exact by Gauss quadrature on the knot spans.  Every operation answers.
// The block is built afresh for every run: its bottom corners must lie at
// z = 0 whatever the stack held before (the builder once left their
// heights unset).
TEST(NearIdenticalBooleans, BoxCutAcrossAFreeformTop)
{
    static const double I12[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    static double Z[36];
    unsigned seed = 7;
    auto next = [&] {
        seed = 1103515245u * seed + 12345u;
        return ((seed >> 8) & 0xffff) / 65535.0;
    };
    for (double &z : Z)
        z = 0.6 + 0.3 * next();
    const CoxDeBoor B({0, 0, 0, 1.0 / 3, 2.0 / 3, 1, 1, 1}, 3);
    auto height = [&](double x, double y) {
        double h = 0;
        for (int j = 0; j < 6; ++j) {
            const double Nj = B.N(j, 3, y);
            if (Nj != 0.0)
                for (int i = 0; i < 6; ++i)
                    h += B.N(i, 3, x) * Nj * Z[i + 6 * j];
        }
        return h;
    };
    static const double g[4][2] = {{-0.8611363115940526, 0.3478548451374538},
                                   {-0.3399810435848563, 0.6521451548625461},
                                   {0.3399810435848563, 0.6521451548625461},
                                   {0.8611363115940526, 0.3478548451374538}};
    // The integral of height - floor over [x0, x1] x [y0, y1] (inside the
    // unit square), split at the knots.
    auto common = [&](double x0, double x1, double y0, double y1, double floor) {
        std::vector<double> xs = {x0}, ys = {y0};
        for (double k : {1.0 / 3, 2.0 / 3}) {
            if (k > x0 && k < x1)
                xs.push_back(k);
            if (k > y0 && k < y1)
                ys.push_back(k);
        }
        xs.push_back(x1);
        ys.push_back(y1);
        double v = 0;
        for (size_t a = 0; a + 1 < xs.size(); ++a)
            for (size_t b = 0; b + 1 < ys.size(); ++b)
                for (const auto &p : g)
                    for (const auto &q : g) {
                        const double x = 0.5 * (xs[a] + xs[a + 1]) + 0.5 * (xs[a + 1] - xs[a]) * p[0];
                        const double y = 0.5 * (ys[b] + ys[b + 1]) + 0.5 * (ys[b + 1] - ys[b]) * q[0];
                        v += 0.25 * (xs[a + 1] - xs[a]) * (ys[b + 1] - ys[b]) * p[1] * q[1] * (height(x, y) - floor);
                    }
        return v;
    };
    const double VA = common(0, 1, 0, 1, 0.0);
    struct Cut {
        double lo[3], hi[3];
    };
    const Cut cuts[] = {
        {{0.2, 0.25, 0.3}, {0.7, 0.8, 1.2}},   // inside the footprint
        {{0.35, -0.2, 0.4}, {0.6, 1.2, 1.3}},  // across, out through two sides
        {{-0.3, 0.15, 0.2}, {1.25, 0.55, 1.1}} // across the other way
    };
    for (const Cut &c : cuts) {
        const double H[12] = {c.hi[0] - c.lo[0], 0, 0, c.lo[0], 0, c.hi[1] - c.lo[1], 0, c.lo[1],
                              0, 0, c.hi[2] - c.lo[2], c.lo[2]};
        const double VB = (c.hi[0] - c.lo[0]) * (c.hi[1] - c.lo[1]) * (c.hi[2] - c.lo[2]);
        const double I = common(std::max(0.0, c.lo[0]), std::min(1.0, c.hi[0]), std::max(0.0, c.lo[1]),
                                std::min(1.0, c.hi[1]), c.lo[2]);
        const double want[3] = {VA + VB - I, I, VA - I};
        const Maker makeA = [&] { return kss_bump(1.0, 1.0, Z, I12); }, makeB = [=] { return kss_box(H); };
        expect_answers("box across the top from (" + num(c.lo[0]) + ", " + num(c.lo[1]) + ")", makeA, makeB, want,
                       kTol * 20 + 1e-9);
    }
}

} // namespace
