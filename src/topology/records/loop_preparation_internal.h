// The trimming edges of closed shells prepared for the ray tests of the
// parameter plane (a boolean's operands before any crossing is sought, the
// shells a containment query casts at), and put back as they came when the
// shells are handed back untouched.  C++ only, not exported.
#ifndef KS_TOPOLOGY_LOOP_PREPARATION_INTERNAL_H
#define KS_TOPOLOGY_LOOP_PREPARATION_INTERNAL_H

#include "growable_vector.h"
#include "object/topology/topology_records.h"

namespace ks {

// Prepares every trimming edge of both shells that is not prepared: one
// whose mono flag is 0, and one flagged 1 whose p-curve does not run
// monotone in u and in v (a whole circle as one spline, say).  The
// point/face tests would count points inside such an edge's face as
// outside it; the flag is a promise that saves work, and a promise not
// kept is treated like none.  Each such edge is given a copy of its p-curve,
// flagged 0 and prepared as its loop's unprepared edges always are
// (ks_set_bnd_mono: the copy divided into monotone splines); the old
// p-curves, flags and loop boxes are kept aside.
//
// Nothing is done when *err is set on entry.  *err is set when memory is
// refused, a preparation fails, or an edge's p-curve still turns back after
// it; the edges touched so far are then put back at once.
//
// The destructor puts back every edge it prepared (its old p-curve, flag and
// loop box) unless keep() was called: the operands come back byte for byte
// when the boolean ends without cutting them.  keep() is for the moment the
// operands' edges start being changed: the prepared p-curves stay and the
// old ones are freed.  An edge whose p-curve was replaced by another since
// is left with it.
class loop_preparation {
public:
    loop_preparation(ks_shell *A, ks_shell *B, int *err);
    ~loop_preparation();
    loop_preparation(const loop_preparation &) = delete;
    loop_preparation &operator=(const loop_preparation &) = delete;

    void keep();

private:
    struct edge_was {
        ks_tedge *te;
        struct ks_curve *pedge; // the edge's own, kept aside
        struct ks_curve *made;  // the prepared copy it holds now
        int mono;
    };
    struct box_was {
        ks_boundary *bnd;
        bool had;
        double min[2], max[2];
    };

    bool prepare_shell(ks_shell *shell);
    bool prepare_loop(ks_boundary *bnd);
    void put_back();

    zm::vector<edge_was> edges_;
    zm::vector<box_was> boxes_;
};

} // namespace ks

#endif
