// The multi-surface fillet header and its records: initial values, ring
// edits, ownership of side objects, cross-section copies and order, and
// builders under refused allocations.
#include <gtest/gtest.h>

#include <functional>

#include "ks_test.h"
#include "msf_fixtures.h"
#include "curve/records/curve_records.h"
#include "multi_fillet/common/fillet_laws.h"
#include "multi_fillet/records/msf_records.h"

namespace {

using msftest::ob;
using msftest::plane_patch;

// The tolerances, section type, parameter pair and variant come from the arguments. The later
// fields are not passed in, so their checks pin down the state other code sees on a header nobody
// has filled.
TEST(MsfHeader, BuiltWithItsValuesAndDefaults)
{
    const double params[2] = {0.5, 0.5};
    as_msf_header *h = as_msf_header_bld(0, 0.01, 0.02, 2, params, 1);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->one_rail, 0);
    EXPECT_EQ(h->dist_tol, 0.01);
    EXPECT_EQ(h->angle_tol, 0.02);
    EXPECT_EQ(h->xsect_type, 2);
    EXPECT_EQ(h->xsect_params[0], 0.5);
    EXPECT_EQ(h->xsect_params[1], 0.5);
    EXPECT_EQ(h->xsect_variant, 1);
    // Here -1.0 means no value yet. A real radius or measured error cannot be negative, so code
    // can tell unset from zero.
    EXPECT_EQ(h->r_const, -1.0);
    EXPECT_EQ(h->radius, -1.0);
    EXPECT_EQ(h->fit_tol, 0.01);
    EXPECT_EQ(h->fit_n_min, 10);
    EXPECT_EQ(h->fit_n_max, 100);
    EXPECT_EQ(h->fit_deg, 3);
    EXPECT_EQ(h->fit_cont, 1);
    for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(h->max_dist_err[k], -1.0);
        EXPECT_EQ(h->max_angle_err[k], -1.0);
        EXPECT_EQ(h->max_curv_err[k], -1.0);
        EXPECT_EQ(h->multiSrf[k], nullptr);
    }
    EXPECT_EQ(h->ext_ends, 0);
    EXPECT_EQ(h->ext_type, 0);
    EXPECT_EQ(h->ext_dist, 0.0);
    EXPECT_EQ(h->r_mode, 0);
    EXPECT_EQ(h->rail_kind, 0);
    EXPECT_EQ(h->fit_type, 0);
    EXPECT_EQ(h->fit_mode, 0);
    EXPECT_EQ(h->cenRail, nullptr);
    EXPECT_EQ(h->tube, nullptr);
    EXPECT_EQ(h->railWall, nullptr);
    EXPECT_EQ(h->profile, nullptr);
    EXPECT_EQ(h->freeRail, nullptr);
    EXPECT_EQ(h->r_law, nullptr);
    EXPECT_EQ(h->xsections, nullptr);
    EXPECT_EQ(h->filSrfs, nullptr);
    EXPECT_EQ(h->filMesh, nullptr);
    // The destructor takes the address of the caller's pointer and sets it to null, so a second
    // call on the same variable is harmless.
    as_msf_header_dbl(&h);
    EXPECT_EQ(h, nullptr);
}

TEST(MsfHeader, DestructorIsNullSafeAndFreesOnlyAFreshHeader)
{
    // Two null cases are covered: no pointer variable at all, and a variable that already holds
    // null.
    as_msf_header_dbl(nullptr);
    as_msf_header *none = nullptr;
    as_msf_header_dbl(&none);
    EXPECT_EQ(none, nullptr);

    // The counter must exist before the header is built, otherwise the header's block would be
    // missing from the counts. One allocation shows that a fresh header is a single block, with no
    // lists or side records made in advance.
    KsCountingMemory mem;
    as_msf_header *h = as_msf_header_bld(1, 1e-3, 0.01, 0, nullptr, 0);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(mem.allocations(), 1);
    as_msf_header_dbl(&h);
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(mem.live(), 0u);
    EXPECT_EQ(mem.wrong_sizes(), 0);
}

// A header carrying every kind of record is freed whole.
TEST(MsfHeader, DestructorFreesEverythingItOwns)
{
    KsCountingMemory mem;
    as_msf_header *h = as_msf_header_bld(0, 1e-3, 0.01, 0, nullptr, 0);
    ASSERT_NE(h, nullptr);
    // A successful add returns the flip flag given as the last argument, so 0 is expected here and
    // 1 for the next surface. Both planes are passed with owned 1, which leaves their release to
    // the header.
    ASSERT_EQ(as_msf_add_srf_to_multiSrf(h, ob(plane_patch(0, 1, 0, 1)), 0, 1, 0), 0);
    ASSERT_EQ(as_msf_add_srf_to_multiSrf(h, ob(plane_patch(0, 1, 0, 1, 1)), 1, 1, 1), 1);
    const double a[2] = {0, 0.5}, b[2] = {1, 0.5};
    msftest::add_rail_piece(h, 0, h->multiSrf[0]->head, 0, 1, a, b);
    msftest::add_rail_piece(h, 1, h->multiSrf[1]->head, 0, 1, a, b);
    const double P[3] = {0, 0, 0}, Q[3] = {1, 0, 0};
    ks_spline *rail = ks_bs_line_t2pt(0, 1, P, Q, 3);
    // The piece takes over the curve. The test never deletes it, so the zero live count at the end
    // holds only if the header frees it along with the piece.
    ASSERT_EQ(as_msf_add_cenRail_piece(h, ks_crv_bs(rail), nullptr, nullptr, nullptr,
                                       nullptr),
              0);
    // Degree 3 needs four control points of three coordinates, hence twelve numbers.
    const double ctrl[12] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 1, 1, 1};
    as_msf_xsection *x0 = as_msf_new_xsection(0.0, 1, 3, nullptr, nullptr, nullptr, nullptr,
                                              nullptr, ctrl);
    as_msf_xsection *x1 = as_msf_new_xsection(1.0, 1, 3, nullptr, nullptr, nullptr, nullptr,
                                              nullptr, ctrl);
    // The first section has no predecessor, so null is passed, while the second names x0 as the
    // one it follows. On success the call returns the added section, which now belongs to the
    // header.
    ASSERT_EQ(as_msf_add_xsection(h, x0, nullptr), x0);
    ASSERT_EQ(as_msf_add_xsection(h, x1, x0), x1);
    const double y[2] = {1, 2}, t[2] = {0, 1};
    // The law is written straight into the header's field, which makes the header its owner.
    ASSERT_EQ(as_msf_bld_bs_fun(0, 2, t, y, &h->r_law), 0);
    ASSERT_NE(as_msf_init_profileDat(h, 0, nullptr, 1, 0, 1, 0), nullptr);
    as_msf_header_dbl(&h);
    EXPECT_EQ(mem.live(), 0u);
    EXPECT_EQ(mem.wrong_sizes(), 0);
}

TEST(MsfSideLists, RemovingTheOnlyMemberKeepsAnEmptyList)
{
    as_msf_header *h = as_msf_header_bld(0, 1e-3, 0.01, 0, nullptr, 0);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(as_msf_add_srf_to_multiSrf(h, ob(plane_patch(0, 1, 0, 1)), 1, 1, 0), 0);
    as_msf_multiSrf *list = h->multiSrf[1];
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->count, 1);
    // A local copy is passed because the call nulls the pointer it is given, while it updates the
    // list's own head separately.
    as_msf_multiSrf_srf *m = list->head;
    as_msf_multiSrf_srf_dbl(list, &m);
    EXPECT_EQ(m, nullptr);
    // The list record outlives its last member with count 0 and a null head, so code walking a
    // side must check the head as well as the list pointer. It takes the separate call below to
    // remove the record.
    EXPECT_EQ(h->multiSrf[1], list);
    EXPECT_EQ(list->count, 0);
    EXPECT_EQ(list->head, nullptr);
    as_msf_multiSrf_dbl(h, 1);
    EXPECT_EQ(h->multiSrf[1], nullptr);
    as_msf_header_dbl(&h);
}

TEST(MsfSideLists, MembersAppendBehindTheHeadAndUnlinkCleanly)
{
    as_msf_header *h = as_msf_header_bld(0, 1e-3, 0.01, 0, nullptr, 0);
    ASSERT_NE(h, nullptr);
    ks_surface *s[3];
    for (int k = 0; k < 3; ++k) {
        s[k] = plane_patch(k, k + 1, 0, 1);
        ASSERT_EQ(as_msf_add_srf_to_multiSrf(h, ob(s[k]), 0, 1, 0), 0);
    }
    as_msf_multiSrf *l = h->multiSrf[0];
    EXPECT_EQ(l->count, 3);
    // The members form a ring: the first one added stays head, and head->prev is the last one
    // added.
    EXPECT_EQ(l->head->srf, ob(s[0]));
    EXPECT_EQ(l->head->next->srf, ob(s[1]));
    EXPECT_EQ(l->head->prev->srf, ob(s[2]));
    as_msf_multiSrf_srf *head = l->head;
    // Removing the head moves the head on to its successor. With two members left, two steps in
    // either direction must lead back to the head, which checks both sets of links.
    as_msf_multiSrf_srf_dbl(l, &head);
    EXPECT_EQ(l->count, 2);
    EXPECT_EQ(l->head->srf, ob(s[1]));
    EXPECT_EQ(l->head->next->srf, ob(s[2]));
    EXPECT_EQ(l->head->next->next, l->head);
    EXPECT_EQ(l->head->prev->prev, l->head);
    EXPECT_EQ(as_msf_add_srf_to_multiSrf(h, ob(s[0]), 2, 0, 0), -1);
    as_msf_header_dbl(&h);
}

// Removing a member deletes its object for owned 1 and 2 and leaves it for
// owned 0: the counting hooks see the surface's blocks go or stay.
TEST(MsfSideLists, OwnershipDecidesWhetherTheObjectIsDeleted)
{
    for (int owned : {0, 1, 2}) {
        KsCountingMemory mem;
        as_msf_header *h = as_msf_header_bld(0, 1e-3, 0.01, 0, nullptr, 0);
        ASSERT_NE(h, nullptr);
        const size_t before = mem.live();
        ks_surface *s = plane_patch(0, 1, 0, 1);
        ASSERT_NE(s, nullptr);
        // The number of blocks in a surface is measured rather than assumed, so the expectations
        // below hold however many allocations a plane takes.
        const size_t surface_blocks = mem.live() - before;
        ASSERT_EQ(as_msf_add_srf_to_multiSrf(h, ob(s), 0, owned, 0), 0);
        as_msf_multiSrf_srf *m = h->multiSrf[0]->head;
        as_msf_multiSrf_srf_dbl(h->multiSrf[0], &m);
        if (owned == 0) {
            // The extra 1 is the list record, which stays after its member is gone. With owned 0
            // the surface's blocks stay too, and the test must delete the surface itself.
            EXPECT_EQ(mem.live(), before + surface_blocks + 1) << owned;
            ks_ob *o = ob(s);
            ks_delete(&o);
        } else {
            EXPECT_EQ(mem.live(), before + 1) << owned;
        }
        as_msf_header_dbl(&h);
        EXPECT_EQ(mem.live(), 0u) << owned;
    }
}

// The source holds 1 to 24 with no zeros. Degree 3 copies (3 + 1) * 3 = 12 numbers, so zeros from
// index 12 on prove that the copy stopped at the degree and the remainder was cleared.
TEST(MsfSections, NewSectionCopiesItsPointsAndZeroesTheRest)
{
    double ctrl[24];
    for (int i = 0; i < 24; ++i)
        ctrl[i] = 1.0 + i;
    const double uv0[2] = {0.1, 0.2}, uv1[2] = {0.3, 0.4}, aux[3] = {5, 6, 7};
    as_msf_xsection *x = as_msf_new_xsection(0.25, 2.0, 3, nullptr, nullptr, uv0, uv1, aux, ctrl);
    ASSERT_NE(x, nullptr);
    // A new section is a ring of one, linked to itself in both directions.
    EXPECT_EQ(x->next, x);
    EXPECT_EQ(x->prev, x);
    EXPECT_EQ(x->u, 0.25);
    EXPECT_EQ(x->r, 2.0);
    EXPECT_EQ(x->deg, 3);
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(x->ctrl[i], 1.0 + i) << i;
    for (int i = 12; i < 24; ++i)
        EXPECT_EQ(x->ctrl[i], 0.0) << i;
    EXPECT_EQ(x->uv0[1], 0.2);
    EXPECT_EQ(x->uv1[0], 0.3);
    EXPECT_EQ(x->aux[2], 7.0);
    as_msf_xsection_dbl(&x);
    EXPECT_EQ(x, nullptr);
    // ctrl has room for eight points: degree 8 would write past it.
    for (int deg : {8, 9, -1})
        EXPECT_EQ(as_msf_new_xsection(0, 1, deg, nullptr, nullptr, nullptr, nullptr, nullptr, ctrl),
                  nullptr)
            << deg;
    // Degree 7 is the largest that fits: eight points fill all 24 numbers, and the last one copied
    // is 1 + 23 = 24.
    x = as_msf_new_xsection(0, 1, 7, nullptr, nullptr, nullptr, nullptr, nullptr, ctrl);
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->ctrl[23], 24.0);
    as_msf_xsection_dbl(&x);
}

TEST(MsfSections, SectionAppendedAtTheWrapWithSmallerParameterBecomesFirst)
{
    as_msf_header *h = as_msf_header_bld(0, 1e-3, 0.01, 0, nullptr, 0);
    ASSERT_NE(h, nullptr);
    auto mk = [](double u) {
        return as_msf_new_xsection(u, 1, 1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    };
    as_msf_xsection *a = mk(0.5), *b = mk(0.8), *c = mk(0.2), *d = mk(0.9);
    ASSERT_EQ(as_msf_add_xsection(h, a, nullptr), a);
    ASSERT_EQ(as_msf_add_xsection(h, b, a), b);
    EXPECT_EQ(h->xsections->first, a);
    // Inserting after b, the last section, puts c between 0.8 and 0.5 in the ring. Since 0.2 is
    // below the 0.5 of the old first section, first moves to c.
    ASSERT_EQ(as_msf_add_xsection(h, c, b), c); // after the last, u below first's
    EXPECT_EQ(h->xsections->first, c);
    EXPECT_EQ(h->xsections->count, 3);
    // The order is now 0.2, 0.5, 0.8, so the place after b is again where the ring closes. Because
    // 0.9 is not below 0.2, first stays at c and d becomes the last section.
    ASSERT_EQ(as_msf_add_xsection(h, d, b), d); // between b and c, not at the wrap
    EXPECT_EQ(h->xsections->first, c);
    double expect[4] = {0.2, 0.5, 0.8, 0.9};
    as_msf_xsection *x = h->xsections->first;
    for (int i = 0; i < 4; ++i, x = x->next)
        EXPECT_EQ(x->u, expect[i]);
    // Four steps from first must arrive back at it, which shows the ring is closed and holds no
    // extra section.
    EXPECT_EQ(x, h->xsections->first);
    as_msf_xsections_dbl(h);
    EXPECT_EQ(h->xsections, nullptr);
    as_msf_header_dbl(&h);
}

TEST(MsfRecords, AlignmentRecordStartsUnset)
{
    as_msf_align_data *a = as_msf_bld_align_data(nullptr, nullptr, nullptr);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->u_range[0], -1.0);
    EXPECT_EQ(a->u_end[1], -1.0);
    EXPECT_EQ(a->val[3], -1.0);
    EXPECT_EQ(a->idx[2], -1);
    EXPECT_EQ(a->flag, 0);
    EXPECT_EQ(a->obj[4], nullptr);
    as_msf_dbl_align_data(&a);
    EXPECT_EQ(a, nullptr);
}

TEST(MsfRecords, FreeRailInitSetsEveryField)
{
    as_msf_header *h = as_msf_header_bld(1, 1e-3, 0.01, 0, nullptr, 0);
    ASSERT_NE(h, nullptr);
    const int req[3] = {4, 5, 6};
    // On success the call returns its last argument, 9 here and 4 in the second call.
    EXPECT_EQ(as_msf_freeRail_init(h, 1, 0, 7, req, 1, 2, 3, 9), 9);
    ASSERT_NE(h->freeRail, nullptr);
    EXPECT_EQ(h->freeRail->u0, 0.0);
    EXPECT_EQ(h->freeRail->u1, 1.0);
    EXPECT_EQ(h->freeRail->align, 1);
    EXPECT_EQ(h->freeRail->align_req[2], 6);
    EXPECT_EQ(h->freeRail->arclen0, 1);
    EXPECT_EQ(h->freeRail->lead_side, 1);
    EXPECT_EQ(h->freeRail->match_ends, 3);
    // Initialising again on the same header must overwrite the earlier values. A null request
    // array gives zeros, so the 4 stored before may not survive.
    EXPECT_EQ(as_msf_freeRail_init(h, 0, 0, -1, nullptr, 0, 0, 0, 4), 4);
    EXPECT_EQ(h->freeRail->align, 0);
    EXPECT_EQ(h->freeRail->align_req[0], 0);
    as_msf_header_dbl(&h);
}

// Every allocation of a builder refused in turn: the builder reports
// failure and leaves nothing allocated; without refusal it succeeds.
using Build = std::function<bool(as_msf_header *, ks_surface *)>;

void expect_refusals_clean(const Build &build, const char *what)
{
    // The loop has no fixed bound: k moves the refusal one allocation further in each round, and
    // the first round in which nothing is refused ends it. A builder may therefore gain
    // allocations without any change here.
    for (long k = 0;; ++k) {
        KsCountingMemory mem;
        as_msf_header *h = as_msf_header_bld(0, 1e-3, 0.01, 0, nullptr, 0);
        ASSERT_NE(h, nullptr);
        ks_surface *s = plane_patch(0, 1, 0, 1);
        ASSERT_NE(s, nullptr);
        const size_t before = mem.live();
        // The refusal is armed after the header and surface exist, so k counts the builder's own
        // allocations and the setup cannot fail.
        mem.fail_once(k);
        const bool ok = build(h, s);
        const long refused = mem.refusals();
        if (refused == 0) {
            EXPECT_TRUE(ok) << what;
            as_msf_header_dbl(&h);
            ks_ob *o = ob(s);
            // The builders leave the surface with the caller; the side member is added with owned
            // 0 for this reason. With owned 1 the header would already have deleted it.
            ks_delete(&o);
            EXPECT_EQ(mem.live(), 0u) << what;
            break;
        }
        EXPECT_FALSE(ok) << what << " " << k;
        // Comparing with the count before the call demands a full rollback: a list record made for
        // a member that then failed must be gone as well.
        EXPECT_EQ(mem.live(), before) << what << " " << k;
        as_msf_header_dbl(&h);
        ks_ob *o = ob(s);
        ks_delete(&o);
        EXPECT_EQ(mem.live(), 0u) << what << " " << k;
    }
}

TEST(MsfRecords, BuildersReportRefusedAllocations)
{
    expect_refusals_clean(
        [](as_msf_header *h, ks_surface *s) { return as_msf_add_srf_to_multiSrf(h, ob(s), 0, 0, 0) == 0; },
        "side member");
    expect_refusals_clean(
        [](as_msf_header *g_hdr, ks_surface *) {
            return as_msf_add_cenRail_piece(g_hdr, nullptr, nullptr, nullptr, nullptr, nullptr) ==
                   0;
        },
        "centre rail piece");
    expect_refusals_clean(
        [](as_msf_header *g_hdr, ks_surface *) { return as_msf_freeRail_init(g_hdr, 0, 0, 0, nullptr, 0, 0, 0, 0) == 0; },
        "free rails");
    expect_refusals_clean(
        [](as_msf_header *g_hdr, ks_surface *) { return as_msf_init_profileDat(g_hdr, 0, nullptr, 0, 0, 0, 0) != nullptr; },
        "profile");
    expect_refusals_clean(
        [](as_msf_header *g_hdr, ks_surface *) {
            as_msf_xsection *x =
                as_msf_new_xsection(0, 1, 3, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
            if (!x)
                return false;
            // Until the add succeeds the section still belongs to the caller, so a refusal inside
            // it means deleting x here. Otherwise the live count would stay above its starting
            // value.
            if (!as_msf_add_xsection(g_hdr, x, nullptr)) {
                as_msf_xsection_dbl(&x);
                return false;
            }
            return true;
        },
        "section");
    expect_refusals_clean(
        [](as_msf_header *, ks_surface *) {
            as_msf_align_data *a = as_msf_bld_align_data(nullptr, nullptr, nullptr);
            if (!a)
                return false;
            // This record is never attached to the header, so the builder has to release it itself
            // for the final count to reach zero.
            as_msf_dbl_align_data(&a);
            return true;
        },
        "alignment");
    // The header builder needs its own loop, because the helper above requires a finished header
    // before it arms the refusal.
    for (long k = 0;; ++k) {
        KsCountingMemory mem;
        mem.fail_once(k);
        as_msf_header *h = as_msf_header_bld(0, 1, 1, 0, nullptr, 0);
        if (mem.refusals() == 0) {
            ASSERT_NE(h, nullptr);
            as_msf_header_dbl(&h);
            break;
        }
        EXPECT_EQ(h, nullptr);
        EXPECT_EQ(mem.live(), 0u);
    }
}

} // namespace
