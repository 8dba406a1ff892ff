/* zm::vector: a growable array of plain values (no constructors run, values
 * copied bytewise) whose blocks come from the kernel's memory hooks.
 * push_back answers false when a block is refused and leaves the array as it
 * was.  Header-only, so a host that fills one uses the same hooks. */
#ifndef KS_BASE_GROWABLE_VECTOR_H
#define KS_BASE_GROWABLE_VECTOR_H

#include <stddef.h>
#include <string.h>

#include <type_traits>

#include "base_export.h"

extern "C" {
// The kernel's memory hooks (declared with the run-time hooks).
ZM_BASE_API extern void *(*ks_al_mem)(size_t bytes);
ZM_BASE_API extern void (*ks_dal_mem)(void **pointer, size_t bytes);
}

namespace zm {

template <class T> class vector {
    static_assert(std::is_trivially_copyable<T>::value, "zm::vector holds plain values");

public:
    vector() = default;
    ~vector() { release(); }
    vector(const vector &) = delete;
    vector &operator=(const vector &) = delete;
    // Moving hands the block over; the source is left empty.
    vector(vector &&o) noexcept : items_(o.items_), count_(o.count_), capacity_(o.capacity_)
    {
        o.items_ = nullptr;
        o.count_ = o.capacity_ = 0;
    }
    vector &operator=(vector &&o) noexcept
    {
        if (this != &o) {
            release();
            items_ = o.items_;
            count_ = o.count_;
            capacity_ = o.capacity_;
            o.items_ = nullptr;
            o.count_ = o.capacity_ = 0;
        }
        return *this;
    }

    int size() const { return count_; }
    bool empty() const { return count_ == 0; }
    T &operator[](int i) { return items_[i]; }
    const T &operator[](int i) const { return items_[i]; }
    T *data() { return items_; }
    const T *data() const { return items_; }
    // Forgets the values; the block stays for reuse.
    void clear() { count_ = 0; }
    // Keeps the first n values (n below the size); the block stays.
    void truncate(int n)
    {
        if (n >= 0 && n < count_)
            count_ = n;
    }
    // Gives the block back; the array is empty.
    void release()
    {
        if (items_) {
            void *p = items_;
            ks_dal_mem(&p, sizeof(T) * static_cast<size_t>(capacity_));
        }
        items_ = nullptr;
        count_ = capacity_ = 0;
    }
    // Room for n values; false (nothing changed) when refused.
    bool reserve(int n)
    {
        if (n <= capacity_)
            return true;
        if (n < 0 || static_cast<size_t>(n) > static_cast<size_t>(-1) / sizeof(T))
            return false;
        T *p = static_cast<T *>(ks_al_mem(sizeof(T) * static_cast<size_t>(n)));
        if (!p)
            return false;
        if (count_ > 0)
            memcpy(static_cast<void *>(p), items_, sizeof(T) * static_cast<size_t>(count_));
        const int keep = count_;
        release();
        items_ = p;
        count_ = keep;
        capacity_ = n;
        return true;
    }
    bool push_back(const T &v)
    {
        if (count_ == capacity_) {
            if (capacity_ > (0x7fffffff - 8) / 2)
                return false;
            const T copy = v; // v may live in the block that moves
            if (!reserve(capacity_ < 8 ? 8 : 2 * capacity_))
                return false;
            items_[count_++] = copy;
            return true;
        }
        items_[count_++] = v;
        return true;
    }

private:
    T *items_ = nullptr;
    int count_ = 0;
    int capacity_ = 0;
};

} // namespace zm

#endif
