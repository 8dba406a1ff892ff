#include "object/point/box.h"

#include <cmath>
#include <cstddef>
#include <cstdio>

#include "numerics/vector.h"
#include "object/file/file_io.h"
#include "object/model/finite_internal.h"
#include "core/hooks.h"
#include "object/file/print_internal.h"
#include "core/tolerance.h"
#include "core/tolerance_predicates.h"
#include "object/model/generic.h"
#include "object/topology/topology_ring_internal.h"
#include "object/topology/topology_records.h"

namespace {

size_t array_bytes(int d)
{
    return d > 0 ? sizeof(double) * static_cast<size_t>(d) : 0;
}

void release(void *p, size_t bytes)
{
    if (p)
        ks_dal_mem(&p, bytes);
}

double smaller(double a, double b) { return a < b ? a : b; }
double larger(double a, double b) { return a > b ? a : b; }

// Squared distance from x to the interval [lo, hi]; 0 inside.
double outside2(double x, double lo, double hi)
{
    if (x < lo)
        return (lo - x) * (lo - x);
    if (x > hi)
        return (x - hi) * (x - hi);
    return 0.0;
}

int print_number(double x) { return ks::print_text(" %10g", x); }

// The min and max corners of a box record of d > 0 coordinates, into a new
// box; null (nothing kept) for a short read or when memory runs out.
ks_mmbox *read_corners(FILE *stream, int d)
{
    ks_mmbox *box = ks_bld_mmbox(d);
    if (!box)
        return nullptr;
    // Corners that are not finite bound nothing: the record is corrupt.
    if (ks_fread_doubles(box->min, d, stream) != d || ks_fread_doubles(box->max, d, stream) != d ||
        !ks::box_storable(box, d))
        ks_db_mmbox(&box, d);
    return box;
}

// One line of ks_box_print: the label, then the coordinates or " is NULL".
void print_corner(const char *label, const double *corner, int d)
{
    ks_prstr(label);
    if (!corner) {
        ks_prstr(" is NULL");
    } else {
        for (int i = 0; i < d; ++i)
            print_number(corner[i]);
    }
    ks_prstr("\n");
}

} // namespace

extern "C" {

/* ------------------------------------------------------ building and freeing */

ks_mmbox *ks_bld_mmbox(int d)
{
    if (d <= 0)
        return nullptr;
    ks_mmbox *box = static_cast<ks_mmbox *>(ks_al_mem(sizeof(ks_mmbox)));
    if (!box)
        return nullptr;
    box->min = static_cast<double *>(ks_al_mem(array_bytes(d)));
    box->max = box->min ? static_cast<double *>(ks_al_mem(array_bytes(d))) : nullptr;
    if (!box->max) {
        ks_db_mmbox(&box, d);
        return nullptr;
    }
    ks_V_con(box->min, 1.0, d);
    ks_V_con(box->max, -1.0, d);
    return box;
}

void ks_db_mmbox(ks_mmbox **box, int d)
{
    if (!box || !*box)
        return;
    release((*box)->min, array_bytes(d));
    release((*box)->max, array_bytes(d));
    release(*box, sizeof(ks_mmbox));
    *box = nullptr;
}

int ks_set_box_init(void)
{
    return std::printf("Should NOT be calling ks_set_box_init\n");
}

/* ---------------------------------------- copying, joining and meeting boxes */

void ks_box_copy(const ks_mmbox *A, ks_mmbox *out, int d)
{
    if (!A || !out)
        return;
    ks_V_copy(A->min, out->min, d);
    ks_V_copy(A->max, out->max, d);
}

void ks_box_box_join(const ks_mmbox *A, const ks_mmbox *B, ks_mmbox *out, int d)
{
    if (!out)
        return;
    if (!A || !B) {
        ks_box_copy(A ? A : B, out, d);
        return;
    }
    for (int i = 0; i < d; ++i) {
        out->min[i] = smaller(A->min[i], B->min[i]);
        out->max[i] = larger(A->max[i], B->max[i]);
    }
}

void ks_box_V_join(const ks_mmbox *A, const double *P, ks_mmbox *out, int d)
{
    if (!out)
        return;
    if (!P) {
        ks_box_copy(A, out, d);
        return;
    }
    if (!A) {
        ks_V_copy(P, out->min, d);
        ks_V_copy(P, out->max, d);
        return;
    }
    for (int i = 0; i < d; ++i) {
        out->min[i] = smaller(A->min[i], P[i]);
        out->max[i] = larger(A->max[i], P[i]);
    }
}

int ks_box_box_meet(const ks_mmbox *A, const ks_mmbox *B, ks_mmbox *out, int d)
{
    if (!A || !B)
        return 0;
    for (int i = 0; i < d; ++i) {
        const double lo = larger(A->min[i], B->min[i]);
        const double hi = smaller(A->max[i], B->max[i]);
        if (lo > hi)
            return 0;
        if (out) {
            out->min[i] = lo;
            out->max[i] = hi;
        }
    }
    return 1;
}

void ks_set_box_assy(ks_ob *assembly)
{
    if (!assembly)
        return;
    ks_assembly *a = static_cast<ks_assembly *>(assembly);
    if (!a->part0)
        return;
    // A part keeps no box of its own: each stands for the box of its first
    // shell.  Parts without a shell with faces add nothing; a shell whose box
    // cannot be had leaves the assembly's box empty rather than too small.
    ks_mmbox *out = a->box;
    bool first = true;
    bool closed = false;
    const long long count = ks::ring_members(a->part0, &closed);
    ks_part *p = a->part0;
    for (long long i = 0; i < count && p; ++i, p = p->next) {
        if (!p->oshell || !p->oshell->face0)
            continue;
        const ks_mmbox *b = ks_box(p->oshell);
        if (!b) {
            if (out && out->min && out->max) {
                out->min[0] = 1.0;
                out->max[0] = -1.0;
            }
            return;
        }
        if (!out) {
            out = a->box = ks_bld_mmbox(3);
            if (!out)
                return;
        }
        if (first)
            ks_box_copy(b, out, 3);
        else
            ks_box_box_join(out, b, out, 3);
        first = false;
    }
}

/* ---------------------------------------------------- point and box tests */

int ks_box_Vin(const double *P, const ks_mmbox *box, int d)
{
    for (int i = 0; i < d; ++i) {
        if (!(box->min[i] <= P[i] && P[i] <= box->max[i]))
            return 0;
    }
    return 1;
}

int ks_box_Xover(const ks_mmbox *A, const ks_mmbox *B, double eps, int d)
{
    for (int i = 0; i < d; ++i) {
        if (!(B->min[i] - A->max[i] <= eps && A->min[i] - B->max[i] <= eps))
            return 0;
    }
    return 1;
}

int ks_box_Xin(const ks_mmbox *A, const ks_mmbox *B, int d)
{
    for (int i = 0; i < d; ++i) {
        if (!(B->min[i] <= A->min[i] && A->max[i] <= B->max[i]))
            return 0;
    }
    return 1;
}

int ks_box_Xeq(const ks_mmbox *A, const ks_mmbox *B, double eps, int d)
{
    return ks_q_dist1(A->min, B->min, eps, d) && ks_q_dist1(A->max, B->max, eps, d) ? 1 : 0;
}

int ks_box_pt_eps2(const ks_mmbox *box, const double *P, double eps2, int d)
{
    double sum = 0.0;
    for (int i = 0; i < d; ++i) {
        sum += outside2(P[i], box->min[i], box->max[i]);
        if (sum > eps2)
            return 0;
    }
    return sum <= eps2 ? 1 : 0;
}

int ks_q_box_x_pln(const double *P, const double *N, const ks_mmbox *box, double eps)
{
    double M[3];
    double H[3];
    ks_V_mid(box->min, box->max, M, 3);
    ks_V_AmB(box->max, M, H, 3);
    const double reach =
        std::fabs(N[0]) * H[0] + std::fabs(N[1]) * H[1] + std::fabs(N[2]) * H[2] + eps;
    return std::fabs(ks_v_difdot(P, M, N, 3)) <= reach ? 1 : 0;
}

int ks_q_box_line(const ks_mmbox *box, const double *P0, const double *P1, int d, double eps)
{
    double tmin = 0.0;
    double tmax = 1.0;
    for (int i = 0; i < d; ++i) {
        const double lo = box->min[i] - eps;
        const double hi = box->max[i] + eps;
        // Only a segment strictly beyond a face of the widened box misses it:
        // one lying in the face plane touches it, and so does a segment in
        // the plane of a flat box.
        if (P0[i] < lo && P1[i] < lo)
            return 0;
        if (P0[i] > hi && P1[i] > hi)
            return 0;
        const double D = P1[i] - P0[i];
        if (std::fabs(D) < KS_tol_machsqrt)
            continue; // parallel to the slab, and not outside it
        double t1 = (lo - P0[i]) / D;
        double t2 = (hi - P0[i]) / D;
        if (D < 0.0) {
            const double t = t1;
            t1 = t2;
            t2 = t;
        }
        if (t1 > tmax || t2 < tmin)
            return 0;
        tmin = larger(tmin, t1);
        tmax = smaller(tmax, t2);
    }
    return 1;
}

/* ---------------------------------------------------------------- distances */

double ks_box_Vld2(const ks_mmbox *box, const double *P, int d)
{
    double sum = 0.0;
    for (int i = 0; i < d; ++i)
        sum += outside2(P[i], box->min[i], box->max[i]);
    return sum;
}

double ks_box_Xld2(const ks_mmbox *A, const ks_mmbox *B, int d)
{
    double sum = 0.0;
    for (int i = 0; i < d; ++i) {
        double gap = 0.0;
        if (A->max[i] < B->min[i])
            gap = B->min[i] - A->max[i];
        else if (B->max[i] < A->min[i])
            gap = A->min[i] - B->max[i];
        sum += gap * gap;
    }
    return sum;
}

double ks_box_Xgd2(const ks_mmbox *A, const ks_mmbox *B, int d)
{
    double sum = 0.0;
    for (int i = 0; i < d; ++i) {
        const double span = larger(B->max[i] - A->min[i], A->max[i] - B->min[i]);
        sum += span * span;
    }
    return sum;
}

void ks_box_vtx_pt_max(const ks_mmbox *box, const double *P, double *out, int d)
{
    if (d != 2 && d != 3)
        return;
    // Corner k: bit (d - 1 - i) of k set selects min in coordinate i, so the
    // first coordinate is outermost and max comes before min.
    const int corners = 1 << d;
    double best = 0.0;
    for (int k = 0; k < corners; ++k) {
        double corner[3];
        for (int i = 0; i < d; ++i)
            corner[i] = (k >> (d - 1 - i)) & 1 ? box->min[i] : box->max[i];
        const double dist = ks_v_dist2(corner, P, d);
        // Only a strictly farther corner replaces the best, which starts at
        // distance 0: when every corner coincides with P, out is left as
        // the caller had it.
        if (dist > best) {
            best = dist;
            ks_V_copy(corner, out, d);
        }
    }
}

void ks_pt_mid_box(const ks_mmbox *box, double *out, int d)
{
    ks_V_mid(box->min, box->max, out, d);
}

/* --------------------------------------------------------------------- maps */

int ks_tr_box_trn(ks_mmbox *box, const double *V, int d)
{
    if (!box || !V || d <= 0 || !box->min || !box->max)
        return -1;
    ks_V_ApB(box->min, V, box->min, d);
    ks_V_ApB(box->max, V, box->max, d);
    return 0;
}

int ks_tr_box_scl(ks_mmbox *box, const double *P, double s, int d)
{
    if (!box || !P || d <= 0 || !box->min || !box->max)
        return -1;
    const double c = 1.0 - s;
    for (int i = 0; i < d; ++i) {
        const double a = s * box->min[i] + c * P[i];
        const double b = s * box->max[i] + c * P[i];
        // A negative factor maps min onto the high end; swapping keeps an
        // ordered box ordered and an empty box empty.
        box->min[i] = s < 0.0 ? b : a;
        box->max[i] = s < 0.0 ? a : b;
    }
    return 0;
}

/* ---------------------------------------------- helpers of class operations */

int ks_box_check(const ks_mmbox *box, int d)
{
    if (!box)
        return 0;
    if (d < 0)
        return 1;
    if (d == 0) {
        if (box->min)
            return 2;
        if (box->max)
            return 3;
        return 0;
    }
    if (!box->min)
        return 4;
    if (!box->max)
        return 5;
    for (int i = d - 1; i >= 0; --i) {
        if (box->min[i] > box->max[i])
            return 6;
    }
    return 0;
}

int ks_box_compare(const ks_mmbox *A, const ks_mmbox *B, int d)
{
    if (!A || !B || d == 0)
        return 0;
    if (d < 0)
        return 3;
    const double tol2 = 1e-4 * ks_v_dist2(A->min, A->max, d);
    if (!ks_q_dist2(A->min, B->min, tol2, d))
        return 4;
    if (!ks_q_dist2(A->max, B->max, tol2, d))
        return 5;
    return 0;
}

long ks_box_size(const ks_mmbox *box, int d)
{
    if (!box)
        return 0;
    const long array = static_cast<long>(array_bytes(d));
    long bytes = static_cast<long>(sizeof(ks_mmbox));
    if (box->min)
        bytes += array;
    if (box->max)
        bytes += array;
    return bytes;
}

int ks_box_print(const ks_mmbox *box, int d)
{
    if (!box) {
        ks_prstr("bounding box is NULL\n");
        return 0;
    }
    print_corner("bounding box min", box->min, d);
    print_corner("             max", box->max, d);
    return 0;
}

int ks_box_write(const ks_mmbox *box, int d, FILE *stream)
{
    if (!stream)
        return -1;
    const int n = (d < 0 || !box || !box->min || !box->max) ? 0 : d;
    // A record the reader would refuse is not begun.
    if (!ks::box_storable(box, n))
        return -1;
    if (ks_fwrite_ints(&n, 1, stream) != 1)
        return -1;
    if (n > 0) {
        if (ks_fwrite_doubles(box->min, n, stream) != n)
            return -1;
        if (ks_fwrite_doubles(box->max, n, stream) != n)
            return -1;
    }
    return 0;
}

ks_mmbox *ks_box_read(FILE *stream)
{
    if (!stream)
        return nullptr;
    int d = 0;
    if (ks_fread_ints(&d, 1, stream) != 1)
        return nullptr;
    // The count comes from the file: refuse it before it sizes an allocation.
    if (d <= 0 || d > KS_BOX_MAX_DIM)
        return nullptr;
    return read_corners(stream, d);
}

int ks_box_read_dim(FILE *stream, int dim, ks_mmbox **out)
{
    *out = nullptr;
    int d = 0;
    if (!stream || ks_fread_ints(&d, 1, stream) != 1)
        return -1;
    if (d == 0)
        return 0;
    if (d != dim || dim < 1)
        return -1;
    *out = read_corners(stream, dim);
    return *out ? 0 : -1;
}

} // extern "C"
