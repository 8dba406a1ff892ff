// Layouts of the surface/surface pipeline's work records: later stages and
// hosts read these records field by field, so the field order is part of
// their meaning.
#include <gtest/gtest.h>

#include <cstddef>
#include <type_traits>
#include <vector>

#include "surface_intersect/records/surface_pair_records.h"

namespace {

// The offsets in the order the fields are listed; each must lie past the one
// before.
::testing::AssertionResult ascending(const char *record, const std::vector<size_t> &offsets)
{
    // Comparing neighbours is enough, since a rising run of pairs means the whole list rises.
    // Equal offsets fail too, so {0, 8, 8} stops at i = 2 with "field 2 does not follow field 1".
    // An empty or one-entry list passes.
    for (size_t i = 1; i < offsets.size(); ++i)
        if (offsets[i] <= offsets[i - 1])
            return ::testing::AssertionFailure()
                   << record << ": field " << i << " does not follow field " << i - 1;
    return ::testing::AssertionSuccess();
}

// A macro because a member name cannot be passed to a function. The preprocessor ignores the
// namespace around it, so the tests below can use it.
#define OFF(T, f) offsetof(T, f)

} // namespace

// With next at offset 0, a record and its next pointer share one address.
TEST(SurfacePairRecords, RingsStartWithTheirLinks)
{
    EXPECT_EQ(OFF(ks_cnormd, next), 0u);
    EXPECT_EQ(OFF(ks_xss_inact, next), 0u);
    EXPECT_EQ(OFF(ks_xss_spAspB, next), 0u);
    EXPECT_EQ(OFF(ks_xss_spA, next), 0u);
    EXPECT_EQ(OFF(ks_xss_ovref, next), 0u);
    EXPECT_EQ(OFF(ks_xss_link, next), 0u);
    // Stricter than the order test: prev must follow next with no gap, at offset 8 where pointers
    // take 8 bytes.
    EXPECT_EQ(OFF(ks_cnormd, prev), sizeof(void *));
    EXPECT_EQ(OFF(ks_xss_spAspB, prev), sizeof(void *));
}

// Only relative order is checked, so a new field between two listed ones still passes, while a
// swap fails. If Vb came before Va in ks_cnormd, the report would name field 5, counting from 0 in
// the list. Each expectation runs even after another fails.
TEST(SurfacePairRecords, FieldOrder)
{
    EXPECT_TRUE(ascending("ks_cnormd",
                          {OFF(ks_cnormd, next), OFF(ks_cnormd, prev), OFF(ks_cnormd, owner),
                           OFF(ks_cnormd, V_id), OFF(ks_cnormd, Va), OFF(ks_cnormd, Vb),
                           OFF(ks_cnormd, Na), OFF(ks_cnormd, Nb), OFF(ks_cnormd, pVa),
                           OFF(ks_cnormd, pVb), OFF(ks_cnormd, uva), OFF(ks_cnormd, uvb),
                           OFF(ks_cnormd, uvboxa), OFF(ks_cnormd, uvboxb),
                           OFF(ks_cnormd, samedir), OFF(ks_cnormd, dist)}));
    EXPECT_TRUE(ascending("ks_cnormh", {OFF(ks_cnormh, state), OFF(ks_cnormh, cnormd0)}));
    // The listed order matches ks_cnormd only as far as Vb; here pVa comes next and dist precedes
    // the corner and edge fields.
    EXPECT_TRUE(ascending(
        "ks_xss_inact",
        {OFF(ks_xss_inact, next), OFF(ks_xss_inact, prev), OFF(ks_xss_inact, owner),
         OFF(ks_xss_inact, V_id), OFF(ks_xss_inact, Va), OFF(ks_xss_inact, Vb),
         OFF(ks_xss_inact, pVa), OFF(ks_xss_inact, pVb), OFF(ks_xss_inact, dist),
         OFF(ks_xss_inact, cornerA), OFF(ks_xss_inact, edgeA), OFF(ks_xss_inact, cornerB),
         OFF(ks_xss_inact, edgeB), OFF(ks_xss_inact, singA), OFF(ks_xss_inact, singB),
         OFF(ks_xss_inact, type)}));
    // inact0 lies between further0 and further1, so the two cannot be indexed as one array.
    EXPECT_TRUE(ascending(
        "ks_xss_spAspB",
        {OFF(ks_xss_spAspB, next), OFF(ks_xss_spAspB, prev), OFF(ks_xss_spAspB, owner),
         OFF(ks_xss_spAspB, nodeB), OFF(ks_xss_spAspB, xssd0), OFF(ks_xss_spAspB, cnormd0),
         OFF(ks_xss_spAspB, further0), OFF(ks_xss_spAspB, inact0),
         OFF(ks_xss_spAspB, further1)}));
    EXPECT_TRUE(ascending("ks_xss_spA",
                          {OFF(ks_xss_spA, next), OFF(ks_xss_spA, prev), OFF(ks_xss_spA, owner),
                           OFF(ks_xss_spA, nodeA), OFF(ks_xss_spA, spAspB0)}));
    EXPECT_TRUE(ascending("ks_Hspsp",
                          {OFF(ks_Hspsp, srfA), OFF(ks_Hspsp, srfB), OFF(ks_Hspsp, eps),
                           OFF(ks_Hspsp, ftol), OFF(ks_Hspsp, spA0), OFF(ks_Hspsp, treeA),
                           OFF(ks_Hspsp, treeB), OFF(ks_Hspsp, ve), OFF(ks_Hspsp, cnormh),
                           OFF(ks_Hspsp, xssd0)}));
    EXPECT_TRUE(ascending("ks_xss_ovref",
                          {OFF(ks_xss_ovref, next), OFF(ks_xss_ovref, prev),
                           OFF(ks_xss_ovref, leaf), OFF(ks_xss_ovref, exbi)}));
    // For array members such as child and edge, the offset is that of the first element; their
    // counts are checked in ArraysAndAliases.
    EXPECT_TRUE(ascending(
        "ks_xss_tnode",
        {OFF(ks_xss_tnode, nu), OFF(ks_xss_tnode, nv), OFF(ks_xss_tnode, su),
         OFF(ks_xss_tnode, sv), OFF(ks_xss_tnode, snode), OFF(ks_xss_tnode, id),
         OFF(ks_xss_tnode, mark), OFF(ks_xss_tnode, parent), OFF(ks_xss_tnode, child),
         OFF(ks_xss_tnode, box), OFF(ks_xss_tnode, bsp), OFF(ks_xss_tnode, edge),
         OFF(ks_xss_tnode, edge_on), OFF(ks_xss_tnode, corner), OFF(ks_xss_tnode, tnode)}));
    // The links sit in the middle of this record, after nrmB, so its address is not that of its
    // next pointer and it has no place in the ring test above.
    EXPECT_TRUE(ascending(
        "ks_xss_sing_pt",
        {OFF(ks_xss_sing_pt, dir), OFF(ks_xss_sing_pt, uvA), OFF(ks_xss_sing_pt, uvB),
         OFF(ks_xss_sing_pt, duvA), OFF(ks_xss_sing_pt, duvB), OFF(ks_xss_sing_pt, nrmA),
         OFF(ks_xss_sing_pt, nrmB), OFF(ks_xss_sing_pt, next), OFF(ks_xss_sing_pt, prev),
         OFF(ks_xss_sing_pt, sense), OFF(ks_xss_sing_pt, status), OFF(ks_xss_sing_pt, degen),
         OFF(ks_xss_sing_pt, root), OFF(ks_xss_sing_pt, signA), OFF(ks_xss_sing_pt, signB),
         OFF(ks_xss_sing_pt, posA), OFF(ks_xss_sing_pt, posB)}));
    // The intersection point record these rings hold.
    EXPECT_TRUE(ascending("ks_xssd",
                          {OFF(ks_xssd, next), OFF(ks_xssd, prev), OFF(ks_xssd, spAspB),
                           OFF(ks_xssd, V_id), OFF(ks_xssd, ss_tan), OFF(ks_xssd, s_e_i),
                           OFF(ks_xssd, V), OFF(ks_xssd, dV), OFF(ks_xssd, m_seg),
                           OFF(ks_xssd, a), OFF(ks_xssd, b)}));
}

// sizeof does not evaluate its operand, so no record is built, and an array member keeps its full
// size. A pointer in its place would give the size of one pointer.
TEST(SurfacePairRecords, ArraysAndAliases)
{
    // Fixed-size members hold their full counts.
    EXPECT_EQ(sizeof(ks_cnormd{}.Va), 3 * sizeof(double));
    EXPECT_EQ(sizeof(ks_cnormd{}.uvb), 2 * sizeof(double));
    // Dividing by the pointer size turns bytes into a count: 32 / 8 = 4 with 8-byte pointers.
    EXPECT_EQ(sizeof(ks_xss_tnode{}.edge) / sizeof(void *), 4u);
    EXPECT_EQ(sizeof(ks_xss_tnode{}.child) / sizeof(void *), 2u);
    EXPECT_EQ(sizeof(ks_xss_ovref{}.exbi) / sizeof(void *), 4u);
    EXPECT_EQ(sizeof(ks_xss_sing_pt{}.posB), 2 * sizeof(int));
    // The shorter names are the same records.
    EXPECT_TRUE((std::is_same<ks_spA, ks_xss_spA>::value));
    // is_same accepts only the identical type, not another struct of equal layout. The extra
    // parentheses keep the comma between the template arguments from splitting the macro's
    // argument.
    EXPECT_TRUE((std::is_same<ks_spAspB, ks_xss_spAspB>::value));
    // The intersection point names its span pair with this record type.
    EXPECT_TRUE((std::is_same<decltype(ks_xssd{}.spAspB), ks_xss_spAspB *>::value));
}
