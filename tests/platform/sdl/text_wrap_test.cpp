// Lines of a label as the desktop backend sets them: at spaces, and a word wider than the label broken where
// it fits, so nothing of it stands outside the label or is lost.
#include <SDL_ttf.h>
#include <gtest/gtest.h>

#include "platform/sdl/TextRenderer.h"

namespace fishtap {
namespace {

TEST(TextWrapTest, AWordWiderThanTheLabelIsBrokenWhereItFitsAndNothingIsLost) {
    ASSERT_TRUE(TTF_WasInit() || TTF_Init() == 0) << TTF_GetError();
    sdl::TextRenderer text(nullptr, "/usr/share/fonts/truetype/noto", "NotoSans-Regular.ttf");
    const std::string latin = "NotoSans-Regular.ttf", persian = "NotoNaskhArabic-Regular.ttf";
    const std::string path = "/tmp/a-folder-with-a-rather-long-name/and-another-level-of-folders/assets:";
    std::string persianWord;
    for (int i = 0; i < 12; ++i) persianWord += "ماهی";
    struct Case {
        const char* what;
        std::string text, font;
        bool rightToLeft;
        std::vector<std::string> lines;  // empty: only checked to fit and to keep every byte
    };
    const Case cases[] = {
        {"words that fit stay whole", "loaded from here", latin, false, {"loaded from here"}},
        {"at spaces",
         "cannot be loaded from the folder",
         latin,
         false,
         {"cannot be loaded", "from the folder"}},
        {"a path after its separators", "from " + path, latin, false, {}},
        {"no separator", std::string(60, 'x'), latin, false, {}},
        {"whole Persian letters", persianWord, persian, true, {}},
    };
    const int width = 200, size = 20;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<std::string> lines = text.Wrap(c.text, c.font, size, c.rightToLeft, width);
        if (!c.lines.empty()) {
            EXPECT_EQ(lines, c.lines);
            continue;
        }
        ASSERT_GT(lines.size(), 1u);
        std::string joined;
        for (size_t i = 0; i < lines.size(); ++i) {
            SCOPED_TRACE(lines[i]);
            EXPECT_LE(text.LineWidth(lines[i], c.font, size, c.rightToLeft), width);
            ASSERT_FALSE(lines[i].empty());
            EXPECT_NE(static_cast<unsigned char>(lines[i][0]) & 0xC0, 0x80) << "a letter split in two";
            joined += (i == 1 && c.text.rfind("from ", 0) == 0 ? " " : "") + lines[i];
        }
        EXPECT_EQ(joined, c.text);
    }
    // The path's pieces end at its separators.
    const auto pathLines = text.Wrap(path, latin, size, false, width);
    for (size_t i = 0; i + 1 < pathLines.size(); ++i)
        EXPECT_NE(std::string("/-").find(pathLines[i].back()), std::string::npos) << pathLines[i];
}

}  // namespace
}  // namespace fishtap
