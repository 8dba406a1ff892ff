#include "task_api/common/result_lists.h"

#include <algorithm>

#include "core/hooks.h"
#include "object/model/generic.h"

extern "C" int KSI_deleteListAndObjects(ks_list **list)
{
    if (!list || !*list)
        return -1;
    ks_list *l = *list;
    const long n = l->link0 && l->length > 0 ? l->length : 0;
    // Take every member out of its link first, so that the list's own
    // delete frees none of them, and delete each distinct object once.
    ks_ob **members = n > 0 ? static_cast<ks_ob **>(ks_al_mem(sizeof(ks_ob *) * size_t(n))) : nullptr;
    long count = 0;
    ks_list_link *k = l->link0;
    for (long i = 0; i < n && k; ++i, k = k->next) {
        ks_ob *ob = k->ob;
        k->ob = nullptr;
        k->owned = 0;
        if (!ob)
            continue;
        if (members) {
            members[count++] = ob;
        } else {
            // No room to sort: the later links holding the same object are
            // emptied before it goes.
            ks_list_link *m = k->next;
            for (long j = i + 1; j < n && m; ++j, m = m->next)
                if (m->ob == ob) {
                    m->ob = nullptr;
                    m->owned = 0;
                }
            ks_delete(&ob);
        }
    }
    if (members) {
        std::sort(members, members + count);
        ks_ob **end = std::unique(members, members + count);
        for (ks_ob **p = members; p != end; ++p)
            ks_delete(p);
        void *mem = members;
        ks_dal_mem(&mem, sizeof(ks_ob *) * size_t(n));
    }
    ks_ob *ob = reinterpret_cast<ks_ob *>(l);
    ks_delete(&ob);
    *list = nullptr;
    return 0;
}
