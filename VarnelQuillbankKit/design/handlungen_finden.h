#pragma once
// The file-action controller of the area a widget sits in: the nearest
// parent that owns one.

class QWidget;

namespace vqkit {

class DateiHandlungen;

DateiHandlungen* handlungenUeber(const QWidget* w);

}  // namespace vqkit
