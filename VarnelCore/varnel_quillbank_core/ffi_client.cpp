/*
 * Manages the lifetime of one core object and carries calls to it through the table of entry
 * points. The constructor obtains a handle, each operation passes on an extra reference from
 * clonePointer(), and the destructor gives back the object's own. Failures in these steps stop the
 * process, whereas the two operations written out here let errors reach the caller through
 * invoke().
 */
#include "VarnelCore/varnel_quillbank_core/ffi_client.h"

#include <cerrno>
#include <fstream>
#include <iterator>
#include <system_error>

namespace varnelcore {

FfiClient::FfiClient(const std::string& baseUrl) {
  try {
    ensureCoreInitialized();
    // The throw is caught below, so an oversized address also ends in fatalError and no exception
    // leaves the constructor.
    if (baseUrl.size() > static_cast<std::size_t>(INT32_MAX)) {
      throw FfiInternalError(FfiInternalError::Case::valueTooLarge);
    }
    pointer_ = coreCall([&](FfiCallStatus* st) { return entryPoints().constructor_new(lowerText(baseUrl), st); });
  } catch (const std::exception& e) {
    fatalError(std::string("creating the core client failed: ") + e.what());
  }
}

FfiClient::~FfiClient() {
  // Null for an object made with NoPointer, which has no reference to give back.
  if (pointer_ == nullptr) return;
  try {
    coreCall([&](FfiCallStatus* st) { entryPoints().free(pointer_, st); });
  } catch (const std::exception& e) {
    fatalError(std::string("releasing the core client failed: ") + e.what());
  }
}

void FfiClient::requirePointer() const {
  if (pointer_ == nullptr) fatalError("FfiClient used without a core object");
}

// The new reference belongs to the receiver; invoke() hands it to the entry point and does not
// free it.
FfiClientHandle FfiClient::clonePointer() const {
  requirePointer();
  ensureCoreInitialized();
  try {
    return coreCall([&](FfiCallStatus* st) { return entryPoints().clone(pointer_, st); });
  } catch (const std::exception& e) {
    fatalError(std::string("taking a reference of the core client failed: ") + e.what());
  }
}

#include "ffi_client_impl.inc"

FfiUploadResult FfiClient::uploadFileInPlace(std::int64_t folderId, const std::string& name,
                                             const std::string& mimeType, CoreBytes bytes,
                                             const std::optional<std::int64_t>& replaceFileId,
                                             const std::optional<std::string>& ifMatch) {
  // CoreBytes as the argument type moves the buffer out of bytes without a copy. If a later
  // argument is refused, PendingBuffer frees it.
  return invoke<iface::FfiUploadResult, true, iface::I64, iface::Str, iface::Str, CoreBytes, iface::Opt<iface::I64>,
                iface::Opt<iface::Str>>(entryPoints().method_upload_file, folderId, name, mimeType, bytes,
                                        replaceFileId, ifMatch);
}

// The same entry point as downloadFileRange, lifted into a view of the
// result buffer.
ByteView FfiClient::downloadFileRangeView(std::int64_t fileId, std::int64_t offset, std::int64_t length) {
  return invoke<ByteView, true, iface::I64, iface::I64, iface::I64>(entryPoints().method_download_file_range, fileId,
                                                                    offset, length);
}

// Takes over the handle's reference without cloning, so a handle may be lifted only once.
std::unique_ptr<FfiClient> FfiConverterTypeFfiClient::lift(FfiClientHandle handle) {
  return std::make_unique<FfiClient>(FfiClient::UnsafeFromRawPointer{}, handle);
}

FfiClientHandle FfiConverterTypeFfiClient::lower(const FfiClient& client) { return client.clonePointer(); }

std::unique_ptr<FfiClient> FfiConverterTypeFfiClient::read(FfiReader& reader) {
  const std::uint64_t raw = reader.readInt64();
  // A null handle would otherwise yield a client whose operations stop the process.
  if (raw == 0) throw FfiInternalError(FfiInternalError::Case::unexpectedNullPointer);
  return lift(reinterpret_cast<FfiClientHandle>(static_cast<std::uintptr_t>(raw)));
}

// The number written carries a reference of its own, which is released only once someone lifts it.
void FfiConverterTypeFfiClient::write(const FfiClient& client, FfiWriter& writer) {
  writer.writeInt64(static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(lower(client))));
}

#include "free_functions_impl.inc"

}  // namespace varnelcore
