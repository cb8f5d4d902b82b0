/*
 * Reads the bytes of a .glb or .gltf into a GltfShot: nodes with parents and rest placements,
 * keyframe samplers and the time span they cover. The raw text is checked first (container,
 * nesting, JSON syntax, file names), then tinygltf parses it, then the indices the import follows
 * in the model are range-checked before use. Later steps lean on earlier ones, so their order
 * matters: chunk offsets are used only after check_glb, and the tree is descended only after
 * refuse_cycles. Failures are thrown as ImportError, mostly through Where, which adds the file,
 * the line and the glTF path.
 */
#include "standin/scene/import/gltf_reader.h"

#include <tiny_gltf.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string_view>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "standin/scene/import/gltf_files.h"
#include "standin/scene/import/gltf_uri.h"
#include "standin/scene/import/source_file.h"
#include "standin/scene/json_locate.h"
#include "standin/scene/json_nesting.h"

namespace standin {

namespace {

// Both constants are compared with le32 results, so the first character sits in the lowest byte:
// 'g' is 0x67, the last two digits here.
constexpr uint32_t kGlbMagic = 0x46546C67;     // "glTF"
constexpr uint32_t kChunkJson = 0x4E4F534A;    // "JSON"

const char *kExportAgain = "export the scene from its 3D package again";

// Names places in errors: the file, the line of a glTF path in a .gltf, the path.
class Where {
public:
    explicit Where(std::string file) : file_(std::move(file)) {}
    // The text whose lines name places; it is indexed only when an error
    // names one (the index takes many times the text's size). Lines only
    // name places: a text they cannot be found in (a key given twice) is
    // named without them.
    void index_lines(std::string_view text) { text_ = text; }
    // Being noreturn, it lets callers such as interpolation_of end in a call to it without a
    // return value. It is const because readers hold a const Where, which is why the index and the
    // text it is built from are mutable.
    [[noreturn]] void fail(const std::string &path, const std::string &reason) const {
        std::string place = file_;
        if (!lines_ && !text_.empty()) {
            try {
                lines_.emplace(text_);
            } catch (const JsonLocateError &) {
                // Dropping the text keeps a later call from trying to index it again; the message
                // then goes out without a line.
                text_ = {};
            }
        }
        if (lines_ && !path.empty()) {
            // A result of 0 or less gives no line number, and the glTF path alone names the place.
            const int line = lines_->line(path);
            if (line > 0) place += ":" + std::to_string(line);
        }
        // Gives for example "shot.gltf:12: nodes[3].mesh: names mesh 7, ...". With an empty path
        // only the file stands before the reason.
        throw ImportError(place + ": " + (path.empty() ? "" : path + ": ") + reason);
    }
    const std::string &file() const { return file_; }

private:
    std::string file_;
    // A view, not a copy: the text given to index_lines must live as long as fail may be called.
    // In parse_gltf it is the caller's bytes, which outlast the Where there.
    mutable std::string_view text_;
    mutable std::optional<JsonLocator> lines_;
};

// Builds the paths that Where looks up and prints. Calls nest: element(element("nodes", 3) +
// ".children", 0) is "nodes[3].children[0]".
std::string element(const std::string &path, std::size_t i) { return path + "[" + std::to_string(i) + "]"; }

std::string quoted(const std::string &name) { return "\"" + name + "\""; }

// Puts the number together byte by byte, so the result does not depend on the host's byte order or
// on alignment. The casts through unsigned char matter where char is signed: 0x80 would otherwise
// widen to 0xFFFFFF80 and overwrite the higher bytes. The caller makes sure that at + 4 bytes are
// there.
uint32_t le32(const std::string &b, std::size_t at) {
    return static_cast<uint32_t>(static_cast<unsigned char>(b[at])) |
           static_cast<uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
           static_cast<uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
           static_cast<uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}

// The .glb container: a 12-byte header giving the length, then chunks of an
// 8-byte header and their bytes, the first of them JSON.
void check_glb(const std::string &bytes, const Where &where) {
    // Must come first, as the version is read at byte 4 and the length at byte 8.
    if (bytes.size() < 12)
        where.fail("", "the file is cut short: " + std::to_string(bytes.size()) +
                           " bytes, fewer than the 12 of a .glb header; " + kExportAgain);
    const uint32_t version = le32(bytes, 4);
    if (version != 2)
        where.fail("", "a .glb of version " + std::to_string(version) + "; only glTF 2.0 is read: " + kExportAgain +
                           " as glTF 2.0");
    const uint32_t length = le32(bytes, 8);
    if (length > bytes.size())
        where.fail("", "the file is cut short: its header gives " + std::to_string(length) + " bytes, the file has " +
                           std::to_string(bytes.size()) + "; " + kExportAgain);
    // Past this test and the one above, length equals the real size, so the loop below can use it
    // as its bound without looking at bytes.size() again.
    if (length < bytes.size())
        where.fail("", std::to_string(bytes.size() - length) + " bytes follow the end its header gives (" +
                           std::to_string(length) + " bytes); the file is damaged: " + kExportAgain);
    std::size_t at = 12;
    // at never passes length, so length - at cannot wrap. A 120-byte file with one chunk of 100
    // bytes goes from 12 to 12 + 8 + 100 = 120 and the loop ends.
    for (int chunk = 0; at < length; ++chunk) {
        if (length - at < 8)
            where.fail("", "chunk " + std::to_string(chunk) + " at byte " + std::to_string(at) +
                               " is cut short: its 8-byte header does not fit; " + kExportAgain);
        // Held in 64 bits so that a size near 4 GiB plus the 8 header bytes does not wrap.
        const uint64_t size = le32(bytes, at);
        const uint32_t type = le32(bytes, at + 4);
        // parse_gltf takes the JSON at byte 20 without searching for it, so the chunk must be the
        // first. Types of later chunks are not looked at here.
        if (chunk == 0 && type != kChunkJson)
            where.fail("", "the first chunk is not JSON; " + std::string(kExportAgain));
        // The test above left at least 8 bytes, so the right side cannot go below zero.
        if (size > length - at - 8)
            where.fail("", "chunk " + std::to_string(chunk) + " at byte " + std::to_string(at) + " gives " +
                               std::to_string(size) + " bytes, past the end of the file (" +
                               std::to_string(length - at - 8) + " follow its header); " + kExportAgain);
        at += 8 + size;
    }
    // A bare header passes the loop without entering it. Refusing it here lets parse_gltf read the
    // chunk size at byte 12.
    if (length == 12) where.fail("", "the file has no JSON chunk; " + std::string(kExportAgain));
}

// JSON text (a .gltf, or the JSON chunk of a .glb): a syntax error is named
// by line and column. Parsed here to be checked before tinygltf reads it.
nlohmann::json parsed_json(std::string_view text, const Where &where) {
    try {
        return nlohmann::json::parse(text);
    } catch (const nlohmann::json::parse_error &e) {
        int line = 0, column = 0;
        // The parser counts bytes from 1, line_column takes an offset from 0. A count of 0 stays 0
        // instead of wrapping.
        JsonLocator::line_column(text, e.byte > 0 ? e.byte - 1 : 0, line, column);
        std::string why = e.what();
        const auto colon = why.find(": ", why.find("parse error"));
        if (colon != std::string::npos) why = why.substr(colon + 2);
        throw ImportError(where.file() + ":" + std::to_string(line) + ":" + std::to_string(column) +
                          ": invalid JSON: " + why + "; the file is damaged: " + kExportAgain);
    } catch (const nlohmann::json::exception &e) {
        throw ImportError(where.file() + ": invalid JSON: " + e.what() + "; " + kExportAgain);
    }
}

// Arrays and objects nested deeper than any export nests them would exhaust
// the stack of tinygltf's parser: refused before a parser meets them.
void check_nesting(std::string_view text, bool binary, const Where &where) {
    // Gives the offset of the place that goes too deep, or npos when there is none. It works on
    // the plain text, so it can run before the JSON parser, which parse_gltf relies on.
    const std::size_t at = find_json_nesting_beyond(text);
    if (at == std::string_view::npos) return;
    int line = 0, column = 0;
    JsonLocator::line_column(text, at, line, column);
    // In a .glb the line and column count from the start of the JSON chunk and not of the file, so
    // the message says so instead of using the file:line:column form.
    const std::string place = binary ? where.file() + ": the JSON chunk, line " + std::to_string(line) + " column " +
                                           std::to_string(column)
                                     : where.file() + ":" + std::to_string(line) + ":" + std::to_string(column);
    throw ImportError(place + ": arrays and objects nested more than " + std::to_string(kMaxJsonNesting) +
                      " deep; no export nests them so: the file is damaged or made to harm, " + kExportAgain);
}

// The buffer and image files a .gltf names, before any is opened.
void check_uris(const nlohmann::json &doc, const std::string &folder, const Where &where) {
    // Runs on the document before tinygltf sees it, so entries may have any shape. Those without a
    // string "uri" are passed over here, as they name no file.
    for (const char *list : {"buffers", "images"}) {
        const auto found = doc.find(list);
        if (found == doc.end() || !found->is_array()) continue;
        for (std::size_t i = 0; i < found->size(); ++i) {
            const nlohmann::json &entry = (*found)[i];
            // The order of the tests matters: operator[] on a const object needs the key to be
            // there.
            if (!entry.is_object() || !entry.contains("uri") || !entry["uri"].is_string()) continue;
            const std::string &uri = entry["uri"].get_ref<const std::string &>();
            if (is_data_uri(uri)) continue;
            // The folder check takes the decoded name, while the message shows the URI as the file
            // writes it, so that it can be searched for there.
            const std::string why = uri_outside_folder(folder, decoded_uri(uri));
            if (!why.empty())
                where.fail(element(list, i) + ".uri", uri_refusal(uri, why));
        }
    }
}

// Given to tinygltf in load_model in place of its own decoder. Returning true reports the image as
// loaded, with its pixel data left untouched, so an image format nobody here needs cannot stop the
// import.
bool skip_image(tinygltf::Image *, const int, std::string *, std::string *, int, int, const unsigned char *, int,
                void *) {
    return true;    // images play no part in the import
}

// Makes tinygltf's text, which may run over several lines, fit into one message: "first\nsecond\n"
// becomes "first; second". Trailing breaks go first, so that no "; " is left hanging at the end.
std::string one_line(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    for (std::size_t i = 0; (i = text.find('\n', i)) != std::string::npos;) text.replace(i, 1, "; ");
    return text;
}

// The buffers whose data URIs were taken out of `doc`, decoded, their URIs in the document replaced by names that
// `embedded` serves; images' are replaced by one byte, as images are not
// read. Returns the document's text for tinygltf.
std::string with_buffers_decoded(nlohmann::json &doc, const std::vector<std::string_view> &moved, const Where &where,
                                 std::map<std::string, std::vector<unsigned char>> &embedded) {
    // Gives the place in `moved` of the data taken from this entry, or nothing when its URI was
    // left in the document. The marker's number is the index into `moved`, which ties a buffer to
    // its data whatever the order of the lists.
    const auto moved_index = [&](const nlohmann::json &entry) -> std::optional<std::size_t> {
        if (!entry.is_object() || !entry.contains("uri") || !entry["uri"].is_string()) return std::nullopt;
        for (std::size_t n = 0; n < moved.size(); ++n)
            if (entry["uri"] == moved_marker(n)) return n;
        return std::nullopt;
    };
    // Data moved out of images is dropped without being decoded.
    if (doc.contains("images") && doc["images"].is_array())
        for (nlohmann::json &image : doc["images"])
            if (moved_index(image)) image["uri"] = "data:application/octet-stream;base64,AA==";
    if (doc.contains("buffers") && doc["buffers"].is_array()) {
        for (std::size_t i = 0; i < doc["buffers"].size(); ++i) {
            nlohmann::json &buffer = doc["buffers"][i];
            const std::optional<std::size_t> n = moved_index(buffer);
            if (!n) continue;
            const std::string at = element("buffers", i) + ".uri";
            std::optional<std::vector<unsigned char>> bytes = decoded_data_uri(moved[*n]);
            if (!bytes) where.fail(at, "embedded data that is not base64; the file is damaged: " + std::string(kExportAgain));
            // Compared only when byteLength is an unsigned number; other values pass this point
            // unjudged. Buffer views are later checked against the real number of bytes, not
            // against byteLength.
            if (buffer.contains("byteLength") && buffer["byteLength"].is_number_unsigned() &&
                buffer["byteLength"].get<std::uint64_t>() != bytes->size())
                where.fail(at, "embedded data of " + std::to_string(bytes->size()) + " bytes, where the buffer's "
                               "byteLength gives " + std::to_string(buffer["byteLength"].get<std::uint64_t>()) +
                               "; the file is damaged: " + kExportAgain);
            // Numbered by the buffer's index, so no two buffers share a name. GltfFileAccess hands
            // an entry over once and then erases it, which a shared name would not survive.
            const std::string name = ".embedded-buffer-" + std::to_string(i);
            embedded[name] = std::move(*bytes);
            buffer["uri"] = name;
        }
    }
    // Written out after the replacements, so tinygltf parses a small text and fetches the bytes
    // through the file callbacks.
    return doc.dump();
}

// Runs tinygltf over text or container with file access limited by GltfFileAccess. `folder` is
// what tinygltf joins to the URIs, and it must be the same string the access holds, because uri_of
// strips it again to get back to the URI.
tinygltf::Model load_model(const std::string &path, const std::string &bytes, bool binary, const Where &where,
                           std::map<std::string, std::vector<unsigned char>> embedded) {
    tinygltf::TinyGLTF loader;
    // Declared in the scope of the load because the callbacks keep a pointer to it. For a bare
    // file name the folder is empty, and uri_of then takes the path as it comes.
    GltfFileAccess access{std::filesystem::path(path).parent_path().string(), path, "", std::move(embedded)};
    loader.SetFsCallbacks(access.callbacks());
    // Set before loading, as tinygltf calls it while it parses the images.
    loader.SetImageLoader(&skip_image, nullptr);
    tinygltf::Model model;
    std::string err, warn;
    const bool ok = binary ? loader.LoadBinaryFromMemory(&model, &err, &warn,
                                                         reinterpret_cast<const unsigned char *>(bytes.data()),
                                                         static_cast<unsigned int>(bytes.size()), access.folder)
                           : loader.LoadASCIIFromString(&model, &err, &warn, bytes.data(),
                                                        static_cast<unsigned int>(bytes.size()), access.folder);
    // Also when tinygltf went on: an image it could not read is only a warning to it.
    if (!access.refusal.empty()) throw ImportError(access.refusal);
    if (!ok) {
        // Picks the advice by words in tinygltf's own message; when they are not found, the
        // message just advises a new export.
        const bool file_missing = err.find("File not found") != std::string::npos;
        where.fail("", "not a glTF 2.0 file that can be read: " + one_line(err) + "; " +
                           (file_missing ? "put the buffer files it names beside it, or " : "") + kExportAgain);
    }
    return model;
}

// Names for messages only. A type outside the list gives "unknown" instead of failing, since the
// caller is already reporting an error.
const char *type_name(int type) {
    switch (type) {
        case TINYGLTF_TYPE_SCALAR: return "SCALAR";
        case TINYGLTF_TYPE_VEC2: return "VEC2";
        case TINYGLTF_TYPE_VEC3: return "VEC3";
        case TINYGLTF_TYPE_VEC4: return "VEC4";
        case TINYGLTF_TYPE_MAT2: return "MAT2";
        case TINYGLTF_TYPE_MAT3: return "MAT3";
        case TINYGLTF_TYPE_MAT4: return "MAT4";
    }
    return "unknown";
}

// Sizes of the component types that component() can read. The 0 for others, such as INT and
// DOUBLE, is used by ModelReader::accessor as the sign of a type to refuse.
std::size_t component_bytes(int component) {
    switch (component) {
        case TINYGLTF_COMPONENT_TYPE_BYTE:
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: return 1;
        case TINYGLTF_COMPONENT_TYPE_SHORT:
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: return 2;
        case TINYGLTF_COMPONENT_TYPE_FLOAT: return 4;
    }
    return 0;
}

// Knows more types than component_bytes does, so that a refused INT or DOUBLE accessor can be
// called by its name.
const char *component_name(int component) {
    switch (component) {
        case TINYGLTF_COMPONENT_TYPE_BYTE: return "BYTE";
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: return "UNSIGNED_BYTE";
        case TINYGLTF_COMPONENT_TYPE_SHORT: return "SHORT";
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: return "UNSIGNED_SHORT";
        case TINYGLTF_COMPONENT_TYPE_INT: return "INT";
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT: return "UNSIGNED_INT";
        case TINYGLTF_COMPONENT_TYPE_FLOAT: return "FLOAT";
        case TINYGLTF_COMPONENT_TYPE_DOUBLE: return "DOUBLE";
    }
    return "unknown";
}

// One component, with integers mapped to -1..1 or 0..1 as normalized
// accessors are.
double component(const unsigned char *p, int type) {
    // Signed types have one value more below zero than above: -128 / 127 is about -1.008, and max
    // brings it back to -1. Bytes 0 and 255 of the unsigned type give 0 and 1.
    switch (type) {
        case TINYGLTF_COMPONENT_TYPE_BYTE: return std::max(static_cast<int8_t>(*p) / 127.0, -1.0);
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: return *p / 255.0;
        case TINYGLTF_COMPONENT_TYPE_SHORT: {
            int16_t v;
            // Copied instead of read through a cast pointer, as offsets from the file need not
            // suit the type's alignment.
            std::memcpy(&v, p, 2);
            return std::max(v / 32767.0, -1.0);
        }
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: {
            uint16_t v;
            std::memcpy(&v, p, 2);
            return v / 65535.0;
        }
    }
    // Any type without a case above ends here and is read as 4 bytes of float.
    // ModelReader::accessor lets only FLOAT get this far.
    float f;
    std::memcpy(&f, p, 4);
    return f;
}

// What an accessor must be for one use.
struct AccessorUse {
    // Put in parentheses after the accessor's path in errors, so that the reader learns which
    // sampler needs it.
    std::string what;               // "key times of animations[0].samplers[1]"
    int type = TINYGLTF_TYPE_SCALAR;
    // Numbers per element. It must agree with `type` (1 for SCALAR, 3 for VEC3, 4 for VEC4),
    // because the byte count is worked out from it and nothing compares the two.
    std::size_t width = 1;
    bool normalized_integers = false;   // also BYTE, UNSIGNED_BYTE, SHORT, UNSIGNED_SHORT, normalized
    // Empty for key times, whose own count then sets how many values are needed.
    std::optional<std::size_t> count;   // the count it must have
};

// Turns accessors into plain doubles. It keeps references, so the model and the Where must outlive
// it.
class ModelReader {
public:
    ModelReader(const tinygltf::Model &model, const Where &where) : m_(model), where_(where) {}

    // An accessor's numbers, `use.width` per element, checked against the
    // use and against its buffer view and buffer before anything is read.
    std::vector<double> accessor(int index, const AccessorUse &use) const {
        // Built before the index is tested. max keeps a negative index from wrapping to a huge
        // number; the path for such an index is not used, as the next test fails with use.what.
        const std::string at = element("accessors", static_cast<std::size_t>(std::max(index, 0)));
        if (index < 0 || static_cast<std::size_t>(index) >= m_.accessors.size())
            where_.fail(use.what, "names accessor " + std::to_string(index) + ", and the file has " +
                                      std::to_string(m_.accessors.size()) + "; " + kExportAgain);
        const tinygltf::Accessor &a = m_.accessors[index];
        const std::string role = " (" + use.what + ")";
        if (a.sparse.isSparse) where_.fail(at, "a sparse accessor" + role + ", which the import does not read; " +
                                                   kExportAgain + " without sparse accessors");
        if (a.type != use.type)
            where_.fail(at, "of type " + std::string(type_name(a.type)) + role + ", where " +
                                type_name(use.type) + " is needed; " + kExportAgain);
        // component_bytes above 0 shuts out INT, UNSIGNED_INT and DOUBLE even when they are marked
        // normalized.
        const bool integer_ok = use.normalized_integers && a.normalized &&
                                a.componentType != TINYGLTF_COMPONENT_TYPE_FLOAT && component_bytes(a.componentType) > 0;
        if (a.componentType != TINYGLTF_COMPONENT_TYPE_FLOAT && !integer_ok)
            where_.fail(at, "of component type " + std::string(component_name(a.componentType)) +
                                (a.normalized ? " normalized" : "") + role + ", where FLOAT" +
                                (use.normalized_integers ? " or a normalized integer type" : "") + " is needed; " +
                                kExportAgain);
        // Stands before the arithmetic on count below and before the reserve, so a damaged count
        // can neither overflow the sum nor ask for huge memory.
        if (a.count > kMaxImportKeys)
            where_.fail(at, "a count of " + std::to_string(a.count) + role + ", more than the " +
                                std::to_string(kMaxImportKeys) + " an animation may have; the file is damaged: " +
                                kExportAgain);
        if (use.count && a.count != *use.count)
            where_.fail(at, "a count of " + std::to_string(a.count) + role + ", where " + std::to_string(*use.count) +
                                " are needed; " + kExportAgain);
        // The end computed below uses count - 1, which would wrap for 0, and parse_gltf takes
        // front() and back() of the key times.
        if (a.count == 0) where_.fail(at, "a count of 0" + role + "; an animation needs a key; " + kExportAgain);
        if (a.bufferView < 0 || static_cast<std::size_t>(a.bufferView) >= m_.bufferViews.size())
            where_.fail(at, "names buffer view " + std::to_string(a.bufferView) + role + ", and the file has " +
                                std::to_string(m_.bufferViews.size()) + "; " + kExportAgain);
        const std::string view_at = element("bufferViews", static_cast<std::size_t>(a.bufferView));
        const tinygltf::BufferView &v = m_.bufferViews[a.bufferView];
        if (v.buffer < 0 || static_cast<std::size_t>(v.buffer) >= m_.buffers.size())
            where_.fail(view_at, "names buffer " + std::to_string(v.buffer) + ", and the file has " +
                                     std::to_string(m_.buffers.size()) + "; " + kExportAgain);
        const std::size_t buffer_size = m_.buffers[v.buffer].data.size();
        // Written as a subtraction so that a large offset plus length cannot wrap round. In a
        // buffer of 100 bytes, offset 90 and length 20 are refused because 20 is more than the 10
        // left.
        if (v.byteOffset > buffer_size || v.byteLength > buffer_size - v.byteOffset)
            where_.fail(view_at, "bytes " + std::to_string(v.byteOffset) + " to " +
                                     std::to_string(static_cast<uint64_t>(v.byteOffset) + v.byteLength) +
                                     " reach past the end of buffers[" + std::to_string(v.buffer) + "] (" +
                                     std::to_string(buffer_size) + " bytes); the file is damaged: " + kExportAgain);
        const std::size_t bytes = component_bytes(a.componentType) * use.width;
        // A stride of 0 means the elements lie one after the other: a VEC3 of FLOAT then steps by
        // 3 * 4 = 12 bytes.
        const std::size_t stride = v.byteStride ? v.byteStride : bytes;
        if (v.byteStride && (v.byteStride < 4 || v.byteStride > 252 || v.byteStride % 4 != 0))
            where_.fail(view_at, "a byte stride of " + std::to_string(v.byteStride) +
                                     "; glTF allows multiples of 4 from 4 to 252: " + kExportAgain);
        // A smaller stride would make elements overlap. The end test below counts on the last
        // element reaching furthest.
        if (stride < bytes)
            where_.fail(view_at, "a byte stride of " + std::to_string(stride) + " for elements of " +
                                     std::to_string(bytes) + " bytes" + role + "; " + kExportAgain);
        // With count <= kMaxImportKeys and stride <= 252 the sum stays in range.
        const uint64_t end = a.byteOffset > v.byteLength
                                 ? UINT64_MAX
                                 : static_cast<uint64_t>(a.byteOffset) + static_cast<uint64_t>(stride) * (a.count - 1) + bytes;
        // The last element needs its own bytes, not a full stride. Ten VEC3 of FLOAT from byte 4
        // with stride 16 end at 4 + 16 * 9 + 12 = 160, so a view of 160 bytes is enough and one of
        // 159 is not. An offset past the view gives UINT64_MAX and always fails here.
        if (end > v.byteLength)
            where_.fail(at, std::to_string(a.count) + " elements of " + std::to_string(bytes) + " bytes from byte " +
                                std::to_string(a.byteOffset) + role + " reach past the end of " + view_at + " (" +
                                std::to_string(v.byteLength) + " bytes); the file is damaged: " + kExportAgain);
        // The two offsets add up: the view's counts from the start of the buffer, the accessor's
        // from the start of the view.
        const unsigned char *base = m_.buffers[v.buffer].data.data() + v.byteOffset + a.byteOffset;
        std::vector<double> out;
        out.reserve(a.count * use.width);
        for (std::size_t i = 0; i < a.count; ++i) {
            for (std::size_t c = 0; c < use.width; ++c) {
                const double d = component(base + i * stride + c * component_bytes(a.componentType), a.componentType);
                // Only FLOAT can hold such a value, as the integer types are divided by a
                // constant. Refusing it here means that key times can be compared and values
                // sampled without a test for NaN later.
                if (!std::isfinite(d)) {
                    std::ostringstream shown;
                    shown << d;
                    where_.fail(at, "element " + std::to_string(i) + " holds " + shown.str() + role +
                                        ", not a finite number; the file is damaged: " + kExportAgain);
                }
                out.push_back(d);
            }
        }
        // One flat list, element after element: component c of element i is at i * width + c.
        return out;
    }

private:
    const tinygltf::Model &m_;
    const Where &where_;
};

// Every node has one parent at most, so following parents from a node ends
// at a root or runs into a cycle. Each node is walked once: a walk stops at a
// node an earlier walk cleared, which keeps a chain of 100,000 nodes linear.
void refuse_cycles(const std::vector<int> &parent_of, const Where &where) {
    // Both marks are negative, so they cannot be mistaken for a walk's number, which is the index
    // of its start node.
    constexpr int kUnseen = -1, kCleared = -2;
    std::vector<int> walk_of(parent_of.size(), kUnseen);    // the walk that met a node, or cleared
    std::vector<int> path;
    for (std::size_t start = 0; start < parent_of.size(); ++start) {
        path.clear();
        int n = static_cast<int>(start);
        // Stops in one of three ways: past a root (n is -1), at a node cleared earlier, or at a
        // node of this same walk. Only the last is a cycle.
        for (; n >= 0 && walk_of[n] == kUnseen; n = parent_of[n]) {
            walk_of[n] = static_cast<int>(start);
            path.push_back(n);
        }
        // With parents 0 -> 1, 1 -> 2, 2 -> 1 the walk from 0 meets 0, 1 and 2 and comes back to
        // 1. The cycle is then 1 and 2; node 0 merely hangs below it and is not blamed.
        if (n >= 0 && walk_of[n] == static_cast<int>(start)) {
            // Back at a node of this walk: n and its ancestors up to n again form the cycle.
            int lowest = n;
            // The lowest index is reported, so the message does not depend on where the walk
            // entered the cycle.
            for (int c = parent_of[n]; c != n; c = parent_of[c]) lowest = std::min(lowest, c);
            where.fail(element("nodes", static_cast<std::size_t>(lowest)),
                       "the node is its own ancestor (a cycle of children); " + std::string(kExportAgain));
        }
        // Done once the walk has ended without a cycle. From here on walk_of holds only unseen and
        // cleared marks, so a later walk cannot meet the number of an older one.
        for (int p : path) walk_of[p] = kCleared;
    }
}

// The scene's nodes: the default scene's trees, every node's one parent, no cycles.
std::vector<int> scene_nodes(const tinygltf::Model &m, std::vector<int> &parent_of, const Where &where) {
    // Filled for the nodes of the whole file and not just for the scene; parse_gltf uses it
    // afterwards to set the parents in the shot.
    parent_of.assign(m.nodes.size(), -1);
    for (std::size_t i = 0; i < m.nodes.size(); ++i) {
        const std::vector<int> &children = m.nodes[i].children;
        for (std::size_t c = 0; c < children.size(); ++c) {
            const std::string at = element(element("nodes", i) + ".children", c);
            const int child = children[c];
            if (child < 0 || static_cast<std::size_t>(child) >= m.nodes.size())
                where.fail(at, "names node " + std::to_string(child) + ", and the file has " +
                                   std::to_string(m.nodes.size()) + "; " + kExportAgain);
            // Also catches a node listed twice among the children of the same parent. Without this
            // rule one parent index per node could not describe the tree.
            if (parent_of[child] >= 0)
                where.fail(at, "node " + std::to_string(child) + " is also a child of node " +
                                   std::to_string(parent_of[child]) + "; a node has one parent: " + kExportAgain);
            parent_of[child] = static_cast<int>(i);
        }
    }
    // Has to run before the descent below, which keeps no record of visits and would not end in a
    // cycle. Cycles outside the chosen scene are refused as well.
    refuse_cycles(parent_of, where);
    std::vector<int> roots;
    // Without any scene, the nodes that are nobody's child count as roots, so the whole file is
    // imported.
    if (m.scenes.empty()) {
        for (std::size_t i = 0; i < m.nodes.size(); ++i)
            if (parent_of[i] < 0) roots.push_back(static_cast<int>(i));
    } else {
        // A negative defaultScene means the file names none, and the first scene is taken.
        const int chosen = m.defaultScene >= 0 ? m.defaultScene : 0;
        if (static_cast<std::size_t>(chosen) >= m.scenes.size())
            where.fail("scene", "names scene " + std::to_string(chosen) + ", and the file has " +
                                    std::to_string(m.scenes.size()) + "; " + kExportAgain);
        const std::string at = element("scenes", static_cast<std::size_t>(chosen)) + ".nodes";
        for (std::size_t r = 0; r < m.scenes[chosen].nodes.size(); ++r) {
            const int n = m.scenes[chosen].nodes[r];
            if (n < 0 || static_cast<std::size_t>(n) >= m.nodes.size())
                where.fail(element(at, r), "names node " + std::to_string(n) + ", and the file has " +
                                               std::to_string(m.nodes.size()) + "; " + kExportAgain);
            // A root without a parent means that the scene holds whole trees: the parent of any
            // node in it is in it too. parse_gltf relies on this when it looks up parents.
            if (parent_of[n] >= 0)
                where.fail(element(at, r), "node " + std::to_string(n) + " is a root of the scene and a child of node " +
                                               std::to_string(parent_of[n]) + "; " + kExportAgain);
            roots.push_back(n);
        }
    }
    // Flags instead of a list, so a root named twice in the scene still gives one node.
    std::vector<bool> in_scene(m.nodes.size(), false);
    std::vector<int> stack(roots.rbegin(), roots.rend());
    // An explicit stack in place of recursion, so a long chain of nodes costs heap memory and not
    // call depth.
    while (!stack.empty()) {
        const int n = stack.back();
        stack.pop_back();
        in_scene[n] = true;
        for (int c : m.nodes[n].children) stack.push_back(c);
    }
    // Collected by rising index, which gives the file's node order whatever order the descent
    // took.
    std::vector<int> nodes;
    for (std::size_t i = 0; i < m.nodes.size(); ++i)
        if (in_scene[i]) nodes.push_back(static_cast<int>(i));
    return nodes;
}

// Decides by the first match: camera, then light, then mesh, so a node with both a camera and a
// mesh becomes a camera. The -1 for plain nodes is what kept_nodes in the importer tests for. An
// index of a later kind is not checked once an earlier kind has matched.
int node_type(const tinygltf::Model &m, std::size_t index, const Where &where) {
    const tinygltf::Node &n = m.nodes[index];
    const std::string at = element("nodes", index);
    if (n.camera >= 0) {
        if (static_cast<std::size_t>(n.camera) >= m.cameras.size())
            where.fail(at + ".camera", "names camera " + std::to_string(n.camera) + ", and the file has " +
                                           std::to_string(m.cameras.size()) + "; " + kExportAgain);
        return LWI_CAMERA;
    }
    const auto light = n.extensions.find("KHR_lights_punctual");
    if (light != n.extensions.end() && light->second.Has("light")) {
        const tinygltf::Value &v = light->second.Get("light");
        // A value that is no number becomes -1 and is refused by the range test like any bad
        // index.
        const int l = v.IsNumber() ? v.GetNumberAsInt() : -1;
        if (l < 0 || static_cast<std::size_t>(l) >= m.lights.size())
            where.fail(at + ".extensions.KHR_lights_punctual.light",
                       "names light " + std::to_string(l) + ", and the file has " + std::to_string(m.lights.size()) +
                           "; " + kExportAgain);
        return LWI_LIGHT;
    }
    if (n.mesh >= 0) {
        if (static_cast<std::size_t>(n.mesh) >= m.meshes.size())
            where.fail(at + ".mesh", "names mesh " + std::to_string(n.mesh) + ", and the file has " +
                                         std::to_string(m.meshes.size()) + "; " + kExportAgain);
        return LWI_OBJECT;
    }
    return -1;
}

// The placement a node has where no channel animates it. In tinygltf's node an empty vector means
// that the file leaves the field out, and the defaults of Trs then stand.
Trs rest_placement(const tinygltf::Node &n, const std::string &at, const Where &where) {
    const auto finite = [&](const std::vector<double> &v, const char *field, std::size_t size) {
        if (!v.empty() && v.size() != size)
            where.fail(at + "." + field, "has " + std::to_string(v.size()) + " numbers, where " +
                                             std::to_string(size) + " are needed; " + kExportAgain);
        for (double d : v)
            if (!std::isfinite(d)) where.fail(at + "." + field, "holds a value that is not a finite number; " +
                                                                   std::string(kExportAgain));
    };
    // All four fields are checked before any is used, so the fixed indices and the copy into 16
    // places below stay within range.
    finite(n.matrix, "matrix", 16);
    finite(n.translation, "translation", 3);
    finite(n.rotation, "rotation", 4);
    finite(n.scale, "scale", 3);
    Trs trs;
    // A matrix takes the place of the three separate fields, which are then not looked at. One
    // that cannot be split is an error, since items and channels need the parts.
    if (!n.matrix.empty()) {
        std::array<double, 16> m{};
        std::copy(n.matrix.begin(), n.matrix.end(), m.begin());
        std::string why;
        const std::optional<Trs> parts = decompose(m, why);
        if (!parts) where.fail(at + ".matrix", "cannot be taken apart into translation, rotation and scale: " + why +
                                                   "; " + kExportAgain + " with translation, rotation and scale");
        return *parts;
    }
    if (!n.translation.empty()) trs.translation = {n.translation[0], n.translation[1], n.translation[2]};
    // Brought to unit length, as files round their quaternions and the later conversion expects a
    // rotation.
    if (!n.rotation.empty()) trs.rotation = normalized({n.rotation[0], n.rotation[1], n.rotation[2], n.rotation[3]});
    if (!n.scale.empty()) trs.scale = {n.scale[0], n.scale[1], n.scale[2]};
    return trs;
}

Interpolation interpolation_of(const std::string &name, const std::string &at, const Where &where) {
    // LINEAR is glTF's default, so an empty name counts as that.
    if (name == "LINEAR" || name.empty()) return Interpolation::Linear;
    if (name == "STEP") return Interpolation::Step;
    if (name == "CUBICSPLINE") return Interpolation::CubicSpline;
    where.fail(at + ".interpolation", "unknown interpolation " + quoted(name) +
                                          "; glTF knows LINEAR, STEP and CUBICSPLINE: " + kExportAgain);
}

// Copies one animation sampler out of the model. Key times are read first, because their number
// decides how many values there must be.
KeyframeSampler read_sampler(const ModelReader &reader, const tinygltf::AnimationSampler &s, const std::string &at,
                             bool rotation, const Where &where) {
    KeyframeSampler out;
    out.interpolation = interpolation_of(s.interpolation, at, where);
    out.width = rotation ? 4 : 3;
    out.times = reader.accessor(s.input, {"key times of " + at, TINYGLTF_TYPE_SCALAR, 1, false, std::nullopt});
    for (std::size_t k = 1; k < out.times.size(); ++k) {
        // Equal times are refused too. The rising order also makes front() and back() the earliest
        // and latest key, which parse_gltf uses for the span.
        if (out.times[k] <= out.times[k - 1]) {
            std::ostringstream msg;
            msg << "key " << k << " at " << out.times[k] << " s does not come after key " << k - 1 << " at "
                << out.times[k - 1] << " s; key times must increase: " << kExportAgain;
            where.fail(element("accessors", static_cast<std::size_t>(s.input)), msg.str());
        }
    }
    // A CUBICSPLINE key stores an in-tangent, a value and an out-tangent. A rotation with 5 keys
    // thus needs 15 VEC4 elements, which come back as 60 numbers.
    const std::size_t per_key = out.interpolation == Interpolation::CubicSpline ? 3 : 1;
    // Normalized integers are accepted for rotations alone; translations and scales must be FLOAT.
    out.values = reader.accessor(s.output, {"values of " + at, rotation ? TINYGLTF_TYPE_VEC4 : TINYGLTF_TYPE_VEC3,
                                            out.width, rotation, out.times.size() * per_key});
    return out;
}

}  // namespace

// The bytes are a temporary that lives until parse_gltf returns, so the views taken of them there
// hold throughout.
GltfShot read_gltf(const std::string &path, const std::string &animation) {
    return parse_gltf(read_source_file(path, "glTF file"), path, animation);
}

GltfShot parse_gltf(const std::string &bytes, const std::string &path, const std::string &animation) {
    Where where(path);
    // The size test comes first, as le32 reads four bytes. Anything without the signature is
    // treated as JSON text.
    const bool binary = bytes.size() >= 4 && le32(bytes, 0) == kGlbMagic;
    if (binary) {
        check_glb(bytes, where);
    } else {
        // Skips a UTF-8 byte order mark and white space before looking for the opening brace. This
        // is a quick test to tell a wrong file from a damaged one; the text itself is passed on
        // uncut.
        std::size_t first = bytes.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
        while (first < bytes.size() && std::isspace(static_cast<unsigned char>(bytes[first]))) ++first;
        if (first == bytes.size() || bytes[first] != '{')
            where.fail("", "not a glTF file: it starts neither with the .glb signature \"glTF\" nor with a JSON "
                           "object; export the scene as glTF 2.0 (.glb or .gltf)");
    }
    // What tinygltf reads: the file, or a .gltf's document with its large
    // embedded buffers decoded beforehand.
    std::string rewritten;
    // Filled by with_buffers_decoded and then moved into the file access, which serves the buffers
    // by name during the load.
    std::map<std::string, std::vector<unsigned char>> embedded;
    {
        // The JSON chunk of a .glb follows its 12-byte header and the chunk's 8.
        const std::string_view text =
            binary ? std::string_view(bytes).substr(20, le32(bytes, 12)) : std::string_view(bytes);
        // Before parsed_json, as that is the first parser to meet the text.
        check_nesting(text, binary, where);
        std::vector<std::string_view> moved;
        // Left empty for a .glb, which goes to tinygltf as it is, container and all. An empty
        // `slim` makes the lines below use the full text.
        const std::string slim = binary ? std::string() : without_large_data(text, moved);
        nlohmann::json doc;
        try {
            doc = parsed_json(slim.empty() ? text : slim, where);
        } catch (const ImportError &) {
            // A position in the shortened text would not match the file, so the full text is
            // parsed again to raise the error with its true line. Should that parse succeed, the
            // first error is thrown on.
            if (slim.empty()) throw;
            (void)parsed_json(text, where);     // names the place in the file itself
            throw;
        }
        // From here on errors can carry line numbers. A .glb gets none, because lines of its JSON
        // chunk are not lines of the file.
        if (!binary) where.index_lines(bytes);
        check_uris(doc, std::filesystem::path(path).parent_path().string(), where);
        // When nothing was taken out, `rewritten` stays empty and tinygltf gets the original
        // bytes.
        if (!moved.empty()) rewritten = with_buffers_decoded(doc, moved, where, embedded);
    }
    const tinygltf::Model model =
        load_model(path, rewritten.empty() ? bytes : rewritten, binary, where, std::move(embedded));
    // Tests for a prefix: "2.0" and "2.1" pass, "1.0" and "20" do not.
    if (model.asset.version.rfind("2.", 0) != 0)
        where.fail("asset.version", "glTF version " + quoted(model.asset.version) + "; only glTF 2.0 is read: " +
                                        kExportAgain + " as glTF 2.0");

    GltfShot shot;
    std::vector<int> parent_of;
    const std::vector<int> nodes = scene_nodes(model, parent_of, where);
    std::map<int, int> shot_index;      // file index -> index in shot.nodes
    for (int n : nodes) {
        GltfNode node;
        node.name = model.nodes[n].name;
        node.file_index = static_cast<std::size_t>(n);
        node.type = node_type(model, node.file_index, where);
        node.rest = rest_placement(model.nodes[n], element("nodes", node.file_index), where);
        // Taken before the push_back, so the size is the index the node is about to get. If the
        // scene holds file nodes 2 and 5, they become 0 and 1.
        shot_index[n] = static_cast<int>(shot.nodes.size());
        shot.nodes.push_back(std::move(node));
    }
    // A second pass, because a child may stand before its parent in the file and the parent's new
    // index is known only once all nodes are in. at() finds the parent, since a scene node's
    // parent is in the scene too.
    for (GltfNode &node : shot.nodes) {
        const int p = parent_of[node.file_index];
        node.parent = p >= 0 ? shot_index.at(p) : -1;
    }

    // Without a name asked for, nothing has to be found and the channels of all animations are
    // merged. With a name, every animation bearing it is read.
    bool found = animation.empty();
    std::map<std::pair<int, std::string>, std::string> animated_by;     // (node, property) -> channel path
    const ModelReader reader(model, where);
    for (std::size_t a = 0; a < model.animations.size(); ++a) {
        const tinygltf::Animation &anim = model.animations[a];
        if (!animation.empty() && anim.name != animation) continue;
        found = true;
        const std::string anim_at = element("animations", a);
        for (std::size_t c = 0; c < anim.channels.size(); ++c) {
            const tinygltf::AnimationChannel &ch = anim.channels[c];
            const std::string at = element(anim_at + ".channels", c);
            const std::string &property = ch.target_path;
            if (property != "translation" && property != "rotation" && property != "scale") continue;  // morph weights
            if (ch.target_node < 0 || static_cast<std::size_t>(ch.target_node) >= model.nodes.size())
                where.fail(at + ".target.node", "names node " + std::to_string(ch.target_node) + ", and the file has " +
                                                    std::to_string(model.nodes.size()) + "; " + kExportAgain);
            const auto node = shot_index.find(ch.target_node);
            if (node == shot_index.end()) continue;     // a node outside the scene
            if (ch.sampler < 0 || static_cast<std::size_t>(ch.sampler) >= anim.samplers.size())
                where.fail(at + ".sampler", "names sampler " + std::to_string(ch.sampler) + ", and the animation has " +
                                                std::to_string(anim.samplers.size()) + "; " + kExportAgain);
            // The map lives outside the animation loop, so two animations that move the same
            // property of a node clash as well as two channels of one. Different properties of a
            // node may come from different animations.
            const auto [previous, fresh] = animated_by.emplace(std::make_pair(ch.target_node, property), at);
            if (!fresh)
                where.fail(at, "animates the " + property + " of node " + quoted(model.nodes[ch.target_node].name) +
                                   ", which " + previous->second + " animates too" +
                                   (animation.empty() ? "; import one animation (hud import --animation NAME, or "
                                                        "\"animation\" in the scene file)"
                                                      : ""));
            const std::string sampler_at = element(anim_at + ".samplers", static_cast<std::size_t>(ch.sampler));
            // A copy per channel: when two channels share a sampler in the file, the shot holds it
            // twice, and each property has an index of its own.
            shot.samplers.push_back(read_sampler(reader, anim.samplers[ch.sampler], sampler_at,
                                                 property == "rotation", where));
            const KeyframeSampler &s = shot.samplers.back();
            // Starts at the first sampler's own range and is then widened: 0.5 to 2 s and 1 to 3 s
            // give 0.5 to 3 s. It stays empty when no channel is taken.
            if (!shot.span) shot.span = TimeSpan{s.times.front(), s.times.back()};
            shot.span->first = std::min(shot.span->first, s.times.front());
            shot.span->last = std::max(shot.span->last, s.times.back());
            GltfNode &target = shot.nodes[node->second];
            // Stored as an index and not a pointer, as the list of samplers still grows. A
            // property nobody animates keeps its negative index, which the importer reads as
            // constant.
            const int index = static_cast<int>(shot.samplers.size()) - 1;
            (property == "translation" ? target.translation : property == "rotation" ? target.rotation : target.scale) =
                index;
        }
    }
    // Reached with false only when a name was asked for and no animation bears it; the message
    // then lists the names the file does have.
    if (!found) {
        std::string names;
        for (const tinygltf::Animation &anim : model.animations)
            names += (names.empty() ? "" : ", ") + quoted(anim.name);
        where.fail("animations", "no animation is named " + quoted(animation) +
                                     (names.empty() ? "; the file has none" : "; the file has " + names));
    }
    return shot;
}

}  // namespace standin
