// One-line texts: a sentence too wide for its control keeps its words and
// loses the middle of its longest word, the end only when that is not enough.
#include <gtest/gtest.h>

#include "ui/services/OneLineText.h"

namespace {

// The length matters for the widths below: a 12-character port name plus these 29 makes the 41
// that fits whole.
const std::string kInUse = " is in use by another program"; // 29 code points

// One unit a code point.
int CodePointWidth(const std::string& text)
{
    int width = 0;
    // UTF-8 continuation bytes have the form 10xxxxxx and add nothing, so the three-byte ellipsis
    // counts as 1.
    for (unsigned char c : text)
        width += (c & 0xC0) != 0x80;
    return width;
}

struct FitCase {
    const char* name;
    std::string text;
    int width;
    std::string shown;
};

void PrintTo(const FitCase& c, std::ostream* os)
{
    *os << c.name;
}

class OneLineText : public testing::TestWithParam<FitCase> {};

TEST_P(OneLineText, FitsTheWidth)
{
    const FitCase& c = GetParam();
    const std::string shown = FitOnOneLine(c.text, c.width, CodePointWidth);
    EXPECT_EQ(shown, c.shown);
    EXPECT_LE(CodePointWidth(shown), c.width);
}

// Each width less the 29 of kInUse is what the port name may take. At 36 that is 7: three
// characters, the ellipsis, three. At 49 it is 20: ten, the ellipsis, nine. At 30 only the
// ellipsis is left, and at 10 the sentence itself is cut after nine characters.
INSTANTIATE_TEST_SUITE_P(
    Texts, OneLineText,
    testing::Values(FitCase{"FitsWhole", "/dev/ttyUSB9" + kInUse, 41, "/dev/ttyUSB9" + kInUse},
                    FitCase{"ShortPortName", "/dev/ttyUSB9" + kInUse, 36, "/de\xE2\x80\xA6SB9" + kInUse},
                    FitCase{"ByIdPath", "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0" + kInUse, 49,
                            "/dev/seria\xE2\x80\xA6"
                            "f00-port0" +
                                kInUse},
                    FitCase{"WordDownToTheEllipsis", "/dev/ttyUSB9" + kInUse, 30, "\xE2\x80\xA6" + kInUse},
                    FitCase{"ThenTheEnd", "/dev/ttyUSB9" + kInUse, 10, "/dev/ttyU\xE2\x80\xA6"},
                    FitCase{"CodePointsStayWhole", "\xC3\x84nderung\xE2\x82\xAC\xC3\x84 ok", 9,
                            "\xC3\x84nd\xE2\x80\xA6\xE2\x82\xAC\xC3\x84 ok"},
                    FitCase{"NothingFits", "GPS", 0, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// The ellipsis takes one place of the limit and the head gets the odd one: 6 gives three
// characters in front and two behind. A limit of 0 leaves no room even for the ellipsis.
TEST(ElideMiddle, KeepsBothEnds)
{
    EXPECT_EQ(ElideMiddle("COM3", 4), "COM3");
    EXPECT_EQ(ElideMiddle("/dev/ttyUSB9", 7), "/de\xE2\x80\xA6SB9");
    EXPECT_EQ(ElideMiddle("/dev/ttyUSB9", 6),
              "/de\xE2\x80\xA6"
              "B9");
    EXPECT_EQ(ElideMiddle("/dev/ttyUSB9", 1), "\xE2\x80\xA6");
    EXPECT_EQ(ElideMiddle("/dev/ttyUSB9", 0), "");
}

} // namespace
