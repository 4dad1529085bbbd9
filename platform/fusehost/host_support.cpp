#include "platform/fusehost/host_support.h"

#include <QMimeDatabase>
#include <QString>
#include <cerrno>
#include <iostream>

namespace fusehost {

void log(const std::string& text) { std::cerr << "quillbank-fileprovider: " << text << std::endl; }

fp::ItemFields fieldBits(std::initializer_list<fp::Field> f) {
  fp::ItemFields bits = 0;
  for (auto x : f) bits |= x;
  return bits;
}

std::string mimeFor(const std::string& name) {
  static const QMimeDatabase db;
  const auto type = db.mimeTypeForFile(QString::fromStdString(name), QMimeDatabase::MatchExtension);
  return type.isDefault() ? std::string("application/octet-stream") : type.name().toStdString();
}

int copyFile(const std::filesystem::path& from, const std::filesystem::path& to) {
  std::error_code ec;
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, ec);
  return ec ? (ec.value() != 0 ? ec.value() : EIO) : 0;
}

}  // namespace fusehost
