/*
 * Answers service lookups from one process-wide record, which also logs the names asked for and
 * the messages shown. A test calls reset(), may then clear the messages or items flag to withhold
 * a service, and hands global() to the code under test. Afterwards it reads the two lists.
 */
#include "fake_services.h"

#include <cstring>

namespace fakehost {

namespace {

Services the_services;

void info(const char *a, const char *b) { the_services.shown.push_back({"info", a, b}); }
void error(const char *a, const char *b) { the_services.shown.push_back({"error", a, b}); }
void warning(const char *a, const char *b) { the_services.shown.push_back({"warning", a, b}); }

LWItemID no_item(int, LWItemID) { return 0; }
void zero_param(LWItemID, int, double, double vec[3]) { vec[0] = vec[1] = vec[2] = 0.0; }

}  // namespace

Services &services() { return the_services; }

Services &reset() {
    the_services = Services{};
    // The assignment above cleared the callback pointers, so each reset has to set them again.
    the_services.message_funcs = {info, error, warning};
    the_services.item_info.first = no_item;
    the_services.item_info.param = zero_param;
    return the_services;
}

void *global(const char *name, int) {
    // Logged before any match, so a withheld or unknown name is recorded too.
    the_services.lookups.push_back(name);
    if (the_services.messages && std::strcmp(name, LW_MESSAGE_SERVICE) == 0)
        return &the_services.message_funcs;
    if (the_services.items && std::strcmp(name, LW_ITEMINFO_SERVICE) == 0)
        return &the_services.item_info;
    return nullptr;
}

}  // namespace fakehost
