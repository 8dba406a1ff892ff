// Integer ids for pointers: consecutive ids from 2^30, lookups that answer
// the registered pointer, unknown ids that answer null without growing the
// map, and a counter that stops at the largest int instead of wrapping.

#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "ks_test.h"
#include "object_layer/packets/pointer_id_map.h"

namespace {

// Ids these tests have been issued so far (nothing else in this executable
// asks for ids), so the ids expected next are known in any test order.
long issuedBefore = 0;

int issue(void *p)
{
    const int id = ks_ptr_to_int_generate_id(p);
    if (id != 0)
        ++issuedBefore;
    return id;
}

} // namespace

TEST(PointerIdMap, ConsecutiveIdsFindTheirPointers)
{
    int objects[5];
    const long earlier = issuedBefore;
    std::vector<int> ids;
    for (int &o : objects)
        ids.push_back(issue(&o));
    EXPECT_EQ(ids[0], (1 << 30) + earlier); // the first id of the process is 2^30
    for (size_t k = 1; k < ids.size(); ++k)
        EXPECT_EQ(ids[k], ids[k - 1] + 1);
    for (size_t k = 0; k < ids.size(); ++k)
        EXPECT_EQ(ks_ptr_to_int_lookup_id(ids[k]), &objects[k]);
    // One pointer twice: two ids, both leading to it.
    const int again = issue(&objects[0]);
    EXPECT_EQ(again, ids.back() + 1);
    EXPECT_EQ(ks_ptr_to_int_lookup_id(again), &objects[0]);
    EXPECT_EQ(ks_ptr_to_int_lookup_id(ids[0]), &objects[0]);
    // A null pointer registers like any other.
    const int nullId = issue(nullptr);
    EXPECT_EQ(nullId, again + 1);
    EXPECT_EQ(ks_ptr_to_int_lookup_id(nullId), nullptr);
}

TEST(PointerIdMap, UnknownIdsAnswerNullWithoutInserting)
{
    int object = 0;
    KsCountingMemory mem;
    const int probe = issue(&object) + 1; // not issued yet
    const long before = mem.allocations();
    for (int id : {0, -1, 1, 1 << 29, probe, probe + 1000, INT_MAX, INT_MIN})
        EXPECT_EQ(ks_ptr_to_int_lookup_id(id), nullptr) << id;
    EXPECT_EQ(mem.allocations(), before); // nothing was added
    // The next id is the one looked up, still unregistered until now.
    EXPECT_EQ(issue(&object), probe);
    EXPECT_EQ(ks_ptr_to_int_lookup_id(probe), &object);
}

TEST(PointerIdMap, RefusedMemoryIssuesNoId)
{
    int object = 0;
    KsCountingMemory mem;
    // Register until the table must grow, then refuse that growth.
    int last = 0;
    for (int k = 0; k < 100000; ++k) {
        const long before = mem.allocations();
        mem.refuse_allocations(true);
        const int id = issue(&object);
        mem.refuse_allocations(false);
        if (id == 0) {
            EXPECT_EQ(mem.allocations(), before);
            // The id is not used up: the next call takes it.
            const int next = issue(&object);
            EXPECT_NE(next, 0);
            if (last) {
                EXPECT_EQ(next, last + 1);
            }
            EXPECT_EQ(ks_ptr_to_int_lookup_id(next), &object);
            return;
        }
        last = id;
    }
    ADD_FAILURE() << "the map never grew";
}

TEST(PointerIdMap, CounterStopsAtTheLargestInt)
{
    int next = INT_MAX - 2;
    bool exhausted = false;
    std::vector<int> issued;
    for (int k = 0; k < 5 && !exhausted; ++k) {
        issued.push_back(next);
        zmKS::stepPointerId(next, exhausted);
    }
    EXPECT_EQ(issued, (std::vector<int>{INT_MAX - 2, INT_MAX - 1, INT_MAX}));
    EXPECT_TRUE(exhausted);
    EXPECT_EQ(next, INT_MAX); // no wrap to negative ids
}
