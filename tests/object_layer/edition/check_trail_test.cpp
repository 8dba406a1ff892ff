// The check hooks as ks_check drives them and the trail a lenient check
// collects through them.  Only the 32-bit edition's ks_check calls the
// hooks; the default edition must leave them silent, so every expectation
// here holds in both builds, each for its own edition.

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "ks_test.h"
#include "object/model/messages.h"
#include "object/model/check_hooks.h"
#include "object/model/check_hooks_internal.h"
#include "object/model/generic.h"
#include "object/spline/spline_record.h"
#include "object_layer/checks/check_info.h"
#include "object_layer/checks/lenient_checks.h"
#include "spline_fixtures.h"
#include "object/topology/tedge_accessors.h"
#include "topology_fixtures.h"

using zmKS::ksCheckInfo;

namespace {

#if PNKS_EDITION_32
constexpr bool kHooked = true;
#else
constexpr bool kHooked = false;
#endif

// A host's hooks that write down every report.
struct Report {
    bool pre;
    ks_ob *ob;
    int result;
    bool operator==(const Report &o) const { return pre == o.pre && ob == o.ob && result == o.result; }
};
std::vector<Report> g_reports;
void host_pre(ks_ob *ob) { g_reports.push_back({true, ob, 0}); }
void host_post(ks_ob *ob, int r) { g_reports.push_back({false, ob, r}); }

// Installs the recording hooks for a test and removes them afterwards.
struct HostHooks {
    HostHooks()
    {
        g_reports.clear();
        ks_check_set_callbacks(host_pre, host_post);
    }
    ~HostHooks() { ks_check_set_callbacks(nullptr, nullptr); }
    HostHooks(const HostHooks &) = delete;
    HostHooks &operator=(const HostHooks &) = delete;
};

// The face [0, 1]^2 with a square hole; the hole loop's second trimming
// edge can have its 3-D curve spoiled (its line claimed periodic).
struct HoleFace {
    ks_face *face = topotest::make_square_face_with_hole();
    ks_boundary *hole = face->ob->next;
    ks_tedge *te = hole->te0->next;
    ks_curve *crv = ks_edge_of_te(te);
    ks_spline *bs = crv->bs0;
    void spoil() { bs->form = 2; }
    ~HoleFace() { topotest::free_hand_face(face); }
};

std::string masked(const std::string &s)
{
    return std::regex_replace(s, std::regex("0x[0-9a-fA-F]+|\\(nil\\)"), "<p>");
}

} // namespace

TEST(CheckHooks, NullObjectReportsBeforeAndAfter)
{
    HostHooks hooks;
    EXPECT_EQ(ks_check(nullptr), -1);
    const std::vector<Report> want = {{true, nullptr, 0}, {false, nullptr, -1}};
    if (kHooked)
        EXPECT_EQ(g_reports, want);
    else
        EXPECT_TRUE(g_reports.empty());
}

TEST(CheckHooks, EveryNestedCheckIsReportedWithItsAnswer)
{
    HoleFace f;
    f.spoil();
    const int bad = ks_check(f.bs);
    ASSERT_GT(bad, 0);
    HostHooks hooks;
    const int r = ks_check(f.crv);
    ASSERT_GT(r, 0);
    if (!kHooked) {
        EXPECT_TRUE(g_reports.empty());
        return;
    }
    // The curve first, its spline inside it, both answers as ks_check gives
    // them to a caller of its own.
    ASSERT_GE(g_reports.size(), 4u);
    EXPECT_EQ(g_reports.front(), (Report{true, f.crv, 0}));
    EXPECT_EQ(g_reports.back(), (Report{false, f.crv, r}));
    EXPECT_NE(std::find(g_reports.begin(), g_reports.end(), Report{false, f.bs, bad}), g_reports.end());
    // Pre and post reports pair up like brackets.
    int depth = 0;
    for (const Report &x : g_reports) {
        depth += x.pre ? 1 : -1;
        EXPECT_GE(depth, 0);
    }
    EXPECT_EQ(depth, 0);
}

TEST(CheckTrail, ValidFaceLeavesAnEmptyTrail)
{
    HoleFace f;
    ksCheckInfo info;
    EXPECT_EQ(zmKS::ks_check(f.face, &info), 0);
    EXPECT_EQ(info.trail.size(), 0);
    EXPECT_EQ(info.depth, -1);
    EXPECT_FALSE(info.failed);
}

TEST(CheckTrail, BrokenCurveInTheSecondLoopListsThePathDownToIt)
{
    HoleFace f;
    f.spoil();
    // What each object's own check answers, strictly.
    const std::vector<ks_ob *> path = {f.face, f.hole, f.te, f.crv, f.bs};
    std::vector<int> own;
    for (ks_ob *ob : path)
        own.push_back(ks_check(ob));
    for (int e : own)
        ASSERT_GT(e, 0);
    ksCheckInfo info;
    EXPECT_EQ(zmKS::ks_check(f.face, &info), own[0]);
    EXPECT_EQ(info.depth, -1);
    if (!kHooked) {
        EXPECT_EQ(info.trail.size(), 0);
        EXPECT_FALSE(info.failed);
        return;
    }
    EXPECT_TRUE(info.failed);
    ASSERT_EQ(info.trail.size(), static_cast<int>(path.size()));
    for (size_t i = 0; i < path.size(); ++i) {
        SCOPED_TRACE(i);
        const ksCheckInfo::Entry &e = info.trail[static_cast<int>(i)];
        EXPECT_EQ(e.object, path[i]);
        EXPECT_EQ(e.error, own[i]);
        EXPECT_STREQ(e.message, ks_message(path[i], own[i]));
    }
    ::testing::internal::CaptureStdout();
    info.print();
    std::fflush(stdout);
    const std::string out = masked(::testing::internal::GetCapturedStdout());
    const char *names[] = {"KS_FACE", "KS_BOUNDARY", "KS_TEDGE", "KS_CURVE", "KS_SPLINE"};
    std::string want;
    for (size_t i = 0; i < path.size(); ++i) {
        const std::string indent(i + 1, ' ');
        want += indent + "In " + names[i] + " (<p>):\n";
        want += indent + " error(" + std::to_string(own[i]) + ") " + ks_message(path[i], own[i]) + "\n";
    }
    EXPECT_EQ(out, want);
}

TEST(CheckTrail, ForgivenFindingStaysOnTheTrail)
{
    // A closed loop whose form flag claims open: the kernel finds rule 27,
    // the lenient spline check forgives it, and the trail still shows it.
    ks_spline *bs = clamped_spline(3, {0, 1}, {{0, 0, 0}, {1, -1, 0}, {1, 1, 0}, {0, 0, 0}});
    bs->form = 0;
    ASSERT_EQ(ks_check(bs), 27);
    ksCheckInfo info;
    EXPECT_EQ(zmKS::ks_check(bs, &info), 0);
    if (kHooked) {
        EXPECT_TRUE(info.failed);
        ASSERT_EQ(info.trail.size(), 1);
        EXPECT_EQ(info.trail[0].object, static_cast<ks_ob *>(bs));
        EXPECT_EQ(info.trail[0].error, 27);
    } else {
        EXPECT_EQ(info.trail.size(), 0);
    }
    ks_db_bs(&bs);
}

TEST(CheckTrail, NullInfoInstallsNothingAndHostHooksComeBack)
{
    HoleFace f;
    f.spoil();
    {
        // Without a collector the host's hooks stay in force through the
        // check and see it.
        HostHooks hooks;
        EXPECT_GT(zmKS::ks_check(f.face, nullptr), 0);
        EXPECT_EQ(ks__check_pre_hook(), &host_pre);
        EXPECT_EQ(ks__check_post_hook(), &host_post);
        EXPECT_EQ(!g_reports.empty(), kHooked);
    }
    {
        // With one, the collector takes the reports for the call and the
        // host's hooks are back afterwards.
        HostHooks hooks;
        ksCheckInfo info;
        EXPECT_GT(zmKS::ks_check(f.face, &info), 0);
        EXPECT_TRUE(g_reports.empty());
        EXPECT_EQ(ks__check_pre_hook(), &host_pre);
        EXPECT_EQ(ks__check_post_hook(), &host_post);
        EXPECT_EQ(info.failed, kHooked);
        // The host sees the checks that follow.
        ks_check(f.bs);
        EXPECT_EQ(!g_reports.empty(), kHooked);
    }
    // Without host hooks none are left behind either.
    ksCheckInfo info;
    zmKS::ks_check(f.te, &info);
    EXPECT_EQ(ks__check_pre_hook(), nullptr);
    EXPECT_EQ(ks__check_post_hook(), nullptr);
}

TEST(CheckTrail, EveryOverloadCollects)
{
    HoleFace f;
    f.spoil();
    struct Case {
        const char *name;
        int (*check)(HoleFace &, ksCheckInfo *);
        ks_ob *(*top)(HoleFace &);
    } cases[] = {
        {"spline", [](HoleFace &h, ksCheckInfo *i) { return zmKS::ks_check(h.bs, i); },
         [](HoleFace &h) -> ks_ob * { return h.bs; }},
        {"curve", [](HoleFace &h, ksCheckInfo *i) { return zmKS::ks_check(h.crv, i); },
         [](HoleFace &h) -> ks_ob * { return h.crv; }},
        {"trimming edge", [](HoleFace &h, ksCheckInfo *i) { return zmKS::ks_check(h.te, i); },
         [](HoleFace &h) -> ks_ob * { return h.te; }},
        {"boundary", [](HoleFace &h, ksCheckInfo *i) { return zmKS::ks_check(h.hole, i); },
         [](HoleFace &h) -> ks_ob * { return h.hole; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ksCheckInfo info;
        EXPECT_GT(c.check(f, &info), 0);
        if (!kHooked) {
            EXPECT_EQ(info.trail.size(), 0);
            continue;
        }
        ASSERT_GE(info.trail.size(), 1);
        EXPECT_EQ(info.trail[0].object, c.top(f));
        // The trail always ends at the spoiled spline.
        EXPECT_EQ(info.trail[info.trail.size() - 1].object, static_cast<ks_ob *>(f.bs));
    }
}

namespace {

// A curve check that first runs a lenient check of another spline with a
// collector of its own, as a host's code reached from inside a check would.
ks_class_record *g_curve_record = nullptr;
int (*g_curve_check)(ks_ob *) = nullptr;
ks_spline *g_inner_spline = nullptr;
ksCheckInfo *g_inner_info = nullptr;
int g_inner_result = 0;

int curve_check_with_inner_check(ks_ob *ob)
{
    g_inner_result = zmKS::ks_check(g_inner_spline, g_inner_info);
    return g_curve_check(ob);
}

} // namespace

TEST(CheckTrail, NestedCheckWithItsOwnInfoReportsIntoTheOuterOne)
{
    HoleFace f;
    // A spline that fails rule 27 (an open line claimed periodic).
    ks_spline *inner = clamped_spline(1, {0, 1}, {{0, 0, 0}, {1, 0, 0}});
    inner->form = 2;
    ASSERT_EQ(ks_check(inner), 27);
    g_curve_record = ks_get_class_record(KS_CURVE_ID);
    ASSERT_NE(g_curve_record, nullptr);
    g_curve_check = g_curve_record->check;
    g_curve_record->check = curve_check_with_inner_check;
    g_inner_spline = inner;
    ksCheckInfo outer, own;
    g_inner_info = &own;
    const int r = zmKS::ks_check(f.crv, &outer);
    g_curve_record->check = g_curve_check;
    EXPECT_EQ(g_inner_result, 27);
    // The curve itself is sound.
    EXPECT_EQ(r, 0);
    // The inner check's collector got nothing; the outer one holds the
    // curve and, under it, the spline that failed.
    EXPECT_EQ(own.trail.size(), 0);
    EXPECT_EQ(own.depth, -1);
    if (kHooked) {
        ASSERT_EQ(outer.trail.size(), 2);
        EXPECT_EQ(outer.trail[0].object, static_cast<ks_ob *>(f.crv));
        EXPECT_EQ(outer.trail[1].object, static_cast<ks_ob *>(inner));
        EXPECT_EQ(outer.trail[1].error, 27);
        EXPECT_TRUE(outer.failed);
    } else {
        EXPECT_EQ(outer.trail.size(), 0);
    }
    EXPECT_EQ(ks__check_pre_hook(), nullptr);
    ks_db_bs(&inner);
}
