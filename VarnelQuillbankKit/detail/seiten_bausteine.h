#pragma once
// The building blocks the pages of the detail sheet share: labels, buttons,
// confirmations and row menus. For the pages' own files only.

#include <QColor>
#include <QString>
#include <functional>
#include <string>

#include "VarnelQuillbankKit/design/gestaltung.h"

class QLabel;
class QMenu;
class QMessageBox;
class QToolButton;
class QWidget;

namespace vqkit::seite {

QString q(const std::string& s);
QLabel* textLabel(const QString& text, TextStil stil, const QColor& farbe, QWidget* eltern = nullptr);
QLabel* symbolLabel(const QString& symbol, const QColor& farbe, double kante, QWidget* eltern = nullptr);
QToolButton* knopf(const QString& text, const QString& symbol, QWidget* eltern = nullptr);
// A confirmation with a destructive and a cancel button, opened at once.
QMessageBox* rueckfrageOeffnen(QWidget* eltern, const QString& titel, const QString& text, const QString& ja,
                               bool zerstoerend, std::function<void()> bestaetigt, std::function<void()> fertig);
// The row's context menu, filled when it opens.
void imMenue(QWidget* zeile, std::function<void(QMenu&)> fuellen);

}  // namespace vqkit::seite
