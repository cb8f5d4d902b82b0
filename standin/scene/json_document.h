// A JSON document parsed and freed so that running out of memory is an
// exception the program can report: nlohmann's destructor allocates while
// it frees a document with nested values, and when that fails during the
// unwinding of a bad_alloc the program aborts.
#ifndef STANDIN_SCENE_JSON_DOCUMENT_H
#define STANDIN_SCENE_JSON_DOCUMENT_H

#include <string>

#include <nlohmann/json.hpp>

namespace standin {

// As nlohmann::json::parse(text) (its parse_error and out_of_range
// exceptions for a bad text), except that when memory runs out the part
// already built is freed without allocating and std::bad_alloc is thrown.
// With `duplicate_keys`, it is set when an object gives a key twice (the
// document keeps the last).
nlohmann::json parse_json_document(const std::string &text, bool *duplicate_keys = nullptr);

// Frees every value of `doc`, deepest last values first, never allocating;
// `doc` is left null. For a document about to be destroyed while memory is
// short.
void dismantle_json(nlohmann::json &doc) noexcept;

}  // namespace standin

#endif
