// The constrained least-squares system: a bicubic surface in 3-D fitted to
// scattered points (about three per control point, plus a faint
// first-difference smoothing so that every control point is pinned), in the
// vector model.  The surface has 20 control points across v and 25 .. 200
// along u, so the number of unknowns grows at a fixed band width:
// 500, 1000, 2000 and 4000 unknowns.  BM_LsqFitSurface assembles and solves
// per iteration; BM_LsqSolveOnly times the solve alone.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "eval/power_basis.h"
#include "least_squares/least_squares.h"
#include "object/surface/surface_record.h"

namespace {

constexpr int kDegree = 3;
constexpr int kAcross = 20; // control points along v

// Clamped uniform knots 0 .. spans, as stored (spans + 2 degree - 1 values).
std::vector<double> knots(int spans)
{
    std::vector<double> k(kDegree - 1, 0.0);
    for (int i = 0; i <= spans; ++i)
        k.push_back(i);
    k.insert(k.end(), kDegree - 1, double(spans));
    return k;
}

ks_surface *bicubic(int along)
{
    const int nu = along - kDegree, nv = kAcross - kDegree;
    ks_surface *s = ks_bld_srf(3, 0, kDegree, kDegree, nu, nv, 0, 0, 0, 0);
    ks_snode *first = s->node0;
    for (int k = 1; k < kDegree; ++k)
        first = first->uprev->vprev;
    const std::vector<double> uk = knots(nu), vk = knots(nv);
    // Columns share their u knot, rows their v knot; equal knots share too.
    ks_snode *col = first;
    for (size_t i = 0; i < uk.size(); ++i, col = col->unext) {
        double *p = (i > 0 && uk[i] == uk[i - 1]) ? col->uprev->u : ks_snode_bld_u(col, uk[i]);
        for (ks_snode *n = col; n; n = n->vnext)
            n->u = p;
    }
    ks_snode *row = first;
    for (size_t j = 0; j < vk.size(); ++j, row = row->vnext) {
        double *p = (j > 0 && vk[j] == vk[j - 1]) ? row->vprev->v : ks_snode_bld_v(row, vk[j]);
        for (ks_snode *n = row; n; n = n->unext)
            n->v = p;
    }
    for (ks_snode *r = s->node0; r; r = r->vnext)
        for (ks_snode *n = r; n; n = n->unext)
            n->Pw[0] = n->Pw[1] = n->Pw[2] = 0.0;
    return s;
}

struct Sample {
    double u, v, Q[3];
};

// Jittered samples, about three per control point, of a smooth target.
std::vector<Sample> scatter(int along)
{
    const int nu = along - kDegree, nv = kAcross - kDegree;
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> jitter(0.0, 1.0);
    std::vector<Sample> out;
    const int per = 2; // cells per span in each direction
    for (int a = 0; a < nu * per; ++a)
        for (int b = 0; b < nv * per; ++b) {
            Sample s;
            s.u = (a + jitter(rng)) / per;
            s.v = (b + jitter(rng)) / per;
            s.Q[0] = s.u;
            s.Q[1] = s.v;
            s.Q[2] = std::sin(0.3 * s.u) * std::cos(0.4 * s.v);
            out.push_back(s);
        }
    return out;
}

// The unknown of control point (i, j) of the one surface set.
int unknown(const ks_mvls *sys, int i, int j) { return sys->state[i * kAcross + j]; }

void term(ks_lseq *c, int u, double coef)
{
    if (c->pos[u] < 0) {
        c->pos[u] = c->len;
        c->idx[c->len] = u;
        c->coef[c->len] = 0.0;
        ++c->len;
    }
    c->coef[c->pos[u]] += coef;
}

ks_mvls *assemble(ks_surface *srf, int along, const std::vector<Sample> &pts)
{
    const int nu = along - kDegree, nv = kAcross - kDegree;
    int err = 0;
    ks_mvls *sys = ks_mvls_ob(srf, 1, &err);
    ks_mvls_fix(sys, &err);
    ks_lseq *c = sys->coll;
    const std::vector<double> uk = knots(nu), vk = knots(nv);
    const double *ku = uk.data() + kDegree - 1, *kv = vk.data() + kDegree - 1;
    double Nu[kDegree + 1], Nv[kDegree + 1];
    for (const Sample &s : pts) {
        const int su = std::min(static_cast<int>(s.u), nu - 1);
        const int sv = std::min(static_cast<int>(s.v), nv - 1);
        ks_basis_eval_nth(ku + su, kDegree, s.u, Nu, 0);
        ks_basis_eval_nth(kv + sv, kDegree, s.v, Nv, 0);
        for (int a = 0; a <= kDegree; ++a)
            for (int b = 0; b <= kDegree; ++b)
                term(c, unknown(sys, su + a, sv + b), Nu[a] * Nv[b]);
        for (int k = 0; k < 3; ++k)
            c->crhs[k] = s.Q[k];
        ks_mvls_submit_sc(sys, 1.0, &err);
    }
    // Faint smoothing: neighbouring control points close to each other.
    for (int i = 0; i < along; ++i)
        for (int j = 0; j < kAcross; ++j) {
            if (i + 1 < along) {
                term(c, unknown(sys, i, j), 1.0);
                term(c, unknown(sys, i + 1, j), -1.0);
                ks_mvls_submit_sc(sys, 1e-6, &err);
            }
            if (j + 1 < kAcross) {
                term(c, unknown(sys, i, j), 1.0);
                term(c, unknown(sys, i, j + 1), -1.0);
                ks_mvls_submit_sc(sys, 1e-6, &err);
            }
        }
    return sys;
}

void BM_LsqFitSurface(benchmark::State &state)
{
    const int along = static_cast<int>(state.range(0));
    ks_surface *srf = bicubic(along);
    const std::vector<Sample> pts = scatter(along);
    int err = 0;
    for (auto _ : state) {
        ks_mvls *sys = assemble(srf, along, pts);
        ks_mvls_solve(sys, &err);
        if (err)
            state.SkipWithError("solve failed");
        ks_mvls_db(&sys, &err);
    }
    state.counters["unknowns"] = along * kAcross;
    ks_db_srf(&srf);
}

void BM_LsqSolveOnly(benchmark::State &state)
{
    const int along = static_cast<int>(state.range(0));
    ks_surface *srf = bicubic(along);
    const std::vector<Sample> pts = scatter(along);
    int err = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ks_mvls *sys = assemble(srf, along, pts);
        state.ResumeTiming();
        ks_mvls_solve(sys, &err);
        state.PauseTiming();
        if (err)
            state.SkipWithError("solve failed");
        ks_mvls_db(&sys, &err);
        state.ResumeTiming();
    }
    state.counters["unknowns"] = along * kAcross;
    ks_db_srf(&srf);
}

} // namespace

BENCHMARK(BM_LsqFitSurface)->Arg(25)->Arg(50)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LsqSolveOnly)->Arg(25)->Arg(50)->Arg(100)->Arg(200)->Arg(400)->Unit(benchmark::kMillisecond);
