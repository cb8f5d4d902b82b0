// The web editor's API as JSON: the panels and the state the page is sent,
// and the actions it posts, checked and handed to the web driver.
#ifndef STANDIN_WEB_API_H
#define STANDIN_WEB_API_H

#include <nlohmann/json.hpp>
#include <string>

#include "standin/edit/web_driver.h"
#include "standin/edit/web_options.h"

namespace standin {

// The state the page draws: the panels open with their controls and
// handles, the notes, the outcome, the scene's frames and size.
nlohmann::json state_json(const WebSnapshot &snapshot, bool abandoned, const WebOptions &options);

// JSON text; bytes that are not UTF-8 (an item name, a file name) become
// U+FFFD instead of failing the answer.
std::string text_of(const nlohmann::json &j);

// The answer to an action the browser posts (POST /api/action): its HTTP
// status and JSON text. Any body is answered: one that is not an action for
// an open panel with "invalid" (422) and the reason, an action for a panel no
// longer on top with "stale" (409). An accepted action is answered once the
// module has played it (up to 20 seconds).
struct WebAnswer {
    int status = 200;
    std::string json;
};
WebAnswer answer_action(WebDriver &driver, const WebOptions &options, const std::string &body);

}  // namespace standin

#endif
