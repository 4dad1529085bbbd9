// The JSON bodies of the two actions that take JSON, written from their
// records by the JSON writer.

#include "json/write.h"
#include "net/api_client/answers.h"

namespace vq::net {

namespace {

// Every value becomes a JSON string, even one that looks like a number: "5" stays text. The map
// hands out its keys in sorted order.
json::Value params_to_value(const std::map<std::string, std::string>& params) {
  json::Value obj = json::Value::object();
  for (const auto& [key, text] : params) obj.set(key, json::Value(text));
  return obj;
}

json::Value operation_to_value(const BatchOperation& operation) {
  json::Value obj = json::Value::object();
  obj.set("action", json::Value(operation.action));
  // The member is set even without params, then with a default-constructed value; an empty map
  // gives an empty object instead.
  obj.set("params", operation.params ? params_to_value(*operation.params) : json::Value());
  return obj;
}

}  // namespace

// Operations keep the caller's order, and an empty vector still yields "operations" with an empty
// array.
std::string batch_body(const std::vector<BatchOperation>& operations) {
  json::Value list = json::Value::array();
  for (const auto& op : operations) list.push_back(operation_to_value(op));
  json::Value body = json::Value::object();
  body.set("operations", std::move(list));
  return json::write(body);
}

// Checksums pass through unchecked, duplicates included.
std::string batch_check_exists_body(const std::vector<std::string>& checksums) {
  json::Value list = json::Value::array();
  for (const auto& sum : checksums) list.push_back(json::Value(sum));
  json::Value body = json::Value::object();
  body.set("checksums", std::move(list));
  return json::write(body);
}

}  // namespace vq::net
