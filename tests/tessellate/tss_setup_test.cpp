// The tessellation setup: setters, the setup text file and its reader's
// failures.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "ks_test.h"
#include "core/hooks.h"
#include "core/tolerance.h"
#include "tessellate/setup/tss_setup.h"
#include "tessellate/setup/tss_setup_file.h"
#include "tessellate/tss_grid_eval.h"

namespace {

// Owns one fetched setup for the length of a scope and returns it on the way out, also when an
// ASSERT leaves the test early. Don't copy one: both copies would return the same setup.
struct SetupPtr {
    ks_tss_setup *s = ks_tss_fetch_setup();
    ~SetupPtr() { ks_tss_return_setup(&s); }
};

// Copies the forced u values out so that tests can compare them by value. A setup without forced
// values has a null array and count 0, which gives an empty vector.
std::vector<double> u_isos(const ks_tss_setup *s)
{
    return std::vector<double>(s->u_isos, s->u_isos + s->num_forced_u_isos);
}

// Text written by ks_tss_write_setup, and its answer.
std::string written(ks_tss_setup *s, int *rc = nullptr)
{
    FILE *f = std::tmpfile();
    const int r = ks_tss_write_setup(f, s);
    if (rc)
        *rc = r;
    // The stream was just written, so it has to be repositioned before it may be read.
    std::rewind(f);
    std::string text;
    // An int, not a char, so that EOF stays distinct from every byte value.
    int c;
    while ((c = std::fgetc(f)) != EOF)
        text.push_back(static_cast<char>(c));
    std::fclose(f);
    return text;
}

// ks_tss_read_setup of text into s; *err receives what went to standard
// error.
int read_text(const std::string &text, ks_tss_setup *s, std::string *err = nullptr)
{
    FILE *f = std::tmpfile();
    std::fwrite(text.data(), 1, text.size(), f);
    std::rewind(f);
    // Capturing starts only once the stream is ready and ends right after the call, so err holds
    // what was printed during the reading and nothing else.
    testing::internal::CaptureStderr();
    const int r = ks_tss_read_setup(f, s);
    const std::string e = testing::internal::GetCapturedStderr();
    if (err)
        *err = e;
    std::fclose(f);
    return r;
}

// Builds a settings line the way the writer lays it out: the name, colon included, padded to 30
// characters, one space, then the value. "ftol:" has 5 characters, so 25 spaces of padding and the
// separating space follow it.
std::string line(const char *name, const char *value)
{
    char buf[128];
    std::snprintf(buf, sizeof buf, "%-30s %s\n", name, value);
    return buf;
}

// Stands for an evaluator supplied by the host. The tests use only its address, which differs from
// those of the library's evaluators.
int host_grid_eval(int, double *, int, double *, ks_surface *, double ***) { return -1; }

// A setup with every setting the file names switched on (the screen size
// excepted, which the reader rejects).
void configure(ks_tss_setup *s)
{
    ks_tss_setup_output_type(s, 3);
    // The two directions differ on purpose: u has type 1 and takes the count 7, v has type 0 and
    // takes the distance 0.25. The round trip thus covers both forms.
    ks_tss_setup_ini_mesh_isoparam(s, 1, 7, 0.0, 0, 0, 0.25);
    double u[] = {0.7, 0.2};
    double v[] = {0.4};
    // A failing ASSERT leaves only this function, not the test that called it. The values are
    // given out of order so that a reader that sorts them would be noticed.
    ASSERT_EQ(ks_tss_setup_forced_u_isos(s, 2, u), 0);
    ASSERT_EQ(ks_tss_setup_forced_v_isos(s, 1, v), 0);
    ks_tss_setup_subd_crit_ftol(s, 0.001);
    ks_tss_setup_subd_crit_chord_height_ratio(s, 0.2);
    ks_tss_setup_subd_crit_min_edge_length(s, 0.05);
    ks_tss_setup_subd_crit_max_edge_length(s, 3.0);
    ks_tss_setup_subd_crit_max_num_poly(s, 500);
    ks_tss_setup_subd_crit_max_subd_level(s, 9);
    ks_tss_setup_subd_crit_max_uv_size(s, 0.5, 0.6);
    ks_tss_setup_subd_crit_min_uv_size(s, 0.01, 0.02);
    ks_tss_setup_triangle_edge_swapping(s);
    ks_tss_setup_subd_crit_grid_eval_fdiff(s);
    // Must come before the two smoothing setters. Its sixth argument is 0, which switches trim and
    // nurbs edge smoothing off, so calling it last would undo them.
    ks_tss_setup_subd_crit_fsrf_edge_as_crv(s, 2, 11, 0.3, 1, 0.004, 0, 0.0);
    ks_tss_setup_subd_crit_trim_edge_smooth(s, 0.25);
    // 7.0 lies above the accepted range and is stored like 1.0, so the file shows 1.0000000000 for
    // it.
    ks_tss_setup_subd_crit_nurbs_edge_smooth(s, 7.0);
    ks_tss_setup_subd_crit_use_kspp(s, 1);
}

} // namespace

TEST(TssSetup, FetchGivesTheDefaults)
{
    SetupPtr p;
    ASSERT_NE(p.s, nullptr);
    const ks_tss_setup &s = *p.s;
    EXPECT_EQ(s.output_type, 0);
    EXPECT_EQ(s.imesh_type, 1);
    EXPECT_EQ(s.utype, 2);
    EXPECT_EQ(s.unum, 5);
    EXPECT_EQ(s.vtype, 2);
    EXPECT_EQ(s.vnum, 5);
    EXPECT_EQ(s.ftol, 0.001);
    EXPECT_EQ(s.chord_height_ratio, 0.1);
    EXPECT_EQ(s.max_num_poly, 100);
    EXPECT_EQ(s.max_subd_level, 5);
    EXPECT_EQ(s.norm_dev, 0.99);
    // One sum checks four switches at once; it relies on them being 0 or 1.
    EXPECT_EQ(s.use_ftol + s.use_grid_evaluator + s.use_norm_dev + s.use_max_edge_length, 0);
    EXPECT_EQ(s.grid_eval, nullptr);
    EXPECT_EQ(s.u_isos, nullptr);
    EXPECT_EQ(s.num_forced_u_isos, 0);
}

// Several setters store a converted value, so the fields can't be compared with the arguments
// directly. A length is stored squared (3.0 becomes 9.0) and a normal deviation as the cosine of
// its angle (0 becomes 1, pi/3 becomes 0.5).
TEST(TssSetup, SettersStoreTransformedValues)
{
    SetupPtr p;
    ks_tss_setup_subd_crit_max_edge_length(p.s, 3.0);
    EXPECT_EQ(p.s->max_edge_length, 9.0);
    EXPECT_EQ(p.s->use_max_edge_length, 1);
    EXPECT_EQ(ks_tss_setup_subd_crit_norm_dev(p.s, 0.0), 1.0);
    EXPECT_EQ(p.s->norm_dev, 1.0);
    EXPECT_EQ(p.s->use_norm_dev, 1);
    EXPECT_NEAR(ks_tss_setup_subd_crit_norm_dev(p.s, M_PI / 3), 0.5, 1e-15);

    // The expected values follow 0.5 - 0.49 * x with x first clamped to 0..1. For x = 0.5 that is
    // 0.5 - 0.245 = 0.255; -2.0 counts as 0 and gives 0.5, 7.0 counts as 1 and gives 0.01.
    struct {
        double x, stored;
    } const smooth[] = {{-2.0, 0.5}, {0.0, 0.5}, {0.5, 0.255}, {1.0, 0.01}, {7.0, 0.01}};
    for (const auto &c : smooth) {
        EXPECT_NEAR(ks_tss_setup_subd_crit_nurbs_edge_smooth(p.s, c.x), c.stored, 1e-15) << c.x;
        EXPECT_NEAR(p.s->nurbs_edge_smooth, c.stored, 1e-15) << c.x;
        EXPECT_NEAR(ks_tss_setup_subd_crit_trim_edge_smooth(p.s, c.x), c.stored, 1e-15) << c.x;
        EXPECT_NEAR(p.s->trim_edge_smooth, c.stored, 1e-15) << c.x;
    }
    EXPECT_EQ(p.s->use_nurbs_edge_smooth, 1);
    EXPECT_EQ(p.s->use_trim_edge_smooth, 1);
}

TEST(TssSetup, IsoparamKeepsTheUnusedValue)
{
    SetupPtr p;
    ks_tss_setup_ini_mesh_isoparam(p.s, 0, 99, 0.5, 3, 8, 0.75);
    EXPECT_EQ(p.s->utype, 0);
    EXPECT_EQ(p.s->unum, 5); // kept: stored only for a non-zero type
    EXPECT_EQ(p.s->udist, 0.5);
    EXPECT_EQ(p.s->vtype, 3);
    EXPECT_EQ(p.s->vnum, 8);
    // The mirror case of u: type 3 is non-zero, so the count 8 is stored and the distance 0.75 is
    // dropped.
    EXPECT_EQ(p.s->vdist, 0.0);
}

// The first call on an empty list copies the values in the caller's order. A later call merges,
// which sorts the whole list, including what the first call left unsorted.
TEST(TssSetup, ForcedIsosMergeSortedAfterTheFirstCall)
{
    SetupPtr p;
    double a[] = {0.7, 0.2};
    double b[] = {0.5};
    ASSERT_EQ(ks_tss_setup_forced_u_isos(p.s, 2, a), 0);
    EXPECT_EQ(u_isos(p.s), (std::vector<double>{0.7, 0.2})); // copied as given
    ASSERT_EQ(ks_tss_setup_forced_u_isos(p.s, 1, b), 0);
    EXPECT_EQ(u_isos(p.s), (std::vector<double>{0.2, 0.5, 0.7}));
    // The first value lies a tenth of the knot tolerance from the stored 0.5 and so counts as a
    // duplicate; only 0.9 is added.
    double near[] = {0.5 + 0.1 * KS_tol_knot, 0.9};
    ASSERT_EQ(ks_tss_setup_forced_u_isos(p.s, 2, near), 0);
    EXPECT_EQ(u_isos(p.s), (std::vector<double>{0.2, 0.5, 0.7, 0.9}));
    EXPECT_EQ(p.s->num_forced_v_isos, 0);
}

TEST(TssSetup, ForcedIsoTwiceKeepsOneValue)
{
    SetupPtr p;
    double b[] = {0.5};
    ks_tss_setup_forced_v_isos(p.s, 1, b);
    ks_tss_setup_forced_v_isos(p.s, 1, b);
    ASSERT_EQ(p.s->num_forced_v_isos, 1);
    EXPECT_EQ(p.s->v_isos[0], 0.5);
}

// Forced values without effect are no error: the setter answers 0 and stores nothing. Only an
// unusable value, here NaN, gives -1.
TEST(TssSetup, ForcedIsosIgnoredWithoutAnIsoparametricGridOrCount)
{
    SetupPtr p;
    double b[] = {0.5};
    ks_tss_setup_ini_mesh_equil(p.s, 10, 0.1);
    EXPECT_EQ(ks_tss_setup_forced_u_isos(p.s, 1, b), 0);
    EXPECT_EQ(p.s->num_forced_u_isos, 0);
    EXPECT_EQ(p.s->u_isos, nullptr);
    // Back to an isoparametric grid, so that in the next calls only the count can be the reason
    // for ignoring the values.
    ks_tss_setup_ini_mesh_isoparam(p.s, 2, 5, 0, 2, 5, 0);
    EXPECT_EQ(ks_tss_setup_forced_u_isos(p.s, 0, b), 0);
    EXPECT_EQ(ks_tss_setup_forced_u_isos(p.s, -3, b), 0);
    EXPECT_EQ(p.s->num_forced_u_isos, 0);
    // The valid 0.1 ahead of the NaN must not be stored either: the list is taken whole or not at
    // all.
    double bad[] = {0.1, NAN};
    EXPECT_EQ(ks_tss_setup_forced_u_isos(p.s, 2, bad), -1);
    EXPECT_EQ(p.s->num_forced_u_isos, 0);
}

// Refuses one allocation per round, at a later position each time, until a round passes without a
// refusal. The outer loop covers both paths of the setter: second = 0 is the first copy, second =
// 1 the merge into an existing list.
TEST(TssSetup, ForcedIsoSettersReportRefusedMemoryAndKeepTheSetup)
{
    for (int second = 0; second < 2; ++second) {
        for (long k = 0;; ++k) {
            KsCountingMemory mem;
            // Fetched by hand rather than through SetupPtr, because the setup must be returned
            // before the count of live memory is checked at the end of the round.
            ks_tss_setup *s = ks_tss_fetch_setup();
            ASSERT_NE(s, nullptr);
            double a[] = {0.7, 0.2};
            double b[] = {0.5};
            if (second) {
                ASSERT_EQ(ks_tss_setup_forced_u_isos(s, 2, a), 0);
            }
            const std::vector<double> before = u_isos(s);
            // Armed only after the fetch and the preparing call, so the refusal can't hit those.
            mem.fail_once(k);
            const int rc = second ? ks_tss_setup_forced_u_isos(s, 1, b) : ks_tss_setup_forced_u_isos(s, 2, a);
            const bool refused = mem.refusals() > 0;
            if (refused) {
                EXPECT_EQ(rc, -1) << k;
                EXPECT_EQ(u_isos(s), before) << k;
            } else {
                EXPECT_EQ(rc, 0);
            }
            ks_tss_return_setup(&s);
            EXPECT_EQ(mem.live(), 0u) << k;
            EXPECT_EQ(mem.wrong_sizes(), 0) << k;
            // No refusal means that the call needs no further allocation, so each of its
            // allocations has had its turn.
            if (!refused)
                break;
        }
    }
}

// The fourth and sixth arguments are switches for the values that follow them. With the tolerance
// switch at 0 the 0.5 is not stored; with the smoothing switch at 1 the value 1.0 goes to both the
// trim and the nurbs field, converted to 0.01.
TEST(TssSetup, FsrfEdgeAsCurveAndZeroFlags)
{
    SetupPtr p;
    ks_tss_setup_subd_crit_fsrf_edge_as_crv(p.s, 1, 4, 0.2, 0, 0.5, 1, 1.0);
    EXPECT_EQ(p.s->use_fsrf_edge_as_crv, 1);
    EXPECT_EQ(p.s->fsrf_edge_ftol, 0.0); // its switch is off
    EXPECT_EQ(p.s->trim_edge_smooth, 0.01);
    EXPECT_EQ(p.s->nurbs_edge_smooth, 0.01);
    ks_tss_setup_subd_crit_fsrf_edge_as_crv(p.s, 1, 4, 0.2, 1, 0.5, 0, 1.0);
    EXPECT_EQ(p.s->fsrf_edge_ftol, 0.5);
    EXPECT_EQ(p.s->use_trim_edge_smooth, 0);
    EXPECT_EQ(p.s->use_nurbs_edge_smooth, 0);

    ks_tss_setup_subd_crit_ftol(p.s, 0.1);
    ks_tss_setup_subd_crit_norm_dev(p.s, 0.1);
    ks_tss_setup_triangle_edge_swapping(p.s);
    ks_tss_setup_subd_crit_grid_eval_iso(p.s);
    // Clears only part of the switches: the flat tolerance and edge swapping go off, while normal
    // deviation, grid evaluator and face edge as curve stay on.
    EXPECT_EQ(ks_tss_setup_zero_flags(p.s), 0);
    EXPECT_EQ(p.s->use_ftol, 0);
    EXPECT_EQ(p.s->use_triangle_edge_swapping, 0);
    EXPECT_EQ(p.s->use_norm_dev, 1);
    EXPECT_EQ(p.s->use_grid_evaluator, 1);
    EXPECT_EQ(p.s->use_fsrf_edge_as_crv, 1);
}

TEST(TssSetupFile, FtolLineThenTheMarker)
{
    SetupPtr p;
    ks_tss_setup_subd_crit_ftol(p.s, 0.001);
    // A start value the writer is not expected to answer, so the check below can't pass on an
    // unset rc.
    int rc = -2;
    const std::string text = written(p.s, &rc);
    EXPECT_EQ(rc, 0);
    // The marker must follow the ftol line directly, since ftol is the only optional criterion
    // switched on here.
    const std::string expect = std::string("ftol:") + std::string(25, ' ') + " 0.0010000000\n" +
                               "--- raw dump of setup structure follows ---\n";
    EXPECT_NE(text.find(expect), std::string::npos) << text;
    // Position 0 means that the text begins with these two lines.
    EXPECT_EQ(text.find("output_type:                   0\nimesh_type:                    1\n"), 0u) << text;
}

// The writer turns stored values back into setter arguments and the reader converts them again.
// The stored 9.0 is written as 3.0 and read back as 9.0; the stored nurbs value 0.01 is written as
// (0.5 - 0.01) / 0.49 = 1.0.
TEST(TssSetupFile, WrittenSettingsReadBackEqual)
{
    SetupPtr a;
    configure(a.s);
    const std::string text = written(a.s);
    EXPECT_NE(text.find(line("max_edge_length:", "3.0000000000")), std::string::npos) << text;
    EXPECT_NE(text.find(line("nurbs_edge_smooth:", "1.0000000000")), std::string::npos) << text;
    EXPECT_NE(text.find(line("trim_edge_smooth:", "0.2500000000")), std::string::npos) << text;
    EXPECT_NE(text.find(line("grid_eval:", "4")), std::string::npos) << text;

    SetupPtr b;
    std::string err;
    ASSERT_EQ(read_text(text, b.s, &err), 0) << err;
    const ks_tss_setup &x = *a.s, &y = *b.s;
    EXPECT_EQ(y.output_type, 3);
    EXPECT_EQ(y.imesh_type, 1);
    EXPECT_EQ(y.utype, x.utype);
    EXPECT_EQ(y.unum, 7);
    EXPECT_EQ(y.vtype, 0);
    EXPECT_EQ(y.vdist, 0.25);
    // Still unsorted: the reader keeps the order of the file.
    EXPECT_EQ(u_isos(b.s), (std::vector<double>{0.7, 0.2}));
    ASSERT_EQ(y.num_forced_v_isos, 1);
    EXPECT_EQ(y.v_isos[0], 0.4);
    EXPECT_EQ(y.use_ftol, 1);
    EXPECT_EQ(y.ftol, 0.001);
    EXPECT_EQ(y.use_chord_height_ratio, 1);
    EXPECT_EQ(y.chord_height_ratio, 0.2);
    EXPECT_EQ(y.min_edge_length, 0.05);
    EXPECT_EQ(y.use_max_edge_length, 1);
    EXPECT_EQ(y.max_edge_length, 9.0);
    EXPECT_EQ(y.max_num_poly, 500);
    EXPECT_EQ(y.use_max_num_poly, 1);
    EXPECT_EQ(y.max_subd_level, 9);
    EXPECT_EQ(y.use_max_uv_size, 1);
    EXPECT_EQ(y.max_u_size, 0.5);
    EXPECT_EQ(y.max_v_size, 0.6);
    EXPECT_EQ(y.use_min_uv_size, 1);
    EXPECT_EQ(y.min_u_size, 0.01);
    EXPECT_EQ(y.min_v_size, 0.02);
    EXPECT_EQ(y.use_triangle_edge_swapping, 1);
    EXPECT_EQ(y.use_grid_evaluator, 1);
    EXPECT_TRUE(y.grid_eval == ks_tss_grid_eval_fdiff);
    EXPECT_EQ(y.use_fsrf_edge_as_crv, 1);
    EXPECT_EQ(y.ttype, 2);
    EXPECT_EQ(y.tnum, 11);
    EXPECT_EQ(y.tdist, 0.3);
    EXPECT_EQ(y.use_fsrf_edge_ftol, 1);
    EXPECT_EQ(y.fsrf_edge_ftol, 0.004);
    EXPECT_EQ(y.use_trim_edge_smooth, 1);
    // Compared with a margin, because converting to the argument and back may round.
    EXPECT_NEAR(y.trim_edge_smooth, x.trim_edge_smooth, 1e-12);
    EXPECT_EQ(y.use_nurbs_edge_smooth, 1);
    EXPECT_NEAR(y.nurbs_edge_smooth, 0.01, 1e-12);
    EXPECT_EQ(y.use_kspp, 1);
    EXPECT_EQ(y.use_norm_dev, 0); // not a setting of the file
    EXPECT_EQ(y.use_min_screen_size, 0);
}

TEST(TssSetupFile, EquilateralSetupReadsBack)
{
    SetupPtr a, b;
    // 0.125 is exact in binary and fits the ten decimals of the file, so the length can be
    // compared exactly.
    ks_tss_setup_ini_mesh_equil(a.s, 12, 0.125);
    ASSERT_EQ(read_text(written(a.s), b.s), 0);
    EXPECT_EQ(b.s->imesh_type, 0);
    EXPECT_EQ(b.s->num_equi_tri, 12);
    EXPECT_EQ(b.s->len_equi_edge, 0.125);
}

TEST(TssSetupFile, EmptyStreamResetsToTheDefaults)
{
    SetupPtr p, d;
    configure(p.s);
    // Set to something other than its default, so that the comparison also proves that this field
    // is reset.
    p.s->pInst = p.s;
    ASSERT_EQ(read_text("", p.s), 0);
    // Compares raw bytes, pointers included. That works because neither setup has forced values
    // left, so the array pointers are null in both.
    EXPECT_EQ(std::memcmp(p.s, d.s, sizeof(ks_tss_setup)), 0);
}

TEST(TssSetupFile, WriterRefusals)
{
    SetupPtr p;
    FILE *f = std::tmpfile();
    EXPECT_EQ(ks_tss_write_setup(nullptr, p.s), -1);
    EXPECT_EQ(ks_tss_write_setup(f, nullptr), -1);
    // Neither refused call may have written anything to the stream.
    EXPECT_EQ(std::ftell(f), 0L);
    std::fclose(f);
    EXPECT_EQ(ks_tss_read_setup(nullptr, p.s), -1);

    // A stream opened for reading refuses every write.
    char name[] = "/tmp/tss_setup_XXXXXX";
    // Creates the file, so that opening it for reading below succeeds.
    const int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    FILE *ro = std::fopen(name, "r");
    ASSERT_NE(ro, nullptr);
    EXPECT_EQ(ks_tss_write_setup(ro, p.s), -1);
    std::fclose(ro);
    std::remove(name);
}

TEST(TssSetupFile, RawDumpPrintsPlainPointers)
{
    SetupPtr p;
    const std::string text = written(p.s);
    const size_t marker = text.find("--- raw dump of setup structure follows ---\n");
    ASSERT_NE(marker, std::string::npos);
    const std::string dump = text.substr(marker);
    char expect[64];
    // How %p prints a null pointer depends on the C library, so the expected text is made with the
    // same format instead of being spelled out.
    std::snprintf(expect, sizeof expect, "%-30s %p\n", "pInst:", static_cast<void *>(nullptr));
    EXPECT_NE(dump.find(expect), std::string::npos) << dump;
    // A doubled prefix would appear if the dump put its own 0x before a %p that already prints
    // one.
    EXPECT_EQ(dump.find("0x0x"), std::string::npos);
    EXPECT_NE(dump.find("use_chord_height_ratio         0\n"), std::string::npos) << dump;
}

// Reading is all or nothing: after an error the setup keeps its bytes and its arrays, even if
// valid lines came before the bad one, as with the ftol line ahead of the overlong line or the
// unknown norm_dev.
TEST(TssSetupFile, ReaderFailuresLeaveTheSetupUnchanged)
{
    // A leading space belongs to the name, so " ftol" is unknown. Forced values are numbered from
    // 0 in the messages: in "3 0.1 abc" the 0.1 is number 0 and the failure is reported for number
    // 1. 99999999999 doesn't fit a 32-bit int.
    struct {
        std::string text;
        const char *message; // expected on standard error (null: not checked)
    } const cases[] = {
        {" ftol: 0.5\n", "ks_tss_read_setup: Error--unrecognized setting name ` ftol'.\n"},
        {"min_screen_size: 1 2\n",
         "ks_tss_read_setup: Error--reading world-to-screen transform not yet implemented.\n"},
        {"min_screen_size: 1\n", nullptr},
        {"num_forced_u_isos: 2000000000\n", nullptr},
        {"num_forced_u_isos: x\n", "ks_tss_read_setup: Error--could not convert ` x\n' to integer.\n"},
        {"num_forced_u_isos: 2\n 0.5\n", "ks_tss_read_setup: Error--could not read forced iso 1.\n"},
        {"num_forced_v_isos: 3 0.1 abc\n", "ks_tss_read_setup: Error--could not read forced iso 1.\n"},
        {"max_num_poly: 99999999999\n", nullptr},
        {"utype: -99999999999\n", nullptr},
        {"ftol: nan\n", nullptr},
        {"ftol: \n", "ks_tss_read_setup: Error--could not convert ` \n' to double.\n"},
        {"max_uv_size: 1\n", "ks_tss_read_setup: Error--could not convert ` 1\n' to two doubles.\n"},
        {"ftol: 0.5\n" + std::string(5000, 'x') + "\n", nullptr},
        {"ftol: 0.5\nnorm_dev: 0.5\n", nullptr},
    };
    for (const auto &c : cases) {
        SetupPtr p;
        // Starts from values other than the defaults, so that a reset left behind by a failed
        // reading would show.
        configure(p.s);
        // A shallow copy that shares the arrays with the setup and must not be returned. Equal
        // bytes prove that the array pointers were not replaced; the values behind the u pointer
        // are compared separately.
        const ks_tss_setup before = *p.s;
        const std::vector<double> isos = u_isos(p.s);
        std::string err;
        EXPECT_EQ(read_text(c.text, p.s, &err), -1) << c.text.substr(0, 60);
        EXPECT_EQ(std::memcmp(&before, p.s, sizeof(ks_tss_setup)), 0) << c.text.substr(0, 60);
        EXPECT_EQ(u_isos(p.s), isos);
        if (c.message) {
            EXPECT_EQ(err, c.message);
        } else {
            EXPECT_NE(err.find("ks_tss_read_setup: Error--"), std::string::npos) << c.text.substr(0, 60);
        }
    }
}

// The count alone would ask for 16 GB of doubles. The reader must fail on the missing second value
// without having reserved room for the announced number.
TEST(TssSetupFile, HugeForcedIsoCountAllocatesNothingForIt)
{
    SetupPtr p;
    // Declared after the setup, so the setup's own memory is not counted.
    KsCountingMemory mem;
    EXPECT_EQ(read_text("num_forced_u_isos: 2000000000\n0.5\n", p.s), -1);
    // At most the scratch setup of the reading, never the array.
    EXPECT_LE(mem.allocations(), 1);
    EXPECT_EQ(mem.live(), 0u);
}

TEST(TssSetupFile, LineWithoutColonIsSkippedWithTheWarning)
{
    SetupPtr p;
    std::string err;
    ASSERT_EQ(read_text("ftol 0.5\n\n  \t\nchord_height_ratio: 0.3\n", p.s, &err), 0);
    // The exact match also shows that the empty line and the one with only blanks are skipped
    // without a warning.
    EXPECT_EQ(err, "ks_tss_read_setup: Warning--skipping line without a colon:\nftol 0.5\n");
    EXPECT_EQ(p.s->use_ftol, 0);
    EXPECT_EQ(p.s->ftol, 0.001);
    EXPECT_EQ(p.s->use_chord_height_ratio, 1);
    EXPECT_EQ(p.s->chord_height_ratio, 0.3);
}

TEST(TssSetupFile, ReadingStopsAtTheMarker)
{
    SetupPtr p;
    // Three dashes are enough to end the reading. Had it gone on, the last line would have failed
    // as an unknown setting name.
    ASSERT_EQ(read_text("ftol: 0.25\n---\nnot a setting: 1\n", p.s), 0);
    EXPECT_EQ(p.s->ftol, 0.25);
    // Two dashes are no marker: the line has no colon and is skipped.
    ASSERT_EQ(read_text("--\nftol: 0.5\n", p.s), 0);
    EXPECT_EQ(p.s->ftol, 0.5);
}

TEST(TssSetupFile, ForcedIsosMayFollowOnLaterLines)
{
    SetupPtr p;
    // The count asks for three values: 0.9 comes from the setting's own line, 0.1 and 0.5 from
    // later ones, with the empty line passed over. Text after the last value is dropped up to the
    // line end, and ftol is read as the next setting.
    ASSERT_EQ(read_text("num_forced_u_isos: 3 0.9\n 0.1\n\n 0.5 rest is skipped\nftol: 0.2\n", p.s), 0);
    EXPECT_EQ(u_isos(p.s), (std::vector<double>{0.9, 0.1, 0.5}));
    EXPECT_EQ(p.s->ftol, 0.2);
}

TEST(TssSetupFile, HostGridEvaluatorIsWrittenAsUnknown)
{
    SetupPtr a;
    ks_tss_setup_subd_crit_grid_eval(a.s, host_grid_eval);
    const std::string text = written(a.s);
    // The error text goes into the written stream itself, just ahead of the number 999.
    EXPECT_NE(text.find("Error--unknown grid evaluator.\n" + line("grid_eval:", "999")), std::string::npos)
        << text;
    SetupPtr b;
    std::string err;
    // Such a file is still readable: the error line has no colon and is skipped with a warning,
    // and 999 leaves the evaluator off.
    ASSERT_EQ(read_text(text, b.s, &err), 0);
    EXPECT_NE(err.find("Warning--skipping line without a colon:\nError--unknown grid evaluator.\n"),
              std::string::npos)
        << err;
    EXPECT_EQ(b.s->use_grid_evaluator, 0);
    EXPECT_EQ(b.s->grid_eval, nullptr);
}

TEST(TssSetupFile, LibraryGridEvaluatorsReadBack)
{
    void (*const setters[])(ks_tss_setup *) = {ks_tss_setup_subd_crit_grid_eval_iso,
                                               ks_tss_setup_subd_crit_grid_eval_iso_u,
                                               ks_tss_setup_subd_crit_grid_eval_iso_v,
                                               ks_tss_setup_subd_crit_grid_eval_fdiff};
    for (auto set : setters) {
        SetupPtr a, b;
        set(a.s);
        ASSERT_EQ(read_text(written(a.s), b.s), 0);
        EXPECT_EQ(b.s->use_grid_evaluator, 1);
        // The file holds a number, not an address, so equal pointers show that writer and reader
        // agree on the number of each evaluator.
        EXPECT_TRUE(b.s->grid_eval == a.s->grid_eval);
    }
}

// Repeats the reading with one allocation refused at a later position each round. The text is made
// beforehand, so the writer's memory plays no part.
TEST(TssSetupFile, ReaderReportsRefusedMemoryAndKeepsTheSetup)
{
    SetupPtr src;
    configure(src.s);
    const std::string text = written(src.s);
    for (long k = 0;; ++k) {
        KsCountingMemory mem;
        ks_tss_setup *s = ks_tss_fetch_setup();
        ASSERT_NE(s, nullptr);
        double iso[] = {0.3};
        // Gives the setup an array of its own, so that a failed reading that released or replaced
        // it would be noticed.
        ks_tss_setup_forced_u_isos(s, 1, iso);
        const ks_tss_setup before = *s;
        mem.fail_once(k);
        const int rc = read_text(text, s);
        const bool refused = mem.refusals() > 0;
        if (refused) {
            EXPECT_EQ(rc, -1) << k;
            EXPECT_EQ(std::memcmp(&before, s, sizeof before), 0) << k;
            // Equal pointers alone don't show that the array still holds its value, so it is read
            // as well.
            EXPECT_EQ(s->u_isos[0], 0.3) << k;
        } else {
            EXPECT_EQ(rc, 0);
            // The two values of the file replace the earlier 0.3; a merge would have given three.
            EXPECT_EQ(s->num_forced_u_isos, 2);
        }
        // Must come before the check of live memory, which expects the setup and its arrays to be
        // given back.
        ks_tss_return_setup(&s);
        EXPECT_EQ(mem.live(), 0u) << k;
        EXPECT_EQ(mem.wrong_sizes(), 0) << k;
        if (!refused)
            break;
    }
}
