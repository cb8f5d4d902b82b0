// Backgrounds and image files: the sky's pixels, colour backgrounds, image
// sequences with straight alpha, and the errors of missing or mis-sized frames.
#include <gtest/gtest.h>

#include <OpenImageIO/imageio.h>

#include <cmath>
#include <utility>

#include "standin/frames/image_io.h"
#include "standin/frames/pattern.h"
#include "standin/scene/background.h"
#include "support/tempdir.h"

namespace {

using standin::Frame;

// 'S' for a sky pixel, 'G' for ground, row by row.
std::string sky_map(const Frame &f) {
    // Only red and blue are compared, so green and alpha errors pass unseen here, and a pixel
    // whose red equals its blue counts as ground. The newline after each row lets the expected
    // text be laid out like the picture and makes a wrong width or height fail too.
    std::string s;
    for (int y = 0; y < f.height(); ++y) {
        for (int x = 0; x < f.width(); ++x)
            s += f.pixel(x, y)[2] > f.pixel(x, y)[0] ? 'S' : 'G';   // sky is blue, ground brown
        s += '\n';
    }
    return s;
}

TEST(Sky, SplitsThroughTheCentreTurnedClockwiseByTheBank) {
    EXPECT_EQ(sky_map(standin::sky_frame(8, 4, 0)),
              "SSSSSSSS\n"
              "SSSSSSSS\n"
              "GGGGGGGG\n"
              "GGGGGGGG\n");
    EXPECT_EQ(sky_map(standin::sky_frame(8, 4, 90)),      // the sky turned to the right
              "GGGGSSSS\n"
              "GGGGSSSS\n"
              "GGGGSSSS\n"
              "GGGGSSSS\n");
    EXPECT_EQ(sky_map(standin::sky_frame(8, 4, -90)),
              "SSSSGGGG\n"
              "SSSSGGGG\n"
              "SSSSGGGG\n"
              "SSSSGGGG\n");
    // Pixel centres decide the side. In row 1 the centre lies 1.5 above the middle: at x = 0 the
    // signed distance is -3.5 * 0.5 + 1.5 * 0.866 = -0.45, ground; at x = 1 it is -2.5 * 0.5 + 1.3
    // = 0.05, sky.
    EXPECT_EQ(sky_map(standin::sky_frame(8, 6, 30)),      // right wing up: the line falls to the right
              "SSSSSSSS\n"
              "GSSSSSSS\n"
              "GGGSSSSS\n"
              "GGGGGSSS\n"
              "GGGGGGGS\n"
              "GGGGGGGG\n");
    EXPECT_EQ(sky_map(standin::sky_frame(6, 2, 180)),
              "GGGGGG\n"
              "SSSSSS\n");
}

TEST(Sky, ColoursFadeFromTheHorizonAndAreOpaque) {
    const Frame f = standin::sky_frame(8, 4, 0);
    // Top-left: distance 1.5 of a reach of sqrt(80) / 2.
    const double u = 1.5 / (0.5 * std::sqrt(80.0));
    const uint8_t *p = f.pixel(0, 0);
    // The cast cuts off the fraction instead of rounding: u is 0.335, the red comes to 126.4 and
    // is stored as 126. The literal on the next line pins the result apart from the formula.
    EXPECT_EQ(p[0], static_cast<uint8_t>(170 + (40 - 170) * u));   // 126
    EXPECT_EQ(p[0], 126);
    EXPECT_EQ(p[1], 163);
    EXPECT_EQ(p[2], 213);
    EXPECT_EQ(p[3], 255);
    // Just below the horizon: distance 0.5.
    const uint8_t *q = f.pixel(3, 2);
    EXPECT_EQ(q[0], 117);
    EXPECT_EQ(q[1], 93);
    EXPECT_EQ(q[2], 61);
    EXPECT_EQ(q[3], 255);
    // Rows of the same distance match; the sky is lighter at the horizon.
    EXPECT_EQ(f.pixel(0, 0)[0], f.pixel(7, 0)[0]);
    EXPECT_GT(f.pixel(0, 1)[0], f.pixel(0, 0)[0]);
}

// The sky by its definition, pixel by pixel, as plainly as it is said.
Frame plain_sky(int width, int height, double bank_degrees) {
    // A slow reference for the tests below. They compare whole frames for equality, so a change to
    // the formula, the truncation or the side chosen at zero distance has to be made here and in
    // the drawing code together.
    Frame f(width, height);
    const double b = bank_degrees * 3.14159265358979323846 / 180.0;
    const double s = std::sin(b), c = std::cos(b);
    const double cx = width / 2.0, cy = height / 2.0;
    // Half the diagonal, the distance from the centre to a corner. No pixel centre lies farther
    // from the horizon than that, whatever the bank, so the fade never runs past the far colour.
    const double reach = 0.5 * std::sqrt(static_cast<double>(width) * width + static_cast<double>(height) * height);
    using standin::SkyColours;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const double px = x + 0.5 - cx, py = y + 0.5 - cy;
            // Signed distance from the horizon line, positive on the sky side. Since y grows
            // downwards, the cosine term is subtracted: at bank 0 this is -py, positive in the
            // upper half; at bank 90 it is px, positive on the right.
            const double d = px * s - py * c;
            const double u = std::fmin(1.0, std::fabs(d) / reach);
            // A distance of exactly 0 goes to the ground, as for the single pixel of a 1x1 frame,
            // whose centre is the frame's centre.
            const uint8_t *near = d > 0 ? SkyColours::sky_horizon : SkyColours::ground_horizon;
            const uint8_t *far = d > 0 ? SkyColours::sky_far : SkyColours::ground_far;
            for (int k = 0; k < 3; ++k) f.pixel(x, y)[k] = static_cast<uint8_t>(near[k] + (far[k] - near[k]) * u);
            f.pixel(x, y)[3] = 255;
        }
    return f;
}

TEST(Sky, EveryByteAsTheDefinitionGivesIt) {
    // Odd sizes put a pixel centre on the middle of the frame, and the long thin ones stretch the
    // fade along one axis. The banks include both signs, a half turn and more than three full
    // turns.
    for (const auto &[w, h] : {std::pair{1, 1}, {2, 1}, {7, 5}, {64, 48}, {321, 17}, {33, 200}})
        for (const double bank : {0.0, 0.5, -13.25, 30.0, 45.0, 90.0, -90.0, 179.9, 180.0, 1234.5}) {
            SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + " bank " + std::to_string(bank));
            EXPECT_EQ(standin::sky_frame(w, h, bank), plain_sky(w, h, bank));
        }
    // Drawn into a frame that held something else, of another size or its own.
    Frame f(5, 5);
    // Stale bytes, alpha 4 among them, would show up in the comparison if the fill left any pixel
    // unwritten. The calls then cover a change of size, the same size again and an empty width.
    f.fill(1, 2, 3, 4);
    standin::fill_sky(f, 9, 4, 20);
    EXPECT_EQ(f, plain_sky(9, 4, 20));
    standin::fill_sky(f, 9, 4, -70);
    EXPECT_EQ(f, plain_sky(9, 4, -70));
    standin::fill_sky(f, 0, 3, 10);
    EXPECT_EQ(f.width(), 0);
}

TEST(Sky, SceneSkyFollowsTheFirstCamerasBank) {
    // Both rotations are about the bank axis alone, so parent and child simply add up: 0 + 30 = 30
    // at the first key and 60 + 30 = 90 at the second.
    const standin::Scene s = standin::Scene::parse(R"({"size": [8, 4], "background": {"sky": {}},
        "items": [{"name": "Jet", "type": "object", "rotation": [[0, [0, 0, 0]], [1, [0, 0, 60]]]},
                  {"name": "Cam", "type": "camera", "parent": "Jet", "rotation": [0, 0, 30]}]})", "s.json");
    standin::BackgroundSource bg(s);
    EXPECT_EQ(bg.frame(0), standin::sky_frame(8, 4, 30));
    EXPECT_EQ(bg.frame(1), standin::sky_frame(8, 4, 90));
    // Into one frame again and again, as a render does.
    Frame f;
    bg.frame(1, f);
    EXPECT_EQ(f, standin::sky_frame(8, 4, 90));
    // Going back to an earlier frame shows that the result depends on the frame asked for, not on
    // what the reused frame held before.
    bg.frame(0, f);
    EXPECT_EQ(f, standin::sky_frame(8, 4, 30));
}

TEST(Background, ColourFillsTheScenesSize) {
    const standin::Scene s = standin::Scene::parse(R"({"size": [3, 2], "background": {"color": [1, 2, 3, 4]}})", "c.json");
    standin::BackgroundSource bg(s);
    Frame expected(3, 2);
    expected.fill(1, 2, 3, 4);
    EXPECT_EQ(bg.frame(7), expected);
    EXPECT_EQ(bg.size(0), std::make_pair(3, 2));
}

Frame sample(int w, int h, uint8_t seed) {
    Frame f(w, h);
    // The cast wraps at 256: seed 1 gives 1, 38, 75 and so on, with byte 7 at 260 - 256 = 4. Alpha
    // varies along with the colours, and frames of different seeds differ in every byte, so a
    // mixed-up plate cannot pass as another.
    for (std::size_t i = 0; i < f.bytes().size(); ++i) f.bytes()[i] = static_cast<uint8_t>(seed + i * 37);
    return f;
}

TEST(ImageIo, FilesKeepStraightAlphaExactly) {
    hudtest::TempDir dir;
    Frame f = sample(5, 3, 1);
    // Colours above their alpha betray a trip through premultiplied bytes: 200 at alpha 10 would
    // become 8 and come back as 204.
    f.pixel(0, 0)[0] = 200; f.pixel(0, 0)[1] = 100; f.pixel(0, 0)[2] = 50; f.pixel(0, 0)[3] = 10;
    f.pixel(1, 0)[0] = 255; f.pixel(1, 0)[3] = 0;     // colour under zero alpha survives
    int files = 0;
    for (const char *ext : {".png", ".tif", ".exr"}) {
        const std::string path = dir.file(std::string("a") + ext);
        standin::write_image(path, f);
        EXPECT_EQ(standin::read_image(path), f) << ext;
        ++files;
        // Nothing but the files themselves is left in the folder.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), files);
    }
}

TEST(ImageIo, ImagesWithoutAlphaReadOpaque) {
    hudtest::TempDir dir;
    const std::string path = dir.file("rgb.png");
    const uint8_t rgb[6] = {9, 8, 7, 6, 5, 4};
    // Written through OpenImageIO directly, because the file must have three channels while a
    // Frame carries four.
    auto out = OIIO::ImageOutput::create(path);
    ASSERT_TRUE(out);
    ASSERT_TRUE(out->open(path, OIIO::ImageSpec(2, 1, 3, OIIO::TypeDesc::UINT8)));
    ASSERT_TRUE(out->write_image(OIIO::TypeDesc::UINT8, rgb));
    // The file has to be finished before it is read back below.
    out->close();
    EXPECT_EQ(standin::read_image(path), Frame(2, 1, {9, 8, 7, 255, 6, 5, 4, 255}));

    // A format without alpha (JPEG) is written as RGB and reads back opaque.
    const std::string jpg = dir.file("x.jpg");
    Frame grey(4, 4);
    // The alpha of 7 has nowhere to go in the file, so 255 must come back. The colours are not
    // compared, as JPEG is lossy.
    grey.fill(128, 128, 128, 7);
    standin::write_image(jpg, grey);
    EXPECT_EQ(standin::read_image(jpg).pixel(2, 2)[3], 255);
}

TEST(ImageIo, ErrorsNameTheFile) {
    hudtest::TempDir dir;
    const std::string missing = dir.file("none.png");
    try {
        standin::read_image(missing);
        // Fails the test if the call returns normally; without it a missing exception would pass
        // unnoticed.
        FAIL();
    } catch (const standin::ImageError &e) {
        EXPECT_NE(std::string(e.what()).find("image " + missing + ": cannot read it"), std::string::npos) << e.what();
    }
    const std::string odd = dir.file("out.nosuchformat");
    EXPECT_THROW(standin::write_image(odd, Frame(1, 1)), standin::ImageError);
    const std::string nodir = dir.file("no/such/folder/a.png");
    try {
        standin::write_image(nodir, Frame(1, 1));
        FAIL();
    } catch (const standin::ImageError &e) {
        EXPECT_NE(std::string(e.what()).find("image " + nodir), std::string::npos) << e.what();
    }
}

TEST(Background, ImageSequenceByFrameWithSizeChecks) {
    hudtest::TempDir dir;
    std::filesystem::create_directories(dir.file("plates"));
    standin::write_image(dir.file("plates/p.0001.png"), sample(4, 2, 1));
    standin::write_image(dir.file("plates/p.0002.png"), sample(4, 2, 2));
    // One pixel narrower than the other two on purpose, for the size check on frame 3.
    standin::write_image(dir.file("plates/p.0003.png"), sample(3, 2, 3));
    // The pattern is relative to the folder of the scene file, not to the working directory.
    const std::string scene_path = dir.write("shot.json", R"({"background": {"images": "plates/p.%04d.png"}})");
    const standin::Scene s = standin::Scene::load(scene_path);
    standin::BackgroundSource bg(s);
    // The scene gives no size, so it comes from the images, and the 4x2 found here is what frame 3
    // is measured against below.
    EXPECT_EQ(bg.size(1), std::make_pair(4, 2));
    EXPECT_EQ(bg.frame(2), sample(4, 2, 2));
    EXPECT_EQ(bg.frame(1), sample(4, 2, 1));
    try {
        bg.frame(3);
        FAIL();
    } catch (const standin::ImageError &e) {
        const std::string what = e.what();
        EXPECT_NE(what.find("p.0003.png: frame 3 is 3x2 but the background is 4x2"), std::string::npos) << what;
    }
    try {
        bg.frame(4);
        FAIL();
    } catch (const standin::ImageError &e) {
        EXPECT_NE(std::string(e.what()).find("p.0004.png: cannot read it"), std::string::npos) << e.what();
    }
    // The scene's size, when given, is what every image must have.
    const standin::Scene sized = standin::Scene::parse(
        R"({"size": [3, 2], "background": {"images": "plates/p.0001.png"}})", dir.file("s.json"));
    standin::BackgroundSource one(sized);
    // The name has no frame field, so frame 9 uses the same still; that image is 4x2 and the scene
    // asks for 3x2.
    EXPECT_THROW(one.frame(9), standin::ImageError);
}

TEST(Pattern, FrameFields) {
    EXPECT_EQ(standin::FramePattern("f.%04d.png").name(7), "f.0007.png");
    // The width of 4 counts the minus sign, as in printf, leaving three digits.
    EXPECT_EQ(standin::FramePattern("f.%04d.png").name(-7), "f.-007.png");
    EXPECT_EQ(standin::FramePattern("f.%d.png").name(123), "f.123.png");
    EXPECT_EQ(standin::FramePattern("f.%3d.png").name(5), "f.  5.png");
    EXPECT_EQ(standin::FramePattern("100%%/f.%02d.png").name(5), "100%/f.05.png");
    EXPECT_EQ(standin::FramePattern("still.png").name(5), "still.png");
    EXPECT_FALSE(standin::FramePattern("still.png").has_field());
    // At most one frame field is accepted, and it must be a whole-number one; a lone percent sign
    // at the end is refused as well. The constructor throws, before any name is asked for.
    EXPECT_THROW(standin::FramePattern("f.%04d.%d.png"), standin::PatternError);
    EXPECT_THROW(standin::FramePattern("f.%s.png"), standin::PatternError);
    EXPECT_THROW(standin::FramePattern("f.%"), standin::PatternError);
}

}  // namespace
