// The image record's pixel buffer: where it comes from and how it goes back. Every load
// allocates through allocPixelBuffer, so freeTgaImage has one way to release it.
#include "tga_internal.h"

#include <cstdlib>

namespace tga {

unsigned char* allocPixelBuffer(TgaHeader header, bool* zeroed) {
    // Not zeroed here: the reading zeroes exactly what the input does not fill, so a reused
    // heap block is not cleared only to be overwritten, and fresh pages are not touched.
    const std::size_t size = static_cast<std::size_t>(header.imageSize);
    if (size >= 2 * 1024 * 1024) {
        return allocLargeBuffer(size, zeroed);
    }
    *zeroed = false;
    return static_cast<unsigned char*>(std::malloc(size));
}

} // namespace tga

// The pixels come from allocPixelBuffer: malloc's family, whatever their size.
void freeTgaImage(TgaImage* image) {
    if (image != nullptr && image->pixels != nullptr) {
        std::free(image->pixels);
        image->pixels = nullptr;
    }
}
