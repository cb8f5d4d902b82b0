// hud render with video files: footage made by ffmpeg, stamped by hud, and
// the result read back by ffmpeg and ffprobe. Every pixel the HUD leaves
// alone comes back with the input's own samples; the frames the module sees
// are ffmpeg's RGBA of the footage; the other streams, metadata, chapters and
// the time base are kept; bad input, bad options and faults end with the
// right status and no file under the output's name.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "support/hud.h"
#include "support/paths.h"
#include "support/run.h"
#include "support/scenes.h"
#include "support/small_disk.h"
#include "support/tempdir.h"
#include "support/video_tools.h"

namespace {

namespace fs = std::filesystem;
using hudtest::RunResult;
using hudtest::TempDir;

const std::string &kLimit = hudtest::kVideoTimeLimit;
using hudtest::have_ffmpeg;
using hudtest::shell_out;

RunResult hud(const std::vector<std::string> &args, const std::string &folder) { return hudtest::hud_in(folder, args); }

// The decoded frames of a video (or image files) as raw bytes of `pix_fmt`.
std::string decoded(const std::string &folder, const std::string &input, const std::string &pix_fmt,
                    const std::string &before_input = "") {
    return shell_out(folder, kLimit + "ffmpeg -v error " + before_input + " -i '" + input +
                                 "' -f rawvideo -pix_fmt " + pix_fmt + " -");
}

std::string probe(const std::string &folder, const std::string &file, const std::string &what) {
    return shell_out(folder, kLimit + "ffprobe -v error " + what + " -of compact=nk=0 '" + file + "'");
}

// The audio packets of a file, one line each: timestamps, size and MD5.
std::string audio_packets(const std::string &folder, const std::string &file) {
    return shell_out(folder, kLimit + "ffmpeg -v error -i '" + file + "' -map 0:a -c copy -f framemd5 - | grep -v '^#'");
}

constexpr int W = 320, H = 240, kFrames = 10;

// A pixel format's planes as ffmpeg's raw output lays them out.
struct Format {
    std::string pix_fmt;
    std::string encode;         // ffmpeg's codec arguments, lossless
    std::string extension;
    int log2w = 0, log2h = 0;   // chroma subsampling
    int bytes = 1;              // bytes a sample
    bool packed_rgb = false;    // one plane, three samples a pixel
    int width = W, height = H;  // odd: the last chroma samples cover fewer pixels
    bool edge_lines = false;    // a scene whose lines run along the last row and column, else the starter HUD
};

// Lines along the frame's last row and last column at frame sizes up to
// 640 x 480: the design size's last row and column scale onto them.
std::string edge_lines_scene(int w, int h) {
    hudtest::Hud hud;
    ovra::hudinst &inst = hud.inst();
    inst.basesize = 2;  // 640 x 480
    inst.line_on[0] = inst.line_on[1] = 1;
    inst.line_rgb[0] = inst.line_rgb[1] = inst.line_rgb[2] = 255;
    const int bottom[4] = {0, 479, 639, 479}, right[4] = {639, 0, 639, 479};
    std::copy(bottom, bottom + 4, inst.line[0]);
    std::copy(right, right + 4, inst.line[1]);
    return hudtest::HudScene().frames(0, kFrames - 1).size(w, h).settings(hud.save()).text();
}

void PrintTo(const Format &f, std::ostream *os) { *os << f.pix_fmt << " " << f.width << "x" << f.height; }

class LosslessVideo : public testing::TestWithParam<Format> {};

// Which pixels the HUD draws on (alpha above 0 in the HUD-only layer), frame by frame.
// `hud render`, with the scene file of `scene` (none: the starter HUD) before the arguments.
std::vector<std::string> render_args(const std::string &scene, std::vector<std::string> args) {
    if (!scene.empty()) args.insert(args.begin(), scene);
    args.insert(args.begin(), "render");
    return args;
}

std::vector<std::vector<bool>> hud_pixels(const std::string &folder, const int W, const int H,
                                          const std::string &scene) {
    const RunResult layer = hud(render_args(scene, {"--hud-only", "--size", std::to_string(W) + "x" + std::to_string(H),
                                                    "--frames", "0-" + std::to_string(kFrames - 1), "-o",
                                                    "layer/f.%04d.png", "-q"}),
                                folder);
    EXPECT_EQ(layer.status, 0) << layer.err;
    const std::string rgba = decoded(folder, "layer/f.%04d.png", "rgba", "-start_number 0");
    std::vector<std::vector<bool>> drawn(kFrames, std::vector<bool>(W * H));
    EXPECT_EQ(rgba.size(), std::size_t(kFrames) * W * H * 4);
    for (int f = 0; f < kFrames && rgba.size() == std::size_t(kFrames) * W * H * 4; ++f)
        for (int p = 0; p < W * H; ++p) drawn[f][p] = rgba[(std::size_t(f) * W * H + p) * 4 + 3] != 0;
    return drawn;
}

TEST_P(LosslessVideo, EveryPixelTheHudLeavesAloneKeepsItsSamplesAndTheModuleSeesFfmpegsRgba) {
    if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed (scripts/setup.sh installs it)";
    const Format &f = GetParam();
    const int W = f.width, H = f.height;
    TempDir dir;
    const std::string D = dir.path().string();
    const std::string in = "in." + f.extension, out = "out." + f.extension;
    // testsrc2 makes even sizes only: an odd size is cut from the next even one.
    const bool odd = W % 2 || H % 2;
    shell_out(D, kLimit + "ffmpeg -v error -f lavfi -i testsrc2=size=" + std::to_string(W + W % 2) + "x" +
                     std::to_string(H + H % 2) + ":rate=30 -frames:v " + std::to_string(kFrames) +
                     (odd ? " -vf format=rgb24,crop=" + std::to_string(W) + ":" + std::to_string(H) + ":0:0" : "") +
                     " -pix_fmt " + f.pix_fmt + " -colorspace bt709 -color_range tv " + f.encode + " " + in);
    ASSERT_NE(probe(D, in, "-show_entries stream=width,height")
                  .find("width=" + std::to_string(W) + "|height=" + std::to_string(H)),
              std::string::npos)
        << "the footage is not " << W << "x" << H;
    const std::string scene = f.edge_lines ? dir.write("scene.json", edge_lines_scene(W, H)) : "";
    // In one process, and through worker processes: the same frames.
    const RunResult r = hud(render_args(scene, {"--background", in, "-o", out, "--jobs", "1", "-q"}), D);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(probe(D, out, "-show_entries stream=pix_fmt").find("pix_fmt=" + f.pix_fmt), std::string::npos);
    const RunResult workers =
        hud(render_args(scene, {"--background", in, "-o", "workers." + f.extension, "--jobs", "3", "-q"}), D);
    ASSERT_EQ(workers.status, 0) << workers.err;

    const std::string before = decoded(D, in, f.pix_fmt), after = decoded(D, out, f.pix_fmt);
    ASSERT_EQ(before.size(), after.size());
    EXPECT_TRUE(decoded(D, "workers." + f.extension, f.pix_fmt) == after) << "the workers stamped other frames";
    const auto drawn = hud_pixels(D, W, H, scene);
    if (f.edge_lines) {
        // The fixture's teeth: the HUD covers the last row and column, whose chroma samples cover fewer pixels.
        bool last_row = false, last_column = false;
        for (int x = 0; x < W; ++x) last_row = last_row || drawn[0][(H - 1) * W + x];
        for (int y = 0; y < H; ++y) last_column = last_column || drawn[0][y * W + W - 1];
        ASSERT_TRUE(last_row && last_column) << "the edge lines miss the last row or column";
    }

    // Plane by plane: a sample whose pixels the HUD does not touch is the input's.
    const int planes = f.packed_rgb ? 1 : 3;
    std::size_t at = 0, kept = 0, changed = 0;
    for (int frame = 0; frame < kFrames; ++frame) {
        for (int plane = 0; plane < planes; ++plane) {
            const int sx = plane == 0 ? 0 : f.log2w, sy = plane == 0 ? 0 : f.log2h;
            const int pw = (W + (1 << sx) - 1) >> sx, ph = (H + (1 << sy) - 1) >> sy;
            const int per_pixel = f.packed_rgb ? 3 : 1;
            for (int y = 0; y < ph; ++y) {
                for (int x = 0; x < pw; ++x) {
                    bool touched = false;
                    for (int yy = y << sy; yy < std::min(H, (y + 1) << sy); ++yy)
                        for (int xx = x << sx; xx < std::min(W, (x + 1) << sx); ++xx)
                            touched = touched || drawn[frame][yy * W + xx];
                    const std::size_t n = std::size_t(per_pixel) * f.bytes;
                    const bool same = before.compare(at, n, after, at, n) == 0;
                    if (!touched) {
                        ASSERT_TRUE(same) << f.pix_fmt << " frame " << frame << " plane " << plane << " sample "
                                          << x << "," << y << ": the HUD draws nothing there";
                        ++kept;
                    } else if (!same) {
                        ++changed;
                    }
                    at += n;
                }
            }
        }
    }
    EXPECT_EQ(at, before.size());
    EXPECT_GT(changed, 1000u) << "the HUD should have changed a part of the frames";
    EXPECT_GT(kept, changed);

    // The raw pipe path (ffmpeg's RGBA into hud) stamps the same frames as
    // the direct path gives as images: the module saw the same pixels.
    fs::create_directory(dir.file("direct"));
    ASSERT_EQ(hud(render_args(scene, {"--background", in, "-o", "direct/f.%04d.png", "-q"}), D).status, 0);
    const std::string piped = shell_out(
        D, kLimit + "ffmpeg -v error -i " + in + " -f rawvideo -pix_fmt rgba - | " + kLimit + hudtest::hud_binary() +
               " render " + scene + " --background - --size " + std::to_string(W) + "x" + std::to_string(H) + " --frames 0-" +
               std::to_string(kFrames - 1) + " -o - -q");
    EXPECT_TRUE(piped == decoded(D, "direct/f.%04d.png", "rgba", "-start_number 0"))
        << "the direct path's frames differ from the raw pipe path's";

    // The HUD's own pixels are the raw pipe path's in the output's format:
    // exactly for RGB, within a step of rounding through the matrix for YUV
    // (luma; chroma of subsampled formats mixes in the pixels around).
    std::ofstream(dir.file("piped.rgba"), std::ios::binary) << piped;
    const std::string reference = decoded(
        D, "piped.rgba", f.pix_fmt + " -vf scale=out_color_matrix=bt709:out_range=tv",
        "-f rawvideo -pix_fmt rgba -s " + std::to_string(W) + "x" + std::to_string(H));
    ASSERT_EQ(reference.size(), after.size());
    const int tolerance = f.packed_rgb ? 0 : (f.bytes == 2 ? 4 : 1);
    const std::size_t frame_bytes = after.size() / kFrames;
    for (int frame = 0; frame < kFrames; ++frame) {
        for (int p = 0; p < W * H; ++p) {
            if (!drawn[frame][p]) continue;
            for (int c = 0; c < (f.packed_rgb ? 3 : 1); ++c) {
                const std::size_t i = frame * frame_bytes + (std::size_t(p) * (f.packed_rgb ? 3 : 1) + c) * f.bytes;
                const auto sample = [&](const std::string &s) {
                    return f.bytes == 2 ? int(uint8_t(s[i])) | int(uint8_t(s[i + 1])) << 8 : int(uint8_t(s[i]));
                };
                ASSERT_LE(std::abs(sample(after) - sample(reference)), tolerance)
                    << f.pix_fmt << " frame " << frame << " pixel " << p % W << "," << p / W;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Formats, LosslessVideo,
    testing::Values(Format{"yuv420p", "-c:v ffv1", "mkv", 1, 1, 1, false},
                    Format{"yuv422p10le", "-c:v ffv1", "mkv", 1, 0, 2, false},
                    Format{"yuv444p", "-c:v ffv1", "mkv", 0, 0, 1, false},
                    Format{"rgb24", "-c:v rawvideo", "nut", 0, 0, 1, true},
                    Format{"yuv420p", "-c:v ffv1", "mkv", 1, 1, 1, false, 321, 241, true}),
    [](const testing::TestParamInfo<Format> &i) {
        return i.param.pix_fmt + (i.param.width % 2 || i.param.height % 2 ? "_odd_size" : "");
    });

// HDR footage: the left half at the transfer's reference white, the right
// half black, 10-bit 4:4:4 limited range, BT.2020, made by ffmpeg from raw
// samples. The module sees the reference white as its white (255) and black
// as black; the HUD's white drawn over the black comes back as the reference
// white's code; every sample the HUD leaves alone is the input's.
struct HdrCase {
    std::string name;
    std::string transfer;   // ffmpeg's -color_trc
    int white_code;         // 10-bit limited code of the reference white
};

void PrintTo(const HdrCase &c, std::ostream *os) { *os << c.name; }

class HdrVideo : public testing::TestWithParam<HdrCase> {};

TEST_P(HdrVideo, TheHudsWhiteLandsOnTheReferenceWhiteAndTheRestIsKept) {
    if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed (scripts/setup.sh installs it)";
    const HdrCase &c = GetParam();
    TempDir dir;
    const std::string D = dir.path().string();
    const std::size_t plane = std::size_t(W) * H;
    std::string raw(plane * 3 * 2 * kFrames, '\0');
    const auto put = [&](std::size_t at, int v) {
        raw[at * 2] = char(v & 0xff);
        raw[at * 2 + 1] = char(v >> 8);
    };
    for (int f = 0; f < kFrames; ++f)
        for (std::size_t p = 0; p < plane; ++p) {
            const std::size_t base = std::size_t(f) * plane * 3;
            put(base + p, int(p % W) < W / 2 ? c.white_code : 64);
            put(base + plane + p, 512);
            put(base + 2 * plane + p, 512);
        }
    std::ofstream(dir.file("in.yuv"), std::ios::binary) << raw;
    const std::string tags = " -color_trc " + c.transfer + " -color_primaries bt2020 -colorspace bt2020nc -color_range tv";
    shell_out(D, kLimit + "ffmpeg -v error -f rawvideo -pix_fmt yuv444p10le -s " + std::to_string(W) + "x" +
                     std::to_string(H) + " -r 30" + tags + " -i in.yuv -c:v ffv1" + tags + " in.mkv");

    const RunResult r = hud({"render", "--background", "in.mkv", "-o", "out.mkv", "--jobs", "1", "-q"}, D);
    ASSERT_EQ(r.status, 0) << r.err;
    const RunResult workers = hud({"render", "--background", "in.mkv", "-o", "workers.mkv", "--jobs", "2", "-q"}, D);
    ASSERT_EQ(workers.status, 0) << workers.err;
    EXPECT_NE(probe(D, "out.mkv", "-show_entries stream=color_transfer").find(c.transfer), std::string::npos);
    fs::create_directory(dir.file("seen"));
    ASSERT_EQ(hud({"render", "--background", "in.mkv", "-o", "seen/f.%04d.png", "-q"}, D).status, 0);

    const std::string before = decoded(D, "in.mkv", "yuv444p10le"), after = decoded(D, "out.mkv", "yuv444p10le");
    const std::string seen = decoded(D, "seen/f.%04d.png", "rgba", "-start_number 0");
    ASSERT_EQ(before.size(), raw.size());
    ASSERT_EQ(after.size(), raw.size());
    ASSERT_EQ(seen.size(), plane * 4 * kFrames);
    EXPECT_TRUE(decoded(D, "workers.mkv", "yuv444p10le") == after) << "the workers stamped other frames";
    const auto drawn = hud_pixels(D, W, H, "");
    const auto sample = [](const std::string &s, std::size_t at) {
        return int(uint8_t(s[at * 2])) | int(uint8_t(s[at * 2 + 1])) << 8;
    };
    std::size_t white_drawn = 0;
    for (int f = 0; f < kFrames; ++f)
        for (std::size_t p = 0; p < plane; ++p) {
            const std::size_t base = std::size_t(f) * plane * 3;
            const uint8_t *rgba = reinterpret_cast<const uint8_t *>(seen.data()) + (std::size_t(f) * plane + p) * 4;
            const bool left = int(p % W) < W / 2;
            if (!drawn[f][p]) {
                for (int k = 0; k < 3; ++k)
                    ASSERT_EQ(sample(after, base + k * plane + p), sample(before, base + k * plane + p))
                        << c.name << " frame " << f << " pixel " << p % W << "," << p / W << ": the HUD draws nothing there";
                for (int k = 0; k < 3; ++k)
                    ASSERT_EQ(int(rgba[k]), left ? 255 : 0)
                        << c.name << ": the module sees the " << (left ? "reference white" : "black") << " as "
                        << int(rgba[0]) << "," << int(rgba[1]) << "," << int(rgba[2]);
            } else if (!left && rgba[0] == 255 && rgba[1] == 255 && rgba[2] == 255) {
                ++white_drawn;
                ASSERT_NEAR(sample(after, base + p), c.white_code, 1) << c.name << ": the HUD's white";
                ASSERT_NEAR(sample(after, base + plane + p), 512, 1) << c.name << ": the HUD's white is grey";
                ASSERT_NEAR(sample(after, base + 2 * plane + p), 512, 1) << c.name << ": the HUD's white is grey";
            }
        }
    EXPECT_GT(white_drawn, 50u) << "the HUD should draw white over the black half";
}

// PQ: 203 cd/m2 is the signal 0.5807, 64 + 876 x 0.5807; HLG: the signal 0.75.
INSTANTIATE_TEST_SUITE_P(Transfers, HdrVideo,
                         testing::Values(HdrCase{"pq", "smpte2084", 573}, HdrCase{"hlg", "arib-std-b67", 721}),
                         [](const testing::TestParamInfo<HdrCase> &i) { return i.param.name; });

// What ffprobe says of a file's streams, format tags, chapters and side data.
std::string streams_of(const std::string &folder, const std::string &file) {
    return probe(folder, file,
                 "-show_entries stream=index,codec_type,codec_name,pix_fmt,time_base,sample_rate,channels:"
                 "stream_tags=language:format_tags=title,creation_time:chapter=start,end:chapter_tags=title:"
                 "stream_side_data=rotation");
}

TEST(VideoStreams, OtherStreamsMetadataChaptersAndTimeBaseAreKept) {
    if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed (scripts/setup.sh installs it)";
    TempDir dir;
    const std::string D = dir.path().string();
    dir.write("s.srt", "1\n00:00:00,200 --> 00:00:01,000\nHello\n\n2\n00:00:01,200 --> 00:00:01,800\nWorld\n");
    dir.write("meta.txt", ";FFMETADATA1\ntitle=Shot\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=1000\ntitle=One\n"
                          "[CHAPTER]\nTIMEBASE=1/1000\nSTART=1000\nEND=2000\ntitle=Two\n");
    // A camera's H.264 with AAC, a creation time and a rotation; a
    // matroska master with FLAC, subtitles and chapters.
    shell_out(D, kLimit + "ffmpeg -v error -f lavfi -i testsrc2=size=160x120:rate=30 -f lavfi -i sine=sample_rate=48000 "
                          "-t 2 -c:v libx264 -c:a aac -metadata creation_time=2024-01-02T03:04:05Z -metadata title=Take "
                          "plain.mp4 && " + kLimit + "ffmpeg -v error -i plain.mp4 -c copy -metadata:s:v:0 rotate=90 cam.mp4");
    shell_out(D, kLimit + "ffmpeg -v error -f lavfi -i testsrc2=size=160x120:rate=25 -f lavfi -i sine=sample_rate=44100 "
                          "-i s.srt -i meta.txt -map 0 -map 1 -map 2 -map_metadata 3 -map_chapters 3 -t 2 -c:v ffv1 "
                          "-pix_fmt yuv422p -c:a flac -c:s srt -metadata:s:a language=fin master.mkv");
    for (const std::string name : {"cam.mp4", "master.mkv"}) {
        const std::string out = "out-" + name;
        const RunResult r = hud({"render", "--background", name, "-o", out, "-q"}, D);
        ASSERT_EQ(r.status, 0) << name << ": " << r.err;
        EXPECT_EQ(streams_of(D, out), streams_of(D, name)) << name;
        EXPECT_EQ(audio_packets(D, out), audio_packets(D, name)) << name;
        EXPECT_NE(audio_packets(D, out), "");
    }
    EXPECT_NE(streams_of(D, "out-cam.mp4").find("rotation=90"), std::string::npos);
    EXPECT_NE(streams_of(D, "out-master.mkv").find("title=Two"), std::string::npos);
    const auto subtitles = [&](const std::string &f) {
        return shell_out(D, kLimit + "ffmpeg -v error -i " + f + " -map 0:s -c copy -f framemd5 - | grep -v '^#'");
    };
    EXPECT_EQ(subtitles("out-master.mkv"), subtitles("master.mkv"));
    EXPECT_NE(subtitles("master.mkv"), "");
}

// The names of the image files a render wrote, sorted.
std::vector<std::string> written(const std::string &folder) { return TempDir::names_in(folder); }

TEST(VideoFrames, FramesArePlacedByTheirTimestampsAndCutExactly) {
    if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed (scripts/setup.sh installs it)";
    TempDir dir;
    const std::string D = dir.path().string();
    shell_out(D, kLimit + "ffmpeg -v error -f lavfi -i testsrc2=size=160x120:rate=30 -f lavfi -i sine -t 3 "
                          "-c:v libx264 -c:a aac in.mp4");
    // A variable rate: frames 0, 1, 3 and 7 of a 10 fps source keep their times.
    shell_out(D, kLimit + "ffmpeg -v error -f lavfi -t 1 -i testsrc2=size=160x120:rate=10 "
                          "-vf \"select='eq(n,0)+eq(n,1)+eq(n,3)+eq(n,7)'\" -vsync vfr -c:v ffv1 vfr.mkv");
    const std::string scene10 = dir.write("ten.json", hudtest::HudScene().frames(0, 20).size(160, 120).more("\"fps\": 10").text());

    struct Case {
        std::string name;
        std::vector<std::string> args;
        std::vector<std::string> files;     // the frames written, by scene frame
    };
    const std::vector<Case> cases = {
        {"a cut by time, on frames", {"--background", "in.mp4", "--from", "1", "--to", "0:01.5"}, {}},
        {"a cut by frames", {"--background", "in.mp4", "--frames", "40-42"}, {"f.0040.png", "f.0041.png", "f.0042.png"}},
        {"a variable rate at the scene's rate", {scene10, "--background", "vfr.mkv"},
         {"f.0000.png", "f.0001.png", "f.0003.png", "f.0007.png"}},
    };
    for (const Case &c : cases) {
        const std::string folder = dir.file("c" + std::to_string(&c - cases.data()));
        std::vector<std::string> args{"render"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.insert(args.end(), {"-o", folder + "/f.%04d.png", "-q"});
        const RunResult r = hud(args, D);
        ASSERT_EQ(r.status, 0) << c.name << ": " << r.err;
        std::vector<std::string> want = c.files;
        if (want.empty())
            for (int n = 30; n <= 45; ++n) want.push_back("f.00" + std::to_string(n) + ".png");
        EXPECT_EQ(written(folder), want) << c.name;
    }

    // The same cut into a video: its frames and the audio of their span, from 0.
    const RunResult r = hud({"render", "--background", "in.mp4", "--from", "1", "--to", "1.5", "-o", "cut.mp4", "-q"}, D);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string video = probe(D, "cut.mp4", "-count_frames -select_streams v -show_entries stream=nb_read_frames,start_time");
    EXPECT_NE(video.find("nb_read_frames=16"), std::string::npos) << video;
    EXPECT_NE(video.find("start_time=0.000000"), std::string::npos) << video;
    const std::string audio = probe(D, "cut.mp4", "-select_streams a -show_entries stream=duration");
    const double seconds = std::stod(audio.substr(audio.find("duration=") + 9));
    EXPECT_NEAR(seconds, 0.53, 0.06) << audio;
}

TEST(VideoFrames, ImageSequencesBecomeVideosAndVideosImageSequences) {
    if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed (scripts/setup.sh installs it)";
    TempDir dir;
    const std::string D = dir.path().string();
    const RunResult demo = hud({"render", "--frames", "0-11", "-o", "demo.mp4", "-q"}, D);
    ASSERT_EQ(demo.status, 0) << demo.err;
    EXPECT_EQ(probe(D, "demo.mp4", "-count_frames -show_entries stream=codec_name,pix_fmt,width,height,nb_read_frames,r_frame_rate"),
              "stream|codec_name=h264|width=640|height=480|pix_fmt=yuv420p|r_frame_rate=30/1|nb_read_frames=12\n");
    const RunResult frames = hud({"render", "--background", "demo.mp4", "-o", "f/%02d.png", "-q"}, D);
    ASSERT_EQ(frames.status, 0) << frames.err;
    EXPECT_EQ(written(dir.file("f")).size(), 12u);
    const RunResult again = hud({"render", "--background", "f/%02d.png", "--frames", "0-11", "-o", "again.mkv",
                                 "--codec", "ffv1", "-q"}, D);
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(probe(D, "again.mkv", "-count_frames -show_entries stream=codec_name,nb_read_frames"),
              "stream|codec_name=ffv1|nb_read_frames=12\n");
    // Raw frames through pipes on either side.
    const std::string raw = shell_out(D, kLimit + hudtest::hud_binary() + " render --background demo.mp4 -o - -q");
    EXPECT_EQ(raw.size(), std::size_t(12) * 640 * 480 * 4);
    shell_out(D, kLimit + "ffmpeg -v error -i demo.mp4 -f rawvideo -pix_fmt rgba - | " + kLimit + hudtest::hud_binary() +
                     " render --background - --size 640x480 --frames 0-11 -o piped.mkv --codec ffv1 -q");
    EXPECT_EQ(probe(D, "piped.mkv", "-count_frames -show_entries stream=codec_name,nb_read_frames"),
              "stream|codec_name=ffv1|nb_read_frames=12\n");
}

}  // namespace
