// The check a shell boolean's answer passes before it is given: means that
// do not depend on how the answer was made (the library's own check, the
// volume the operation allows, and sample points classified against the
// operands and the result).
#ifndef KS_BOOLEAN_ANSWER_CHECK_INTERNAL_H
#define KS_BOOLEAN_ANSWER_CHECK_INTERNAL_H

#include "growable_vector.h"
#include "object/topology/topology_records.h"
#include "topology/crossings/face_edge_records.h"

namespace ks {

enum class BooleanOp { unite, intersect, subtract };

// The where of a disagreement, the location of its error report.
enum AnswerFault {
    kAnswerAgrees = 0,
    kAnswerFailsCheck = 1,   // ks_check or an edge without twin
    kAnswerVolume = 2,       // the volume lies outside the operation's bounds
    kAnswerSamplePoint = 3,  // a sample point on the wrong side of the result
    kAnswerSettlement = 4,   // a null answer the sample points contradict
    kAnswerNoMemory = 5,     // memory ran out copying or sampling the operands
    kAnswerBoundary = 6      // a crossing of the operands' boundaries the result misses
};

// One loop's share of its face's integrals (Green's theorem in the
// parameter plane, so that the shares of a face's loops add up to the
// face's): of (1/3) (S - O) . (Su x Sv) about the measure's origin O in the
// surface's own orientation (neither the face's flipnorm nor the shell's
// outer flag applied), of the area (negative for a loop running clockwise),
// the error estimate of the first, and of the vector area, the integral
// of (Su x Sv) dA in the same orientation as the volume.  A face's share is
// the sum of its loops'.
struct LoopShare {
    ks_boundary *loop;
    double volume, area, error;
    double varea[3];
};

// Volume (its sign by the shell's outer flag), area and error bound of a
// closed shell by its faces' integrals about O, each loop to abs_tol (its
// box centre and a tolerance from its size unless given), with each loop's
// share, so that a loop another shell measured about the same origin holds
// unchanged is not integrated again; known false when a loop cannot be integrated (the
// volume bounds are then not applied).
struct ShellMeasure {
    double volume = 0.0, area = 0.0, error = 0.0;
    bool known = false;
    // Not measured yet: its loops are integrated as the bounds need them,
    // about O to abs_tol.
    bool lazy = false;
    double O[3] = {0.0, 0.0, 0.0};
    double abs_tol = 0.0;
    zm::vector<LoopShare> loops;
};
ShellMeasure measure_shell(ks_shell *shell);
ShellMeasure measure_shell_about(ks_shell *shell, const double O[3], double abs_tol);

// The tolerance each loop of a shell in a box is measured to for the
// volume bounds of a boolean at tolerance tol, about O: a tenth of tol
// times the box's size and its reach from O, far below the tolerance times
// the area that widens the bounds.  Negative when the box or O is not
// finite.
double loop_tolerance(const ks_mmbox *box, const double O[3], double tol);

// Points on both sides of each operand's faces (their side in that operand
// the step's) and spread over the operands' common box, with their sides in
// A and B; points on or near a shell they are classified against, or
// undecided, are left out.  And the points where an edge
// of one operand crosses a face of the other from one side to the other:
// every cut of the operands' boundaries that reaches an edge shows there,
// and each such point lies on the boundary of every answer (so a piece of
// the answer that is lost with all its cuts loses these points as well).
// Fixed and deterministic for given operands.
// A point off an operand's face also names the face, the parameters of
// the point it steps off and the way (1 out of its operand, -1 in), so
// that its side in a result holding that point of the face is known
// without a cast; face null for the grid.  way: the unit direction it
// stepped off the face in (zero for the grid), along which it is
// classified against a result that does not hold that point of the face.
struct SamplePoint {
    double P[3];
    bool in_a, in_b;
    ks_face *face;
    double uv[2];
    int step;
    double way[3];
};
// P on the edge and the face, and four points around it: a step along the
// edge either way (into and out of the face's operand) and a shorter one
// into or out of the edge's operand (around[2 * i + j]: i the way along
// the edge, j 0 into the edge's operand).
// uv holds P's parameters on the edge's faces and on the face it crosses.
struct EdgeCrossing {
    double P[3];
    double around[4][3];
    double uv[3][2];
};
// A face of one operand that no face of the other comes near (their boxes
// apart by more than the near distance): it lies wholly inside or wholly
// outside the other operand, and a right answer keeps it whole or drops it
// whole.  P a point inside it, in_other P's side in the other operand.
// Its two points off the face are sampled only when the answer disagrees.
struct FaceFate {
    ks_face *face;
    int index; // in its operand's ring from face0
    double P[3];
    bool of_b, in_other;
};
struct SampleSet {
    zm::vector<SamplePoint> points;
    zm::vector<EdgeCrossing> crossings;
    zm::vector<FaceFate> fates;
    int size() const { return points.size() + crossings.size() + fates.size(); }
};
// False when memory runs out.  The grid over the common box serves the
// settlement of a null answer, and so do the points off the operands'
// faces brought nearer a face where the operand is thinner than the step
// (each checked against its own operand); a result is sampled on its own
// faces instead (see check_result), and is sampled without both (grid
// false).
// The crossings are left as set holds them when crossings is false (taken
// from the run, below).
bool sample_operands(ks_shell *A, ks_shell *B, double tol, SampleSet &set);
bool sample_operands(ks_shell *A, ks_shell *B, double tol, SampleSet &set, bool grid, bool crossings);

// The crossings of X's edges with Y's faces that the run found in its first
// stage (list, its records as ks_x_tes_faces left them, before anything of
// the run's own touched them), added to set.crossings as sample_operands
// adds its own: the same computation on the same geometry (the run's
// copies), taken instead of made again.  False when memory runs out.
bool crossings_from_run(const ks_tefxdh *list, ks_shell *X, ks_shell *Y, double tol, SampleSet &set);

// kAnswerAgrees, or what disagrees with R being A op B (A and B as they came,
// measured by mA and mB and sampled into set).  Each face of R that is not
// an operand's face unchanged is sampled too, a step off both its sides:
// the step gives the side in R, and the operation the side A and B must
// give.  A sample point whose sides
// in R, A and B disagree, or a point around an edge crossing that R does
// not pass through, condemns R only when the parity of crossings along
// three axes confirms the point's sides in A, B and R.
int check_result(BooleanOp op, ks_shell *A, ks_shell *B, const ShellMeasure &mA, const ShellMeasure &mB,
                 const SampleSet &set, ks_shell *R, double tol);

// kAnswerAgrees when the settlement ks_q_sh_in_sh gives for the unchanged
// operands (apart, one inside the other, coincident) fits the samples:
// no point inside both for shells apart, none inside A only for A inside
// B, none inside B only for B inside A.  The points around an edge crossing
// lie on both sides of both boundaries, so a crossing contradicts every
// settlement (a piece of A's boundary strictly inside B for shells apart,
// one strictly outside B for A inside B, ...).  A point condemns the
// settlement only when the parity of crossings confirms its sides.
int check_settlement(ks_shell *A, ks_shell *B, const SampleSet &set, double tol);

// Every answer is checked.  The benchmarks alone turn the check off, to
// weigh what it costs against the operation it checks; nothing else may.
void set_answer_check_for_bench(bool on);
bool answer_check_on();

} // namespace ks

#endif
