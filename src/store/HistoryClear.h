#pragma once
// What a Clear History leaves in the file once the history goes on in the next numbered table: the earlier tables
// ("history<N>" below the current number) with their indexes and search indexes, and the icons no visit of the current
// history uses. Taken away in short steps on the history's worker, each a transaction of its own, so that the store is
// never held for long; secure delete zeroes what each step frees.

#include "DataBase.h"

namespace quiven {

// Whether a cleared history is still in the file beside the current table `current`.
bool clearedHistoryLeft(const DataBase::Session& db, int current);

enum class ClearStep {
    More,     // call again
    Done,     // nothing is left
    Stopped,  // the file took no write (a full disk, damage): tried again at the next open
};
// One step of the taking away, about a hundred pages written.
ClearStep clearHistoryStep(const DataBase::Session& db, int current);

}  // namespace quiven
