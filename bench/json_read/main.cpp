// Reads one large `ls` answer (10,000 files, 1,000 folders) into ListResponse
// with our reader, with nlohmann-json (parse, then convert) and with simdjson
// on-demand, and prints the median times:
//   json_read_vs_nlohmann <ours_ms> <ref_ms> <ratio>
//   json_read_vs_simdjson <ours_ms> <ref_ms> <ratio>
// ratio = reference time / our time (above 1: ours is faster).

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <simdjson.h>
#include <string>
#include <vector>

#include "json/read.h"
#include "net/api_client/answers.h"

namespace {

using vq::models::Breadcrumb;
using vq::models::FileItem;
using vq::models::Folder;
using vq::models::Tag;
using vq::net::ListResponse;

// Makes 64 hex digits that depend only on the seed, so each run of the program builds the same
// text. Unsigned arithmetic wraps modulo 2^32, which the generator relies on. Seed 0 starts with x
// = 12345; the first step gives 3554416254, whose bits 16 to 19 are 12, so the string begins with
// "c".
std::string hex64(unsigned seed) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  unsigned x = seed * 2654435761u + 12345u;
  for (int i = 0; i < 64; ++i) {
    x = x * 1103515245u + 12345u;
    // Takes bits 16 to 19 because the lowest bits of such a generator repeat after very few steps.
    out.push_back(digits[(x >> 16) & 0xF]);
  }
  return out;
}

// Writes the answer by hand rather than through one of the measured libraries. The remainders of i
// mix null, absent-looking and filled values: file 0 has a null folder_id, a width, a description,
// a lock and two tags, while file 1 has folder 4711, size 1048577, version 2, null width and an
// empty tag list.
std::string make_answer() {
  std::string t;
  // Sets aside 9 * 2^20 = 9437184 bytes so that the many appends below need not keep moving the
  // text; a longer text would still grow.
  t.reserve(9 << 20);
  t += "{\n  \"folders\": [";
  for (int i = 0; i < 1000; ++i) {
    if (i) t += ",";
    std::string n = std::to_string(i);
    t += "\n    {\"id\": " + std::to_string(5000 + i) + ", \"parent_id\": 4711, \"owner_id\": 12, \"name\": \"Projekt " + n +
         "\", \"path\": \"/Kunden/Projekt " + n + "\", \"depth\": 2, \"color\": " + (i % 3 ? "null" : "\"#3366cc\"") +
         ", \"created_at\": \"2026-03-14 09:26:53\", \"updated_at\": \"2026-11-02 17:45:10\", \"is_favorite\": " +
         (i % 7 ? "false" : "true") + ", \"item_type\": \"folder\", \"owner_name\": \"J\\u00fcrgen M\\u00fcller\", \"display_name\": " +
         (i % 10 ? "null" : "\"Projekt " + n + " (geteilt)\"") + ", \"file_count\": " + std::to_string(i * 3) + "}";
  }
  t += "\n  ],\n  \"files\": [";
  for (int i = 0; i < 10000; ++i) {
    if (i) t += ",";
    std::string n = std::to_string(i);
    // is_shared and share_count both follow i % 4, so a file is shared exactly when its count is
    // not 0. download_count and path are keys that file_from and sj_file do not store.
    t += "\n    {\"id\": " + std::to_string(100000 + i) + ", \"folder_id\": " + (i % 5 ? "4711" : "null") +
         ", \"owner_id\": 12, \"name\": \"Rechnung_2026_" + n + " \\u00c4nderung.pdf\", \"size\": " +
         std::to_string(1048576LL * (i % 97) + i) + ", \"mime_type\": \"application/pdf\", \"checksum_sha256\": \"" + hex64(i) +
         "\", \"current_version\": " + std::to_string(1 + i % 9) + ", \"has_thumbnail\": " + (i % 2 ? "true" : "false") +
         ", \"width\": " + (i % 4 ? "null" : "1920") + ", \"height\": " + (i % 4 ? "null" : "1080") +
         ", \"description\": " + (i % 6 ? "null" : "\"Quartalsabschluss, zweite Fassung\"") +
         ", \"created_at\": \"2026-05-01 08:00:00\", \"updated_at\": \"2026-12-15 23:59:59\", \"is_favorite\": " +
         (i % 11 ? "false" : "true") + ", \"is_locked\": " + (i % 13 ? "false, \"locked_by\": null, \"locked_by_user_id\": null, \"lock_expires_at\": null"
                                                                      : "true, \"locked_by\": \"Eva Schmidt\", \"locked_by_user_id\": 33, \"lock_expires_at\": \"2026-12-16 12:00:00\"") +
         ", \"share_count\": " + std::to_string(i % 4) + ", \"is_shared\": " + (i % 4 ? "true" : "false") + ", \"tags\": " +
         (i % 3 ? "[]" : "[{\"id\": 1, \"name\": \"Wichtig\", \"color\": \"#ff0000\"}, {\"id\": 2, \"name\": \"Steuer\", \"color\": null}]") +
         ", \"item_type\": \"file\", \"owner_name\": \"J\\u00fcrgen M\\u00fcller\", \"display_name\": \"Rechnung_2026_" + n +
         " \\u00c4nderung.pdf\", \"download_count\": " + std::to_string(i % 50) + ", \"path\": \"/Kunden/Projekt\"}";
  }
  // These totals are literals, and neither reference reader derives them from the arrays. Changing
  // a loop count above means changing them here as well.
  t += "\n  ],\n  \"total_files\": 10000,\n  \"total_folders\": 1000,\n  \"limit\": 20000,\n  \"offset\": 0,\n";
  t += "  \"breadcrumb\": [{\"id\": 0, \"name\": \"Start\"}, {\"id\": 4711, \"name\": \"Kunden\"}]\n}\n";
  return t;
}

// ---- nlohmann: parse, then convert ----------------------------------------

using nlohmann::json;

// Leaves out untouched when the key is missing or null, so both cases end as an empty optional. A
// value of the wrong type makes get throw.
template <class T>
void opt(const json& j, const char* key, std::optional<T>& out) {
  auto it = j.find(key);
  if (it == j.end() || it->is_null()) return;
  out = it->get<T>();
}

// A missing id or name throws through at; a missing or null color just leaves the field unset.
Tag tag_from(const json& j) {
  Tag t;
  t.id = j.at("id").get<std::int64_t>();
  t.name = j.at("name").get<std::string>();
  if (auto it = j.find("color"); it != j.end() && !it->is_null()) t.color = it->get<std::string>();
  return t;
}

// Three kinds of access set the rules per field: at throws when the key is missing, value falls
// back to its default only when the key is missing (a null there throws), and opt accepts both
// missing and null.
FileItem file_from(const json& j) {
  FileItem f;
  f.id = j.at("id").get<std::int64_t>();
  // A null folder_id keeps the field's initial value here, whereas sj_file stores 0. The two
  // readers agree only while that initial value is 0.
  if (auto it = j.find("folder_id"); it != j.end() && !it->is_null()) f.folder_id = it->get<std::int64_t>();
  f.owner_id = j.at("owner_id").get<std::int64_t>();
  f.name = j.at("name").get<std::string>();
  f.size = j.at("size").get<std::int64_t>();
  f.mime_type = j.at("mime_type").get<std::string>();
  opt(j, "checksum_sha256", f.checksum_sha256);
  f.current_version = j.at("current_version").get<std::int64_t>();
  f.has_thumbnail = j.value("has_thumbnail", false);
  opt(j, "width", f.width);
  opt(j, "height", f.height);
  opt(j, "description", f.description);
  f.created_at = j.at("created_at").get<std::string>();
  f.updated_at = j.at("updated_at").get<std::string>();
  f.is_favorite = j.value("is_favorite", false);
  f.is_locked = j.value("is_locked", false);
  opt(j, "locked_by", f.locked_by);
  opt(j, "locked_by_user_id", f.locked_by_user_id);
  opt(j, "lock_expires_at", f.lock_expires_at);
  f.share_count = j.value("share_count", std::int64_t{0});
  f.is_shared = j.value("is_shared", false);
  if (auto it = j.find("tags"); it != j.end() && !it->is_null()) {
    // Created before the loop so that "tags": [] yields a present but empty list, distinct from
    // the unset optional left by null or a missing key. The comparison in main depends on this
    // difference.
    f.tags.emplace();
    for (const auto& t : *it) f.tags->push_back(tag_from(t));
  }
  f.item_type = j.value("item_type", std::string("file"));
  opt(j, "owner_name", f.owner_name);
  opt(j, "display_name", f.display_name);
  return f;
}

Folder folder_from(const json& j) {
  Folder f;
  f.id = j.at("id").get<std::int64_t>();
  opt(j, "parent_id", f.parent_id);
  f.owner_id = j.at("owner_id").get<std::int64_t>();
  f.name = j.at("name").get<std::string>();
  opt(j, "path", f.path);
  f.depth = j.value("depth", std::int64_t{0});
  opt(j, "color", f.color);
  f.created_at = j.at("created_at").get<std::string>();
  f.updated_at = j.at("updated_at").get<std::string>();
  f.is_favorite = j.value("is_favorite", false);
  f.item_type = j.value("item_type", std::string("folder"));
  opt(j, "owner_name", f.owner_name);
  opt(j, "display_name", f.display_name);
  return f;
}

// Builds the whole tree first and then copies from it into the structs. The tree is also freed
// before the function returns, so the measured time covers parsing, converting and tearing down.
ListResponse nlohmann_read(const std::string& text) {
  json j = json::parse(text);
  ListResponse l;
  for (const auto& f : j.at("folders")) l.folders.push_back(folder_from(f));
  for (const auto& f : j.at("files")) l.files.push_back(file_from(f));
  l.total_files = j.value("total_files", std::int64_t{0});
  l.total_folders = j.value("total_folders", std::int64_t{0});
  l.limit = j.value("limit", std::int64_t{0});
  l.offset = j.value("offset", std::int64_t{0});
  // Iterating a null value visits nothing, so a null breadcrumb gives an empty list just like a
  // missing one.
  if (auto it = j.find("breadcrumb"); it != j.end())
    for (const auto& b : *it) l.breadcrumb.push_back({b.at("id").get<std::int64_t>(), b.at("name").get<std::string>()});
  return l;
}

// ---- simdjson on-demand ---------------------------------------------------

namespace od = simdjson::ondemand;

// Tests for null before reading, as file_from does through opt. The cast turns simdjson's result
// into a plain number and throws if the value is not an integer that fits.
template <class T>
void sj_opt_int(od::value v, std::optional<T>& out) {
  if (v.is_null()) return;
  out = std::int64_t(v.get_int64());
}
void sj_opt_str(od::value v, std::optional<std::string>& out) {
  if (v.is_null()) return;
  // Copies the characters because the view points into the parser's buffer, which the next iterate
  // call reuses.
  out = std::string(std::string_view(v.get_string()));
}

// Walks the fields once in document order instead of looking each one up, which suits a reader
// that only moves forward. A key that matches no branch is skipped when the loop advances, and a
// key that is absent leaves its field at the initial value, without the exception at raises in
// file_from.
FileItem sj_file(od::object o) {
  FileItem f;
  // Preset to the same default file_from uses, and overwritten if the key turns up.
  f.item_type = "file";
  for (auto field : o) {
    // The key must be taken before the value, since asking for the value moves past the key.
    std::string_view k = field.unescaped_key();
    od::value v = field.value();
    // The chain is tried from the top: "id" matches on the first comparison, "display_name" on the
    // 25th, and "download_count" fails all 25.
    if (k == "id") f.id = v.get_int64();
    else if (k == "folder_id") f.folder_id = v.is_null() ? 0 : std::int64_t(v.get_int64());
    else if (k == "owner_id") f.owner_id = v.get_int64();
    else if (k == "name") f.name = std::string_view(v.get_string());
    else if (k == "size") f.size = v.get_int64();
    else if (k == "mime_type") f.mime_type = std::string_view(v.get_string());
    else if (k == "checksum_sha256") sj_opt_str(v, f.checksum_sha256);
    else if (k == "current_version") f.current_version = v.get_int64();
    else if (k == "has_thumbnail") f.has_thumbnail = v.get_bool();
    else if (k == "width") sj_opt_int(v, f.width);
    else if (k == "height") sj_opt_int(v, f.height);
    else if (k == "description") sj_opt_str(v, f.description);
    else if (k == "created_at") f.created_at = std::string_view(v.get_string());
    else if (k == "updated_at") f.updated_at = std::string_view(v.get_string());
    else if (k == "is_favorite") f.is_favorite = v.get_bool();
    else if (k == "is_locked") f.is_locked = v.get_bool();
    else if (k == "locked_by") sj_opt_str(v, f.locked_by);
    else if (k == "locked_by_user_id") sj_opt_int(v, f.locked_by_user_id);
    else if (k == "lock_expires_at") sj_opt_str(v, f.lock_expires_at);
    else if (k == "share_count") f.share_count = v.get_int64();
    else if (k == "is_shared") f.is_shared = v.get_bool();
    else if (k == "tags") {
      if (!v.is_null()) {
        // Makes an empty array a present list, matching file_from.
        f.tags.emplace();
        for (auto t : v.get_array()) {
          Tag tag;
          for (auto tf : t.get_object()) {
            std::string_view tk = tf.unescaped_key();
            od::value tv = tf.value();
            if (tk == "id") tag.id = tv.get_int64();
            else if (tk == "name") tag.name = std::string_view(tv.get_string());
            else if (tk == "color") { if (!tv.is_null()) tag.color = std::string_view(tv.get_string()); }
          }
          f.tags->push_back(std::move(tag));
        }
      }
    } else if (k == "item_type") f.item_type = std::string_view(v.get_string());
    else if (k == "owner_name") sj_opt_str(v, f.owner_name);
    else if (k == "display_name") sj_opt_str(v, f.display_name);
  }
  return f;
}

// Same forward walk as sj_file. depth, is_favorite and item_type may be absent but not null, as in
// folder_from.
Folder sj_folder(od::object o) {
  Folder f;
  f.item_type = "folder";
  for (auto field : o) {
    std::string_view k = field.unescaped_key();
    od::value v = field.value();
    if (k == "id") f.id = v.get_int64();
    else if (k == "parent_id") sj_opt_int(v, f.parent_id);
    else if (k == "owner_id") f.owner_id = v.get_int64();
    else if (k == "name") f.name = std::string_view(v.get_string());
    else if (k == "path") sj_opt_str(v, f.path);
    else if (k == "depth") f.depth = v.get_int64();
    else if (k == "color") sj_opt_str(v, f.color);
    else if (k == "created_at") f.created_at = std::string_view(v.get_string());
    else if (k == "updated_at") f.updated_at = std::string_view(v.get_string());
    else if (k == "is_favorite") f.is_favorite = v.get_bool();
    else if (k == "item_type") f.item_type = std::string_view(v.get_string());
    else if (k == "owner_name") sj_opt_str(v, f.owner_name);
    else if (k == "display_name") sj_opt_str(v, f.display_name);
  }
  return f;
}

// The caller supplies the parser so that its buffers are reused between calls. It can serve only
// one document at a time, and the text must outlive the walk; everything kept in the result is a
// copy.
ListResponse simdjson_read(od::parser& parser, const simdjson::padded_string& text) {
  ListResponse l;
  od::document doc = parser.iterate(text);
  for (auto field : doc.get_object()) {
    std::string_view k = field.unescaped_key();
    od::value v = field.value();
    if (k == "folders") {
      // Each element is read to its end before the loop moves on, because the nested objects share
      // one position in the text with the outer loop.
      for (auto f : v.get_array()) l.folders.push_back(sj_folder(f.get_object()));
    } else if (k == "files") {
      for (auto f : v.get_array()) l.files.push_back(sj_file(f.get_object()));
    } else if (k == "total_files") l.total_files = v.get_int64();
    else if (k == "total_folders") l.total_folders = v.get_int64();
    else if (k == "limit") l.limit = v.get_int64();
    else if (k == "offset") l.offset = v.get_int64();
    else if (k == "breadcrumb") {
      for (auto b : v.get_array()) {
        Breadcrumb c;
        for (auto bf : b.get_object()) {
          std::string_view bk = bf.unescaped_key();
          if (bk == "id") c.id = bf.value().get_int64();
          else if (bk == "name") c.name = std::string_view(bf.value().get_string());
        }
        l.breadcrumb.push_back(std::move(c));
      }
    }
  }
  return l;
}

// Times each call on its own, including the destruction of whatever f creates inside. runs must be
// at least 1, as an empty list has no middle element.
template <class F>
double median_ms(int runs, F&& f) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    auto start = std::chrono::steady_clock::now();
    f();
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  // With 9 runs this is index 4, the fifth smallest time. An even count takes the upper of the two
  // middle values: index 2 of 4.
  return times[times.size() / 2];
}

}  // namespace

int main() {
  const std::string text = make_answer();
  // simdjson needs readable padding after the text, so it gets its own copy, made once and outside
  // the timed part.
  const simdjson::padded_string padded(text);
  od::parser parser;

  // All three must agree before anything is timed.
  auto ours = vq::json::read<ListResponse>(text);
  if (!ours) {
    std::fprintf(stderr, "our reader failed: %s\n", ours.error().message.c_str());
    return 1;
  }
  // Compares both references with our result field by field through ==, so a reader that skips
  // work cannot win on time. This also warms up the parser's buffers before its timed runs.
  if (!(nlohmann_read(text) == *ours) || !(simdjson_read(parser, padded) == *ours)) {
    std::fprintf(stderr, "the readers disagree\n");
    return 1;
  }
  // Goes to stderr so that stdout carries only the figure lines.
  std::fprintf(stderr, "answer: %.1f MB, %zu files, %zu folders\n", text.size() / 1e6, ours->files.size(), ours->folders.size());

  constexpr int runs = 9;
  // Adding up the file counts keeps the results in use, so the reads cannot be dropped as dead
  // code. Three readers, 9 runs each and 10000 files make 270000.
  std::size_t sink = 0;
  // Dereferenced without a check because the same text was already read successfully above.
  double ours_ms = median_ms(runs, [&] { sink += vq::json::read<ListResponse>(text)->files.size(); });
  double nlohmann_ms = median_ms(runs, [&] { sink += nlohmann_read(text).files.size(); });
  double simdjson_ms = median_ms(runs, [&] { sink += simdjson_read(parser, padded).files.size(); });
  if (sink == 0) return 1;

  // The ratio divides the reference time by ours: 40 ms against 10 ms prints 4.00.
  std::printf("%-32s %14.2f %14.2f %8.2f\n", "json_read_vs_nlohmann", ours_ms, nlohmann_ms, nlohmann_ms / ours_ms);
  std::printf("%-32s %14.2f %14.2f %8.2f\n", "json_read_vs_simdjson", ours_ms, simdjson_ms, simdjson_ms / ours_ms);
  return 0;
}
