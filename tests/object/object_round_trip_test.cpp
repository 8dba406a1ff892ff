// Every kind of object the kernel builds goes through the object file and
// comes back equal: splines of each storage (rat 0, 1, -1), open, closed and
// periodic; curves; surfaces rational in one or both directions, periodic,
// with poles; points, point lists and grids, with and without boxes.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "curve/editing/curve_edit.h"
#include "ks_test.h"
#include "memory_stream.h"
#include "object/point/box.h"
#include "object/model/class_registry.h"
#include "object/curve/curve_record.h"
#include "object/model/generic.h"
#include "core/hooks.h"
#include "object/file/object_file.h"
#include "object/point/point.h"
#include "object/point/point_grid.h"
#include "object/point/point_list.h"
#include "object/spline/spline_record.h"
#include "object/surface/surface_record.h"
#include "spline_fixtures.h"
#include "surface_fixtures.h"

namespace {

using Points = std::vector<std::vector<double>>;

// ------------------------------------------------------------------ splines

// A rational quadratic quarter circle of radius 2 in the storage rat names.
ks_spline *quarter_circle(int rat)
{
    // The middle weight is cos 45 degrees, which makes the quadratic an exact arc. At parameter
    // 0.5 the x coordinate is (0.5 + w) / (0.5 + 0.5 w) = 1.414, and so is y, which gives radius
    // 2.
    const double w = std::sqrt(0.5);
    Points pts = {{2, 0, 1}, {2, 2, w}, {0, 2, 1}};
    // Storage -1 holds coordinates already multiplied by the weight, so the middle point (2, 2,
    // 0.707) becomes (1.414, 1.414, 0.707). The end points have weight 1 and stay as they are.
    if (rat == -1)
        for (auto &p : pts)
            p = {p[0] * p[2], p[1] * p[2], p[2]};
    // Without weights there is no third entry to store. The same points then give a parabola
    // through (1.5, 1.5), not a circle.
    if (rat == 0)
        for (auto &p : pts)
            p.pop_back();
    return make_spline(2, 2, {0, 0, 1, 1}, pts, rat);
}

ks_spline *open_cubic()
{
    // Knot vectors here omit the outermost knot at each end: 7 points of degree 3 take 7 + 3 - 1 =
    // 9 knots. The doubled knot 2 puts a multiple inner knot into the record as well.
    return make_spline(
        3, 3, {0, 0, 0, 1, 2, 2, 3, 3, 3},
        {{0, 0, 0}, {1, 2, 0}, {2, 3, 1}, {3, 3, 1}, {4, 1, 0}, {5, 0, 2}, {6, 1, 1}});
}

// A uniform periodic cubic: the first three control points repeated.
ks_spline *periodic_cubic()
{
    // The domain runs from the third knot, 0, to the third from last, 4. The knots outside it
    // continue the unit spacing, which periodicity needs.
    return make_spline(2, 3, {-2, -1, 0, 1, 2, 3, 4, 5, 6},
                       {{0, 0}, {2, 0}, {2, 2}, {0, 2}, {0, 0}, {2, 0}, {2, 2}});
}

// A clamped cubic whose ends meet: closed, not periodic.
ks_spline *closed_cubic()
{
    // The curve leaves the origin along (3, 3) and returns along (3, -3), so the ends meet at a
    // corner.
    return make_spline(2, 3, {0, 0, 0, 1, 1, 1}, {{0, 0}, {3, 3}, {-3, 3}, {0, 0}});
}

ks_spline *line(const std::vector<double> &P, const std::vector<double> &Q, double a, double b)
{
    // P lies at a and Q at b. Pieces chained into one curve use adjoining intervals, such as 0 to
    // 1 and then 1 to 2.
    return clamped_spline(1, {a, b}, {P, Q});
}

// ------------------------------------------------------------------- curves

ks_curve *curve_of(int dim, const std::vector<ks_spline *> &pieces)
{
    ks_curve *c = ks_bld_crv(dim);
    // Pieces go in by list order, so each should start where the one before it ends. The callers
    // keep no pointer to them, which leaves the curve as the only handle.
    for (ks_spline *s : pieces)
        ks_crv_app_bs(c, s);
    return c;
}

// ----------------------------------------------------------------- surfaces

// Points of a cols x rows net over a gently curved height field, dimh
// doubles each; weights vary when rational and are multiplied in for -1.
std::vector<double> net(int cols, int rows, int rat)
{
    // Points are laid out with i running fastest, 3 doubles each or 4 when rational: a 5 x 4 net
    // holds 60 or 80.
    std::vector<double> out;
    for (int j = 0; j < rows; ++j)
        for (int i = 0; i < cols; ++i) {
            // Weights cycle through 1, 1.25 and 1.5, so none is zero. For i = 2, j = 1 the
            // remainder is 4 % 3 = 1 and the weight 1.25.
            const double w = rat ? 1.0 + 0.25 * ((i + 2 * j) % 3) : 1.0;
            const double s = rat == -1 ? w : 1.0;
            const double x = i, y = 0.8 * j + 0.1 * i, z = 0.3 * std::sin(i + 0.5 * j);
            out.insert(out.end(), {x * s, y * s, z * s});
            if (rat)
                out.push_back(w);
        }
    return out;
}

// A bicubic by biquadratic surface over [0, 2] x [0, 1] with the given
// rational flags (each direction's flag kept as given).
ks_surface *patchwork(int ratu, int ratv)
{
    // The net has a single storage although each direction has its own flag, so -1 in either
    // direction wins, then 1. Flags (0, -1) give -1 and (1, 0) give 1.
    const int rat = ratu == -1 || ratv == -1 ? -1 : (ratu || ratv ? 1 : 0);
    return srftest::make_surface(3, 3, 2, {0, 0, 0, 1, 2, 2, 2}, {0, 0, 0.5, 1, 1},
                                 net(5, 4, rat), ratu, ratv);
}

// ----------------------------------------------------- points, lists, grids

ks_point *point(std::vector<double> xs)
{
    // With no coordinates the array stays null and the loop below does not run. Otherwise it is
    // allocated through the kernel and handed to the point, not freed here.
    double *a = xs.empty() ? nullptr : ks_al_dbl(static_cast<int>(xs.size()));
    for (size_t i = 0; i < xs.size(); ++i)
        a[i] = xs[i];
    return ks_bld_pt(static_cast<int>(xs.size()), a);
}

ks_cp_list *point_list(int dim, const Points &pts)
{
    ks_cp_list *l = ks_bld_cpl(nullptr, nullptr, 0, dim);
    for (const auto &P : pts)
        ks_cpl_app_pt(l, P.data(), dim);
    return l;
}

ks_sp_array *grid(int nu, int nv, int dim)
{
    ks_sp_array *g = ks_bld_sp_ary(nu, nv, dim);
    ks_spoint *row = g->sp1;
    // The step to the next row follows vnext from the row's first point, which is why the inner
    // walk uses its own pointer c.
    for (int j = 0; j < nv; ++j, row = row->vnext) {
        ks_spoint *c = row;
        for (int i = 0; i < nu; ++i, c = c->unext)
            for (int k = 0; k < dim; ++k)
                c->P[k] = std::cos(i + 2.0 * j + k);
    }
    return g;
}

template <class T> ks_ob *boxed(T *ob)
{
    // Called for its effect on the object: the box has to be there before writing if the record is
    // to carry it.
    ks_box(ob);
    return ob;
}

// ------------------------------------------------------------------- table

struct Case {
    const char *what;
    // Builds a new object on every call, and the caller must delete it. The table itself therefore
    // holds no kernel memory.
    std::function<ks_ob *()> make;
    bool checkable = true; // the object passes its class's validity rules
};

std::vector<Case> cases()
{
    return {
        {"open cubic spline, not rational, with a box", [] { return boxed(open_cubic()); }},
        {"quadratic spline, rat 0", [] { return quarter_circle(0); }},
        {"quarter circle, rat 1", [] { return quarter_circle(1); }},
        {"quarter circle, rat -1", [] { return boxed(quarter_circle(-1)); }},
        {"periodic cubic", [] { return periodic_cubic(); }},
        {"closed clamped cubic", [] { return closed_cubic(); }},
        {"closed polygon", [] {
             return make_spline(2, 1, {0, 1, 2, 3}, {{0, 0}, {1, 0}, {1, 1}, {0, 0}});
         }},
        {"open curve of two splines",
         [] {
             return curve_of(3, {line({0, 0, 0}, {1, 0, 0}, 0, 1),
                                 line({1, 0, 0}, {1, 1, 0}, 1, 2)});
         }},
        {"closed triangle with a box",
         [] {
             return boxed(curve_of(2, {line({0, 0}, {1, 0}, 0, 1), line({1, 0}, {0, 1}, 1, 2),
                                       line({0, 1}, {0, 0}, 2, 3)}));
         }},
        {"curve of one rational spline", [] { return curve_of(2, {quarter_circle(-1)}); }},
        {"surface, not rational, with a box", [] { return boxed(patchwork(0, 0)); }},
        {"surface rational in u only (1)", [] { return patchwork(1, 0); }},
        {"surface rational in v only (-1)", [] { return patchwork(0, -1); }},
        {"surface rational both ways (1)", [] { return patchwork(1, 1); }},
        {"surface rational both ways (-1), with a box", [] { return boxed(patchwork(-1, -1)); }},
        {"cylinder, rational circles in u", [] { return srftest::cylinder().release(); }},
        {"ring periodic in u", [] { return srftest::periodic_ring().release(); }},
        {"surface with a pole and a type",
         [] {
             // Both fields are set by hand on an ordinary patchwork, not derived from its shape.
             // The round trip only has to carry them.
             ks_surface *s = patchwork(0, 0);
             s->poleu = 1;
             s->stype = KS_SRF_GEN_QUAD;
             return s;
         }},
        {"point", [] { return point({1.5, -2, 1e300}); }},
        {"point with a box", [] { return boxed(point({3, 4})); }},
        {"point of no coordinates", [] { return point({}); }},
        {"point list with a box", [] { return boxed(point_list(2, {{0, 1}, {2, 3}, {-4, 5}})); }},
        {"empty point list", [] { return point_list(3, {}); }},
        {"grid", [] { return grid(3, 2, 3); }},
        {"grid with a box", [] { return boxed(grid(1, 4, 2)); }},
    };
}

struct ObjectRoundTrip : BalancedMemoryTest {};

TEST_F(ObjectRoundTrip, EveryObjectReadsBackEqual)
{
    for (const Case &c : cases()) {
        ks_ob *a = c.make();
        // A null object ends the test here, because the steps below all work on it.
        ASSERT_NE(a, nullptr) << c.what;
        if (c.checkable) {
            EXPECT_EQ(ks_check(a), 0) << c.what << ": before writing";
        }

        // A new stream for each case keeps its bytes to exactly one record, which the size and
        // byte comparisons below rely on.
        MemoryStream file;
        ASSERT_EQ(ks_write(a, file.stream()), 0) << c.what;
        ASSERT_FALSE(file.bytes().empty()) << c.what;
        ks_databuffer *buf = ks_write_buffer(a);
        ASSERT_NE(buf, nullptr) << c.what;
        EXPECT_EQ(std::vector<unsigned char>(buf->data, buf->data + buf->length), file.bytes())
            << c.what << ": a memory buffer holds the same record";
        if (c.checkable) {
            EXPECT_EQ(ks_check(a), 0) << c.what << ": after writing stored its forms";
        }
        // No rewind is needed: the stream reads from its first byte even though the record was
        // just written to it.
        ks_ob *b = ks_read(file.stream());
        ASSERT_NE(b, nullptr) << c.what;
        // Bytes left over here would be taken for the start of the next record in a file that
        // holds several.
        EXPECT_EQ(file.position(), file.bytes().size()) << c.what << ": the record is read whole";
        EXPECT_EQ(ks_id_object(b), ks_id_object(a)) << c.what;
        // Before anything computes a box or a form on it, the copy writes the
        // very same bytes.
        MemoryStream again;
        ASSERT_EQ(ks_write(b, again.stream()), 0) << c.what;
        EXPECT_EQ(again.bytes(), file.bytes()) << c.what;
        EXPECT_EQ(ks_compare(a, b), 0) << c.what;
        if (c.checkable) {
            EXPECT_EQ(ks_check(b), 0) << c.what << ": read back";
        }
        // The buffer is read independently of b, so a fault in one reading path cannot hide behind
        // the other.
        ks_ob *from_buffer = ks_read_buffer(buf);
        ASSERT_NE(from_buffer, nullptr) << c.what;
        EXPECT_EQ(ks_compare(a, from_buffer), 0) << c.what;

        ks_delete(&from_buffer);
        ks_db_databuffer(&buf);
        ks_delete(&b);
        ks_delete(&a);
    }
}

// Records written one after another are read back in turn.
TEST_F(ObjectRoundTrip, ConsecutiveRecordsReadInTurn)
{
    // The originals stay alive until everything is read, in file order, so that each can be
    // compared with its copy.
    std::vector<ks_ob *> written;
    MemoryStream file;
    for (const Case &c : cases()) {
        ks_ob *a = c.make();
        ASSERT_EQ(ks_write(a, file.stream()), 0) << c.what;
        written.push_back(a);
    }
    // A record that read too few or too many bytes would show up in the next one, which would fail
    // to load or compare unequal.
    for (ks_ob *a : written) {
        ks_ob *b = ks_read(file.stream());
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(ks_compare(a, b), 0);
        ks_delete(&b);
    }
    EXPECT_EQ(ks_read(file.stream()), nullptr) << "end of the file";
    // ks_delete gets the address of the loop's copy, so the vector keeps stale pointers and must
    // not be used after this.
    for (ks_ob *a : written)
        ks_delete(&a);
}

} // namespace
