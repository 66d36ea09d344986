// Bytes that show a stray access. They lie just before a page that nobody may touch, with
// guard bytes before them (and, when they are placed at an offset, between them and the
// page): a read or write past the guards faults in any build, also where the code that
// strays is not instrumented (Mesa); under AddressSanitizer any touch of a guard byte stops
// there; a write into the guards shows in intact().
#ifndef TESTS_GUARDED_BUFFER_H
#define TESTS_GUARDED_BUFFER_H

#include <cstddef>
#include <cstdint>
#include <vector>

class GuardedBuffer {
  public:
    // `size` bytes starting `offset` (below 64) bytes past a 64-byte boundary; fewer than 64
    // guard bytes lie between their end and the page.
    GuardedBuffer(std::size_t size, std::size_t offset);
    // A copy of `bytes` whose last byte is the last before the page.
    explicit GuardedBuffer(const std::vector<std::uint8_t>& bytes);
    ~GuardedBuffer();
    GuardedBuffer(const GuardedBuffer&) = delete;
    GuardedBuffer& operator=(const GuardedBuffer&) = delete;

    // Null when the pages could not be had.
    std::uint8_t* data() const { return data_; }
    std::size_t size() const { return size_; }

    // Whether every guard byte still holds what it was given.
    bool intact() const;

  private:
    void place(std::size_t size, std::size_t after);
    void poison(bool on) const;

    std::uint8_t* base_ = nullptr; // the mapping, the page included
    std::size_t mapped_ = 0;
    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t after_ = 0; // guard bytes between the end and the page
};

#endif
