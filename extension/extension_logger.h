#pragma once
// The extension's log: category "<bundle identifier>.Extension".

#include <QLoggingCategory>

namespace vqext {

const QLoggingCategory& extensionLogger();

}  // namespace vqext
