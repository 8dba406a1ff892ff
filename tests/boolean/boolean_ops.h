// The six runs of a boolean pair the tests hold (union and intersection in
// both operand orders, both differences), the volume a caller's settlement
// of a null answer gives, and a trace of the error reports of a run.
#ifndef KS_TESTS_BOOLEAN_BOOLEAN_OPS_H
#define KS_TESTS_BOOLEAN_BOOLEAN_OPS_H

#include <string>

#include "host_solids.h"

namespace boolops {

// Union and intersection run with the operands in both orders: the
// pipeline treats its first and second operand differently.
enum Op { Union, Intersection, AminusB, BminusA, UnionBA, IntersectionBA };
const char *const kOpName[6] = {"union", "intersection", "A - B", "B - A", "union B, A", "intersection B, A"};

inline ks_shell *run(Op op, ks_shell *A, ks_shell *B, int *err, double tol = 1e-6)
{
    switch (op) {
    case Union:
        return ks_sh_union(A, B, tol, err);
    case Intersection:
        return ks_sh_intsect(A, B, tol, err);
    case AminusB:
        return ks_sh_diff(A, B, tol, err);
    case BminusA:
        return ks_sh_diff(B, A, tol, err);
    case UnionBA:
        return ks_sh_union(B, A, tol, err);
    default:
        return ks_sh_intsect(B, A, tol, err);
    }
}

// The volume the caller's settlement gives for a null answer: q is
// ks_q_sh_in_sh(X, Y) of the operation's operands (2 X inside Y, 1 Y
// inside X, else apart), vx and vy their volumes.
inline double settled(Op op, int q, double vx, double vy)
{
    if (op == Union || op == UnionBA)
        return q == 2 ? vy : q == 1 ? vx : vx + vy;
    if (op == Intersection || op == IntersectionBA)
        return q == 2 ? vx : q == 1 ? vy : 0.0;
    return q == 2 ? 0.0 : q == 1 ? vx - vy : vx;
}

// The reports of the run since the trace was cleared, "routine:location"
// each; install record with ks_error_init_func around the run.
inline std::string g_trace;
inline int record(int routine, int location, int, int, int *)
{
    if (g_trace.size() < 300)
        g_trace += (g_trace.empty() ? "" : " ") + std::to_string(routine) + ":" + std::to_string(location);
    return 0;
}

} // namespace boolops

#endif
