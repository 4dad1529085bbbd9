#pragma once
// The calls that change the server, as the host's files make them: each
// answered within the stall bound (with EIO when the server is silent that
// long), the answer that comes after that handed to `late`. The host's are
// BoundedExtension's; tests of the files answer them themselves.

#include <filesystem>
#include <functional>
#include <optional>

#include "platform/fileprovider/extension.h"

namespace fusehost {

class ServerCalls {
 public:
  // The answer to a creation or change that came after the call got its
  // error: the item as the server has it then, or the error (any thread).
  using Late = std::function<void(const fp::ItemPtr&, const fp::OptionalError&)>;

  virtual ~ServerCalls() = default;
  virtual fp::ProgressPtr createItem(const fp::Item& itemTemplate, fp::ItemFields fields,
                                     std::optional<std::filesystem::path> contents, fp::CreateItemOptions options,
                                     fp::ItemChangeCompletion completion, Late late) = 0;
  virtual fp::ProgressPtr modifyItem(const fp::Item& item, const fp::ItemVersion& baseVersion,
                                     fp::ItemFields changedFields, std::optional<std::filesystem::path> contents,
                                     fp::ModifyItemOptions options, fp::ItemChangeCompletion completion, Late late) = 0;
  virtual fp::ProgressPtr deleteItem(const fp::ItemIdentifier& identifier, const fp::ItemVersion& baseVersion,
                                     fp::DeleteItemOptions options, fp::DeleteCompletion completion) = 0;
};

// The error of a call the server left unanswered for the bound, and
// whether an error is that one (the server may still answer).
fp::Error stallError();
bool isStallError(const fp::Error& error);

}  // namespace fusehost
