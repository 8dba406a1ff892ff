// IGES transformation matrix (124), subfigure definition (308), group
// associativity (402) and singular subfigure instance (408).
#include "simple_api/iges/iges_entity_converters.h"

#include <algorithm>

#include "object/list/object_list.h"
#include "object/model/generic.h"
#include "object/point/point.h"
#include "simple_api/iges/iges_check.h"
#include "simple_api/iges/iges_converter_support.h"
#include "simple_api/iges/iges_messages.h"
#include "simple_api/iges/iges_messages_internal.h"
#include "simple_api/iges/iges_parameters.h"
#include "simple_api/iges/iges_state_internal.h"

namespace ks {

namespace {

// Adds a copy of the object to the list; false when memory runs out.
bool add_copy(ks_list *list, ks_ob *ob)
{
    ks_ob *copy = ks_copy(ob);
    if (!copy)
        return false;
    const int before = list->length;
    ks_add_link(list, copy, 1);
    if (list->length == before + 1)
        return true;
    ks_delete(&copy);
    return false;
}

// What gathering the members of a group came to.
enum class Members { made, wait, failed };

// A list owning copies of the objects of n entities named by the next n
// directory pointers; null list when n <= 0 is asked for.  *sound tells
// whether every object copied is known to pass the check already (so the
// list of copies passes it too).  With flag 0 a member that a later pass
// may still convert (one placed by a matrix further on, say) makes the
// group wait for it, so that it is not built without that member; with
// flag 1 the members without an object are left out, and those that failed
// or name no entity are named in the log (of the `what` of type `type`).
// The pointers are read first, so that a group that waits says nothing
// and one that is built says each member once.  failed when memory runs
// out.
Members member_copies(std::FILE *fp, int n, int flag, int type, const char *what, ks_list **out, bool *sound)
{
    *out = nullptr;
    *sound = true;
    if (n <= 0)
        return Members::made;
    IgesDoubles ptrs;
    if (!ptrs.allocate(n))
        return Members::failed;
    for (int i = 0; i < n; ++i)
        ptrs[i] = ks_iges_int(fp);
    for (int i = 0; i < n; ++i)
        if (iges_member(static_cast<int>(ptrs[i]), flag) == IgesMember::waiting)
            return Members::wait;
    auto *list = static_cast<ks_list *>(ks_create(KS_LIST_ID));
    if (!list)
        return Members::failed;
    for (int i = 0; i < n; ++i) {
        const int ptr = static_cast<int>(ptrs[i]);
        switch (iges_member(ptr, flag)) {
        case IgesMember::lost:
            ks_iges_log("ERROR: (IGES type %d) Member %d of the %s ID %d, entity %d, failed ... left out.\n", type,
                        i + 1, what, iges_current_entity(), ptr);
            continue;
        case IgesMember::absent:
            ks_iges_log("WARNING: (IGES type %d) Member %d of the %s ID %d, entity %d, names no entity ... left "
                        "out.\n",
                        type, i + 1, what, iges_current_entity(), ptr);
            continue;
        default:
            break;
        }
        ks_ob *ob = iges_object(ptr);
        if (!ob)
            continue;
        if (!add_copy(list, ob)) {
            ks_ob *gone = list;
            ks_delete(&gone);
            return Members::failed;
        }
        *sound = *sound && iges_known_sound(ptr);
    }
    *out = list;
    return Members::made;
}

// The check of a list of member copies: a list of objects that each passed
// their own check is not checked again.
int check_members(ks_ob **out, bool sound, int type)
{
    return sound ? 0 : ks_iges_check(out, type);
}

} // namespace

int iges_transformation_matrix(std::FILE *fp, const ks_iges_de *de, ks_ob **out)
{
    double H[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const int form = de ? de->form : 0;
    bool identity = true;
    if (form == 0 || form == 1) {
        double v[12];
        if (!iges_reals(fp, v, 12))
            return -2;
        std::copy(v, v + 12, H);
        for (int i = 0; i < 16; ++i)
            identity = identity && H[i] == ((i % 5) == 0 ? 1.0 : 0.0);
    }
    ks_point *p = nullptr;
    if (!identity) {
        iges_trace("Transformation is not the identity\n");
        p = ks_bld_pt(16, nullptr);
        if (!p)
            return -2;
        std::copy(H, H + 16, p->array);
    } else {
        iges_trace("Transformation is the identity\n");
        p = ks_bld_pt(-1, nullptr);
        if (!p)
            return -2;
    }
    *out = p;
    return 0;
}

int iges_subfigure_definition(std::FILE *fp, int flag, ks_ob **out)
{
    ks_iges_int(fp); // DEPTH
    char name[KS_IGES_FIELD_SIZE];
    ks_iges_string(fp, name);
    const int n = ks_iges_int(fp);
    if (n <= 0)
        return -3;
    if (!iges_fields_fit(n))
        return -2;
    ks_list *list = nullptr;
    bool sound = false;
    const Members got = member_copies(fp, n, flag, 308, "subfigure definition", &list, &sound);
    if (got != Members::made)
        return got == Members::wait ? 0 : -2;
    *out = list;
    return check_members(out, sound, 308);
}

int iges_group(std::FILE *fp, int flag, ks_ob **out)
{
    const int n = ks_iges_int(fp);
    if (n > 0 && !iges_fields_fit(n))
        return -2;
    ks_list *list = nullptr;
    bool sound = false;
    const Members got = member_copies(fp, n, flag, 402, "group", &list, &sound);
    if (got != Members::made)
        return got == Members::wait ? 0 : -2;
    if (list && list->length == 0) {
        ks_ob *gone = list;
        ks_delete(&gone);
        return 0;
    }
    *out = list;
    return list ? check_members(out, sound, 402) : 0;
}

int iges_singular_subfigure(std::FILE *fp, ks_ob **out)
{
    ks_ob *ob = iges_object(ks_iges_int(fp));
    double v[4];
    if (!iges_reals(fp, v, 4))
        return -2;
    if (!ob)
        return 0;
    ks_ob *copy = ks_copy(ob);
    if (!copy)
        return -2;
    bool moved = true;
    if (v[0] != 0.0 || v[1] != 0.0 || v[2] != 0.0)
        moved = ks_translate(copy, v) == 0;
    const double s = v[3] == 0.0 ? 1.0 : v[3];
    if (moved && s != 1.0) {
        const double O[3] = {0, 0, 0};
        ks_scale(copy, O, s);
    }
    *out = copy;
    return ks_iges_check(out, 408);
}

} // namespace ks
