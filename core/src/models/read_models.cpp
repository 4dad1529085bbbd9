// The readers of the data model's records.

#include "json/read_impl.h"
#include "models/schemas.h"

namespace vq::json {

// Explicit instantiations: the code of each reader from text is generated here, from the templates
// included above. Source files that see just the declaration of read link against these, so a new
// record type read that way needs its own line, or the link fails.
template Result<models::Tag, ReadError> read<models::Tag>(std::string_view);
template Result<models::FileItem, ReadError> read<models::FileItem>(std::string_view);
template Result<models::Folder, ReadError> read<models::Folder>(std::string_view);
template Result<models::Breadcrumb, ReadError> read<models::Breadcrumb>(std::string_view);
template Result<models::Share, ReadError> read<models::Share>(std::string_view);
template Result<models::PublicLink, ReadError> read<models::PublicLink>(std::string_view);
template Result<models::Comment, ReadError> read<models::Comment>(std::string_view);
template Result<models::FileVersion, ReadError> read<models::FileVersion>(std::string_view);
template Result<models::ActivityEntry, ReadError> read<models::ActivityEntry>(std::string_view);
template Result<models::User, ReadError> read<models::User>(std::string_view);
template Result<models::UserQuota, ReadError> read<models::UserQuota>(std::string_view);
template Result<models::UserPermissions, ReadError> read<models::UserPermissions>(std::string_view);
template Result<models::UserProfile, ReadError> read<models::UserProfile>(std::string_view);
template Result<models::AuthToken, ReadError> read<models::AuthToken>(std::string_view);
template Result<models::Capabilities, ReadError> read<models::Capabilities>(std::string_view);
template Result<models::ServerInfo, ReadError> read<models::ServerInfo>(std::string_view);
template Result<models::ChangeEntry, ReadError> read<models::ChangeEntry>(std::string_view);
template Result<models::ChangesResponse, ReadError> read<models::ChangesResponse>(std::string_view);

// These readers start from an already parsed Value instead of text. ChangeEntry::file and
// ChangeEntry::folder use the FileItem and Folder ones to interpret an item whose shape the entry
// left open.
template Result<models::FileItem, ReadError> from_value<models::FileItem>(Value);
template Result<models::Folder, ReadError> from_value<models::Folder>(Value);
template Result<models::Tag, ReadError> from_value<models::Tag>(Value);
// A list is a separate template argument; instantiating the reader for a single Tag does not
// provide it.
template Result<std::vector<models::Tag>, ReadError> from_value<std::vector<models::Tag>>(Value);

}  // namespace vq::json
