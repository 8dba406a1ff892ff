// Class ids, class records, the registry and the five base classes.
#include <gtest/gtest.h>

#include <string>

#include "object/model/class_registry.h"
#include "core/hooks.h"
#include "object/model/messages.h"
#include "object/model/class_registration_internal.h"

namespace {

// Null is the answer for ids outside the table and for ids that no class has taken: start-up fills
// 1 to 35, so 63 comes back as null too. ks_name follows the same rule and returns null, not an
// empty string, so a caller must test the result before using it as text.
TEST(Registry, LookupsAtTheEdges)
{
    EXPECT_EQ(ks_get_class_record(0), nullptr);
    EXPECT_EQ(ks_get_class_record(64), nullptr);
    EXPECT_EQ(ks_get_class_record(-1), nullptr) << "ids are taken unsigned";
    EXPECT_EQ(ks_get_class_record(63), nullptr);
    EXPECT_EQ(ks_name(0), nullptr);
    EXPECT_EQ(ks_name(64), nullptr);
    EXPECT_EQ(ks_name(1000), nullptr);
    EXPECT_STREQ(ks_name(KS_POB1_ID), "KS_POB1");
}

TEST(Registry, IdByName)
{
    EXPECT_EQ(ks_id("KS_OB"), KS_OB_ID);
    EXPECT_EQ(ks_id("KS_GOB"), KS_GOB_ID);
    EXPECT_EQ(ks_id("KS_POB"), KS_POB_ID);
    EXPECT_EQ(ks_id("KS_POB2"), KS_POB2_ID);
    EXPECT_EQ(ks_id(nullptr), 0);
    EXPECT_EQ(ks_id(""), 0);
    EXPECT_EQ(ks_id("KS_PO"), 0) << "a missing last letter";
    EXPECT_EQ(ks_id("KS_POB22"), 0) << "an extra last letter";
    EXPECT_EQ(ks_id("ks_pob"), 0) << "names compare byte-wise";
}

TEST(Registry, ParentsOfTheBaseClasses)
{
    // Indexed by class id, so entry 0 is only a filler. Parent 0 means no parent: KS_OB is the
    // root, KS_GOB and KS_POB follow one below the other, and KS_POB1 and KS_POB2 are siblings
    // that share parent 3.
    const ks_class_id parents[] = {0, 0, 1, 2, 3, 3};
    for (ks_class_id id = KS_OB_ID; id <= KS_POB2_ID; ++id)
        EXPECT_EQ(ks_get_class_record(id)->parent, parents[id]) << id;
}

TEST(Registry, Ancestry)
{
    struct Case {
        ks_class_id id, ancestor;
        int expected;
    };
    // A class counts as its own ancestor, and the search climbs several levels: KS_POB2 reaches
    // KS_GOB through KS_POB. Siblings, a descendant given as ancestor, and ancestor 0 all answer
    // 0, and so does an id that has no record.
    const Case cases[] = {
        {KS_POB1_ID, KS_POB1_ID, 1}, {KS_POB1_ID, KS_POB_ID, 1}, {KS_POB1_ID, KS_OB_ID, 1},
        {KS_POB2_ID, KS_GOB_ID, 1},  {KS_POB1_ID, KS_POB2_ID, 0}, {KS_POB1_ID, 0, 0},
        {0, KS_OB_ID, 0},            {64, KS_OB_ID, 0},           {KS_OB_ID, KS_GOB_ID, 0},
        {40, KS_OB_ID, 0} /* empty entry */,
    };
    for (const Case &c : cases)
        EXPECT_EQ(ks_child(c.id, c.ancestor), c.expected) << c.id << " of " << c.ancestor;
}

TEST(Registry, CheckClassRecordReportsTheFirstFailureInOrder)
{
    // The codes are 0 for a match, 1 for another parent, 2 for another name, 3 for another size
    // and 4 for an id without a record. Just one code comes back, so a caller that fixes the
    // reported mismatch may meet another one behind it.
    const int header = static_cast<int>(sizeof(ks_ob_header));
    EXPECT_EQ(ks_check_class_rec(KS_POB1_ID, KS_POB_ID, "KS_POB1", header), 0);
    EXPECT_EQ(ks_check_class_rec(50, KS_POB_ID, "KS_POB1", header), 4);
    EXPECT_EQ(ks_check_class_rec(KS_POB1_ID, KS_POB_ID, "KS_POB1", header + 4), 3);
    EXPECT_EQ(ks_check_class_rec(KS_POB1_ID, KS_GOB_ID, "KS_POB1", header + 4), 1)
        << "a wrong parent wins over a wrong size";
    EXPECT_EQ(ks_check_class_rec(KS_POB1_ID, KS_POB_ID, "KS_POB", header), 2);
    // A null name is reported as a name mismatch and is not read.
    EXPECT_EQ(ks_check_class_rec(KS_POB1_ID, KS_POB_ID, nullptr, header), 2);
}

TEST(Registry, ObjectIds)
{
    EXPECT_EQ(ks_id_object(nullptr), 0);
    ks_ob_header h{KS_SPLINE_ID};
    EXPECT_EQ(ks_id_object(&h), KS_SPLINE_ID);
}

TEST(BaseClasses, MessageTablesAndSizes)
{
    struct Case {
        ks_class_id id;
        const char *msg1;
    };
    // The second message must be spelled out per class because the wording differs: the first
    // three say "object class record is corrupt", the two parametric ones "class record has been
    // corrupted". Entry 0 follows one pattern and is built from the record's name below.
    const Case cases[] = {
        {KS_OB_ID, "1: The KS_OB object class record is corrupt."},
        {KS_GOB_ID, "1: The KS_GOB object class record is corrupt."},
        {KS_POB_ID, "1: The KS_POB object class record is corrupt."},
        {KS_POB1_ID, "1: The KS_POB1 class record has been corrupted."},
        {KS_POB2_ID, "1: The KS_POB2 class record has been corrupted."},
    };
    for (const Case &c : cases) {
        const ks_class_record *rec = ks_get_class_record(c.id);
        ASSERT_NE(rec, nullptr);
        const std::string name = rec->name;
        EXPECT_EQ(rec->size, static_cast<int>(sizeof(ks_ob_header)));
        EXPECT_EQ(rec->unused, nullptr);
        EXPECT_EQ(std::string(rec->messages->check[0]),
                  "0: 1 (number of valid " + name + " ks_check() messages)");
        EXPECT_STREQ(rec->messages->check[1], c.msg1);
        EXPECT_EQ(std::string(rec->messages->compare[0]),
                  "0: 0 (number of valid " + name + " ks_compare() messages)");
    }
}

TEST(BaseClasses, SlotLevels)
{
    const ks_class_record *ob = ks_get_class_record(KS_OB_ID);
    const ks_class_record *gob = ks_get_class_record(KS_GOB_ID);
    const ks_class_record *pob = ks_get_class_record(KS_POB_ID);
    const ks_class_record *pob1 = ks_get_class_record(KS_POB1_ID);
    const ks_class_record *pob2 = ks_get_class_record(KS_POB2_ID);

    // The slots fill up level by level. The eval_n, span_count and span_vector slots have a member
    // for one parameter and a member for two, and nparams tells which of them to call.
    EXPECT_EQ(ob->box, nullptr) << "KS_OB holds no geometric slots";
    EXPECT_NE(gob->box, nullptr);
    EXPECT_EQ(gob->domain, nullptr);
    EXPECT_EQ(pob->nparams, 0);
    EXPECT_EQ(pob1->nparams, 1);
    EXPECT_EQ(pob2->nparams, 2);
    EXPECT_EQ(pob->eval_n.one, nullptr);
    EXPECT_EQ(pob1->divide1, nullptr);
    EXPECT_EQ(pob2->onetwo, nullptr);

    // The default functions need no object, hence the null first arguments. Their answers are not
    // uniform: eval_n gives -1 for one parameter but 0 for two, and span_vector gives 0 for one
    // but -1 for two.
    double out[4] = {};
    double P[3] = {};
    EXPECT_EQ(pob->domain(nullptr, out), -1);
    EXPECT_EQ(pob->close_point(nullptr, P, out), -1);
    EXPECT_EQ(pob->point_on(nullptr, P, 1e-6, out), -1);
    EXPECT_EQ(pob1->eval_n.one(0.0, nullptr, 1, 0, nullptr), -1);
    EXPECT_EQ(pob2->eval_n.two(0.0, 0.0, nullptr, 1, 0, nullptr), 0);
    EXPECT_EQ(pob1->span_count.one(nullptr), 0);
    // Nonzero starting counts show that the default really writes zeros. The call after it shows
    // that both count pointers may be null.
    int nu = 5, nv = 7;
    EXPECT_EQ(pob2->span_count.two(nullptr, &nu, &nv), 0);
    EXPECT_EQ(nu, 0);
    EXPECT_EQ(nv, 0);
    EXPECT_EQ(pob2->span_count.two(nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(pob1->span_vector.one(nullptr, out), 0);
    EXPECT_EQ(pob2->span_vector.two(nullptr, out, out), -1);
    EXPECT_EQ(pob1->active(nullptr, 0.5), 0);
}

TEST(BaseClasses, CreateCheckCopyDelete)
{
    for (ks_class_id id = KS_OB_ID; id <= KS_POB2_ID; ++id) {
        const ks_class_record *rec = ks_get_class_record(id);
        ks_ob *ob = rec->create();
        ASSERT_NE(ob, nullptr);
        EXPECT_EQ(ks_id_object(ob), id);
        EXPECT_EQ(rec->check(ob), 0);
        EXPECT_EQ(rec->size_of(ob), static_cast<int>(sizeof(ks_ob_header)));
        // The copy must be an object of its own: it is destroyed first, and the original must
        // still be destroyable afterwards. Destroy takes the address of the pointer and sets it to
        // null.
        ks_ob *copy = rec->copy(ob);
        ASSERT_NE(copy, nullptr);
        EXPECT_NE(copy, ob);
        EXPECT_EQ(ks_id_object(copy), id);
        EXPECT_EQ(rec->compare(ob, copy), 0);
        EXPECT_EQ(rec->destroy(&copy), 0);
        EXPECT_EQ(copy, nullptr);
        EXPECT_EQ(rec->destroy(&ob), 0);
        EXPECT_EQ(ob, nullptr);
    }
}

TEST(BaseClasses, CheckFailsForAnObjectOfAnotherClass)
{
    // A KS_POB object checked by the KS_POB1 rules has the wrong parent id.
    ks_ob_header pob{KS_POB_ID};
    const ks_class_record *pob1 = ks_get_class_record(KS_POB1_ID);
    EXPECT_EQ(pob1->check(&pob), 1);

    testing::internal::CaptureStdout();
    // check_debug returns 100 where check returned 1, and the text it prints names KS_POB, the
    // class of the object, although the slot belongs to KS_POB1.
    EXPECT_EQ(pob1->check_debug(&pob, 1), 100);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed, "  \t1: The KS_POB object class record is corrupt.\n");

    testing::internal::CaptureStdout();
    ks_ob_header good{KS_POB1_ID};
    EXPECT_EQ(pob1->check_debug(&good, 0), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

// Start-up registers thirty concrete classes, in a fixed order that is not
// the order of their ids, and nothing else.
TEST(Registry, EveryConcreteClassInItsOrder)
{
    for (int id = 1; id <= 35; ++id)
        EXPECT_NE(ks_get_class_record(id), nullptr) << id;
    EXPECT_EQ(ks_get_class_record(0), nullptr);
    for (int id = 36; id < KS_CLASS_REGISTRY_SIZE; ++id)
        EXPECT_EQ(ks_get_class_record(id), nullptr) << id;
    EXPECT_STREQ(ks_name(19), "KS_TRIBEZIER");

    // Entry k is the id filled by step k + 1. Ids 34 and 35 come right after 20, at steps 16 and
    // 17, so an id cannot be computed from its step.
    const int expected[] = {6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20,
                            34, 35, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33};
    int count = 0;
    const ks__register_fn *order = ks__concrete_class_order(&count);
    ASSERT_EQ(count, 30);
    for (int k = 0; k < count; ++k) {
        // Each step, run on a registry of its own, fills exactly its id with
        // the record start-up stored there.
        ks_class_record *scratch[KS_CLASS_REGISTRY_SIZE] = {};
        ks_class_record *rec = order[k](scratch);
        int filled = 0, at = -1;
        for (int id = 0; id < KS_CLASS_REGISTRY_SIZE; ++id)
            if (scratch[id]) {
                ++filled;
                at = id;
            }
        EXPECT_EQ(filled, 1) << "step " << k + 1;
        EXPECT_EQ(at, expected[k]) << "step " << k + 1;
        // Comparing pointers shows that running a step again hands back the record already in use
        // and does not build a second one.
        EXPECT_EQ(rec, ks_get_class_record(expected[k])) << "step " << k + 1;
    }
}

} // namespace
