// Making several curves compatible is all or nothing: when any step fails
// (memory refused, or splines that cannot be paired) every curve and every
// spline record stays bit for bit as it was; when all succeed the caller's
// spline records stay in their curves.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "curve/editing/curve_edit.h"
#include "eval/knot_insertion.h"
#include "ks_test.h"
#include "object/model/attributes.h"
#include "object/curve/curve_predicates.h"
#include "object/curve/curve_record.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/point/box.h"
#include "object/spline/spline_record.h"
#include "spline_fixtures.h"

namespace {

// Everything a curve holds, down to the bits of its values and the
// addresses of its records, nodes and arrays.
class Image {
public:
    explicit Image(const ks_curve *c)
    {
        add(c->dim);
        add(c->nbs);
        add(c->form);
        add(c->bs0);
        add(c->bs);
        box(c->box, c->dim);
        const ks_spline *s = c->bs0;
        for (int i = 0; i < c->nbs && s; ++i, s = s->next)
            spline(s);
    }
    bool operator==(const Image &o) const { return bytes_ == o.bytes_; }

private:
    template <class T> void add(const T &v)
    {
        const auto *p = reinterpret_cast<const unsigned char *>(&v);
        bytes_.insert(bytes_.end(), p, p + sizeof(T));
    }
    void box(const ks_mmbox *b, int dim)
    {
        add(b);
        if (!b)
            return;
        add(b->min);
        add(b->max);
        for (int i = 0; i < dim && b->min && b->max; ++i) {
            add(b->min[i]);
            add(b->max[i]);
        }
    }
    void spline(const ks_spline *s)
    {
        add(s);
        add(s->id);
        add(s->next);
        add(s->prev);
        add(s->ctype);
        add(s->dim);
        add(s->m);
        add(s->n);
        add(s->rat);
        add(s->form);
        add(s->node0);
        add(s->noden);
        add(s->node);
        add(s->sub);
        box(s->box, s->dim);
        const ks_cnode *c = s->node0;
        while (c && c->prev)
            c = c->prev;
        const int dimh = KS_BS_DIMH(s);
        for (; c; c = c->next) {
            add(c);
            add(c->t);
            if (c->t)
                add(*c->t);
            add(c->Pw);
            for (int k = 0; c->Pw && k < dimh; ++k)
                add(c->Pw[k]);
        }
    }
    std::vector<unsigned char> bytes_;
};

std::vector<Image> images(ks_curve *const *curves, int count)
{
    std::vector<Image> out;
    for (int i = 0; i < count; ++i)
        out.emplace_back(curves[i]);
    return out;
}

// Pieces over [a, b]: a line along x, a cubic bulging in y, a rational
// quadratic arc.
ks_spline *line(double a, double b) { return clamped_spline(1, {a, b}, {{a, 0}, {b, 0}}); }
ks_spline *cubic(double a, double b)
{
    return clamped_spline(3, {a, b}, {{a, 0}, {a + (b - a) / 3, 1}, {a + 2 * (b - a) / 3, 1}, {b, 0}});
}
ks_spline *arc(double a, double b)
{
    return make_spline(2, 2, {a, a, b, b}, {{a, 0, 1}, {a, 1, 0.7}, {b, 1, 1}}, 1);
}

ks_curve *curve(std::initializer_list<ks_spline *> pieces)
{
    ks_curve *c = ks_bld_crv(2);
    for (ks_spline *s : pieces)
        ks_crv_app_bs(c, s);
    return c;
}

// Three curves that need every step: new breaks, a domain mapped onto
// [0, 1], raised degrees, knots inserted, rational forms matched.  Every
// form and box is worked out before, so that what the steps read on the
// way is no change.
struct Three {
    ks_curve *c[3];
    Three()
    {
        c[0] = curve({line(0, 1), cubic(1, 2)});
        c[1] = curve({cubic(0, 0.5), line(0.5, 2)});
        c[2] = curve({arc(0, 4)});
        for (ks_curve *x : c) {
            ks_get_form_crv(x);
            ks_box(reinterpret_cast<ks_ob *>(x));
            ks_spline *s = x->bs0;
            for (int i = 0; i < x->nbs; ++i, s = s->next) {
                ks_get_form_bs(s);
                ks_box(reinterpret_cast<ks_ob *>(s));
            }
        }
    }
    ~Three()
    {
        for (ks_curve *&x : c)
            ks_db_crv(&x);
    }
};

void expect_compatible(ks_curve *const *curves, int count)
{
    for (int i = 0; i < count; ++i) {
        EXPECT_EQ(ks_check(reinterpret_cast<ks_ob *>(curves[i])), 0) << i;
        ASSERT_EQ(curves[i]->nbs, curves[0]->nbs) << i;
        const ks_spline *a = curves[0]->bs0, *b = curves[i]->bs0;
        for (int k = 0; k < curves[0]->nbs; ++k, a = a->next, b = b->next)
            EXPECT_EQ(ks_q_bs2_compat(const_cast<ks_spline *>(a), const_cast<ks_spline *>(b)), 1)
                << i << " " << k;
    }
}

// The shape data of a curve's splines, without addresses: what a run gives.
std::vector<double> content(const ks_curve *c)
{
    std::vector<double> out{double(c->nbs)};
    const ks_spline *s = c->bs0;
    for (int i = 0; i < c->nbs; ++i, s = s->next) {
        out.insert(out.end(), {double(s->m), double(s->n), double(s->rat)});
        for (double t : spline_knots(s))
            out.push_back(t);
        for (const auto &P : control_points(s))
            out.insert(out.end(), P.begin(), P.end());
    }
    return out;
}

// Every spline of the ring from bs0 once, and back at bs0 after nbs steps.
void expect_ring(const ks_curve *c)
{
    const ks_spline *s = c->bs0;
    for (int i = 0; i < c->nbs; ++i, s = s->next) {
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->next->prev, s);
    }
    EXPECT_EQ(s, c->bs0);
}

TEST(CurveCompatRollback, RefusedAllocationsLeaveEveryCurveAsItWas)
{
    for (int which = 0; which < 2; ++which)
        for (long k = 0;; ++k) {
            Three t;
            const std::vector<Image> before = images(t.c, 3);
            long refused = 0;
            int r = 0;
            {
                KsCountingMemory mem;
                mem.fail_once(k);
                r = which == 0 ? ks_crv_compat(3, t.c) : ks_crv_compat_nbs(3, t.c);
                refused = mem.refusals();
                if (r != 0) {
                    EXPECT_EQ(mem.live(), 0u) << which << " " << k;
                }
            }
            if (r != 0) {
                EXPECT_TRUE(refused) << which << " " << k;
                EXPECT_TRUE(images(t.c, 3) == before) << which << " refusal " << k;
            } else {
                // A refusal absorbed on the way (a cache not made): the
                // curves must come out as from a run without one.
                Three ref;
                ASSERT_EQ(which == 0 ? ks_crv_compat(3, ref.c) : ks_crv_compat_nbs(3, ref.c), 0);
                for (int i = 0; i < 3; ++i) {
                    EXPECT_EQ(content(t.c[i]), content(ref.c[i])) << which << " " << k;
                    expect_ring(t.c[i]);
                }
                if (which == 1) {
                    for (ks_curve *x : t.c)
                        EXPECT_EQ(x->nbs, 3) << k;
                }
            }
            if (!refused)
                break;
        }
}

TEST(CurveCompatRollback, PairThatCannotBeMadeCompatibleChangesNothing)
{
    // The second splines are paired after the first ones have been made
    // compatible, and the last curve's second spline after the middle
    // curve's: the first curve's second spline, with a coordinate that is
    // not a number, fails last.
    ks_curve *c[3] = {curve({line(0, 1), cubic(1, 2)}), curve({cubic(0, 1), line(1, 2)}),
                      curve({line(0, 1), cubic(1, 2)})};
    c[0]->bs0->next->node0->next->Pw[1] = std::numeric_limits<double>::quiet_NaN();
    // A different knot inside the second pieces of the others: they must
    // change before the first curve's pair is tried.
    ks_bs_add_knot(1.5, 1, c[1]->bs0->next, 0.0);
    const std::vector<Image> before = images(c, 3);
    EXPECT_EQ(ks_crv_compat(3, c), 1);
    EXPECT_TRUE(images(c, 3) == before);
    for (ks_curve *&x : c)
        ks_db_crv(&x);
}

TEST(CurveCompatRollback, TwoCurvesComeOutCompatible)
{
    ks_curve *c[2] = {curve({line(0, 1), cubic(1, 2), arc(2, 3)}), curve({cubic(0, 0.5), line(0.5, 3)})};
    ASSERT_EQ(ks_crv_compat(2, c), 0);
    expect_compatible(c, 2);
    EXPECT_EQ(c[0]->nbs, 4);
    for (ks_curve *&x : c)
        ks_db_crv(&x);
}

TEST(CurveCompatRollback, SuccessKeepsTheCallersSplineRecords)
{
    Three t;
    std::vector<std::vector<ks_spline *>> records;
    for (ks_curve *x : t.c) {
        records.emplace_back();
        ks_spline *s = x->bs0;
        for (int i = 0; i < x->nbs; ++i, s = s->next)
            records.back().push_back(s);
    }
    ASSERT_EQ(ks_crv_compat(3, t.c), 0);
    for (int i = 0; i < 3; ++i) {
        expect_ring(t.c[i]);
        std::vector<ks_spline *> now;
        ks_spline *s = t.c[i]->bs0;
        for (int k = 0; k < t.c[i]->nbs; ++k, s = s->next)
            now.push_back(s);
        for (ks_spline *r : records[static_cast<size_t>(i)]) {
            int hits = 0;
            for (ks_spline *x : now)
                hits += x == r;
            EXPECT_EQ(hits, 1) << i;
        }
    }
}

TEST(CurveCompatRollback, OneCurveGivenTwice)
{
    KsCountingMemory mem;
    ks_curve *a = curve({line(0, 1), cubic(1, 2)});
    ks_curve *b = curve({cubic(0, 0.5), line(0.5, 2)});
    ks_curve *list[] = {a, b, a};
    EXPECT_EQ(ks_crv_compat(3, list), 0);
    expect_ring(a);
    expect_ring(b);
    EXPECT_EQ(a->nbs, b->nbs);
    ks_db_crv(&a);
    ks_db_crv(&b);
    EXPECT_EQ(mem.live(), 0u);
}

} // namespace
