// Chunked upload: open a session, receive checksummed blocks as multipart
// bodies into the session's folder, assemble and verify them on finalize;
// plus the duplicate look-ups by checksum.
#include "app.h"

#include <filesystem>
#include <fstream>

#include <openssl/evp.h>

#include <fcntl.h>
#include <unistd.h>

namespace qbts {

namespace fs = std::filesystem;

namespace {

// Accepts capital letters too, so callers lower the text first to make it comparable. The loop
// uses unsigned char because isxdigit is undefined for negative values.
bool is_hex64(const std::string& s) {
  if (s.size() != 64) return false;
  for (unsigned char c : s)
    if (!std::isxdigit(c)) return false;
  return true;
}

// Reads six hex digits as one number: "ff8000" gives 0xff8000, which is 16744448. The checksum
// must have passed is_hex64, as stoul throws on text that doesn't start with a number.
std::uint32_t colour_of(const std::string& checksum, std::size_t at) {
  return static_cast<std::uint32_t>(std::stoul(checksum.substr(at, 6), nullptr, 16));
}

}  // namespace

json App::existing_json(const File& f) const {
  return {{"id", f.id},
          {"name", f.name},
          {"folder_id", f.folder_id > 0 ? json(f.folder_id) : json(nullptr)},
          {"checksum_sha256", f.current().checksum},
          {"size", f.current().size},
          {"current_version", f.current().version_nr}};
}

// Another user's upload gives the same 404 as an unknown id. The reference points into
// state.uploads and is dead once drop_upload has removed the entry.
Upload& App::need_upload(Ctx& ctx) {
  std::string id = need_text(ctx, "upload_id");
  auto it = state.uploads.find(id);
  if (it == state.uploads.end() || it->second.user_id != ctx.user->id) throw ActionError{404, "Upload nicht gefunden."};
  return it->second;
}

// Forgets an upload and deletes its partial file. An unknown id is ignored. Callers may pass the
// id stored in the entry itself, so id must not be read after the erase.
void App::drop_upload(const std::string& id) {
  auto it = state.uploads.find(id);
  if (it == state.uploads.end()) return;
  std::error_code ec;
  // An empty path means that finalize has already moved the content away. The error code overload
  // keeps a file that can't be removed from raising an exception.
  if (!it->second.blob.empty()) fs::remove(it->second.blob, ec);
  state.uploads.erase(it);
}

// Checks the name, size, target and space before any block is sent, then creates the session and
// tells the client how to cut the file.
json App::a_upload_init(Ctx& ctx) {
  std::string name = need_text(ctx, "filename");
  check_name(name);
  std::int64_t size = need_int(ctx, "total_size");
  std::string checksum = lower(trim(need_text(ctx, "checksum")));
  std::string mime = ctx.get("mime_type").value_or("");
  if (mime.empty()) mime = "application/octet-stream";
  if (size < 0) throw ActionError{400, "Ungültige Grösse."};
  if (size > settings.max_file_size) throw ActionError{413, "Die Datei ist zu gross."};
  if (!is_hex64(checksum)) throw ActionError{400, "Ungültige Prüfsumme."};
  Id folder = need_target_folder(ctx, opt_int(ctx, "folder_id").value_or(0));
  auto replace = opt_int(ctx, "replace_file_id");
  if (replace) {
    File& f = need_file(ctx, *replace, Access::Edit);
    check_lock(ctx, f);
  }
  // Unfinished uploads are dropped after the cleanup time the capabilities announce.
  std::vector<std::string> stale;
  // The ids are collected first because drop_upload erases from the map this loop walks. This
  // covers the old sessions of all users, not only the caller's.
  for (const auto& [id, old] : state.uploads)
    if (old.created + 24 * 3600 < now()) stale.push_back(id);
  for (const auto& id : stale) drop_upload(id);
  if (used_bytes(ctx.user->id) + size > ctx.user->quota_bytes) throw ActionError{413, "Nicht genug Speicherplatz."};

  Upload u;
  u.id = random_hex(16);
  u.user_id = ctx.user->id;
  u.filename = name;
  u.total_size = size;
  u.chunk_size = settings.chunk_size;
  // Rounds up so that a partly filled last block counts. A size of 10 with blocks of 4 gives (10 +
  // 3) / 4 = 3. An empty file has no blocks and can be finalized at once.
  u.total_chunks = size == 0 ? 0 : (size + u.chunk_size - 1) / u.chunk_size;
  u.checksum = checksum;
  u.mime_type = mime;
  u.folder_id = folder;
  u.replace_file_id = replace;
  u.blob = data_dir + "/uploads/" + u.id;
  u.created = now();
  {
    // The file must exist from the start, because a_upload_chunk opens it without creating it and
    // finalize asks for its size even when no block was sent.
    std::ofstream create(u.blob, std::ios::binary | std::ios::trunc);
    if (!create) throw ActionError{500, "Speichern fehlgeschlagen."};
  }
  EVP_MD_CTX* md = EVP_MD_CTX_new();
  EVP_DigestInit_ex(md, EVP_sha256(), nullptr);
  // The shared pointer frees the context through OpenSSL. Copying the Upload into state.uploads
  // shares this one running hash instead of duplicating it.
  u.hash = std::shared_ptr<::evp_md_ctx_st>(md, EVP_MD_CTX_free);
  state.uploads[u.id] = u;
  return {{"upload_id", u.id}, {"chunk_size", u.chunk_size}, {"total_chunks", u.total_chunks}};
}

json App::a_upload_chunk(Ctx& ctx) {
  auto boundary = multipart_boundary(ctx.req.header("Content-Type").value_or(""));
  if (!boundary) throw ActionError{400, "Erwartet multipart/form-data."};
  auto parts = parse_multipart(ctx.req.body, *boundary);
  if (!parts) throw ActionError{400, "Fehlerhafter multipart-Inhalt."};
  std::string_view data;
  bool have_data = false;
  for (const auto& p : *parts) {
    if (p.name == "chunk") {
      data = p.data;
      have_data = true;
    } else if (p.name == "upload_id" || p.name == "chunk_index" || p.name == "chunk_checksum") {
      // The fields arrive in the multipart body, so they are added to the parameters before
      // need_upload and need_int look for them.
      ctx.params.emplace_back(p.name, std::string(p.data));
    }
  }
  if (!have_data) throw ActionError{400, "Teil \u201echunk\u201c fehlt."};
  Upload& u = need_upload(ctx);
  std::int64_t index = need_int(ctx, "chunk_index");
  std::string checksum = lower(trim(need_text(ctx, "chunk_checksum")));
  if (index < 0 || index >= u.total_chunks) throw ActionError{400, "Ungültiger Blockindex."};
  // All blocks but the last must be full. With 10 bytes in blocks of 4, blocks 0 and 1 have 4
  // bytes and block 2 has 10 - 8 = 2.
  std::int64_t expected = index + 1 < u.total_chunks ? u.chunk_size : u.total_size - index * u.chunk_size;
  if (static_cast<std::int64_t>(data.size()) != expected)
    throw ActionError{400, "Block " + std::to_string(index) + " hat " + std::to_string(data.size()) +
                               " Byte, erwartet " + std::to_string(expected) + "."};
  if (sha256_hex(data) != checksum)
    throw ActionError{400, "Pr\u00fcfsumme von Block " + std::to_string(index) + " stimmt nicht."};
  int fd = ::open(u.blob.c_str(), O_WRONLY | O_CLOEXEC);
  bool written = fd >= 0;
  // pwrite may store less than asked, so the loop goes on from the bytes done. The absolute offset
  // lets blocks come in any order: block 2 of size 4 starts at byte 8.
  for (std::size_t done = 0; written && done < data.size();) {
    ssize_t n = ::pwrite(fd, data.data() + done, data.size() - done,
                         static_cast<off_t>(index * u.chunk_size) + static_cast<off_t>(done));
    if (n <= 0)
      written = false;
    else
      done += static_cast<std::size_t>(n);
  }
  if (fd >= 0) ::close(fd);
  if (!written) throw ActionError{500, "Speichern fehlgeschlagen."};
  auto previous = u.received.find(index);
  // A block sent again with other content is already part of the running hash and can't be taken
  // out. Dropping the hash makes finalize read the whole file instead. An identical repeat does no
  // harm, as it isn't hashed twice.
  if (previous != u.received.end() && previous->second != checksum && index < u.hashed) u.hash.reset();
  u.received[index] = checksum;
  // Blocks usually come in order; hash them as they arrive so that the
  // final check needs no second pass over the file.
  if (u.hash && index == u.hashed) {
    EVP_DigestUpdate(u.hash.get(), data.data(), data.size());
    ++u.hashed;
    // If block 1 came before block 0, hashing 0 moves hashed to 1, and block 1 is already stored
    // and won't pass here again. The running hash could not catch up, so it is given up.
    if (u.received.count(u.hashed)) u.hash.reset();  // out of order: hash the file at the end
  }
  return {{"chunk_index", index}, {"chunk_size", data.size()}, {"status", "received"}};
}

// Turns a complete session into a new file or a new version of an existing one. Rights and lock
// are checked again, since they may have changed after a_upload_init.
json App::a_upload_finalize(Ctx& ctx) {
  Upload& u = need_upload(ctx);
  auto if_match = ctx.get("if_match");
  for (std::int64_t i = 0; i < u.total_chunks; ++i)
    if (!u.received.count(i)) throw ActionError{409, "Block " + std::to_string(i) + " fehlt noch."};

  // The content tag the client saw must still be the file's current one.
  if (u.replace_file_id) {
    File& f = need_file(ctx, *u.replace_file_id, Access::Edit);
    check_lock(ctx, f);
    // The tag is the checksum, a colon and the version number. The number makes a difference even
    // when a later version has the same content again.
    if (if_match && *if_match != f.current().checksum + ":" + std::to_string(f.current().version_nr))
      throw ActionError{412, "Die Datei wurde inzwischen ge\u00e4ndert."};
  } else if (u.folder_id > 0) {
    need_folder(ctx, u.folder_id, Access::Edit);
  }
  std::string digest;
  // The running hash counts only when it covers all blocks; otherwise the stored file is read once
  // more. An empty upload passes with 0 of 0 blocks and yields the hash of no data.
  if (u.hash && u.hashed == u.total_chunks) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_DigestFinal_ex(u.hash.get(), md, &len);
    u.hash.reset();
    static const char* d = "0123456789abcdef";
    for (unsigned i = 0; i < len; ++i) digest += {d[md[i] >> 4], d[md[i] & 15]};
  } else {
    digest = sha256_file(u.blob).value_or("");
  }
  std::error_code size_ec;
  auto stored = fs::file_size(u.blob, size_ec);
  // A mismatch ends the session and deletes its data, so the client has to start again with
  // a_upload_init.
  if (digest != u.checksum || size_ec || static_cast<std::int64_t>(stored) != u.total_size) {
    std::string id = u.id;
    drop_upload(id);
    throw ActionError{400, "Die Pr\u00fcfsumme der Datei stimmt nicht."};
  }
  // The content becomes a blob of its own; the upload no longer owns it.
  std::string blob = blob_path();
  fs::rename(u.blob, blob);
  u.blob.clear();
  std::string head;
  {
    std::ifstream in(blob, std::ios::binary);
    // The width and height of a PNG lie within its first 24 bytes, so 32 are enough. A shorter
    // file is cut to what was read, so that png_size sees no padding.
    head.resize(32);
    in.read(head.data(), 32);
    head.resize(static_cast<std::size_t>(in.gcount()));
  }
  auto dims = png_size(head);
  bool image = u.mime_type.rfind("image/", 0) == 0 || dims;
  // The thumbnail isn't scaled from the picture. It is a generated 64 by 64 PNG whose two colours
  // come from hex digits 0 to 5 and 6 to 11 of the checksum, so equal content gives equal colours.
  std::string thumb = image ? new_blob(make_png(64, 64, colour_of(u.checksum, 0), colour_of(u.checksum, 6))) : "";

  Id me = ctx.user->id;
  Version v;
  v.id = state.new_id();
  v.size = u.total_size;
  v.checksum = u.checksum;
  v.blob = blob;
  v.created_by = me;
  v.created = now();

  bool replaced = false;
  Id file_id;
  if (u.replace_file_id) {
    File& f = need_file(ctx, *u.replace_file_id, Access::Edit);
    v.file_id = f.id;
    v.version_nr = f.current().version_nr + 1;
    f.versions.push_back(v);
    f.mime_type = u.mime_type;
    f.updated = v.created;
    f.thumbnail = thumb;
    // Cleared when the new content is no PNG, so that the size of the previous picture doesn't
    // remain.
    f.width = dims ? std::optional<int>(dims->first) : std::nullopt;
    f.height = dims ? std::optional<int>(dims->second) : std::nullopt;
    replaced = true;
    file_id = f.id;
  } else {
    if (u.folder_id > 0) need_folder(ctx, u.folder_id, Access::Edit);
    File f;
    f.id = state.new_id();
    f.folder_id = u.folder_id;
    // A file in a folder belongs to the folder's owner, even when someone with edit rights uploads
    // it. The uploader is kept in the version's created_by.
    f.owner_id = u.folder_id > 0 ? folder_of(u.folder_id)->owner_id : me;
    f.name = free_name(f.owner_id, u.folder_id, u.filename);
    f.mime_type = u.mime_type;
    f.created = f.updated = v.created;
    f.thumbnail = thumb;
    if (dims) f.width = dims->first, f.height = dims->second;
    v.file_id = f.id;
    v.version_nr = 1;
    f.versions.push_back(v);
    file_id = f.id;
    state.files[f.id] = std::move(f);
  }
  // Comes only after the last use of u, which this call destroys. The lines below work with local
  // values.
  drop_upload(u.id);
  changed(replaced ? "update" : "create", "file", file_id, "quillbank-uploaded", "upload", me);
  return {{"file", file_json(state.files[file_id], me)}, {"replaced", replaced}};
}

json App::a_upload_abort(Ctx& ctx) {
  Upload& u = need_upload(ctx);
  drop_upload(u.id);
  return {{"success", true}};
}

json App::a_upload_status(Ctx& ctx) {
  Upload& u = need_upload(ctx);
  json got = json::array(), missing = json::array();
  // A block counts as received once it was checked and written. "complete" means that finalize
  // will find no block missing, not that the file exists yet.
  for (std::int64_t i = 0; i < u.total_chunks; ++i) (u.received.count(i) ? got : missing).push_back(i);
  return {{"received_chunks", got}, {"missing_chunks", missing}, {"complete", missing.empty()}};
}

// Lists only files the caller can access, so a match in someone else's private files isn't
// revealed. A folder_id of 0 or less doesn't narrow the search, and a filename must match exactly.
json App::a_check_exists(Ctx& ctx) {
  std::string checksum = lower(trim(need_text(ctx, "checksum")));
  auto folder = opt_int(ctx, "folder_id");
  auto name = ctx.get("filename");
  json matches = json::array();
  for (const auto& [id, f] : state.files) {
    if (f.current().checksum != checksum || in_trash_file(f)) continue;
    if (access(ctx.user->id, "file", id) == Access::None) continue;
    if (folder && *folder > 0 && f.folder_id != *folder) continue;
    if (name && f.name != *name) continue;
    matches.push_back(existing_json(f));
  }
  return {{"exists", !matches.empty()}, {"matches", matches}};
}

json App::a_batch_check_exists(Ctx& ctx) {
  json body;
  try {
    body = json::parse(ctx.req.body);
  } catch (const json::exception&) {
    throw ActionError{400, "Der Inhalt ist kein JSON."};
  }
  if (!body.is_object() || !body.contains("checksums") || !body["checksums"].is_array())
    throw ActionError{400, "\u201echecksums\u201c fehlt."};
  if (body["checksums"].size() > 1000) throw ActionError{400, "Zu viele Pr\u00fcfsummen."};
  json results = json::object();
  for (const auto& c : body["checksums"]) {
    if (!c.is_string()) continue;
    std::string checksum = c;
    json files = json::array();
    for (const auto& [id, f] : state.files)
      if (f.current().checksum == lower(checksum) && !in_trash_file(f) &&
          access(ctx.user->id, "file", id) != Access::None)
        files.push_back(existing_json(f));
    // Keyed by the checksum as the client wrote it, though compared in lower case, so the client
    // finds its own spelling again. Entries that aren't text get no result, and repeated ones
    // share a key.
    results[checksum] = {{"exists", !files.empty()}, {"files", files}};
  }
  return {{"results", results}};
}

}  // namespace qbts
