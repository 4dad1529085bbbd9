#pragma once
// Files that only this user may read.

#include <string>

namespace varnelcore {

// Makes a settings file private before it is written: creates it empty
// with mode 0600 when it is missing (never through a link) and sets mode
// 0600 on an existing file of this user. Qt's settings keep the mode of
// the file they replace, so the file stays private. False when the path
// is a link, no regular file or another user's.
bool einstellungsDateiPrivat(const std::string& pfad);

}  // namespace varnelcore
