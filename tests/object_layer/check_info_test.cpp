// The check-information collector driven report by report: which objects
// stay on the trail, which error and text each entry carries, the freeze
// after the first failure, copies, and the printed trail.  The hooks that
// feed it from ks_check are exercised in the edition tests.

#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <string>

#include "ks_test.h"
#include "object/model/messages.h"
#include "object/model/check_hooks.h"
#include "object/model/check_hooks_internal.h"
#include "object_layer/checks/check_info.h"
#include "object/topology/tedge_accessors.h"
#include "topology_fixtures.h"

using zmKS::ksCheckInfo;

namespace {

// The five levels of a face check: face, its hole loop, one of the loop's
// trimming edges, that edge's 3-D curve and the curve's spline.
struct Chain {
    ks_face *face = topotest::make_square_face_with_hole();
    ks_boundary *hole = face->ob->next;
    ks_tedge *te = hole->te0->next;
    ks_curve *crv = ks_edge_of_te(te);
    ks_spline *bs = crv->bs0;
    ~Chain() { topotest::free_hand_face(face); }
};

std::string masked(const std::string &s)
{
    return std::regex_replace(s, std::regex("0x[0-9a-fA-F]+|\\(nil\\)"), "<p>");
}

} // namespace

TEST(CheckInfo, StartsEmptyAndAPassingTreeLeavesNothing)
{
    KsCountingMemory mem;
    Chain c;
    const size_t before = mem.live();
    {
        ksCheckInfo info;
        EXPECT_EQ(info.trail.size(), 0);
        EXPECT_EQ(info.depth, -1);
        EXPECT_FALSE(info.failed);
        // face { srf, loop { edge { curve { spline } } } }, all passing.
        info.preCheck(c.face);
        info.preCheck(c.face->srf);
        info.postCheck(c.face->srf, 0);
        info.preCheck(c.hole);
        info.preCheck(c.te);
        info.preCheck(c.crv);
        info.preCheck(c.bs);
        EXPECT_EQ(info.depth, 4);
        EXPECT_EQ(info.trail.size(), 5);
        info.postCheck(c.bs, 0);
        info.postCheck(c.crv, 0);
        info.postCheck(c.te, 0);
        info.postCheck(c.hole, 0);
        info.postCheck(c.face, 0);
        EXPECT_EQ(info.trail.size(), 0);
        EXPECT_EQ(info.depth, -1);
        EXPECT_FALSE(info.failed);
    }
    // The trail's storage went back through the hooks.
    EXPECT_EQ(mem.live(), before);
}

TEST(CheckInfo, AFailureKeepsThePathDownToTheFailingObject)
{
    Chain c;
    ksCheckInfo info;
    info.preCheck(c.face);
    // A sibling that passed before the failing branch leaves no entry.
    info.preCheck(c.face->ob);
    info.postCheck(c.face->ob, 0);
    info.preCheck(c.hole);
    info.preCheck(c.te);
    info.preCheck(c.crv);
    info.preCheck(c.bs);
    info.postCheck(c.bs, 27);
    info.postCheck(c.crv, 8);
    info.postCheck(c.te, 13);
    info.postCheck(c.hole, 2);
    info.postCheck(c.face, 2);
    EXPECT_TRUE(info.failed);
    EXPECT_EQ(info.depth, -1);
    struct Want {
        ks_ob *ob;
        int error;
    } want[] = {{c.face, 2}, {c.hole, 2}, {c.te, 13}, {c.crv, 8}, {c.bs, 27}};
    ASSERT_EQ(info.trail.size(), 5);
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(info.trail[i].object, want[i].ob);
        EXPECT_EQ(info.trail[i].error, want[i].error);
        // The class's own rule text, as the kernel's message lookup has it.
        ASSERT_NE(info.trail[i].message, nullptr);
        EXPECT_STREQ(info.trail[i].message, ks_message(want[i].ob, want[i].error));
    }
}

TEST(CheckInfo, FrozenTrailTakesNoMoreEntriesNorErrors)
{
    Chain c;
    ksCheckInfo info;
    info.preCheck(c.te);
    info.preCheck(c.crv);
    info.postCheck(c.crv, 8);
    // The edge's own check went on after the curve failed, checking the
    // parameter-space curve: it is not appended.
    info.preCheck(c.te->pedge);
    EXPECT_EQ(info.trail.size(), 2);
    info.postCheck(c.te->pedge, 0);
    info.postCheck(c.te, 13);
    // A later check reports at the outer levels again: the entries keep the
    // errors of their own objects.
    info.preCheck(c.crv);
    info.preCheck(c.bs);
    info.postCheck(c.bs, 27);
    info.postCheck(c.crv, 8);
    ASSERT_EQ(info.trail.size(), 2);
    EXPECT_EQ(info.trail[0].object, static_cast<ks_ob *>(c.te));
    EXPECT_EQ(info.trail[0].error, 13);
    EXPECT_STREQ(info.trail[0].message, ks_message(c.te, 13));
    EXPECT_EQ(info.trail[1].object, static_cast<ks_ob *>(c.crv));
    EXPECT_EQ(info.trail[1].error, 8);
    EXPECT_STREQ(info.trail[1].message, ks_message(c.crv, 8));
    EXPECT_EQ(info.depth, -1);
}

TEST(CheckInfo, MessagesForClassRecordProblemsAndUnlistedRules)
{
    Chain c;
    struct Case {
        const char *name;
        ks_ob *ob;
        int error;
        const char *text;
    } cases[] = {
        {"null object", nullptr, -1, "class record problem"},
        {"no check operation", c.bs, -4, "class record problem"},
        {"rule beyond the table", c.bs, 999, "<unknown>"},
        {"rule of a null object", nullptr, 3, "<unknown>"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        ksCheckInfo info;
        info.preCheck(k.ob);
        info.postCheck(k.ob, k.error);
        ASSERT_EQ(info.trail.size(), 1);
        EXPECT_EQ(info.trail[0].object, k.ob);
        EXPECT_EQ(info.trail[0].error, k.error);
        EXPECT_STREQ(info.trail[0].message, k.text);
        EXPECT_TRUE(info.failed);
    }
}

TEST(CheckInfo, CopiesOwnTheirTrail)
{
    KsCountingMemory mem;
    Chain c;
    const size_t before = mem.live();
    {
        ksCheckInfo info;
        info.preCheck(c.te);
        info.preCheck(c.crv);
        info.postCheck(c.crv, 8);
        ksCheckInfo copy(info);
        ksCheckInfo assigned;
        assigned.preCheck(c.face);
        assigned = info;
        for (const ksCheckInfo *x : {&copy, &assigned}) {
            EXPECT_EQ(x->depth, 0);
            EXPECT_TRUE(x->failed);
            ASSERT_EQ(x->trail.size(), 2);
            EXPECT_NE(x->trail.data(), info.trail.data());
            EXPECT_EQ(x->trail[1].object, static_cast<ks_ob *>(c.crv));
            EXPECT_EQ(x->trail[1].error, 8);
            EXPECT_EQ(x->trail[1].message, info.trail[1].message);
        }
        // The copy goes on by itself.
        copy.postCheck(c.te, 13);
        EXPECT_EQ(copy.trail[0].error, 13);
        EXPECT_EQ(info.trail[0].error, 0);
        EXPECT_EQ(info.depth, 0);
        assigned = assigned;
        EXPECT_EQ(assigned.trail.size(), 2);
    }
    EXPECT_EQ(mem.live(), before);
    {
        // A refused block leaves the copy's trail empty, nothing leaked.
        ksCheckInfo info;
        info.preCheck(c.face);
        mem.refuse_allocations(true);
        ksCheckInfo copy(info);
        mem.refuse_allocations(false);
        EXPECT_EQ(copy.trail.size(), 0);
        EXPECT_EQ(info.trail.size(), 1);
    }
    EXPECT_EQ(mem.live(), before);
}

TEST(CheckInfo, PrintIndentsOneBlankPerLevel)
{
    Chain c;
    ksCheckInfo info;
    info.preCheck(c.face);
    info.preCheck(c.hole);
    info.preCheck(c.te);
    info.postCheck(c.te, 13);
    info.postCheck(c.hole, 2);
    info.preCheck(c.crv); // after the freeze: not listed
    info.postCheck(c.crv, 0);
    ::testing::internal::CaptureStdout();
    info.print();
    std::fflush(stdout);
    const std::string out = masked(::testing::internal::GetCapturedStdout());
    const std::string want = std::string(" In KS_FACE (<p>):\n") + //
                             "  In KS_BOUNDARY (<p>):\n" +         //
                             "   error(2) " + ks_message(c.hole, 2) + "\n" +
                             "   In KS_TEDGE (<p>):\n" + //
                             "    error(13) " + ks_message(c.te, 13) + "\n";
    EXPECT_EQ(out, want);
    // The printed addresses are the objects'.
    ::testing::internal::CaptureStdout();
    info.print();
    std::fflush(stdout);
    const std::string raw = ::testing::internal::GetCapturedStdout();
    char face_line[64];
    std::snprintf(face_line, sizeof face_line, " In KS_FACE (%p):\n", static_cast<void *>(c.face));
    EXPECT_EQ(raw.rfind(face_line, 0), 0u) << raw;
}

TEST(CheckInfo, HookSetterInstallsAndRemovesBothHooks)
{
    struct Hooks {
        static void pre(ks_ob *) {}
        static void post(ks_ob *, int) {}
    };
    const ks_check_pre_fn was_pre = ks__check_pre_hook();
    const ks_check_post_fn was_post = ks__check_post_hook();
    EXPECT_EQ(ks_check_set_callbacks(Hooks::pre, Hooks::post), &Hooks::pre);
    EXPECT_EQ(ks__check_pre_hook(), &Hooks::pre);
    EXPECT_EQ(ks__check_post_hook(), &Hooks::post);
    EXPECT_EQ(ks_check_set_callbacks(nullptr, Hooks::post), nullptr);
    EXPECT_EQ(ks__check_pre_hook(), nullptr);
    EXPECT_EQ(ks__check_post_hook(), &Hooks::post);
    ks_check_set_callbacks(was_pre, was_post);
}
