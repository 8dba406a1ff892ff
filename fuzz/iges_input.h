// One untrusted IGES input through the reader, shared by the fuzz target and
// the test that replays the seeds and their mutations: the bytes go in as a
// file, whatever comes back is checked against what the reader promises and
// freed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct IgesInputOutcome {
    int code = 0;        // what Ks_read_iges answered
    std::string broken;  // the promise the result broke, "" when none
};

// Reads size bytes as an IGES file.  The library must be started.  Kernel
// messages and the reader's log are silenced during the read.
IgesInputOutcome iges_read_bytes(const uint8_t *data, size_t size);
