// The global section of an IGES file: its records read, and the Hollerith
// counts of its string fields checked against the strings they precede.
// Nothing of the section is used to read the rest of the file; a wrong
// count is only logged, since another program that trusts it takes the
// fields after it for other ones (the units among them).
#ifndef KS_SIMPLE_API_IGES_GLOBAL_SECTION_H
#define KS_SIMPLE_API_IGES_GLOBAL_SECTION_H

#include <cstddef>
#include <cstdio>

namespace ks {

// A field of the global section whose Hollerith count does not fit its
// string.
struct IgesGlobalFault {
    int field = 0;         // 1-based field number
    long long count = -1;  // the count written; -1 when the string has none
    long long length = 0;  // characters from after the "H" (or from the
                           // field's start, without a count) to the next
                           // delimiter, trailing blanks left out
    bool past_end = false; // the count reaches beyond the section's end
};

// Checks the fields of a global section: text holds columns 1-72 of its
// records run together (size characters; whole false when the section
// goes on beyond them).  The first two fields give the parameter and the
// record delimiter ("," and ";" when empty).  A Hollerith string is right
// when the count's characters after the "H" are followed, past blanks, by
// a delimiter; otherwise, and for a field that holds a string without a
// count where the layout has a string, the field is taken up to the next
// delimiter and note(fault, context) called.  A field that reaches the end
// of text while the section goes on is not judged, and the check ends
// there.  Answers the number of faults; no allocation.
int iges_check_global_counts(const char *text, std::size_t size, bool whole,
                             void (*note)(const IgesGlobalFault &fault, void *context), void *context);

// The name of a field of the global section for messages ("" for field
// numbers the layout does not have).
const char *iges_global_field_name(int field);

// Reads the n records of the global section from fp, each of which must
// carry the letter "G" in column 73 (false at the first that does not or
// at the end of the file), checks their Hollerith counts and logs each
// wrong one.  *wrong: the number of wrong fields (0 on failure).
bool iges_read_global_section(std::FILE *fp, int n, int *wrong);

} // namespace ks

#endif
