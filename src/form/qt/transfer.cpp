/*
 * Converts paths between the program and other programs. pathsPayload builds, in one pass, the
 * plain text, the text/uri-list and the copied-files list. toMimeData wraps those three forms for
 * a drag or the clipboard. localPaths parses a dropped uri-list back into exact path bytes, and
 * rejects the whole drop if any entry is not a local file.
 */
#include "form/qt/transfer.hpp"

#include <QMimeData>
#include <cctype>
#include <string_view>

#include "os/os.hpp"

namespace quorvel::form::qt {
namespace {

constexpr auto kUriList = "text/uri-list";
constexpr auto kCopiedFiles = "x-special/gnome-copied-files";

// Returns -1 for anything but a hex digit, which makes localPath reject the escape.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A file URL's path as bytes: percent escapes decoded one byte each, so a name that is not valid
// text comes back unchanged.
std::optional<std::string> localPath(std::string_view uri) {
  constexpr std::string_view kScheme = "file://";
  if (uri.size() < kScheme.size()) return std::nullopt;
  for (std::size_t i = 0; i < kScheme.size(); ++i) {
    if (static_cast<char>(std::tolower(static_cast<unsigned char>(uri[i]))) != kScheme[i]) {
      return std::nullopt;
    }
  }
  uri.remove_prefix(kScheme.size());
  const std::size_t slash = uri.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const std::string_view host = uri.substr(0, slash);
  if (!host.empty() && host != "localhost") return std::nullopt;
  // The path keeps its leading slash.
  uri.remove_prefix(slash);
  // A query or a fragment rejects the entry instead of being cut off.
  if (uri.find_first_of("?#") != std::string_view::npos) return std::nullopt;
  std::string path;
  path.reserve(uri.size());
  for (std::size_t i = 0; i < uri.size(); ++i) {
    if (uri[i] != '%') {
      path.push_back(uri[i]);
      continue;
    }
    // Two characters must follow the percent sign: "/a%41" decodes to "/aA", while "/a%4" is
    // rejected.
    if (i + 2 >= uri.size()) return std::nullopt;
    const int high = hexValue(uri[i + 1]);
    const int low = hexValue(uri[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    // For example, "%C3" gives 12*16+3, which is byte 195.
    path.push_back(static_cast<char>(high * 16 + low));
    i += 2;
  }
  // A NUL can end no path.
  if (path.find('\0') != std::string::npos) return std::nullopt;
  return path;
}

}  // namespace

std::optional<PathsPayload> pathsPayload(const RowBatch& paths, std::stop_token stop) {
  // Sized once: growing strings of a hundred megabytes step by step moves them again and again,
  // and the memory traffic stalls the window thread too.
  std::size_t bytes = 0;
  // Each path counts one extra byte for its newline, so the total covers the text with one byte to
  // spare.
  for (std::size_t i = 0; i < paths.size(); ++i) bytes += paths.text(i).size() + 1;
  std::string text;
  text.reserve(bytes);
  QByteArray uris, copied = QByteArrayLiteral("copy");
  uris.reserve(static_cast<qsizetype>(bytes + bytes / 4 + paths.size() * 9));
  copied.reserve(uris.capacity());
  for (std::size_t i = 0; i < paths.size(); ++i) {
    // The stop token is checked only at paths 0, 4096, 8192 and so on, which keeps the check
    // cheap.
    if ((i & 0xFFF) == 0 && stop.stop_requested()) return std::nullopt;
    if (i > 0) text += '\n';
    text += paths.text(i);
    const std::string url = os::fileUrl(paths.text(i));
    // A path with no URL still appears in the text but is left out of both URL lists, so those
    // lists can be shorter than the text.
    if (url.empty()) continue;
    const QByteArrayView view(url.data(), static_cast<qsizetype>(url.size()));
    uris += view;
    uris += "\r\n";
    copied += '\n';
    copied += view;
  }
  PathsPayload payload;
  payload.text = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  payload.copied = std::move(copied);
  payload.uris = std::move(uris);
  return payload;
}

QMimeData* toMimeData(PathsPayload payload) {
  auto* data = new QMimeData;
  data->setData(QString::fromLatin1(kUriList), payload.uris);
  data->setData(QString::fromLatin1(kCopiedFiles), payload.copied);
  data->setText(payload.text);
  return data;
}

std::optional<std::vector<std::string>> localPaths(const QMimeData& data) {
  const QByteArray list = data.data(QString::fromLatin1(kUriList));
  std::vector<std::string> paths;
  // trimmed() removes the CR of each CR LF as well as surrounding spaces; a drop without a
  // uri-list gives an empty list and so nullopt.
  for (QByteArray line : list.split('\n')) {
    line = line.trimmed();
    if (line.isEmpty() || line.startsWith('#')) continue;  // comments are allowed in the list
    auto path =
        localPath(std::string_view(line.constData(), static_cast<std::size_t>(line.size())));
    // A single entry that is not local rejects the whole drop.
    if (!path) return std::nullopt;
    paths.push_back(std::move(*path));
  }
  if (paths.empty()) return std::nullopt;
  return paths;
}

}  // namespace quorvel::form::qt
