// Variable-radius fillets: chain and true-up input files, and the section
// display curve.
#include "fillet/variable_radius/variable_radius_files.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "curve/editing/curve_edit.h"
#include "curve/records/curve_records.h"
#include "curve/conics/lines_circles.h"
#include "core/tolerance.h"
#include "object/curve/curve_record.h"
#include "object/file/object_file.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/point/point_list.h"
#include "object/spline/spline_record.h"

namespace {

// ------------------------------------------------------------- numbers

// One point list of one point of dim coordinates, written and freed.
bool write_numbers(FILE *f, const double *v, int dim)
{
    // Plain numbers travel as a point list so that the file consists of library objects
    // throughout, and the reader can tell them from supports by their class.
    ks_cp_list *l = ks_bld_cpl(nullptr, nullptr, 1, dim);
    if (!l || !l->cp1) {
        if (l)
            ks_db_cpl(&l);
        return false;
    }
    std::memcpy(l->cp1->P, v, sizeof(double) * static_cast<size_t>(dim));
    const bool ok = ks_write(l, f) == 0;
    ks_db_cpl(&l);
    return ok;
}

// A number stored as k + 0.001 back to k: finite and within [lo, hi].
bool to_int(double x, long long lo, long long hi, long long *out)
{
    // The rough range test comes before the conversion, because converting a double too large for
    // the integer type is undefined. The margin of 1 leaves room for the added fraction; the exact
    // limits are tested afterwards.
    if (!std::isfinite(x) || x < static_cast<double>(lo) - 1 || x > static_cast<double>(hi) + 1)
        return false;
    // Truncation removes the 0.001, which is there so that a slight rounding loss cannot turn a 3
    // into a 2: 3.001 and 3.0009 both give 3.
    const long long k = static_cast<long long>(std::trunc(x));
    if (k < lo || k > hi)
        return false;
    *out = k;
    return true;
}

void drop(ks_ob **o)
{
    // The pointer is null afterwards, so cleanup code can drop the same variable again without
    // deleting twice.
    if (*o)
        ks_delete(o);
    *o = nullptr;
}

// The one point of a point list object of dimension dim (any of dims when
// dim is 0 and dims given), all coordinates finite; false otherwise.
bool numbers_of(ks_ob *o, int dim, double *out)
{
    if (!o || ks_id_object(o) != KS_CP_LIST_ID)
        return false;
    const ks_cp_list *l = static_cast<const ks_cp_list *>(o);
    // The dimension must match exactly; the readers use it to tell one kind of number record from
    // another.
    if (l->n != 1 || !l->cp1 || !l->cp1->P || l->dim != dim)
        return false;
    for (int i = 0; i < dim; ++i) {
        if (!std::isfinite(l->cp1->P[i]))
            return false;
        out[i] = l->cp1->P[i];
    }
    return true;
}

bool is_curve(ks_ob *o, int dim)
{
    return o && ks_id_object(o) == KS_CURVE_ID && static_cast<ks_curve *>(o)->dim == dim;
}

bool is_support(ks_ob *o)
{
    if (!o)
        return false;
    const ks_class_id id = ks_id_object(o);
    return id == KS_SURFACE_ID || id == KS_FACE_ID;
}

// Bytes from the current position to the end; -1 when unknown.
long long remaining(FILE *f)
{
    // The position is restored after measuring, otherwise the next object would be read from the
    // end of the file.
    const long here = std::ftell(f);
    if (here < 0 || std::fseek(f, 0, SEEK_END) != 0)
        return -1;
    const long end = std::ftell(f);
    if (end < 0 || std::fseek(f, here, SEEK_SET) != 0)
        return -1;
    return static_cast<long long>(end) - here;
}

// Where a support first occurs in the chain: piece number from the head
// and side (0 A, 1 B).
void first_occurrence(as_vfi_ve *head, ks_ob *obj, int *venum, int *aorb)
{
    // Supports are compared by address, with A looked at before B. If piece 0 has supports S1 and
    // S2 and piece 1 has S1 and S3, then S1 yields piece 0 side 0 from either piece, and S3 yields
    // piece 1 side 1.
    int k = 0;
    as_vfi_ve *p = head;
    do {
        if (p->objA == obj) {
            *venum = k;
            *aorb = 0;
            return;
        }
        if (p->objB == obj) {
            *venum = k;
            *aorb = 1;
            return;
        }
        ++k;
        p = p->next;
    } while (p != head);
    *venum = -1;
    *aorb = -1;
}

// The piece numbered k from the head of a ring of count pieces.
as_vfi_ve *piece_at(as_vfi_ve *head, long long k)
{
    // There is no range check, so k must be below the number of pieces in the ring; the reader
    // makes sure of this before it calls.
    as_vfi_ve *p = head;
    for (long long i = 0; i < k; ++i)
        p = p->next;
    return p;
}

} // namespace

// Writes a record of six numbers, the law, and then for each piece its flags, support A, support
// B, the spine curve and whichever parameter curves it has. The reader below depends on exactly
// this order.
int as_vfi_write_input_to_file(const char *path, as_vfi_ve *ve, ks_ob *law, int int1, int int2,
                               double real1, double real2, double real3)
{
    if (!path || !ve || !law)
        return -1;
    int count = 0;
    as_vfi_ve *p = ve;
    do {
        // The whole ring is checked before the file is opened, so an incomplete chain does not
        // overwrite an existing file.
        if (!p->objA || !p->objB || !p->crv)
            return -1;
        ++count;
        p = p->next;
    } while (p != ve);
    FILE *f = std::fopen(path, "wb");
    if (!f)
        return -1;
    bool ok = true;
    // Counts and integers get the 0.001 that to_int removes; the three real values are stored
    // unchanged.
    const double head[6] = {count + 0.001, int1 + 0.001, int2 + 0.001, real1, real2, real3};
    ok = write_numbers(f, head, 6) && ks_write(law, f) == 0;
    int j = 0;
    p = ve;
    do {
        if (!ok)
            break;
        // The side codes are shifted up by one, so a code of -1 is stored as 0.001 and read as 0
        // before the reader subtracts the one again. The last two flags say whether a parameter
        // curve follows.
        const double flags[4] = {p->sideA + 1.001, p->sideB + 1.001, p->pcrvA ? 1.001 : 0.001,
                                 p->pcrvB ? 1.001 : 0.001};
        ok = write_numbers(f, flags, 4);
        for (int side = 0; ok && side < 2; ++side) {
            ks_ob *obj = side ? p->objB : p->objA;
            int venum = -1, aorb = -1;
            first_occurrence(ve, obj, &venum, &aorb);
            std::printf("from ve_obj_index: venum = %d aorb = %d\n", venum, aorb);
            // A support is written in full just where it first occurs. Later uses become a pair of
            // piece number and side, which keeps the file small and lets the reader restore one
            // shared object instead of several equal ones.
            if (venum == j && aorb == side) {
                ok = ks_write(obj, f) == 0;
            } else {
                const double ref[2] = {venum + 0.001, aorb + 0.001};
                ok = write_numbers(f, ref, 2);
            }
        }
        ok = ok && ks_write(p->crv, f) == 0;
        if (ok && p->pcrvA)
            ok = ks_write(p->pcrvA, f) == 0;
        if (ok && p->pcrvB)
            ok = ks_write(p->pcrvB, f) == 0;
        ++j;
        p = p->next;
    } while (p != ve);
    // Buffered data may reach the disk only on closing, so a failure here also makes the whole
    // write a failure.
    if (std::fclose(f) != 0)
        ok = false;
    return ok ? 0 : -1;
}

int as_vfi_read_input_from_file(const char *path, as_vfi_ve **ve, ks_ob **law, int *int1,
                                int *int2, double *real1, double *real2, double *real3)
{
    if (ve)
        *ve = nullptr;
    if (law)
        *law = nullptr;
    if (!path || !ve || !law)
        return -1;
    FILE *f = std::fopen(path, "rb");
    if (!f)
        return -1;
    as_vfi_ve *ring = nullptr;
    ks_ob *lw = nullptr;
    // Objects read but not yet handed to the ring are kept in these variables, so that the cleanup
    // at the end can delete them whichever step broke off.
    ks_ob *rec = nullptr, *sa = nullptr, *sb = nullptr, *c = nullptr, *pa = nullptr, *pb = nullptr;
    bool ok = false;
    do {
        double h[6];
        rec = ks_read(f);
        if (!numbers_of(rec, 6, h))
            break;
        drop(&rec);
        long long count = 0, i1 = 0, i2 = 0;
        // Every piece takes at least a flags record of four doubles.
        const long long rest = remaining(f);
        // Bounding the count by the bytes left rejects a damaged header before the loop starts:
        // 3200 remaining bytes allow at most 100 pieces, and fewer than 32 allow none.
        if (rest < 0 || !to_int(h[0], 1, rest / 32, &count) || !to_int(h[1], INT_MIN, INT_MAX, &i1) ||
            !to_int(h[2], INT_MIN, INT_MAX, &i2))
            break;
        lw = ks_read(f);
        // The law has to map one parameter to one value, the radius.
        if (!lw || ks_domain_dim(lw) != 1 || ks_dim(lw) != 1)
            break;
        bool pieces_ok = true;
        for (long long j = 0; j < count && pieces_ok; ++j) {
            // Assumed failed until the piece is complete, so each break below ends the reading as
            // an error.
            pieces_ok = false;
            double fl[4];
            rec = ks_read(f);
            long long sA = 0, sB = 0, hA = 0, hB = 0;
            // The lower limit is one above INT_MIN because 1 is subtracted from the side codes
            // later, and the result must still fit an int.
            if (!numbers_of(rec, 4, fl) || !to_int(fl[0], INT_MIN + 1LL, INT_MAX, &sA) ||
                !to_int(fl[1], INT_MIN + 1LL, INT_MAX, &sB) || !to_int(fl[2], 0, 1, &hA) ||
                !to_int(fl[3], 0, 1, &hB))
                break;
            drop(&rec);
            // Support A, then B: the object itself or a reference to a
            // support read before (B may name this piece's A).
            ks_ob *sup[2] = {nullptr, nullptr};
            bool sides_ok = true;
            for (int side = 0; side < 2 && sides_ok; ++side) {
                ks_ob *o = ks_read(f);
                if (o && ks_id_object(o) == KS_CP_LIST_ID) {
                    double r[2];
                    long long venum = -1, aorb = -1;
                    // References point backwards or to the current piece: while piece j is read,
                    // the ring holds pieces 0 to j - 1 and piece_at can reach no others.
                    const bool ref = numbers_of(o, 2, r) && to_int(r[0], 0, j, &venum) &&
                                     to_int(r[1], 0, 1, &aorb);
                    drop(&o);
                    // Within the current piece only B may refer, and only to A, since nothing else
                    // of that piece has been read yet.
                    if (!ref || (venum == j && (side == 0 || aorb != 0))) {
                        sides_ok = false;
                        break;
                    }
                    // A referenced support is not noted in sa or sb: its first owner already
                    // accounts for it, and a second note would have it deleted twice on failure.
                    sup[side] = venum == j ? sup[0]
                                           : (aorb ? piece_at(ring, venum)->objB
                                                   : piece_at(ring, venum)->objA);
                } else if (is_support(o)) {
                    // A support read in full is owned here until the piece is built, hence the
                    // extra note in sa or sb.
                    sup[side] = o;
                    if (side == 0)
                        sa = o;
                    else
                        sb = o;
                } else {
                    drop(&o);
                    sides_ok = false;
                }
            }
            if (!sides_ok)
                break;
            c = ks_read(f);
            if (!is_curve(c, 3))
                break;
            if (hA) {
                pa = ks_read(f);
                if (!is_curve(pa, 2))
                    break;
            }
            if (hB) {
                pb = ks_read(f);
                if (!is_curve(pb, 2))
                    break;
            }
            // Appending after ring->prev keeps the file's order, and a null predecessor starts the
            // ring with the first piece. The side codes lose their shift of one here.
            as_vfi_ve *n = as_vfi_ve_bld(ring ? ring->prev : nullptr, sup[0], sup[1],
                                         static_cast<int>(sA - 1), static_cast<int>(sB - 1),
                                         static_cast<ks_curve *>(c), static_cast<ks_curve *>(pa),
                                         static_cast<ks_curve *>(pb));
            // On failure the curves and new supports are still in their variables and are deleted
            // below.
            if (!n)
                break;
            if (!ring)
                ring = n;
            sa = sb = c = pa = pb = nullptr; // the ring holds them now
            pieces_ok = true;
        }
        if (!pieces_ok)
            break;
        // The header's numbers are handed out only after every piece has been read, so a failed
        // read leaves these optional outputs unchanged.
        if (int1)
            *int1 = static_cast<int>(i1);
        if (int2)
            *int2 = static_cast<int>(i2);
        if (real1)
            *real1 = h[3];
        if (real2)
            *real2 = h[4];
        if (real3)
            *real3 = h[5];
        ok = true;
    } while (false);
    std::fclose(f);
    if (!ok) {
        // Deletes what the ring has not taken over first, and the ring itself last; the two sets
        // do not overlap because the variables are cleared after each piece.
        drop(&rec);
        drop(&sa);
        drop(&sb);
        drop(&c);
        drop(&pa);
        drop(&pb);
        drop(&lw);
        as_vfi_db_ve_loop(&ring, 1);
        return -1;
    }
    *ve = ring;
    *law = lw;
    return 0;
}

int as_vfi_true_up_write_input(const char *path, ks_ob *filA, ks_ob *filB, ks_ob *support,
                               ks_curve *pcrvA, ks_curve *pcrvB, ks_curve *crvA, ks_curve *crvB,
                               double uA, double uB)
{
    // Without filB the file describes a single fillet, and its curves and uB are not needed. With
    // filB both of its curves are required.
    if (!path || !filA || !support || !pcrvA || !crvA || (filB && (!pcrvB || !crvB)))
        return -1;
    FILE *f = std::fopen(path, "wb");
    if (!f)
        return -1;
    bool ok = ks_write(support, f) == 0 && ks_write(filA, f) == 0 && ks_write(pcrvA, f) == 0 &&
              ks_write(crvA, f) == 0;
    if (ok && filB) {
        // The length of this record tells the reader which form the file has: two numbers announce
        // a second fillet, one number ends the file.
        const double u[2] = {uA, uB};
        ok = write_numbers(f, u, 2) && ks_write(filB, f) == 0 && ks_write(pcrvB, f) == 0 &&
             ks_write(crvB, f) == 0;
    } else if (ok) {
        ok = write_numbers(f, &uA, 1);
    }
    if (std::fclose(f) != 0)
        ok = false;
    return ok ? 0 : -1;
}

int as_vfi_true_up_read_input(const char *path, ks_ob **filA, ks_ob **filB, ks_ob **support,
                              ks_curve **pcrvA, ks_curve **pcrvB, ks_curve **crvA, ks_curve **crvB,
                              double *uA, double *uB)
{
    ks_ob **obs[3] = {filA, filB, support};
    for (ks_ob **o : obs)
        if (o)
            *o = nullptr;
    ks_curve **crvs[4] = {pcrvA, pcrvB, crvA, crvB};
    for (ks_curve **c : crvs)
        if (c)
            *c = nullptr;
    if (uA)
        *uA = 0;
    if (uB)
        *uB = 0;
    // All outputs are required here, unlike the optional numbers of the chain reader. Those that
    // were given have already been cleared.
    if (!path || !filA || !filB || !support || !pcrvA || !pcrvB || !crvA || !crvB || !uA || !uB)
        return -1;
    FILE *f = std::fopen(path, "rb");
    if (!f)
        return -1;
    // In file order: support, filA, pcrvA, crvA, the numbers, filB, pcrvB, crvB.
    ks_ob *got[8] = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    double u[2] = {0, 0};
    bool two = false, ok = false;
    do {
        got[0] = ks_read(f);
        if (!is_support(got[0]))
            break;
        got[1] = ks_read(f);
        if (!is_support(got[1]))
            break;
        got[2] = ks_read(f);
        if (!is_curve(got[2], 2))
            break;
        got[3] = ks_read(f);
        if (!is_curve(got[3], 3))
            break;
        got[4] = ks_read(f);
        // A list of two numbers means that a second fillet follows. One that fails this test is
        // tried again as a single number, and u[1] then keeps its 0.
        if (numbers_of(got[4], 2, u)) {
            two = true;
        } else if (!numbers_of(got[4], 1, u)) {
            break;
        }
        if (two) {
            got[5] = ks_read(f);
            if (!is_support(got[5]))
                break;
            got[6] = ks_read(f);
            if (!is_curve(got[6], 2))
                break;
            got[7] = ks_read(f);
            if (!is_curve(got[7], 3))
                break;
        }
        ok = true;
    } while (false);
    std::fclose(f);
    // The number record has served its purpose whether the read succeeded or not. Dropping it
    // leaves null in the array, so the loop below passes over it.
    drop(&got[4]);
    if (!ok) {
        for (ks_ob *&o : got)
            drop(&o);
        return -1;
    }
    *support = got[0];
    *filA = got[1];
    *pcrvA = static_cast<ks_curve *>(got[2]);
    *crvA = static_cast<ks_curve *>(got[3]);
    *uA = u[0];
    // For a single fillet the B outputs keep the null and zero set at the start, which is how the
    // caller recognizes that form.
    if (two) {
        *uB = u[1];
        *filB = got[5];
        *pcrvB = static_cast<ks_curve *>(got[6]);
        *crvB = static_cast<ks_curve *>(got[7]);
    }
    return 0;
}

namespace {

double dot(const double *a, const double *b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// Unit component of d perpendicular to the unit of e; false when either
// degenerates.
bool perp_unit(const double *d, const double *e, double *out)
{
    const double el = std::sqrt(dot(e, e));
    if (!(el >= KS_tol_mach10))
        return false;
    // Subtracting the projection on e leaves the perpendicular part: d = (3,4,0) and e = (0,2,0)
    // give k = 8/4 = 2, the rest (3,0,0) and the unit vector (1,0,0).
    const double k = dot(d, e) / (el * el);
    double p[3];
    for (int i = 0; i < 3; ++i)
        p[i] = d[i] - k * e[i];
    const double pl = std::sqrt(dot(p, p));
    // A direction parallel to e has no perpendicular part to normalize.
    if (!(pl >= KS_tol_mach10))
        return false;
    for (int i = 0; i < 3; ++i)
        out[i] = p[i] / pl;
    return true;
}

double inner_length(double h, double c)
{
    // The first form equals 2h / (3(1 + c)), with c the cosine between chord and end tangent. A
    // quarter circle of radius r has h = 1.414r and c = 0.707, which gives 0.552r, the usual
    // handle of a cubic arc. Near c = 1 numerator and denominator both vanish, so the limit h/3 is
    // used.
    return c < KS_tol_parall ? 2 * h * (1 - c) / (3 * (1 - c * c)) : h / 3;
}

// The cubic Bezier arc of a section; null when degenerate.
ks_spline *section_arc(const as_vfi_xse &s)
{
    const double d[3] = {s.PB[0] - s.PA[0], s.PB[1] - s.PA[1], s.PB[2] - s.PA[2]};
    const double h = std::sqrt(dot(d, d));
    if (!(h >= KS_tol_mach10))
        return nullptr;
    const double eA[3] = {s.cen[0] - s.PA[0], s.cen[1] - s.PA[1], s.cen[2] - s.PA[2]};
    const double eB[3] = {s.cen[0] - s.PB[0], s.cen[1] - s.PB[1], s.cen[2] - s.PB[2]};
    const double nd[3] = {-d[0], -d[1], -d[2]};
    double tA[3], tB[3];
    // The tangent at each contact is the part of the chord perpendicular to the radius there. The
    // one at PB is found from the reversed chord and then flipped, so that both point along the
    // arc from PA to PB.
    if (!perp_unit(d, eA, tA) || !perp_unit(nd, eB, tB))
        return nullptr;
    for (double &x : tB)
        x = -x;
    const double c[3] = {d[0] / h, d[1] / h, d[2] / h};
    // Each handle takes its length from the tangent at the opposite end; on a true circular arc
    // the two angles are equal and so are the lengths.
    const double k0 = inner_length(h, dot(tB, c)), k1 = inner_length(h, dot(tA, c));
    ks_spline *bs = ks_bld_bs_kn(3, nullptr, nullptr, 0, 3, 1, 0, 0, 1);
    if (!bs)
        return nullptr;
    double P[4][3];
    for (int i = 0; i < 3; ++i) {
        P[0][i] = s.PA[i];
        P[1][i] = s.PA[i] + k0 * tA[i];
        P[2][i] = s.PB[i] - k1 * tB[i];
        P[3][i] = s.PB[i];
    }
    int k = 0;
    // The control points are copied into the nodes in order. A spline that offers fewer than four
    // usable nodes is discarded, as a partly filled arc would be wrong.
    for (ks_cnode *n = bs->node0; n && n->Pw && k < 4; n = n->next, ++k)
        std::memcpy(n->Pw, P[k], sizeof P[k]);
    if (k != 4) {
        ks_db_bs(&bs);
        return nullptr;
    }
    return bs;
}

} // namespace

// Each section adds up to three pieces to one curve: its arc, and a straight line from either
// contact along TA or TB. A piece that cannot be made is counted and skipped, so the rest is still
// shown; the result is null when no piece succeeded.
ks_curve *as_vfi_crv_from_xses(as_vfi_xse *xse, int n, int *nfail)
{
    int fails = 0;
    ks_curve *crv = nullptr;
    auto add = [&](ks_spline *bs) {
        if (!bs) {
            ++fails;
            return;
        }
        if (!crv) {
            // The first usable piece founds the curve. If that fails the spline is deleted and crv
            // stays null, so the next piece tries again.
            crv = ks_crv_bs(bs);
            if (!crv) {
                ks_db_bs(&bs);
                ++fails;
            }
        } else {
            ks_crv_app_bs(crv, bs);
        }
    };
    const as_vfi_xse *s = xse;
    // The count n ends the walk, not the ring, so an n above the number of sections in a closed
    // ring would draw some of them again.
    for (int k = 0; s && k < n; ++k, s = s->next) {
        add(section_arc(*s));
        double A[3], B[3];
        for (int i = 0; i < 3; ++i) {
            // The lines end at contact plus tangent vector, so their length shows the vector's
            // size as well as its direction.
            A[i] = s->PA[i] + s->TA[i];
            B[i] = s->PB[i] + s->TB[i];
        }
        add(ks_bs_line_2pt(s->PA, A, 3));
        add(ks_bs_line_2pt(s->PB, B, 3));
    }
    if (nfail)
        *nfail = fails;
    return crv;
}
