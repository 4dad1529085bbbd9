/*
 * Presents the server's file and folder records, and the storage root, as items of the
 * file-provider framework. The accessors look at which record data_ holds and fall back to the
 * root's answer, or to nothing, when it is neither file nor folder. Free functions turn server ids
 * into identifiers and back and server timestamps into dates, and the accessors build on them, so
 * identifiers, parents and versions follow one scheme. Nothing is cached: each answer is computed
 * from the record on every call.
 */
#include "extension/file_provider_item.h"

#include <QString>
#include <charconv>
#include <ctime>

#include "VarnelCore/varnel_quillbank_core/ffi_client.h"
#include "platform/fileprovider/with_number.h"


namespace vqext {
namespace {

// Takes exactly n decimal digits, so a sign, a space or a short text fails. After a false result
// out may hold a partial number.
bool digits(const std::string& s, std::size_t pos, std::size_t n, int& out) {
  if (pos + n > s.size()) return false;
  out = 0;
  for (std::size_t i = pos; i < pos + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    out = out * 10 + (s[i] - '0');
  }
  return true;
}

// Date and time "yyyy-MM-dd?HH:mm:ss" at the start, with sep between them.
bool dateTimeAt(const std::string& s, char sep, std::tm& tm) {
  int y, mo, d, h, mi, se;
  // The length check must come before s[4] and the later direct indexing. Text beyond the 19
  // characters is left for the caller to judge.
  if (!digits(s, 0, 4, y) || s.size() < 19 || s[4] != '-' || !digits(s, 5, 2, mo) || s[7] != '-' ||
      !digits(s, 8, 2, d) || s[10] != sep || !digits(s, 11, 2, h) || s[13] != ':' || !digits(s, 14, 2, mi) ||
      s[16] != ':' || !digits(s, 17, 2, se)) {
    return false;
  }
  // February is allowed 29 days here; the leap-year test below then refuses 29 February in 1900 or
  // 2023 but accepts it in 2000.
  static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (mo < 1 || mo > 12 || d < 1 || d > kDays[mo - 1] || h > 23 || mi > 59 || se > 59) return false;
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  if (mo == 2 && d == 29 && !leap) return false;
  tm = {};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = se;
  return true;
}

// timegm reads the fields as UTC whatever the process's time zone is. The offset is subtracted
// because it lies ahead of UTC: 12:00 at +02:00 (7200 s) is 10:00 UTC.
fp::Date fromUtc(std::tm tm, long offsetSeconds) {
  return std::chrono::system_clock::from_time_t(::timegm(&tm) - offsetSeconds);
}

fp::Bytes textBytes(const std::string& s) { return fp::Bytes(s.begin(), s.end()); }

}  // namespace

bool sameName(const std::string& a, const std::string& b) {
  if (a == b) return true;
  // Composed form makes "é" as one code point equal to "e" with a combining accent; equal bytes
  // have already returned without the conversion.
  return QString::fromStdString(a).normalized(QString::NormalizationForm_C) ==
         QString::fromStdString(b).normalized(QString::NormalizationForm_C);
}

std::string labelOf(const std::optional<std::string>& displayName, const std::string& name) {
  return displayName && !displayName->empty() ? *displayName : name;
}

fp::ItemIdentifier fileIdentifier(std::int64_t id) { return fp::ItemIdentifier(fp::withNumber("f", id)); }

fp::ItemIdentifier folderIdentifier(std::int64_t id) {
  return id == 0 ? fp::ItemIdentifier::rootContainer() : fp::ItemIdentifier(fp::withNumber("d", id));
}

std::optional<ServerReference> parseItemIdentifier(const fp::ItemIdentifier& identifier) {
  const std::string& raw = identifier.rawValue();
  if (raw.size() < 2) return std::nullopt;
  const char kind = raw.front();
  if (kind != 'f' && kind != 'd') return std::nullopt;
  std::string_view rest(raw);
  rest.remove_prefix(1);
  // from_chars accepts a minus sign but no plus, so one plus is skipped by hand. A second sign is
  // refused, otherwise "f+-5" would pass as -5.
  if (rest.front() == '+') {
    rest.remove_prefix(1);
    if (rest.empty() || rest.front() == '-' || rest.front() == '+') return std::nullopt;
  }
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
  // A number beyond 64 bits sets ec, and trailing text as in "f12x" stops end early; both refuse
  // the whole identifier.
  if (ec != std::errc() || end != rest.data() + rest.size()) return std::nullopt;
  return ServerReference{kind == 'f' ? "file" : "folder", value};
}

std::int64_t folderId(const fp::ItemIdentifier& container) {
  if (container == fp::ItemIdentifier::rootContainer()) return 0;
  const auto ref = parseItemIdentifier(container);
  return ref && ref->kind == "folder" ? ref->id : 0;
}

std::optional<fp::Date> parseServerDate(const std::string& text) {
  std::tm tm{};
  if (text.size() == 19 && dateTimeAt(text, ' ', tm)) return fromUtc(tm, 0);
  // The form with a space is valid only at exactly 19 characters; anything longer must have the
  // "T" and, checked further down, a zone.
  if (!dateTimeAt(text, 'T', tm)) return std::nullopt;
  std::size_t pos = 19;
  std::chrono::nanoseconds fraction{0};
  if (pos < text.size() && text[pos] == '.') {
    ++pos;
    const std::size_t start = pos;
    long long ns = 0;
    int scale = 0;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
      // Digits after the ninth are consumed but dropped, which keeps ns from overflowing. Shorter
      // fractions are padded below: ".5" gives 5, then eight factors of ten make 500000000 ns.
      if (scale < 9) {
        ns = ns * 10 + (text[pos] - '0');
        ++scale;
      }
      ++pos;
    }
    if (pos == start) return std::nullopt;
    while (scale++ < 9) ns *= 10;
    fraction = std::chrono::nanoseconds(ns);
  }
  long offset = 0;
  if (pos < text.size() && text[pos] == 'Z' && pos + 1 == text.size()) {
    offset = 0;
  } else if (pos + 6 == text.size() && (text[pos] == '+' || text[pos] == '-') && text[pos + 3] == ':') {
    int h, m;
    if (!digits(text, pos + 1, 2, h) || !digits(text, pos + 4, 2, m) || h > 23 || m > 59) return std::nullopt;
    // The zone must end the text. "-01:30" gives -(3600 + 1800) = -5400, which fromUtc subtracts,
    // moving the time 90 minutes later.
    offset = (h * 3600L + m * 60L) * (text[pos] == '-' ? -1 : 1);
  } else {
    return std::nullopt;
  }
  return fromUtc(tm, offset) + std::chrono::duration_cast<fp::Date::duration>(fraction);
}

fp::Bytes fileContentVersion(const FileItem& file) {
  if (auto tag = varnelcore::fileEtag(file)) return textBytes(*tag);
  fp::Bytes bytes(8);
  // Unsigned, so the shifts work on the plain bit pattern. Version 258 becomes six zero bytes,
  // then 1 and 2.
  const auto v = static_cast<std::uint64_t>(file.current_version);
  for (int i = 0; i < 8; ++i) bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (56 - 8 * i));
  return bytes;
}

// "a1f:12" passes; "a1f:" and ":12" do not, as both sides need a digit. The fallback bytes of an
// everyday version number start with zero, which is no hex digit, so they fail at once.
bool isChecksumVersion(const fp::Bytes& v) {
  std::size_t i = 0;
  const auto isHex = [](std::uint8_t c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); };
  while (i < v.size() && isHex(v[i])) ++i;
  if (i == 0 || i >= v.size() || v[i] != ':') return false;
  const std::size_t digitsStart = ++i;
  while (i < v.size() && v[i] >= '0' && v[i] <= '9') ++i;
  return i > digitsStart && i == v.size();
}

// Folders and the root have a constant first part, so a folder's version changes only through
// updated_at. That text goes in unparsed, so even a date that parseServerDate refuses still tells
// versions apart.
fp::ItemVersion makeItemVersion(const FileProviderItem::ItemData& data) {
  if (const auto* f = std::get_if<FileItem>(&data)) return {fileContentVersion(*f), textBytes(f->updated_at)};
  if (const auto* d = std::get_if<Folder>(&data)) return {fp::Bytes{0}, textBytes(d->updated_at)};
  return {fp::Bytes{0}, fp::Bytes{0}};
}

fp::ItemIdentifier FileProviderItem::itemIdentifier() const {
  if (const auto* f = file()) return fileIdentifier(f->id);
  if (const auto* d = folder()) return folderIdentifier(d->id);
  return fp::ItemIdentifier::rootContainer();
}

// A folder without parent_id and a record in folder 0 both end at the root container, and the root
// is its own parent.
fp::ItemIdentifier FileProviderItem::parentItemIdentifier() const {
  if (const auto* f = file()) return folderIdentifier(f->folder_id);
  if (const auto* d = folder()) return folderIdentifier(d->parent_id.value_or(0));
  return fp::ItemIdentifier::rootContainer();
}

std::string FileProviderItem::filename() const {
  if (const auto* f = file()) return labelOf(f->display_name, f->name);
  if (const auto* d = folder()) return labelOf(d->display_name, d->name);
  return "/";
}

std::optional<fp::ContentType> FileProviderItem::contentType() const {
  if (const auto* f = file()) return fp::ContentType::fromMime(f->mime_type);
  return fp::ContentType::folder();
}

std::optional<std::int64_t> FileProviderItem::documentSize() const {
  if (const auto* f = file()) return f->size;
  return std::nullopt;
}

std::optional<fp::Date> FileProviderItem::creationDate() const {
  if (const auto* f = file()) return parseServerDate(f->created_at);
  if (const auto* d = folder()) return parseServerDate(d->created_at);
  return std::nullopt;
}

std::optional<fp::Date> FileProviderItem::contentModificationDate() const {
  if (const auto* f = file()) return parseServerDate(f->updated_at);
  if (const auto* d = folder()) return parseServerDate(d->updated_at);
  return std::nullopt;
}

fp::ItemVersion FileProviderItem::itemVersion() const { return makeItemVersion(data_); }

// The server counts a file's versions up; a restored version is a new one.
std::optional<std::int64_t> FileProviderItem::contentVersionNumber() const {
  if (const auto* f = file()) return f->current_version;
  return std::nullopt;
}

fp::Capabilities FileProviderItem::capabilities() const {
  // The root cannot be moved, renamed, trashed or deleted.
  if (std::holds_alternative<Root>(data_)) return fp::allowsReading | fp::allowsWriting;
  return fp::allowsReading | fp::allowsWriting | fp::allowsReparenting | fp::allowsRenaming | fp::allowsTrashing |
         fp::allowsDeleting;
}

}  // namespace vqext
