// Crossings merged into traced point segments (marking an equal end point,
// joining an opposite mark, cutting a chord, adopting a near point, or
// finding no place) and the segments cut into pieces inside both faces.
#include <gtest/gtest.h>

#include <vector>

#include "boolean/face_face/crossing_point_merge.h"
#include "ks_test.h"
#include "object/model/generic.h"
#include "surface_fixtures.h"
#include "surface_intersect/records/data_point_rings.h"
#include "surface_intersect/records/segment_records.h"
#include "topology_fixtures.h"

namespace {

// Shorthand for one traced point in the test tables: point() copies x, code, vid and tan into the
// record's position, s_e_i, V_id and ss_tan, and Segments strings such records into one segment.
// vid and tan default to 0, so {0.25, 0} is a plain point with no vertex and no tangency.
struct Pt {
    double x;
    int code;
    int vid = 0;
    int tan = 0;
};

// A traced point on the x axis, the line where the planes z = 0 (A, uv =
// (x, y)) and y = 0 (B, uv = (x, z)) meet.
ks_xssd *point(const Pt &p, double y = 0.0, double dir = 1.0)
{
    // Zero-initialised, so b.pV[1] stays 0 even when y is not: a point with y = 0.5 lies off plane
    // B while its uv on B is still (x, 0).
    ks_xssd r{};
    r.V[0] = p.x;
    r.V[1] = y;
    r.dV[0] = dir;
    r.s_e_i = p.code;
    r.V_id = p.vid;
    r.ss_tan = p.tan;
    r.a.pV[0] = p.x;
    r.a.pV[1] = y;
    r.b.pV[0] = p.x;
    r.a.dpV[0] = r.b.dpV[0] = dir;
    // The copy belongs to the caller until a merge takes it into a segment.
    return ks_xssd_copy(&r);
}

// A segment list of one segment through the points, in order.
struct Segments {
    KS_XSS_HEADER h{};
    explicit Segments(const std::vector<Pt> &pts)
    {
        h.id = KS_XSS_HEADER_ID;
        h.ftol = 1e-4;
        ks_xssd *head = nullptr;
        for (const Pt &p : pts) {
            ks_xssd *x = point(p);
            if (!head)
                head = x;
            else
                ks_xssd_insert(&head, x);
        }
        // head->prev is the last point of the ring, so the segment runs from the first entry of
        // pts to the last. pts must hold at least one point, because head is read here without a
        // check.
        h.pseg0 = ks_bld_xss_ptseg(nullptr, head, head->prev, 0, 0, 0, 0);
    }
    // Frees what the header points to; the header itself is a member and goes with the object.
    ~Segments() { ks_db_Hsegs_contents(&h); }
    // Codes (and x) of every segment's points, first to last.
    std::vector<std::vector<int>> codes() const
    {
        std::vector<std::vector<int>> out;
        ks_xss_ptseg *s = h.pseg0;
        // A cut that drops all pieces leaves no segment, which the tables write as an empty list.
        if (!s)
            return out;
        do {
            out.emplace_back();
            // The end test comes after the push, so xssd1 is included and a segment of a single
            // point still gives one code.
            for (ks_xssd *p = s->xssd0;; p = p->next) {
                out.back().push_back(p->s_e_i);
                if (p == s->xssd1)
                    break;
            }
            s = s->next;
        } while (s != h.pseg0);
        return out;
    }
};

// Plane A is z = 0 and plane B is y = 0, both over [-2, 2] in each parameter. ctx holds plain
// pointers to surfaces owned by A and B, so the object must outlive each call that uses ctx.
struct Planes {
    SurfacePtr A, B;
    ks_Hspsp ctx{};
    Planes()
        : A(srftest::make_surface(3, 1, 1, {-2, 2}, {-2, 2}, {-2, -2, 0, 2, -2, 0, -2, 2, 0, 2, 2, 0})),
          B(srftest::make_surface(3, 1, 1, {-2, 2}, {-2, 2}, {-2, 0, -2, 2, 0, -2, -2, 0, 2, 2, 0, 2}))
    {
        ctx.srfA = A.get();
        ctx.srfB = B.get();
    }
};

TEST(CrossingPointMerge, CrossingsFindTheirPlaceInTheSegment)
{
    // A merged crossing raises the code it brings: 2 becomes 3 and -2 becomes -3. The count of
    // codes shows what happened. x = 0.4 falls in the chord from 0.25 to 0.5 and gives six codes,
    // while marking or adopting at the start point keeps five.
    struct Case {
        const char *what;
        double x, y;
        int code;
        int answer;
        std::vector<int> codes; // of the segment afterwards
        int first_vid;          // vertex id of the segment's first point
    } cases[] = {
        {"equal start point is marked", 0.0, 0.0, -2, 1, {-3, 0, 0, 0, 1}, 42},
        {"chord cut by an end crossing", 0.4, 0.0, 2, 1, {-1, 0, 3, 0, 0, 1}, 10},
        {"chord cut by a start crossing", 0.6, 0.0, -2, 1, {-1, 0, 0, -3, 0, 1}, 10},
        {"near start point adopts it", -0.5, 0.5, -2, 1, {-3, 0, 0, 0, 1}, 42},
        {"no place", -5.0, 0.0, -2, 0, {-1, 0, 0, 0, 1}, 10},
    };
    for (const Case &c : cases) {
        // Merging changes the segment, so each case starts from fresh surfaces and points.
        Planes P;
        Segments S({{0.0, -1, 10}, {0.25, 0}, {0.5, 0}, {0.75, 0}, {1.0, 1, 10}});
        ks_xssd *x = point({c.x, c.code, 42}, c.y);
        int err = 0;
        EXPECT_EQ(ks_xff_mrg_xssd(&S.h, &P.ctx, &x, 1e-4, &err), c.answer) << c.what;
        EXPECT_EQ(err, 0);
        // The expected value is a list of one segment: a merge inserts or marks points but does
        // not split the segment.
        EXPECT_EQ(S.codes(), std::vector<std::vector<int>>{c.codes}) << c.what;
        EXPECT_EQ(S.h.pseg0->xssd0->V_id, c.first_vid) << c.what;
        // Answer 0 leaves the crossing with the caller, who must free it.
        if (c.answer == 0) {
            ASSERT_NE(x, nullptr);
            ks_db_xssdl(&x);
        } else if (x) {
            // Spliced into the segment: no longer the caller's.
            EXPECT_NE(x->next, x) << c.what;
        }
    }
}

TEST(CrossingPointMerge, OppositeMarkJoinsTwoPiecesAtOnePlace)
{
    Planes P;
    Segments S({{0.0, -1, 10}, {0.25, 0}, {0.5, 0}, {0.75, 0}, {1.0, 1, 10}});
    int err = 0;
    ks_xssd *x = point({0.0, -2, 42});
    // This first merge turns the start point into a -3 mark with vertex 42, the state that the
    // second crossing has to meet.
    ASSERT_EQ(ks_xff_mrg_xssd(&S.h, &P.ctx, &x, 1e-4, &err), 1);
    // An end crossing at the marked start: spliced in before it as the
    // segment's new first point.
    ks_xssd *y = point({0.0, 2, 42});
    ks_xss_ptseg *ps = nullptr;
    ks_xssd *found = nullptr;
    // The lookup answers -1 for a place already marked with the opposite sign and still hands back
    // the marked point.
    EXPECT_EQ(ks_xff_f_eq_xssd(&S.h, y, &ps, &found), -1);
    EXPECT_EQ(found, S.h.pseg0->xssd0);
    ASSERT_EQ(ks_xff_mrg_xssd(&S.h, &P.ctx, &y, 1e-4, &err), 1);
    EXPECT_EQ(S.codes(), (std::vector<std::vector<int>>{{3, -3, 0, 0, 0, 1}}));
    // Both marks carry vertex 42, so a piece ending there and a piece starting there share the
    // same vertex.
    EXPECT_EQ(S.h.pseg0->xssd0->V_id, 42);
    EXPECT_EQ(S.h.pseg0->xssd0->next->V_id, 42);
}

ks_face *square(double lo, double hi)
{
    return topotest::polygon_face({{lo, lo}, {hi, lo}, {hi, hi}, {lo, hi}}, 0, -2, 2, -2, 2);
}

TEST(CrossingPointMerge, SegmentsAreCutIntoPiecesInsideBothFaces)
{
    // A piece runs from a -3 mark to the next 3. In the closed chain, whose ends share vertex 1,
    // the start mark at 0.6 comes after the end mark at 0.2, so the piece passes through the
    // joint: 0.6, 0.8, 1.0, -0.5, 0.0, 0.2. With different end vertices, 1 and 4, the chain is
    // open and a -3 without a later 3 gives nothing.
    struct Case {
        const char *what;
        std::vector<Pt> pts;
        double lo, hi; // both faces: the square [lo, hi]^2
        std::vector<std::vector<int>> pieces;
    } cases[] = {
        {"one piece between marks", {{-0.5, -1, 1}, {0.0, 0}, {0.2, -3, 2}, {0.4, 0}, {0.6, 3, 3}, {0.8, 0}, {1.0, 1, 1}},
         -1, 2, {{-3, 0, 3}}},
        {"closed chain turned to its first mark",
         {{-0.5, -1, 1}, {0.0, 0}, {0.2, 3, 2}, {0.4, 0}, {0.6, -3, 3}, {0.8, 0}, {1.0, 1, 1}},
         -1, 2, {{-3, 0, 1, -1, 0, 3}}},
        {"mark without an end is dropped", {{0.0, -1, 1}, {0.2, 0}, {0.4, -3, 2}, {0.6, 0}, {0.8, 1, 4}}, -1, 2, {}},
        {"unmarked chain inside both faces is kept", {{0.0, -1, 1}, {0.2, 0}, {0.4, 0}, {0.6, 1, 4}}, -1, 2,
         {{-1, 0, 0, 1}}},
        {"tangent ends inside both faces bound a piece",
         {{0.0, -1, 1}, {0.2, -2, 5, 1}, {0.4, 0}, {0.6, 2, 6, 1}, {0.8, 1, 4}}, -1, 2, {{-2, 0, 2}}},
        {"tangent ends outside the faces bound nothing",
         {{0.0, -1, 1}, {0.2, -2, 5, 1}, {0.4, 0}, {0.6, 2, 6, 1}, {0.8, 1, 4}}, 1.5, 2, {}},
        {"untangent -2 and 2 bound nothing", {{0.0, -1, 1}, {0.2, -2, 5}, {0.4, 0}, {0.6, 2, 6}, {0.8, 1, 4}}, -1, 2,
         {{-1, -2, 0, 2, 1}}},
        {"unmarked chain outside is dropped", {{0.0, -1, 1}, {0.2, 0}, {0.4, 0}, {0.6, 1, 4}}, 1.5, 2, {}},
    };
    for (const Case &c : cases) {
        Segments S(c.pts);
        // One square serves both sides because each point has uv (x, 0) on A and on B. They are
        // still separate objects, each deleted below.
        ks_face *fA = square(c.lo, c.hi), *fB = square(c.lo, c.hi);
        int err = 0;
        // The answer is 1 even when no piece is left.
        EXPECT_EQ(ks_xff_psegs_cut(fA, fB, &S.h, &err), 1) << c.what;
        EXPECT_EQ(err, 0);
        EXPECT_EQ(S.codes(), c.pieces) << c.what;
        ks_ob *a = reinterpret_cast<ks_ob *>(fA), *b = reinterpret_cast<ks_ob *>(fB);
        ks_delete(&a);
        ks_delete(&b);
    }
}

TEST(CrossingPointMerge, PieceSearchMovesItsCursorPastEachPiece)
{
    // Two pieces lie back to back: 0.0 to 0.2 and 0.4 to 0.8, with vertex 2 on both sides of the
    // gap.
    Segments S({{0.0, -3, 1}, {0.2, 3, 2}, {0.4, -3, 2}, {0.6, 0}, {0.8, 3, 3}});
    ks_face *f = square(-1, 2);
    ks_xssd *cursor = S.h.pseg0->xssd0, *from = nullptr, *to = nullptr;
    int err = 0;
    ASSERT_EQ(ks_xff_find_pseg(f, f, S.h.pseg0, &cursor, &from, &to, &err), 1);
    EXPECT_EQ(from, S.h.pseg0->xssd0);
    EXPECT_EQ(to, S.h.pseg0->xssd0->next);
    // The next search starts behind the end mark, so the same piece is not found twice.
    EXPECT_EQ(cursor, to->next);
    ASSERT_EQ(ks_xff_find_pseg(f, f, S.h.pseg0, &cursor, &from, &to, &err), 1);
    EXPECT_EQ(to, S.h.pseg0->xssd1);
    // The second piece ends at the segment's last point, so nothing is left to search. The cursor
    // becomes null, and the call after that answers 0.
    EXPECT_EQ(cursor, nullptr);
    EXPECT_EQ(ks_xff_find_pseg(f, f, S.h.pseg0, &cursor, &from, &to, &err), 0);
    // The face was passed for both sides but is a single object, so it is deleted once.
    ks_ob *o = reinterpret_cast<ks_ob *>(f);
    ks_delete(&o);
}

} // namespace
