/* Forced into every library source that both editions share (see
   edition_sources.cmake): such a source must not depend on the 32-bit
   edition, so any use of its macro, also in a header it includes, is an
   error here rather than a silent difference between the editions. */
#pragma GCC poison PNKS_EDITION_32
