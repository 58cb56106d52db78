// The BLAS library's working memory, taken while there is room for it.
#pragma once

namespace vx::tools {

// OpenBLAS takes a working buffer of its own (about 128 MB of address space) at its first
// operation on the calling thread and keeps it for later ones; when the buffer cannot be had it
// retries forever, and under a memory limit (`ulimit -v`, a batch system's limit) the program
// hangs without a word. Called before the program reads its data: the buffer is taken now, so
// that a limit the data then outgrows ends the run with "out of memory"; and when the buffer
// itself does not fit, the run stops here with a message instead of hanging.
void hold_blas_buffer();

}  // namespace vx::tools
