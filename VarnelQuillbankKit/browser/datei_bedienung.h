#pragma once
// The host widget around a browsing area: it owns the area's file-action
// controller and presents what the controller asks for.

#include <QPointer>
#include <QWidget>

#include "VarnelQuillbankKit/model/browser/datei_handlungen.h"

namespace vqkit {

class DateiPraesentation;

// The host widget around a browsing area: it owns the area's controller
// (its owner hands it to the views inside and connects their intents to it)
// and presents what the controller asks for (previews, sheets, dialogs, the
// transfer overlay).
class DateiBedienung : public QWidget {
  Q_OBJECT
 public:
  explicit DateiBedienung(SessionModel* session, QWidget* eltern = nullptr);
  ~DateiBedienung() override;
  DateiHandlungen* handlungen() const { return handlungen_; }
  SessionModel* session() const { return session_; }
  // Puts the area's content into this host (filling it).
  void setInhalt(QWidget* inhalt);
  DateiPraesentation* praesentation() const { return praesentation_; }

 protected:
  void showEvent(QShowEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;

 private:
  QPointer<SessionModel> session_;
  DateiHandlungen* handlungen_;
  DateiPraesentation* praesentation_;
};

}  // namespace vqkit
