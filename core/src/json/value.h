#pragma once
// A small free JSON value: what the server sends where a record leaves the
// shape open (the item of a change entry, the details of a change). Objects
// keep their keys in the order first seen; a key set twice keeps its later
// value in the place of the first.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace vq::json {

class Value;

struct Member;

class Value {
 public:
  enum class Kind { Null, Bool, Int, Double, String, Array, Object };
  using Array = std::vector<Value>;
  using Object = std::vector<Member>;

  Value() = default;
  Value(std::nullptr_t) {}
  Value(bool b) : v_(b) {}
  Value(int i) : v_(static_cast<std::int64_t>(i)) {}
  Value(std::int64_t i) : v_(i) {}
  Value(double d) : v_(d) {}
  Value(std::string s) : v_(std::move(s)) {}
  Value(std::string_view s) : v_(std::string(s)) {}
  Value(const char* s) : v_(std::string(s)) {}
  Value(Array a) : v_(std::move(a)) {}
  Value(Object o);

  static Value array() { return Value(Array{}); }
  static Value object() { return Value(Object{}); }

  Kind kind() const { return static_cast<Kind>(v_.index()); }
  bool is_null() const { return kind() == Kind::Null; }
  bool is_bool() const { return kind() == Kind::Bool; }
  bool is_int() const { return kind() == Kind::Int; }
  bool is_double() const { return kind() == Kind::Double; }
  bool is_number() const { return is_int() || is_double(); }
  bool is_string() const { return kind() == Kind::String; }
  bool is_array() const { return kind() == Kind::Array; }
  bool is_object() const { return kind() == Kind::Object; }

  // Accessors for the kind the value holds; asking for another kind is a
  // programming error (checked with assert).
  bool as_bool() const;
  std::int64_t as_int() const;
  double as_double() const;  // an Int converted to the nearest double
  const std::string& as_string() const;
  const Array& as_array() const;
  Array& as_array();
  const Object& as_object() const;
  Object& as_object();

  // The member `key` of an object, or nullptr (also when this is no object).
  const Value* find(std::string_view key) const;
  // The text held by member `key`, or nullptr when there is none or it holds
  // no text.
  const std::string* find_string(std::string_view key) const;

  // Sets member `key` of an object (a null value becomes an empty object
  // first): a key already present keeps its place and takes the new value.
  void set(std::string key, Value value);
  // Appends to an array (a null value becomes an empty array first).
  void push_back(Value value);

  bool operator==(const Value& other) const;

 private:
  std::variant<std::monostate, bool, std::int64_t, double, std::string, Array, Object> v_;
};

struct Member {
  std::string key;
  Value value;
  bool operator==(const Member&) const = default;
};

}  // namespace vq::json
