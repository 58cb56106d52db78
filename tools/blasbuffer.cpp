#include "tools/blasbuffer.hpp"

#include <cblas.h>
#include <sys/mman.h>

#include <cstddef>

#include "common/stop.hpp"

namespace vx::tools {

void hold_blas_buffer() {
  // The library's request (its buffer and a page or two of its own), with a little to spare: if
  // this much can be mapped now, the library's own request that follows succeeds.
  constexpr std::size_t kRoom = std::size_t{130} << 20;
  void* room = ::mmap(nullptr, kRoom, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (room == MAP_FAILED)
    fail("out of memory: the BLAS library's working buffer (130 MB of address space) does not fit under this "
         "process's memory limit");
  ::munmap(room, kRoom);
  // The smallest operation that takes the buffer; the library keeps it for the calls that follow.
  const double a = 0.0;
  double c = 0.0;
  cblas_dsyrk(CblasColMajor, CblasLower, CblasNoTrans, 1, 1, 1.0, &a, 1, 0.0, &c, 1);
}

}  // namespace vx::tools
