#pragma once
// The framework's multi-pick call over a data source, keeping the selection in a
// selected-key string: a JSON array of the picked keys as JSON strings, in list order
// (["0001","0023"]); empty text when nothing is picked.

#include <QString>
#include <QStringList>

namespace sdx {

class TDataSource;

// Opens the multi pick (CurrentDialogs().PickMany) over `source`'s data set, keyed by
// `keyField`, with the keys in `keys` marked. On confirmation `keys` receives the marked keys
// in the data set's order (empty text when none is marked) and the result is true; on cancel,
// or when the list is empty (the dialog shows `emptyMessage`), `keys` stays as it was and the
// result is false. `option` is kept for the callers' signature and has no effect.
// A source without data set, or a key field it does not have, raises Error.
bool PesquisaLista(TDataSource& source, const QString& keyField, const QString& title, bool option,
                   QString& keys, const QString& emptyMessage = {});

// The keys of a selected-key string; empty text, text that is no JSON array, and elements
// that are no strings give no keys.
QStringList KeysFromJson(const QString& json);
// The selected-key string of `keys`; empty text for no keys.
QString KeysToJson(const QStringList& keys);

} // namespace sdx
