// The web editor's page: its HTML, script and style sheet (the files of
// standin/edit/page/), compiled in so that the editor needs no files and
// fetches nothing from elsewhere.
#ifndef STANDIN_WEB_PAGE_H
#define STANDIN_WEB_PAGE_H

#include <string>

namespace standin {

const std::string &web_page_html();
const std::string &web_page_js();
const std::string &web_page_css();

}  // namespace standin

#endif
