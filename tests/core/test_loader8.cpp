#include "harness.h"

#include "loader8.h"
#include "modules/image/swfheader.h"

#include <gtest/gtest.h>

#include <cstdlib>

// The program carries the loader movie with its real length, and it is the
// SWF 8 stage the old movies expect to replace.
TEST(Loader8, EmbeddedMovie)
{
    const std::string asset = ReadFileBytes(std::string(std::getenv("KRO_SOURCE_DIR")) + "/src/assets/loader8.swf");
    ASSERT_EQ(kLoader8Size, asset.size());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(kLoader8), kLoader8Size), asset);
    swfHeader_t h{};
    ASSERT_TRUE(SwfHeader::ParseBytes(kLoader8, kLoader8Size, h));
    EXPECT_EQ(h.version, 8);
    EXPECT_EQ(h.width, 550);
    EXPECT_EQ(h.height, 400);
    EXPECT_EQ(h.frameRate, 12);
    EXPECT_EQ(h.frameCount, 3);
    EXPECT_EQ((int)h.red + h.green + h.blue, 3 * 255);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(kLoader8), 3), "CWS");
}
