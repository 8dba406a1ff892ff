// Helpers the IGES entity converters share: counts and arrays read from
// untrusted parameter text, the objects of referenced entities, and small
// vector arithmetic.
#ifndef KS_SIMPLE_API_IGES_CONVERTER_SUPPORT_H
#define KS_SIMPLE_API_IGES_CONVERTER_SUPPORT_H

#include <cstdio>

#include "core/api.h"
#include "object/model/class_registry.h"
#include "simple_api/iges/iges_directory.h"

struct ks_curve;
struct ks_surface;

namespace ks {

// Whether `fields` more parameter fields (a count read from the file, taken
// in 64 bits) can be held by what is left of the parameter section: each
// record holds at most 64 fields.  Counts <= 0 answer false.
bool iges_fields_fit(long long fields);
// Whether the entity's text has ended (";" met or its records used up):
// every later field reads empty, so data still expected is missing.
bool iges_text_ended();
// Marks the entity being converted as failed (the reader drops it).
void iges_fail_entity();

// Reads n reals into v; false when one of them is not finite.
bool iges_reals(std::FILE *fp, double *v, long long n);

// The same, and false also when the entity's text ends before the last of
// them: data a count promised must be there.
bool iges_text_reals(std::FILE *fp, double *v, long long n);

// Scratch array of doubles through the kernel's allocation hooks.
class IgesDoubles {
public:
    IgesDoubles() = default;
    IgesDoubles(const IgesDoubles &) = delete;
    IgesDoubles &operator=(const IgesDoubles &) = delete;
    ~IgesDoubles();
    // False when memory runs out (or n is not positive).
    bool allocate(long long n);
    double *data() { return v_; }
    double &operator[](long long i) { return v_[i]; }

private:
    double *v_ = nullptr;
    long long n_ = 0;
};

// The directory entry named by ptr (exactly its first record), or null.
// Looking it up marks it as used by the entity being converted.
ks_iges_de *iges_entry(int ptr);
// The directory pointer of the entity being converted, for messages.
int iges_current_entity();
// Its object, or null.
ks_ob *iges_object(int ptr);
// Its object when of the given class, else null.
ks_ob *iges_object_of(int ptr, ks_class_id id);

// Whether an entity of that use flag is converted: geometry (0), other (3)
// and 2D parametric (5).
bool iges_geometry_use(int ent_use);

// What a referenced entity offers an entity built from it.
enum class IgesMember {
    object,  // its entry holds an object
    absent,  // the pointer names no entry
    waiting, // no object yet, and a later pass converts it (flag 0 only)
    lost,    // no object: its conversion failed
    none     // no object, and none is made for it
};
// The state of the entity ptr for a converter running with the pass flag.
IgesMember iges_member(int ptr, int flag);

// A new curve converted from the object (a copy), or null.
ks_curve *iges_curve_of(ks_ob *ob);

} // namespace ks

#endif
