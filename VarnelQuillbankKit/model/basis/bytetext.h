#pragma once
// Sizes as the user reads them: decimal units (1 KB = 1000 bytes), kilobytes
// whole, larger units with one decimal in the locale's separator ("1,2 GB").

#include <QString>

namespace vqkit {

// Below 0 counts as 0 ("0 Byte").
QString byteText(qint64 bytes);

}  // namespace vqkit
