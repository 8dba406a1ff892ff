// The closed-form builders of analytic face pairs behind one call shape, as
// the face/face driver dispatches them.  C++ only, not exported.
#ifndef KS_BOOLEAN_CLOSED_FORM_BUILDERS_INTERNAL_H
#define KS_BOOLEAN_CLOSED_FORM_BUILDERS_INTERNAL_H

#include "object/intersection/face_intersection_records.h"
#include "topology/crossings/face_edge_records.h"

// One builder: run(vid, pair, tol, nteA, nteB, err) with the builder's own
// result; swapped: it is called on the pair with faces A and B exchanged;
// always: it counts as having handled the pair whatever it returns.
struct ks_xff_builder {
    int (*run)(int *vid, ks_fAfBxd *pair, double tol, KS_TEDL **nteA, KS_TEDL **nteB, int *err);
    bool swapped;
    bool always;
};

// The builder of surface types (tA, tB), planes given as 1; run is null for
// a pair without one.
ks_xff_builder ks_xff_builder_for(int tA, int tB);

#endif
