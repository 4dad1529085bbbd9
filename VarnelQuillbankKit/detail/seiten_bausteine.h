#pragma once
// The building blocks the pages of the detail sheet share: labels, buttons,
// confirmations, row menus, and the model's call state as the sheet shows it
// (the error section, the busy bar). For the pages' own files only.

#include <QColor>
#include <QString>
#include <functional>
#include <memory>
#include <string>

#include "VarnelQuillbankKit/design/gestaltung.h"

class QLabel;
class QMenu;
class QMessageBox;
class QProgressBar;
class QToolButton;
class QWidget;

namespace vqkit {
class DetailModel;
class FehlerAbschnitt;
}  // namespace vqkit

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
// The model's `error` where the user acted: the root and the page whose
// operations can fail show the same text, read out as it appears.
FehlerAbschnitt* fehlerAbschnitt(const std::shared_ptr<DetailModel>& model, QWidget* eltern = nullptr);
// Shown in a page's bar while any call of the model runs.
QProgressBar* arbeitsAnzeige(const std::shared_ptr<DetailModel>& model, QWidget* eltern = nullptr);

}  // namespace vqkit::seite
