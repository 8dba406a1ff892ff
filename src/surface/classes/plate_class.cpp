// Class KS_PLATE: queries, boundary curves, the class record and the
// object-level and geometric operations.  The printout and the file body are
// in plate_file.cpp.
#include "surface/classes/plate_class.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "curve/conics/circular_arcs.h"
#include "curve/editing/curve_edit.h"
#include "curve/conics/lines_circles.h"
#include "curve/forms/spline_reparam.h"
#include "curve/conics/point_sets.h"
#include "numerics/vector.h"
#include "object/model/finite_internal.h"
#include "core/hooks.h"
#include "core/tolerance.h"
#include "core/tolerance_predicates.h"
#include "object/model/check_rules_internal.h"
#include "object/model/class_registration_internal.h"
#include "object/model/generic.h"
#include "object/spline/spline_record.h"
#include "surface/classes/plate_internal.h"

namespace ks {

// Number of uv points the kinds call for: a line (1) adds its start point, an arc (2) its start
// and middle points. A closed component ends on its first point, so {1, 2, 1} needs 4. A last kind
// of 0 marks an open component, whose final end point is counted extra: {1, 2, 0} needs 3 + 1 = 4.
int64_t plate_point_count(const ks_plate_boundary *c)
{
    if (!c || c->n <= 0 || !c->kinds)
        return 0;
    int64_t sum = 0;
    for (int k = 0; k < c->n; ++k)
        sum += c->kinds[k];
    if (c->kinds[c->n - 1] == 0)
        ++sum;
    return sum;
}

// Releases the components from last to first, then the pointer array. Null entries are passed over
// by ks_db_plate_boundary. count must be the number of entries allocated, because the array's size
// is computed from it.
void free_plate_boundary_array(ks_plate_boundary ***array, int64_t count)
{
    if (!*array)
        return;
    for (int64_t i = count; i-- > 0;)
        ks_db_plate_boundary(&(*array)[i]);
    void *p = *array;
    ks_dal_mem(&p, static_cast<size_t>(count) * sizeof(ks_plate_boundary *));
    *array = nullptr;
}

} // namespace ks

namespace {

using ks::as_plate;

// Indexed by the rule numbers that plate_check_rules passes to fail(); a new rule needs its text
// at the same index and a new total in entry 0.
const char *const check_msgs[] = {
    "0: 7 (number of valid KS_PLATE ks_check() messages)",
    "1: The KS_PLATE object class record is corrupt.",
    "2: (->P10 - ->P00) and (->P01 - ->P00) are not orthoganal",
    "3: ->thickness <= 0.0",
    "4: ->boundary_count <= 0",
    "5: ->boundary[] array has a NULL boundary",
    "6: ->boundary[] array has a bad boundary component",
    "7: ->nurbs_representation is bad",
};

// Indexed by the answers of plate_compare, which does not test in this order: P10 (3) is looked at
// before P01 (2).
const char *const compare_msgs[] = {
    "0: 8 (number of valid KS_PLATE ks_compare() messages)",
    "1: Different P00",
    "2: Different P01",
    "3: Different P10",
    "4: Different thickness",
    "5: Different boundary_count",
    "6: Unable to compare boundaries",
    "7: Different boundary components",
    "8: Different shift",
};

const ks_class_messages messages = {check_msgs, compare_msgs};

// Filled by ks__register_PLATE_ID, which also hands out its address, so it has to be static.
ks_class_record g_record;

void sub3(const double *a, const double *b, double *out)
{
    for (int k = 0; k < 3; ++k)
        out[k] = a[k] - b[k];
}

double dot3(const double *a, const double *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// The frame points moved back by +shift N, as they are with no shift;
// false when the shift is non-zero and the normal cannot be formed.
bool unshifted_frame(const KS_PLATE *p, double P[3][3])
{
    // The order P00, P10, P01 is shared with set_frame; the two must change together.
    std::memcpy(P[0], p->P00, sizeof p->P00);
    std::memcpy(P[1], p->P10, sizeof p->P10);
    std::memcpy(P[2], p->P01, sizeof p->P01);
    if (p->shift == 0.0)
        return true;
    double N[3];
    if (ks_get_plate_normal(p, N) != 0)
        return false;
    // ks_shift_plate moves the points by -x N and adds x to shift, so adding shift N undoes the
    // sum of all moves. Moving all three points alike leaves their normal unchanged, so the N of
    // the stored points can be used.
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 3; ++k)
            P[i][k] += p->shift * N[k];
    return true;
}

void set_frame(KS_PLATE *p, double P[3][3])
{
    std::memcpy(p->P00, P[0], sizeof p->P00);
    std::memcpy(p->P10, P[1], sizeof p->P10);
    std::memcpy(p->P01, P[2], sizeof p->P01);
    p->shift = 0.0;
}

// Moves each unshifted frame point by f (in place) and stores the frame
// with no shift; false, the plate untouched, when the frame cannot be
// unshifted.
template <class F> bool map_frame(KS_PLATE *p, F f)
{
    // The mapping works on a local copy, so a failure to form the normal returns before the plate
    // is written to.
    double P[3][3];
    if (!unshifted_frame(p, P))
        return false;
    for (auto &pt : P)
        f(pt);
    set_frame(p, P);
    return true;
}

// ------------------------------------------------------------------ check

// True when the component's kinds are 1 or 2 throughout.
bool kinds_closed_segments(const ks_plate_boundary *c)
{
    // A trailing 0, which plate_point_count and the curve builder read as an open component, fails
    // here too, so only closed components pass the check.
    for (int k = 0; k < c->n; ++k)
        if (c->kinds[k] != 1 && c->kinds[k] != 2)
            return false;
    return true;
}

// Runs the rules in number order. Where fail() answers true the check ends at once; otherwise the
// later rules still run, so each must tolerate data that an earlier one has refused.
int plate_check_rules(ks_ob *ob, bool debug, int indent)
{
    KS_PLATE *p = as_plate(ob);
    ks::rule_report r(ob, debug, indent);
    // These arguments repeat what ks__register_PLATE_ID writes into the record; a change of
    // parent, name or size there has to be made here as well.
    if (ks_check_class_rec(KS_PLATE_ID, KS_GOB_ID, "KS_PLATE", static_cast<int>(sizeof(KS_PLATE))) != 0 &&
        r.fail(1))
        return r.result();
    {
        double X[3], Y[3], Z[3];
        sub3(p->P10, p->P00, X);
        sub3(p->P01, p->P00, Y);
        const bool finite = ks::all_finite(p->P00, 3) && ks::all_finite(p->P10, 3) &&
                            ks::all_finite(p->P01, 3) && std::isfinite(p->shift);
        // The cross product is tried only on finite points; a non-zero answer from it counts as a
        // bad frame, so the division below is not reached with such edges.
        bool bad = !finite || ks_V_AxB_ok(X, Y, Z) != 0;
        if (!bad) {
            const double xy = dot3(X, Y);
            // The quotient is the squared cosine of the angle between the edges, which needs no
            // square root. For X = (1, 0, 0) and Y = (0.1, 1, 0) it is 0.01 / 1.01, about 0.0099.
            // The negated comparison also refuses a NaN.
            bad = !(xy * xy / (dot3(Y, Y) * dot3(X, X)) <= KS_tol_ortho2);
        }
        if (bad && r.fail(2))
            return r.result();
    }
    // Written as a negation so that a NaN thickness fails; infinity is caught by the second test.
    if (!(p->thickness > 0.0) || !std::isfinite(p->thickness)) {
        if (r.fail(3))
            return r.result();
    }
    if (p->boundary_count <= 0) {
        if (r.fail(4))
            return r.result();
    } else if (!p->boundary) {
        // A positive count without an array is reported as rule 5, like a null entry, not as rule
        // 4.
        if (r.fail(5))
            return r.result();
    } else {
        for (int i = 0; i < p->boundary_count; ++i) {
            const ks_plate_boundary *c = p->boundary[i];
            if (!c) {
                if (r.fail(5))
                    return r.result();
                continue;
            }
            if ((c->n < 2 || !c->kinds || !c->points) && r.fail(6))
                return r.result();
            // Reached with null kinds only when fail() let the check go on; the tests below read
            // kinds.
            if (!c->kinds)
                continue;
            bool bad = !kinds_closed_segments(c);
            // The kinds are judged first because they determine how many coordinates are read: two
            // for each point.
            if (!bad && c->points && c->n >= 2)
                bad = !ks::all_finite(c->points, 2 * ks::plate_point_count(c));
            if (bad && r.fail(6))
                return r.result();
        }
    }
    if (p->nurbs_representation && ks_check(p->nurbs_representation) != 0 && r.fail(7))
        return r.result();
    return r.result();
}

int plate_check(ks_ob *ob) { return plate_check_rules(ob, false, 0); }
int plate_check_debug(ks_ob *ob, int indent) { return plate_check_rules(ob, true, indent); }

// ---------------------------------------------------------------- compare

int plate_compare(ks_ob *oa, ks_ob *ob)
{
    // Answers 0 for equal plates, else the index of the first difference found in compare_msgs.
    // The nurbs_representation takes no part.
    const KS_PLATE *a = as_plate(oa), *b = as_plate(ob);
    if (!ks_q_V_equal(a->P00, b->P00, 3))
        return 1;
    if (!ks_q_V_equal(a->P10, b->P10, 3))
        return 3;
    if (!ks_q_V_equal(a->P01, b->P01, 3))
        return 2;
    if (!ks_q_V_equal(&a->thickness, &b->thickness, 1))
        return 4;
    if (a->boundary_count != b->boundary_count)
        return 5;
    // Two plates that both lack boundaries are therefore answered with 6, not treated as equal.
    if (a->boundary_count <= 0 || !a->boundary || !b->boundary)
        return 6;
    for (int i = a->boundary_count; i-- > 0;) {
        const ks_plate_boundary *ca = a->boundary[i], *cb = b->boundary[i];
        // A missing component leaves nothing to compare.
        if (!ca || !cb)
            return 6;
        if (ca->n != cb->n)
            return 7;
        if (ca->n <= 1 || !ca->kinds || !cb->kinds)
            return 6;
        // Once the kinds agree, both components need the same number of points, so the count taken
        // from the first also bounds the reads from the second.
        if (std::memcmp(ca->kinds, cb->kinds, static_cast<size_t>(ca->n)) != 0)
            return 7;
        const int64_t m = ks::plate_point_count(ca);
        // Fewer than three points cannot be compared: closed kinds {1, 1} need only 2 and give 6,
        // while {2, 1} need 3 and go on.
        if (!ca->points || !cb->points || m < 3)
            return 6;
        for (int64_t j = 0; j < m; ++j)
            if (!ks_q_V_equal(ca->points + 2 * j, cb->points + 2 * j, 2))
                return 7;
    }
    if (!ks_q_V_equal(&a->shift, &b->shift, 1))
        return 8;
    return 0;
}

// ------------------------------------------------- create, copy, delete

ks_ob *plate_create()
{
    void *mem = ks_al_mem(sizeof(KS_PLATE));
    if (!mem)
        return nullptr;
    KS_PLATE *p = static_cast<KS_PLATE *>(mem);
    // Zeroing gives null pointers, a zero count and no shift, so a plate can be destroyed at any
    // stage of being filled. It does not yet meet the rules for thickness and boundary_count.
    std::memset(p, 0, sizeof *p);
    p->id = KS_PLATE_ID;
    return p;
}

int plate_destroy(ks_ob **ob)
{
    // The caller's pointer is cleared before anything is released, and a null object is answered
    // with 0.
    KS_PLATE *p = as_plate(*ob);
    *ob = nullptr;
    if (!p)
        return 0;
    if (p->nurbs_representation)
        ks_delete(&p->nurbs_representation);
    // A negative count is passed on as 0; boundary_count must otherwise still be the number of
    // entries allocated.
    ks::free_plate_boundary_array(&p->boundary, p->boundary_count > 0 ? p->boundary_count : 0);
    void *mem = p;
    ks_dal_mem(&mem, sizeof(KS_PLATE));
    return 0;
}

// Makes a deep copy. A component lacking kinds or points, or with n not above 0, is copied with
// its n but without arrays. Null with ok set to false means memory was refused; ok is left alone
// on success, so the caller sets it to true first.
ks_plate_boundary *copy_component(const ks_plate_boundary *c, bool *ok)
{
    void *mem = ks_al_mem(sizeof(ks_plate_boundary));
    if (!mem) {
        *ok = false;
        return nullptr;
    }
    ks_plate_boundary *d = static_cast<ks_plate_boundary *>(mem);
    d->n = c->n;
    // Both pointers are null before the allocations, so a copy abandoned halfway can go to
    // ks_db_plate_boundary.
    d->kinds = nullptr;
    d->points = nullptr;
    if (c->n > 0 && c->kinds && c->points) {
        const int64_t m = ks::plate_point_count(c);
        d->kinds = static_cast<unsigned char *>(ks_al_mem(static_cast<size_t>(c->n)));
        d->points = m > 0 ? static_cast<double *>(ks_al_mem(static_cast<size_t>(2 * m) * sizeof(double)))
                          : nullptr;
        if (!d->kinds || (m > 0 && !d->points)) {
            ks_db_plate_boundary(&d);
            *ok = false;
            return nullptr;
        }
        std::memcpy(d->kinds, c->kinds, static_cast<size_t>(c->n));
        if (m > 0)
            std::memcpy(d->points, c->points, static_cast<size_t>(2 * m) * sizeof(double));
    }
    return d;
}

ks_ob *plate_copy(ks_ob *ob)
{
    // The copy receives its own boundary components, so the two plates can be changed and deleted
    // independently. The nurbs_representation is not carried over.
    const KS_PLATE *s = as_plate(ob);
    ks_ob *made = ks_create(KS_PLATE_ID);
    if (!made)
        return nullptr;
    KS_PLATE *d = as_plate(made);
    std::memcpy(d->P00, s->P00, sizeof d->P00);
    std::memcpy(d->P10, s->P10, sizeof d->P10);
    std::memcpy(d->P01, s->P01, sizeof d->P01);
    d->thickness = s->thickness;
    d->shift = s->shift;
    if (s->boundary_count > 0 && s->boundary) {
        const size_t bytes = static_cast<size_t>(s->boundary_count) * sizeof(ks_plate_boundary *);
        void *mem = ks_al_mem(bytes);
        if (!mem) {
            ks_delete(&made);
            return nullptr;
        }
        // With every entry null from the start, ks_delete can release a copy that failed partway
        // through the loop below.
        std::memset(mem, 0, bytes);
        d->boundary = static_cast<ks_plate_boundary **>(mem);
        // Set before the components are copied, since plate_destroy takes the array's size from
        // it.
        d->boundary_count = s->boundary_count;
        for (int i = 0; i < s->boundary_count; ++i) {
            if (!s->boundary[i])
                continue;
            bool ok = true;
            d->boundary[i] = copy_component(s->boundary[i], &ok);
            if (!ok) {
                ks_delete(&made);
                return nullptr;
            }
        }
    } else {
        // Keeps the source's count even when it is zero, negative or has no array behind it, so
        // the copy shows the same state to the check.
        d->boundary_count = s->boundary_count;
    }
    return made;
}

ks_ob *no_object(ks_ob *) { return nullptr; }
// With its neighbours this serves the list entries of the class record: a plate answers no next,
// previous, owner or indexed object, and a count of 0.
ks_ob *no_index(ks_ob *, int) { return nullptr; }
int no_count(ks_ob *) { return 0; }

int plate_size(ks_ob *ob)
{
    const KS_PLATE *p = as_plate(ob);
    long long bytes = static_cast<long long>(sizeof(KS_PLATE));
    if (p->boundary_count > 0) {
        bytes += 8LL * p->boundary_count;
        for (int i = 0; p->boundary && i < p->boundary_count; ++i) {
            const ks_plate_boundary *c = p->boundary[i];
            // One byte for each kind, 16 for each uv point and 24 for the component. A closed
            // outline of four lines gives 4 + 64 + 24 = 92, on top of the 8 already added for its
            // pointer.
            if (c)
                bytes += c->n + 16LL * ks::plate_point_count(c) + 24;
        }
    }
    if (p->nurbs_representation) {
        // Only a positive answer is added, so a failing ks_size cannot reduce the sum.
        const int s = ks_size(p->nurbs_representation);
        if (s > 0)
            bytes += s;
    }
    return ks__size_answer(bytes);
}

int plate_display(ks_ob *ob)
{
    KS_PLATE *p = as_plate(ob);
    // A nurbs_representation is shown in place of the boundary curves, not together with them.
    if (p->nurbs_representation)
        return ks_display(p->nurbs_representation);
    int result = 0;
    for (int i = 0; i < p->boundary_count; ++i) {
        ks_curve *crv = ks_get_plate_boundary_curve(p, i);
        if (!crv) {
            // A component that fails turns the answer into -1, but the ones after it are still
            // shown.
            result = -1;
            continue;
        }
        if (ks_display(crv) != 0)
            result = -1;
        // The curve was built for this display only and belongs to this loop.
        ks_db_crv(&crv);
    }
    return result;
}

// -------------------------------------------------------- geometric level

ks_mmbox *plate_box(ks_ob *) { return nullptr; }
int plate_boxdel(ks_ob *) { return 0; }
// No box is stored with a plate: plate_box_get works it out at each call, so setting one is
// refused while deleting one has nothing to do and succeeds.
int plate_box_set(ks_ob *, const double *, const double *) { return -1; }
int plate_dim(ks_ob *) { return 3; }

int plate_box_get(ks_ob *ob, double *min, double *max)
{
    const KS_PLATE *p = as_plate(ob);
    double N[3];
    if (ks_get_plate_normal(p, N) != 0)
        return -1;
    double lo[3], hi[3];
    // Either output may be null; its values then go into the local array.
    double *out_min = min ? min : lo, *out_max = max ? max : hi;
    for (int k = 0; k < 3; ++k) {
        const double s = -p->shift * N[k];
        // The frame gives three corners of a parallelogram and the fourth is P10 + P01 - P00. The
        // boundary components are not read.
        const double c[4] = {p->P00[k] + s, p->P10[k] + s, p->P01[k] + s,
                             p->P10[k] + p->P01[k] - p->P00[k] + s};
        double a = c[0], b = c[0];
        for (double v : c) {
            // The thickness extends against the normal. With N = (0, 0, 1), thickness 2, no shift
            // and corners at z = 5, w is 3 and the box spans z from 3 to 5.
            const double w = v - p->thickness * N[k];
            a = std::fmin(a, std::fmin(v, w));
            b = std::fmax(b, std::fmax(v, w));
        }
        out_min[k] = a;
        out_max[k] = b;
    }
    return 0;
}

int plate_mirror(ks_ob *ob, const double *Q, const double *M)
{
    KS_PLATE *p = as_plate(ob);
    if (!map_frame(p, [&](double *pt) {
            double d[3];
            sub3(Q, pt, d);
            // Reflects in the plane through Q with normal M, which must have unit length. With Q
            // at the origin, M = (0, 0, 1) and a point at z = 3, f is -6 and the point lands at z
            // = -3.
            const double f = 2.0 * dot3(d, M);
            for (int k = 0; k < 3; ++k)
                pt[k] += f * M[k];
        }))
        return -1;
    // The frame is already stored at this point, so a failure answered from here concerns the
    // nurbs_representation alone.
    return p->nurbs_representation ? ks_mirror(p->nurbs_representation, Q, M) : 0;
}

int plate_scale(ks_ob *ob, const double *Z, double f)
{
    KS_PLATE *p = as_plate(ob);
    if (!map_frame(p, [&](double *pt) {
            // Z stays fixed and distances from it are multiplied by f: with f = 2, a coordinate 3
            // and Z at 1 it becomes 6 - 1 = 5.
            for (int k = 0; k < 3; ++k)
                pt[k] = f * pt[k] + (1.0 - f) * Z[k];
        }))
        return -1;
    // Reached only once the frame has been mapped, so a refused scale leaves the thickness as it
    // was.
    p->thickness *= f;
    return p->nurbs_representation ? ks_scale(p->nurbs_representation, Z, f) : 0;
}

// Every frame point is mapped before any is stored: a zero (or non-finite)
// divisor for one of them leaves the plate as it was.
int plate_transform(ks_ob *ob, double **H)
{
    KS_PLATE *p = as_plate(ob);
    double P[3][3];
    if (!unshifted_frame(p, P))
        return -1;
    double out[3][3];
    for (int i = 0; i < 3; ++i) {
        const double x[4] = {P[i][0], P[i][1], P[i][2], 1.0};
        double row[4];
        // H is indexed by row and then column and is applied to the point as a column with fourth
        // coordinate 1; translations sit in the last column. A last row of (0, 0, 0, 2) makes the
        // divisor 2 and halves the result.
        for (int r = 0; r < 4; ++r)
            row[r] = H[r][0] * x[0] + H[r][1] * x[1] + H[r][2] * x[2] + H[r][3] * x[3];
        if (row[3] == 0.0 || !std::isfinite(row[3]))
            return -1;
        for (int k = 0; k < 3; ++k)
            out[i][k] = row[k] / row[3];
        if (!ks::all_finite(out[i], 3))
            return -1;
    }
    set_frame(p, out);
    return p->nurbs_representation ? ks_transform(p->nurbs_representation, H) : 0;
}

int plate_translate(ks_ob *ob, const double *D)
{
    // Boundary points are coordinates within the frame (see plate_map), so moving the three frame
    // points carries the boundary along without touching it.
    KS_PLATE *p = as_plate(ob);
    if (!map_frame(p, [&](double *pt) {
            for (int k = 0; k < 3; ++k)
                pt[k] += D[k];
        }))
        return -1;
    return p->nurbs_representation ? ks_translate(p->nurbs_representation, D) : 0;
}

// ------------------------------------------------------- boundary curve

struct plate_map {
    double P00[3], P10[3], P01[3], O[3];
    // Lengths of the edges P00 to P10 and P00 to P01. Both must be non-zero, since to3d divides by
    // them.
    double dx, dy;
    void to3d(const double *ab, double *out) const
    {
        // Boundary coordinates are lengths along the two edges, turned here into fractions of
        // them. With dx = 4, the point (1, 0) has a = 0.25 and takes 0.75 of P00 and 0.25 of P10.
        const double a = ab[0] / dx, b = ab[1] / dy;
        for (int k = 0; k < 3; ++k)
            out[k] = (1.0 - a - b) * P00[k] + a * P10[k] + b * P01[k] + O[k];
    }
};

// Appends bs to the curve on [k, k + 1]; false (bs freed) for a null bs.
bool append_segment(ks_curve *crv, ks_spline *bs, int *k)
{
    if (!bs)
        return false;
    // Successive pieces get adjoining unit intervals, so the third one appended lies on [2, 3] and
    // the curve's parameter runs on without a gap.
    ks_bs_chv_ln(bs, *k, *k + 1.0);
    ks_crv_app_bs(crv, bs);
    ++*k;
    return true;
}

} // namespace

extern "C" {

// Unit normal along (P10 - P00) x (P01 - P00), so exchanging P10 and P01 reverses it. On a
// degenerate frame N is set to zero and the answer is -1; callers must test the answer before
// using N.
int ks_get_plate_normal(const KS_PLATE *plate, double *N)
{
    if (!plate || !N)
        return -1;
    double X[3], Y[3], Z[3];
    sub3(plate->P10, plate->P00, X);
    sub3(plate->P01, plate->P00, Y);
    if (ks_V_AxB_ok(X, Y, Z) == 0) {
        const double len = std::sqrt(dot3(Z, Z));
        // Squaring can still underflow or overflow for a usable cross product: components near
        // 1e-200 square to 0, and the division below would then fail.
        if (len > 0.0 && std::isfinite(len)) {
            for (int k = 0; k < 3; ++k)
                N[k] = Z[k] / len;
            return 0;
        }
    }
    N[0] = N[1] = N[2] = 0.0;
    return -1;
}

// Gives the points as stored, which includes any move made by ks_shift_plate. A null output is
// skipped.
int ks_get_plate_points(const KS_PLATE *plate, double *P00, double *P10, double *P01)
{
    if (!plate)
        return -1;
    if (P00)
        std::memcpy(P00, plate->P00, sizeof plate->P00);
    if (P10)
        std::memcpy(P10, plate->P10, sizeof plate->P10);
    if (P01)
        std::memcpy(P01, plate->P01, sizeof plate->P01);
    return 0;
}

int ks_get_plate_boundary_count(const KS_PLATE *plate) { return plate ? plate->boundary_count : 0; }

// The component remains the plate's own and is released by plate_destroy; the caller must not free
// it.
ks_plate_boundary *ks_get_plate_boundary_component(const KS_PLATE *plate, int i)
{
    if (!plate || !plate->boundary || i < 0 || i >= plate->boundary_count)
        return nullptr;
    return plate->boundary[i];
}

int ks_get_plate_boundary_point_count(const ks_plate_boundary *component)
{
    const int64_t m = ks::plate_point_count(component);
    // Each kind is a byte, so the sum can exceed an int for a large n; it is formed in 64 bits and
    // capped here.
    return m > INT_MAX ? INT_MAX : static_cast<int>(m);
}

void ks_db_plate_boundary(ks_plate_boundary **component)
{
    if (!component || !*component)
        return;
    ks_plate_boundary *c = *component;
    *component = nullptr;
    // The points must go before the kinds, because their size is computed from the kinds.
    if (c->points) {
        void *mem = c->points;
        ks_dal_mem(&mem, static_cast<size_t>(2 * ks::plate_point_count(c)) * sizeof(double));
    }
    if (c->kinds) {
        void *mem = c->kinds;
        ks_dal_mem(&mem, static_cast<size_t>(c->n > 0 ? c->n : 0));
    }
    void *mem = c;
    ks_dal_mem(&mem, sizeof(ks_plate_boundary));
}

// Moves the plate by x against its normal. Moves add up: shifts of 2 and then 3 leave the points
// displaced by -5 N and shift at 5, from which unshifted_frame finds the original frame.
int ks_shift_plate(double x, KS_PLATE *plate)
{
    double N[3];
    if (!plate || ks_get_plate_normal(plate, N) != 0)
        return -1;
    for (int k = 0; k < 3; ++k) {
        plate->P00[k] -= x * N[k];
        plate->P10[k] -= x * N[k];
        plate->P01[k] -= x * N[k];
    }
    plate->shift += x;
    return 0;
}

// Builds a new curve, owned by the caller, from one boundary component: a line for kind 1, an arc
// for kind 2. Null for a missing component, a degenerate frame, a kind other than 1 or 2, or a
// piece that cannot be made; pieces already appended are then released with the curve.
ks_curve *ks_get_plate_boundary_curve(const KS_PLATE *plate, int i)
{
    const ks_plate_boundary *c = ks_get_plate_boundary_component(plate, i);
    if (!c)
        return nullptr;
    double N[3];
    // A frame with a normal has two edges of non-zero length, so this test also protects the
    // divisions in plate_map.
    if (ks_get_plate_normal(plate, N) != 0)
        return nullptr;
    plate_map map;
    std::memcpy(map.P00, plate->P00, sizeof map.P00);
    std::memcpy(map.P10, plate->P10, sizeof map.P10);
    std::memcpy(map.P01, plate->P01, sizeof map.P01);
    double X[3], Y[3];
    sub3(plate->P10, plate->P00, X);
    sub3(plate->P01, plate->P00, Y);
    map.dx = std::sqrt(dot3(X, X));
    map.dy = std::sqrt(dot3(Y, Y));
    for (int k = 0; k < 3; ++k)
        map.O[k] = plate->shift != 0.0 ? -plate->shift * N[k] : 0.0;

    const bool has_kinds = c->n > 0 && c->kinds;
    const bool open = has_kinds && c->kinds[c->n - 1] == 0;
    // The final 0 of an open component is a marker, not a segment: {1, 2, 0} has two segments and
    // closed {1, 2, 1} has three. Without kinds there are none and the curve stays empty.
    const int segments = has_kinds ? (open ? c->n - 1 : c->n) : 0;
    const int64_t count = ks::plate_point_count(c);
    if (segments > 0 && !c->points)
        return nullptr;

    ks_curve *crv = ks_bld_crv(3);
    if (!crv)
        return nullptr;
    int64_t at = 0; // index of the current start point
    // Counts the pieces appended, which can run ahead of k because an arc may be replaced by two
    // lines.
    int made = 0;
    for (int k = 0; k < segments; ++k) {
        const int kind = c->kinds[k];
        if (kind != 1 && kind != 2) {
            ks_db_crv(&crv);
            return nullptr;
        }
        const bool closing = !open && k == segments - 1;
        const int64_t end = closing ? 0 : at + kind;
        // Compares the highest point index the segment reads with the count. The closing segment
        // ends on point 0, so it reads one index less. For {1, 2, 1} with 4 points the last line
        // starts at 3, and 3 + 1 - 1 = 3 is still inside.
        if (at + kind - (closing ? 1 : 0) >= count) {
            ks_db_crv(&crv);
            return nullptr;
        }
        double S[3], E[3];
        map.to3d(c->points + 2 * at, S);
        map.to3d(c->points + 2 * end, E);
        bool ok;
        if (kind == 1) {
            ok = append_segment(crv, ks_bs_line_2pt(S, E, 3), &made);
        } else {
            // Works on a copy because the call below receives mid2 to rewrite, and the plate's
            // stored point must not change.
            double mid2[2] = {c->points[2 * (at + 1)], c->points[2 * (at + 1) + 1]};
            ks_2d_arc_center_to_midpoint(c->points + 2 * at, c->points + 2 * end, mid2);
            double M[3];
            map.to3d(mid2, M);
            int err = 0;
            ks_spline *arc = ks_bs_carc_3pt(S, M, E, 3, &err);
            if (arc)
                ok = append_segment(crv, arc, &made);
            else if (err == 4)
                ok = false; // memory refused
            else
                ok = append_segment(crv, ks_bs_line_2pt(S, M, 3), &made) &&
                     append_segment(crv, ks_bs_line_2pt(M, E, 3), &made);
        }
        if (!ok) {
            ks_db_crv(&crv);
            return nullptr;
        }
        // Moves to the segment's end point: one index on for a line, two for an arc, whose middle
        // point lies between. For {1, 2, 1} the segments start at 0, 1 and 3.
        at += kind;
    }
    crv->form = open ? 0 : 1;
    return crv;
}

ks_class_record *ks__register_PLATE_ID(ks_class_record **registry)
{
    // Starts from the parent's record, so an entry not assigned below keeps the parent's value.
    ks_class_record r = *ks__base_class_record(KS_GOB_ID);
    r.parent = KS_GOB_ID;
    r.name = "KS_PLATE";
    r.size = static_cast<int>(sizeof(KS_PLATE));
    r.messages = &messages;
    r.check = plate_check;
    r.check_debug = plate_check_debug;
    r.compare = plate_compare;
    r.copy = plate_copy;
    r.create = plate_create;
    r.destroy = plate_destroy;
    r.print = ks::plate_print;
    r.read = ks::plate_read;
    r.write = ks::plate_write;
    r.next = no_object;
    r.prev = no_object;
    r.owner = no_object;
    r.index = no_index;
    r.count = no_count;
    r.size_of = plate_size;
    r.display = plate_display;
    r.box = plate_box;
    r.boxdel = plate_boxdel;
    r.box_get = plate_box_get;
    r.box_set = plate_box_set;
    r.dim = plate_dim;
    r.mirror = plate_mirror;
    r.scale = plate_scale;
    r.transform = plate_transform;
    r.translate = plate_translate;
    // The record is completed in a local copy and stored in one step; calling again rewrites the
    // same static record, so pointers handed out earlier remain valid.
    g_record = r;
    // Without a registry the record is still filled and returned. A registry must have room for
    // index KS_PLATE_ID.
    if (registry)
        registry[KS_PLATE_ID] = &g_record;
    return &g_record;
}

} // extern "C"
