// Byte strings in the program's code page (UTF-8 here) to Qt's text and back, at the backend's
// edge only.
#pragma once

#include <QString>
#include <string>
#include <string_view>

namespace quorvel::form::qt {

inline QString toQt(std::string_view s) {
  return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

inline std::string toBytes(const QString& s) {
  const QByteArray bytes = s.toUtf8();
  return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// Lines inside the widgets end in LF; the program's texts use CR LF.
inline QString linesToQt(std::string_view s) {
  return toQt(s).replace(QStringLiteral("\r\n"), "\n");
}
inline std::string linesToBytes(QString s) {
  return toBytes(s.replace('\n', QStringLiteral("\r\n")));
}

// A button caption is shown as given: '&' is not a mnemonic marker.
inline QString buttonText(std::string_view s) {
  return toQt(s).replace('&', QStringLiteral("&&"));
}
inline std::string buttonCaption(QString s) {
  return toBytes(s.replace(QStringLiteral("&&"), "&"));
}

}  // namespace quorvel::form::qt
