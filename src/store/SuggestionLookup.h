#pragma once
// The address suggestions of the history: the lookup behind History::getHistoryForToken, on the read-only
// connection, narrowed by the history table's trigram search index when it has one.

#include <string>
#include <vector>

#include "DataBase.h"
#include "History.h"

namespace quiven {

// The entries of history table `id` whose address or title matches the typed text (a LIKE pattern), newest first,
// duplicates collapsed, at most History::kSuggestionLimit; `indexed` says the table's search index may be used.
// `indexFailed` is set when a statement on the index failed (what was found is then incomplete).
std::vector<History> lookUpSuggestions(const DataBase::ReadSession& reader, int id, bool indexed,
                                       const std::string& text, bool* indexFailed = nullptr);

}  // namespace quiven
