#pragma once
// Every record of the server data model.

#include "models/activity.h"
#include "models/capabilities.h"
#include "models/change.h"
#include "models/file_item.h"
#include "models/folder.h"
#include "models/share.h"
#include "models/tag.h"
#include "models/user.h"
