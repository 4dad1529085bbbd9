/*
 * Picks the sentence table that fits a language tag. texts() normalises the tag by trimming and
 * lower-casing it, then tries each language code through matches() and falls back to English. The
 * tables are compile-time constants made of string literals, so the returned references and the
 * views inside them stay valid for the whole run, and callers need no copy.
 */
#include "varnel_login_client/texte.h"

#include <string>

#include "varnel_login_client/unicode_space.h"

namespace vq::login::texte {
namespace {

// The strings are matched to the members of LoginTexts by position alone. Since every member has
// the same type, two swapped lines still compile and show the wrong sentence, and a dropped last
// line leaves throttled empty. A new member therefore needs its string at the same place in all
// four tables.
constexpr LoginTexts kGerman{
    "Auf dem Handy bestätigen",
    "Öffne VARNEL Ostrova auf deinem Handy und wähle diese Zahl:",
    "Warte auf dein Handy …",
    "Bestätigt. Du wirst angemeldet …",
    "Stattdessen scannen oder eintippen",
    "Scanne den Code mit VARNEL Ostrova oder tippe diesen Code in die App:",
    "Neue Anfrage senden",
    "Stattdessen einen Code verwenden",
    "Stattdessen am Handy bestätigen",
    "Code",
    "Aus deiner Authenticator-App — oder einer deiner Sicherungscodes.",
    "Abbrechen",
    "Zwei-Faktor-Code erforderlich.",
    "Der Code stimmt nicht.",
    "Die Zwei-Faktor-Anmeldung dieses Kontos ist unvollständig eingerichtet. Bitte im Browser in der Verwaltung neu einrichten.",
    "Die Anmeldung wurde am Handy abgelehnt. Bitte melde dich erneut an.",
    "Die Anfrage ist abgelaufen. Sende eine neue.",
    "Für dein Konto ist die Anmeldung per Handy vorgeschrieben. Richte zuerst im Browser in der Verwaltung ein Handy mit der App VARNEL Ostrova ein.",
    "Der Code aus der Authenticator-App ist für dein Konto abgeschaltet. Bestätige am Handy oder gib einen Sicherungscode ein.",
    "Zu viele Versuche. Bitte warte einige Minuten.",
};

// Also the answer for an empty or unknown tag, so this table has to be usable without any language
// having been recognised.
constexpr LoginTexts kEnglish{
    "Confirm on your phone",
    "Open VARNEL Ostrova on your phone and choose this number:",
    "Waiting for your phone …",
    "Confirmed. Signing you in …",
    "Scan or type instead",
    "Scan the code with VARNEL Ostrova or type this code into the app:",
    "Send a new request",
    "Use a code instead",
    "Confirm on your phone instead",
    "Code",
    "From your authenticator app — or one of your backup codes.",
    "Cancel",
    "Two-factor code required.",
    "The code is not correct.",
    "Two-factor sign-in of this account is not fully set up. Please set it up again in the administration in your browser.",
    "The sign-in was denied on the phone. Please sign in again.",
    "The request has expired. Send a new one.",
    "Your account must sign in with a phone. First set up a phone with the app VARNEL Ostrova in the administration in your browser.",
    "The authenticator code is switched off for your account. Confirm on your phone or enter a backup code.",
    "Too many attempts. Please wait a few minutes.",
};

// Letters outside ASCII take more than one byte in UTF-8, so size() of these views is larger than
// the number of visible characters; do not use it for layout or cutting.
constexpr LoginTexts kPolish{
    "Potwierdź na telefonie",
    "Otwórz VARNEL Ostrova na telefonie i wybierz tę liczbę:",
    "Czekam na twój telefon …",
    "Potwierdzono. Trwa logowanie …",
    "Zamiast tego zeskanuj lub wpisz",
    "Zeskanuj kod w VARNEL Ostrova lub wpisz ten kod w aplikacji:",
    "Wyślij nowe żądanie",
    "Zamiast tego użyj kodu",
    "Zamiast tego potwierdź na telefonie",
    "Kod",
    "Z aplikacji uwierzytelniającej — lub jeden z twoich kodów zapasowych.",
    "Anuluj",
    "Wymagany kod logowania dwuskładnikowego.",
    "Kod jest nieprawidłowy.",
    "Logowanie dwuskładnikowe tego konta nie jest w pełni skonfigurowane. Skonfiguruj je ponownie w przeglądarce, w panelu administracyjnym.",
    "Logowanie zostało odrzucone na telefonie. Zaloguj się ponownie.",
    "Żądanie wygasło. Wyślij nowe.",
    "Dla twojego konta wymagane jest logowanie przez telefon. Najpierw skonfiguruj w przeglądarce, w panelu administracyjnym, telefon z aplikacją VARNEL Ostrova.",
    "Kod z aplikacji uwierzytelniającej jest dla twojego konta wyłączony. Potwierdź na telefonie lub wpisz kod zapasowy.",
    "Zbyt wiele prób. Odczekaj kilka minut.",
};

constexpr LoginTexts kTurkish{
    "Telefonunda onayla",
    "Telefonunda VARNEL Ostrova'ı aç ve bu sayıyı seç:",
    "Telefonun bekleniyor …",
    "Onaylandı. Giriş yapılıyor …",
    "Bunun yerine tara veya yaz",
    "Kodu VARNEL Ostrova ile tara veya bu kodu uygulamaya yaz:",
    "Yeni istek gönder",
    "Bunun yerine kod kullan",
    "Bunun yerine telefonunda onayla",
    "Kod",
    "Kimlik doğrulama uygulamandan — veya yedek kodlarından biri.",
    "İptal",
    "İki adımlı doğrulama kodu gerekli.",
    "Kod yanlış.",
    "Bu hesabın iki adımlı girişi eksik kurulmuş. Lütfen tarayıcıda yönetim panelinde yeniden kur.",
    "Giriş telefonunda reddedildi. Lütfen yeniden giriş yap.",
    "İsteğin süresi doldu. Yeni bir istek gönder.",
    "Hesabın için telefonla giriş zorunlu. Önce tarayıcıda yönetim panelinde VARNEL Ostrova uygulamalı bir telefon kur.",
    "Kimlik doğrulama uygulamasının kodu hesabın için kapatıldı. Telefonunda onayla veya bir yedek kod gir.",
    "Çok fazla deneme. Lütfen birkaç dakika bekle.",
};

// Accepts the code alone or followed by "-" or "_". For "de", the tag "de-at" matches, while "deu"
// fails because its third character is 'u'. The length test comes first and the equal-size case is
// settled before indexing, so tag[code.size()] is never read past the end. Both arguments must
// already be lower case.
bool matches(std::string_view tag, std::string_view code) {
  if (tag.size() < code.size() || tag.substr(0, code.size()) != code) return false;
  return tag.size() == code.size() || tag[code.size()] == '-' || tag[code.size()] == '_';
}

}  // namespace

// Hands out the same object that texts("de") returns, so the two can be compared by address.
const LoginTexts& german() { return kGerman; }

const LoginTexts& texts(std::string_view language_tag) {
  // A copy is needed because the view's characters cannot be changed in place. Trimming has to
  // come before matching: with a leading space, " de" would not start with "de".
  std::string tag(unicode::trim_space(language_tag));
  for (char& c : tag)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (matches(tag, "de")) return kGerman;
  if (matches(tag, "pl")) return kPolish;
  if (matches(tag, "tr")) return kTurkish;
  return kEnglish;
}

}  // namespace vq::login::texte
