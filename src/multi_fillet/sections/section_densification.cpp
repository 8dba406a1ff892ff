// Filling the ring of cross-sections between its end sections.
//
// Sections are first placed regularly along the rail (at least two per
// centre-rail span on a first pass, so that every span is sampled), then
// every interval is halved depth-first while its middle section departs
// from the chords of its neighbours, and finally wide gaps and rail pieces
// that no section reaches get sections of their own.  A section that
// cannot be computed is skipped: the densification never fails.
#include "multi_fillet/sections/section_densification.h"

#include <cmath>

#include "eval/span_location.h"
#include "multi_fillet/common/fillet_laws.h"
#include "multi_fillet/common/msf_vectors_internal.h"
#include "multi_fillet/rails/rail_evaluation.h"
#include "multi_fillet/sections/section_at_rail.h"
#include "multi_fillet/sections/section_densification_internal.h"
#include "core/tolerance.h"
#include "object/parametric/parametric.h"

namespace msf {

namespace {

// A halving splits an interval to this level at most: 2^8 - 1 = 255
// sections per interval.
constexpr int kMaxDepth = 7;

// Answers of the refinement of one interval.
constexpr int kStop = -3;       // stop requested
constexpr int kDegenerate = -2; // the middle section is missing or degenerate
constexpr int kTooDeep = -1;    // the level limit was reached

bool finite_section(const as_msf_xsection *x)
{
    if (!std::isfinite(x->u) || !std::isfinite(x->r) || x->deg < 0 || x->deg > 7)
        return false;
    for (int i = 0; i < 2; ++i)
        if (!std::isfinite(x->uv0[i]) || !std::isfinite(x->uv1[i]))
            return false;
    for (int i = 0; i < 3; ++i)
        if (!std::isfinite(x->aux[i]))
            return false;
    for (int i = 0; i < 3 * (x->deg + 1); ++i)
        if (!std::isfinite(x->ctrl[i]))
            return false;
    return true;
}

const double *first_point(const as_msf_xsection *x) { return x->ctrl; }
const double *last_point(const as_msf_xsection *x) { return x->ctrl + 3 * x->deg; }

int section_mode(const as_msf_header *hdr) { return hdr->one_rail == 1 ? 2 : 0; }

int curve_spans(ks_curve *c) { return c ? ks_n_sp_in_crv(c) : 0; }

bool curve_domain(ks_curve *c, double *a, double *b)
{
    double d[2];
    if (!c || ks_domain(as_ob(c), d) != 0 || !std::isfinite(d[0]) || !std::isfinite(d[1]))
        return false;
    *a = d[0];
    *b = d[1];
    return true;
}

// Links x after `after`; frees x when the ring cannot take it.
bool insert_after(as_msf_header *hdr, as_msf_xsection *x, as_msf_xsection *after)
{
    if (as_msf_add_xsection(hdr, x, after))
        return true;
    as_msf_xsection_dbl(&x);
    return false;
}

// Deviation of X from the segment Y .. Z: -1 when the segment is degenerate
// or X projects outside it, else the distance from X to the line.
double deviation(const double *X, const double *Y, const double *Z)
{
    const double d = dist3(Z, Y);
    if (!(d >= KS_tol_mach10))
        return -1.0;
    const double XY[3] = {X[0] - Y[0], X[1] - Y[1], X[2] - Y[2]};
    const double ZY[3] = {Z[0] - Y[0], Z[1] - Y[1], Z[2] - Y[2]};
    const double xy2 = dot(XY, XY);
    if (std::sqrt(xy2) < KS_tol_mach10)
        return 0.0;
    const double c = dot(XY, ZY) / d;
    if (!(c >= 0.0 && c <= d))
        return -1.0;
    return std::sqrt(std::fmax(0.0, xy2 - c * c));
}

struct Densify {
    as_msf_header *hdr;
    SectionMaker make;
    double tol;
    double gap;
    int depth;
    int mode;
    int added;
};

// Is the middle section M of (A, B) needed?  1 no, 0 yes, -1 degenerate.
// Two-sided, free-rail, profile and width sections: by their end points
// (and the ball centres of a radius fillet).
int needed_by_ends(const Densify &d, const as_msf_xsection *A, const as_msf_xsection *B,
                   const as_msf_xsection *M)
{
    const as_msf_header *hdr = d.hdr;
    const double dA = dist3(first_point(B), first_point(A));
    const double dB = dist3(last_point(B), last_point(A));
    const double widths = dist3(last_point(A), first_point(A)) + dist3(last_point(B), first_point(B));
    // Far apart compared with their widths: halve whatever the shape.
    if (dA + dB > 2.0 * d.gap && hdr->fit_type != 5 && 8.0 * (dA + dB) > widths)
        return 0;
    double dev[3];
    int n = 0;
    dev[n++] = deviation(first_point(M), first_point(A), first_point(B));
    dev[n++] = deviation(last_point(M), last_point(A), last_point(B));
    if (hdr->one_rail == 0 && hdr->r_mode != 1)
        dev[n++] = deviation(M->aux, A->aux, B->aux);
    bool within = true;
    for (int i = 0; i < n; ++i) {
        if (dev[i] < 0.0)
            return -1;
        if (!(dev[i] <= d.tol))
            within = false;
    }
    return within ? 1 : 0;
}

// The sample point of a tube or rail-wall section; false when the tube's
// section curve cannot be evaluated.
bool sample_point(const as_msf_header *hdr, const as_msf_xsection *x, double P[3])
{
    if (hdr->rail_kind == 1) {
        const as_msf_tube_data *t = hdr->tube;
        if (t && t->u_axis > -1.0) {
            double T[3];
            return t->arc && as_msf_xse_eval_with_bs(t->u_axis, t->arc, x->ctrl, P, T) == 0 &&
                   std::isfinite(P[0]) && std::isfinite(P[1]) && std::isfinite(P[2]);
        }
        P[0] = x->aux[0];
        P[1] = x->aux[1];
        P[2] = x->aux[2];
        return true;
    }
    P[0] = x->ctrl[0];
    P[1] = x->ctrl[1];
    P[2] = x->ctrl[2];
    return true;
}

// Tubes and rail walls: by one sample point per section.
int needed_by_sample(const Densify &d, const as_msf_xsection *A, const as_msf_xsection *B,
                     const as_msf_xsection *M)
{
    const as_msf_header *hdr = d.hdr;
    double w, f;
    if (hdr->rail_kind == 1) {
        const double sweep = hdr->tube ? hdr->tube->ang_end - hdr->tube->ang_start : 0.0;
        w = sweep * (M_PI / 180.0) * M->r;
        const double quarters = std::trunc(sweep / 45.0);
        f = 2.0 * (quarters > 1.0 ? quarters : 1.0);
    } else {
        w = A->r;
        f = 8.0;
    }
    double SA[3], SB[3], SM[3];
    if (!sample_point(hdr, A, SA) || !sample_point(hdr, B, SB) || !sample_point(hdr, M, SM))
        return -1;
    const double dist = dist3(SA, SB);
    if (dist > d.gap && hdr->fit_type != 5 && dist * f > w)
        return 0;
    const double dev = deviation(SM, SA, SB);
    if (dev < 0.0)
        return -1;
    return dev <= d.tol ? 1 : 0;
}

// Halves (A, B) at level L, depth-first.  A degenerate or missing middle
// section ends the halving of this interval only; its other half and the
// neighbouring intervals go on.
int refine(Densify &d, as_msf_xsection *A, as_msf_xsection *B, int level)
{
    if (as_msf_check_abort())
        return kStop;
    if (level > d.depth)
        return kTooDeep;
    const double u = 0.5 * (A->u + B->u);
    if (!(u > A->u && u < B->u))
        return kDegenerate;
    as_msf_xsection *M = make_section(d.make, d.hdr, nullptr, nullptr, u, d.mode, A, B);
    if (!M)
        return kDegenerate;
    const int rk = d.hdr->rail_kind;
    const int need = d.hdr->one_rail == 1 && (rk == 1 || rk == 2) ? needed_by_sample(d, A, B, M)
                                                                  : needed_by_ends(d, A, B, M);
    if (need != 0) {
        as_msf_xsection_dbl(&M);
        return need == 1 ? 1 : kDegenerate;
    }
    if (!insert_after(d.hdr, M, A))
        return kDegenerate;
    ++d.added;
    const int r0 = refine(d, A, M, level + 1);
    if (r0 == kStop)
        return kStop;
    const int r1 = refine(d, M, B, level + 1);
    if (r1 == kStop)
        return kStop;
    if (r0 == kDegenerate || r1 == kDegenerate)
        return kDegenerate;
    return r0 == kTooDeep || r1 == kTooDeep ? kTooDeep : 0;
}

// Sections to place from the rail's spans on a first pass; -1 when the
// rail the header needs is missing.
int rail_count(const as_msf_header *hdr)
{
    if (hdr->one_rail == 0) {
        if (hdr->fit_type == 2 || hdr->fit_type == 3)
            return 0;
        if (!hdr->cenRail)
            return -1;
        long spans = 0;
        const as_msf_cenRail_piece *p = hdr->cenRail->head;
        for (int i = 0; p && i < hdr->cenRail->count; ++i, p = p->next) {
            if (p->crv)
                spans += curve_spans(p->crv);
            else
                spans += (curve_spans(p->pcrv0) + curve_spans(p->pcrv1)) / 2;
        }
        return static_cast<int>(spans > (1L << 29) ? (1L << 30) : 2 * spans);
    }
    if (hdr->rail_kind == 0 || hdr->rail_kind == 3) {
        const as_msf_freeRail_data *f = hdr->freeRail;
        if (!f)
            return -1;
        long spans = 0;
        const as_msf_freeRail_piece *p = f->pieces0;
        for (int i = 0; p && i < f->count0; ++i, p = p->next)
            spans += curve_spans(p->pcrv);
        p = f->pieces1;
        for (int i = 0; p && i < f->count1; ++i, p = p->next)
            spans += curve_spans(p->pcrv);
        return static_cast<int>(spans > (1L << 30) ? (1L << 30) : spans);
    }
    return 0;
}

// Places a section at t after `after`; answers the inserted section or
// null.
as_msf_xsection *place_after(Densify &d, double t, as_msf_xsection *after)
{
    as_msf_xsection *x = make_section(d.make, d.hdr, nullptr, nullptr, t, d.mode, nullptr, nullptr);
    if (!x || !insert_after(d.hdr, x, after))
        return nullptr;
    ++d.added;
    return x;
}

// The regular placement along the rail.
void place_regularly(Densify &d, int count, double s0, double s1)
{
    as_msf_header *hdr = d.hdr;
    if (hdr->one_rail == 0 && (hdr->fit_type == 2 || hdr->fit_type == 3)) {
        if (!hdr->cenRail)
            return;
        as_msf_xsection *prev = hdr->xsections->first;
        as_msf_cenRail_piece *p = hdr->cenRail->head;
        for (int i = 0; p && i < hdr->cenRail->count; ++i, p = p->next) {
            double a, b;
            if (!curve_domain(p->crv, &a, &b))
                continue;
            const int spans = curve_spans(p->crv);
            const int n = spans > count ? spans : count;
            for (int j = 1; j < n; ++j) {
                const double s = static_cast<double>(j) / n;
                const double t = (1.0 - s) * a + s * b;
                if (!(t > s0 + KS_tol_knot && t < s1 - KS_tol_knot))
                    continue;
                if (as_msf_xsection *x = place_after(d, t, prev))
                    prev = x;
            }
        }
        return;
    }
    if (hdr->one_rail == 1 && (hdr->rail_kind == 1 || hdr->rail_kind == 2)) {
        const as_msf_freeRail_data *f = hdr->freeRail;
        if (!f || count < 0)
            return;
        const as_msf_freeRail_piece *p = f->pieces0;
        for (int i = 0; p && i < f->count0; ++i, p = p->next) {
            double a, b;
            if (!curve_domain(p->pcrv, &a, &b))
                continue;
            for (int j = 0; j <= count; ++j) {
                if ((j == 0 && i == 0) || (j == count && i == f->count0 - 1))
                    continue;
                const double t = j == count ? b : a + j * (b - a) / count;
                as_msf_xsection *before = nullptr;
                // Only parameters strictly between two sections get one.
                if (as_msf_find_xse(hdr, t, &before) != 1 || !before)
                    continue;
                place_after(d, t, before);
            }
        }
        return;
    }
    as_msf_xsection *prev = hdr->xsections->first;
    for (int k = 1; k < count; ++k) {
        const double t = s0 + k * (s1 - s0) / count;
        if (as_msf_xsection *x = place_after(d, t, prev))
            prev = x;
    }
}

// Mean distance between corresponding control points of A and B.
double mean_spacing(const as_msf_xsection *A, const as_msf_xsection *B)
{
    double s = 0.0;
    for (int i = 0; i <= A->deg; ++i)
        s += dist3(A->ctrl + 3 * i, B->ctrl + 3 * i);
    return s / (A->deg + 1);
}

// The halving of every interval present now.
void refine_all(Densify &d)
{
    as_msf_xsections *l = d.hdr->xsections;
    double sum = 0.0;
    as_msf_xsection *A = l->first;
    for (int i = 0; i + 1 < l->count; ++i, A = A->next)
        sum += mean_spacing(A, A->next);
    d.gap = 0.002 * sum;
    const int n = l->count;
    A = l->first;
    for (int i = 0; i + 1 < n; ++i) {
        as_msf_xsection *B = A->next;
        if (refine(d, A, B, 0) == kStop)
            return;
        A = B;
    }
}

// Sections in gaps wider than twice the mean spacing, and in centre-rail
// pieces that no section reaches.
void fill_gaps(Densify &d, double s0, double s1)
{
    as_msf_header *hdr = d.hdr;
    as_msf_xsections *l = hdr->xsections;
    const int n = l->count;
    if (n >= 2) {
        const double step = 2.0 * (s1 - s0) / (n - 1);
        as_msf_xsection *A = l->first;
        for (int i = 0; i + 1 < n && step > 0.0; ++i) {
            if (as_msf_check_abort())
                return;
            as_msf_xsection *B = A->next;
            const double diff = B->u - A->u;
            if (diff > step) {
                const double q = std::trunc(diff / step);
                const int k = q > 2.0 ? (q < 256.0 ? static_cast<int>(q) : 256) : 2;
                as_msf_xsection *prev = A;
                for (int j = 1; j < k; ++j) {
                    const double s = static_cast<double>(j) / k;
                    if (as_msf_xsection *x = place_after(d, (1.0 - s) * A->u + s * B->u, prev))
                        prev = x;
                }
            }
            A = B;
        }
    }
    if (hdr->one_rail != 0 || !hdr->cenRail)
        return;
    as_msf_cenRail_piece *p = hdr->cenRail->head;
    for (int i = 0; p && i < hdr->cenRail->count; ++i, p = p->next) {
        if (as_msf_check_abort())
            return;
        double a, b;
        if (!curve_domain(p->crv, &a, &b))
            continue;
        const double m = 0.5 * (a + b);
        as_msf_xsection *A = nullptr;
        if (as_msf_find_xse(hdr, m, &A) != 1 || !A)
            continue;
        if (A->u < a + KS_tol_knot && A->next->u > b - KS_tol_knot)
            place_after(d, m, A);
    }
}

} // namespace

as_msf_xsection *make_section(SectionMaker make, as_msf_header *hdr, as_msf_multiSrf_srf *node0,
                              as_msf_multiSrf_srf *node1, double u, int mode,
                              as_msf_xsection *left, as_msf_xsection *right)
{
    if (!std::isfinite(u))
        return nullptr;
    as_msf_xsection *x = nullptr;
    const int got = make(hdr, node0, node1, u, mode, 0.0, left, right, &x);
    if (x && (got <= 0 || !finite_section(x)))
        as_msf_xsection_dbl(&x);
    return x;
}

int densify_sections(as_msf_header *hdr, int count, double tol, int depth, SectionMaker make)
{
    if (!hdr || !make || !hdr->xsections || !hdr->xsections->first || hdr->xsections->count < 2)
        return 0;
    as_msf_xsections *l = hdr->xsections;
    const double s0 = l->first->u, s1 = l->first->prev->u;
    const bool few = l->count == 2 && hdr->fit_type != 5;
    if (few) {
        const int from_rail = rail_count(hdr);
        if (from_rail < 0)
            return 0;
        if (from_rail > count)
            count = from_rail;
    }
    Densify d{hdr, make, tol, 0.0, depth < kMaxDepth ? depth : kMaxDepth, section_mode(hdr), 0};
    place_regularly(d, count, s0, s1);
    if (d.depth > 1)
        refine_all(d);
    if (few)
        fill_gaps(d, s0, s1);
    return d.added;
}

} // namespace msf

extern "C" int as_msf_xse_densify(as_msf_header *hdr, int count, double tol, int depth)
{
    return msf::densify_sections(hdr, count, tol, depth, as_msf_xse_calc_u);
}
