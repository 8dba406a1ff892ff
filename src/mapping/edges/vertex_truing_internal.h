// Truing a vertex with an undo record, so that a caller making several
// changes to a set of faces can take them all back.
#pragma once

#include "object/curve/curve_record.h"
#include "object/topology/topology_records.h"

namespace ks {

// What one truing changed: edges whose 3-D curve was replaced (the old
// curve kept here) and edges whose tolerances were changed (the old values
// kept here).
struct TruingUndo {
    struct Entry {
        ks_tedge *te;
        ks_curve *old_edge; // the curve the edge held before, or null when unchanged
        double e_tol, pe_tol;
    };
    static const int kMax = 600;
    int n = 0;
    Entry e[kMax];
};

// rma_true_up_vertex recording its changes into undo (appended).  On -1
// nothing was changed and nothing appended.
int true_up_vertex_logged(ks_tedge *te, int which, TruingUndo *undo);

// Takes back every change of the record, newest first (the curves made are
// deleted), and empties it.
void truing_undo(TruingUndo *undo);

// Keeps the changes: deletes the old curves and empties the record.
void truing_commit(TruingUndo *undo);

} // namespace ks
