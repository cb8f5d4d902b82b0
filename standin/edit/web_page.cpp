/*
 * Turns the embedded bytes of the page's HTML, script and style sheet into strings, each built on
 * first use and kept for later calls.
 */
#include "standin/edit/web_page.h"

#include <cstddef>

// Generated at configure time from the files in standin/edit/page/
// (standin/edit/CMakeLists.txt).
extern const unsigned char hud_web_page_html[], hud_web_page_css[], hud_web_page_js[];
extern const std::size_t hud_web_page_html_size, hud_web_page_css_size, hud_web_page_js_size;

namespace standin {

namespace {

std::string text(const unsigned char *bytes, std::size_t size) {
    // The explicit size means the bytes need no terminating zero.
    return std::string(reinterpret_cast<const char *>(bytes), size);
}

}  // namespace

const std::string &web_page_html() {
    // A local static is initialised once even if several threads arrive together, so callers share
    // one string.
    static const std::string s = text(hud_web_page_html, hud_web_page_html_size);
    return s;
}
const std::string &web_page_js() {
    static const std::string s = text(hud_web_page_js, hud_web_page_js_size);
    return s;
}
const std::string &web_page_css() {
    static const std::string s = text(hud_web_page_css, hud_web_page_css_size);
    return s;
}

}  // namespace standin
