// The screenshot tour: opens the app's window against a test server,
// drives it by object names with animations off, and saves DIR/<screen>.png
// for every screen. Each step waits for its state (at most 30 s) and checks
// it, and no screen may show a name as markup; a failure ends the tour with
// status 1 and names the step. With --hostile-names every name carries
// markup (test server only: it needs the server's control interface).
//
//   quillbank-tour --server https://127.0.0.1:PORT --out DIR
//   (the server's certificate authority comes in QUILLBANK_EXTRA_CA_FILE, the
//   secret of its control interface in QUILLBANK_TESTSERVER_SECRET)
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMainWindow>
#include <QMenu>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>
#include <QPushButton>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QThread>
#include <QToolButton>
#include <QUrlQuery>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>

#include "Quillbank/fenster_start.h"
#include "VarnelQuillbankKit/browser/browser_view.h"
#include "VarnelQuillbankKit/model/browser/browser_zustand.h"
#include "VarnelQuillbankKit/model/browser/ordner_inhalt_model.h"
#include "VarnelQuillbankKit/browser/ordner_seite.h"
#include "VarnelQuillbankKit/browser/folder_picker.h"
#include "VarnelQuillbankKit/design/datei_sammlung.h"
#include "VarnelQuillbankKit/design/gestaltung.h"
#include "VarnelQuillbankKit/design/status.h"
#include "VarnelQuillbankKit/model/detail/detail_model.h"
#include "VarnelQuillbankKit/detail/file_detail_view.h"
#include "VarnelQuillbankKit/detail/public_link_editor.h"
#include "VarnelQuillbankKit/app/varnel_quillbank_app.h"
#include "VarnelQuillbankKit/shell/sessions_view.h"
#include "VarnelQuillbankKit/shell/leer_zustand.h"
#include "VarnelQuillbankKit/shell/trash_view.h"
#include "VarnelQuillbankKit/shell/sammel_abschnitt.h"
#include "VarnelQuillbankKit/shell/shared_by_me_view.h"
#include "VarnelQuillbankKit/shell/freigabe_ansicht.h"
#include "VarnelQuillbankKit/shell/konto_blatt.h"
#include "VarnelQuillbankKit/shell/main_view.h"
#include "VarnelQuillbankKit/shell/folder_tree_view.h"
#include "VarnelQuillbankKit/shell/root_view.h"

using namespace vqkit;

namespace {

// Limit for a single wait, not for the tour as a whole: each call of warte starts its own clock,
// so a slow server can stretch a run far beyond this without failing.
constexpr int kFristMs = 30'000;

// Thrown by pruefe, warte and antworte, and caught only in main, which prints the text behind the
// name of the current step. It has no std::exception base, so a handler for that type would not
// catch it.
struct Abbruch {
  QString text;
};

// Drives the app from outside and without an event loop of its own: lauf runs straight through,
// and the app gets to work only while warte or ruhe handle events. The usual pattern of a step is
// beginne, an action on a widget or the session, warte for the state it leads to, then bild. The
// first check that fails throws Abbruch, which skips the rest of the tour.
class Tour {
 public:
  // The tour keeps references to the app and its session and a plain pointer to the window, so the
  // app must outlive it. The server address is expected without a slash at its end, as the paths
  // appended to it begin with one.
  Tour(VarnelQuillbankApp& app, QMainWindow* fenster, QString server, QString ziel, bool feindlich = false)
      : app_(app), s_(app.session()), fenster_(fenster), server_(std::move(server)), ziel_(std::move(ziel)),
        feindlich_(feindlich) {}

  void lauf();
  // Still holds the failed step after an Abbruch, because nothing resets it. The caller has to
  // keep the Tour alive outside its try block to read it.
  QString schritt() const { return schritt_; }

 private:
  RootView* root() { return qobject_cast<RootView*>(fenster_->centralWidget()); }
  // Looks once and does not wait; nullptr means that no visible widget bears the name right now.
  // Hidden widgets of the same name are passed over, so a page kept in the background does not get
  // in the way.
  template <class T = QWidget>
  T* finde(const char* name) {
    for (T* w : fenster_->findChildren<T*>(QString::fromLatin1(name)))
      if (w->isVisible()) return w;
    return nullptr;
  }
  // The waiting form of finde: the condition stores what it found in w, so the result is not null
  // once warte returns. A widget that stays away ends the tour.
  template <class T = QWidget>
  T* muss(const char* name) {
    T* w = nullptr;
    warte(QStringLiteral("„%1“ erscheint").arg(QString::fromLatin1(name)), [&] { return (w = finde<T>(name)) != nullptr; });
    return w;
  }
  // Checks the condition before handling any events, so a state already reached costs no time.
  // Otherwise it alternates between up to 20 ms of events and a sleep of 5 ms, which keeps
  // replies, timers and painting going while it blocks its caller. Conditions must therefore cope
  // with being asked many times, between any two rounds of events.
  void warte(const QString& was, const std::function<bool()>& bedingung, int fristMs = kFristMs) {
    QElapsedTimer uhr;
    uhr.start();
    while (!bedingung()) {
      // The session's error, if it has one, goes into the text in brackets, since a refused call
      // often explains why the awaited state did not come.
      if (uhr.elapsed() > fristMs)
        throw Abbruch{was + QStringLiteral(": Zeit abgelaufen") +
                      (s_.errorMessage() ? QStringLiteral(" (") + *s_.errorMessage() + QStringLiteral(")") : QString())};
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
      QThread::msleep(5);
    }
  }
  // Handles events for a fixed time whatever happens, for changes that have no state to wait for,
  // such as layout and repainting after a new palette.
  void ruhe(int ms = 150) {
    QElapsedTimer uhr;
    uhr.start();
    while (uhr.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  void pruefe(bool ok, const QString& was) {
    if (!ok) throw Abbruch{was};
  }
  // Takes the whole window when no widget is given. The check for markup comes before the picture
  // is taken, so a screen that fails it leaves no new file behind.
  void bild(const QString& name, QWidget* w = nullptr) {
    ruhe();
    keinReicherText();
    speichere(name, (w ? w : static_cast<QWidget*>(fenster_))->grab());
  }
  // An existing picture of the same name is replaced. Both failures end the tour; the name is
  // printed only once the file is written, and flushed at once so that a reader of the output can
  // follow along.
  void speichere(const QString& name, const QPixmap& p) {
    pruefe(!p.isNull(), QStringLiteral("leeres Bild"));
    pruefe(p.save(QDir(ziel_).filePath(name + QStringLiteral(".png"))), QStringLiteral("Bild nicht gespeichert"));
    std::printf("  %s.png\n", qPrintable(name));
    std::fflush(stdout);
  }
  void beginne(const QString& name) { schritt_ = name; }
  // A context menu opened at a point, drawn onto the window's picture (the
  // menu is a window of its own); closed afterwards.
  void menueBild(const QString& name, QMenu* menue, const QPoint& global) {
    pruefe(menue != nullptr, QStringLiteral("kein Kontextmenü"));
    // popup returns at once, where exec would hold the tour inside the menu until somebody closed
    // it.
    menue->popup(global);
    warte(QStringLiteral("Kontextmenü offen"), [&] { return menue->isVisible(); });
    ruhe();
    QPixmap gesamt = fenster_->grab();
    QPainter maler(&gesamt);
    // The menu's position is in screen coordinates, as it is a window of its own, and has to be
    // turned into the main window's. With the window's contents at (100, 100) and the menu at
    // (340, 260), it is drawn at (240, 160).
    maler.drawPixmap(fenster_->mapFromGlobal(menue->pos()), menue->grab());
    maler.end();
    speichere(name, gesamt);
    menue->close();
    // The menu is used up here: callers hand it over and must neither delete it nor show it again.
    menue->deleteLater();
  }
  void setze(const char* feld, const QString& text) {
    auto* f = muss<QLineEdit>(feld);
    f->setFocus();
    f->setText(text);
  }
  // Waits for the button to be enabled because click does nothing on a disabled one; the tour
  // would then only notice at its next wait, far from the cause.
  void klicke(const char* knopf) {
    auto* k = muss<QAbstractButton>(knopf);
    warte(QStringLiteral("„%1“ wird bedienbar").arg(QString::fromLatin1(knopf)), [k] { return k->isEnabled(); });
    k->click();
  }
  // Answers a question box that is already open or about to open. This needs the app to show it
  // without blocking, since the action that raises it has to return before the tour gets here. The
  // button is found by its exact text.
  void antworte(const QString& knopf) {
    QMessageBox* box = nullptr;
    warte(QStringLiteral("Rückfrage erscheint"), [&] {
      for (auto* w : QApplication::topLevelWidgets())
        if (auto* m = qobject_cast<QMessageBox*>(w); m && m->isVisible()) box = m;
      return box != nullptr;
    });
    for (auto* b : box->buttons())
      if (b->text() == knopf) {
        b->click();
        // Leaves the loop right after the click, as the click may close the box and take its
        // buttons with it.
        return;
      }
    throw Abbruch{QStringLiteral("kein Knopf „%1“").arg(knopf)};
  }
  void steuerung(const QString& pfad, const QByteArray& body);
  // One call to the server; its answer as JSON.
  QJsonDocument rufe(const QByteArray& methode, const QString& pfad, const QByteArray& body, const QByteArray& token = {});
  void feindlicheNamen();
  void keinReicherText();
  void anmelden(const QString& email, const QString& passwort);
  // The current main window (an earlier one may still await its deletion).
  MacHaupt* haupt() {
    QWidget* seite = root()->hauptSeite();
    MacHaupt* h = seite ? seite->findChild<MacHaupt*>() : nullptr;
    pruefe(h != nullptr, QStringLiteral("kein Hauptfenster"));
    return h;
  }
  void abschnitt(AppSection a, const QString& name, const std::function<bool()>& gefuellt);
  // A visible top-level window of the type (a dialog the app opened).
  template <class T>
  T* fensterVon() {
    // If several windows of the type are visible, the last one in Qt's list is taken, so an
    // earlier dialog should be closed before the next of its type is asked for.
    T* gefunden = nullptr;
    warte(QStringLiteral("Dialog erscheint"), [&] {
      for (auto* w : QApplication::topLevelWidgets())
        if (auto* t = qobject_cast<T*>(w); t && t->isVisible()) gefunden = t;
      return gefunden != nullptr;
    });
    return gefunden;
  }
  BrowserView* browser();
  OrdnerSeite* ordnerSeite();
  void dateienRundgang();
  void detailRundgang();
  // Filled by dateienRundgang when it opens "Dokumente", and read without a check by
  // detailRundgang, so the two have to run in that order.
  std::optional<varnelcore::FileItem> bericht_;

  VarnelQuillbankApp& app_;
  SessionModel& s_;
  QMainWindow* fenster_;
  QString server_;
  QString ziel_;
  QString schritt_ = QStringLiteral("Start");
  bool feindlich_ = false;
};

// What a hostile server or user puts into names: markup and a right-to-left
// override. Shown anywhere as rich text, it would draw a heading and load a
// picture.
const QString kFeind = QStringLiteral("<h1>Feind<img src=\":feind.png\">\u202e");

// Looks for the raw markup, so text in which the angle brackets were escaped, as in "&lt;h1&gt;",
// does not count. Either fragment is enough, which still catches a name that was cut after the
// heading or lost its beginning.
bool feindlich(const QString& text) {
  return text.contains(QLatin1String("<h1>")) || text.contains(QLatin1String("<img src=\":feind"));
}

// Every name in a server answer, with the hostile text in front.
void feindlichMachen(QJsonValue& wert) {
  // The keys whose string values count as names. A new kind of name in the server's answers has to
  // be added here, or the hostile run will not cover it.
  static const QStringList schluessel = {
      QStringLiteral("name"),          QStringLiteral("display_name"),     QStringLiteral("company_name"),
      QStringLiteral("device_name"),   QStringLiteral("shared_with_name"), QStringLiteral("shared_by_name"),
      QStringLiteral("owner_name"),    QStringLiteral("user_name"),        QStringLiteral("item_name"),
      QStringLiteral("footer_text")};
  if (wert.isArray()) {
    QJsonArray a = wert.toArray();
    // e is a reference into the array although it is declared as plain auto: Qt's iterator yields
    // a QJsonValueRef. Working on the copy v and assigning it back is what changes the element.
    for (auto e : a) {
      QJsonValue v = e;
      feindlichMachen(v);
      e = v;
    }
    wert = a;
  } else if (wert.isObject()) {
    QJsonObject o = wert.toObject();
    for (auto it = o.begin(); it != o.end(); ++it) {
      QJsonValue v = it.value();
      // Only a string under a listed key is changed. Everything else is passed down, where arrays
      // and objects are searched further and plain values stay as they are: {"name":"A","id":1}
      // gets the hostile text before "A" and keeps its id.
      if (v.isString() && schluessel.contains(it.key()))
        v = kFeind + v.toString();
      else
        feindlichMachen(v);
      it.value() = v;
    }
    // QJsonObject is a value, so the changed copy has to be stored back into wert; without this
    // the nested changes would be lost.
    wert = o;
  }
}

// Sends one request and waits for it through warte, so the app goes on working meanwhile. A
// network failure or an HTTP error status ends the tour. An answer that is not JSON does not: it
// comes back as an empty document, in which lookups yield undefined values.
QJsonDocument Tour::rufe(const QByteArray& methode, const QString& pfad, const QByteArray& body, const QByteArray& token) {
  QNetworkAccessManager netz;
  QNetworkRequest anfrage(QUrl(server_ + pfad));
  // Paths of the control interface take JSON and the others take form fields, so the caller's body
  // has to match the path it gives.
  anfrage.setHeader(QNetworkRequest::ContentTypeHeader, pfad.startsWith(QLatin1String("/_control"))
                                                             ? QStringLiteral("application/json")
                                                             : QStringLiteral("application/x-www-form-urlencoded"));
  anfrage.setRawHeader("X-Control-Secret", qgetenv("QUILLBANK_TESTSERVER_SECRET"));
  if (!token.isEmpty()) anfrage.setRawHeader("Authorization", "Bearer " + token);
  // The extra authority is added to the default ones for this request alone; the process-wide TLS
  // settings stay as they are. Without the variable the system's authorities decide.
  if (const QByteArray ca = qgetenv("QUILLBANK_EXTRA_CA_FILE"); !ca.isEmpty()) {
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.addCaCertificates(QSslCertificate::fromPath(QString::fromLocal8Bit(ca)));
    anfrage.setSslConfiguration(tls);
  }
  QNetworkReply* antwort = netz.sendCustomRequest(anfrage, methode, body);
  warte(QStringLiteral("Anfrage %1").arg(pfad), [antwort] { return antwort->isFinished(); });
  // Error, text and data are copied out before the reply is released, and the check comes last, so
  // that a failed call does not skip the clean-up.
  const bool ok = antwort->error() == QNetworkReply::NoError;
  const QString fehler = antwort->errorString();
  const QByteArray daten = antwort->readAll();
  antwort->deleteLater();
  pruefe(ok, QStringLiteral("Anfrage %1: %2").arg(pfad, fehler));
  return QJsonDocument::fromJson(daten);
}

// Puts hostile names everywhere the screens show names: a folder and files
// of Anna's, a tag and a comment on "Bericht.txt" (shared with Ben), and, as
// a proxy would rewrite them, the company, Anna's and Ben's names and the
// devices in the server's answers.
void Tour::feindlicheNamen() {
  // Needs no signed-in session, as it works with a token of its own; that lets it run before the
  // app's first screen. What it creates must exist before the answers are read further down, since
  // the rewritten answers are made from them.
  beginne(QStringLiteral("feindliche Namen"));
  const QByteArray token =
      rufe("POST", QStringLiteral("/_control/token"), R"({"email":"anna@quillbank.test"})")[QStringLiteral("token")].toString().toUtf8();
  const auto form = [](std::initializer_list<std::pair<const char*, QString>> felder) {
    QUrlQuery q;
    // Each value is percent-encoded before it goes into the query, so characters with a meaning
    // there cannot split a field: "<h1>" travels as "%3Ch1%3E", and the right-to-left override as
    // its UTF-8 bytes.
    for (const auto& [k, v] : felder) q.addQueryItem(QString::fromLatin1(k), QString::fromUtf8(QUrl::toPercentEncoding(v)));
    return q.query(QUrl::FullyEncoded).toUtf8();
  };
  const QString api = QStringLiteral("/api/quillbank-external/");
  rufe("POST", api + QStringLiteral("mkdir"), form({{"name", kFeind + QStringLiteral("Ordner")}, {"parent_id", QStringLiteral("0")}}), token);
  QJsonObject datei{{QStringLiteral("name"), kFeind + QStringLiteral("Notiz.txt")}, {QStringLiteral("content"), QStringLiteral("feindlich\n")}};
  rufe("POST", QStringLiteral("/_control/files"), QJsonDocument(datei).toJson(QJsonDocument::Compact));
  // 0 stands for "not found". The owner is compared too, because another user may have a file of
  // the same name; if several match, the last one counts.
  qint64 bericht = 0;
  for (const auto& f : rufe("GET", QStringLiteral("/_control/files"), {})[QStringLiteral("files")].toArray())
    if (f[QStringLiteral("name")].toString() == QStringLiteral("Bericht.txt") && f[QStringLiteral("owner_id")].toInteger() == 1)
      bericht = f[QStringLiteral("id")].toInteger();
  pruefe(bericht != 0, QStringLiteral("kein „Bericht.txt“"));
  const QString id = QString::number(bericht);
  const auto tag = rufe("POST", api + QStringLiteral("tag_create"), form({{"name", kFeind + QStringLiteral("Tag")}}), token);
  rufe("POST", api + QStringLiteral("file_tag"),
       form({{"file_id", id}, {"tag_id", QString::number(tag[QStringLiteral("tag")][QStringLiteral("id")].toInteger())}}), token);
  rufe("POST", api + QStringLiteral("comment_add"), form({{"file_id", id}, {"body", kFeind + QStringLiteral("Kommentar")}}), token);
  rufe("POST", api + QStringLiteral("share"),
       form({{"item_type", QStringLiteral("file")}, {"item_id", id}, {"shared_with", QStringLiteral("2")}, {"permission", QStringLiteral("view")}}),
       token);
  // Pairs the action name under which an answer is replaced with the path it is fetched from. The
  // last three belong to "Bericht.txt" and carry its id, so they fit that file's detail sheet
  // only.
  const std::pair<const char*, QString> umgeschrieben[] = {
      {"config", QStringLiteral("/mod-api/settings/config")},
      {"me", api + QStringLiteral("me")},
      {"auth_tokens", api + QStringLiteral("auth_tokens")},
      {"shares", api + QStringLiteral("shares")},
      {"shares_by_me", api + QStringLiteral("shares_by_me")},
      {"item_shares", api + QStringLiteral("item_shares?item_type=file&item_id=") + id},
      {"comments", api + QStringLiteral("comments?file_id=") + id},
      {"versions", api + QStringLiteral("versions?file_id=") + id},
  };
  for (const auto& [aktion, pfad] : umgeschrieben) {
    // Fetched before its replacement is registered, so what gets rewritten is the real answer of
    // this moment. The object is taken from the document, which means an answer with an array at
    // its top would come out empty.
    QJsonValue antwort = rufe("GET", pfad, {}, token).object();
    feindlichMachen(antwort);
    // The rewritten answer travels as a string inside the JSON body, hence the second
    // serialisation. The repeat count is set far above the number of calls a tour makes, so that
    // it does not run out on the way.
    const QJsonObject fehler{{QStringLiteral("action"), QString::fromLatin1(aktion)},
                             {QStringLiteral("status"), 200},
                             {QStringLiteral("times"), 1000000},
                             {QStringLiteral("body"), QString::fromUtf8(QJsonDocument(antwort.toObject()).toJson(QJsonDocument::Compact))}};
    rufe("POST", QStringLiteral("/_control/faults"), QJsonDocument(fehler).toJson(QJsonDocument::Compact));
  }
}

// No label shows a name as markup, and no tool tip carries one unescaped:
// in every open window, every label, tool tip, menu entry and list row.
void Tour::keinReicherText() {
  // Names the class and object name of the offender, so a failure points to the widget and not
  // only to the screen.
  const auto wo = [](const QObject* o) {
    return QString::fromLatin1(o->metaObject()->className()) + QStringLiteral(" „") + o->objectName() + QStringLiteral("“");
  };
  for (QWidget* fenster : QApplication::topLevelWidgets()) {
    if (!fenster->isVisible()) continue;
    QList<QWidget*> alle = fenster->findChildren<QWidget*>();
    // findChildren leaves out the widget it is called on, so the window itself is added to have
    // its own tool tip and actions checked. Children that are hidden inside a visible window are
    // checked as well.
    alle.prepend(fenster);
    for (QWidget* w : alle) {
      // A label may hold the raw text as long as its format is plain. Qt's default, AutoText,
      // guesses from the content and would draw the heading, so it fails here even if the name is
      // not on screen at the moment.
      if (auto* l = qobject_cast<QLabel*>(w); l && feindlich(l->text()))
        pruefe(l->textFormat() == Qt::PlainText, QStringLiteral("Name als Markup in ") + wo(l));
      // Tool tips have no format setting: Qt shows them as rich text when they look like it.
      // Escaping is therefore the only way for a name to pass.
      pruefe(!feindlich(w->toolTip()), QStringLiteral("Name als Markup im Tooltip von ") + wo(w));
      // An action without a tool tip of its own returns its text here, so a menu entry that shows
      // a name needs an escaped tool tip set explicitly.
      for (QAction* a : w->actions()) pruefe(!feindlich(a->toolTip()), QStringLiteral("Name als Markup im Tooltip von ") + wo(a));
      if (auto* v = qobject_cast<QAbstractItemView*>(w); v && v->model()) {
        // Covers the first column of the top-level rows and stops after 500, which keeps the check
        // short, as it runs for each picture taken through bild.
        for (int i = 0; i < std::min(v->model()->rowCount(), 500); ++i)
          pruefe(!feindlich(v->model()->index(i, 0).data(Qt::ToolTipRole).toString()),
                 QStringLiteral("Name als Markup im Tooltip einer Zeile von ") + wo(v));
      }
    }
  }
}

// Prepends "/_control" itself, unlike rufe, which expects the full path. The answer's content is
// dropped; only success counts.
void Tour::steuerung(const QString& pfad, const QByteArray& body) {
  QNetworkAccessManager netz;
  QNetworkRequest anfrage(QUrl(server_ + QStringLiteral("/_control") + pfad));
  anfrage.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
  anfrage.setRawHeader("X-Control-Secret", qgetenv("QUILLBANK_TESTSERVER_SECRET"));
  if (const QByteArray ca = qgetenv("QUILLBANK_EXTRA_CA_FILE"); !ca.isEmpty()) {
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.addCaCertificates(QSslCertificate::fromPath(QString::fromLocal8Bit(ca)));
    anfrage.setSslConfiguration(tls);
  }
  QNetworkReply* antwort = netz.post(anfrage, body);
  warte(QStringLiteral("Steuerung %1").arg(pfad), [antwort] { return antwort->isFinished(); });
  const bool ok = antwort->error() == QNetworkReply::NoError;
  const QString fehler = antwort->errorString();
  antwort->deleteLater();
  pruefe(ok, QStringLiteral("Steuerung %1: %2").arg(pfad, fehler));
}

void Tour::anmelden(const QString& email, const QString& passwort) {
  setze("email-feld", email);
  setze("passwort-feld", passwort);
  // A code field left over from an earlier attempt would send its old content along with the new
  // account. finde suffices, as an absent field needs nothing.
  if (auto* code = finde<QLineEdit>("code-feld")) code->clear();
  // Returns without waiting for the outcome, because the callers expect different ones: a code
  // field, an approval page or the main window.
  klicke("anmelden");
}

void Tour::abschnitt(AppSection a, const QString& name, const std::function<bool()>& gefuellt) {
  beginne(name);
  haupt()->setSection(a);
  // Not being busy is not enough, since that also holds before loading has begun. gefuellt asks
  // for content, so the test server must have at least one entry for each section visited this
  // way.
  warte(name + QStringLiteral(": Liste geladen"), [&] { return !s_.isBusy() && gefuellt(); });
  // The message is put together before pruefe looks at the condition, so it must also work without
  // an error; value_or supplies the empty text.
  pruefe(!s_.errorMessage(), name + QStringLiteral(": Fehler ") + s_.errorMessage().value_or(QString()));
  bild(name);
}

BrowserView* Tour::browser() {
  BrowserView* b = nullptr;
  warte(QStringLiteral("Dateibrowser"), [&] {
    for (auto* v : fenster_->findChildren<BrowserView*>())
      if (v->isVisible()) b = v;
    return b != nullptr;
  });
  return b;
}

OrdnerSeite* Tour::ordnerSeite() {
  // The browser's top page need not be a folder, and the cast ends the tour if it is not. The
  // pointer belongs to the place shown now and has to be fetched again after navigating.
  auto* seite = qobject_cast<OrdnerSeite*>(browser()->oben());
  pruefe(seite != nullptr, QStringLiteral("keine Ordnerseite"));
  return seite;
}

// The files section: both views, a context menu, selection, the tag and
// folder choosers, a search; it ends in "Dokumente", where "Bericht.txt" is.
void Tour::dateienRundgang() {
  haupt()->setSection(AppSection::dateien);
  auto& ansicht = AnsichtEinstellung::instanz();

  beginne(QStringLiteral("browser-symbole"));
  ansicht.setAnsicht(QStringLiteral("symbole"));
  OrdnerSeite* seite = ordnerSeite();
  warte(QStringLiteral("Ordner geladen"), [&] { return !s_.isBusy() && seite->modell()->rowCount() > 0; });
  bild(QStringLiteral("browser-symbole"));

  beginne(QStringLiteral("browser-liste"));
  ansicht.setAnsicht(QStringLiteral("liste"));
  bild(QStringLiteral("browser-liste"));

  // The footer: the count and the status line of the live connection.
  beginne(QStringLiteral("ordnerseite-standzeile"));
  warte(QStringLiteral("Statuszeile"), [&] { return seite->standZeile()->inhalt().sichtbar; });
  bild(QStringLiteral("ordnerseite-standzeile"));

  beginne(QStringLiteral("browser-kontextmenue"));
  QModelIndex datei;
  // dateiIn yields nothing for rows that are not files, so the loop passes over folders and stops
  // at the first file.
  for (int i = 0; i < seite->modell()->rowCount() && !datei.isValid(); ++i)
    if (seite->modell()->dateiIn(i)) datei = seite->modell()->index(i);
  pruefe(datei.isValid(), QStringLiteral("keine Datei im Ordner"));
  menueBild(QStringLiteral("browser-kontextmenue"), browser()->kontextmenue(*seite->eintragIn(datei)),
            seite->ansicht()->viewport()->mapToGlobal(seite->ansicht()->visualRect(datei).center()));

  beginne(QStringLiteral("browser-auswahl"));
  // Marks at most two files; a folder with only one still works. The two choosers that follow are
  // opened for this selection.
  seite->auswahl()->beginnen();
  for (int i = 0, n = 0; i < seite->modell()->rowCount() && n < 2; ++i)
    if (const auto* d = seite->modell()->dateiIn(i)) {
      seite->auswahl()->umschalten(false, d->id);
      ++n;
    }
  bild(QStringLiteral("browser-auswahl"));

  beginne(QStringLiteral("browser-tags"));
  klicke("auswahlTag");
  auto* tags = fensterVon<TagPicker>();
  warte(QStringLiteral("Tags geladen"), [&] { return tags->liste()->count() > 0; });
  bild(QStringLiteral("browser-tags"), tags);
  // Rejecting leaves the files' tags alone and keeps the selection, which the next button still
  // needs.
  tags->reject();

  beginne(QStringLiteral("browser-bewegen"));
  klicke("auswahlBewegen");
  auto* ziel = fensterVon<FolderPicker>();
  warte(QStringLiteral("Zielordner geladen"), [&] { return ziel->oben() && ziel->oben()->ordner().has_value(); });
  bild(QStringLiteral("browser-bewegen"), ziel);
  ziel->reject();
  // The tour does not end the selection itself but waits for the app to do so once the folder
  // chooser is closed, before it changes the view.
  warte(QStringLiteral("Auswahl beendet"), [&] { return !seite->auswahl()->selecting(); });
  ansicht.setAnsicht(QStringLiteral("symbole"));

  beginne(QStringLiteral("browser-suche"));
  BrowserZustand* zustand = browser()->zustand();
  zustand->einschalten();
  zustand->setSuche(QStringLiteral("Protokoll"));
  // Comparing the query as well makes sure that the results belong to this search and not to an
  // earlier state of the session.
  warte(QStringLiteral("Treffer"), [&] {
    return !s_.isBusy() && s_.searchQuery() == QStringLiteral("Protokoll") && !s_.searchResults().empty();
  });
  bild(QStringLiteral("browser-suche"));
  zustand->sucheBeenden();

  // Into "Dokumente" for the detail sheet. A colleague has put a file
  // there whose right-to-left override would show "Rechnunghs.pdf": its
  // tile shows the override as what it is.
  beginne(QStringLiteral("browser-steuerzeichen"));
  qint64 dokumente = 0;
  for (const auto& o : s_.folders())
    if (o.name == "Dokumente") dokumente = o.id;
  pruefe(dokumente != 0, QStringLiteral("kein Ordner „Dokumente“"));
  const QString ueberschrieben = QStringLiteral("Rechnung\u202efdp.sh");
  const QJsonObject rechnung{{QStringLiteral("owner"), QStringLiteral("anna@quillbank.test")},
                             {QStringLiteral("folder_id"), dokumente},
                             {QStringLiteral("name"), ueberschrieben},
                             {QStringLiteral("content"), QStringLiteral("echo Rechnung\n")}};
  // The file is created before the folder is opened, so the listing fetched on opening already
  // contains it.
  rufe("POST", QStringLiteral("/_control/files"), QJsonDocument(rechnung).toJson(QJsonDocument::Compact));
  zustand->oeffnen(Ort::ordner({dokumente, QStringLiteral("Dokumente")}));
  seite = ordnerSeite();
  const QString gezeigt = QStringLiteral("Rechnung\u27E8U+202E\u27E9fdp.sh");
  // The folder id guards against the previous folder's list, which stays in the session until the
  // new one has arrived. The file is copied into bericht_, as the list may be replaced later.
  // endsWith lets a row have something in front of the name.
  warte(QStringLiteral("„Dokumente“ geladen"), [&] {
    if (s_.isBusy() || s_.currentFolderId() != dokumente) return false;
    for (const auto& d : s_.files())
      if (d.name == "Bericht.txt") bericht_ = d;
    bool zeile = false;
    for (int i = 0; i < seite->modell()->rowCount(); ++i)
      zeile |= seite->modell()->index(i).data(Qt::DisplayRole).toString().endsWith(gezeigt);
    return bericht_.has_value() && zeile;
  });
  bild(QStringLiteral("browser-steuerzeichen"));
}

// The detail sheet of "Bericht.txt": each page, and the link editor.
void Tour::detailRundgang() {
  // Opens the sheet on the given page, or on its first view for nullopt, and returns it loaded and
  // free of errors. The caller has to close it.
  const auto zeigen = [this](std::optional<Unterseite> seite) {
    auto* blatt = detailZeigen(&s_, *bericht_, fenster_, seite);
    pruefe(blatt != nullptr && blatt->model() != nullptr, QStringLiteral("kein Detailblatt"));
    // Both are asked for because a call can be running without the sheet counting as busy.
    const auto fertig = [blatt] { return !blatt->model()->busy() && blatt->model()->laufendeAufrufe() == 0; };
    warte(QStringLiteral("Details geladen"), fertig);
    ruhe();  // a page that loads when shown has started by now
    warte(QStringLiteral("Seite geladen"), fertig);
    pruefe(!blatt->model()->error(), QStringLiteral("Fehler ") + blatt->model()->error().value_or(QString()));
    return blatt;
  };
  for (const auto& [name, seite] : std::initializer_list<std::pair<QString, std::optional<Unterseite>>>{
           {QStringLiteral("detail-infos"), std::nullopt},
           {QStringLiteral("detail-fassungen"), Unterseite::fassungen},
           {QStringLiteral("detail-kommentare"), Unterseite::kommentare},
           {QStringLiteral("detail-tags"), Unterseite::tags},
           {QStringLiteral("detail-aktivitaet"), Unterseite::aktivitaet}}) {
    beginne(name);
    auto* blatt = zeigen(seite);
    bild(name, blatt);
    blatt->close();
    ruhe();
  }

  // Sharing with a public link, then that link in its editor.
  beginne(QStringLiteral("detail-teilen"));
  auto* blatt = zeigen(Unterseite::teilen);
  // Creates a link only if the file has none, so repeated runs against the same server do not pile
  // them up. Either way the list is not empty when the editor takes its first entry.
  if (blatt->model()->links().empty()) {
    auto neu = blatt->model()->createLink();
    warte(QStringLiteral("Link erstellt"), [&] { return !blatt->model()->links().empty() && !blatt->model()->busy(); });
  }
  bild(QStringLiteral("detail-teilen"), blatt);

  beginne(QStringLiteral("detail-link-bearbeiten"));
  // The callbacks do nothing, so the editor can be shown without changing the link. open, unlike
  // exec, returns at once and lets the tour take the picture; on closing, the editor deletes
  // itself, before its parent sheet is closed.
  auto* editor = new PublicLinkEditor(blatt->model()->links().werte().front(), [](auto, auto, auto) {}, [] {}, blatt);
  editor->setAttribute(Qt::WA_DeleteOnClose);
  editor->open();
  bild(QStringLiteral("detail-link-bearbeiten"), editor);
  editor->close();
  blatt->close();
  ruhe();
}

void Tour::lauf() {
  QDir().mkpath(ziel_);
  // Comes first so that the very first pages already load the rewritten answers.
  if (feindlich_) feindlicheNamen();
  const QString http = QString(server_).replace(QStringLiteral("https://"), QStringLiteral("http://"));

  beginne(QStringLiteral("login-server"));
  // A session may have been restored from stored settings; the tour needs the sign-in page as its
  // starting point.
  if (s_.isLoggedIn()) s_.signOut();
  warte(QStringLiteral("Anmeldeseite"), [&] { return root()->loginSeite() != nullptr; });
  setze("server-feld", http);
  bild(QStringLiteral("login-server"));

  beginne(QStringLiteral("login-anmeldung"));
  klicke("weiter");
  warte(QStringLiteral("Server gefunden"), [&] { return s_.serverInfo().has_value() && finde("email-feld"); });
  bild(QStringLiteral("login-anmeldung"));

  beginne(QStringLiteral("login-code"));
  // The password alone is not enough for this account. The code is not entered: the step ends at
  // the empty field, and the next one signs in with another account from the same page.
  anmelden(QStringLiteral("code@quillbank.test"), QStringLiteral("code-passwort"));
  warte(QStringLiteral("Codefeld"), [&] { return finde("code-feld") && !s_.isBusy(); });
  pruefe(!s_.errorMessage(), QStringLiteral("Banner statt Codefeld"));
  bild(QStringLiteral("login-code"));

  beginne(QStringLiteral("freigabe"));
  anmelden(QStringLiteral("handy@quillbank.test"), QStringLiteral("handy-passwort"));
  auto* ansicht = muss<FreigabeAnsicht>("freigabe");
  ansicht->andereWegeKnopf()->setChecked(true);
  warte(QStringLiteral("QR-Code"), [&] { return ansicht->qrBild()->isVisible() && ansicht->qrBild()->hatBild(); });
  bild(QStringLiteral("freigabe"));
  // Approves the waiting sign-in through the control interface, in place of a second device.
  steuerung(QStringLiteral("/approvals/approve"), QByteArrayLiteral("{}"));
  warte(QStringLiteral("Hauptfenster nach Freigabe"), [&] { return root()->hauptSeite() != nullptr; });
  // Out again through the account menu.
  auto* menue = muss<QToolButton>("konto-menue")->menu();
  QAction* abmelden = menue->findChild<QAction*>(QStringLiteral("menue-abmelden"));
  pruefe(abmelden != nullptr, QStringLiteral("kein „Abmelden“ im Kontomenü"));
  // trigger has to return while the question is still open, as antworte can only press its button
  // afterwards.
  abmelden->trigger();
  antworte(QStringLiteral("Abmelden"));
  warte(QStringLiteral("abgemeldet"), [&] { return root()->loginSeite() != nullptr && !s_.isLoggedIn(); });

  beginne(QStringLiteral("hauptfenster"));
  // After signing out the page may stand at the server or already at the account fields; only in
  // the first case is the server step repeated.
  if (!finde("email-feld")) {
    setze("server-feld", http);
    klicke("weiter");
    warte(QStringLiteral("Server gefunden"), [&] { return s_.serverInfo().has_value() && finde("email-feld"); });
  }
  anmelden(QStringLiteral("anna@quillbank.test"), QStringLiteral("anna-passwort"));
  warte(QStringLiteral("Hauptfenster"), [&] { return root()->hauptSeite() != nullptr; });
  warte(QStringLiteral("Ordner geladen"), [&] { return !s_.isBusy() && !s_.folders().empty(); });
  warte(QStringLiteral("Speicher geladen"), [&] { return !s_.isBusy() && s_.quota().has_value(); });
  // The status line reads "Getrennt" until the live channel is up.
  warte(QStringLiteral("Live-Verbindung"), [&] { return s_.isLive(); });
  pruefe(!s_.errorMessage(), QStringLiteral("Fehler ") + s_.errorMessage().value_or(QString()));
  pruefe(haupt()->section() == AppSection::dateien, QStringLiteral("nicht „dateien“ gewählt"));
  bild(QStringLiteral("hauptfenster"));

  beginne(QStringLiteral("hauptfenster-dunkel"));
  // Kept to restore the light scheme later; both palettes are used again for the switch further
  // down.
  const QPalette hell = QApplication::palette();
  QPalette dunkel = hell;
  for (auto [rolle, farbe] : std::initializer_list<std::pair<QPalette::ColorRole, QColor>>{
           {QPalette::Window, QColor(0x1E1E1E)}, {QPalette::WindowText, Qt::white},
           {QPalette::Base, QColor(0x262626)}, {QPalette::AlternateBase, QColor(0x2E2E2E)},
           {QPalette::Text, Qt::white}, {QPalette::Button, QColor(0x2D2D2D)},
           {QPalette::ButtonText, Qt::white}, {QPalette::ToolTipBase, QColor(0x2D2D2D)},
           {QPalette::ToolTipText, Qt::white}, {QPalette::PlaceholderText, QColor(0x8A8A8A)}})
    dunkel.setColor(rolle, farbe);
  QApplication::setPalette(dunkel);
  warte(QStringLiteral("dunkler Akzent"), [&] { return Gestaltung::instanz().akzent().isValid(); });
  bild(QStringLiteral("hauptfenster-dunkel"));
  QApplication::setPalette(hell);
  ruhe();

  // A section opened in the light scheme, then switched to dark while it
  // shows: every symbol, the gauge and the banner take the new colours.
  beginne(QStringLiteral("hauptfenster-umgeschaltet"));
  haupt()->setSection(AppSection::zuletzt);
  warte(QStringLiteral("Zuletzt geladen"), [&] { return !s_.isBusy() && !s_.recent().empty(); });
  s_.showError(QStringLiteral("Die Verbindung zum Server ist unterbrochen."));
  ruhe();
  QApplication::setPalette(dunkel);
  ruhe();
  bild(QStringLiteral("hauptfenster-umgeschaltet"));
  QApplication::setPalette(hell);
  // A leftover message would make abschnitt fail for the next section and would show up in the
  // text of later time-outs.
  s_.dismissError();
  ruhe();

  // An error of 300 characters without a blank wraps inside the banner.
  beginne(QStringLiteral("fehler-lang"));
  haupt()->setSection(AppSection::dateien);
  warte(QStringLiteral("Ordner geladen"), [&] { return !s_.isBusy(); });
  // The six characters of "Pfad: " and 294 times "x" make 300; the only blank stands right at the
  // front, so the long part offers no place to break.
  s_.showError(QStringLiteral("Pfad: ") + QString(294, QLatin1Char('x')));
  ruhe();
  bild(QStringLiteral("fehler-lang"));
  s_.dismissError();
  ruhe();

  dateienRundgang();
  detailRundgang();

  abschnitt(AppSection::zuletzt, QStringLiteral("zuletzt"), [&] { return !s_.recent().empty(); });
  beginne(QStringLiteral("zuletzt-kontextmenue"));
  {
    auto* zuletzt = qobject_cast<SammelAbschnitt*>(haupt()->abschnittsAnsicht());
    pruefe(zuletzt != nullptr, QStringLiteral("kein Abschnitt „Zuletzt“"));
    auto* liste = zuletzt->sammlung()->ansicht();
    const SammelEintrag* erster = nullptr;
    QRect wo;
    // Takes the first row that has an entry and remembers its rectangle in the same step, for the
    // place of the menu.
    for (int i = 0; i < liste->modell()->rowCount() && !erster; ++i)
      if ((erster = liste->modell()->eintragIn(i))) wo = liste->visualRect(liste->modell()->index(i));
    pruefe(erster != nullptr, QStringLiteral("keine Datei in „Zuletzt“"));
    menueBild(QStringLiteral("zuletzt-kontextmenue"), zuletzt->kontextmenue(*erster),
              liste->viewport()->mapToGlobal(wo.topLeft() + QPoint(60, 40)));
  }
  abschnitt(AppSection::favoriten, QStringLiteral("favoriten"), [&] { return !s_.favorites().empty(); });
  abschnitt(AppSection::geteilt, QStringLiteral("mit-mir-geteilt"), [&] { return !s_.shared().empty(); });
  abschnitt(AppSection::vonMirGeteilt, QStringLiteral("von-mir-geteilt"), [&] { return !s_.sharedByMe().empty(); });

  beginne(QStringLiteral("ordnerbaum"));
  haupt()->setSection(AppSection::ordner);
  auto* baum = qobject_cast<FolderTreeView*>(haupt()->abschnittsAnsicht());
  pruefe(baum != nullptr, QStringLiteral("kein Ordnerbaum"));
  warte(QStringLiteral("Wurzel geladen"), [&] { return !baum->modell()->nodes().empty(); });
  // The id is remembered so that the wait below accepts only the node that was clicked, should the
  // list have been rebuilt with another one in front.
  const qint64 erster = baum->modell()->nodes().front().id;
  // The delegate itself works out where the arrow is in the row, so the click still hits it if the
  // drawing changes.
  baum->klick(OrdnerBaumDelegate::pfeilFlaeche(baum->liste()->visualRect(baum->modell()->index(0)), 0).center());
  warte(QStringLiteral("Knoten aufgeklappt"), [&] {
    return !baum->modell()->nodes().empty() && baum->modell()->nodes().front().id == erster &&
           baum->modell()->nodes().front().expanded;
  });
  pruefe(!s_.errorMessage(), QStringLiteral("Fehler ") + s_.errorMessage().value_or(QString()));
  bild(QStringLiteral("ordnerbaum"));

  abschnitt(AppSection::papierkorb, QStringLiteral("papierkorb"),
            [&] { return !s_.trashFiles().empty() || !s_.trashFolders().empty(); });
  abschnitt(AppSection::sitzungen, QStringLiteral("geraete"), [&] { return !s_.sessions().empty(); });

  beginne(QStringLiteral("konto"));
  auto* konto = new KontoBlatt(&s_, fenster_);
  konto->setAttribute(Qt::WA_DeleteOnClose);
  konto->show();
  warte(QStringLiteral("Konto geladen"), [&] { return s_.ich().has_value() && !s_.isBusy(); });
  bild(QStringLiteral("konto"), konto);
  konto->close();
  (void)app_;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  quillbank::anwendungEinrichten();
  QCommandLineParser parser;
  parser.addHelpOption();
  const QCommandLineOption server(QStringLiteral("server"), QStringLiteral("The test server."), QStringLiteral("url"));
  const QCommandLineOption ziel(QStringLiteral("out"), QStringLiteral("Folder for the pictures."), QStringLiteral("dir"));
  const QCommandLineOption feindlich(QStringLiteral("hostile-names"),
                                     QStringLiteral("Names with markup everywhere; fails on any shown as markup."));
  parser.addOption(server);
  parser.addOption(ziel);
  parser.addOption(feindlich);
  parser.process(app);
  if (!parser.isSet(server) || !parser.isSet(ziel)) {
    std::fprintf(stderr, "quillbank-tour: --server and --out are needed\n");
    // Status 2 means a wrong call and is returned before any session exists; 1 stands for a failed
    // step, 0 for a complete tour.
    return 2;
  }
  // Set before the window is created, so that no picture catches a movement half way.
  Animationen::setAn(false);
  int rc = 0;
  {
    VarnelQuillbankApp quillbank;
    QMainWindow* fenster = quillbank.fensterOeffnen();
    fenster->show();
    Tour tour(quillbank, fenster, parser.value(server), parser.value(ziel), parser.isSet(feindlich));
    try {
      tour.lauf();
      std::printf("Rundgang fertig.\n");
    } catch (const Abbruch& a) {
      std::fprintf(stderr, "quillbank-tour: Schritt „%s“ fehlgeschlagen: %s\n", qPrintable(tour.schritt()),
                   qPrintable(a.text));
      rc = 1;
    }
    // Runs after a failed step too, so a broken tour does not leave its account signed in. It has
    // to come before the end of the block, where the app is destroyed.
    if (quillbank.session().isLoggedIn()) quillbank.session().signOut();
  }
  std::fflush(nullptr);
  // _Exit runs no destructors or exit handlers and does not flush the streams, hence the fflush
  // before it. The app object is already gone by now; calls still waiting for the server cannot
  // delay the end.
  std::_Exit(rc);
}
