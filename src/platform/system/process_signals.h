#pragma once
// Signal dispositions every program of the system sets first thing in main.

namespace kavor {

// A write past the file-size limit (RLIMIT_FSIZE) then fails with EFBIG, as a full disk
// fails, instead of ending the process with SIGXFSZ before it could save anything.
void ignoreFileSizeSignal();

}  // namespace kavor
