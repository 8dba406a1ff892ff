// The tessellation setup: defaults, release and the setters.
#include "tessellate/setup/tss_setup.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "numerics/sorting.h"
#include "core/hooks.h"
#include "core/tolerance.h"
#include "object/model/generic.h"
#include "object/point/box.h"
#include "object/surface/surface_record.h"
#include "tessellate/tss_grid_eval.h"
#include "tessellate/tss_mesh.h"

namespace {

// Builds, adjusts and frees the one record that holds a tessellation's parameters. A new record is
// zeroed and given starting values with its criterion switches off; the criterion setters then
// store a value and turn the matching switch on together. The setters accept a null record and
// change nothing for it. Two parts compute more than they store: the forced iso lists, merged into
// newly allocated arrays the record owns, and the size-relative tolerance, derived from an
// object's box and its surface's control net.
void set_defaults(ks_tss_setup *s)
{
    // Has to come first, since it would wipe the values below. It leaves the switches at 0 and the
    // iso lists null with count 0, which the release and the merging of forced isos rely on.
    std::memset(s, 0, sizeof *s);
    s->imesh_type = 1;
    s->utype = 2;
    s->unum = 5;
    s->vtype = 2;
    s->vnum = 5;
    s->ftol = 0.001;
    s->chord_height_ratio = 0.1;
    s->max_num_poly = 100;
    s->max_subd_level = 5;
    // Already in cosine form: 0.99 corresponds to an angle of about 8.1 degrees.
    s->norm_dev = 0.99;
}

// Falling linear map: 0 gives 0.5, 0.5 gives 0.255 and 1 gives 0.01, so more smoothing means a
// smaller stored value that never reaches 0.
double remap_smoothing(double x)
{
    // Written as a negation because x < 0.0 is false for NaN, which would then pass both clamps.
    if (!(x >= 0.0)) // below 0, and NaN, count as 0
        x = 0.0;
    if (x > 1.0)
        x = 1.0;
    return 0.5 * (1.0 - x) + 0.01 * x;
}

// Merges count new values into the direction's list (see the header).
int forced_isos(ks_tss_setup *s, int *num, double **isos, int count, const double *values)
{
    // A record switched to the equilateral mesh ignores forced isos, so the isoparametric grid has
    // to be chosen before they are added.
    if (!s || count <= 0 || s->imesh_type != 1)
        return 0;
    if (!values)
        return -1;
    // The whole input is checked before anything is allocated or replaced, so one bad value leaves
    // the old list intact. A NaN would also count as new in every comparison and upset the sort.
    for (int i = 0; i < count; ++i)
        if (!std::isfinite(values[i]))
            return -1;
    // The first list is neither sorted nor thinned: 0.7, 0.2, 0.2 stays in that order until a
    // later call sorts it, and the repeated 0.2 remains even then.
    if (*num <= 0 || !*isos) {
        double *copy = ks_al_dbl(count);
        if (!copy)
            return -1;
        std::memcpy(copy, values, sizeof(double) * static_cast<size_t>(count));
        *isos = copy;
        *num = count;
        return 0;
    }
    // Only new values away from every existing one join; the existing ones
    // are not compared with each other, nor the new ones among themselves.
    const auto fresh = [&](double x) {
        for (int k = 0; k < *num; ++k)
            if (std::fabs(x - (*isos)[k]) <= KS_tol_knot)
                return false;
        return true;
    };
    // Counted in 64 bits because the sum of two int counts can exceed an int. With 0 and 0.5
    // present, adding 0.5, 0.8, 0.8 gives a total of 4: the 0.5 is dropped, both 0.8 join.
    long long total = *num;
    for (int i = 0; i < count; ++i)
        if (fresh(values[i]))
            ++total;
    if (total > 0x7fffffffLL)
        return -1;
    double *merged = ks_al_dbl(static_cast<int>(total));
    if (!merged)
        return -1;
    std::memcpy(merged, *isos, sizeof(double) * static_cast<size_t>(*num));
    int n = *num;
    // Repeats the test of the counting pass against the same untouched list, so exactly total
    // entries are filled.
    for (int i = 0; i < count; ++i)
        if (fresh(values[i]))
            merged[n++] = values[i];
    ks_heap_sort_d(merged, n);
    // The old array goes only once the merged one is complete, and *num must still hold the old
    // length here because the release is given it.
    ks_dal_dbl(isos, *num);
    *isos = merged;
    *num = n;
    return 0;
}

// Average length of the control polygon's rows (along u when along_u, else
// along v), in model space.
double average_row_length(const ks_surface *srf, bool along_u)
{
    const int cu = srf->nu + srf->mu, cv = srf->nv + srf->mv;
    // With 4 points along u and 3 along v, along_u measures 3 rows of 4 points, that is 3 segments
    // per row.
    const int rows = along_u ? cv : cu, len = along_u ? cu : cv;
    const int d = srf->dim;
    const bool rat = srf->ratu || srf->ratv;
    // P and prev hold four coordinates, so a larger dimension would overrun them.
    if (rows <= 0 || len <= 0 || d <= 0 || d > 4)
        return 0.0;
    double sum = 0.0;
    const ks_snode *start = srf->node0;
    for (int r = 0; r < rows && start; ++r) {
        const ks_snode *n = start;
        double prev[4] = {0, 0, 0, 0};
        for (int k = 0; k < len && n && n->Pw; ++k) {
            double P[4];
            const double w = rat ? n->Pw[d] : 1.0;
            // For a rational surface the weight follows the d coordinates and is divided out to
            // get model-space points; a zero weight leaves the coordinates undivided.
            for (int e = 0; e < d; ++e)
                P[e] = (rat && w != 0.0) ? n->Pw[e] / w : n->Pw[e];
            if (k > 0) {
                double q = 0.0;
                for (int e = 0; e < d; ++e)
                    q += (P[e] - prev[e]) * (P[e] - prev[e]);
                sum += std::sqrt(q);
            }
            std::memcpy(prev, P, sizeof prev);
            n = along_u ? n->unext : n->vnext;
        }
        // The inner walk follows one link direction, and the row start moves along the other.
        start = along_u ? start->vnext : start->unext;
    }
    return sum / rows;
}

} // namespace

ks_tss_setup *ks_tss_fetch_setup(void)
{
    auto *s = static_cast<ks_tss_setup *>(ks_al_mem(sizeof(ks_tss_setup)));
    if (s)
        set_defaults(s);
    return s;
}

void ks_tss_return_setup(ks_tss_setup **setup)
{
    if (!setup || !*setup)
        return;
    ks_tss_setup *s = *setup;
    // The arrays are released before the record, which holds the only pointers and lengths for
    // them.
    if (s->num_forced_u_isos > 0 && s->u_isos)
        ks_dal_dbl(&s->u_isos, s->num_forced_u_isos);
    if (s->num_forced_v_isos > 0 && s->v_isos)
        ks_dal_dbl(&s->v_isos, s->num_forced_v_isos);
    // The release takes the address of a void pointer, so a copy is passed and the caller's
    // pointer is nulled separately.
    void *p = s;
    ks_dal_mem(&p, sizeof(ks_tss_setup));
    *setup = nullptr;
}

void ks_tss_setup_output_type(ks_tss_setup *setup, int output_type)
{
    if (setup)
        setup->output_type = output_type;
}

void ks_tss_setup_ini_mesh_equil(ks_tss_setup *setup, int num_equi_tri, double len_equi_edge)
{
    if (!setup)
        return;
    setup->imesh_type = 0;
    setup->num_equi_tri = num_equi_tri;
    setup->len_equi_edge = len_equi_edge;
}

void ks_tss_setup_ini_mesh_isoparam(ks_tss_setup *setup, int utype, int unum, double udist, int vtype, int vnum,
                                    double vdist)
{
    if (!setup)
        return;
    setup->imesh_type = 1;
    setup->utype = utype;
    if (utype != 0)
        setup->unum = unum;
    else
        setup->udist = udist;
    setup->vtype = vtype;
    if (vtype != 0)
        setup->vnum = vnum;
    else
        setup->vdist = vdist;
}

int ks_tss_setup_forced_u_isos(ks_tss_setup *setup, int count, double values[])
{
    // Tested here because the field addresses below are formed before the helper could see a null
    // setup.
    if (!setup)
        return 0;
    return forced_isos(setup, &setup->num_forced_u_isos, &setup->u_isos, count, values);
}

int ks_tss_setup_forced_v_isos(ks_tss_setup *setup, int count, double values[])
{
    if (!setup)
        return 0;
    return forced_isos(setup, &setup->num_forced_v_isos, &setup->v_isos, count, values);
}

void ks_tss_setup_subd_crit_grid_eval(ks_tss_setup *setup,
                                      int (*grid_eval)(int nu, double *u, int nv, double *v, ks_surface *srf,
                                                       double ***P))
{
    if (!setup)
        return;
    // The four named variants all come through here. There is one slot, so the last evaluator set
    // wins.
    setup->grid_eval = grid_eval;
    setup->use_grid_evaluator = 1;
}

void ks_tss_setup_subd_crit_grid_eval_iso(ks_tss_setup *setup)
{
    ks_tss_setup_subd_crit_grid_eval(setup, ks_tss_grid_eval_bs_srf);
}

void ks_tss_setup_subd_crit_grid_eval_iso_u(ks_tss_setup *setup)
{
    ks_tss_setup_subd_crit_grid_eval(setup, ks_tss_grid_eval_bs_srf_u);
}

void ks_tss_setup_subd_crit_grid_eval_iso_v(ks_tss_setup *setup)
{
    ks_tss_setup_subd_crit_grid_eval(setup, ks_tss_grid_eval_bs_srf_v);
}

void ks_tss_setup_subd_crit_grid_eval_fdiff(ks_tss_setup *setup)
{
    ks_tss_setup_subd_crit_grid_eval(setup, ks_tss_grid_eval_fdiff);
}

void ks_tss_setup_subd_crit_use_kspp(ks_tss_setup *setup, int use_kspp)
{
    if (setup)
        setup->use_kspp = use_kspp;
}

void ks_tss_setup_subd_crit_ftol(ks_tss_setup *setup, double ftol)
{
    if (!setup)
        return;
    setup->use_ftol = 1;
    setup->ftol = ftol;
}

void ks_tss_setup_subd_crit_chord_height_ratio(ks_tss_setup *setup, double ratio)
{
    if (!setup)
        return;
    setup->use_chord_height_ratio = 1;
    setup->chord_height_ratio = ratio;
}

void ks_tss_setup_subd_crit_min_edge_length(ks_tss_setup *setup, double length)
{
    if (!setup)
        return;
    setup->use_min_edge_length = 1;
    setup->min_edge_length = length;
}

void ks_tss_setup_subd_crit_max_edge_length(ks_tss_setup *setup, double length)
{
    if (!setup)
        return;
    setup->use_max_edge_length = 1;
    // Compare this with a squared length: 3 is kept as 9, whereas min_edge_length is kept as
    // given.
    setup->max_edge_length = length * length;
}

void ks_tss_setup_subd_crit_max_num_poly(ks_tss_setup *setup, int max_num_poly)
{
    if (!setup)
        return;
    setup->use_max_num_poly = 1;
    setup->max_num_poly = max_num_poly;
}

void ks_tss_setup_subd_crit_max_subd_level(ks_tss_setup *setup, int max_subd_level)
{
    if (!setup)
        return;
    setup->use_max_subd_level = 1;
    setup->max_subd_level = max_subd_level;
}

void ks_tss_setup_subd_crit_min_screen_size(ks_tss_setup *setup, double dx, double dy, void *trans_ws_to_screen)
{
    if (!setup)
        return;
    setup->use_min_screen_size = 1;
    setup->dx = dx;
    setup->dy = dy;
    setup->trans_ws_to_screen = trans_ws_to_screen;
}

void ks_tss_setup_subd_crit_max_uv_size(ks_tss_setup *setup, double max_u_size, double max_v_size)
{
    if (!setup)
        return;
    setup->use_max_uv_size = 1;
    setup->max_u_size = max_u_size;
    setup->max_v_size = max_v_size;
}

void ks_tss_setup_subd_crit_min_uv_size(ks_tss_setup *setup, double min_u_size, double min_v_size)
{
    if (!setup)
        return;
    setup->use_min_uv_size = 1;
    setup->min_u_size = min_u_size;
    setup->min_v_size = min_v_size;
}

double ks_tss_setup_subd_crit_norm_dev(ks_tss_setup *setup, double angle)
{
    // The cosine falls as the angle grows from 0 to pi, so a smaller stored value is a looser
    // limit: 0 gives 1, pi/3 gives 0.5. It is answered even for a null setup.
    const double c = std::cos(angle);
    if (setup) {
        setup->use_norm_dev = 1;
        setup->norm_dev = c;
    }
    return c;
}

void ks_tss_setup_triangle_edge_swapping(ks_tss_setup *setup)
{
    if (setup)
        setup->use_triangle_edge_swapping = 1;
}

double ks_tss_setup_subd_crit_nurbs_edge_smooth(ks_tss_setup *setup, double x)
{
    const double stored = remap_smoothing(x);
    if (setup) {
        setup->use_nurbs_edge_smooth = 1;
        setup->nurbs_edge_smooth = stored;
    }
    return stored;
}

double ks_tss_setup_subd_crit_trim_edge_smooth(ks_tss_setup *setup, double x)
{
    const double stored = remap_smoothing(x);
    if (setup) {
        setup->use_trim_edge_smooth = 1;
        setup->trim_edge_smooth = stored;
    }
    return stored;
}

void ks_tss_setup_subd_crit_fsrf_edge_as_crv(ks_tss_setup *setup, int ttype, int tnum, double tdist,
                                             int use_fsrf_edge_ftol, double fsrf_edge_ftol, int use_smoothing,
                                             double smoothing)
{
    if (!setup)
        return;
    setup->tdist = tdist;
    setup->use_fsrf_edge_as_crv = 1;
    setup->ttype = ttype;
    setup->tnum = tnum;
    setup->use_fsrf_edge_ftol = use_fsrf_edge_ftol;
    if (use_fsrf_edge_ftol)
        setup->fsrf_edge_ftol = fsrf_edge_ftol;
    // Pass the raw 0 to 1 value, since both setters remap it; an already remapped one would be
    // mapped twice. Switching off keeps the stored values.
    if (use_smoothing) {
        ks_tss_setup_subd_crit_trim_edge_smooth(setup, smoothing);
        ks_tss_setup_subd_crit_nurbs_edge_smooth(setup, smoothing);
    } else {
        setup->use_trim_edge_smooth = 0;
        setup->use_nurbs_edge_smooth = 0;
    }
}

double ks_tss_setup_subd_crit_rtol(ks_tss_setup *setup, ks_ob *object, double x)
{
    if (!setup || !object)
        return 0.0;
    ks_face *face = nullptr;
    ks_surface *srf = nullptr;
    ks_tss_get_srf_face(object, &face, &srf);
    ks_mmbox *box = ks_box(object);
    if (!box || !box->min || !box->max || !srf)
        return 0.0;
    double q = 0.0;
    for (int e = 0; e < srf->dim; ++e)
        q += (box->max[e] - box->min[e]) * (box->max[e] - box->min[e]);
    const double d = std::sqrt(q);
    // The negated test also catches a NaN diagonal, and returning here leaves both ftol and its
    // switch as they were.
    if (!(d >= KS_tol_dist))
        return d;
    setup->use_ftol = 1;
    // A control net longer than the box diagonal tightens the tolerance: d = 10, L = 20, x = 0.001
    // gives f = 0.5 and 0.005, while L = 8 caps f at 1 and gives 0.01. A zero L also gives f = 1,
    // avoiding the division.
    const double L = std::max(average_row_length(srf, true), average_row_length(srf, false));
    const double f = (L > 0.0) ? std::min(1.0, d / L) : 1.0;
    const double value = f * x * d;
    setup->ftol = value < KS_tol_dist ? KS_tol_dist : value;
    return value;
}

int ks_tss_setup_zero_flags(ks_tss_setup *setup)
{
    if (!setup)
        return 0;
    // Only switches are cleared; the numeric values stay. The normal deviation, grid evaluator,
    // smoothing, face-edge and kspp switches keep their state, as do the forced isos.
    setup->use_triangle_edge_swapping = 0;
    setup->use_min_uv_size = 0;
    setup->use_max_uv_size = 0;
    setup->use_min_screen_size = 0;
    setup->use_max_subd_level = 0;
    setup->use_max_num_poly = 0;
    setup->use_max_edge_length = 0;
    setup->use_min_edge_length = 0;
    setup->use_chord_height_ratio = 0;
    setup->use_ftol = 0;
    setup->screen_check = nullptr;
    setup->vertexCallBack = nullptr;
    return 0;
}
