// Bispan corners, sides, neighbours and the pair index.
#include <gtest/gtest.h>

#include <vector>

#include "ks_test.h"
#include "core/hooks.h"
#include "core/tolerance.h"
#include "owned_objects.h"
#include "surface/control_net/surface_nodes.h"
#include "surface_fixtures.h"
#include "surface_intersect/bispan/bispan_neighbourhood.h"

namespace {

// A bilinear plane over [0, 3] x [0, 2] with unit knot steps: 3 x 2 bispans,
// node (i, j) starting [i, i + 1] x [j, j + 1].
SurfacePtr grid()
{
    // Control points go in row by row, u running fastest: four points along u for each of the
    // three v values, three coordinates per point, 36 numbers in all.
    std::vector<double> pts;
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 4; ++i)
            pts.insert(pts.end(), {double(i), double(j), 0.0});
    return srftest::surface(3, 1, 1, {0, 1, 2, 3}, {0, 1, 2}, pts);
}

// The arguments come in (u, v) order, but the rows are indexed by v first, hence [j][i]. Valid
// bispans here are i = 0 to 2 and j = 0 to 1.
ks_snode *grid_node(const ks_surface *s, int i, int j)
{
    return srftest::rows(s)[j][i];
}

// The cylinder fixture closed in u: quadratic in u with doubled interior
// knots 0.25, 0.5, 0.75, so its four bispans start at grid columns 1, 3, 5
// and 7 (column 1 holds node0).
SurfacePtr closed_cylinder()
{
    SurfacePtr s = srftest::cylinder();
    // Only the form flag changes; knots and nodes stay those of the fixture. A test can therefore
    // set it back to 0 and compare open and closed behaviour on the same nodes.
    s->formu = 1;
    return s;
}

// The factor 2 skips the zero-width node between each pair of equal knots: k = 2 gives column 5,
// the bispan [0.5, 0.75]. k must be 0 to 3, as nothing checks it.
ks_snode *cyl_span(const ks_surface *s, int k)
{
    return srftest::rows(s)[0][1 + 2 * k];
}

struct Uv {
    double u, v;
};

TEST(BispanGeometry, CornersMidpointsAndSidePoints)
{
    SurfacePtr s = grid();
    ks_snode *n = grid_node(s.get(), 1, 1); // [1, 2] x [1, 2]
    // Corners are numbered round the bispan from (u-min, v-min): 0, then u-max, then the far
    // corner, then v-max at u-min. Side c runs between corners c and (c + 1) % 4, so sides 0 to 3
    // are v-min, u-max, v-max and u-min.
    const Uv corners[4] = {{1, 1}, {2, 1}, {2, 2}, {1, 2}};
    const Uv mids[4] = {{1.5, 1}, {2, 1.5}, {1.5, 2}, {1, 1.5}};
    // The side parameter is a plain u or v value, not a distance round the ring. On side 2, t =
    // 1.25 gives u = 1.25, although corner 2 to corner 3 runs towards smaller u.
    const Uv at_t[4] = {{1.25, 1}, {2, 1.25}, {1.25, 2}, {1, 1.25}};
    for (int c = 0; c < 4; ++c) {
        // -9 lies outside the bispan, so an output that was not written fails the comparison.
        // Exact equality is fine, since all expected values are multiples of 0.25.
        double u = -9, v = -9, uv[2] = {-9, -9};
        ks_get_corner_uv(n, c, &u, &v);
        EXPECT_EQ(u, corners[c].u) << c;
        EXPECT_EQ(v, corners[c].v) << c;
        ks_get_e_uvmid(n, c, &u, &v);
        EXPECT_EQ(u, mids[c].u) << c;
        EXPECT_EQ(v, mids[c].v) << c;
        ks_get_uv_from_t(n, c, 1.25, uv);
        EXPECT_EQ(uv[0], at_t[c].u) << c;
        EXPECT_EQ(uv[1], at_t[c].v) << c;
    }
    // The numbers just below and just above 0 to 3 must leave the outputs alone, so the -9 values
    // have to survive all three calls.
    for (int bad : {-1, 4}) {
        double u = -9, v = -9, uv[2] = {-9, -9};
        ks_get_corner_uv(n, bad, &u, &v);
        ks_get_e_uvmid(n, bad, &u, &v);
        ks_get_uv_from_t(n, bad, 1.5, uv);
        EXPECT_EQ(u, -9);
        EXPECT_EQ(v, -9);
        EXPECT_EQ(uv[0], -9);
        EXPECT_EQ(uv[1], -9);
    }
}

TEST(BispanGeometry, CornerAndSideLocationUsesMachineTolerance)
{
    SurfacePtr s = grid();
    ks_snode *n = grid_node(s.get(), 1, 1);
    const double in = 0.5 * KS_tol_mach10, out = 4 * KS_tol_mach10;
    // A corner takes precedence: when both u and v are within tolerance of a limit, the corner is
    // set and the side is -1. With one of them near, only the side is set; with neither, both are
    // -1. For example (1 + out, 1) misses u-min but meets v-min, giving side 0, while (2 + in,
    // 1.5) lies slightly outside and still counts as side 1.
    struct Case {
        double u, v;
        int corner, side;
    } cases[] = {
        {1, 1, 0, -1},          {2, 1, 1, -1},         {2, 2, 2, -1},      {1, 2, 3, -1},
        {1 + in, 1 - in, 0, -1}, {2 - in, 2 + in, 2, -1}, {1 + out, 1, -1, 0}, {1.5, 1, -1, 0},
        {2, 1.5, -1, 1},        {1.5, 2, -1, 2},       {1, 1.5, -1, 3},    {1, 1 + out, -1, 3},
        {2 + in, 1.5, -1, 1},   {1.5, 1.5, -1, -1},    {1 + out, 1 + out, -1, -1},
        {0.5, 0.5, -1, -1},
    };
    for (const Case &c : cases) {
        // 7 is neither a valid number nor the -1 for none, so both outputs must be written on
        // every call, also when nothing matches.
        int corner = 7, side = 7;
        ks_set_uv_corner_edge(n, c.u, c.v, &corner, &side);
        EXPECT_EQ(corner, c.corner) << c.u << " " << c.v;
        EXPECT_EQ(side, c.side) << c.u << " " << c.v;
    }
}

TEST(BispanNeighbours, OpenGrid)
{
    SurfacePtr s = grid();
    const ks_surface *g = s.get();
    struct Case {
        int i, j, side;
        int ni, nj; // -1: none
    } cases[] = {
        {1, 0, 0, -1, -1}, {1, 0, 1, 2, 0}, {1, 0, 2, 1, 1}, {1, 0, 3, 0, 0},
        {1, 1, 0, 1, 0},   {1, 1, 2, -1, -1}, {2, 1, 1, -1, -1}, {0, 1, 3, -1, -1},
        {2, 1, 3, 1, 1},
    };
    for (const Case &c : cases) {
        // The made-up pointer and side are never followed; they show that a search without a
        // result still sets null and -1.
        ks_snode *nbr = reinterpret_cast<ks_snode *>(1);
        int nside = 9;
        const int r = ks_get_neighbor_snode(g, grid_node(g, c.i, c.j), c.side, &nbr, &nside);
        if (c.ni < 0) {
            EXPECT_EQ(r, 0) << c.i << c.j << c.side;
            EXPECT_EQ(nbr, nullptr);
            EXPECT_EQ(nside, -1);
        } else {
            EXPECT_EQ(r, 1) << c.i << c.j << c.side;
            EXPECT_EQ(nbr, grid_node(g, c.ni, c.nj)) << c.i << c.j << c.side;
            // The shared side is returned in the neighbour's own numbering, which is the opposite
            // side: leaving through side 1 (u-max) enters through side 3 (u-min).
            EXPECT_EQ(nside, (c.side + 2) % 4);
        }
    }
    ks_snode *nbr = nullptr;
    int nside = 0;
    // Side 4 is out of range and is answered like a missing neighbour, even though the bispan is
    // valid.
    EXPECT_EQ(ks_get_neighbor_snode(g, grid_node(g, 1, 1), 4, &nbr, &nside), 0);
    EXPECT_EQ(nside, -1);
    EXPECT_EQ(ks_get_neighbor_snode(nullptr, grid_node(g, 1, 1), 0, &nbr, &nside), 0);
}

TEST(BispanNeighbours, ClosedSeamAndRepeatedKnots)
{
    SurfacePtr s = closed_cylinder();
    const ks_surface *c = s.get();
    ks_snode *nbr = nullptr;
    int nside = -5;
    // Interior sides step over the doubled knots.
    ASSERT_EQ(ks_get_neighbor_snode(c, cyl_span(c, 1), 3, &nbr, &nside), 1);
    // From column 3 the search must pass column 2, whose u range [0.25, 0.25] is empty, and stop
    // at column 1.
    EXPECT_EQ(nbr, cyl_span(c, 0));
    EXPECT_EQ(nside, 1);
    ASSERT_EQ(ks_get_neighbor_snode(c, cyl_span(c, 1), 1, &nbr, &nside), 1);
    EXPECT_EQ(nbr, cyl_span(c, 2));
    EXPECT_EQ(nside, 3);
    // Across the seam.
    ASSERT_EQ(ks_get_neighbor_snode(c, cyl_span(c, 0), 3, &nbr, &nside), 1);
    // The seam joins the first and last bispans with nonzero width, again with opposite sides:
    // u-min of span 0 meets u-max of span 3.
    EXPECT_EQ(nbr, cyl_span(c, 3));
    EXPECT_EQ(nside, 1);
    ASSERT_EQ(ks_get_neighbor_snode(c, cyl_span(c, 3), 1, &nbr, &nside), 1);
    EXPECT_EQ(nbr, cyl_span(c, 0));
    EXPECT_EQ(nside, 3);
    // v is open.
    EXPECT_EQ(ks_get_neighbor_snode(c, cyl_span(c, 2), 0, &nbr, &nside), 0);
    EXPECT_EQ(nside, -1);
    EXPECT_EQ(ks_get_neighbor_snode(c, cyl_span(c, 2), 2, &nbr, &nside), 0);
    // The same surface left open has no neighbour across its u ends.
    s->formu = 0;
    // c points to the same surface as s, so the cleared flag takes effect here without fetching
    // the nodes again.
    EXPECT_EQ(ks_get_neighbor_snode(c, cyl_span(c, 0), 3, &nbr, &nside), 0);
    EXPECT_EQ(ks_get_neighbor_snode(c, cyl_span(c, 3), 1, &nbr, &nside), 0);
}

TEST(BispanNeighbours, PeriodicInUWrapsPastTheExtendedKnots)
{
    // Periodic quadratic ring: knots -1 .. 4, domain [0, 3], bispans at
    // grid columns 1, 2 and 3.
    SurfacePtr s = srftest::periodic_ring();
    const ks_surface *r = s.get();
    // The knots here are single, so successive bispans are one column apart, not two as on the
    // cylinder.
    auto span = [&](int k) { return srftest::rows(r)[0][1 + k]; };
    ks_snode *nbr = nullptr;
    int nside = -5;
    ASSERT_EQ(ks_get_neighbor_snode(r, span(0), 3, &nbr, &nside), 1);
    EXPECT_EQ(nbr, span(2));
    EXPECT_EQ(nside, 1);
    ASSERT_EQ(ks_get_neighbor_snode(r, span(2), 1, &nbr, &nside), 1);
    EXPECT_EQ(nbr, span(0));
    EXPECT_EQ(nside, 3);
    ASSERT_EQ(ks_get_neighbor_snode(r, span(1), 1, &nbr, &nside), 1);
    EXPECT_EQ(nbr, span(2));
    // Slot 0 of each array is the input: the bispan and the point on it. The call fills the
    // following slots with the equivalent bispans and returns the total, slot 0 included.
    ks_snode *nodes[4] = {span(0), nullptr, nullptr, nullptr};
    double us[4] = {0, 0, 0, 0}, vs[4] = {0.5, 0, 0, 0};
    ASSERT_EQ(ks_equiv_uv_nodes(r, nodes, us, vs), 2);
    EXPECT_EQ(nodes[1], span(2));
    // The point u = 0 is seen from span 2 at the end of the domain, 3, and not at the last
    // extended knot, 4.
    EXPECT_EQ(us[1], 3.0);
    EXPECT_EQ(vs[1], 0.5);
}

TEST(BispanNeighbours, ClosedInVWrapsAlongTheColumn)
{
    // The grid with its v direction declared closed: the first row's v-min
    // side faces the last row's v-max side.
    SurfacePtr s = grid();
    // The plane does not really close, as its edges at v = 0 and v = 2 lie apart. The wrap must
    // therefore follow the flag alone, not a comparison of positions.
    s->formv = 1;
    ks_snode *nbr = nullptr;
    int nside = -5;
    ASSERT_EQ(ks_get_neighbor_snode(s.get(), grid_node(s.get(), 2, 0), 0, &nbr, &nside), 1);
    EXPECT_EQ(nbr, grid_node(s.get(), 2, 1));
    // With only two rows, node (2, 1) is also the ordinary neighbour of (2, 0) across side 2. The
    // returned side tells the cases apart: 2 here for the seam, 0 for the ordinary step.
    EXPECT_EQ(nside, 2);
    ASSERT_EQ(ks_get_neighbor_snode(s.get(), grid_node(s.get(), 2, 1), 2, &nbr, &nside), 1);
    EXPECT_EQ(nbr, grid_node(s.get(), 2, 0));
    EXPECT_EQ(nside, 0);
}

// One result of ks_equiv_uv_nodes: a bispan and the point's parameters as that bispan sees them,
// which differ from the input across a seam.
struct Entry {
    ks_snode *node;
    double u, v;
};

// Wraps ks_equiv_uv_nodes, whose arrays are in-out, and returns the filled slots as a list. Four
// slots suffice because at most four bispans meet at a corner.
std::vector<Entry> equiv(const ks_surface *s, ks_snode *node, double u, double v)
{
    ks_snode *nodes[4] = {node, nullptr, nullptr, nullptr};
    double us[4] = {u, -1, -1, -1}, vs[4] = {v, -1, -1, -1};
    const int n = ks_equiv_uv_nodes(s, nodes, us, vs);
    std::vector<Entry> out;
    // The second bound keeps the reads inside the arrays if the returned count is too large; the
    // size check in expect_entries then only sees four entries.
    for (int k = 0; k < n && k < 4; ++k)
        out.push_back({nodes[k], us[k], vs[k]});
    return out;
}

void expect_entries(const std::vector<Entry> &got, const std::vector<Entry> &want)
{
    // The sizes must agree before the loop indexes got. A failed ASSERT leaves only this helper,
    // so the calling test goes on with its next case. Entries are compared by position, which
    // makes their order part of the check.
    ASSERT_EQ(got.size(), want.size());
    for (size_t k = 0; k < want.size(); ++k) {
        EXPECT_EQ(got[k].node, want[k].node) << k;
        EXPECT_EQ(got[k].u, want[k].u) << k;
        EXPECT_EQ(got[k].v, want[k].v) << k;
    }
}

TEST(EquivalentBispans, CornersSidesAndInteriorOfAnOpenGrid)
{
    SurfacePtr s = grid();
    const ks_surface *g = s.get();
    auto N = [&](int i, int j) { return grid_node(g, i, j); };
    // Interior corner (2, 1) seen from each of the four bispans around it.
    expect_entries(equiv(g, N(1, 0), 2, 1), {{N(1, 0), 2, 1}, {N(2, 0), 2, 1}, {N(1, 1), 2, 1},
                                             {N(2, 1), 2, 1}});
    // The order is fixed: the bispan itself, its neighbour in u, its neighbour in v, then the
    // diagonal one. From (2, 1) that gives (1, 1), (2, 0) and (1, 0).
    expect_entries(equiv(g, N(2, 1), 2, 1), {{N(2, 1), 2, 1}, {N(1, 1), 2, 1}, {N(2, 0), 2, 1},
                                             {N(1, 0), 2, 1}});
    expect_entries(equiv(g, N(1, 1), 2, 1), {{N(1, 1), 2, 1}, {N(2, 1), 2, 1}, {N(1, 0), 2, 1},
                                             {N(2, 0), 2, 1}});
    expect_entries(equiv(g, N(2, 0), 2, 1), {{N(2, 0), 2, 1}, {N(1, 0), 2, 1}, {N(2, 1), 2, 1},
                                             {N(1, 1), 2, 1}});
    // A corner on the open v-min boundary: two bispans.
    expect_entries(equiv(g, N(1, 0), 1, 0), {{N(1, 0), 1, 0}, {N(0, 0), 1, 0}});
    // Domain corners: one.
    expect_entries(equiv(g, N(0, 0), 0, 0), {{N(0, 0), 0, 0}});
    expect_entries(equiv(g, N(2, 1), 3, 2), {{N(2, 1), 3, 2}});
    // Inside a side, inside a bispan, on a boundary side.
    expect_entries(equiv(g, N(1, 1), 1.5, 1), {{N(1, 1), 1.5, 1}, {N(1, 0), 1.5, 1}});
    expect_entries(equiv(g, N(1, 1), 2, 1.25), {{N(1, 1), 2, 1.25}, {N(2, 1), 2, 1.25}});
    expect_entries(equiv(g, N(1, 1), 1.5, 1.5), {{N(1, 1), 1.5, 1.5}});
    // v = 2 is the open v-max boundary, so the point is on a side but has nothing across it, and
    // only the input entry comes back.
    expect_entries(equiv(g, N(1, 1), 1.5, 2), {{N(1, 1), 1.5, 2}});
}

TEST(EquivalentBispans, ClosedInUCarriesTheFarKnotValue)
{
    SurfacePtr s = closed_cylinder();
    const ks_surface *c = s.get();
    // The u-min boundary side: the second entry at the last u knot.
    expect_entries(equiv(c, cyl_span(c, 0), 0, 0.5), {{cyl_span(c, 0), 0, 0.5},
                                                      {cyl_span(c, 3), 1, 0.5}});
    // Going the other way, the last knot value 1 turns into the first, 0; v is carried over
    // unchanged.
    expect_entries(equiv(c, cyl_span(c, 3), 1, 0.5), {{cyl_span(c, 3), 1, 0.5},
                                                      {cyl_span(c, 0), 0, 0.5}});
    // A corner on the seam and the open v-min edge: two.
    expect_entries(equiv(c, cyl_span(c, 0), 0, 0), {{cyl_span(c, 0), 0, 0},
                                                    {cyl_span(c, 3), 1, 0}});
    // An interior side across doubled knots.
    expect_entries(equiv(c, cyl_span(c, 1), 0.5, 0.75), {{cyl_span(c, 1), 0.5, 0.75},
                                                         {cyl_span(c, 2), 0.5, 0.75}});
    // Open again: one.
    s->formu = 0;
    expect_entries(equiv(c, cyl_span(c, 0), 0, 0.5), {{cyl_span(c, 0), 0, 0.5}});
}

TEST(EquivalentBispans, ClosedInBothDirectionsGivesFourAtTheDomainCorner)
{
    SurfacePtr s = grid();
    s->formu = 1;
    s->formv = 1;
    const ks_surface *g = s.get();
    auto N = [&](int i, int j) { return grid_node(g, i, j); };
    // Each wrap replaces only its own parameter: the u neighbour sees (3, 0), the v neighbour (0,
    // 2), and the diagonal bispan, reached through both seams, (3, 2).
    expect_entries(equiv(g, N(0, 0), 0, 0), {{N(0, 0), 0, 0}, {N(2, 0), 3, 0}, {N(0, 1), 0, 2},
                                             {N(2, 1), 3, 2}});
}

TEST(BispanSides, BoundaryTestAndSideWalk)
{
    SurfacePtr s = grid();
    const ks_surface *g = s.get();
    // on[k] is the expected answer for side k. Bispan (0, 0), for example, touches the boundary
    // with v-min and u-min, sides 0 and 3.
    struct Case {
        int i, j;
        int on[4];
    } cases[] = {{0, 0, {1, 0, 0, 1}}, {1, 0, {1, 0, 0, 0}}, {2, 0, {1, 1, 0, 0}},
                 {2, 1, {0, 1, 1, 0}}, {1, 1, {0, 0, 1, 0}}, {0, 1, {0, 0, 1, 1}}};
    for (const Case &c : cases)
        for (int side = 0; side < 4; ++side)
            EXPECT_EQ(ks_q_bispan_side_on_bound(g, grid_node(g, c.i, c.j), side), c.on[side])
                << c.i << c.j << side;
    EXPECT_EQ(ks_q_bispan_side_on_bound(g, grid_node(g, 0, 0), 4), 0);

    // Walks go towards increasing u or v on all four sides, not round the boundary. Side 2
    // therefore starts at (0, 1), like side 0 at (0, 0), and ends at (2, 1).
    const std::vector<std::vector<std::pair<int, int>>> walks = {
        {{0, 0}, {1, 0}, {2, 0}}, {{2, 0}, {2, 1}}, {{0, 1}, {1, 1}, {2, 1}}, {{0, 0}, {0, 1}}};
    for (int side = 0; side < 4; ++side) {
        std::vector<ks_snode *> got;
        // The limit of 10 stops a walk that fails to end with null, for instance by wrapping
        // round; the size comparison below then reports it.
        for (ks_snode *n = ks_srf_side_first_node(g, side); n && got.size() < 10;
             n = ks_srf_side_next_node(g, n, side))
            got.push_back(n);
        ASSERT_EQ(got.size(), walks[side].size()) << side;
        for (size_t k = 0; k < got.size(); ++k)
            EXPECT_EQ(got[k], grid_node(g, walks[side][k].first, walks[side][k].second)) << side;
    }
    EXPECT_EQ(ks_srf_side_first_node(g, 4), nullptr);

    // The cylinder's sides, with doubled knots: u-max starts at its last span.
    SurfacePtr cy = closed_cylinder();
    EXPECT_EQ(ks_srf_side_first_node(cy.get(), 1), cyl_span(cy.get(), 3));
    // Being on the boundary depends on the domain, not on the form: this side has a neighbour
    // across the closed seam and still counts as a boundary side.
    EXPECT_EQ(ks_q_bispan_side_on_bound(cy.get(), cyl_span(cy.get(), 3), 1), 1);
    EXPECT_EQ(ks_q_bispan_side_on_bound(cy.get(), cyl_span(cy.get(), 2), 1), 0);
    // The surface is closed in u, yet the walk along v-min must stop after span 3 and not return
    // to span 0, so exactly four nodes are counted.
    int count = 0;
    for (ks_snode *n = ks_srf_side_first_node(cy.get(), 0); n && count < 10;
         n = ks_srf_side_next_node(cy.get(), n, 0))
        EXPECT_EQ(n, cyl_span(cy.get(), count++));
    EXPECT_EQ(count, 4);
}

// ------------------------------------------------------------ pair index

void free_index(ks_Hspsp *h)
{
    // Frees the two levels of records made by ks_xss_find_AB. The lists hanging from a pair
    // (xssd0, cnormd0, inact0) are not followed, so they must be empty. An empty index needs no
    // work.
    if (!h->spA0)
        return;
    ks_spA *a = h->spA0;
    // The records form a ring, in which the head's prev is the last record. Cutting that link
    // turns the ring into a list ending in null; a single record, linked to itself, is then
    // visited once.
    a->prev->next = nullptr;
    while (a) {
        // The successor has to be read before the record is freed.
        ks_spA *an = a->next;
        if (a->spAspB0) {
            ks_spAspB *p = a->spAspB0;
            p->prev->next = nullptr;
            while (p) {
                ks_spAspB *pn = p->next;
                // ks_dal_mem takes the address of a void pointer, so the typed pointer is copied
                // into one first. The size passed must be that of the record being freed.
                void *b = p;
                ks_dal_mem(&b, sizeof(ks_spAspB));
                p = pn;
            }
        }
        // The span-A record goes last, because its pairs are reached only through it.
        void *b = a;
        ks_dal_mem(&b, sizeof(ks_spA));
        a = an;
    }
    h->spA0 = nullptr;
}

bool key_less(const ks_snode *a, const ks_snode *b)
{
    // u and v are pointers into the knots, so the values are compared, not the addresses. u
    // decides first: (0, 1) comes before (1, 0). Equal starts are not less in either direction, so
    // a strictly ordered ring cannot hold the same start twice.
    return *a->u < *b->u || (*a->u == *b->u && *a->v < *b->v);
}

// Checks links, owners and strict order of both levels; returns the pairs
// as (nodeA, nodeB) in index order.
std::vector<std::pair<ks_snode *, ks_snode *>> index_pairs(ks_Hspsp *h)
{
    std::vector<std::pair<ks_snode *, ks_snode *>> out;
    if (!h->spA0)
        return out;
    ks_spA *a = h->spA0;
    do {
        EXPECT_EQ(a->owner, h);
        EXPECT_EQ(a->next->prev, a);
        // The link from the last record back to the head goes from the greatest key to the
        // smallest, so it is left out of the order check.
        if (a->next != h->spA0) {
            EXPECT_TRUE(key_less(a->nodeA, a->next->nodeA));
        }
        ks_spAspB *p = a->spAspB0;
        // A span-A record must never stand without a pair. ASSERT cannot be used in a function
        // that returns a value, hence the separate test of p before the inner walk.
        EXPECT_NE(p, nullptr);
        if (p) {
            do {
                EXPECT_EQ(p->owner, a);
                EXPECT_EQ(p->next->prev, p);
                if (p->next != a->spAspB0) {
                    EXPECT_TRUE(key_less(p->nodeB, p->next->nodeB));
                }
                // No later stage has run, so a new pair must start with all three of its lists
                // empty.
                EXPECT_EQ(p->xssd0, nullptr);
                EXPECT_EQ(p->cnormd0, nullptr);
                EXPECT_EQ(p->inact0, nullptr);
                out.emplace_back(a->nodeA, p->nodeB);
                p = p->next;
            } while (p != a->spAspB0);
        }
        a = a->next;
    } while (a != h->spA0);
    return out;
}

TEST_F(BalancedMemoryTest, PairIndexFindsOnceAndStaysOrdered)
{
    SurfacePtr sa = grid(), sb = closed_cylinder();
    ks_Hspsp h{};
    h.srfA = sa.get();
    h.srfB = sb.get();
    auto A = [&](int i, int j) { return grid_node(sa.get(), i, j); };
    auto B = [&](int k) { return cyl_span(sb.get(), k); };
    // Requests in a scrambled order, including the new heads of both levels.
    const std::vector<std::pair<ks_snode *, ks_snode *>> requests = {
        {A(1, 1), B(2)}, {A(2, 0), B(1)}, {A(0, 1), B(3)}, {A(1, 1), B(0)}, {A(0, 0), B(2)},
        {A(1, 1), B(3)}, {A(1, 0), B(0)}, {A(1, 1), B(1)}, {A(0, 1), B(0)}};
    std::vector<ks_spAspB *> made;
    // A(1, 1) comes first, so A(0, 1) and later A(0, 0) must each replace h.spA0. Likewise B(0)
    // must replace B(2) as the first pair under A(1, 1).
    for (const auto &r : requests) {
        ks_spAspB *p = nullptr;
        ASSERT_EQ(ks_xss_find_AB(&h, r.first, r.second, &p), 1);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->nodeB, r.second);
        EXPECT_EQ(p->owner->nodeA, r.first);
        made.push_back(p);
    }
    // Asked again, in another order: the same records, nothing added.
    const long before = mem.allocations();
    // The test compares k before decrementing it, so the unsigned index runs from 8 down to 0 and
    // the loop ends without using a wrapped value.
    for (size_t k = requests.size(); k-- > 0;) {
        ks_spAspB *p = nullptr;
        ASSERT_EQ(ks_xss_find_AB(&h, requests[k].first, requests[k].second, &p), 1);
        // Comparing addresses shows that the stored record itself is returned, not an equal copy.
        EXPECT_EQ(p, made[k]);
    }
    EXPECT_EQ(mem.allocations(), before);
    // The index lists every pair once, ordered by A's node (u, then v) and
    // within it by B's node.
    const std::vector<std::pair<ks_snode *, ks_snode *>> want = {
        {A(0, 0), B(2)}, {A(0, 1), B(0)}, {A(0, 1), B(3)}, {A(1, 0), B(0)}, {A(1, 1), B(0)},
        {A(1, 1), B(1)}, {A(1, 1), B(2)}, {A(1, 1), B(3)}, {A(2, 0), B(1)}};
    EXPECT_EQ(index_pairs(&h), want);
    free_index(&h);
}

TEST(PairIndex, BadArgumentsFindNothing)
{
    SurfacePtr sa = grid();
    ks_Hspsp h{};
    // A pointer that is not null shows that the call without a header still clears the output.
    ks_spAspB *p = reinterpret_cast<ks_spAspB *>(1);
    EXPECT_EQ(ks_xss_find_AB(nullptr, grid_node(sa.get(), 0, 0), grid_node(sa.get(), 0, 0), &p), 0);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(ks_xss_find_AB(&h, nullptr, grid_node(sa.get(), 0, 0), &p), 0);
    EXPECT_EQ(ks_xss_find_AB(&h, grid_node(sa.get(), 0, 0), nullptr, &p), 0);
    // A refused request must not leave a span-A record behind, so there is nothing to free here.
    EXPECT_EQ(h.spA0, nullptr);
}

TEST(PairIndex, RefusedAllocationsLeaveTheIndexAsItWas)
{
    SurfacePtr sa = grid(), sb = closed_cylinder();
    auto A = [&](int i, int j) { return grid_node(sa.get(), i, j); };
    auto B = [&](int k) { return cyl_span(sb.get(), k); };
    // A new span-A record with its pair (two allocations), and a new pair of
    // a span-A record that exists (one).
    const std::pair<ks_snode *, ks_snode *> fresh[] = {{A(0, 1), B(1)}, {A(1, 1), B(0)},
                                                       {A(2, 1), B(3)}};
    // The three requests cover different places: a new head of the span-A ring, a new head of an
    // existing pair ring, and a new last span-A record.
    for (const auto &r : fresh) {
        // The loop has no upper bound and ends in the first round where no allocation is refused.
        // A request with two allocations fails for k = 0 and 1 and passes at k = 2; one with a
        // single allocation passes at k = 1.
        for (long k = 0;; ++k) {
            KsCountingMemory mem;
            ks_Hspsp h{};
            ks_spAspB *p = nullptr;
            // Every round builds the same two-pair index again under its own memory counter, so a
            // failed round cannot affect the next.
            ASSERT_EQ(ks_xss_find_AB(&h, A(1, 1), B(2), &p), 1);
            ASSERT_EQ(ks_xss_find_AB(&h, A(1, 1), B(3), &p), 1);
            const auto index = index_pairs(&h);
            const size_t live = mem.live();
            // Set only after the index is built, so that k counts the allocations of the request
            // under test, from 0.
            mem.fail_once(k);
            const int got = ks_xss_find_AB(&h, r.first, r.second, &p);
            if (mem.refusals() == 0) {
                EXPECT_EQ(got, 1);
                EXPECT_EQ(index_pairs(&h).size(), index.size() + 1);
                free_index(&h);
                EXPECT_EQ(mem.live(), 0u);
                break;
            }
            EXPECT_EQ(got, 0) << k;
            // p still held the B(3) pair from the set-up, so null here means that the failing call
            // cleared it.
            EXPECT_EQ(p, nullptr) << k;
            // At k = 1 with a new span-A record, the first allocation has succeeded and must be
            // given back, or the live count would be one higher than before.
            EXPECT_EQ(mem.live(), live) << k;
            // The walk also checks links and owners again, so a half-inserted record would show
            // even if the list of pairs looked right.
            EXPECT_EQ(index_pairs(&h), index) << k;
            free_index(&h);
            EXPECT_EQ(mem.live(), 0u);
        }
    }
}

} // namespace
