/*
 * Exercises Image operations on small synthetic pictures: adding alpha, transparent borders,
 * square thumbnails with frames and rounded corners, orientation-aware resizing, content-mode
 * resizing and cropping. Each picture is built from a pixel function with imageWithPixels, and
 * results are read back with pixelAt and compared channel by channel within 0.02, because scaling
 * blends neighbouring colours. All tests run under the UiTest fixture.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "../platform/ui/UiTestSupport.h"
#include "platform/ui/Image.h"

using namespace quiven;
using quiven::test::UiTest;

namespace {

const Color kRed{1, 0, 0, 1}, kGreen{0, 1, 0, 1}, kBlue{0, 0, 1, 1}, kWhite{1, 1, 1, 1};

// Each channel may differ by less than 0.02, so blended edges and rounding still match.
bool near(Color a, Color b) {
    auto close = [](double x, double y) { return std::abs(x - y) < 0.02; };
    return close(a.red, b.red) && close(a.green, b.green) && close(a.blue, b.blue) && close(a.alpha, b.alpha);
}

// Spells out a colour's four channels for failure messages.
std::string describe(Color c) {
    return "(" + std::to_string(c.red) + ", " + std::to_string(c.green) + ", " + std::to_string(c.blue) + ", " +
           std::to_string(c.alpha) + ")";
}

// Three vertical bands of 100 pixels: red, green, blue.
std::shared_ptr<Image> bands(bool alpha) {
    // The flag decides whether the image carries an alpha channel; the pixel colours are the same
    // either way.
    return Image::imageWithPixels(300, 100, [](int x, int) { return x < 100 ? kRed : x < 200 ? kGreen : kBlue; }, alpha);
}

class ImageUtilitiesTest : public UiTest {};

}  // namespace

TEST_F(ImageUtilitiesTest, AlphaIsAddedOnlyWhenMissing) {
    auto opaque = bands(false);
    ASSERT_TRUE(opaque);
    EXPECT_FALSE(opaque->hasAlpha());
    auto withAlpha = opaque->imageWithAlpha();
    // An opaque source yields a new image with alpha, while one that already has alpha is returned
    // as the same object.
    EXPECT_NE(withAlpha.get(), opaque.get());
    EXPECT_TRUE(withAlpha->hasAlpha());
    EXPECT_TRUE(near(withAlpha->pixelAt(150, 50), kGreen));
    EXPECT_FALSE(opaque->hasAlpha()) << "the source is never changed";

    auto translucent = bands(true);
    EXPECT_EQ(translucent->imageWithAlpha().get(), translucent.get());
    // Borders and rounded corners work on an image that gained alpha.
    auto bordered = opaque->transparentBorderImage(4);
    EXPECT_EQ(bordered->pixelWidth(), 308);
    EXPECT_EQ(bordered->pixelHeight(), 108);
    EXPECT_TRUE(near(bordered->pixelAt(1, 50), Color::clear()));
    // Column 4 is the first source column (red); (303, 103) is the last source pixel at 4 + 299,
    // and (304, 104) lies in the border.
    EXPECT_TRUE(near(bordered->pixelAt(4, 50), kRed));
    EXPECT_TRUE(near(bordered->pixelAt(303, 103), kBlue));
    EXPECT_TRUE(near(bordered->pixelAt(304, 104), Color::clear()));
}

TEST_F(ImageUtilitiesTest, ThumbnailFillsTheSquareFromTheMiddle) {
    // 300 x 100 at edge 50: scaled by 0.5 to 150 x 50, cropped at x = 50, which is the green band.
    auto thumb = bands(false)->thumbnailImage(50, 0, 0, Image::High);
    ASSERT_TRUE(thumb);
    EXPECT_EQ(thumb->size(), (Size{50, 50}));
    for (int x : {2, 25, 47})
        for (int y : {0, 25, 49}) EXPECT_TRUE(near(thumb->pixelAt(x, y), kGreen)) << x << "," << y << describe(thumb->pixelAt(x, y));

    // A frame of 5 adds 5 on each side of the 50-pixel edge, giving 60 x 60, with x = 2 inside the
    // clear frame.
    auto framed = bands(false)->thumbnailImage(50, 5, 0, Image::High);
    EXPECT_EQ(framed->size(), (Size{60, 60}));
    EXPECT_TRUE(near(framed->pixelAt(2, 30), Color::clear()));
    EXPECT_TRUE(near(framed->pixelAt(30, 30), kGreen));

    // A corner radius clips the corners; radius 0 keeps them square.
    auto rounded = bands(false)->thumbnailImage(50, 0, 10, Image::High);
    // (The outer columns blend with the neighbouring bands when scaled, so points 2 pixels in are read.)
    EXPECT_LT(rounded->pixelAt(1, 1).alpha, 0.05);
    EXPECT_LT(rounded->pixelAt(48, 48).alpha, 0.05);
    EXPECT_TRUE(near(rounded->pixelAt(25, 0), kGreen));
    EXPECT_TRUE(near(rounded->pixelAt(2, 25), kGreen));
    // The thumbnail drawn with radius 0 is still opaque green 2 pixels from its corner, where the
    // rounded one is clear.
    EXPECT_TRUE(near(thumb->pixelAt(2, 2), kGreen));
}

TEST_F(ImageUtilitiesTest, ResizingDrawsEveryOrientationUpright) {
    // Stored 50 x 100 in quadrants: red top left, green top right, blue bottom left, white bottom right.
    auto raw = Image::imageWithPixels(50, 100, [](int x, int y) {
        return y < 50 ? (x < 25 ? kRed : kGreen) : (x < 25 ? kBlue : kWhite);
    }, false);
    struct Case {
        Image::Orientation orientation;
        Size shown;
        Color topLeft, topRight, bottomLeft, bottomRight;
    };
    // Left and Right orientations swap the shown size to 100 x 50; each row lists the quadrant
    // colours as seen after the orientation is applied.
    const Case cases[] = {
        {Image::Up, {50, 100}, kRed, kGreen, kBlue, kWhite},
        {Image::Down, {50, 100}, kWhite, kBlue, kGreen, kRed},
        {Image::Left, {100, 50}, kGreen, kWhite, kRed, kBlue},
        {Image::Right, {100, 50}, kBlue, kRed, kWhite, kGreen},
        {Image::UpMirrored, {50, 100}, kGreen, kRed, kWhite, kBlue},
        {Image::DownMirrored, {50, 100}, kBlue, kWhite, kRed, kGreen},
        {Image::LeftMirrored, {100, 50}, kWhite, kGreen, kBlue, kRed},
        {Image::RightMirrored, {100, 50}, kRed, kBlue, kGreen, kWhite},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "orientation " << c.orientation);
        auto oriented = raw->imageWithOrientation(c.orientation);
        EXPECT_EQ(oriented->size(), c.shown);
        // Drawn at twice the size, then read at each quadrant's centre.
        auto r = oriented->resizedImage({c.shown.width * 2, c.shown.height * 2}, Image::Default);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->pixelWidth(), c.shown.width * 2);
        // The resized image reports Up, so the rotation is drawn into its pixels rather than kept
        // as a flag.
        EXPECT_EQ(r->imageOrientation(), Image::Up);
        int w = r->pixelWidth(), h = r->pixelHeight();
        // Quarter points are quadrant centres: for Left at 200 x 100, (50, 25) falls in the
        // top-left quadrant.
        EXPECT_TRUE(near(r->pixelAt(w / 4, h / 4), c.topLeft)) << describe(r->pixelAt(w / 4, h / 4));
        EXPECT_TRUE(near(r->pixelAt(3 * w / 4, h / 4), c.topRight));
        EXPECT_TRUE(near(r->pixelAt(w / 4, 3 * h / 4), c.bottomLeft));
        EXPECT_TRUE(near(r->pixelAt(3 * w / 4, 3 * h / 4), c.bottomRight));
    }
}

TEST_F(ImageUtilitiesTest, ContentModesCropAndErrors) {
    auto image = bands(true);
    // AspectFit scales 300 x 100 by the smaller ratio, min(60/300, 60/100) = 0.2, giving 60 x 20;
    // AspectFill uses the larger ratio, 0.6, giving 180 x 60.
    EXPECT_EQ(image->resizedImageWithContentMode(Image::AspectFit, {60, 60}, Image::Default)->size(), (Size{60, 20}));
    EXPECT_EQ(image->resizedImageWithContentMode(Image::AspectFill, {60, 60}, Image::Default)->size(), (Size{180, 60}));
    // Fractional sizes round up to whole pixels.
    EXPECT_EQ(image->resizedImage({10.2, 3.5}, Image::Default)->size(), (Size{11, 4}));
    try {
        // Content mode 0 is rejected with std::invalid_argument carrying this exact message.
        image->resizedImageWithContentMode(0, {60, 60}, Image::Default);
        ADD_FAILURE() << "no exception";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "Unsupported content mode: 0");
    }

    // The crop spans x 90 to 110 across the red and green boundary at 100, so x = 5 maps to 95
    // (red) and x = 15 maps to 105 (green).
    auto crop = image->croppedImage({90, 10, 20, 30});
    ASSERT_TRUE(crop);
    EXPECT_EQ(crop->size(), (Size{20, 30}));
    EXPECT_TRUE(near(crop->pixelAt(5, 5), kRed));
    EXPECT_TRUE(near(crop->pixelAt(15, 5), kGreen));
    // 290 + 50 is clipped to the width of 300 and 90 + 50 to the height of 100, leaving 10 x 10.
    EXPECT_EQ(image->croppedImage({290, 90, 50, 50})->size(), (Size{10, 10}));  // clipped to the image
    // A rectangle entirely outside the image gives no image.
    EXPECT_FALSE(image->croppedImage({400, 0, 10, 10}));
}
