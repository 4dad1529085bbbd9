#pragma once
// The pages of the detail sheet, for a request to open it at one of them.

namespace vqkit {

enum class Unterseite { fassungen, kommentare, teilen, tags, aktivitaet };

}  // namespace vqkit
