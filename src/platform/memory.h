#pragma once

#include <cstddef>

namespace tamrivo::platform {

// Pages taken from the system apart from the heap: none is backed by memory before
// it is first written, and all go back to the system when released, whichever
// thread wrote them. Throws std::bad_alloc when none can be had.
void* map_pages(std::size_t size);
// Gives back what map_pages(size) returned.
void unmap_pages(void* pages, std::size_t size) noexcept;

}  // namespace tamrivo::platform
