/*
 * Maps private zero-filled pages straight from the kernel and unmaps them by address and size.
 */
#include <sys/mman.h>

#include <new>

#include "platform/memory.h"

namespace tamrivo::platform {

void* map_pages(std::size_t size) {
  void* pages = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  // mmap signals failure with MAP_FAILED, not null.
  if (pages == MAP_FAILED) throw std::bad_alloc();
  return pages;
}

void unmap_pages(void* pages, std::size_t size) noexcept { munmap(pages, size); }

}  // namespace tamrivo::platform
