#pragma once
// The context menus of a file and of a folder, and their "Teilen" submenu.
// Each entry writes a request of the controller or starts one of its
// actions; the menus keep no state. The first three entries form the
// control group, set off by a separator.

#include <QMenu>
#include <functional>

#include "VarnelCore/varnel_quillbank_core/records.h"
#include "VarnelQuillbankKit/model/basis/sammel_model.h"

namespace vqkit {

class DateiHandlungen;

// imOrdnerZeigen: when given, "Im umschließenden Ordner anzeigen" calls it
// with the file's folder id.
QMenu* dateiKontextmenue(DateiHandlungen* h, const varnelcore::FileItem& datei,
                         std::function<void(qint64)> imOrdnerZeigen, QWidget* eltern);
QMenu* ordnerKontextmenue(DateiHandlungen* h, const varnelcore::Folder& ordner, QWidget* eltern);
// The menu of an entry of a page or a section: the folder's or the file's.
QMenu* eintragsKontextmenue(DateiHandlungen* h, const SammelEintrag& eintrag,
                            std::function<void(qint64)> imOrdnerZeigen, QWidget* eltern);
QMenu* teilenMenue(DateiHandlungen* h, const std::optional<varnelcore::FileItem>& datei,
                   const std::optional<varnelcore::Folder>& ordner, QWidget* eltern);

}  // namespace vqkit
