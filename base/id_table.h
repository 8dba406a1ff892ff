/* An open-addressing table from a non-zero 64-bit key to a 64-bit value, a
 * pointer and a flag; used for object addresses on writing and for packet
 * ids on reading.  Blocks through the hooks given at construction. */
#ifndef KS_BASE_ID_TABLE_H
#define KS_BASE_ID_TABLE_H

#include <stddef.h>
#include <stdint.h>

#include "io_memory.h"

namespace zmKS {

struct idTableEntry {
    uint64_t key; // 0: empty slot
    uint64_t value;
    void *object;
    int flag;
};

class idTable {
public:
    idTable(ioAllocFn al, ioFreeFn dal) : al_(al), dal_(dal) {}
    ~idTable();
    idTable(const idTable &) = delete;
    idTable &operator=(const idTable &) = delete;

    // The entry of key, null when absent (or for key 0).
    idTableEntry *find(uint64_t key) const;
    // The entry of key, inserted zeroed (key set) when absent; *inserted
    // tells which.  Null for key 0 or when memory is refused (the table is
    // then unchanged).
    idTableEntry *insert(uint64_t key, bool *inserted);

private:
    bool grow();
    ioAllocFn al_;
    ioFreeFn dal_;
    idTableEntry *slots_ = nullptr;
    size_t capacity_ = 0; // a power of two, or 0
    size_t count_ = 0;
};

} // namespace zmKS

#endif
