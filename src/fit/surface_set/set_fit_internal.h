/* Steps of the set fit shared with the refit to neighbours.  Not
 * exported. */
#ifndef KS_FIT_SURFACE_SET_SET_FIT_INTERNAL_H
#define KS_FIT_SURFACE_SET_SET_FIT_INTERNAL_H

#include "core/api.h"
#include "object/spline/spline_record.h"
#include "object/surface/surface_record.h"

KS_BEGIN_DECLS

/* Copies the control points of bs into one side of s: side 0 the row at
 * v-min, 1 the column at u-max, 2 the row at v-max (each row along u), 3
 * the column at u-min (each column along v).  0; 1 for a null argument, a
 * side outside 0 .. 3, or a spline whose control-point count or dimension
 * does not match the row or column (s is then unchanged). */
int ks_srf_set_side_copy(ks_spline *bs, ks_surface *s, int side);

/* Extends s in place on all four sides, each by f times the parameter
 * length of the span at that end: the u start (ks_srf_xtd_u_left), the u
 * end (ks_srf_xtd_u_right), the v start (ks_srf_xtd_v_down), the v end
 * (ks_srf_xtd_v_up), in that order.  0; 1 for a null surface, an f that is
 * not positive and finite, or a side that could not be extended (memory
 * refused; the sides before it stay extended). */
int ks_srf_set_psrf_xtd(ks_surface *s, double f);

KS_END_DECLS

#ifdef __cplusplus
/* Small helpers of the set fit and the refit (C++ only). */
#include <cmath>
#include <cstring>

#include "object/model/generic.h"
#include "object/point/box.h"

namespace ks_surface_set_work {

inline bool is_surface(const ks_surface *s) { return s && s->id == KS_SURFACE_ID && s->dim == 3 && s->node0; }

inline bool finite_point(const double *p)
{
    return p && std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]);
}

inline void delete_ob(void *p)
{
    ks_ob *o = static_cast<ks_ob *>(p);
    if (o)
        ks_delete(&o);
}

inline void drop_box(ks_surface *s) { ks_db_mmbox(&s->box, s->dim); }

/* One free segment of code 0 on every side. */
struct DefaultSides {
    int n_segs[4] = {1, 1, 1, 1};
    ks_surface *none[4] = {nullptr, nullptr, nullptr, nullptr};
    int zero[4] = {0, 0, 0, 0};
    ks_surface **srf_rows[4] = {&none[0], &none[1], &none[2], &none[3]};
    int *code_rows[4] = {&zero[0], &zero[1], &zero[2], &zero[3]};
    ks_surface ***seg_srfs = srf_rows;
    int **seg_conds = code_rows;
};

/* The side segments: at least one per side, arrays present, neighbours
 * that are surfaces, and no two free segments in a row (the last pair of a
 * side checked only when last_pair is set). */
inline bool sides_sound(const int *n_segs, ks_surface ***seg_srfs, int **seg_conds, bool last_pair)
{
    if (!n_segs || !seg_srfs || !seg_conds)
        return false;
    for (int i = 0; i < 4; ++i) {
        if (n_segs[i] < 1 || !seg_srfs[i] || !seg_conds[i])
            return false;
        for (int j = 0; j < n_segs[i]; ++j)
            if (seg_srfs[i][j] && !is_surface(seg_srfs[i][j]))
                return false;
        const int pairs = last_pair ? n_segs[i] - 1 : n_segs[i] - 2;
        for (int j = 0; j < pairs; ++j)
            if (!seg_srfs[i][j] && !seg_srfs[i][j + 1])
                return false;
    }
    return true;
}

/* A 3-D spline of degree m with one span on [0, 1], open, not rational,
 * every control point zero; null when memory is refused. */
inline ks_spline *new_start_spline(int m)
{
    ks_spline *bs = ks_bld_bs_kn(3, nullptr, nullptr, 0, m, 1, 0, 0, 1);
    if (!bs)
        return nullptr;
    for (ks_cnode *c = bs->node0; c; c = c->next)
        if (c->Pw)
            std::memset(c->Pw, 0, 3 * sizeof(double));
    return bs;
}

inline ks_spline *copy_spline(ks_spline *bs)
{
    return reinterpret_cast<ks_spline *>(ks_copy(reinterpret_cast<ks_ob *>(bs)));
}

/* Every control point of s set to zero. */
inline void zero_points(ks_surface *s)
{
    const size_t bytes = static_cast<size_t>(KS_SRF_DIMH(s)) * sizeof(double);
    for (ks_snode *row = s->node0; row; row = row->vnext)
        for (ks_snode *nd = row; nd; nd = nd->unext)
            if (nd->Pw)
                std::memset(nd->Pw, 0, bytes);
}

/* Four splines deleted with their holder. */
struct CopiedSplines {
    ks_spline *bs[4] = {nullptr, nullptr, nullptr, nullptr};
    CopiedSplines() = default;
    CopiedSplines(const CopiedSplines &) = delete;
    CopiedSplines &operator=(const CopiedSplines &) = delete;
    ~CopiedSplines()
    {
        for (ks_spline *b : bs)
            delete_ob(b);
    }
};

} // namespace ks_surface_set_work
#endif

#endif
