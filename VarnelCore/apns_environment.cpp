/*
 * Finds out from the embedded provisioning profile whether push goes to the sandbox. Both text
 * getters ask istSandbox, which hands the bundle's resource folder to istSandboxIn; that has
 * profilEintraege cut the XML out of the profile, and PlistReader turns it into nested QVariants.
 * A parse failure travels up as an empty optional and ends as false, which means production.
 */
#include "VarnelCore/apns_environment.h"

#include <QFile>
#include <QVariantList>
#include <QXmlStreamReader>

#include "VarnelCore/settings.h"

namespace varnelcore {
namespace {

// A small reader for XML property lists: dict, array, string, integer, real,
// true, false, date (as text) and data.
class PlistReader {
 public:
  explicit PlistReader(const QByteArray& xml) : xml_(xml) {}

  std::optional<QVariant> readDocument() {
    while (xml_.readNextStartElement()) {
      if (xml_.name() == u"plist") {
        if (!xml_.readNextStartElement()) return std::nullopt;
        auto value = readValue();
        if (!value || xml_.hasError()) return std::nullopt;
        return value;
      }
      return std::nullopt;
    }
    return std::nullopt;
  }

 private:
  // Reads the value whose start element is current; leaves the reader on its end element.
  std::optional<QVariant> readValue() {
    const auto name = xml_.name().toString();
    if (name == u"dict") return readDict();
    if (name == u"array") return readArray();
    if (name == u"true" || name == u"false") {
      const bool v = name == u"true";
      xml_.skipCurrentElement();
      return QVariant(v);
    }
    // readElementText fails on a child element, so a scalar with nested markup is refused. An
    // unknown element is refused too, and with it the whole document.
    const QString text = xml_.readElementText();
    if (xml_.hasError()) return std::nullopt;
    if (name == u"string" || name == u"date") return QVariant(text);
    if (name == u"integer") {
      bool ok = false;
      const qlonglong v = text.trimmed().toLongLong(&ok);
      if (!ok) return std::nullopt;
      return QVariant(v);
    }
    if (name == u"real") {
      bool ok = false;
      const double v = text.trimmed().toDouble(&ok);
      if (!ok) return std::nullopt;
      return QVariant(v);
    }
    // Base64 in a plist is often wrapped and indented: simplified() turns line breaks and tabs
    // into single spaces, which are then removed.
    if (name == u"data") return QVariant(QByteArray::fromBase64(text.simplified().remove(u' ').toLatin1()));
    return std::nullopt;
  }

  // Each turn consumes a key and the value after it. A key without a value meets the dict's end
  // tag and fails; a repeated key keeps its last value.
  std::optional<QVariant> readDict() {
    QVariantMap map;
    while (xml_.readNextStartElement()) {
      if (xml_.name() != u"key") return std::nullopt;
      const QString key = xml_.readElementText();
      if (!xml_.readNextStartElement()) return std::nullopt;
      auto value = readValue();
      if (!value) return std::nullopt;
      map.insert(key, *value);
    }
    // The loop also ends on malformed XML; this check tells a finished dict from a broken one.
    if (xml_.hasError()) return std::nullopt;
    return QVariant(map);
  }

  std::optional<QVariant> readArray() {
    QVariantList list;
    while (xml_.readNextStartElement()) {
      auto value = readValue();
      if (!value) return std::nullopt;
      list.append(*value);
    }
    if (xml_.hasError()) return std::nullopt;
    return QVariant(list);
  }

  QXmlStreamReader xml_;
};

bool istSandbox() { return ApnsEnvironment::istSandboxIn(settings::bundleResourceDirectory()); }

}  // namespace

// The XML sits between other bytes, which the reader would refuse, so it is cut out first. With
// the start at 100 and the end tag found at 500, mid copies 500 + 8 - 100 = 408 bytes, end tag
// included.
std::optional<QVariantMap> ApnsEnvironment::profilEintraege(const QByteArray& profile) {
  const qsizetype start = profile.indexOf("<plist");
  if (start < 0) return std::nullopt;
  const QByteArray endTag("</plist>");
  const qsizetype end = profile.indexOf(endTag, start + 6);
  if (end < 0) return std::nullopt;
  PlistReader reader(profile.mid(start, end + endTag.size() - start));
  auto value = reader.readDocument();
  if (!value || value->typeId() != QMetaType::QVariantMap) return std::nullopt;
  return value->toMap();
}

bool ApnsEnvironment::istSandboxIn(const std::string& resourceDirectory) {
  const QString dir = QString::fromStdString(resourceDirectory);
  for (const char* name : {"embedded.mobileprovision", "embedded.provisionprofile"}) {
    QFile file(dir + u'/' + QLatin1String(name));
    if (!file.exists() || !file.open(QIODevice::ReadOnly)) continue;
    // The first readable profile decides, even when it gives no answer.
    const auto entries = profilEintraege(file.readAll());
    if (!entries) return false;
    const QVariant ent = entries->value(QStringLiteral("Entitlements"));
    if (ent.typeId() != QMetaType::QVariantMap) return false;
    const QVariantMap entitlements = ent.toMap();
    QVariant env = entitlements.value(QStringLiteral("aps-environment"));
    // An absent entry yields an invalid QVariant, which fails this test just as a wrong type does;
    // the longer name is tried next.
    if (env.typeId() != QMetaType::QString) {
      env = entitlements.value(QStringLiteral("com.apple.developer.aps-environment"));
      if (env.typeId() != QMetaType::QString) return false;
    }
    return env.toString() == u"development";
  }
  return false;
}

const std::string& ApnsEnvironment::plattform() {
  // Initialised once, even under concurrent first calls; a resource folder that changes later has
  // no effect.
  static const std::string value = istSandbox() ? "apns_sandbox" : "apns";
  return value;
}

const std::string& ApnsEnvironment::umgebung() {
  static const std::string value = istSandbox() ? "sandbox" : "production";
  return value;
}

}  // namespace varnelcore
