// Edges of placed operands, found by where they lie in the operand's own
// frame (the placement undone), so a test can name the edge it measures
// whatever rigid motion moved the pair.
#ifndef KS_TESTS_BOOLEAN_PLACED_EDGES_H
#define KS_TESTS_BOOLEAN_PLACED_EDGES_H

#include <cmath>

#include "boolean_placements.h"
#include "host_solids.h"

namespace boolplace {

// The first edge, face by face from the shell's first (or of its first
// face alone), whose two ends a and b, in the placement's own frame, have
// at(a, b) true; null where there is none.
template <class At> ks_tedge *edge_where(ks_shell *shell, const M34 &G, bool first_face_only, At at)
{
    for (ks_face *f = shell->face0;; f = f->next) {
        ks_tedge *t0 = f->ob->te0, *te = t0;
        do {
            if (te->edge) {
                double dom[2] = {0, 0}, A[3], B[3], a[3], b[3];
                ks_domain(te->edge, dom);
                ks_eval1_0(dom[0], te->edge, A);
                ks_eval1_0(dom[1], te->edge, B);
                local(G, A, a);
                local(G, B, b);
                if (at(a, b))
                    return te;
            }
            te = te->next;
        } while (te != t0);
        if (first_face_only || f->next == shell->face0)
            return nullptr;
    }
}

// The edge of the block's bottom face (its first, z = 0) whose ends both
// have local coordinate `axis` equal to at; null where there is none.
inline ks_tedge *bottom_edge_at(ks_shell *block, const M34 &G, int axis, double at)
{
    return edge_where(block, G, true, [&](const double a[3], const double b[3]) {
        return std::fabs(a[axis] - at) < 1e-9 && std::fabs(b[axis] - at) < 1e-9;
    });
}

} // namespace boolplace

#endif
