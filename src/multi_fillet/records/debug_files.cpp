// Debug files of a multi-surface fillet: the header file (written and read
// back) and the cross-section and centre-rail dumps.
#include "multi_fillet/records/debug_files.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "curve/editing/curve_edit.h"
#include "curve/records/curve_records.h"
#include "multi_fillet/rails/free_rails.h"
#include "multi_fillet/records/member_positions.h"
#include "multi_fillet/common/msf_vectors_internal.h"
#include "multi_fillet/sections/section_ring_curve.h"
#include "multi_fillet/tubes/tube_rail_wall_data.h"
#include "object/curve/curve_record.h"
#include "object/file/file_io.h"
#include "object/file/object_file.h"
#include "object/file/object_file_internal.h"
#include "object/model/generic.h"
#include "object/point/point_list.h"
#include "object/spline/spline_record.h"

namespace {

using msf::as_ob;

// Sizes of the scalar blocks, in file order.
constexpr int kHeaderDim = 38;
// A block of one value carries a list's count or a member's flip.
constexpr int kCountDim = 1;
constexpr int kCenRailDim = 4;
constexpr int kCenPieceDim = 5;
constexpr int kTubeDim = 10;
constexpr int kRailWallDim = 7;
constexpr int kProfileDim = 9;
// Two rail parameters, two piece counts, twelve integers and two law flags.
constexpr int kFreeRailDim = 18;
constexpr int kFreePieceDim = 2;
// Twelve scalars followed by eight control points of three coordinates, 12 + 24 = 36.
constexpr int kSectionDim = 36;

// Offsets of the fields that may be negative.
constexpr int kFitContOffset = 1;
// A wall mode of -2 is written as 0.001, and the reader takes the offset off again.
constexpr int kWallModeOffset = 2;
constexpr int kEndCondOffset = 2;

// Sections per curve record of the cross-section dump.
constexpr int kSplinesPerDumpCurve = 100;

// The 0.001 keeps a value that comes back slightly too small from being floored to the integer
// below: 7 is written as 7.001 and reads as 7.
double stored(int n) { return n + 0.001; }
// Stored with an offset, so that the stored integer is not negative.
double stored(int n, int offset) { return static_cast<double>(n) + offset + 0.001; }
// Announces whether an object's own record follows later in the file. The reader relies on it,
// since nothing else marks an absent object.
double flag(const void *p) { return p ? 1.001 : 0.001; }

// Accepts null, so that failure paths can drop whatever they hold without asking first.
void drop(void *p)
{
    ks_ob *o = as_ob(p);
    if (o)
        ks_delete(&o);
}

// ------------------------------------------------------------- writing

// One point list of one point holding the dim values, written and freed.
bool write_block(FILE *f, const double *v, int dim)
{
    // The list serves only to carry the values through ks_write, and it is freed whether or not
    // the write succeeds.
    ks_cp_list *l = ks_bld_cpl(nullptr, nullptr, 1, dim);
    if (!l || !l->cp1 || !l->cp1->P) {
        drop(l);
        return false;
    }
    std::memcpy(l->cp1->P, v, sizeof(double) * static_cast<size_t>(dim));
    const bool ok = ks_write(as_ob(l), f) == 0;
    drop(l);
    return ok;
}

// An absent object is an error here, whereas write_if_present is for those whose absence a flag
// has already recorded.
bool write_object(FILE *f, void *o) { return o && ks_write(as_ob(o), f) == 0; }

// A present object, or nothing for an absent one.
bool write_if_present(FILE *f, void *o) { return !o || write_object(f, o); }

// Writes the count, then for each member its flip and its surface or face. A member's position in
// this order is the number by which the rails and sections refer to it.
bool write_side_list(FILE *f, const as_msf_multiSrf *list)
{
    if (list->count < 0 || (list->count > 0 && !list->head))
        return false;
    const double n = stored(list->count);
    if (!write_block(f, &n, kCountDim))
        return false;
    const as_msf_multiSrf_srf *m = list->head;
    for (int i = 0; i < list->count; ++i, m = m->next) {
        // The count has already been written, so a chain shorter than it must fail the file;
        // otherwise the reader would take the next part's records for members.
        if (!m)
            return false;
        const double fl = stored(m->flip);
        if (!write_block(f, &fl, kCountDim) || !write_object(f, m->srf))
            return false;
    }
    return true;
}

bool write_cen_rail(FILE *f, const as_msf_header *h)
{
    const as_msf_cenRail *c = h->cenRail;
    // The reader rebuilds the rail piece by piece: an empty one cannot be.
    if (c->count < 1 || !c->head)
        return false;
    const double v[kCenRailDim] = {stored(c->count), c->u0, c->u1, c->given + 0.001};
    if (!write_block(f, v, kCenRailDim))
        return false;
    const as_msf_cenRail_piece *p = c->head;
    for (int i = 0; i < c->count; ++i, p = p->next) {
        if (!p)
            return false;
        // The member positions go in as whole doubles without the 0.001, which the reader's floor
        // takes as well; it reads -1 as no member. The three flags tell which curves follow, in
        // the order centre curve, side 0, side 1.
        const double w[kCenPieceDim] = {
            static_cast<double>(as_msf_srf_to_index(p->srf0, h->multiSrf[0])),
            static_cast<double>(as_msf_srf_to_index(p->srf1, h->multiSrf[1])), flag(p->crv),
            flag(p->pcrv0), flag(p->pcrv1)};
        if (!write_block(f, w, kCenPieceDim) || !write_if_present(f, p->crv) ||
            !write_if_present(f, p->pcrv0) || !write_if_present(f, p->pcrv1))
            return false;
    }
    return true;
}

bool write_tube(FILE *f, const as_msf_tube_data *t)
{
    // read_tube picks the values up by position, with the degree at 2, the spans at 3 and the cap
    // flags at 6 and 7, so the order here and there must change together.
    const double v[kTubeDim] = {t->dir[0],          t->dir[1],          stored(t->arc_deg),
                                stored(t->arc_spans), t->ang_start,     t->ang_end,
                                stored(t->cap_flag[0]), stored(t->cap_flag[1]), t->cap_value[0],
                                t->cap_value[1]};
    return write_block(f, v, kTubeDim);
}

bool write_rail_wall(FILE *f, const as_msf_railWall_data *w)
{
    // The law's flag is the last value of the block, and its record follows directly when the flag
    // is set.
    const double v[kRailWallDim] = {stored(w->kind), w->value, w->dir[0], w->dir[1], w->dir[2],
                                    stored(w->mode, kWallModeOffset), flag(w->law)};
    return write_block(f, v, kRailWallDim) && write_if_present(f, w->law);
}

bool write_profile(FILE *f, const as_msf_profile_data *p)
{
    // Of these integers the two end conditions carry an offset, as they may be negative. The
    // objects follow the block in the order of its last three flags.
    const double v[kProfileDim] = {stored(p->prof_mode),
                                   stored(p->end_cond[0], kEndCondOffset),
                                   p->end_angle[0],
                                   stored(p->end_cond[1], kEndCondOffset),
                                   p->end_angle[1],
                                   stored(p->closed),
                                   flag(p->profiles),
                                   flag(p->stations),
                                   flag(p->prof_crvs)};
    return write_block(f, v, kProfileDim) && write_if_present(f, p->profiles) &&
           write_if_present(f, p->stations) && write_if_present(f, p->prof_crvs);
}

bool write_free_pieces(FILE *f, const as_msf_freeRail_piece *head, int count,
                       const as_msf_multiSrf *list)
{
    const as_msf_freeRail_piece *p = head;
    for (int i = 0; i < count; ++i, p = p->next) {
        if (!p)
            return false;
        // A piece is rebuilt from its member and its curve: without either
        // it could not be read back.
        const int k = as_msf_srf_to_index(p->srf, list);
        if (k < 0 || !p->pcrv)
            return false;
        const double v[kFreePieceDim] = {stored(k), flag(p->pcrv)};
        if (!write_block(f, v, kFreePieceDim) || !write_object(f, p->pcrv))
            return false;
    }
    return true;
}

bool write_free_rail(FILE *f, const as_msf_header *h)
{
    const as_msf_freeRail_data *r = h->freeRail;
    // A count without pieces would announce records that cannot follow, so it is refused before
    // anything of this rail is written.
    if (r->count0 < 0 || r->count1 < 0 || (r->count0 > 0 && !r->pieces0) ||
        (r->count1 > 0 && !r->pieces1))
        return false;
    // Positions 4 to 15 are integers without a gap, which lets the reader convert them in one
    // loop.
    const double v[kFreeRailDim] = {r->u0,
                                    r->u1,
                                    stored(r->count0),
                                    stored(r->count1),
                                    stored(r->side0),
                                    stored(r->side1),
                                    stored(r->arclen0),
                                    stored(r->arclen1),
                                    stored(r->align),
                                    stored(r->align_req[0]),
                                    stored(r->align_req[1]),
                                    stored(r->align_req[2]),
                                    stored(r->lead_side),
                                    stored(r->close_mode),
                                    stored(r->match_ends),
                                    stored(r->end_close_mode),
                                    flag(r->align_law0),
                                    flag(r->align_law1)};
    return write_block(f, v, kFreeRailDim) && write_if_present(f, r->align_law0) &&
           write_if_present(f, r->align_law1) &&
           write_free_pieces(f, r->pieces0, r->count0, h->multiSrf[0]) &&
           write_free_pieces(f, r->pieces1, r->count1, h->multiSrf[1]);
}

bool write_sections(FILE *f, const as_msf_header *h)
{
    const as_msf_xsections *xs = h->xsections;
    if (xs->count < 0 || (xs->count > 0 && !xs->first))
        return false;
    const double n = static_cast<double>(xs->count);
    if (!write_block(f, &n, kCountDim))
        return false;
    const as_msf_xsection *x = xs->first;
    for (int i = 0; i < xs->count; ++i, x = x->next) {
        if (!x)
            return false;
        double v[kSectionDim];
        // Scalars fill positions 0 to 11 and the control points start at 12. The whole control
        // array is written whatever the degree, so that each section has a block of the same size.
        v[0] = as_msf_srf_to_index(x->srf0, h->multiSrf[0]);
        v[1] = as_msf_srf_to_index(x->srf1, h->multiSrf[1]);
        v[2] = x->u;
        v[3] = x->r;
        v[4] = stored(x->deg);
        std::memcpy(v + 5, x->uv0, sizeof x->uv0);
        std::memcpy(v + 7, x->uv1, sizeof x->uv1);
        std::memcpy(v + 9, x->aux, sizeof x->aux);
        std::memcpy(v + 12, x->ctrl, sizeof x->ctrl);
        if (!write_block(f, v, kSectionDim))
            return false;
    }
    return true;
}

bool write_header_block(FILE *f, const as_msf_header *h)
{
    // The reader takes each field by its position here, such as radius at 16 and fit_cont at 31. A
    // field that is added or moved must change in header_ints and read_header too.
    const double v[kHeaderDim] = {flag(h->multiSrf[0]),
                                  flag(h->multiSrf[1]),
                                  h->dist_tol,
                                  h->angle_tol,
                                  stored(h->one_rail),
                                  stored(h->ext_ends),
                                  stored(h->ext_type),
                                  h->ext_dist,
                                  stored(h->r_mode),
                                  h->r_const,
                                  flag(h->cenRail),
                                  stored(h->rail_kind),
                                  flag(h->tube),
                                  flag(h->railWall),
                                  flag(h->profile),
                                  flag(h->freeRail),
                                  h->radius,
                                  flag(h->r_law),
                                  stored(h->xsect_type),
                                  h->xsect_params[0],
                                  h->xsect_params[1],
                                  stored(h->xsect_variant),
                                  flag(h->xsections),
                                  flag(h->filSrfs),
                                  flag(h->filMesh),
                                  stored(h->fit_type),
                                  stored(h->fit_mode),
                                  h->fit_tol,
                                  stored(h->fit_n_min),
                                  stored(h->fit_n_max),
                                  stored(h->fit_deg),
                                  stored(h->fit_cont, kFitContOffset),
                                  h->max_dist_err[0],
                                  h->max_dist_err[1],
                                  h->max_angle_err[0],
                                  h->max_angle_err[1],
                                  h->max_curv_err[0],
                                  h->max_curv_err[1]};
    return write_block(f, v, kHeaderDim);
}

// Writes the header block and then each part that is present, in a fixed order with nothing but
// the flags to tell what follows. The side lists have to come before the rails and sections, which
// name members by their position in them.
bool write_header(FILE *f, const as_msf_header *h)
{
    if (!write_header_block(f, h))
        return false;
    for (int side = 0; side < 2; ++side)
        if (h->multiSrf[side] && !write_side_list(f, h->multiSrf[side]))
            return false;
    return (!h->cenRail || write_cen_rail(f, h)) && (!h->tube || write_tube(f, h->tube)) &&
           (!h->railWall || write_rail_wall(f, h->railWall)) &&
           (!h->profile || write_profile(f, h->profile)) &&
           (!h->freeRail || write_free_rail(f, h)) && write_if_present(f, h->r_law) &&
           (!h->xsections || write_sections(f, h)) && write_if_present(f, h->filSrfs) &&
           write_if_present(f, h->filMesh);
}

// ------------------------------------------------------------- reading

// An integer stored as n + 0.001 (or exactly as n): the integer at or
// below the value, so that negative values come back as written too.
// False unless finite and within [lo, hi].
bool to_whole(double x, long long lo, long long hi, long long *out)
{
    // The rough range test comes before the cast, because converting a double outside the range of
    // long long is undefined. For a range of 0 to 1 it still lets -0.5 through, whose floor of -1
    // the exact test then refuses, while 1.001 gives 1.
    if (!std::isfinite(x) || x < static_cast<double>(lo) - 1.0 || x >= static_cast<double>(hi) + 1.0)
        return false;
    const long long k = static_cast<long long>(std::floor(x));
    if (k < lo || k > hi)
        return false;
    *out = k;
    return true;
}

bool to_int(double x, long long lo, long long hi, int *out)
{
    long long k = 0;
    // Limits that an int cannot hold are refused, so the cast below cannot lose a part of the
    // value.
    if (lo < INT_MIN || hi > INT_MAX || !to_whole(x, lo, hi, &k))
        return false;
    *out = static_cast<int>(k);
    return true;
}

bool to_int(double x, int *out) { return to_int(x, INT_MIN, INT_MAX, out); }

// An integer stored with an offset: the stored integer minus the offset,
// within the range of an int.
bool to_int_offset(double x, int offset, int *out)
{
    // The limits are shifted in long long, where INT_MAX plus the offset does not overflow. A
    // stored 0.001 with offset 2 gives 0 - 2 = -2.
    long long k = 0;
    if (!to_whole(x, static_cast<long long>(INT_MIN) + offset,
                  static_cast<long long>(INT_MAX) + offset, &k))
        return false;
    *out = static_cast<int>(k - offset);
    return true;
}

// Any integer other than 0 and 1 fails the read instead of counting as true.
bool to_flag(double x, bool *out)
{
    int k = 0;
    if (!to_int(x, 0, 1, &k))
        return false;
    *out = k != 0;
    return true;
}

// Takes the records of an open file one after another, so its calls must follow the order in which
// write_header wrote them. A record of the wrong kind is freed and answered with null or false,
// and there is no stepping back to try it as something else. room_for and count leave the file
// position as it was. The file stays the caller's to close.
class HeaderReader {
public:
    explicit HeaderReader(FILE *f) : f_(f) {}

    // The next record as a block of exactly dim finite values.
    bool block(int dim, double *out)
    {
        ks_ob *o = ks__read_of_class(f_, KS_CP_LIST_ID);
        const ks_cp_list *l = static_cast<const ks_cp_list *>(static_cast<void *>(o));
        // The list must have one point of exactly the expected dimension. After a false answer out
        // may be filled in part or not at all, so callers use it only after true.
        bool ok = l && l->n == 1 && l->dim == dim && l->cp1 && l->cp1->P;
        for (int i = 0; ok && i < dim; ++i) {
            ok = std::isfinite(l->cp1->P[i]);
            out[i] = ok ? l->cp1->P[i] : 0.0;
        }
        // The values have been copied out, so the list can go on either outcome.
        drop(o);
        return ok;
    }

    // The next record, which must be of class id; null otherwise.
    ks_ob *object(ks_class_id id) { return ks__read_of_class(f_, id); }

    // The next record as a curve of dimension dim; null otherwise.
    ks_curve *curve(int dim)
    {
        ks_ob *o = object(KS_CURVE_ID);
        ks_curve *c = reinterpret_cast<ks_curve *>(o);
        // The dimension tells a curve in space from one in a surface's parameters. One that does
        // not fit is freed here, since the caller gets null and could not free it.
        if (c && c->dim != dim) {
            drop(o);
            return nullptr;
        }
        return c;
    }

    // The next record as a list (of curves or of objects); null otherwise.
    ks_ob *any_list()
    {
        ks_ob *o = ks_read(f_);
        // Two classes are allowed, so the record is read whatever it is and checked afterwards.
        if (o && ks_id_object(o) != KS_CRVS_LIST_ID && ks_id_object(o) != KS_LIST_ID) {
            drop(o);
            return nullptr;
        }
        return o;
    }

    // The next record as a surface or a face; null otherwise.
    ks_ob *side_object()
    {
        ks_ob *o = ks_read(f_);
        if (o && ks_id_object(o) != KS_SURFACE_ID && ks_id_object(o) != KS_FACE_ID) {
            drop(o);
            return nullptr;
        }
        return o;
    }

    // How many records of at least min_bytes bytes the rest of the file
    // could hold; -1 when its size cannot be learnt.
    long long room_for(long long min_bytes) const
    {
        // The position is put back after the look at the end of the file, so that the next record
        // is read from where it starts.
        const long here = std::ftell(f_);
        if (here < 0 || std::fseek(f_, 0, SEEK_END) != 0)
            return -1;
        const long end = std::ftell(f_);
        if (end < 0 || std::fseek(f_, here, SEEK_SET) != 0)
            return -1;
        return (static_cast<long long>(end) - here) / min_bytes;
    }

    // A count of records of at least min_bytes bytes each, within what the
    // rest of the file can hold.
    bool count(double x, long long min_bytes, int *out) const
    {
        // A count that the remaining bytes cannot hold is refused before a loop starts on it: with
        // 400 bytes left and 40 for each centre-rail piece, at most 10 pieces are accepted.
        const long long room = room_for(min_bytes);
        return room >= 0 && to_int(x, 0, room < INT_MAX ? room : INT_MAX, out);
    }

private:
    FILE *f_;
};

// Bytes that every record of a kind takes at the least: its block's values.
constexpr long long bytes_of(int dim) { return 8LL * dim; }

// A side-member reference: -1 for none, else a position in the list.
bool member_of(double x, as_msf_multiSrf *list, as_msf_multiSrf_srf **m)
{
    // Without a list n is 0 and the accepted range shrinks to -1 alone, so the reference can then
    // only mean no member.
    const int n = list ? list->count : 0;
    int k = 0;
    if (!to_int(x, -1, n - 1LL, &k))
        return false;
    *m = k < 0 ? nullptr : as_msf_index_to_srf(k, list);
    // A null member is right for -1; for a real position it means that the lookup failed.
    return k < 0 || *m;
}

bool read_side_list(HeaderReader &in, as_msf_header *h, int side)
{
    double v = 0.0;
    int n = 0;
    // Each member takes its flip block and an object record.
    if (!in.block(kCountDim, &v) || !in.count(v, bytes_of(kCountDim) + 1, &n))
        return false;
    for (int i = 0; i < n; ++i) {
        int flip = 0;
        if (!in.block(kCountDim, &v) || !to_int(v, &flip))
            return false;
        ks_ob *o = in.side_object();
        if (!o)
            return false;
        // That the list grew by exactly one is the proof that the header took the object.
        // Otherwise the object still belongs to this function and has to be freed here.
        const int before = h->multiSrf[side] ? h->multiSrf[side]->count : 0;
        as_msf_add_srf_to_multiSrf(h, o, side, 1, flip);
        if (!h->multiSrf[side] || h->multiSrf[side]->count != before + 1) {
            drop(o);
            return false;
        }
    }
    return true;
}

bool read_cen_rail(HeaderReader &in, as_msf_header *h)
{
    double v[kCenRailDim];
    int n = 0, given = 0;
    // As in the writer, a rail without pieces is refused; the parameters set at the end need the
    // rail record that adding a piece brings into being.
    if (!in.block(kCenRailDim, v) || !in.count(v[0], bytes_of(kCenPieceDim), &n) || n < 1 ||
        !to_int(v[3], &given))
        return false;
    for (int i = 0; i < n; ++i) {
        double w[kCenPieceDim];
        as_msf_multiSrf_srf *m0 = nullptr, *m1 = nullptr;
        bool has[3] = {false, false, false};
        if (!in.block(kCenPieceDim, w) || !member_of(w[0], h->multiSrf[0], &m0) ||
            !member_of(w[1], h->multiSrf[1], &m1) || !to_flag(w[2], &has[0]) ||
            !to_flag(w[3], &has[1]) || !to_flag(w[4], &has[2]))
            return false;
        // Curves are held here until the piece takes them. If one cannot be read or the piece is
        // refused, those already read are freed, and drop passes over the entries that are still
        // null.
        ks_curve *c[3] = {nullptr, nullptr, nullptr};
        // The first curve runs in space, the other two in the parameters of their members.
        const int dims[3] = {3, 2, 2};
        bool ok = true;
        for (int k = 0; k < 3 && ok; ++k)
            if (has[k])
                ok = (c[k] = in.curve(dims[k])) != nullptr;
        if (!ok || as_msf_add_cenRail_piece(h, c[0], c[1], c[2], m0, m1) != 0) {
            for (ks_curve *x : c)
                drop(x);
            return false;
        }
    }
    // These are set last, when the rail record exists and no further piece is to be added.
    h->cenRail->u0 = v[1];
    h->cenRail->u1 = v[2];
    h->cenRail->given = given;
    return true;
}

bool read_tube(HeaderReader &in, as_msf_header *h)
{
    double v[kTubeDim];
    // Degree plus spans may not exceed 8, the largest number of control points of the arc: degree
    // 3 allows at most 5 spans, since 3 + 5 = 8.
    int deg = 0, spans = 0, cap0 = 0, cap1 = 0;
    // The arc has at most eight control points, as the tube record holds.
    if (!in.block(kTubeDim, v) || !to_int(v[2], 1, 7, &deg) || !to_int(v[3], 1, 8 - deg, &spans) ||
        !to_int(v[6], &cap0) || !to_int(v[7], &cap1))
        return false;
    // A negative answer is a failure, and the record must also be there afterwards, as the file
    // announced a tube.
    return as_msf_update_tube_data(h, v[0], v[1], deg, spans, v[4], v[5], cap0, cap1, v[8],
                                   v[9]) >= 0 &&
           h->tube;
}

bool read_rail_wall(HeaderReader &in, as_msf_header *h)
{
    double v[kRailWallDim];
    int kind = 0, mode = 0;
    bool has_law = false;
    if (!in.block(kRailWallDim, v) || !to_int(v[0], &kind) ||
        !to_int_offset(v[5], kWallModeOffset, &mode) || !to_flag(v[6], &has_law))
        return false;
    ks_spline *law = nullptr;
    // A law that is announced but cannot be read fails the wall before its record is updated.
    if (has_law && !(law = reinterpret_cast<ks_spline *>(in.object(KS_SPLINE_ID))))
        return false;
    double dir[3] = {v[2], v[3], v[4]};
    // The record keeps a copy of the law.
    const int r = as_msf_update_railWall_data(h, kind, v[1], law, dir, mode);
    // Freed whatever the update answered, because the spline read from the file is not the one the
    // record keeps.
    drop(law);
    return r == 0 && h->railWall;
}

bool read_profile(HeaderReader &in, as_msf_header *h)
{
    double v[kProfileDim];
    int mode = 0, end0 = 0, end1 = 0, closed = 0;
    bool has[3] = {false, false, false};
    if (!in.block(kProfileDim, v) || !to_int(v[0], &mode) ||
        !to_int_offset(v[1], kEndCondOffset, &end0) || !to_int_offset(v[3], kEndCondOffset, &end1) ||
        !to_int(v[5], &closed) || !to_flag(v[6], &has[0]) || !to_flag(v[7], &has[1]) ||
        !to_flag(v[8], &has[2]))
        return false;
    // The record is made without profiles first, so that each list read below has an owner at once
    // and is freed with the header when a later one fails.
    as_msf_profile_data *p = as_msf_init_profileDat(h, mode, nullptr, end0, v[2], end1, v[4]);
    if (!p)
        return false;
    // The init call takes no closed value, so it is set directly.
    p->closed = closed;
    // Each object is the record's as soon as it is read.
    if (has[0] && !(p->profiles = in.any_list()))
        return false;
    if (has[1] &&
        !(p->stations = reinterpret_cast<ks_cp_list *>(in.object(KS_CP_LIST_ID))))
        return false;
    if (has[2] && !(p->prof_crvs = in.any_list()))
        return false;
    return true;
}

bool read_free_pieces(HeaderReader &in, as_msf_header *h, int side, int n)
{
    for (int i = 0; i < n; ++i) {
        double v[kFreePieceDim];
        int k = 0;
        bool has = false;
        // The curve flag must be set, as write_free_pieces refuses to write a piece without its
        // curve.
        if (!in.block(kFreePieceDim, v) || !to_int(v[0], &k) || !to_flag(v[1], &has) || !has)
            return false;
        // Unlike a centre-rail piece, which may lack a member, a free-rail piece fails the read
        // when its position finds none.
        as_msf_multiSrf_srf *m = as_msf_index_to_srf(k, h->multiSrf[side]);
        if (!m)
            return false;
        ks_curve *c = in.curve(2);
        if (!c)
            return false;
        // A refused curve still belongs to this function; one that was added is freed with the
        // header.
        if (as_msf_add_freeRail_piece(h, side, 0, m, c) < 0) {
            drop(c);
            return false;
        }
    }
    return true;
}

bool read_free_rail(HeaderReader &in, as_msf_header *h)
{
    double v[kFreeRailDim];
    int iv[kFreeRailDim] = {};
    if (!in.block(kFreeRailDim, v))
        return false;
    // iv uses the same indices as v, so the positions of the writer's table hold for both: iv[9]
    // to iv[11] are the three align_req values.
    for (int k = 4; k < 16; ++k)
        if (!to_int(v[k], &iv[k]))
            return false;
    bool has0 = false, has1 = false;
    // Each piece takes its block and a curve record.
    int n0 = 0, n1 = 0;
    // Counts and flags are checked before the rail record is made. Each count is measured against
    // the same remaining bytes, so the check bounds each one and not their sum.
    if (!in.count(v[2], bytes_of(kFreePieceDim), &n0) ||
        !in.count(v[3], bytes_of(kFreePieceDim), &n1) || !to_flag(v[16], &has0) ||
        !to_flag(v[17], &has1))
        return false;
    const int req[3] = {iv[9], iv[10], iv[11]};
    as_msf_freeRail_init(h, iv[6], iv[7], iv[8], req, iv[12], iv[13], iv[14], iv[15]);
    as_msf_freeRail_data *r = h->freeRail;
    if (!r)
        return false;
    // The laws stand before the pieces in the file and have to be taken in that order, side 0
    // first.
    if (has0 && !(r->align_law0 = in.object(KS_SPLINE_ID)))
        return false;
    if (has1 && !(r->align_law1 = in.object(KS_SPLINE_ID)))
        return false;
    if (!read_free_pieces(in, h, 0, n0) || !read_free_pieces(in, h, 1, n1))
        return false;
    // Assigned after the pieces have been added, so that the values from the file are the ones
    // that stay in the record.
    r->u0 = v[0];
    r->u1 = v[1];
    r->side0 = iv[4];
    r->side1 = iv[5];
    return true;
}

bool read_sections(HeaderReader &in, as_msf_header *h)
{
    double v[kSectionDim];
    int n = 0;
    if (!in.block(kCountDim, v) || !in.count(v[0], bytes_of(kSectionDim), &n))
        return false;
    // Each section goes in behind the one read before it, which restores the written order around
    // the ring. For the first one null is right, as there is no predecessor.
    as_msf_xsection *after = nullptr;
    for (int i = 0; i < n; ++i) {
        as_msf_multiSrf_srf *m0 = nullptr, *m1 = nullptr;
        int deg = 0;
        if (!in.block(kSectionDim, v) || !member_of(v[0], h->multiSrf[0], &m0) ||
            !member_of(v[1], h->multiSrf[1], &m1) || !to_int(v[4], 0, 7, &deg))
            return false;
        // Offsets 5, 7, 9 and 12 are where write_sections put uv0, uv1, aux and the control
        // points. Of the eight stored points the first deg + 1 are copied.
        as_msf_xsection *x =
            as_msf_new_xsection(v[2], v[3], deg, m0, m1, v + 5, v + 7, v + 9, v + 12);
        if (!x)
            return false;
        if (!as_msf_add_xsection(h, x, after)) {
            // The refused section is in no ring and would not be freed with the header.
            as_msf_xsection_dbl(&x);
            return false;
        }
        after = x;
    }
    return true;
}

// The header block's values that are integers, and the presence flags.
struct HeaderInts {
    int one_rail, ext_ends, ext_type, r_mode, rail_kind, xsect_type, xsect_variant, fit_type,
        fit_mode, fit_n_min, fit_n_max, fit_deg, fit_cont;
    bool side[2], cen_rail, tube, rail_wall, profile, free_rail, r_law, xsections, fil_srfs,
        fil_mesh;
};

// Converts the whole block before a header is built, so that a bad integer or flag leaves nothing
// to undo. The positions it passes over, such as 2, 3 and 7, hold plain real values that
// read_header takes straight from v.
bool header_ints(const double *v, HeaderInts *o)
{
    return to_flag(v[0], &o->side[0]) && to_flag(v[1], &o->side[1]) && to_int(v[4], &o->one_rail) &&
           to_int(v[5], &o->ext_ends) && to_int(v[6], &o->ext_type) && to_int(v[8], &o->r_mode) &&
           to_flag(v[10], &o->cen_rail) && to_int(v[11], &o->rail_kind) &&
           to_flag(v[12], &o->tube) && to_flag(v[13], &o->rail_wall) &&
           to_flag(v[14], &o->profile) && to_flag(v[15], &o->free_rail) &&
           to_flag(v[17], &o->r_law) && to_int(v[18], &o->xsect_type) &&
           to_int(v[21], &o->xsect_variant) && to_flag(v[22], &o->xsections) &&
           to_flag(v[23], &o->fil_srfs) && to_flag(v[24], &o->fil_mesh) &&
           to_int(v[25], &o->fit_type) && to_int(v[26], &o->fit_mode) &&
           to_int(v[28], &o->fit_n_min) && to_int(v[29], &o->fit_n_max) &&
           to_int(v[30], &o->fit_deg) && to_int_offset(v[31], kFitContOffset, &o->fit_cont);
}

// Builds a header from the block and then reads the announced parts in the order of write_header.
// The answer is a complete header or null, without a partly filled one in between.
as_msf_header *read_header(HeaderReader &in)
{
    double v[kHeaderDim];
    HeaderInts n{};
    if (!in.block(kHeaderDim, v) || !header_ints(v, &n))
        return nullptr;
    // v + 19 points at the two section parameters, which lie side by side at 19 and 20.
    as_msf_header *h = as_msf_header_bld(n.one_rail, v[2], v[3], n.xsect_type, v + 19,
                                         n.xsect_variant);
    if (!h)
        return nullptr;
    h->ext_ends = n.ext_ends;
    h->ext_type = n.ext_type;
    h->ext_dist = v[7];
    h->r_mode = n.r_mode;
    h->r_const = v[9];
    h->rail_kind = n.rail_kind;
    h->radius = v[16];
    h->fit_type = n.fit_type;
    h->fit_mode = n.fit_mode;
    h->fit_tol = v[27];
    h->fit_n_min = n.fit_n_min;
    h->fit_n_max = n.fit_n_max;
    h->fit_deg = n.fit_deg;
    h->fit_cont = n.fit_cont;
    // The largest errors lie in pairs from position 32 on: distance at 32 and 33, angle at 34 and
    // 35, curvature at 36 and 37.
    for (int k = 0; k < 2; ++k) {
        h->max_dist_err[k] = v[32 + k];
        h->max_angle_err[k] = v[34 + k];
        h->max_curv_err[k] = v[36 + k];
    }
    // From here on everything read belongs to the header, so one free of
    // the header undoes a read that fails part-way.
    bool ok = (!n.side[0] || read_side_list(in, h, 0)) && (!n.side[1] || read_side_list(in, h, 1)) &&
              (!n.cen_rail || read_cen_rail(in, h)) && (!n.tube || read_tube(in, h)) &&
              (!n.rail_wall || read_rail_wall(in, h)) && (!n.profile || read_profile(in, h)) &&
              (!n.free_rail || read_free_rail(in, h));
    // From here on ok is tested before each read, because after a failure the file position no
    // longer matches the part that is expected next.
    if (ok && n.r_law)
        ok = (h->r_law = reinterpret_cast<ks_spline *>(in.object(KS_SPLINE_ID))) != nullptr;
    // The sections refer to members by position, so they can be read only after both side lists.
    ok = ok && (!n.xsections || read_sections(in, h));
    if (ok && n.fil_srfs)
        ok = (h->filSrfs = reinterpret_cast<ks_srfs_list *>(in.object(KS_SRFS_LIST_ID))) !=
             nullptr;
    if (ok && n.fil_mesh)
        ok = (h->filMesh = in.object(KS_TSS_MESH_ID)) != nullptr;
    if (!ok)
        as_msf_header_dbl(&h);
    return h;
}

// ------------------------------------------------------------- dumps

// Moves the splines of crv, in order, into curve records of at most
// kSplinesPerDumpCurve splines and writes each; crv is left empty.  False
// when a record cannot be made or written (every spline is freed all the
// same).
bool write_in_chunks(FILE *f, ks_curve *crv)
{
    const int n = crv->nbs;
    // The list is taken off crv before any spline moves, so that the curve does not refer to
    // splines relinked or freed below.
    ks_spline *next = crv->bs0;
    crv->bs0 = crv->bs = nullptr;
    crv->nbs = 0;
    ks_curve *chunk = nullptr;
    bool ok = true;
    for (int i = 0; i < n && next; ++i) {
        ks_spline *bs = next;
        // The successor is fetched before bs is cut loose. A spline linked to itself is alone in
        // its ring; in a longer ring the last one leads back to the first, and there the count n
        // ends the walk.
        next = bs->next == bs ? nullptr : bs->next;
        bs->next = bs->prev = bs;
        // After a failure nothing more is written, yet the remaining splines must still be freed
        // because crv has given them up.
        if (!ok) {
            drop(bs);
            continue;
        }
        // Splines 0, 100, 200 and so on start a new record and the others join the current one,
        // which exists as long as ok holds. 250 splines give records of 100, 100 and 50.
        if (i % kSplinesPerDumpCurve != 0) {
            ks_crv_app_bs(chunk, bs);
            continue;
        }
        // The full record is written and freed before the next one is started, so there is one at
        // a time.
        if (chunk) {
            ok = ks_write(as_ob(chunk), f) == 0;
            drop(chunk);
            chunk = nullptr;
        }
        if (ok && !(chunk = ks_crv_bs(bs)))
            ok = false;
        // No record exists here if the write of the previous one failed or if a new one could not
        // be made. Either way bs has no owner and must be freed.
        if (!chunk)
            drop(bs);
    }
    // The last record is still open after the loop, since records are written only when the next
    // one starts.
    if (chunk) {
        ok = ok && ks_write(as_ob(chunk), f) == 0;
        drop(chunk);
    }
    return ok;
}

} // namespace

extern "C" int as_msf_write_header_data(const char *path, as_msf_header *hdr)
{
    if (!path || !hdr)
        return -1;
    FILE *f = std::fopen(path, "wb");
    if (!f)
        return -1;
    bool ok = write_header(f, hdr);
    // Buffered data may reach the disk only on closing, so a failed fclose means a failed write.
    // The incomplete file is left in place.
    if (std::fclose(f) != 0)
        ok = false;
    return ok ? 0 : -1;
}

extern "C" as_msf_header *as_msf_read_header_data(const char *path)
{
    if (!path)
        return nullptr;
    // Binary mode matches the writer and makes ftell and fseek count real bytes, on which the
    // reader's size check depends.
    FILE *f = std::fopen(path, "rb");
    if (!f)
        return nullptr;
    // The reader only borrows f, so this function closes it whether or not a header came back.
    HeaderReader in(f);
    as_msf_header *h = read_header(in);
    std::fclose(f);
    return h;
}

extern "C" void as_msf_write_xses_to_file(const char *path, as_msf_header *hdr)
{
    int failed = 0;
    // failed is needed for the call but not looked at; a null curve is what counts as nothing to
    // write.
    ks_curve *crv = as_msf_crv_from_xses(hdr, &failed);
    if (!crv) {
        ks_prstr("NO XSE FILE WRITTEN\n");
        return;
    }
    FILE *f = path ? std::fopen(path, "wb") : nullptr;
    if (f) {
        // Takes the splines out of crv, so that the drop below then frees an empty curve. If no
        // file could be opened, crv still has its splines and they are freed with it.
        write_in_chunks(f, crv);
        std::fclose(f);
    }
    drop(crv);
}

extern "C" void as_msf_write_cenRail_to_file(const char *path, as_msf_header *hdr)
{
    if (!hdr || !hdr->cenRail || hdr->cenRail->count < 1 || !hdr->cenRail->head) {
        ks_prstr("NO CENRAIL FILE WRITTEN\n");
        return;
    }
    FILE *f = path ? std::fopen(path, "wb") : nullptr;
    if (!f)
        return;
    const as_msf_cenRail_piece *p = hdr->cenRail->head;
    // Pieces without a curve in space are passed over, so the file may hold fewer curves than the
    // rail has pieces. The first failed write ends the dump.
    for (int i = 0; i < hdr->cenRail->count && p; ++i, p = p->next)
        if (p->crv && ks_write(as_ob(p->crv), f) != 0)
            break;
    std::fclose(f);
}
