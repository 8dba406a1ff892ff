// Locating and reading the sections of an IGES file.
#ifndef KS_SIMPLE_API_IGES_RECORDS_INTERNAL_H
#define KS_SIMPLE_API_IGES_RECORDS_INTERNAL_H

#include <cstdio>

namespace ks {

// Line counts of the four sections, from the terminate line.
struct IgesCounts {
    int s = 0, g = 0, d = 0, p = 0;
};

// Finds the terminate line within the last 250 characters and reads its
// counts.  0, or -2 when there is none or one of its counts is missing or
// not a number; the stream position is restored in every case.
int iges_section_counts(std::FILE *fp, IgesCounts *counts);

// Reads n records that must all carry the section letter; false at the
// first that does not or at the end of the file.
bool iges_skip_section(std::FILE *fp, int n, char letter);

} // namespace ks

#endif
