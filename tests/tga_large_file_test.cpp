// Files past 2 GiB, which a 32-bit build opens and reads only with 64-bit file offsets: a
// small image followed by a sparse tail to 3 GiB loads, and the platform layer's positioned
// read reaches bytes written past 2^32. scripts/test-i686.sh runs it in an i686 build too.
#include "tests/support/tga_bytes.h"
#include "tga_internal.h"
#include "tga_loader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

constexpr std::int64_t PAST_4_GIB = (std::int64_t{1} << 32) + 5;

TEST(LargeFiles, AFilePast2GiBOpensAndReadsByPosition) {
    const Bytes image = cat({tgaHeader(2, 2, 1, 24), {1, 2, 3, 4, 5, 6}});
    TempFile file(image, "large.tga");
    // The tail is a hole: no disk space, and reads of it give zeros.
    const int fd = ::open(file.path(), O_WRONLY | O_LARGEFILE);
    ASSERT_GE(fd, 0);
    const unsigned char marker[4] = {0xDE, 0xAD, 0xBE, 0xEF};
    const bool written = ::pwrite64(fd, marker, sizeof marker, PAST_4_GIB) == 4;
    ::close(fd);
    if (!written) {
        GTEST_SKIP() << "the file system takes no sparse file past 4 GiB here";
    }

    TgaImage loaded = {};
    int result = 0;
    EXPECT_EQ(captureStdout([&] { result = loadTga(file.path(), &loaded, TGA_NO_UPLOAD); }), "");
    ASSERT_EQ(result, 1);
    EXPECT_EQ(Bytes(loaded.pixels, loaded.pixels + 6), (Bytes{3, 2, 1, 6, 5, 4}));
    freeTgaImage(&loaded);

    tga::PlatformFile opened = {};
    std::int64_t size = 0;
    tga::Failure failure = tga::FILE_NOT_FOUND;
    ASSERT_EQ(tga::openRegularFile(file.path(), &opened, &size, &failure), 1);
    EXPECT_EQ(size, PAST_4_GIB + 4);
    unsigned char back[4] = {};
    EXPECT_EQ(tga::readFileAt(opened, PAST_4_GIB, back, sizeof back), 4);
    tga::closeFile(opened);
    EXPECT_EQ(Bytes(back, back + 4), Bytes(marker, marker + 4));
}

} // namespace
