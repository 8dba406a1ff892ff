// The ring of cross-sections: the two end sections, then the sections in
// between.
//
// An end section sits at the rail's end when a section exists there.  When
// one does not (a contact point runs off its face before the rail ends),
// the end section is searched for inwards, towards a parameter known to
// give a section, by thirds of the remaining step, until the step is below
// the distance tolerance: the section then sits at the last parameter
// inside the rail where one exists.
#include "multi_fillet/sections/cross_section_ring.h"

#include <cmath>

#include "multi_fillet/sections/cross_section_ring_internal.h"
#include "multi_fillet/common/fillet_laws.h"
#include "multi_fillet/rails/rail_evaluation.h"
#include "multi_fillet/sections/section_at_rail.h"
#include "multi_fillet/sections/section_densification.h"
#include "core/tolerance.h"

namespace msf {

namespace {

// The boundary search shrinks its step by 3 each pass until it is below
// KS_tol_dist; this many passes take any finite step below the smallest
// double, so the search ends also under a zero distance tolerance.
constexpr int kMaxPasses = 1500;

// The rail's parameter range; false without the rail the header needs.
bool rail_range(const as_msf_header *hdr, double *s, double *e)
{
    if (hdr->one_rail == 0) {
        if (!hdr->cenRail)
            return false;
        *s = hdr->cenRail->u0;
        *e = hdr->cenRail->u1;
    } else {
        if (!hdr->freeRail)
            return false;
        *s = hdr->freeRail->u0;
        *e = hdr->freeRail->u1;
    }
    return std::isfinite(*s) && std::isfinite(*e);
}

// The section size at u: the width of a width-mode fillet, else the radius.
double size_at(const as_msf_header *hdr, double u)
{
    if (hdr->one_rail == 0 && hdr->r_mode == 1)
        return hdr->r_const;
    double r = 0.0, dr = 0.0;
    return as_msf_get_r(hdr, u, &r, &dr) == 0 ? r : 0.0;
}

// Restores the header's distance tolerance however the search ends.
struct TolerancePush {
    as_msf_header *hdr;
    double saved;
    explicit TolerancePush(as_msf_header *h) : hdr(h), saved(h->dist_tol) { h->dist_tol = KS_tol_dist; }
    ~TolerancePush() { hdr->dist_tol = saved; }
    TolerancePush(const TolerancePush &) = delete;
    TolerancePush &operator=(const TolerancePush &) = delete;
};

// From the failed parameter t towards the good parameter g: the section at
// the last parameter that gives one, to within KS_tol_dist; null when none
// is found.  The search runs with the kernel's distance tolerance, so that
// the section found holds to the boundary as closely as the step.
as_msf_xsection *search_boundary(as_msf_header *hdr, as_msf_multiSrf_srf *node0,
                                 as_msf_multiSrf_srf *node1, double t, double g, int pass,
                                 int mode, SectionMaker make)
{
    double c = g - t;
    if (!std::isfinite(c))
        return nullptr;
    TolerancePush push(hdr);
    for (;;) {
        ++pass;
        c /= 3.0;
        const bool last = !(std::fabs(c) >= KS_tol_dist) || pass >= kMaxPasses;
        const double base = t;
        for (int k = 1; k <= 3; ++k) {
            const double tk = base + k * c;
            // After the first pass the third try is the previous pass's
            // good parameter: counted as found, not computed again.
            if (k == 3 && !last && pass > 1)
                break;
            as_msf_xsection *x = make_section(make, hdr, node0, node1, tk, mode, nullptr, nullptr);
            if (x) {
                if (last)
                    return x;
                as_msf_xsection_dbl(&x);
                break;
            }
            t = tk;
        }
        if (last)
            return nullptr;
    }
}

} // namespace

int add_end_section(as_msf_header *hdr, as_msf_multiSrf_srf *node0, as_msf_multiSrf_srf *node1,
                    double ext, int end, SectionMaker make)
{
    double s, e;
    if (!hdr || !make || !rail_range(hdr, &s, &e))
        return 0;
    const double mid = 0.5 * (s + e);
    as_msf_xsections *l = hdr->xsections;
    const bool ring = l && l->first && l->count > 0;
    if (ring) {
        s = std::fmin(s, l->first->u);
        e = std::fmax(e, l->first->prev->u);
    }
    const bool open = as_msf_q_closed(hdr) == 0;
    if (hdr->one_rail >= 2 && hdr->ext_ends > 0 && open) {
        if (hdr->ext_ends == 1 || hdr->ext_ends == 2)
            s -= ext >= 0.0 ? ext : 2.0 * size_at(hdr, s);
        if (hdr->ext_ends == 1 || hdr->ext_ends == 3)
            e += ext >= 0.0 ? ext : 2.0 * size_at(hdr, e);
    }
    double t = end == 0 ? s : e;
    const int mode = hdr->one_rail == 1 ? 2 : 0;
    as_msf_xsection *x = make_section(make, hdr, node0, node1, t, mode, nullptr, nullptr);
    if (x && hdr->one_rail == 0 && hdr->r_mode == 1 && open) {
        // A width-mode fillet runs on one width beyond an open rail, in
        // tenths, as far as its sections exist.
        const double step = (end == 0 ? -hdr->r_const : hdr->r_const) / 10.0;
        for (int i = 0; i < 10 && x; ++i) {
            as_msf_xsection_dbl(&x);
            t += step;
            x = make_section(make, hdr, node0, node1, t, mode, nullptr, nullptr);
        }
    }
    if (!x) {
        const double g = ring ? (end == 0 ? l->first->u : l->first->prev->u) : mid;
        x = search_boundary(hdr, node0, node1, t, g, ring && l->count > 1 ? 1 : 0, mode, make);
        if (!x)
            return 0;
    }
    // An end section must lie beyond the other end of the ring: one found
    // only at the other end's parameter would make a ring without length.
    if (ring && (end == 0 ? !(x->u < l->first->u - KS_tol_knot)
                          : !(x->u > l->first->prev->u + KS_tol_knot))) {
        as_msf_xsection_dbl(&x);
        return 0;
    }
    as_msf_xsection *after = ring ? l->first->prev : nullptr;
    if (!as_msf_add_xsection(hdr, x, after)) {
        as_msf_xsection_dbl(&x);
        return 0;
    }
    if (end == 0)
        hdr->xsections->first = x;
    return 1;
}

int construct_ring(as_msf_header *hdr, int count, int depth, SectionMaker make)
{
    if (!hdr || !make)
        return 2;
    if (hdr->xsections) {
        if (hdr->xsections->first && hdr->xsections->count > 0)
            return 0;
        as_msf_xsections_dbl(hdr);
    }
    if (!add_end_section(hdr, nullptr, nullptr, -1.0, 0, make) ||
        !add_end_section(hdr, nullptr, nullptr, -1.0, 1, make))
        return 2;
    double tol = 0.1 * hdr->dist_tol;
    if (hdr->fit_type == 5) {
        const as_msf_xsection *first = hdr->xsections->first;
        if (hdr->fit_mode < 0) {
            double d0, d1;
            const double L = as_msf_d_u0_u1_filSrf(hdr, first->u, first->prev->u, &d0, &d1);
            tol = std::fmax(hdr->dist_tol, 0.001 * L);
            count = 10;
        } else {
            int e = first->deg;
            if (hdr->one_rail == 1 && hdr->rail_kind == 1 && hdr->tube)
                e += (hdr->tube->cap_flag[0] != 0) + (hdr->tube->cap_flag[1] != 0);
            count = e > 0 ? hdr->fit_mode / (4 * e) : hdr->fit_mode;
            depth = 1;
        }
    }
    densify_sections(hdr, count, tol, depth, make);
    return 0;
}

} // namespace msf

extern "C" int as_msf_xse_add_end_xsect(as_msf_header *hdr, as_msf_multiSrf_srf *node0,
                                        as_msf_multiSrf_srf *node1, double ext, int end)
{
    return msf::add_end_section(hdr, node0, node1, ext, end, as_msf_xse_calc_u);
}

extern "C" int as_msf_construct_all_xses(as_msf_header *hdr, int count, int depth)
{
    return msf::construct_ring(hdr, count, depth, as_msf_xse_calc_u);
}
