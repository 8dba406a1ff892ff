// The boxes a shell's objects cache (the shell, its faces and loops, their
// surfaces, the trimming edges' curves and splines) noted before work that
// only reads the shell, and put back as they were afterwards: a box a
// reading computed is dropped again and one that was there keeps its
// corners, so that the shell comes back byte for byte.  C++ only, not
// exported.
#ifndef KS_TOPOLOGY_CACHED_BOXES_INTERNAL_H
#define KS_TOPOLOGY_CACHED_BOXES_INTERNAL_H

#include "growable_vector.h"
#include "object/topology/topology_records.h"

struct ks_mmbox;

namespace ks {

class cached_boxes {
public:
    // Notes the boxes of both shells (B may be A or null).  ok() is false
    // when memory was refused: nothing is noted then and nothing is put back.
    cached_boxes(ks_shell *A, ks_shell *B);
    ~cached_boxes();
    cached_boxes(const cached_boxes &) = delete;
    cached_boxes &operator=(const cached_boxes &) = delete;

    bool ok() const { return ok_; }
    // The shells' objects are handed on or freed: nothing is put back.
    void forget();
    // Puts every noted box back as it was (and forgets them).
    void put_back();

private:
    static constexpr int kMaxDim = 4;
    struct slot_was {
        ks_mmbox **slot;
        int dim;
        bool had;
        double min[kMaxDim], max[kMaxDim];
    };

    bool note_shell(ks_shell *s);
    bool note(ks_mmbox **slot, int dim);

    zm::vector<slot_was> slots_;
    bool ok_ = true;
};

} // namespace ks

#endif
