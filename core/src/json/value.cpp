/*
 * Gives checked access to the one variant behind a JSON value. Reads go through accessors that
 * demand the right kind or through lookups that yield nullptr, while set and push_back turn a null
 * value into the container they need. References and pointers handed out point into the value
 * itself.
 */
#include "json/value.h"

#include <cassert>

namespace vq::json {

Value::Value(Object o) : v_(std::move(o)) {}

bool Value::as_bool() const {
  assert(is_bool());
  return std::get<bool>(v_);
}

std::int64_t Value::as_int() const {
  assert(is_int());
  return std::get<std::int64_t>(v_);
}

double Value::as_double() const {
  assert(is_number());
  // An Int beyond 2^53 may lose its low digits here.
  if (is_int()) return static_cast<double>(std::get<std::int64_t>(v_));
  return std::get<double>(v_);
}

const std::string& Value::as_string() const {
  assert(is_string());
  return std::get<std::string>(v_);
}

const Value::Array& Value::as_array() const {
  assert(is_array());
  return std::get<Array>(v_);
}

Value::Array& Value::as_array() {
  assert(is_array());
  return std::get<Array>(v_);
}

const Value::Object& Value::as_object() const {
  assert(is_object());
  return std::get<Object>(v_);
}

Value::Object& Value::as_object() {
  assert(is_object());
  return std::get<Object>(v_);
}

const Value* Value::find(std::string_view key) const {
  if (!is_object()) return nullptr;
  // A linear scan, so the first match wins. A later set that adds a member can move the storage
  // and leave this pointer dangling.
  for (const Member& m : std::get<Object>(v_)) {
    if (m.key == key) return &m.value;
  }
  return nullptr;
}

const std::string* Value::find_string(std::string_view key) const {
  const Value* v = find(key);
  if (v == nullptr || !v->is_string()) return nullptr;
  return &v->as_string();
}

void Value::set(std::string key, Value value) {
  if (is_null()) v_ = Object{};
  assert(is_object());
  Object& members = std::get<Object>(v_);
  for (Member& m : members) {
    if (m.key == key) {
      m.value = std::move(value);
      return;
    }
  }
  members.push_back(Member{std::move(key), std::move(value)});
}

void Value::push_back(Value value) {
  if (is_null()) v_ = Array{};
  assert(is_array());
  std::get<Array>(v_).push_back(std::move(value));
}

// The kind counts, so Int 1 differs from Double 1.0, and so does the order of object members.
bool Value::operator==(const Value& other) const { return v_ == other.v_; }

}  // namespace vq::json
