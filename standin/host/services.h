// The host's services: the global lookup that modules receive at activation
// and the records it hands out ("Info Messages", "LW Item Info", and a slot
// for "LWPanelServices" that the panel services fill).
//
// The lookup function a module gets has no context argument, so it reaches
// the services through one process-wide pointer: at most one Services object
// is active per process at a time (constructing a second while one lives
// throws). Everything runs on the host's one calling thread.
#ifndef STANDIN_SERVICES_H
#define STANDIN_SERVICES_H

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "host/lwhost.h"
#include "host/lwpanel.h"
#include "standin/host/panels.h"

namespace standin {

// A message a module showed through "Info Messages".
struct Message {
    enum Kind { Info, Error, Warning };
    Kind kind;
    std::string line1;
    std::string line2;
};

const char *kind_name(Message::Kind kind);     // "info", "error", "warning"

// What "LW Item Info" answers from: the scene's items. Identifiers that the
// source does not know are answered with zeros (and counted by Services).
class ItemSource {
public:
    virtual ~ItemSource() = default;
    virtual LWItemID first(int itemType) const = 0;         // 0 when there is none
    virtual LWItemID next(LWItemID item) const = 0;         // next of the same type, or 0
    virtual LWItemID firstChild(LWItemID parent) const = 0;
    virtual LWItemID nextChild(LWItemID parent, LWItemID prev) const = 0;
    virtual LWItemID parent(LWItemID item) const = 0;
    virtual bool known(LWItemID item) const = 0;
    virtual int type(LWItemID item) const = 0;              // LWI_*, -1 unknown
    virtual const char *name(LWItemID item) const = 0;      // null unknown
    // Fills vec for a known item; codes other than 5, 6 and 8 give zeros.
    virtual void param(LWItemID item, int code, double time, double vec[3]) const = 0;
};

class Services {
public:
    Services();     // becomes the process's active services; throws if one is active
    ~Services();
    Services(const Services &) = delete;
    Services &operator=(const Services &) = delete;

    // The active services, or null.
    static Services *current();

    // The lookup handed to modules.
    GlobalFunc *global() const;

    // Withholding a service makes the lookup answer null for it.
    void withhold(const std::string &service, bool withheld = true);
    bool withheld(const std::string &service) const;

    // Offers a further service record under a name (the panel services use
    // LW_PANEL_SERVICE); null removes it.
    void provide(const std::string &service, void *record);

    // "LWPanelServices": offered from the start under LW_PANEL_SERVICE;
    // withhold(LW_PANEL_SERVICE) takes it away.
    PanelServices &panels() { return panels_; }
    const PanelServices &panels() const { return panels_; }

    // Every name asked for through the lookup, in order.
    const std::vector<std::string> &lookups() const { return lookups_; }

    // Bounds the lookups and the messages kept, for a session of any length
    // (an edit that opens thousands of panels): past twice `entries`, the
    // oldest are dropped down to `entries`. 0 (the default): all are kept.
    // The panels bound their log themselves (PanelServices::keep_recent).
    void keep_recent(std::size_t entries) { recent_ = entries; }

    // "Info Messages": every message is kept (see keep_recent); the listener
    // (if any) also gets each one as it arrives (the command line prints them).
    const std::vector<Message> &messages() const { return messages_; }
    void clear_messages() { messages_.clear(); }
    void on_message(std::function<void(const Message &)> listener) { listener_ = std::move(listener); }
    const std::function<void(const Message &)> &message_listener() const { return listener_; }

    // "LW Item Info" answers from this source (none: no items at all). The
    // source must outlive its use.
    void set_items(const ItemSource *source) { items_ = source; }
    const ItemSource *items() const { return items_; }

    // Queries that named an identifier the scene does not know, by identifier.
    const std::map<LWItemID, long> &unknown_items() const { return unknown_; }

    // The records themselves (for host code that calls them directly).
    const MessageFuncs &message_funcs() const;
    const ItemInfo &item_info() const;

    // Internal: called by the record functions.
    void add_message(Message::Kind kind, const char *line1, const char *line2);
    void count_unknown(LWItemID item) { ++unknown_[item]; }

private:
    static void *lookup(const char *serviceName, int useClientData);

    std::set<std::string> withheld_;
    std::map<std::string, void *> extra_;
    std::vector<std::string> lookups_;
    std::vector<Message> messages_;
    std::size_t recent_ = 0;
    std::function<void(const Message &)> listener_;
    const ItemSource *items_ = nullptr;
    std::map<LWItemID, long> unknown_;
    PanelServices panels_;
};

}  // namespace standin

#endif
