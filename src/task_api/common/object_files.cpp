#include "task_api/common/object_files.h"

#include <cstdio>
#include <cstring>

#include "topology/records/face_copy.h"
#include "core/hooks.h"
#include "object/file/object_file.h"
#include "object/model/generic.h"
#include "task_api/common/result_lists.h"
#include "object/topology/topology_records.h"

namespace {

// A file name: the caller's base, an optional decimal number and ".ks",
// in a buffer sized from the base name (through the kernel's allocator).
class FileName {
public:
    explicit FileName(const char *base) : base_(base), base_len_(std::strlen(base))
    {
        // Base, up to 20 digits and a sign, ".ks" and the NUL.
        cap_ = base_len_ + 21 + 3 + 1;
        buf_ = static_cast<char *>(ks_al_mem(cap_));
    }
    ~FileName()
    {
        void *p = buf_;
        if (p)
            ks_dal_mem(&p, cap_);
    }
    FileName(const FileName &) = delete;
    FileName &operator=(const FileName &) = delete;

    bool ok() const { return buf_ != nullptr; }
    const char *plain()
    {
        std::memcpy(buf_, base_, base_len_);
        std::memcpy(buf_ + base_len_, ".ks", 4);
        return buf_;
    }
    const char *numbered(long number)
    {
        std::memcpy(buf_, base_, base_len_);
        std::snprintf(buf_ + base_len_, cap_ - base_len_, "%ld.ks", number);
        return buf_;
    }

private:
    const char *base_;
    size_t base_len_;
    size_t cap_ = 0;
    char *buf_ = nullptr;
};

// Writes the objects into a new file at name; false (and no file left)
// when it cannot be created or a record is not written in full.
template <class Each> bool write_file(const char *name, Each &&each)
{
    FILE *f = std::fopen(name, "wb");
    if (!f)
        return false;
    const bool written = each(f);
    const bool closed = std::fclose(f) == 0;
    if (written && closed)
        return true;
    std::remove(name);
    return false;
}

bool write_one(ks_ob *ob, FILE *f) { return ob && ks_write(ob, f) == 0; }

} // namespace

extern "C" {

int KSI_writeToKsFile(ks_ob *ob, const char *base)
{
    if (!ob)
        return -1;
    if (!base)
        return -2;
    FileName name(base);
    if (!name.ok())
        return -3;
    if (ks_id_object(ob) != KS_FACE_ID) {
        ks_box(ob);
        return write_file(name.plain(), [ob](FILE *f) { return write_one(ob, f); }) ? 0 : -3;
    }
    ks_face *const first = static_cast<ks_face *>(ob);
    // The slow walker moves every second step: meeting it again before the
    // first face shows a ring that never comes back to its start.
    const ks_face *slow = first;
    long number = 0;
    for (ks_face *face = first;;) {
        // A copy that holds the 3-D curves its edges share with twins in
        // other faces, so that each file stands alone.
        ks_ob *copy = ks_face_copy(face, 1);
        bool ok = copy != nullptr;
        if (ok) {
            ks_box(copy);
            ok = write_file(name.numbered(number), [copy](FILE *f) { return write_one(copy, f); });
            ks_delete(&copy);
        }
        if (!ok) {
            for (long k = 0; k < number; ++k)
                std::remove(name.numbered(k));
            return -3;
        }
        ++number;
        face = face->next;
        if (!face || face == first)
            break;
        if (number % 2 == 0)
            slow = slow->next;
        if (face == slow)
            break;
    }
    return 0;
}

int KSI_writeObjectsToKsFile(ks_list *list, const char *path)
{
    if (!list || !path)
        return -1;
    ks_ob *const ob = list;
    const int count = ks_count(ob);
    if (count <= 0)
        return -2;
    const bool ok = write_file(path, [ob, list, count](FILE *f) {
        if (list->id == KS_LIST_ID) {
            // Along the links rather than by index, which would walk from
            // the start for every member.
            const ks_list_link *k = list->link0;
            for (int i = 0; i < count; ++i, k = k->next)
                if (!k || !write_one(k->ob, f))
                    return false;
            return true;
        }
        for (int i = 0; i < count; ++i)
            if (!write_one(ks_index(ob, i), f))
                return false;
        return true;
    });
    return ok ? 0 : -3;
}

int KSI_readKsFile(const char *path, ks_list **list)
{
    if (!list)
        return -1;
    *list = nullptr;
    if (!path)
        return -1;
    FILE *f = std::fopen(path, "rb");
    if (!f)
        return 1;
    ks_list *l = static_cast<ks_list *>(ks_create(KS_LIST_ID));
    if (!l) {
        std::fclose(f);
        return -2;
    }
    while (ks_ob *ob = ks_read(f)) {
        const int before = l->length;
        ks_add_link(l, ob, 0);
        if (l->length == before) {
            ks_delete(&ob);
            std::fclose(f);
            KSI_deleteListAndObjects(&l);
            return -3;
        }
    }
    std::fclose(f);
    *list = l;
    return 0;
}

} // extern "C"
