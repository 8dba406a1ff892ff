#include "mapping/fitting/face_piece_fit.h"

#include <cmath>
#include <cstring>

#include "curve/records/curve_records.h"
#include "curve/conics/lines_circles.h"
#include "mapping/fitting/cubic_bezier_core.h"
#include "mapping/fitting/cubic_fitter.h"
#include "mapping/pullback/point_pullback.h"
#include "curve/forms/spline_cleanup.h"
#include "core/hooks.h"
#include "core/tolerance.h"
#include "object/model/class_registry.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "eval/compact/compact_eval.h"
#include "query/surface_closest/surface_foot.h"

namespace {

const int kDims[3] = {3, 2, 2};
const int kMaxEvaluations = 17;
const double kFractions[5] = {0.5, 0.375, 0.625, 0.25, 0.75};

// The intersection curve followed from one end of the piece to the other:
// vertices of 11 doubles (x, y, z, uA, vA, uB, vB, unit 3-D tangent, the
// tangent's turning up to the vertex in radians) and the measure up to each
// (see weigh_turns).
struct Trace {
    double *v;   // 11 doubles per vertex
    double *arc; // one per vertex
    int count, cap;
};

const int kTraceStride = 11;
const int kTraceMax = 4096;

// What the fitter's callbacks share.  box[k] bounds the inner control
// points of the uv start curves on surface k: the face's box until the
// first point iteration, the surface's domain from then on.
struct PieceData {
    double box[2][4];
    double tol2; // squared acceptance distance
    double conv2;
    double maxd[3]; // squared deviations of the 3-D, A and B channels; -1 none
    ks_surface *srf[2];
    // +1 when the piece runs along NB x NA, -1 against it, 0 not known.
    double sense;
    // When set, the samples follow this trace (see sample_on_trace).
    const Trace *trace;
};

ks_ob *ob(ks_surface *s) { return reinterpret_cast<ks_ob *>(s); }

double dot3(const double *a, const double *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

void cross3(const double *a, const double *b, double *c)
{
    c[0] = a[1] * b[2] - a[2] * b[1];
    c[1] = a[2] * b[0] - a[0] * b[2];
    c[2] = a[0] * b[1] - a[1] * b[0];
}

double dist2(const double *a, const double *b, int n)
{
    double s = 0.0;
    for (int i = 0; i < n; ++i)
        s += (a[i] - b[i]) * (a[i] - b[i]);
    return s;
}

bool finite_n(const double *x, int n)
{
    for (int i = 0; i < n; ++i)
        if (!std::isfinite(x[i]))
            return false;
    return true;
}

bool unit_n(double *x, int n)
{
    double s = 0.0;
    for (int i = 0; i < n; ++i)
        s += x[i] * x[i];
    const double l = std::sqrt(s);
    if (!(l > 0.0) || !std::isfinite(l))
        return false;
    for (int i = 0; i < n; ++i)
        x[i] /= l;
    return true;
}

void clamp_uv(double *uv, const double *box)
{
    for (int i = 0; i < 2; ++i)
        uv[i] = std::fmin(std::fmax(uv[i], box[i]), box[i + 2]);
}

// The point where both surfaces and the plane (Q, n) meet, by stepping both
// surfaces in their tangent planes towards the point where the line of the
// two tangent planes crosses the plane.  On entry uv[k] holds the start on
// surface k; on convergence uv[k], S[k] hold the final parameters and
// points and d the unit line direction.  Answers the evaluations made
// (>= 1) on convergence; 0 without convergence; -1 a failed evaluation or
// parallel normals; -2 the line runs parallel to the plane; -3 no step.
int point_iteration(PieceData *pd, const double *Q, const double *n, double uv[2][2],
                    double S[2][3], double d[3])
{
    for (int k = 0; k < 2; ++k) {
        double dom[4];
        if (ks_domain(ob(pd->srf[k]), dom) != 0 || !finite_n(dom, 4))
            return -1;
        std::memcpy(pd->box[k], dom, sizeof dom);
        clamp_uv(uv[k], pd->box[k]);
    }
    for (int it = 1; it <= kMaxEvaluations; ++it) {
        double Su[2][3], Sv[2][3], N[2][3];
        for (int k = 0; k < 2; ++k)
            if (ks_eval2_1normal(uv[k][0], uv[k][1], ob(pd->srf[k]), 1, S[k], Su[k], Sv[k],
                                 N[k]) < 0 ||
                !finite_n(S[k], 3) || !finite_n(N[k], 3))
                return -1;
        cross3(N[1], N[0], d);
        if (dot3(d, d) <= KS_tol_mach || !unit_n(d, 3))
            return -1;
        double e[3];
        cross3(d, N[0], e);
        if (!unit_n(e, 3))
            return -1;
        const double BA[3] = {S[1][0] - S[0][0], S[1][1] - S[0][1], S[1][2] - S[0][2]};
        const double en = dot3(e, N[1]);
        if (en == 0.0)
            return -1;
        const double a = dot3(BA, N[1]) / en;
        double X[3];
        for (int i = 0; i < 3; ++i)
            X[i] = S[0][i] + a * e[i];
        const double dn = dot3(d, n);
        if (std::fabs(dn) <= KS_tol_machsqrt)
            return -2;
        const double QX[3] = {Q[0] - X[0], Q[1] - X[1], Q[2] - X[2]};
        const double b = dot3(QX, n) / dn;
        double Y[3];
        for (int i = 0; i < 3; ++i)
            Y[i] = X[i] + b * d[i];
        if (!finite_n(Y, 3))
            return -1;
        if (dist2(Y, S[0], 3) <= pd->conv2 && dist2(Y, S[1], 3) <= pd->conv2)
            return it;
        if (it == kMaxEvaluations)
            break;
        for (int k = 0; k < 2; ++k) {
            double duv[2];
            if (!ks_tanpl_duv(Y, S[k], Su[k], Sv[k], duv))
                return -3;
            ks_set_duv(uv[k], duv, nullptr, pd->srf[k]);
        }
    }
    return 0;
}

// Writes the sample found by the point iteration: the midpoint of the two
// surface points, the line direction as 3-D tangent and the uv directions
// pulled back from it.  The line NB x NA keeps its sense along a branch of
// the intersection: the piece's sense, found at its ends, orients it; the
// chord n stands in only when the ends did not tell.  A turn of the curve
// against its chord is real and must not flip the tangent.
int finish_sample(PieceData *pd, const double *n, double uv[2][2], double S[2][3], double d[3],
                  double *Ps, double *Ts)
{
    const bool flip = pd->sense != 0.0 ? pd->sense < 0.0 : dot3(d, n) < 0.0;
    if (flip)
        for (int i = 0; i < 3; ++i)
            d[i] = -d[i];
    for (int i = 0; i < 3; ++i) {
        Ps[i] = 0.5 * (S[0][i] + S[1][i]);
        Ts[i] = d[i];
    }
    for (int k = 0; k < 2; ++k) {
        double w[2] = {uv[k][0], uv[k][1]}, duv[2];
        if (rma_pullback_P_and_T(S[k], d, pd->srf[k], -1, w, duv) < 0 || !finite_n(duv, 2))
            return -1;
        Ps[3 + 2 * k] = uv[k][0];
        Ps[4 + 2 * k] = uv[k][1];
        Ts[3 + 2 * k] = duv[0];
        Ts[4 + 2 * k] = duv[1];
    }
    return 0;
}

// The sample between the known samples a and b (7 doubles each: x, y, z,
// uA, vA, uB, vB; tangents alike) on the plane bisecting their chord.
// 0, or -1 when no try converged or the uv directions could not be had.
int sample(PieceData *pd, const double *Pa, const double *Ta, const double *Pb,
           const double *Tb, double *Ps, double *Ts)
{
    double Q[3], n[3];
    for (int i = 0; i < 3; ++i) {
        Q[i] = 0.5 * (Pa[i] + Pb[i]);
        n[i] = Pb[i] - Pa[i];
    }
    if (!unit_n(n, 3))
        return -1;
    for (double f : kFractions) {
        double uv[2][2];
        for (int k = 0; k < 2; ++k) {
            const int o = 3 + 2 * k;
            double D0[2] = {Ta[o], Ta[o + 1]}, D1[2] = {Tb[o], Tb[o + 1]};
            if (!unit_n(D0, 2))
                D0[0] = D0[1] = 0.0;
            if (!unit_n(D1, 2))
                D1[0] = D1[1] = 0.0;
            double B1[2], B2[2];
            rma_cr_bez3_from_end_cond(2, Pa + o, D0, Pb + o, D1, B1, B2);
            clamp_uv(B1, pd->box[k]);
            clamp_uv(B2, pd->box[k]);
            rma_ev_bez3(2, Pa + o, B1, B2, Pb + o, f, uv[k], nullptr);
        }
        double S[2][3], d[3];
        if (point_iteration(pd, Q, n, uv, S, d) < 1)
            continue;
        // Where both ends run against the chord, the curve between them
        // crosses the plane once more going with it than against it: a
        // crossing against it may belong to the curve beyond the ends (a
        // piece that runs almost round a closed curve) and is not taken.
        if (pd->sense != 0.0 && dot3(Ta, n) < 0.0 && dot3(Tb, n) < 0.0 &&
            pd->sense * dot3(d, n) < 0.0)
            continue;
        return finish_sample(pd, n, uv, S, d, Ps, Ts);
    }
    return -1;
}

void free_trace(Trace *tr)
{
    if (tr->v) {
        void *p = tr->v;
        ks_dal_mem(&p, static_cast<size_t>(tr->cap) * kTraceStride * sizeof(double));
    }
    if (tr->arc) {
        void *p = tr->arc;
        ks_dal_mem(&p, static_cast<size_t>(tr->cap) * sizeof(double));
    }
    tr->v = tr->arc = nullptr;
    tr->count = tr->cap = 0;
}

// Appends a vertex: 0, -1 when the trace is full, -2 memory refused.
int push_vertex(Trace *tr, const double *P7, const double *T3, double arc, double turn)
{
    if (tr->count == tr->cap) {
        if (tr->cap >= kTraceMax)
            return -1;
        const int cap = tr->cap ? 2 * tr->cap : 64;
        double *v = static_cast<double *>(
            ks_al_mem(static_cast<size_t>(cap) * kTraceStride * sizeof(double)));
        double *a = v ? static_cast<double *>(ks_al_mem(static_cast<size_t>(cap) * sizeof(double)))
                      : nullptr;
        if (!a) {
            if (v) {
                void *p = v;
                ks_dal_mem(&p, static_cast<size_t>(cap) * kTraceStride * sizeof(double));
            }
            return -2;
        }
        if (tr->count) {
            std::memcpy(v, tr->v, static_cast<size_t>(tr->count) * kTraceStride * sizeof(double));
            std::memcpy(a, tr->arc, static_cast<size_t>(tr->count) * sizeof(double));
        }
        const int n = tr->count;
        free_trace(tr);
        tr->v = v;
        tr->arc = a;
        tr->cap = cap;
        tr->count = n;
    }
    double *w = tr->v + static_cast<size_t>(tr->count) * kTraceStride;
    std::memcpy(w, P7, 7 * sizeof(double));
    std::memcpy(w + 7, T3, 3 * sizeof(double));
    w[10] = turn;
    tr->arc[tr->count++] = arc;
    return 0;
}

// The fitter halves the piece's parameter, and the samples on the trace sit
// at fractions of its measure: by length alone, a tip where the curve turns
// back within far less than the tolerance gets no more samples than any
// other stretch, and no depth of halving fits it.  Turning is therefore
// counted as length too, each half turn as much as the whole trace's length,
// so that halving settles where the curve turns.
void weigh_turns(Trace *tr)
{
    const int last = tr->count - 1;
    const double length = tr->arc[last];
    if (!(length > 0.0))
        return;
    const double w = length / 3.14159265358979323846;
    for (int i = 0; i <= last; ++i)
        tr->arc[i] += w * tr->v[static_cast<size_t>(i) * kTraceStride + 10];
}

// Follows the intersection curve from Pa (tangent Ta, direction of travel)
// until it reaches Pb, by steps along the tangent, each brought back onto
// both surfaces in the plane normal to the tangent; the step shrinks where
// the curve turns more than 12 degrees or jumps, and grows where it runs
// straight.  0 when Pb was reached; -1 when the curve could not be
// followed there (no trace is then kept); -2 memory refused.
int follow(PieceData *pd, const double *Pa, const double *Ta, const double *Pb,
           const double *Tb, Trace *tr)
{
    const double cos_max = 0.97814760073380569;  // cos 12 degrees
    const double cos_grow = 0.99756405025982425; // cos 4 degrees
    const double chord = std::sqrt(dist2(Pa, Pb, 3));
    const double o = std::sqrt(pd->tol2);
    const double hmin = 0.01 * o;
    const double hmax = 0.25 * std::fmax(chord, 100.0 * o);
    double h = std::fmin(hmax, std::fmax(0.125 * chord, o));
    double X[7], T[3], Tend[3] = {Tb[0], Tb[1], Tb[2]};
    std::memcpy(X, Pa, sizeof X);
    std::memcpy(T, Ta, sizeof T);
    if (!unit_n(T, 3) || !unit_n(Tend, 3))
        return -1;
    double arc = 0.0;
    double turned = 0.0;
    int pushed = push_vertex(tr, X, T, arc, turned);
    if (pushed != 0)
        return pushed;
    while (tr->count < kTraceMax) {
        // The end is reached when it lies ahead within this step and close
        // to the tangent line, running the same way.
        const double w[3] = {Pb[0] - X[0], Pb[1] - X[1], Pb[2] - X[2]};
        const double ahead = dot3(w, T);
        const double lat2 = dot3(w, w) - ahead * ahead;
        if (ahead >= 0.0 && ahead <= 1.5 * h && lat2 <= (0.25 * h) * (0.25 * h) &&
            dot3(T, Tend) > 0.5) {
            arc += std::sqrt(dot3(w, w));
            turned += std::acos(std::fmin(1.0, dot3(T, Tend)));
            double E[7];
            std::memcpy(E, Pb, sizeof E);
            pushed = push_vertex(tr, E, Tend, arc, turned);
            if (pushed == 0)
                weigh_turns(tr);
            return pushed;
        }
        double Q[3], uv[2][2] = {{X[3], X[4]}, {X[5], X[6]}}, S[2][3], d[3];
        for (int i = 0; i < 3; ++i)
            Q[i] = X[i] + h * T[i];
        int pir = point_iteration(pd, Q, T, uv, S, d);
        if (pir == 0 && h <= hmin) {
            // Where the surfaces nearly touch the iteration creeps: at the
            // smallest step a point within a hundredth of the tolerance of
            // both surfaces will do to pass on.
            PieceData loose = *pd;
            loose.conv2 = 1e-4 * pd->tol2;
            uv[0][0] = X[3], uv[0][1] = X[4], uv[1][0] = X[5], uv[1][1] = X[6];
            pir = point_iteration(&loose, Q, T, uv, S, d);
        }
        bool ok = pir >= 1;
        double Xn[7];
        if (ok) {
            // A neighbouring branch running the other way must not pass for
            // the continuation: the piece's sense orients the line.
            if (pd->sense != 0.0 ? pd->sense < 0.0 : dot3(d, T) < 0.0)
                for (double &c : d)
                    c = -c;
            for (int i = 0; i < 3; ++i)
                Xn[i] = 0.5 * (S[0][i] + S[1][i]);
            Xn[3] = uv[0][0], Xn[4] = uv[0][1], Xn[5] = uv[1][0], Xn[6] = uv[1][1];
            const double step = std::sqrt(dist2(X, Xn, 3));
            // A turn sharper than the limit is taken at the smallest step:
            // near a point where the surfaces touch, the curve turns back
            // round a tip far narrower than the tolerance, and a branch
            // closer than that step is the same curve within it.
            const double turn_min = h <= hmin ? 0.0 : cos_max;
            ok = dot3(d, T) > turn_min && step <= 2.0 * h;
        }
        if (!ok) {
            if (h <= hmin)
                return -1;
            h = std::fmax(0.5 * h, hmin);
            continue;
        }
        arc += std::sqrt(dist2(X, Xn, 3));
        std::memcpy(X, Xn, sizeof X);
        const double turn = dot3(d, T);
        turned += std::acos(std::fmax(-1.0, std::fmin(1.0, turn)));
        std::memcpy(T, d, sizeof T);
        pushed = push_vertex(tr, X, T, arc, turned);
        if (pushed != 0)
            return pushed;
        if (turn >= cos_grow)
            h = std::fmin(1.5 * h, hmax);
    }
    return -1;
}

// The point of the trace at measure s: position, uv on both surfaces and
// unit tangent, interpolated linearly between its vertices.
void trace_at(const Trace *tr, double s, double *P7, double *T3)
{
    int i = 0;
    while (i + 2 < tr->count && tr->arc[i + 1] < s)
        ++i;
    const double a0 = tr->arc[i], a1 = tr->arc[i + 1];
    double f = a1 > a0 ? (s - a0) / (a1 - a0) : 0.0;
    f = std::fmin(std::fmax(f, 0.0), 1.0);
    const double *v0 = tr->v + static_cast<size_t>(i) * kTraceStride, *v1 = v0 + kTraceStride;
    for (int j = 0; j < 7; ++j)
        P7[j] = v0[j] + f * (v1[j] - v0[j]);
    for (int j = 0; j < 3; ++j)
        T3[j] = v0[7 + j] + f * (v1[7 + j] - v0[7 + j]);
    unit_n(T3, 3);
}

// The sample at the piece parameter ts, the fraction ts of the trace's
// measure: the point of both surfaces in the plane normal to the trace
// there.  Samples so placed keep their order along the curve, which the
// planes bisecting the chords of a piece that turns back on itself do not.
int sample_on_trace(PieceData *pd, double ts, double *Ps, double *Ts)
{
    const Trace *tr = pd->trace;
    double G[7], GT[3];
    trace_at(tr, ts * tr->arc[tr->count - 1], G, GT);
    double uv[2][2] = {{G[3], G[4]}, {G[5], G[6]}}, S[2][3], d[3];
    if (point_iteration(pd, G, GT, uv, S, d) < 1)
        return -1;
    return finish_sample(pd, GT, uv, S, d, Ps, Ts);
}

int eval_cb(int, int, void *data, int, const int *, const double *, const double *P_a,
            const double *T_a, const double *, const double *P_b, const double *T_b,
            const double *t_s, double *P_s, double *T_s)
{
    PieceData *pd = static_cast<PieceData *>(data);
    if (pd->trace)
        return sample_on_trace(pd, t_s[0], P_s, T_s);
    return sample(pd, P_a, T_a, P_b, T_b, P_s, T_s);
}

// Squared distance of the points of surface k at two parameter pairs; -1
// when either evaluation fails.
double surface_gap2(PieceData *pd, int k, const double *uv0, const double *uv1)
{
    double A[3], B[3];
    double *oa[1] = {A}, *ob_[1] = {B};
    if (ks_eval2_n(uv0[0], uv0[1], ob(pd->srf[k]), 1, 0, oa) < 0 ||
        ks_eval2_n(uv1[0], uv1[1], ob(pd->srf[k]), 1, 0, ob_) < 0 || !finite_n(A, 3) ||
        !finite_n(B, 3))
        return -1.0;
    return dist2(A, B, 3);
}

void raise(PieceData *pd, int k, double v)
{
    if (v >= 0.0 && v > pd->maxd[k])
        pd->maxd[k] = v;
}

// 3-D first, then surface A at the true and fitted uvA (1), then surface B
// (2).  Below the depth limit the first rejection answers at once; at the
// limit all three are measured and recorded.
int accept_cb(int depth, int max_depth, void *data, int, const int *, const double *Pt,
              const double *Pf)
{
    PieceData *pd = static_cast<PieceData *>(data);
    const bool limit = depth >= max_depth;
    int code = 0;
    double g[3];
    g[0] = dist2(Pt, Pf, 3);
    if (!(g[0] <= pd->tol2)) {
        code = 3;
        if (!limit)
            return code;
    }
    for (int k = 0; k < 2; ++k) {
        g[k + 1] = surface_gap2(pd, k, Pt + 3 + 2 * k, Pf + 3 + 2 * k);
        if (!(g[k + 1] >= 0.0 && g[k + 1] <= pd->tol2) && code == 0) {
            code = k + 1;
            if (!limit)
                return code;
        }
    }
    for (int k = 0; k < 3; ++k)
        raise(pd, k, g[k]);
    return code;
}

double reported(double D, int result, double o)
{
    double K;
    if (D >= 0.0) {
        K = 2.0 * std::sqrt(D);
        K = result != 0 ? 10.0 * (K + o) : std::fmin(K, o);
    } else {
        K = result != 0 ? 1000.0 * (o + 1.0) : o;
    }
    if (K <= KS_tol_mach)
        return 0.0;
    if (K < KS_tol_dist)
        return 1.01 * KS_tol_dist;
    return K;
}

void free_all(ks_spline **bs, ks_curve **c)
{
    for (int k = 0; k < 3; ++k) {
        if (bs[k])
            ks_db_bs(&bs[k]);
        if (c[k])
            ks_db_crv(&c[k]);
    }
}

// A spline of degree above 1 that runs straight within tol becomes a line
// from its first to its last control point over the same knots.  False
// when the line cannot be built (the spline then stays).
bool straighten(ks_spline **bs, double tol)
{
    ks_spline *s = *bs;
    if (s->m <= 1 || s->rat || rma_is_line_segment(s, tol) != 1)
        return true;
    const ks_cnode *last = s->node0;
    while (last->next && last->next->Pw)
        last = last->next;
    ks_spline *line =
        ks_bs_line_t2pt(*s->node0->t, *s->noden->t, s->node0->Pw, last->Pw, s->dim);
    if (!line)
        return false;
    ks_db_bs(bs);
    *bs = line;
    return true;
}

bool box_ok(const double *b)
{
    return finite_n(b, 4) && b[0] <= b[2] && b[1] <= b[3];
}

// The largest of the recorded squared deviations (-1 when none).
double worst(const double *maxd)
{
    return std::fmax(maxd[0], std::fmax(maxd[1], maxd[2]));
}

// The middle sample and the fit of the three channels between the ends a
// and b: 0 within the tolerance, 1 outside it (bs null when nothing was
// built), 2 no middle sample (bs straight lines).  Resets the recorded
// deviations first.
int fit_channels(PieceData *pd, const double *Pa, const double *Ta, const double *Pb,
                 const double *Tb, ks_spline **bs)
{
    pd->maxd[0] = pd->maxd[1] = pd->maxd[2] = -1.0;
    double Pm[7], Tm[7];
    const int ms = pd->trace ? sample_on_trace(pd, 0.5, Pm, Tm)
                             : sample(pd, Pa, Ta, Pb, Tb, Pm, Tm);
    if (ms < 0) {
        // No point between the ends: each channel a straight line.
        int off = 0;
        for (int k = 0; k < 3; ++k) {
            const int dim = kDims[k];
            const double L = std::sqrt(dist2(Pa + off, Pb + off, dim));
            const double t1 = L < KS_tol_knot + KS_tol_dist ? 1.0 : L;
            bs[k] = ks_bs_line_t2pt(0.0, t1, Pa + off, Pb + off, dim);
            off += dim;
        }
        pd->maxd[0] = pd->maxd[1] = pd->maxd[2] = 1e200;
        return 2;
    }
    const double t0[3] = {0.0, 0.0, 0.0}, tm[3] = {0.5, 0.5, 0.5}, t1[3] = {1.0, 1.0, 1.0};
    const int st = rma_fitter(accept_cb, eval_cb, pd, 3, kDims, nullptr, nullptr, t0, Pa, Ta, tm,
                              Pm, Tm, t1, Pb, Tb, 7, -3, bs);
    if (st == -1)
        for (int k = 0; k < 3; ++k)
            bs[k] = nullptr;
    return st == 0 ? 0 : 1;
}

// Follows the curve from end to end and fits the three channels with
// samples kept on it: 0 with bt built, *rt the fit's result and maxd its
// recorded squared deviations; -1 when the curve could not be followed
// (nothing built); -2 memory refused (nothing kept).
int fit_on_trace(const PieceData *pd, const double *Pa, const double *Ta, const double *Pb,
                 const double *Tb, ks_spline **bt, int *rt, double *maxd)
{
    Trace tr = {nullptr, nullptr, 0, 0};
    PieceData pt = *pd;
    pt.trace = &tr;
    const int f = follow(&pt, Pa, Ta, Pb, Tb, &tr);
    if (f != 0) {
        free_trace(&tr);
        return f == -2 ? -2 : -1;
    }
    *rt = fit_channels(&pt, Pa, Ta, Pb, Tb, bt);
    free_trace(&tr);
    if (!(bt[0] && bt[1] && bt[2])) {
        // The fitter could not build the curves (memory refused).
        ks_curve *none[3] = {nullptr, nullptr, nullptr};
        free_all(bt, none);
        return -2;
    }
    std::memcpy(maxd, pt.maxd, sizeof pt.maxd);
    return 0;
}

// The fit of both entry points; tol is raised to least when smaller.
int fit_piece(const double *P0, const double *T0, const double *P1, const double *T1,
              const double *uvA0, const double *duvA0, const double *uvA1, const double *duvA1,
              const double *uvB0, const double *duvB0, const double *uvB1, const double *duvB1,
              ks_surface *srfA, ks_surface *srfB, const double *boxA, const double *boxB,
              double tol, double least, ks_curve **crv, ks_curve **pcrvA, ks_curve **pcrvB,
              double *devXYZ, double *devA, double *devB)
{
    if (crv)
        *crv = nullptr;
    if (pcrvA)
        *pcrvA = nullptr;
    if (pcrvB)
        *pcrvB = nullptr;
    if (!P0 || !T0 || !P1 || !T1 || !uvA0 || !duvA0 || !uvA1 || !duvA1 || !uvB0 || !duvB0 ||
        !uvB1 || !duvB1 || !srfA || !srfB || !boxA || !boxB || !crv || !pcrvA || !pcrvB ||
        !devXYZ || !devA || !devB)
        return -1;
    if (!finite_n(P0, 3) || !finite_n(T0, 3) || !finite_n(P1, 3) || !finite_n(T1, 3) ||
        !finite_n(uvA0, 2) || !finite_n(duvA0, 2) || !finite_n(uvA1, 2) ||
        !finite_n(duvA1, 2) || !finite_n(uvB0, 2) || !finite_n(duvB0, 2) ||
        !finite_n(uvB1, 2) || !finite_n(duvB1, 2) || !box_ok(boxA) || !box_ok(boxB) ||
        !std::isfinite(tol))
        return -1;
    if (ks_dim(ob(srfA)) != 3 || ks_dim(ob(srfB)) != 3)
        return -1;

    const double o = std::fmax(tol, least);
    PieceData pd;
    std::memcpy(pd.box[0], boxA, 4 * sizeof(double));
    std::memcpy(pd.box[1], boxB, 4 * sizeof(double));
    // Samples are accepted within o / 2: the deviation reported for a fit
    // that met the tolerance is twice the largest one sampled, capped at
    // o, and stays honest only so.
    pd.tol2 = 0.25 * o * o;
    pd.conv2 = (o / 1000.0) * (o / 1000.0);
    pd.maxd[0] = pd.maxd[1] = pd.maxd[2] = -1.0;
    pd.srf[0] = srfA;
    pd.srf[1] = srfB;
    pd.trace = nullptr;
    // The sense of travel against NB x NA, from the first end where the
    // normals are apart and the given tangent lies along their line.
    pd.sense = 0.0;
    {
        const double *U[2][2] = {{uvA0, uvB0}, {uvA1, uvB1}};
        const double *Te[2] = {T0, T1};
        for (int e = 0; e < 2 && pd.sense == 0.0; ++e) {
            double S[3], Su[3], Sv[3], N[2][3], c[3];
            if (ks_eval2_1normal(U[e][0][0], U[e][0][1], ob(srfA), 1, S, Su, Sv, N[0]) < 0 ||
                ks_eval2_1normal(U[e][1][0], U[e][1][1], ob(srfB), 1, S, Su, Sv, N[1]) < 0 ||
                !finite_n(N[0], 3) || !finite_n(N[1], 3))
                continue;
            cross3(N[1], N[0], c);
            if (dot3(c, c) <= KS_tol_mach || !unit_n(c, 3))
                continue;
            const double t = dot3(c, Te[e]) / std::sqrt(dot3(Te[e], Te[e]));
            if (std::fabs(t) > 0.5)
                pd.sense = t > 0.0 ? 1.0 : -1.0;
        }
    }

    double Pa[7], Ta[7], Pb[7], Tb[7];
    std::memcpy(Pa, P0, 3 * sizeof(double));
    std::memcpy(Ta, T0, 3 * sizeof(double));
    std::memcpy(Pb, P1, 3 * sizeof(double));
    std::memcpy(Tb, T1, 3 * sizeof(double));
    std::memcpy(Pa + 3, uvA0, 2 * sizeof(double));
    std::memcpy(Pa + 5, uvB0, 2 * sizeof(double));
    std::memcpy(Ta + 3, duvA0, 2 * sizeof(double));
    std::memcpy(Ta + 5, duvB0, 2 * sizeof(double));
    std::memcpy(Pb + 3, uvA1, 2 * sizeof(double));
    std::memcpy(Pb + 5, uvB1, 2 * sizeof(double));
    std::memcpy(Tb + 3, duvA1, 2 * sizeof(double));
    std::memcpy(Tb + 5, duvB1, 2 * sizeof(double));

    ks_spline *bs[3] = {nullptr, nullptr, nullptr};
    ks_curve *cv[3] = {nullptr, nullptr, nullptr};
    // Where an end tangent points back against the chord the piece first
    // runs away from the other end (it turns back near that end).  Every
    // plane bisecting a chord lies between the ends, so no sample falls on
    // the stretch behind the end: the three channels each reach out there
    // as far as their own handles take them, and no test sees that they
    // part.  Such a piece is fitted on the curve followed from end to end.
    const double chord[3] = {P1[0] - P0[0], P1[1] - P0[1], P1[2] - P0[2]};
    const bool turns_back = dot3(T0, chord) < 0.0 || dot3(T1, chord) < 0.0;
    int result = 1;
    bool traced = false; // the trace was tried
    bool have = false;   // bs holds a fit
    if (turns_back) {
        traced = true;
        const int r = fit_on_trace(&pd, Pa, Ta, Pb, Tb, bs, &result, pd.maxd);
        if (r == -2)
            return 1;
        have = r == 0;
    }
    if (!have || result != 0) {
        ks_spline *bp[3] = {nullptr, nullptr, nullptr};
        PieceData pp = pd;
        const int rp = fit_channels(&pp, Pa, Ta, Pb, Tb, bp);
        if (!have || (rp == 0 && bp[0] && bp[1] && bp[2]) ||
            ((bp[0] && bp[1] && bp[2]) && worst(pp.maxd) < worst(pd.maxd))) {
            free_all(bs, cv);
            for (int k = 0; k < 3; ++k)
                bs[k] = bp[k];
            std::memcpy(pd.maxd, pp.maxd, sizeof pd.maxd);
            result = rp;
            have = true;
        } else {
            free_all(bp, cv);
        }
    }
    if (result != 0 && !traced) {
        // The samples on the bisecting planes can fall on another crossing
        // of the plane with the curve where the piece turns back on itself
        // (a hairpin or a loop between the ends): follow the curve from end
        // to end and fit again with samples kept on it.
        ks_spline *bt[3] = {nullptr, nullptr, nullptr};
        double maxd[3];
        int rt = 1;
        const int r = fit_on_trace(&pd, Pa, Ta, Pb, Tb, bt, &rt, maxd);
        if (r == -2) {
            free_all(bs, cv);
            return 1;
        }
        if (r == 0) {
            if (rt == 0 || !(bs[0] && bs[1] && bs[2]) || worst(maxd) < worst(pd.maxd)) {
                free_all(bs, cv);
                for (int k = 0; k < 3; ++k)
                    bs[k] = bt[k];
                std::memcpy(pd.maxd, maxd, sizeof pd.maxd);
                result = rt;
            } else {
                free_all(bt, cv);
            }
        }
    }

    *devXYZ = reported(pd.maxd[0], result, o);
    *devA = reported(pd.maxd[1], result, o);
    *devB = reported(pd.maxd[2], result, o);

    bool ok = bs[0] && bs[1] && bs[2];
    if (ok && result == 0) {
        ok = straighten(&bs[0], 0.5 * std::fmin(o, *devXYZ)) &&
             straighten(&bs[1], 2.0 * KS_tol_knot) && straighten(&bs[2], 2.0 * KS_tol_knot);
    }
    for (int k = 0; k < 3 && ok; ++k) {
        cv[k] = ks_crv_bs(bs[k]);
        if (!cv[k])
            ok = false;
        else
            bs[k] = nullptr;
    }
    if (!ok) {
        free_all(bs, cv);
        return 1;
    }
    *crv = cv[0];
    *pcrvA = cv[1];
    *pcrvB = cv[2];
    return result;
}

} // namespace

extern "C" int rma_xff_fit_piece(const double *P0, const double *T0, const double *P1,
                                 const double *T1, const double *uvA0, const double *duvA0,
                                 const double *uvA1, const double *duvA1, const double *uvB0,
                                 const double *duvB0, const double *uvB1, const double *duvB1,
                                 ks_surface *srfA, ks_surface *srfB, const double *boxA,
                                 const double *boxB, double tol, ks_curve **crv,
                                 ks_curve **pcrvA, ks_curve **pcrvB, double *devXYZ,
                                 double *devA, double *devB)
{
    return fit_piece(P0, T0, P1, T1, uvA0, duvA0, uvA1, duvA1, uvB0, duvB0, uvB1, duvB1, srfA,
                     srfB, boxA, boxB, tol, 100.0 * KS_tol_dist, crv, pcrvA, pcrvB, devXYZ, devA,
                     devB);
}

extern "C" int rma_xff_fit_piece_at(const double *P0, const double *T0, const double *P1,
                                    const double *T1, const double *uvA0, const double *duvA0,
                                    const double *uvA1, const double *duvA1, const double *uvB0,
                                    const double *duvB0, const double *uvB1, const double *duvB1,
                                    ks_surface *srfA, ks_surface *srfB, const double *boxA,
                                    const double *boxB, double tol, ks_curve **crv,
                                    ks_curve **pcrvA, ks_curve **pcrvB, double *devXYZ,
                                    double *devA, double *devB)
{
    return fit_piece(P0, T0, P1, T1, uvA0, duvA0, uvA1, duvA1, uvB0, duvB0, uvB1, duvB1, srfA,
                     srfB, boxA, boxB, tol, KS_tol_dist, crv, pcrvA, pcrvB, devXYZ, devA, devB);
}
