#pragma once
// The calls that change the server, as the host's files make them: each
// answered within the stall bound, in one of four ways: answered (the item),
// refused (the server's error), not sent (notSentError: the request never
// left, the server was silent or the host stops; nothing follows), or sent
// with no answer yet (stallError: the answer that comes later is handed to
// `late`). The host's are BoundedExtension's; tests of the files answer
// them themselves.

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
  // The answer to a removal that came after the call got its error.
  using LateRemoval = std::function<void(const fp::OptionalError&)>;

  virtual ~ServerCalls() = default;
  virtual fp::ProgressPtr createItem(const fp::Item& itemTemplate, fp::ItemFields fields,
                                     std::optional<std::filesystem::path> contents, fp::CreateItemOptions options,
                                     fp::ItemChangeCompletion completion, Late late) = 0;
  virtual fp::ProgressPtr modifyItem(const fp::Item& item, const fp::ItemVersion& baseVersion,
                                     fp::ItemFields changedFields, std::optional<std::filesystem::path> contents,
                                     fp::ModifyItemOptions options, fp::ItemChangeCompletion completion, Late late) = 0;
  virtual fp::ProgressPtr deleteItem(const fp::ItemIdentifier& identifier, const fp::ItemVersion& baseVersion,
                                     fp::DeleteItemOptions options, fp::DeleteCompletion completion) = 0;
  virtual fp::ProgressPtr deleteItem(const fp::ItemIdentifier& identifier, const fp::ItemVersion& baseVersion,
                                     fp::DeleteItemOptions options, fp::DeleteCompletion completion,
                                     LateRemoval late) = 0;
};

// The error of a call the server left unanswered for the bound, and
// whether an error is that one (the server may still answer).
fp::Error stallError();
bool isStallError(const fp::Error& error);
// The error of a call that was never sent, and whether an error is that
// one (no answer follows: nothing was changed).
fp::Error notSentError();
bool isNotSentError(const fp::Error& error);

}  // namespace fusehost
