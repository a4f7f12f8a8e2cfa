// Paths leaving the program (a drag out of the list, a copy to the clipboard) and coming in (a
// drop from the desktop), in the forms other programs read: file URLs built from the exact bytes,
// and the paths as text.
#pragma once

#include <QByteArray>
#include <QString>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "form/rows.hpp"

class QMimeData;

namespace quorvel::form::qt {

struct PathsPayload {
  QString text;       // one path a line
  QByteArray uris;    // text/uri-list: file URLs, CR LF after each
  QByteArray copied;  // the list file managers paste files from: "copy", then a URL a line
};

// Builds what the rows' texts are offered as; nullopt when stopped meanwhile. Runs on any thread.
std::optional<PathsPayload> pathsPayload(const RowBatch& paths, std::stop_token stop = {});
QMimeData* toMimeData(PathsPayload payload);

// The local paths a drop names, as exact bytes, in order; nullopt when it names nothing or
// anything but local files (another host, another scheme).
std::optional<std::vector<std::string>> localPaths(const QMimeData& data);

}  // namespace quorvel::form::qt
