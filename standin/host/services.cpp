/*
 * Answers a module's service requests by name and serves the message and item records from plain
 * functions. Those functions find their state through the file-level pointer active, which the
 * Services constructor sets and the destructor clears. A module first calls lookup, which picks a
 * record; calls through that record then come back here, messages to add_message and item queries
 * to the current ItemSource. With no active services or no source they do nothing or give an empty
 * answer.
 */
#include "standin/host/services.h"

#include <stdexcept>

#include "standin/host/bounded_history.h"

namespace standin {

namespace {

Services *active = nullptr;

// "Info Messages".
void msg_info(const char *a, const char *b) {
    if (active) active->add_message(Message::Info, a, b);
}
void msg_error(const char *a, const char *b) {
    if (active) active->add_message(Message::Error, a, b);
}
void msg_warning(const char *a, const char *b) {
    if (active) active->add_message(Message::Warning, a, b);
}

// The records have static storage, so a pointer that a module keeps outlives the Services object;
// a call through it then finds active null.
const MessageFuncs message_record = {msg_info, msg_error, msg_warning};

// "LW Item Info": everything goes to the active services' item source.
const ItemSource *source() { return active ? active->items() : nullptr; }

LWItemID ii_first(int type, LWItemID) {
    const ItemSource *s = source();
    return s ? s->first(type) : 0;
}
LWItemID ii_next(LWItemID item) {
    const ItemSource *s = source();
    return s ? s->next(item) : 0;
}
LWItemID ii_first_child(LWItemID parent) {
    const ItemSource *s = source();
    return s ? s->firstChild(parent) : 0;
}
LWItemID ii_next_child(LWItemID parent, LWItemID prev) {
    const ItemSource *s = source();
    return s ? s->nextChild(parent, prev) : 0;
}
LWItemID ii_parent(LWItemID item) {
    const ItemSource *s = source();
    return s ? s->parent(item) : 0;
}
LWItemID ii_none(LWItemID) { return 0; }    // targets and goals: the scene has none
int ii_type(LWItemID item) {
    const ItemSource *s = source();
    return s ? s->type(item) : -1;
}
const char *ii_name(LWItemID item) {
    const ItemSource *s = source();
    return s ? s->name(item) : nullptr;
}
// vec is zeroed first, so an unknown item reads as 0 0 0. Of the item queries here only this one
// counts unknown identifiers, and with no source set every identifier counts as unknown.
void ii_param(LWItemID item, int code, double time, double vec[3]) {
    if (!vec) return;
    vec[0] = vec[1] = vec[2] = 0.0;
    const ItemSource *s = source();
    if (s && s->known(item)) {
        s->param(item, code, time, vec);
    } else if (active) {
        active->count_unknown(item);
    }
}

const ItemInfo item_record = {ii_first,  ii_next, ii_first_child, ii_next_child, ii_parent,
                              ii_none,   ii_none, ii_type,        ii_name,       ii_param};

}  // namespace

const char *kind_name(Message::Kind kind) {
    switch (kind) {
        case Message::Info: return "info";
        case Message::Error: return "error";
        case Message::Warning: return "warning";
    }
    return "message";
}

Services::Services() {
    if (active) {
        throw std::logic_error(
            "standin::Services: another host is active in this process; one at a time");
    }
    active = this;
    provide(LW_PANEL_SERVICE, const_cast<LWPanelFuncs *>(panels_.funcs()));
}

Services::~Services() {
    // Cleared before the members are destroyed, so a record call made while panels_ is torn down
    // does not reach a half-destroyed object.
    if (active == this) active = nullptr;
}

Services *Services::current() { return active; }

GlobalFunc *Services::global() const { return &Services::lookup; }

void Services::withhold(const std::string &service, bool w) {
    if (w) withheld_.insert(service);
    else withheld_.erase(service);
}

bool Services::withheld(const std::string &service) const { return withheld_.count(service) != 0; }

void Services::provide(const std::string &service, void *record) {
    if (record) extra_[service] = record;
    else extra_.erase(service);
}

const MessageFuncs &Services::message_funcs() const { return message_record; }
const ItemInfo &Services::item_info() const { return item_record; }

void Services::add_message(Message::Kind kind, const char *line1, const char *line2) {
    messages_.push_back({kind, line1 ? line1 : "", line2 ? line2 : ""});
    if (listener_) listener_(messages_.back());
    // Trimming waits until the listener has returned, because the listener was given a reference
    // into messages_.
    drop_oldest(messages_, recent_);
}

// The name is logged before the withheld test, so refused and unknown names show up in lookups_
// too. The two built-in names are matched before extra_, so a record provided under either of them
// is not returned.
void *Services::lookup(const char *serviceName, int) {
    if (!active || !serviceName) return nullptr;
    const std::string name = serviceName;
    active->lookups_.push_back(name);
    drop_oldest(active->lookups_, active->recent_);
    if (active->withheld(name)) return nullptr;
    if (name == LW_MESSAGE_SERVICE) return const_cast<MessageFuncs *>(&message_record);
    if (name == LW_ITEMINFO_SERVICE) return const_cast<ItemInfo *>(&item_record);
    auto it = active->extra_.find(name);
    return it == active->extra_.end() ? nullptr : it->second;
}

}  // namespace standin
