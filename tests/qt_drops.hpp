// Drops from the desktop as a file manager sends them: a text/uri-list of file URLs (exact bytes,
// percent-encoded), delivered to the real widget as drag-enter, then drop.
#pragma once

#include <QAbstractScrollArea>
#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QWidget>
#include <string>
#include <vector>

namespace quorvel::testing {

inline QByteArray fileUri(const std::string& path) {
  return "file://" +
         QByteArray(path.data(), static_cast<qsizetype>(path.size())).toPercentEncoding("/");
}

inline QByteArray uriList(const std::vector<std::string>& paths) {
  QByteArray list;
  for (const auto& path : paths) list += fileUri(path) + "\r\n";
  return list;
}

struct DropOutcome {
  bool entered = false;  // the drag-enter was accepted: no no-drop cursor
  bool dropped = false;  // the drop was accepted as a copy
};

// Delivers a drag-enter and, if it was accepted, the drop, with the actions a file manager offers.
inline DropOutcome dropOn(QWidget* widget, QMimeData& data,
                          Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction |
                                                    Qt::LinkAction) {
  // A scroll area gets its drag events on the viewport.
  if (auto* area = qobject_cast<QAbstractScrollArea*>(widget)) widget = area->viewport();
  const QPoint at = widget->rect().center();
  DropOutcome outcome;
  QDragEnterEvent enter(at, offered, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(widget, &enter);
  outcome.entered = enter.isAccepted() && enter.dropAction() != Qt::IgnoreAction;
  if (!outcome.entered) return outcome;
  QDropEvent drop(QPointF(at), offered, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(widget, &drop);
  outcome.dropped = drop.isAccepted() && drop.dropAction() == Qt::CopyAction;
  return outcome;
}

inline DropOutcome dropFiles(QWidget* widget, const std::vector<std::string>& paths) {
  QMimeData data;
  data.setData("text/uri-list", uriList(paths));
  return dropOn(widget, data);
}

}  // namespace quorvel::testing
