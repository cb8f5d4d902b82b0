// A fake host for the module's own functions: a global lookup that answers
// "Info Messages" and "LW Item Info" unless told to withhold them, records
// every name asked for and keeps every message shown.
#ifndef HUD_TESTS_MODULE_SHELL_FAKE_SERVICES_H
#define HUD_TESTS_MODULE_SHELL_FAKE_SERVICES_H

#include <string>
#include <vector>

#include "host/lwhost.h"

namespace fakehost {

struct Shown {
    std::string kind, line1, line2;
};

struct Services {
    bool messages = true;
    bool items = true;
    std::vector<std::string> lookups;
    std::vector<Shown> shown;
    MessageFuncs message_funcs{};
    ItemInfo item_info{};
};

// The one fake host of the process; reset() clears it and returns it.
Services &services();
Services &reset();

// The lookup handed to activation functions.
void *global(const char *name, int use_client_data);

}  // namespace fakehost

#endif
