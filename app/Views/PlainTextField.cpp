/*
 * Ignores a paste whose source is null or lists no formats; otherwise QPlainTextEdit inserts it.
 */
#include "Views/PlainTextField.h"

#include <QMimeData>

namespace ruvel {

void PlainTextField::insertFromMimeData(const QMimeData* source) {
    if (source == nullptr || source->formats().isEmpty()) return;
    QPlainTextEdit::insertFromMimeData(source);
}

}  // namespace ruvel
