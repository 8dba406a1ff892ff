// The scratch table a face or shell reads its twin links into.  C++ only,
// not exported.
#ifndef KS_OBJECT_TOPOLOGY_TWIN_TABLE_INTERNAL_H
#define KS_OBJECT_TOPOLOGY_TWIN_TABLE_INTERNAL_H

#include <cstddef>
#include <cstdio>

#include "core/hooks.h"
#include "object/file/file_io.h"
#include "object/topology/topology_records.h"

namespace ks {

// Twin tables up to this size live on the stack.
constexpr int kStackTwins = 128;

// A block of n items: on the stack up to kStackTwins, else from the memory
// hooks; null when those refuse.
template <class T> class twin_table {
public:
    explicit twin_table(int n) : n_(n)
    {
        data_ = n <= kStackTwins ? stack_
                                 : static_cast<T *>(ks_al_mem(static_cast<size_t>(n) * sizeof(T)));
    }
    ~twin_table()
    {
        if (data_ && data_ != stack_) {
            void *p = data_;
            ks_dal_mem(&p, static_cast<size_t>(n_) * sizeof(T));
        }
    }
    twin_table(const twin_table &) = delete;
    twin_table &operator=(const twin_table &) = delete;
    T *get() { return data_; }

private:
    int n_;
    T stack_[kStackTwins];
    T *data_;
};

// Reads the N twin entries that follow the trimming edges te[0..N-1] in the
// file (0: no twin, k: the twin is te[k - 1]) and links the twins.  Deleting
// a trimming edge clears its twin's link back to it, so a link that is not
// returned would leave a pointer to a freed edge behind: the table must pair
// edges both ways (k[i] = j + 1 exactly when k[j] = i + 1, never i with
// itself), and a link already made (within a face read earlier) must be the
// one the table names.  -1, with no link made, when the entries cannot be
// read or break these rules.
inline int read_twin_links(ks_tedge *const *te, int N, FILE *stream)
{
    twin_table<int> entries(N);
    int *k = entries.get();
    if (!k)
        return -1;
    if (ks_fread_ints(k, N, stream) != N)
        return -1;
    for (int i = 0; i < N; ++i)
        if (k[i] < 0 || k[i] > N || k[i] == i + 1)
            return -1;
    for (int i = 0; i < N; ++i) {
        if (k[i] > 0 && k[k[i] - 1] != i + 1)
            return -1;
        ks_tedge *named = k[i] > 0 ? te[k[i] - 1] : nullptr;
        if (te[i]->twin && te[i]->twin != named)
            return -1;
    }
    for (int i = 0; i < N; ++i)
        if (k[i] > 0)
            te[i]->twin = te[k[i] - 1];
    return 0;
}

} // namespace ks

#endif
