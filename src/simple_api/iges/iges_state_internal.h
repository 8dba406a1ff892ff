// The IGES reader's module-wide state: the record being scanned with its
// look-ahead, the directory, and the section counts.  One read at a time.
#ifndef KS_SIMPLE_API_IGES_STATE_INTERNAL_H
#define KS_SIMPLE_API_IGES_STATE_INTERNAL_H

#include <cstdio>

#include "simple_api/iges/iges_directory.h"

namespace ks {

struct IgesUvMap;
struct IgesCurveMap;

// A record: 80 columns, one more character the line reader may take, and
// the terminator; kept with room to spare.
constexpr int kIgesLineSize = 84;

struct IgesState {
    std::FILE *fp = nullptr;        // stream being read, null outside a read

    // Record being scanned and the next one, read ahead to find where an
    // entity's run of parameter records ends.
    char line[kIgesLineSize] = {};
    int cursor = 0;                 // next column, 0-based; past 63 = next line
    char next[kIgesLineSize] = {};
    char next_letter = 0;           // section letter of next, 0 unreadable
    bool has_next = false;

    // Entity being scanned.
    int entity_ptr = 0;             // its directory pointer (columns 65-72)
    int run_lines = 0;              // parameter records of it taken so far
    bool ended = false;             // ";" met or its records used up
    bool failed = false;            // a field too long or out of range

    int p_lines = 0;                // parameter records taken in this pass
    int p_total = 0;                // parameter records the terminate line gives
    int global_faults = 0;          // global section fields with a wrong Hollerith count

    // Directory in file order, and an index for lookups.
    ks_iges_de *head = nullptr;
    ks_iges_de *tail = nullptr;
    ks_iges_de **index = nullptr;
    int count = 0;                  // entries in the index
    int null_count = 0;             // entries of type 0

    // Objects known to pass the check as their entries hold them: entry i's
    // object while it is still checked[i] (allocated with the index), so
    // copies of it need no second check.
    ks_ob **checked = nullptr;
    // Entries whose last conversion failed (entry i: lost[i] non-zero, the
    // number of passes in a row it failed), so
    // that an entity built from them can tell a member lost to a failure
    // from one that never makes an object.  Allocated with the index.
    unsigned char *lost = nullptr;
    // Entries another entity's converter looked up (entry i: used[i]
    // non-zero): a dependent entity so reached came in through its parent,
    // and its own object is not missed when it is left out.  Allocated
    // with the index.
    unsigned char *used = nullptr;
    // Entries whose converter, in a pass that reports missing references,
    // met a member the same pass converts only further on (entry i:
    // deferred[i] non-zero): the next pass converts them again.  Allocated
    // with the index.
    unsigned char *deferred = nullptr;
    // Why each entry gives the result nothing (entry i: left_out[i], an
    // IgesLeftOut; 0 when its geometry is in the result or it makes none),
    // decided as the result is assembled.  Allocated with the index.
    unsigned char *left_out = nullptr;
    // The stamp of the pass that reports missing references, while it
    // runs; 0 otherwise.  After the first such pass only the entries that
    // waited are converted (deferred_only).
    int deferring_pass = 0;
    bool deferred_only = false;
    // Whether the converter running met such a member.
    bool deferring = false;
    // The entry being converted, null between conversions.
    const ks_iges_de *converting = nullptr;
    // The object the last ks_iges_check found sound, null after another
    // outcome or when a conversion starts.
    const ks_ob *last_sound = nullptr;
    // How the file's surface parameters map onto the objects', one per
    // entry once a surface entity recorded one (iges_parameter_maps.h).
    IgesUvMap *uv_maps = nullptr;
    // How the file's parameter of each curve entity runs over its curve's,
    // one per entry once a curve entity recorded one.
    IgesCurveMap *curve_maps = nullptr;
};

IgesState &iges_state();

// Reads one record: up to 81 characters and a following CR or LF.  Answers
// the character in column 73 when the record has one and nothing kept in
// columns 1-73 is a line end, else 0 (also at the end of the file).
char iges_read_record(std::FILE *fp, char *line);

// Column col (1-based) to col + width - 1 of a record as a decimal integer;
// 0 when they hold no number.  Fields beyond the record's end read empty.
int iges_fixed_int(const char *line, int col, int width);

// Takes the next record as the first record of an entity when it is a
// parameter record: scanning starts at its column 1, the entity's
// directory pointer is its columns 65-72.  Answers the record's section
// letter (0 unreadable); other records are left in the look-ahead.
char iges_start_entity(IgesState &s);
// Takes the next record of the current entity's run into state.line;
// false when the next record belongs to something else.
bool iges_next_run_line(IgesState &s);
// Reads the next record into the look-ahead unless it is there; answers
// its section letter (0 unreadable).
char iges_peek(IgesState &s);

// Reads `entries` directory entries (two D records each) from s.fp into
// the directory and builds its index.  0, or -5 when a record lacks its
// "D" or memory runs out (what was read is freed).
int iges_read_directory(IgesState &s, int entries);
// Frees every directory entry with what it owns (objects included) and the
// index; the directory is empty afterwards.
void iges_free_directory(IgesState &s);
// Calls the host's progress function, when one is installed.
void iges_progress(int code, int total, int count);
// Frees what an entry owns besides its object: vertices and edges.
void iges_free_arrays(ks_iges_de *de);
// Records whether the object just stored in de passed its check as it
// stands (checked clean by the converter and not transformed since).
void iges_note_checked(IgesState &s, ks_iges_de *de, bool sound);
// Whether the object the entry ptr holds is known to pass the check.
bool iges_known_sound(int ptr);
// Records whether the last conversion of the entry failed.
void iges_note_lost(IgesState &s, const ks_iges_de *de, bool lost);
// Whether the last conversion of the entry ptr failed.
bool iges_lost(int ptr);
// How many passes in a row the conversion of the entry ptr failed, up to
// 255; 0 when its last conversion did not fail.
int iges_failures(int ptr);
// Records that the converter of the entry being converted looked up de.
void iges_note_used(IgesState &s, const ks_iges_de *de);
// Whether some other entity's converter looked up the entry.
bool iges_used(const IgesState &s, const ks_iges_de *de);
// Records whether the entry waits for members its pass had not reached.
void iges_note_deferred(IgesState &s, const ks_iges_de *de, bool deferred);
bool iges_deferred(const IgesState &s, const ks_iges_de *de);

} // namespace ks

#endif
