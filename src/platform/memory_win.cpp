/*
 * Reserves and commits zero-filled pages in one call and releases the whole region at once.
 */
#include <windows.h>

#include <new>

#include "platform/memory.h"

namespace tamrivo::platform {

void* map_pages(std::size_t size) {
  void* pages = VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  if (pages == nullptr) throw std::bad_alloc();
  return pages;
}

// MEM_RELEASE requires size 0; passing the real size would fail.
void unmap_pages(void* pages, std::size_t) noexcept { VirtualFree(pages, 0, MEM_RELEASE); }

}  // namespace tamrivo::platform
