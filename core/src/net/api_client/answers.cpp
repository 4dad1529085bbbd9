// Field tables and readers of the answer records, the error envelope and the
// lock state built from a lock-status answer.

#include "net/api_client/answers.h"

#include "json/read_impl.h"
#include "models/schemas.h"

namespace vq::json::detail {

using namespace vq::net;

#define VQ_SCHEMA(R) \
  template <>        \
  struct Schema<R> { \
    static constexpr std::string_view name = #R;

VQ_SCHEMA(ErrorEnvelope)
  static constexpr Field<ErrorEnvelope> fields[] = {defaulted<&ErrorEnvelope::error>("error")};
};

VQ_SCHEMA(ListResponse)
  static constexpr Field<ListResponse> fields[] = {
      required<&ListResponse::folders>("folders"),
      required<&ListResponse::files>("files"),
      defaulted<&ListResponse::total_files>("total_files"),
      defaulted<&ListResponse::total_folders>("total_folders"),
      defaulted<&ListResponse::limit>("limit"),
      defaulted<&ListResponse::offset>("offset"),
      defaulted<&ListResponse::breadcrumb>("breadcrumb"),
  };
};

VQ_SCHEMA(ItemInfoResponse)
  static constexpr Field<ItemInfoResponse> fields[] = {
      optional<&ItemInfoResponse::file>("file"),
      optional<&ItemInfoResponse::folder>("folder"),
  };
};

VQ_SCHEMA(TrashResponse)
  static constexpr Field<TrashResponse> fields[] = {
      defaulted<&TrashResponse::files>("files"),
      defaulted<&TrashResponse::folders>("folders"),
      defaulted<&TrashResponse::total>("total"),
  };
};

VQ_SCHEMA(SearchResponse)
  static constexpr Field<SearchResponse> fields[] = {
      required<&SearchResponse::files>("files"),
      defaulted<&SearchResponse::total>("total"),
  };
};

VQ_SCHEMA(FilesWrapper)
  static constexpr Field<FilesWrapper> fields[] = {required<&FilesWrapper::files>("files")};
};

VQ_SCHEMA(FolderWrapper)
  static constexpr Field<FolderWrapper> fields[] = {required<&FolderWrapper::folder>("folder")};
};

VQ_SCHEMA(FavoriteEntry)
  static constexpr Field<FavoriteEntry> fields[] = {
      optional<&FavoriteEntry::file>("file"),
      optional<&FavoriteEntry::folder>("folder"),
  };
};

VQ_SCHEMA(FavoritesResponse)
  static constexpr Field<FavoritesResponse> fields[] = {required<&FavoritesResponse::items>("items")};
};

VQ_SCHEMA(FavoriteResponse)
  static constexpr Field<FavoriteResponse> fields[] = {defaulted<&FavoriteResponse::is_favorite>("is_favorite")};
};

VQ_SCHEMA(SharedEntry)
  static constexpr Field<SharedEntry> fields[] = {
      optional<&SharedEntry::file>("file"),
      optional<&SharedEntry::folder>("folder"),
      optional<&SharedEntry::share>("share"),
  };
};

VQ_SCHEMA(SharedItemsResponse)
  static constexpr Field<SharedItemsResponse> fields[] = {required<&SharedItemsResponse::items>("items")};
};

VQ_SCHEMA(ShareWrapper)
  static constexpr Field<ShareWrapper> fields[] = {required<&ShareWrapper::share>("share")};
};

VQ_SCHEMA(SharesWrapper)
  static constexpr Field<SharesWrapper> fields[] = {required<&SharesWrapper::shares>("shares")};
};

VQ_SCHEMA(LinkWrapper)
  static constexpr Field<LinkWrapper> fields[] = {required<&LinkWrapper::link>("link")};
};

VQ_SCHEMA(LinksWrapper)
  static constexpr Field<LinksWrapper> fields[] = {required<&LinksWrapper::links>("links")};
};

VQ_SCHEMA(TagWrapper)
  static constexpr Field<TagWrapper> fields[] = {required<&TagWrapper::tag>("tag")};
};

VQ_SCHEMA(TagsWrapper)
  static constexpr Field<TagsWrapper> fields[] = {required<&TagsWrapper::tags>("tags")};
};

VQ_SCHEMA(CommentWrapper)
  static constexpr Field<CommentWrapper> fields[] = {required<&CommentWrapper::comment>("comment")};
};

VQ_SCHEMA(CommentsWrapper)
  static constexpr Field<CommentsWrapper> fields[] = {required<&CommentsWrapper::comments>("comments")};
};

VQ_SCHEMA(VersionsWrapper)
  static constexpr Field<VersionsWrapper> fields[] = {required<&VersionsWrapper::versions>("versions")};
};

VQ_SCHEMA(ActivityResponse)
  static constexpr Field<ActivityResponse> fields[] = {defaulted<&ActivityResponse::entries>("entries")};
};

VQ_SCHEMA(UserStats)
  static constexpr Field<UserStats> fields[] = {
      defaulted<&UserStats::total_files>("total_files"),
      defaulted<&UserStats::total_shared>("total_shared"),
      required<&UserStats::quota>("quota"),
  };
};

VQ_SCHEMA(UsersWrapper)
  static constexpr Field<UsersWrapper> fields[] = {required<&UsersWrapper::users>("users")};
};

VQ_SCHEMA(TokensWrapper)
  static constexpr Field<TokensWrapper> fields[] = {required<&TokensWrapper::tokens>("tokens")};
};

VQ_SCHEMA(AuthLoginResponse)
  static constexpr Field<AuthLoginResponse> fields[] = {
      required<&AuthLoginResponse::token>("token"),
      required<&AuthLoginResponse::user_id>("user_id"),
      required<&AuthLoginResponse::expires_at>("expires_at"),
  };
};

VQ_SCHEMA(Login2FAResponse)
  static constexpr Field<Login2FAResponse> fields[] = {defaulted<&Login2FAResponse::requires_2fa>("requires_2fa")};
};

VQ_SCHEMA(ColorPalette)
  static constexpr Field<ColorPalette> fields[] = {
      optional<&ColorPalette::primary>("primary"),
      optional<&ColorPalette::primary_dark>("primary-dark"),
      optional<&ColorPalette::accent>("accent"),
      optional<&ColorPalette::brown>("brown"),
  };
};

VQ_SCHEMA(DiscoveryColors)
  static constexpr Field<DiscoveryColors> fields[] = {
      defaulted<&DiscoveryColors::light>("light"),
      defaulted<&DiscoveryColors::dark>("dark"),
  };
};

VQ_SCHEMA(DiscoveryTheme)
  static constexpr Field<DiscoveryTheme> fields[] = {
      optional<&DiscoveryTheme::accent_theme>("accent_theme"),
      optional<&DiscoveryTheme::theme_name>("theme_name"),
      optional<&DiscoveryTheme::theme_mode>("theme_mode"),
      defaulted<&DiscoveryTheme::colors>("colors"),
  };
};

VQ_SCHEMA(BrandConfig)
  static constexpr Field<BrandConfig> fields[] = {
      defaulted<&BrandConfig::company_name>("company_name"),
      defaulted<&BrandConfig::logo_url>("logo_url"),
      defaulted<&BrandConfig::dark_logo_url>("dark_logo_url"),
      defaulted<&BrandConfig::login_background>("login_background"),
      defaulted<&BrandConfig::favicon_url>("favicon_url"),
      defaulted<&BrandConfig::footer_text>("footer_text"),
  };
};

VQ_SCHEMA(ServerDiscovery)
  static constexpr Field<ServerDiscovery> fields[] = {
      defaulted<&ServerDiscovery::system>("system"),
      defaulted<&ServerDiscovery::config>("config"),
      defaulted<&ServerDiscovery::theme>("theme"),
  };
};

VQ_SCHEMA(LockResponse)
  static constexpr Field<LockResponse> fields[] = {
      required<&LockResponse::file_id>("file_id"),
      required<&LockResponse::user_id>("user_id"),
      required<&LockResponse::lock_token>("lock_token"),
      required<&LockResponse::expires_at>("expires_at"),
  };
};

VQ_SCHEMA(LockStatusInner)
  static constexpr Field<LockStatusInner> fields[] = {
      required<&LockStatusInner::file_id>("file_id"),
      required<&LockStatusInner::user_id>("user_id"),
      optional<&LockStatusInner::token>("token"),
      optional<&LockStatusInner::user_name>("user_name"),
      required<&LockStatusInner::expires_at>("expires_at"),
      optional<&LockStatusInner::created_at>("created_at"),
  };
};

VQ_SCHEMA(LockWrapper)
  static constexpr Field<LockWrapper> fields[] = {optional<&LockWrapper::lock>("lock")};
};

VQ_SCHEMA(LockStatusWrapper)
  static constexpr Field<LockStatusWrapper> fields[] = {optional<&LockStatusWrapper::lock>("lock")};
};

VQ_SCHEMA(UploadInitResponse)
  static constexpr Field<UploadInitResponse> fields[] = {
      required<&UploadInitResponse::upload_id>("upload_id"),
      defaulted<&UploadInitResponse::chunk_size>("chunk_size"),
      optional<&UploadInitResponse::total_chunks>("total_chunks"),
  };
};

VQ_SCHEMA(UploadChunkResponse)
  static constexpr Field<UploadChunkResponse> fields[] = {
      defaulted<&UploadChunkResponse::chunk_index>("chunk_index"),
      defaulted<&UploadChunkResponse::chunk_size>("chunk_size"),
      defaulted<&UploadChunkResponse::status>("status"),
  };
};

VQ_SCHEMA(UploadStatusResponse)
  static constexpr Field<UploadStatusResponse> fields[] = {
      defaulted<&UploadStatusResponse::received_chunks>("received_chunks"),
      defaulted<&UploadStatusResponse::missing_chunks>("missing_chunks"),
      defaulted<&UploadStatusResponse::complete>("complete"),
  };
};

VQ_SCHEMA(UploadFinalizeResponse)
  static constexpr Field<UploadFinalizeResponse> fields[] = {
      required<&UploadFinalizeResponse::file>("file"),
      optional<&UploadFinalizeResponse::replaced>("replaced"),
  };
};

VQ_SCHEMA(ExistingFile)
  static constexpr Field<ExistingFile> fields[] = {
      required<&ExistingFile::id>("id"),
      defaulted<&ExistingFile::name>("name"),
      null_as_default<&ExistingFile::folder_id>("folder_id"),
      optional<&ExistingFile::checksum_sha256>("checksum_sha256"),
      defaulted<&ExistingFile::size>("size"),
      defaulted<&ExistingFile::current_version>("current_version"),
  };
};

VQ_SCHEMA(CheckExistsResponse)
  static constexpr Field<CheckExistsResponse> fields[] = {
      defaulted<&CheckExistsResponse::exists>("exists"),
      optional<&CheckExistsResponse::matches>("matches"),
  };
};

VQ_SCHEMA(BatchResultItem)
  static constexpr Field<BatchResultItem> fields[] = {
      defaulted<&BatchResultItem::success>("success"),
      optional<&BatchResultItem::error>("error"),
  };
};

VQ_SCHEMA(BatchResponse)
  static constexpr Field<BatchResponse> fields[] = {required<&BatchResponse::results>("results")};
};

VQ_SCHEMA(BatchCheckResult)
  static constexpr Field<BatchCheckResult> fields[] = {
      defaulted<&BatchCheckResult::exists>("exists"),
      optional<&BatchCheckResult::files>("files"),
  };
};

VQ_SCHEMA(BatchCheckResponse)
  static constexpr Field<BatchCheckResponse> fields[] = {required<&BatchCheckResponse::results>("results")};
};

VQ_SCHEMA(TreeNode)
  static constexpr Field<TreeNode> fields[] = {
      required<&TreeNode::id>("id"),
      required<&TreeNode::name>("name"),
      optional<&TreeNode::children>("children"),
  };
};

VQ_SCHEMA(TreeWrapper)
  static constexpr Field<TreeWrapper> fields[] = {required<&TreeWrapper::tree>("tree")};
};

#undef VQ_SCHEMA

}  // namespace vq::json::detail

namespace vq::json {

#define VQ_READ(R) template Result<net::R, ReadError> read<net::R>(std::string_view);
VQ_READ(ErrorEnvelope)
VQ_READ(ListResponse)
VQ_READ(ItemInfoResponse)
VQ_READ(TrashResponse)
VQ_READ(SearchResponse)
VQ_READ(FilesWrapper)
VQ_READ(FolderWrapper)
VQ_READ(FavoriteEntry)
VQ_READ(FavoritesResponse)
VQ_READ(FavoriteResponse)
VQ_READ(SharedEntry)
VQ_READ(SharedItemsResponse)
VQ_READ(ShareWrapper)
VQ_READ(SharesWrapper)
VQ_READ(LinkWrapper)
VQ_READ(LinksWrapper)
VQ_READ(TagWrapper)
VQ_READ(TagsWrapper)
VQ_READ(CommentWrapper)
VQ_READ(CommentsWrapper)
VQ_READ(VersionsWrapper)
VQ_READ(ActivityResponse)
VQ_READ(UserStats)
VQ_READ(UsersWrapper)
VQ_READ(TokensWrapper)
VQ_READ(AuthLoginResponse)
VQ_READ(Login2FAResponse)
VQ_READ(ColorPalette)
VQ_READ(DiscoveryColors)
VQ_READ(DiscoveryTheme)
VQ_READ(BrandConfig)
VQ_READ(ServerDiscovery)
VQ_READ(LockResponse)
VQ_READ(LockStatusInner)
VQ_READ(LockWrapper)
VQ_READ(LockStatusWrapper)
VQ_READ(UploadInitResponse)
VQ_READ(UploadChunkResponse)
VQ_READ(UploadStatusResponse)
VQ_READ(UploadFinalizeResponse)
VQ_READ(ExistingFile)
VQ_READ(CheckExistsResponse)
VQ_READ(BatchResultItem)
VQ_READ(BatchResponse)
VQ_READ(BatchCheckResult)
VQ_READ(BatchCheckResponse)
VQ_READ(TreeNode)
VQ_READ(TreeWrapper)
#undef VQ_READ

}  // namespace vq::json

namespace vq::net {

std::optional<std::string> read_error_envelope(std::string_view body) {
  auto envelope = json::read<ErrorEnvelope>(body);
  if (!envelope || envelope->error.empty()) return std::nullopt;
  return std::move(envelope).value().error;
}

LockStatus to_lock_status(LockStatusWrapper wrapper) {
  LockStatus status;
  if (!wrapper.lock) return status;
  LockStatusInner& inner = *wrapper.lock;
  status.locked = true;
  status.file_id = inner.file_id;
  status.user_id = inner.user_id;
  status.user_name = std::move(inner.user_name);
  status.lock_token = std::move(inner.token);
  status.expires_at = std::move(inner.expires_at);
  status.created_at = std::move(inner.created_at);
  return status;
}

}  // namespace vq::net
