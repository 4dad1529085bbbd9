#pragma once
// The session's error text as a banner with a close button (closing clears
// the text for every view). A long text scrolls inside the banner, which is
// capped at a third of the window's height. Overlaid, it lies over the top
// edge of its parent; otherwise it sits in its parent's layout.

#include <QPointer>
#include <QScrollArea>

#include "VarnelQuillbankKit/design/meldungen.h"

namespace vqkit {

class SessionModel;


class FehlerBanner : public QScrollArea {
  Q_OBJECT
 public:
  FehlerBanner(SessionModel* session, bool ueberlagert, QWidget* eltern);
  Banner* banner() const { return banner_; }
  QString text() const { return text_; }
  QSize sizeHint() const override;

 protected:
  bool eventFilter(QObject* objekt, QEvent* ereignis) override;
  void resizeEvent(QResizeEvent* ereignis) override;

 private:
  void folgen();
  void platzieren();
  int hoechstHoehe() const;

  SessionModel* session_;
  bool ueberlagert_;
  QString text_;
  QPointer<Banner> banner_;
};

}  // namespace vqkit
