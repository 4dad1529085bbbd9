// Create, modify and delete: the checks, the order of the server steps and
// the roll-back of a half-done move and rename.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "extension/file_provider_enumerator.h"
#include "extension/file_provider_error.h"
#include "extension/file_provider_extension.h"
#include "platform/fileprovider/tasks.h"

namespace vqext {
namespace {

constexpr const char* kOctetStream = "application/octet-stream";

// Sends the file at `contents`, which the core reads block by block. A file
// that cannot even be opened is a local failure, told as such before any
// request.
varnelcore::FfiUploadResult uploadContents(varnelcore::FfiClientProtocol& client, std::int64_t folder,
                                           const std::string& name, const std::string& mime,
                                           const std::filesystem::path& contents,
                                           const std::optional<std::int64_t>& replace,
                                           const std::optional<std::string>& ifMatch) {
  // The descriptor is just a probe and is closed unused, since the core is handed the path and not
  // the descriptor. The error is thrown at once, while errno still belongs to open().
  const int fd = ::open(contents.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), "open " + contents.string());
  ::close(fd);
  // An empty replace creates a new file, as performCreateItem does; applyModification passes the
  // id of the file whose contents are exchanged.
  return client.uploadFileFromPath(folder, name, mime, contents.string(), replace, ifMatch);
}

// Both the content type and its MIME form may be missing; either gap leads to the general binary
// type, so an upload always has one.
std::string mimeTypeOf(const fp::Item& item) {
  const auto type = item.contentType();
  if (type) {
    if (auto mime = type->preferredMimeType()) return *mime;
  }
  return kOctetStream;
}

// Null means that the answer held neither a file nor a folder. modifyItem turns that into
// noSuchItem.
fp::ItemPtr itemFrom(const varnelcore::ItemInfoResponse& info) {
  if (info.file) return std::make_shared<FileProviderItem>(*info.file);
  if (info.folder) return std::make_shared<FileProviderItem>(*info.folder);
  return nullptr;
}

}  // namespace

void deleteOnServer(const FileProviderSession& session, const std::string& kind, std::int64_t id) {
  session.call([&](auto& c) { c.deleteItem(kind, id); });
}

// Reads the folder in pages of 200, sorted by name, and compares the label the user sees. With 450
// subfolders the offsets are 0, 200 and 400, and the third page with 50 is the last. The page
// limit also bounds the loop if the server keeps sending full pages, so an empty result means not
// found within the pages read.
std::optional<Folder> findExistingFolder(const FileProviderSession& session, const std::string& name,
                                         std::int64_t parent) {
  std::int64_t offset = 0;
  for (int pages = 0; pages < kMaxPageRequests; ++pages) {
    const auto page = session.call([&](auto& c) { return c.listFolder(parent, 200, offset, "name", "ASC"); });
    if (page.folders.empty()) return std::nullopt;
    for (const auto& folder : page.folders) {
      if (sameName(labelOf(folder.display_name, folder.name), name)) return folder;
    }
    // A page that is not full is the last one, which saves a further request for an empty page.
    if (page.folders.size() < 200) return std::nullopt;
    offset += 200;
  }
  return std::nullopt;
}

// Runs inside a task and reports through the completion: each branch ends in succeed or fail.
// Success hands over the item together with the fields still pending, then fills the progress; a
// failure leaves the progress where it was.
void performCreateItem(const FileProviderSession& session, const fp::PlainItem& tmpl, fp::ItemFields fields,
                       const std::optional<std::filesystem::path>& contents, fp::CreateItemOptions options,
                       const fp::ProgressPtr& progress, const fp::ItemChangeCompletion& completion) {
  const std::int64_t parent = folderId(tmpl.parentItemIdentifier());
  const std::string name = tmpl.filename();
  const auto type = tmpl.contentType();
  // An item without a content type is neither folder nor link here, so it goes the way of a file
  // and needs contents.
  const bool isDirectory = type && type->conformsTo(fp::ContentType::directory());
  const bool isLink = type && type->conformsTo(fp::ContentType::symbolicLink());
  const fp::ItemFields pending = varnelcore::FileProviderFelder::offen(fields);
  const auto succeed = [&](fp::ItemPtr item) {
    completion(std::move(item), pending, false, std::nullopt);
    progress->setCompletedUnitCount(100);
  };
  const auto fail = [&](fp::Error e) { completion(nullptr, 0, false, std::move(e)); };

  // Links are turned away before any request, so nothing is left on the server.
  if (isLink) return fail(fp::Error::fileProvider(fp::ErrorCode::excludedFromSync));
  try {
    if (isDirectory) {
      // The system may offer a folder that the server already has. With this flag an existing
      // folder of that name is taken over instead of creating a second one. Files get no such
      // look-up.
      if (options & fp::mayAlreadyExist) {
        if (auto found = findExistingFolder(session, name, parent)) {
          return succeed(std::make_shared<FileProviderItem>(std::move(*found)));
        }
      }
      auto created = session.call([&](auto& c) { return c.createFolder(name, parent); });
      return succeed(std::make_shared<FileProviderItem>(std::move(created)));
    }
    if (!contents) return fail(fp::Error::fileProvider(fp::ErrorCode::cannotSynchronize));
    const std::string mime = mimeTypeOf(tmpl);
    // The core reads the file block by block: it is never held whole.
    auto result = session.call(
        [&](auto& c) { return uploadContents(c, parent, name, mime, *contents, std::nullopt, std::nullopt); });
    succeed(std::make_shared<FileProviderItem>(std::move(result.file)));
  } catch (...) {
    // The function takes no argument and works on the exception being handled, so it has to be
    // called inside a catch block.
    fail(currentFileProviderError());
  }
}

// The order is look-up, move, rename, upload, final look-up. The first look-up must come before
// the move, because afterwards the old parent could no longer be learned. Only a failed rename is
// rolled back; if the upload fails, the move and rename already done stay in place. Errors go to
// the caller as exceptions.
varnelcore::ItemInfoResponse applyModification(const FileProviderSession& session, const Modification& m) {
  // One token for the whole sequence.
  session.setToken();
  auto& client = *session.client;
  std::optional<std::string> label, rawName;
  std::optional<std::int64_t> oldParent;
  // Needed for a name change alone: it tells whether the change is a real rename and where the
  // item has to return if the rename fails.
  if (m.filenameChanged) {
    const auto info = client.getItemInfo(m.kind, m.id);
    if (info.file) {
      label = labelOf(info.file->display_name, info.file->name);
      rawName = info.file->name;
      oldParent = info.file->folder_id;
    } else if (info.folder) {
      label = labelOf(info.folder->display_name, info.folder->name);
      rawName = info.folder->name;
      // A folder without a parent_id is taken to lie in 0, so a roll-back still has a target.
      oldParent = info.folder->parent_id.value_or(0);
    }
  }
  bool rename = m.filenameChanged;
  // A name equal to what the user sees, while the stored name differs, is
  // no rename: the server keeps its stored name.
  if (rename && label && sameName(*label, m.newName) && (!rawName || !sameName(*rawName, m.newName))) rename = false;

  if (m.parentChanged) client.moveItem(m.kind, m.id, m.newParent);
  if (rename) {
    try {
      client.renameItem(m.kind, m.id, m.newName);
    } catch (...) {
      // Moves back only what this call has moved, and only if the old parent is known.
      if (m.parentChanged && oldParent) {
        try {
          client.moveItem(m.kind, m.id, *oldParent);
        } catch (...) {
          // The rename's failure is what the caller learns.
        }
      }
      // The inner catch is finished by now, so this passes on the exception of the rename, not
      // that of a failed move back.
      throw;
    }
  }
  std::optional<FileItem> uploaded;
  // Folders have no contents to send. A change of contents without a file at hand is passed over,
  // and the result then comes from the look-up below.
  if (m.contentsChanged && m.kind == "file" && m.contents) {
    // Only a checksum version is a condition the server understands; the
    // 8-byte form of a version number is no tag, even when one of its bytes
    // happens to be a colon.
    std::optional<std::string> ifMatch;
    // With any other form of version ifMatch stays empty, and the upload is sent without a
    // condition.
    if (isChecksumVersion(m.baseVersion.contentVersion)) {
      ifMatch = std::string(m.baseVersion.contentVersion.begin(), m.baseVersion.contentVersion.end());
    }
    uploaded = uploadContents(client, m.newParent, m.newName, m.mimeType, *m.contents, m.id, ifMatch).file;
  }
  // Without an upload the look-up is the sole source for the result, so here its failure does
  // reach the caller, even after a successful move or rename.
  if (!uploaded) return client.getItemInfo(m.kind, m.id);
  // The upload's answer names the new version already: the look-up only
  // brings it up to date, and its failure undoes nothing that was done.
  try {
    auto info = client.getItemInfo(m.kind, m.id);
    // An answer without a file falls through to the upload's own result, just as a failed look-up
    // does.
    if (info.file) return info;
  } catch (...) {
  }
  varnelcore::ItemInfoResponse fromUpload;
  fromUpload.file = std::move(*uploaded);
  return fromUpload;
}

fp::ProgressPtr FileProviderExtension::createItem(const fp::Item& itemTemplate, fp::ItemFields fields,
                                                  std::optional<std::filesystem::path> contents,
                                                  fp::CreateItemOptions options, fp::ItemChangeCompletion completion) {
  auto progress = fp::Progress::make(100);
  // The task may run after this call has returned, so it owns all it uses: a copy of the template,
  // the moved contents path and completion, and a share of the session. It does not touch the
  // extension object itself.
  fp::tasks().run([session = session_, tmpl = fp::PlainItem::copyOf(itemTemplate), fields,
                   contents = std::move(contents), options, progress, completion = std::move(completion)] {
    performCreateItem(*session, tmpl, fields, contents, options, progress, completion);
  });
  return progress;
}

fp::ProgressPtr FileProviderExtension::modifyItem(const fp::Item& item, const fp::ItemVersion& baseVersion,
                                                  fp::ItemFields changedFields,
                                                  std::optional<std::filesystem::path> contents,
                                                  fp::ModifyItemOptions, fp::ItemChangeCompletion completion) {
  auto progress = fp::Progress::make(100);
  const auto ref = parseItemIdentifier(item.itemIdentifier());
  if (!ref) {
    // An identifier that cannot be parsed is answered right here, before the method returns and
    // without a task.
    completion(nullptr, 0, false, fp::Error::fileProvider(fp::ErrorCode::noSuchItem));
    return progress;
  }
  using F = varnelcore::FileProviderFelder;
  // A move to the trash is carried out as a deletion on the server, and other changes in the same
  // call are ignored. The completion then gets neither an item nor an error.
  if ((changedFields & F::parentItemIdentifier) && item.parentItemIdentifier() == fp::ItemIdentifier::trashContainer()) {
    fp::tasks().run([session = session_, ref = *ref, progress, completion = std::move(completion)] {
      try {
        deleteOnServer(*session, ref.kind, ref.id);
      } catch (...) {
        completion(nullptr, 0, false, currentFileProviderError());
        return;
      }
      progress->setCompletedUnitCount(100);
      completion(nullptr, 0, false, std::nullopt);
    });
    return progress;
  }
  // Everything needed from item is read now, including the MIME type, because the task must not
  // rely on the caller's reference.
  Modification m;
  m.kind = ref->kind;
  m.id = ref->id;
  m.newName = item.filename();
  m.newParent = folderId(item.parentItemIdentifier());
  m.filenameChanged = changedFields & F::filename;
  m.parentChanged = changedFields & F::parentItemIdentifier;
  m.contentsChanged = changedFields & F::contents;
  m.contents = std::move(contents);
  m.baseVersion = baseVersion;
  m.mimeType = mimeTypeOf(item);
  const fp::ItemFields pending = F::offen(changedFields);
  fp::tasks().run([session = session_, m = std::move(m), pending, progress, completion = std::move(completion)] {
    fp::ItemPtr result;
    try {
      result = itemFrom(applyModification(*session, m));
    } catch (...) {
      completion(nullptr, 0, false, currentFileProviderError());
      return;
    }
    // No exception but no item either: the server answered with neither file nor folder. The
    // progress is filled in this case too, unlike after an exception.
    if (result) completion(std::move(result), pending, false, std::nullopt);
    else completion(nullptr, 0, false, fp::Error::fileProvider(fp::ErrorCode::noSuchItem));
    progress->setCompletedUnitCount(100);
  });
  return progress;
}

// Deletes only what the caller has seen: a file must still have the content version of
// baseVersion, and a folder must be empty unless recursive is set. Nothing is removed before these
// checks pass.
fp::ProgressPtr FileProviderExtension::deleteItem(const fp::ItemIdentifier& identifier,
                                                  const fp::ItemVersion& baseVersion, fp::DeleteItemOptions options,
                                                  fp::DeleteCompletion completion) {
  auto progress = fp::Progress::make(1);
  const auto ref = parseItemIdentifier(identifier);
  if (!ref) {
    completion(fp::Error::fileProvider(fp::ErrorCode::noSuchItem));
    return progress;
  }
  fp::tasks().run([session = session_, ref = *ref, baseVersion, options, progress, completion = std::move(completion)] {
    try {
      // The check and the removal are one server step: one token for both.
      session->setToken();
      auto& client = *session->client;
      if (ref.kind == "file") {
        const auto info = client.getItemInfo("file", ref.id);
        // Differing versions mean that the contents changed on the server since the caller's copy,
        // so the deletion is rejected. If the answer holds no file, there is nothing to compare
        // and deleteItem decides.
        if (info.file && fileContentVersion(*info.file) != baseVersion.contentVersion) {
          completion(fp::Error::fileProvider(fp::ErrorCode::deletionRejected));
          return;
        }
      } else if (!(options & fp::recursive)) {
        // One entry is enough to know that the folder is not empty, hence the limit of 1.
        const auto page = client.listFolder(ref.id, 1, 0, "name", "ASC");
        if (!page.folders.empty() || !page.files.empty()) {
          completion(fp::Error::fileProvider(fp::ErrorCode::directoryNotEmpty));
          return;
        }
      }
      client.deleteItem(ref.kind, ref.id);
    } catch (...) {
      completion(currentFileProviderError());
      return;
    }
    progress->setCompletedUnitCount(1);
    completion(std::nullopt);
  });
  return progress;
}

}  // namespace vqext
