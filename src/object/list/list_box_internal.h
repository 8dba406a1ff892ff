// The box of a list made from the boxes of its members.  C++ only, not
// exported.
#ifndef KS_OBJECT_LIST_BOX_INTERNAL_H
#define KS_OBJECT_LIST_BOX_INTERNAL_H

#include "object/model/generic.h"
#include "object/point/box.h"

namespace ks {

// Widens the list's box to hold the box of member in its first coords
// coordinates; nothing when coords < 1 or the member gives no box.  The
// first member that gives one sets the box; *contributed records that one
// has.
inline void join_member_box(ks_mmbox *box, ks_ob *member, int coords, bool *contributed)
{
    const ks_mmbox *mb = coords > 0 ? ks_box(member) : nullptr;
    if (!mb)
        return;
    if (!*contributed)
        ks_box_copy(mb, box, coords);
    else
        ks_box_box_join(box, mb, box, coords);
    *contributed = true;
}

} // namespace ks

#endif
