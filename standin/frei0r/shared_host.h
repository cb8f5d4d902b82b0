// What every instance of one loaded copy of the plug-in's engine shares: the
// module, the host services its filters were activated with, the messages
// already shown, and one lock. Editors run instances on several threads at
// once, but the module keeps a frame pass's working state in module-level
// variables and the services are one per process, so only the holder of the
// lock may call into the module or the services. The plug-in runs passes at
// once by loading separate copies of the engine, each with a copy of the
// module of its own (setup_engine()).
#ifndef STANDIN_FREI0R_SHARED_HOST_H
#define STANDIN_FREI0R_SHARED_HOST_H

#include <memory>
#include <mutex>
#include <string>

#include "standin/host/loader.h"
#include "standin/host/services.h"

namespace standin::frei0r {

// The shared host, locked while this lives.
// How the dispatching plug-in sets up this copy of the engine: the module's
// path (empty: found beside this file), whether to load the module from a
// copy of its file in memory (every copy of the engine but the first: the
// dynamic loader loads a file once per process), and where messages go (null:
// standard error, each once).
struct EngineSetup {
    std::string module_path;
    bool module_from_memory = false;
    void (*report)(const char *key, const char *text) = nullptr;
};
void setup_engine(EngineSetup setup);

class SharedHost {
public:
    SharedHost();       // waits for the lock
    SharedHost(const SharedHost &) = delete;
    SharedHost &operator=(const SharedHost &) = delete;

    // The services, made on first use; the module's messages go to standard
    // error, each text once.
    Services &services();

    // The module that belongs to this plug-in, found beside it, opened on
    // first use and kept from then on, as the plug-in and its engines are
    // (editors make and end instances all the time; a copy unloaded on one
    // thread and another loaded where it lay would also look to the thread
    // checker like one memory written by both). Throws LoadError naming the
    // folders looked in, or what the loader found wrong.
    std::shared_ptr<Module> module();

    // Writes "ovrahud: TEXT" on standard error unless a message under the
    // same key was written before in this process (among the last thousand
    // keys). Only while a SharedHost lives (the caller's, or one further up
    // the stack).
    static void report_once(const std::string &key, const std::string &text);

    // Instances count themselves in and out; when the last one goes, the
    // services are released.
    void instance_made();
    void instance_gone();

private:
    std::unique_lock<std::mutex> lock_;
};

}  // namespace standin::frei0r

#endif
