// The URIs of a .gltf: escapes decoded as tinygltf decodes them, base64 data
// decoded at every length of padding, and large data URIs taken out of the
// text (and only those).
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "standin/scene/import/gltf_uri.h"

namespace {

TEST(GltfUri, EscapesAreDecodedAsTheReaderOpensThem) {
    // A percent sign without two characters after it stays as it is, while %zz uses up both
    // characters and gives a zero byte. That expected name is built with a count, since a plain
    // literal would end at the zero.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"shot.bin", "shot.bin"},         {"my%20shot.bin", "my shot.bin"}, {"a+b.bin", "a b.bin"},
        {"%2e%2E/x", "../x"},             {"50%", "50%"},                   {"%4", "%4"},
        {"%zz.bin", std::string(1, '\0') + ".bin"},
    };
    for (const auto &[uri, file] : cases) EXPECT_EQ(standin::decoded_uri(uri), file) << uri;
}

TEST(GltfUri, DataUrisDecodeAtEveryPadding) {
    const auto bytes = [](const std::string &text) { return std::vector<unsigned char>(text.begin(), text.end()); };
    const std::string head = "data:application/octet-stream;base64,";
    // Each base64 character carries 6 bits: two give one byte, three give two, four give three.
    // QUJDRA shows that the padding may be missing, and /+8A covers the last two characters of the
    // alphabet. An empty payload is valid and gives no bytes, unlike the nullopt of a refused URI.
    const std::vector<std::pair<std::string, std::optional<std::vector<unsigned char>>>> cases = {
        {head, bytes("")},
        {head + "QQ==", bytes("A")},
        {head + "QUI=", bytes("AB")},
        {head + "QUJD", bytes("ABC")},
        {head + "QUJDRA", bytes("ABCD")},
        {head + "/+8A", std::vector<unsigned char>{0xff, 0xef, 0x00}},
        {head + "Q", std::nullopt},             // one sextet makes no byte
        {head + "QQ=A", std::nullopt},          // data after the padding
        {head + "Q*==", std::nullopt},
        {"data:text/plain,AAAA", std::nullopt}, // not base64
        {"shot.bin", std::nullopt},
    };
    for (const auto &[uri, expected] : cases) EXPECT_EQ(standin::decoded_data_uri(uri), expected) << uri;
}

TEST(GltfUri, OnlyLargeDataStringsWithoutEscapesAreTakenOut) {
    const std::string big = "data:application/octet-stream;base64," + std::string(standin::kMoveDataFrom, 'A');
    // Four strings: a large data URI, a small one, a large one that ends in an escaped backslash,
    // and a large one that is not a data URI. Only the first qualifies.
    const std::string text = "{\"buffers\": [{\"uri\": \"" + big + "\"}, {\"uri\": \"data:,small\"}], \"x\": \"" +
                             big + "\\\\\", \"y\": \"" + std::string(standin::kMoveDataFrom, 'B') + "\"}";
    std::vector<std::string_view> moved;
    const std::string slim = standin::without_large_data(text, moved);
    ASSERT_EQ(moved.size(), 1u);
    EXPECT_EQ(moved[0], big);
    // Had the plain copy stayed, the first match would be at its place, ahead of the escaped one.
    EXPECT_EQ(slim.find(big), slim.find(big + "\\\\"));     // the escaped one is left
    EXPECT_NE(slim.find("{\"uri\": \"" + standin::moved_marker(0) + "\"}, {\"uri\": \"data:,small\"}"),
              std::string::npos);
    std::vector<std::string_view> none;
    // An empty result means that nothing was taken out, not that the text became empty.
    EXPECT_EQ(standin::without_large_data("{\"uri\": \"data:,small\"}", none), "");
    EXPECT_TRUE(none.empty());
}

}  // namespace
