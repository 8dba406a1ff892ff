// One pair of solids under the three shell booleans, each answer held to
// the exact volumes: the harness the randomised and named boolean families
// share.  A family gives how to make each operand afresh and the volumes it
// expects; every run is tallied as a result, a settlement by containment or
// a reported failure.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "boolean/shell_ops/shell_booleans.h"
#include "core/hooks.h"
#include "shell_boolean_solids.h"
#include "topology/records/topology_queries.h"

namespace booltest {

inline const char *op_name(int op)
{
    static const char *const names[3] = {"union", "intersection", "difference"};
    return names[op];
}

// Union, intersection or difference (op 0, 1, 2) at tolerance tol.
inline ks_shell *run_boolean(int op, ks_shell *A, ks_shell *B, double tol, int *err)
{
    switch (op) {
    case 0:
        return ks_sh_union(A, B, tol, err);
    case 1:
        return ks_sh_intsect(A, B, tol, err);
    default:
        return ks_sh_diff(A, B, tol, err);
    }
}

// The volume of a shell by its face integrals about O, each face to tol;
// NaN when a face cannot be integrated to it (a user measuring a result
// must get its volume from the library's own integrals).
inline double integrated_volume(ks_shell *s, const double O[3], double tol = 1e-9)
{
    double V = 0;
    for (ks_face *f : faces_of(s)) {
        ks_vol_srf_data d{f->srf, {O[0], O[1], O[2]}};
        double v = 0, e = 0;
        if (ks_integ_face(f, ks_vol_srf_fn, &d, &d.srf, tol, tol, 1, &v, &e) != 0)
            return NAN;
        V += v;
    }
    return V / 3.0;
}

// The volume the caller's settlement gives when an operation answers no
// shell and no error: q is ks_q_sh_in_sh(A, B) (2 A inside B, 1 B inside A,
// else apart).
inline double settled_volume(int op, int q, double va, double vb)
{
    if (op == 0)
        return q == 2 ? vb : q == 1 ? va : va + vb;
    if (op == 1)
        return q == 2 ? va : q == 1 ? vb : 0.0;
    return q == 2 ? 0.0 : q == 1 ? va - vb : va;
}

// The kernel's error reports during one operation, in order: "routine/
// location" each, for the list of reported failures.
inline std::string &error_trace()
{
    static std::string t;
    return t;
}

inline int record_error(int routine, int location, int, int, int *)
{
    std::string &t = error_trace();
    if (t.size() < 400)
        t += (t.empty() ? "" : " ") + std::to_string(routine) + "/" + std::to_string(location);
    return 0;
}

struct PairTally {
    int results = 0, settled = 0, failed = 0;
    std::vector<std::string> reported;
    void print(const char *family) const
    {
        std::printf("[ %s ] %d results, %d settled by containment, %d reported failures\n", family, results, settled,
                    failed);
        for (const std::string &s : reported)
            std::printf("reported failure: %s\n", s.c_str());
    }
};

// One pair: fresh operands for each operation (place, when set, moves both
// the same way, which changes no volume), the volumes va and vb of A and B
// and want[op] of each answer.
struct PairRun {
    std::string what;
    std::string separator = " "; // between what and the operation's name
    std::function<ks_shell *()> make_a, make_b;
    std::function<void(ks_shell *)> place;
    double va = 0, vb = 0;
    double want[3] = {0, 0, 0};
    double tol = 1e-6;
    double slack = 0;     // of each answer's volume against want
    double closing = 0;   // of the volume about another origin (faces that close)
    double sum_slack = 0; // of union + intersection = A + B and difference + intersection = A
};

// The run of a pair of solids (anything with make and volume) whose common
// part has volume common.
template <class Solid>
PairRun pair_of(const std::string &what, const Solid &A, const Solid &B, double common, double tol)
{
    PairRun p;
    p.what = what;
    p.make_a = A.make;
    p.make_b = B.make;
    p.va = A.volume;
    p.vb = B.volume;
    p.want[0] = A.volume + B.volume - common;
    p.want[1] = common;
    p.want[2] = A.volume - common;
    p.tol = tol;
    return p;
}

// The tolerance the answers' volumes are integrated to: a thousandth of
// the least slack they are held to (never finer than 1e-9), so that the
// integrals' error stays far inside every comparison while they do not
// dominate the cost of the tests that measure.
inline double measure_tol(const PairRun &p)
{
    double least = HUGE_VAL;
    for (double s : {p.slack, p.closing, p.sum_slack})
        if (s > 0)
            least = std::min(least, s);
    return std::max(1e-9, 1e-3 * (least < HUGE_VAL ? least : 0.0));
}

// What one operation answered: the error, whether a shell came back, and
// the volume of the answer (the result's, or the one the settlement by
// containment gives when no shell came back), NaN when there is none.
struct OpOutcome {
    int err = 0;
    bool answered = false;
    double volume = NAN;
};

// One operation of the pair, its answer held to its volume:
// - a result must be a closed shell that passes the check, its faces must
//   close (the volume hardly depends on the origin), and its volume by face
//   integrals must be want within slack;
// - no result with no error leaves both operands as they were, and the
//   settlement by containment gives the volume;
// - a reported failure is allowed and tallied with the kernel's reports.
inline OpOutcome check_one(const PairRun &p, int op, PairTally &tally)
{
    OpOutcome out;
    const std::string label = p.what + p.separator + op_name(op);
    SCOPED_TRACE(label);
    ks_shell *A = p.make_a(), *B = p.make_b();
    EXPECT_NE(A, nullptr);
    EXPECT_NE(B, nullptr);
    if (!A || !B) {
        free_shell(A);
        free_shell(B);
        out.err = -1;
        return out;
    }
    if (p.place) {
        p.place(A);
        p.place(B);
    }
    const std::vector<unsigned char> a0 = bytes_of(A), b0 = bytes_of(B);
    error_trace().clear();
    ks_error_fn old = ks_error_init_func(record_error);
    ks_shell *r = run_boolean(op, A, B, p.tol, &out.err);
    ks_error_init_func(old);
    out.answered = r != nullptr;
    if (out.err != 0) {
        EXPECT_EQ(r, nullptr);
        tally.reported.push_back(label + " (error " + std::to_string(out.err) + ": " + error_trace() + ")");
        ++tally.failed;
    } else if (!r) {
        EXPECT_TRUE(bytes_of(A) == a0) << "operand A changed";
        EXPECT_TRUE(bytes_of(B) == b0) << "operand B changed";
        out.volume = settled_volume(op, ks_q_sh_in_sh(A, B, p.tol), p.va, p.vb);
        ++tally.settled;
    } else {
        EXPECT_EQ(ks_n_sh_null_twin(r, 0), 0) << "open result";
        EXPECT_EQ(ks_check(r), 0) << "result fails the check";
        const double O[3] = {0, 0, 0}, O2[3] = {0.7, -0.4, 0.9};
        out.volume = integrated_volume(r, O, measure_tol(p));
        EXPECT_FALSE(std::isnan(out.volume)) << "a face of the result cannot be integrated";
        EXPECT_NEAR(integrated_volume(r, O2, measure_tol(p)), out.volume, p.closing)
            << "faces do not close";
        ++tally.results;
        free_shell(r);
    }
    if (!std::isnan(out.volume)) {
        EXPECT_NEAR(out.volume, p.want[op], p.slack) << (out.answered ? "result" : "settled") << " volume";
    }
    free_shell(A);
    free_shell(B);
    return out;
}

// The three operations; their answers then hold each other to the
// operands' volumes, whatever the truth of the common part.
inline void check_three(const PairRun &p, PairTally &tally)
{
    double measured[3];
    for (int op = 0; op < 3; ++op)
        measured[op] = check_one(p, op, tally).volume;
    SCOPED_TRACE(p.what);
    if (!std::isnan(measured[0]) && !std::isnan(measured[1])) {
        EXPECT_NEAR(measured[0] + measured[1], p.va + p.vb, p.sum_slack) << "union + intersection";
    }
    if (!std::isnan(measured[2]) && !std::isnan(measured[1])) {
        EXPECT_NEAR(measured[2] + measured[1], p.va, p.sum_slack) << "difference + intersection";
    }
}

} // namespace booltest
